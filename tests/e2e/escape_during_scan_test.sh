#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Escape in the middle of a long scan ends the program with status 1 within a second: the
# walk lets the window handle its events once per entry. The second is timed by the program
# itself (a preloaded clock), from just before the key is sent to the moment it ends, so
# that neither the test's polling nor a slow start of xdotool's focus counts.
#   escape_during_scan_test.sh PROGRAM TITLE EXIT_CLOCK
. "$(dirname "$0")/lib.sh"
program=$1
title=$2
exit_clock=$3

start_display

# Eight candidates, each hard-linked 20 times into a folder, then that folder copied as
# links ten times over (each doubling in one call): 163,840 hits in 2047 folders, several
# seconds of scanning, from eight files' content. Each file gets 20,480 names, well under
# the 65,000 links that ext4 allows one file.
tree=$e2e_work/tree
mkdir "$tree"
for i in $(seq 8); do
  make_candidate "$tree/candidate-$i-1.bin"
  for j in $(seq 2 20); do ln "$tree/candidate-$i-1.bin" "$tree/candidate-$i-$j.bin"; done
done
for i in $(seq 10); do
  mkdir "$e2e_work/next"
  cp -al "$tree" "$e2e_work/next/a"
  mv "$tree" "$e2e_work/next/b"
  mv "$e2e_work/next" "$tree"
done

clock=$e2e_work/clock.txt
VADREK_CLOCK_LOG=$clock LD_PRELOAD=$exit_clock start_program "$program"
choose_path "^$title - " "$tree"
main=$(wait_window "^$title\$") || exit 1
xdotool windowfocus --sync "$main"
program_holds "$tree" || fail "the scan was not running when Escape was pressed"

sent=$(date +%s%N)
xdotool key Escape
wait_for_exit 60
[ "$exit_status" = 1 ] || fail "Escape during the scan should end with status 1, not $exit_status"

read_moment() { awk -v moment="$1" '$1 == moment { print $2; exit }' "$clock"; }
read_key=$(read_moment key)
ended=$(read_moment exit)
[ -n "$read_key" ] && [ -n "$ended" ] || fail "the clock recorded no key or no end: $(cat "$clock" 2>/dev/null)"
key_ms=$(( (read_key - sent) / 1000000 ))
elapsed_ms=$(( (ended - sent) / 1000000 ))
echo "read Escape $key_ms ms after it was sent, ended $elapsed_ms ms after it was sent"
[ "$elapsed_ms" -lt 1000 ] || fail "the program took $elapsed_ms ms to end after Escape"
echo "1 passed, 0 failed"
