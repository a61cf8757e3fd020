#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds in other languages: the folder chooser's title, the report chooser's title and the
# closing line as it reaches the report.
#   languages_test.sh TITLE FRENCH_PROGRAM JAPANESE_PROGRAM
. "$(dirname "$0")/lib.sh"
title=$1
french=$2
japanese=$3

tree=$e2e_work/tree
mkdir -p "$tree"
start_display
passed=0

# xdotool's name search reads the window's Latin-1 name property, which UTF-8 titles never
# match: compare the UTF-8 name that getwindowname prints instead.
window_title() {
  xdotool getwindowname "$1" 2>/dev/null
}

# Scans the empty tree, saves a report through the chooser titled `save_title` and sets
# `closing_line` to the report's closing line.
#   save_report_with PROGRAM FOLDER_CHOOSER_TITLE SAVE_TITLE
save_report_with() {
  local program=$1 chooser_title=$2 save_title=$3 chooser main
  start_program "$program" "$e2e_work"
  chooser=$(wait_window "^$title - ") || exit 1
  [ "$(window_title "$chooser")" = "$chooser_title" ] \
    || fail "folder chooser titled '$(window_title "$chooser")', not '$chooser_title'"
  choose_path "^$title - " "$tree"
  main=$(wait_window "^$title\$") || exit 1
  open_report_chooser "$main"
  [ "$(window_title "$report_chooser")" = "$save_title" ] \
    || fail "report chooser titled '$(window_title "$report_chooser")', not '$save_title'"
  paste_text "$report_chooser" "report.html"
  press_keys "$report_chooser" Return
  poll 5 report_complete "$e2e_work/report.html" || fail "no report from $program"
  stop_program
  closing_line=$(sed -n 16p "$e2e_work/report.html")
  rm "$e2e_work/report.html"
}

save_report_with "$french" "$title - Dossier" "Enregistrer"
# The single Latin-1 byte of "Terminée" reaches the file as UTF-8.
[ "$closing_line" = "<b><font color='red'>Recherche Termin"$'\xc3\xa9'"e $tree/</font></b><br>" ] \
  || fail "French closing line: $closing_line"
passed=$((passed + 1))

# Japanese has no chooser title of its own: the title ends in " - ".
save_report_with "$japanese" "$title - " "を除けば"
[ "$closing_line" = "<b><font color='red'>終了する $tree/</font></b><br>" ] \
  || fail "Japanese closing line: $closing_line"
passed=$((passed + 1))

echo "$passed passed, 0 failed"
