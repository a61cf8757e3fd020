#!/usr/bin/env bash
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
find_window_titled() {
  local window
  for window in $(xdotool search --onlyvisible --name ''); do
    [ "$(xdotool getwindowname "$window" 2>/dev/null)" = "$1" ] && echo "$window" && return 0
  done
  return 1
}

window_hidden() {
  [ -z "$(xdotool search --onlyvisible --name '' | grep -x "$1")" ]
}

# The chooser closes before the report is written: wait for its last line.
report_complete() {
  [ "$(tail -n 1 "$e2e_work/report.html")" = "</html>" ]
}

# Scans the empty tree, saves a report through the chooser titled `save_title` and sets
# `closing_line` to the report's closing line. (Not run inside $(...): the clipboard helper
# that pasting leaves behind would hold the substitution open.)
#   save_report_with PROGRAM FOLDER_CHOOSER_TITLE SAVE_TITLE
save_report_with() {
  local program=$1 chooser_title=$2 save_title=$3 chooser main attempt
  start_program "$program" "$e2e_work"
  chooser=$(wait_window "^$title - ") || exit 1
  [ "$(xdotool getwindowname "$chooser")" = "$chooser_title" ] \
    || fail "folder chooser titled '$(xdotool getwindowname "$chooser")', not '$chooser_title'"
  choose_path "^$title - " "$tree"
  main=$(wait_window "^$title\$") || exit 1
  for attempt in $(seq 20); do
    xdotool mousemove --window "$main" 50 42 click 1
    poll 1 find_window_titled "$save_title" >/dev/null && break
  done
  chooser=$(find_window_titled "$save_title") || fail "no report chooser titled '$save_title'"
  paste_text "$chooser" "report.html"
  press_keys "$chooser" Return
  poll 5 window_hidden "$chooser" || fail "the report chooser did not accept the name"
  poll 5 report_complete || fail "no report from $program"
  kill "$e2e_program_pid"; wait "$e2e_program_pid" 2>/dev/null || true; e2e_program_pid=""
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
