#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The decision logs while the tree changes under the walk, at the exact moment a preloaded
# trigger names; hits changed before their hashes; a deep tree with one folder moved under
# a small limit on open files.
#   tree_changes_test.sh VADREK_SCAN WALK_TRIGGER_LIBRARY
. "$(dirname "$0")/../e2e/lib.sh"
scanner=$1
trigger=$2
floor=19456

make_candidate "$e2e_work/candidate" "$floor"
make_candidate "$e2e_work/larger" $((floor + 512))

# Scans TREE with the trigger set by the VADREK_TRIGGER_* variables in the environment and
# its logs in a fresh LOGS; sets `status`.
scan_with_trigger() {
  local tree=$1 logs=$2
  mkdir -p "$logs"
  status=0
  LD_PRELOAD=$trigger "$scanner" --jobs=1 --min-size="$floor" --debug-logs="$logs" "$tree" \
    >"$logs/out" 2>"$logs/err" || status=$?
}

# A row's path with {T} standing for the tree and {W} for the row's work folder. Braces
# never occur in the work folder's random name: a placeholder like "T/" would also match the
# end of a name such as /tmp/vadrek-e2e-abcdeT, once the first one has been put in.
expand() { local text=${1//\{T\}/$tree}; echo "${text//\{W\}/$work}"; }

# One row per change: the moment (the call and the entry's name), the change, and what the
# logs must hold afterwards. A file or folder that vanished is no failure of the scanner: it
# prints nothing and its status says only whether something was found.
#   name | call | entry | action | changed path | other path | exceptions.txt | sector lines
#   and hits for {T}/target
rows=(
  "removed before the query|query|target|remove|{T}/target||boost::filesystem file exception: {T}/target|0|0"
  "removed before the open|open|target|remove|{T}/target||X2:	cannot open file:	{T}/target|1|0"
  "became a link|open|target|link|{T}/target|{W}/candidate|X2:	cannot open file:	{T}/target|1|0"
  "became a pipe|open|target|fifo|{T}/target||X2:	cannot open file:	{T}/target|1|0"
  "replaced by a regular file|open|target|move|{W}/larger|{T}/target||2|1"
  "subfolder removed|open|sub|remove|{T}/sub||boost::filesystem directory exception: {T}/sub|1|1"
  "subfolder replaced by a file|open|sub|file|{T}/sub||boost::filesystem directory exception: {T}/sub|1|1"
)
row_number=0
for row in "${rows[@]}"; do
  IFS='|' read -r name call entry action changed other exceptions sectors hits <<<"$row"
  row_number=$((row_number + 1))
  work=$e2e_work/row$row_number
  tree=$work/tree
  mkdir -p "$tree/sub"
  cp "$e2e_work/candidate" "$tree/target"
  cp "$e2e_work/candidate" "$tree/sub/inside"
  cp "$e2e_work/larger" "$work/larger"
  [ "$action" = move ] || cp "$e2e_work/candidate" "$work/candidate"
  VADREK_TRIGGER_CALL=$call VADREK_TRIGGER_NAME=$entry VADREK_TRIGGER_ACTION=$action \
    VADREK_TRIGGER_PATH=$(expand "$changed") VADREK_TRIGGER_OTHER=$(expand "$other") \
    scan_with_trigger "$tree" "$work/logs"
  logs=$work/logs
  expected_exceptions=$(expand "$exceptions")
  [ "$(cat "$logs/exceptions.txt")" = "$expected_exceptions" ] ||
    fail "$name: exceptions.txt holds '$(cat "$logs/exceptions.txt")', not '$expected_exceptions'"
  [ "$(grep -c "	$tree/target	" "$logs/modulo.txt")" = "$sectors" ] ||
    fail "$name: modulo.txt: $(cat "$logs/modulo.txt")"
  [ "$(grep -c "	$tree/target\$" "$logs/report.txt")" = "$hits" ] || fail "$name: report.txt: $(cat "$logs/report.txt")"
  [ "$status" -le 1 ] && [ ! -s "$logs/err" ] || fail "$name: status $status, messages: $(cat "$logs/err")"
  echo "$name: as expected"
done
# The replacement was tested as itself, with its own size.
grep -q "^true:	$e2e_work/row5/tree/target	$((floor + 512))\$" "$e2e_work/row5/logs/modulo.txt" ||
  fail "the replacement was tested as $(cat "$e2e_work/row5/logs/modulo.txt")"

# A hit changed between the walk and the read of its content for --hash: another file
# moved over it, or the file cut short. Neither is hashed, and the hit says why.
for change in "moved over|move|{W}/larger|{T}/target" "cut short|truncate|{T}/target|4096"; do
  IFS='|' read -r name action changed other <<<"$change"
  work=$e2e_work/hash-$action
  tree=$work/tree
  mkdir -p "$tree"
  cp "$e2e_work/candidate" "$tree/target"
  cp "$e2e_work/larger" "$work/larger"
  status=0
  VADREK_TRIGGER_CALL=details VADREK_TRIGGER_NAME=target VADREK_TRIGGER_ACTION=$action \
    VADREK_TRIGGER_PATH=$(expand "$changed") VADREK_TRIGGER_OTHER=$(expand "$other") \
    LD_PRELOAD=$trigger "$scanner" --jobs=1 --min-size="$floor" --format=jsonl --hash=sha256 "$tree" \
    >"$work/out" 2>"$work/err" || status=$?
  hit=$(grep '"type":"hit"' "$work/out") || fail "$name before hashing: no hit: $(cat "$work/out" "$work/err")"
  [[ "$hit" == *'"sha256":null'* && "$hit" != *'"content_error":null'* ]] ||
    fail "$name before hashing: $hit"
  echo "$name before hashing: no hash, and the reason"
done

# A tree deeper than the open folders a limit of 20 open files allows: the deep levels are
# read whole and their parents closed. When the walk is at the bottom, d7 moves out of the
# tree; climbing back, d6 and d5 (which never moved) must be reached again by name, and
# none of their entries, nor any above them, may be lost. Candidates on both sides of each
# subfolder, so that some come after it in any listing order.
deep=$e2e_work/deep/tree
mkdir -p "$deep"
folder=$deep
expected=$e2e_work/deep/expected
: >"$expected"
for level in $(seq 0 11); do
  folder=$folder/d$level
  mkdir -p "$folder"
done
folder=$deep
for level in $(seq 0 11); do
  folder=$folder/d$level
  for copy in 1 2 3 4 5 6; do
    ln "$e2e_work/candidate" "$folder/c$copy"
    [ "$level" -ge 7 ] || echo "$folder/c$copy" >>"$expected"
  done
done
echo small >"$folder/deepest"
status=0
VADREK_TRIGGER_CALL=query VADREK_TRIGGER_NAME=deepest VADREK_TRIGGER_ACTION=move \
  VADREK_TRIGGER_PATH="$deep/d0/d1/d2/d3/d4/d5/d6/d7" VADREK_TRIGGER_OTHER="$e2e_work/deep/moved" \
  LD_PRELOAD=$trigger prlimit --nofile=20 "$scanner" --jobs=1 --min-size="$floor" "$deep" \
  >"$e2e_work/deep/out" 2>"$e2e_work/deep/err" || status=$?
[ -d "$e2e_work/deep/moved" ] || fail "the deep tree: d7 was never moved"
missing=$(cut -f2 "$e2e_work/deep/out" | sort | comm -13 - <(sort "$expected"))
[ -z "$missing" ] || fail "the deep tree: levels that stayed lost $(echo "$missing" | wc -l) entries: $missing"
echo "deep tree with d7 moved: every entry of d0 to d6 listed"

# The same climb after d5 was also swapped for a decoy of the same shape: reached again by
# name, d5 and d6 are not the folders they were, so their remaining entries are lost and
# told, and nothing of the decoy is walked.
swap=$e2e_work/swap
folder=$swap/tree
for level in $(seq 0 11); do
  folder=$folder/d$level
  mkdir -p "$folder"
  for copy in 1 2 3 4 5 6; do ln "$e2e_work/candidate" "$folder/c$copy"; done
done
echo small >"$folder/deepest"
mkdir -p "$swap/decoy/d6"
inner=$swap/tree/d0/d1/d2/d3/d4
status=0
VADREK_TRIGGER_CALL=query VADREK_TRIGGER_NAME=deepest VADREK_TRIGGER_ACTION=moves \
  VADREK_TRIGGER_PATH="$inner/d5/d6/d7:$inner/d5:$swap/decoy" \
  VADREK_TRIGGER_OTHER="$swap/moved:$swap/aside:$inner/d5" \
  LD_PRELOAD=$trigger prlimit --nofile=20 "$scanner" --jobs=1 --min-size="$floor" "$swap/tree" \
  >"$swap/out" 2>"$swap/err" || status=$?
[ -d "$swap/aside/d6" ] && [ -d "$inner/d5/d6" ] || fail "the swapped tree: the decoy is not in place"
grep -qF "vadrek-scan: $inner/d5/d6: " "$swap/err" && grep -qF "vadrek-scan: $inner/d5: " "$swap/err" ||
  fail "the swapped tree: status $status, $(cat "$swap/err")"
echo "deep tree with d5 swapped for a decoy: d5 and d6 told as lost"

# The look-ahead's workers out of open files under the same limit: they give way to the walk
# (which tries again), and -j 8 lists what -j 1 does, without an error.
for jobs in 1 8; do
  status=0
  prlimit --nofile=20 "$scanner" --jobs=$jobs --min-size="$floor" "$deep" >"$e2e_work/deep/out$jobs" \
    2>"$e2e_work/deep/err$jobs" || status=$?
  [ "$status" = 1 ] && [ ! -s "$e2e_work/deep/err$jobs" ] ||
    fail "the deep tree with -j $jobs under 20 open files: status $status, $(head -c 300 "$e2e_work/deep/err$jobs")"
done
cmp <(cut -f2 "$e2e_work/deep/out1" | sort) <(cut -f2 "$e2e_work/deep/out8" | sort) >/dev/null ||
  fail "the deep tree under 20 open files: -j 8 listed other entries than -j 1"
echo "deep tree under 20 open files: -j 8 lists what -j 1 does"
