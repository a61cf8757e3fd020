#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The decision logs while the tree changes under the walk, at the exact moment a preloaded
# trigger names; a deep tree with one folder moved under a small limit on open files.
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
