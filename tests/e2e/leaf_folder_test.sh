#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A folder typed into the folder chooser with a final "/" is the folder scanned, as a person
# who pastes it and presses Enter expects: also a folder with no subfolders, where the
# chooser lists nothing but "../" and would complete the name to it. The closing line,
# read from a saved report, names the folder as typed.
#   leaf_folder_test.sh PROGRAM TITLE
. "$(dirname "$0")/lib.sh"
program=$1
title=$2

start_display
out=$e2e_work/out
mkdir -p "$out"
passed=0

# Pastes `folder` into the folder chooser, presses Enter once, and checks the closing line
# of the report of the scan that follows.
scan_typed_folder() {
  local folder=$1 chooser main closing
  start_program "$program" "$out"
  chooser=$(wait_window "^$title - ") || exit 1
  paste_text "$chooser" "$folder"
  press_keys "$chooser" Return
  poll 5 window_gone "^$title - " ||
    fail "Enter on $folder did not choose it; the chooser now holds another folder"
  main=$(wait_window "^$title\$") || exit 1
  save_report_as "$main" report.html "$out"
  closing=$(grep "^<b><font color='red'>" "$out/report.html")
  [[ "$closing" == *" $folder</font></b><br>" ]] || fail "closing line for $folder: $closing"
  rm "$out/report.html"
  press_keys "$main" Escape
  wait_for_exit
  [ "$exit_status" = 1 ] || fail "Escape after the scan should end with status 1, not $exit_status"
}

# A leaf folder full of candidates, the most common thing to scan.
make_candidate "$e2e_work/evidence/leaf/vault.hc"
scan_typed_folder "$e2e_work/evidence/leaf/"
passed=$((passed + 1))

# An empty leaf, and a folder that has a subfolder: Enter chooses them as typed too.
mkdir -p "$e2e_work/evidence/empty" "$e2e_work/evidence/tree/sub"
scan_typed_folder "$e2e_work/evidence/empty/"
scan_typed_folder "$e2e_work/evidence/tree/"
passed=$((passed + 1))

echo "$passed passed, 0 failed"
