#!/usr/bin/env bash
# Escape in the middle of a long scan ends the program with status 1 within a second: the
# walk lets the window handle its events once per entry.
. "$(dirname "$0")/lib.sh"
program=$1
title=$2

start_display

# 160 candidates, each hard-linked 1024 times over a tree of 2047 folders: 163,840 hits,
# several seconds of scanning. Each doubling copies the tree as links in one call.
tree=$e2e_work/tree
mkdir "$tree"
for i in $(seq 160); do make_candidate "$tree/candidate-$i.bin"; done
for i in $(seq 10); do
  mkdir "$e2e_work/next"
  cp -al "$tree" "$e2e_work/next/a"
  mv "$tree" "$e2e_work/next/b"
  mv "$e2e_work/next" "$tree"
done

start_program "$program"
choose_path "^$title - " "$tree"
main=$(wait_window "^$title\$") || exit 1
program_holds "$tree" || fail "the scan was not running when Escape was pressed"

pressed=$(date +%s%N)
press_keys "$main" Escape
status=$(program_status 1) || exit 1
elapsed_ms=$(( ($(date +%s%N) - pressed) / 1000000 ))
[ "$status" = 1 ] || fail "Escape during the scan should end with status 1, got $status"
echo "ended $elapsed_ms ms after Escape"
[ "$elapsed_ms" -lt 1000 ] || fail "the program took $elapsed_ms ms to end after Escape"
echo "1 passed, 0 failed"
