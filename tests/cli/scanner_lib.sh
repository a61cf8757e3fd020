# SPDX-License-Identifier: MIT
# Helpers of the tests that run vadrek-scan as a process; sourced after tests/e2e/lib.sh,
# with `scanner` set to the program.

# A large scan made cheap: hard links to a few candidates are many hits of few files.
#   make_linked_tree TREE DOUBLINGS
# makes 8 candidates with 32 names each in TREE/level0, then doubles the tree DOUBLINGS
# times by `cp -al` (TREE/levelN/a and b), and sets `links` to the number of hits: 256 times
# two to the DOUBLINGS. ext4 allows about 65,000 names per file, so at most 11 doublings.
make_linked_tree() {
  local tree=$1 doublings=$2 candidate copy level
  mkdir -p "$tree/level0"
  for candidate in 0 1 2 3 4 5 6 7; do
    make_candidate "$tree/level0/$candidate"
    for copy in $(seq 1 31); do ln "$tree/level0/$candidate" "$tree/level0/$candidate.$copy"; done
  done
  for level in $(seq 1 "$doublings"); do
    mkdir "$tree/level$level"
    mv "$tree/level$((level - 1))" "$tree/level$level/a"
    cp -al "$tree/level$level/a" "$tree/level$level/b"
  done
  links=$((256 << doublings))
}

# SIGINT or SIGTERM in the middle of a scan stops it at the next entry: whole lines, an
# unfinished summary, then the shell's 128 + signal, within a second and without a message.
#   stop_during_scan SIGNAL STATUS FIRST_PATH SCANNER_ARGUMENT...
# FIRST_PATH, when not empty, is how the first hit's path must begin. Needs `links` and
# `stderr_file`.
# Whether FILE holds a whole line after the scan record.
has_hit_line() {
  [ "$(wc -l <"$1")" -ge 2 ]
}

stop_during_scan() {
  local signal=$1 expected=$2 first=$3 out=$e2e_work/stopped.out pid started ended status=0
  shift 3
  "$scanner" --format=jsonl "$@" >"$out" 2>"$stderr_file" &
  pid=$!
  # The scan record comes first at once; the stop is meant to come among the hits.
  poll 20 has_hit_line "$out" || fail "the scan printed no hit"
  started=$(date +%s%N)
  kill -s "$signal" "$pid"
  wait "$pid" || status=$?
  ended=$(date +%s%N)
  [ "$status" = "$expected" ] || fail "SIG$signal: status $status, not $expected"
  [ $(((ended - started) / 1000000)) -lt 1000 ] || fail "SIG$signal: the scan took $(((ended - started) / 1000000)) ms to end"
  [ "$(tail -c 1 "$out" | od -An -c | tr -d ' ')" = '\n' ] || fail "SIG$signal: the output ends inside a line"
  tail -n 1 "$out" | grep -q '"type":"summary".*"finished":false' || fail "SIG$signal: no unfinished summary last"
  [ "$(wc -l <"$out")" -lt "$links" ] || fail "SIG$signal: the scan ran to its end"
  head -n 1 "$out" | grep -q '^{"type":"scan"' || fail "SIG$signal: no scan record first"
  [ -z "$first" ] || sed -n 2p "$out" | grep -q "\"path\":\"$first" || fail "SIG$signal: first hit $(sed -n 2p "$out")"
  [ ! -s "$stderr_file" ] || fail "SIG$signal left a message: $(cat "$stderr_file")"
  echo "SIG$signal: status $status after $(((ended - started) / 1000000)) ms, $(($(wc -l <"$out") - 2)) of $links hits printed"
}
