#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# vadrek.exe under Wine: Escape in the middle of a long scan ends the program at once with
# status 1, the walk handling the window's events once per entry as on Linux.
#   escape_during_scan_test.sh PROGRAM TITLE
. "$(dirname "$0")/wine_lib.sh"
program=$1
title=$2
# Wine's own end of a process (its server and the X connection) comes on top of the
# program's: the bound is looser than the Linux test's second.
limit_ms=3000

start_wine

# Four candidates, each hard-linked 16 times into a folder, that folder copied as links
# eight times over: 16,384 hits in 511 folders, far more than Wine scans in a few seconds.
tree=$e2e_work/tree
mkdir "$tree"
for i in $(seq 4); do
  make_candidate "$tree/candidate-$i-1.bin"
  for j in $(seq 2 16); do ln "$tree/candidate-$i-1.bin" "$tree/candidate-$i-$j.bin"; done
done
for i in $(seq 8); do
  mkdir "$e2e_work/next"
  cp -al "$tree" "$e2e_work/next/a"
  mv "$tree" "$e2e_work/next/b"
  mv "$e2e_work/next" "$tree"
done

start_program "$program"
chooser=$(wait_window "^$title - " 120) || exit 1
paste_into_wine "$chooser" "$(windows_path "$tree")/"
press_keys "$chooser" Return
main=$(wait_window "^$title\$") || exit 1
xdotool windowfocus --sync "$main"
poll 30 program_holds "$tree" || fail "the scan was not running when Escape was to be pressed"

sent=$(date +%s%N)
xdotool key Escape
wait_for_exit 60
ended=$(date +%s%N)
[ "$exit_status" = 1 ] || fail "Escape during the scan should end with status 1, not $exit_status"
elapsed_ms=$(( (ended - sent) / 1000000 ))
echo "ended $elapsed_ms ms after Escape was sent"
[ "$elapsed_ms" -lt "$limit_ms" ] || fail "the program took $elapsed_ms ms to end after Escape"
echo "1 passed, 0 failed"
