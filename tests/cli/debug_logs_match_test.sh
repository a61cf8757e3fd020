#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# vadrek-scan --debug-logs against the debug build itself: both scan one fixture tree with
# the debug floor, and their six log files must be the same, byte for byte.
#   debug_logs_match_test.sh DEBUG_PROGRAM DEBUG_TITLE VADREK_SCAN
. "$(dirname "$0")/../e2e/lib.sh"
debug_program=$1
debug_title=$2
scanner=$3
logs=(random.txt modulo.txt header.txt chi.txt exceptions.txt report.txt)
floor=19456

# Every kind of decision: hits, a signature, the statistic's extremes, sizes on both sides
# of each gate, links (one that loops), a pipe, awkward names.
tree="$e2e_work/tree 100% &"
mkdir -p "$tree/sub/deeper"
make_candidate "$tree/hit.bin" "$floor"
make_candidate "$tree/sub/.hidden hit" $((floor + 512))
make_candidate "$tree/sub/deeper/$(printf 'tab\there \351')" $((floor * 2))
make_candidate "$tree/gzip.bin" "$floor"
printf '\037\213\010' | dd of="$tree/gzip.bin" conv=notrunc status=none
make_candidate "$tree/odd.bin" $((floor + 1))
make_candidate "$tree/small.bin" $((floor - 512))
make_candidate "$tree/excluded.bin" 13107200
head -c "$floor" /dev/zero >"$tree/zeros.bin"
cycle=$(printf '\\%03o' $(seq 0 255))
for _ in $(seq $((floor / 256))); do printf "$cycle"; done >"$tree/cycle.bin"
ln -s hit.bin "$tree/link.bin"
ln -s loop "$tree/loop"
mkfifo "$tree/sub/pipe"

# The debug build, as a person runs it: alerts closed, the folder chosen, the window closed
# once the walk has let go of the tree.
start_display
window_logs=$e2e_work/window
mkdir -p "$window_logs"
start_program "$debug_program" "$window_logs"
close_alert "locale"
choose_path "^$debug_title - " "$tree"
close_alert "folder"
main=$(wait_window "^$debug_title\$") || exit 1
# The Save button opens its chooser only once the scan is over.
open_report_chooser "$main"
press_keys "$report_chooser" Escape
poll 5 eval '! find_transient "$main" >/dev/null' || fail "the report chooser stayed open"
press_keys "$main" Escape
wait_for_exit
[ "$exit_status" = 1 ] || fail "the debug build ended with status $exit_status, not 1"

scanner_logs=$e2e_work/scanner
mkdir -p "$scanner_logs"
for log in "${logs[@]}"; do echo "left from an earlier run" >"$scanner_logs/$log"; done
status=0
"$scanner" --debug-logs="$scanner_logs" --min-size="$floor" "$tree" >"$e2e_work/scanner.out" || status=$?
[ "$status" = 1 ] || fail "vadrek-scan ended with status $status"

for log in "${logs[@]}"; do
  cmp -s "$window_logs/$log" "$scanner_logs/$log" ||
    fail "$log differs: $(diff -u "$window_logs/$log" "$scanner_logs/$log" | head -n 20)"
done
[ "$(wc -l <"$window_logs/report.txt")" = 3 ] || fail "the fixture should give three hits"
[ "$(cat "$window_logs/report.txt")" = "$(cat "$e2e_work/scanner.out")" ] ||
  fail "report.txt differs from vadrek-scan's output"
[ -s "$window_logs/exceptions.txt" ] && [ -s "$window_logs/header.txt" ] || fail "the fixture left a log empty"

echo "1 passed, 0 failed"
