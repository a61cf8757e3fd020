#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# vadrek.exe under Wine, end to end, in two runs:
# - a folder whose name is not ASCII, typed into the chooser, is scanned to its end; the
#   report, saved under a name that is not ASCII either, holds the expected hits and the
#   closing line, every line ending in CR LF and the bytes otherwise those of the Linux
#   report; Escape then ends the program with status 1;
# - a drive mapped to a fixture folder, picked in the chooser's drive list, is scanned as
#   its root "E:/", which ends the closing line.
#   scan_test.sh PROGRAM TITLE
. "$(dirname "$0")/wine_lib.sh"
program=$1
title=$2
passed=0

start_wine
# Wine takes in a new drive when its first program of the session starts.
drive_tree=$e2e_work/drive
make_candidate "$drive_tree/volume.bin"
map_drive e: "$drive_tree"

# Checks the report `file` of a scan of `folder` (as the closing line names it) with the
# hit paths `hits` (one a line, in any order), after checking its line ends.
check_report() {
  local file=$1 folder=$2 hits=$3 text k number listed=""
  [ -f "$file" ] || fail "no report at $file"
  has_crlf_lines "$file" || fail "$file has a line that does not end in CR LF"
  mapfile -t lines < <(tr -d '\r' <"$file")
  k=$(grep -c . <<<"$hits")
  [ "${#lines[@]}" -eq $((20 + 2 * k)) ] || fail "$file has ${#lines[@]} lines, not $((20 + 2 * k))"
  [ "${lines[4]}" = "<title>$title</title>" ] || fail "title line: ${lines[4]}"
  [ "${lines[10]}" = "Pesquisando por favor aguarde...<br>" ] || fail "searching line: ${lines[10]}"
  for ((number = 1; number <= k; number++)); do
    text=${lines[11 + 2 * number]}
    [[ "$text" == "$number"$'\t'* ]] || fail "hit $number: $text"
    listed+="${text#*$'\t'}"$'\n'
  done
  [ "$(sort <<<"${listed%$'\n'}")" = "$(sort <<<"$hits")" ] || fail "hits differ: $listed"
  [ "${lines[15 + 2 * k]}" = "<b><font color='red'>Terminado $folder</font></b><br>" ] ||
    fail "closing line: ${lines[15 + 2 * k]}"
  [ "${lines[19 + 2 * k]}" = "</html>" ] || fail "document end: ${lines[19 + 2 * k]}"
}

# Saves the report as `name` through the Save button and waits until it is complete.
save_report_under_wine() {
  local main=$1 name=$2 file=$3 chooser
  open_wine_report_chooser "$main"
  chooser=$(wait_window '^Salvar$') || exit 1
  paste_into_wine "$chooser" "$name"
  press_keys "$chooser" Return
  poll 10 window_gone '^Salvar$' || fail "the report chooser did not take $name"
  poll 10 eval 'tr -d "\r" <"$file" 2>/dev/null | tail -n 1 | grep -qx "</html>"' ||
    fail "no complete report at $file"
}

# ---- A folder and a report whose names are not ASCII.
tree="$e2e_work/Evidências ñ"
make_candidate "$tree/um.bin"
make_candidate "$tree/pasta/dois & três.bin"
head -c 5M /dev/zero >"$tree/zeros.bin"
out="$e2e_work/saída"
mkdir -p "$out"
folder="$(windows_path "$tree")/"

start_program "$program" "$out"
chooser=$(wait_window "^$title - " 120) || exit 1
paste_into_wine "$chooser" "$folder"
press_keys "$chooser" Return
main=$(wait_window "^$title\$") || exit 1
save_report_under_wine "$main" "relatório.html" "$out/relatório.html"
check_report "$out/relatório.html" "$folder" "$(printf '%s\n' "${folder}um.bin" "${folder}pasta/dois &amp; três.bin")"
passed=$((passed + 1))

press_keys "$main" Escape
wait_for_exit 30
[ "$exit_status" = 1 ] || fail "Escape after the scan should end with status 1, not $exit_status"
passed=$((passed + 1))

# ---- A bare drive from the chooser's drive list.

start_program "$program" "$out"
chooser=$(wait_window "^$title - " 120) || exit 1
pick_drive "$chooser" E
main=$(wait_window "^$title\$") || exit 1
save_report_under_wine "$main" "drive.html" "$out/drive.html"
check_report "$out/drive.html" "E:/" "E:/volume.bin"
passed=$((passed + 1))
press_keys "$main" Escape
wait_for_exit 30
[ "$exit_status" = 1 ] || fail "Escape should end with status 1, not $exit_status"

echo "$passed passed, 0 failed"
