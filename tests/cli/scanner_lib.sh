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

# How long a stopped scan may take to end, in milliseconds. The program ends within 0.4 s of
# the signal, whatever it waits in; the rest is room for a loaded machine to schedule the
# process and its shell. A scan that does not stop runs far longer (or waits forever).
stop_limit_milliseconds=5000

# Whether FILE holds a whole line after the scan record.
has_hit_line() {
  [ "$(wc -l <"$1")" -ge 2 ]
}

# SIGINT or SIGTERM in the middle of a scan stops it at the next entry: whole lines, an
# unfinished summary, then the shell's 128 + signal, promptly and without a message.
#   stop_during_scan SIGNAL STATUS FIRST_PATH SCANNER_ARGUMENT...
# FIRST_PATH, when not empty, is how the first hit's path must begin. Needs `links`.
# Each run writes files of its own: a file that an earlier run wrote would show that run's
# hits until this run's shell has truncated it.
stop_during_scan() {
  local signal=$1 expected=$2 first=$3 out err pid started ended status=0
  shift 3
  out=$(mktemp "$e2e_work/stopped-$signal.XXXXXX")
  err=$(mktemp "$e2e_work/stopped-$signal-stderr.XXXXXX")
  "$scanner" --format=jsonl "$@" >"$out" 2>"$err" &
  pid=$!
  # The scan record comes first at once; the stop is meant to come among the hits.
  poll 60 has_hit_line "$out" || fail "SIG$signal: the scan printed no hit"
  started=$(date +%s%N)
  kill -s "$signal" "$pid"
  wait "$pid" || status=$?
  ended=$(date +%s%N)
  [ "$status" = "$expected" ] || fail "SIG$signal: status $status, not $expected"
  [ $(((ended - started) / 1000000)) -lt "$stop_limit_milliseconds" ] ||
    fail "SIG$signal: the scan took $(((ended - started) / 1000000)) ms to end"
  [ "$(tail -c 1 "$out" | od -An -c | tr -d ' ')" = '\n' ] || fail "SIG$signal: the output ends inside a line"
  tail -n 1 "$out" | grep -q '"type":"summary".*"finished":false' || fail "SIG$signal: no unfinished summary last"
  [ "$(wc -l <"$out")" -lt "$links" ] || fail "SIG$signal: the scan ran to its end"
  head -n 1 "$out" | grep -q '^{"type":"scan"' || fail "SIG$signal: no scan record first"
  [ -z "$first" ] || sed -n 2p "$out" | grep -q "\"path\":\"$first" || fail "SIG$signal: first hit $(sed -n 2p "$out")"
  [ ! -s "$err" ] || fail "SIG$signal left a message: $(cat "$err")"
  echo "SIG$signal: status $status after $(((ended - started) / 1000000)) ms, $(($(wc -l <"$out") - 2)) of $links hits printed"
}
