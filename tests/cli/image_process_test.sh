#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# vadrek-scan --image as a process: SIGINT and SIGTERM in the middle of a large image scan,
# the status line inside an image, and the image unchanged afterwards.
#   image_process_test.sh VADREK_SCAN
. "$(dirname "$0")/../e2e/lib.sh"
scanner=$1
make_image=$(dirname "$0")/../support/make_image
passed=0

# --- A large image made cheap: hard links to a few candidates are many hits of few files.
# 8 candidates with 32 names each, then eight doublings by `cp -al`: 65,536 hits in 511
# folders, in an ext4 image that holds each candidate once.
tree=$e2e_work/tree
mkdir -p "$tree/level0"
for candidate in 0 1 2 3 4 5 6 7; do
  make_candidate "$tree/level0/$candidate"
  for copy in $(seq 1 31); do ln "$tree/level0/$candidate" "$tree/level0/$candidate.$copy"; done
done
for level in $(seq 1 8); do
  mkdir "$tree/level$level"
  mv "$tree/level$((level - 1))" "$tree/level$level/a"
  cp -al "$tree/level$level/a" "$tree/level$level/b"
done
links=65536
image=$e2e_work/links.img
"$make_image" ext4 "$tree" "$image" >/dev/null
rm -rf "$tree"
before=$(sha256sum "$image" | cut -d' ' -f1)$(stat -c %y "$image")

# --- SIGINT and SIGTERM stop the scan at the next entry: whole lines, an unfinished
# summary, then the shell's 128 + signal.
stderr_file=$e2e_work/stderr
stop_during_scan() {
  local signal=$1 expected=$2 out=$e2e_work/stopped.out pid started ended status=0
  "$scanner" --format=jsonl --image "$image" >"$out" 2>"$stderr_file" &
  pid=$!
  poll 20 test -s "$out" || fail "the image scan printed nothing"
  started=$(date +%s%N)
  kill -s "$signal" "$pid"
  wait "$pid" || status=$?
  ended=$(date +%s%N)
  [ "$status" = "$expected" ] || fail "SIG$signal: status $status, not $expected"
  [ $(((ended - started) / 1000000)) -lt 1000 ] || fail "SIG$signal: the scan took $(((ended - started) / 1000000)) ms to end"
  [ "$(tail -c 1 "$out" | od -An -c | tr -d ' ')" = '\n' ] || fail "SIG$signal: the output ends inside a line"
  tail -n 1 "$out" | grep -q '"type":"summary".*"finished":false' || fail "SIG$signal: no unfinished summary last"
  [ "$(wc -l <"$out")" -lt "$links" ] || fail "SIG$signal: the scan ran to its end"
  head -n 1 "$out" | grep -q "\"path\":\"$image:p0:/level8/" || fail "SIG$signal: first line $(head -n 1 "$out")"
  [ ! -s "$stderr_file" ] || fail "SIG$signal left a message: $(cat "$stderr_file")"
  echo "SIG$signal: status $status after $(((ended - started) / 1000000)) ms, $(($(wc -l <"$out") - 1)) of $links hits printed"
}
stop_during_scan INT 130
stop_during_scan TERM 143
passed=$((passed + 1))

# --- The status line names the folder inside the image that the walk is in.
"$scanner" --progress --image "$image" >/dev/null 2>"$stderr_file" || true
grep -q "entries, .* folders, .* hits, .*/s: $image:p0:/level8" "$stderr_file" ||
  fail "no status line inside the image: $(head -c 300 "$stderr_file")"
passed=$((passed + 1))

# --- Neither scan changed a byte of the image or its modification time.
[ "$(sha256sum "$image" | cut -d' ' -f1)$(stat -c %y "$image")" = "$before" ] || fail "the image changed"
passed=$((passed + 1))

echo "$passed passed, 0 failed"
