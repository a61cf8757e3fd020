#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Save button end to end: scan a fixture tree with the real program, save the report
# twice, cancel once, fail once, and read every line of the report against the fixture's
# hits; then open a report of hostile names in a headless browser.
#   report_test.sh PROGRAM TITLE
. "$(dirname "$0")/lib.sh"
program=$1
title=$2

html_escape() {
  sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g' -e 's/"/\&quot;/g' -e "s/'/\\&#39;/g"
}

tree=$e2e_work/tree
make_candidate "$tree/plain.bin"
make_candidate "$tree/b & c/vol.hc"
make_candidate "$tree/<img src=x onerror=alert(1)>"
make_candidate "$tree/<script>alert(2)</script>"  # a folder "<script>alert(2)<", a file "script>"
make_candidate "$tree/caf"$'\xe9'".bin"            # not UTF-8: shown as "café.bin"
# Three files that are no hits: not random, not whole sectors, below the size floor.
head -c 5M /dev/zero >"$tree/zeros.bin"
make_candidate "$tree/odd.bin"; truncate -s 5242881 "$tree/odd.bin"
head -c 4096 /dev/urandom >"$tree/small.bin"

# The hits the list must show, as the report writes them: escaped and in UTF-8.
expected_hits=$(printf '%s\n' "$tree/plain.bin" "$tree/b & c/vol.hc" \
  "$tree/<img src=x onerror=alert(1)>" "$tree/<script>alert(2)</script>" | html_escape;
  printf '%s\n' "$tree/café.bin" | html_escape)
expected_hits=$(sort <<<"$expected_hits")
hit_count=$(wc -l <<<"$expected_hits")

# Checks every line of a report written by the program after scanning $tree (which the
# chooser reports with a trailing slash).
#   check_report FILE SEARCHING_LINE FINISHED_WORD
check_report() {
  local file=$1 searching=$2 finished=$3 line number=0 hits=""
  [ -f "$file" ] || fail "no report at $file"
  mapfile -t lines <"$file"
  local k=$hit_count
  [ "${#lines[@]}" -eq $((20 + 2 * k)) ] || fail "$file has ${#lines[@]} lines, not $((20 + 2 * k))"
  [ "${lines[0]}" = "<!DOCTYPE html PUBLIC '-//W3C//DTD HTML 4.01 Transitional//EN'>" ] || fail "line 1: ${lines[0]}"
  [ "${lines[1]}" = "<html>" ] && [ "${lines[2]}" = "<head>" ] || fail "lines 2-3"
  [ "${lines[3]}" = "<meta http-equiv='content-type' content='text/html; charset=utf-8'>" ] || fail "line 4"
  [ "${lines[4]}" = "<title>$title</title>" ] || fail "title line: ${lines[4]}"
  [ "${lines[5]}" = "</head>" ] && [ "${lines[6]}" = "<body>" ] || fail "lines 6-7"
  [[ "${lines[7]}" == "<h1><img alt='Vadrek Icon' src='data:image/svg+xml;base64,"*"'> $title</h1>" ]] \
    || fail "heading: ${lines[7]:0:80}"
  [ "${lines[8]}" = "<hr>" ] || fail "line 9"
  [[ "${lines[9]}" =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\<br\>$ ]] \
    || fail "time stamp line: ${lines[9]}"
  [ "${lines[10]}" = "$searching<br>" ] || fail "searching line: ${lines[10]}"
  [ "${lines[11]}" = "" ] && [ "${lines[12]}" = "<br>" ] || fail "blank line before the hits"
  for ((number = 1; number <= k; number++)); do
    line=${lines[11 + 2 * number]}
    [[ "$line" == "$number"$'\t'* ]] || fail "hit $number: $line"
    hits+="${line#*$'\t'}"$'\n'
    [ "${lines[12 + 2 * number]}" = "<br>" ] || fail "no <br> after hit $number"
  done
  [ "$(sort <<<"${hits%$'\n'}")" = "$expected_hits" ] || fail "hits differ: ${hits}"
  local at=$((13 + 2 * k))
  [ "${lines[at]}" = "" ] && [ "${lines[at + 1]}" = "<br>" ] || fail "blank line after the hits"
  [ "${lines[at + 2]}" = "<b><font color='red'>$finished $tree/</font></b><br>" ] \
    || fail "closing line: ${lines[at + 2]}"
  [ "${lines[at + 3]}" = "<hr>" ] || fail "rule after the list"
  [[ "${lines[at + 4]}" == "<center><small><a href='"*"'>Vadrek</a>&reg;</small></center>" ]] \
    || fail "footer: ${lines[at + 4]}"
  [ "${lines[at + 5]}" = "</body>" ] && [ "${lines[at + 6]}" = "</html>" ] || fail "document end"
  ! grep -q $'\r' "$file" || fail "carriage return in $file"
}

# The list's selection band (the toolkit's dark blue) must be the lowest line on screen:
# below it the list is blank down to its frame or scroll bar. Reads a screenshot of the main
# window; the list starts at y 60, and x 6 lies inside its frame, left of the text.
check_last_line_selected() {
  local main=$1 shot=$e2e_work/main.png rows band_bottom blank_rows stray
  import -window "$main" "$shot"
  # The band's last row, then how many white rows follow it in the same column.
  rows=$(convert "$shot" -crop 1x184+6+60 +repage txt:- | awk -F'[,: ]+' '
    /#000080/ { bottom = $2; blank = 0; next }
    bottom != "" && /#FFFFFF/ && !ended { blank++; next }
    bottom != "" { ended = 1 }
    END { print bottom, blank }')
  read -r band_bottom blank_rows <<<"$rows"
  [ -n "$band_bottom" ] || fail "no line of the list is selected"
  [ "$blank_rows" -gt 0 ] || return 0
  stray=$(convert "$shot" -crop "380x$blank_rows+6+$((60 + band_bottom + 1))" +repage txt:- \
    | awk 'NR > 1 && $3 != "#FFFFFF" { count++ } END { print count + 0 }')
  [ "$stray" = 0 ] || fail "the selected line is not the list's last line"
}

main_window_of() {
  wait_window "^$1\$"
}

start_display
out=$e2e_work/out
mkdir -p "$out"
passed=0

# Scan, save, save again under another name: both reports hold the whole list.
start_program "$program" "$out"
choose_path "^$title - " "$tree"
main=$(main_window_of "$title") || exit 1
open_report_chooser "$main"
choose_path "^Salvar\$" "report1.html"
poll 5 report_complete "$out/report1.html" || fail "the first report was not written"
check_report "$out/report1.html" "Pesquisando por favor aguarde..." "Terminado"
passed=$((passed + 1))

open_report_chooser "$main"
choose_path "^Salvar\$" "report2.html"
poll 5 report_complete "$out/report2.html" || fail "the second report was not written"
cmp -s "$out/report1.html" "$out/report2.html" || fail "the second report differs from the first"
check_last_line_selected "$main"
passed=$((passed + 1))

# Cancel: nothing is written and the program goes on.
before=$(ls -A "$out")
open_report_chooser "$main"
chooser=$(wait_window "^Salvar\$") || exit 1
press_keys "$chooser" Escape
poll 5 window_gone "^Salvar\$" || fail "the report chooser stayed open"
[ "$(ls -A "$out")" = "$before" ] || fail "cancel wrote something: $(ls -A "$out")"
kill -0 "$e2e_program_pid" || fail "the program ended on cancel"
check_last_line_selected "$main"
passed=$((passed + 1))

# A file that cannot be created: an alert (a new window) and no file.
windows_before=$(xdotool search --onlyvisible --name '' | sort)
open_report_chooser "$main"
choose_path "^Salvar\$" "$out/missing/report.html"
new_window() {
  [ -n "$(comm -13 <(echo "$windows_before") <(xdotool search --onlyvisible --name '' | sort))" ]
}
poll 5 new_window || fail "no alert for an unwritable report"
[ ! -e "$out/missing" ] || fail "a folder was created for the unwritable report"
passed=$((passed + 1))
stop_program

# The hostile names arrive in a browser as text, and no element comes from them.
dom=$(timeout 60 chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
  --disable-background-networking --disable-component-update --disable-sync \
  --user-data-dir="$(mktemp -d "$e2e_work/chromium-XXXXXX")" --dump-dom \
  "file://$out/report1.html" 2>/dev/null)
grep -qF "&lt;img src=x onerror=alert(1)&gt;" <<<"$dom" || fail "the img name is not text in the page"
grep -qF "&lt;script&gt;alert(2)&lt;/script&gt;" <<<"$dom" || fail "the script name is not text in the page"
grep -qF "café.bin" <<<"$dom" || fail "the Latin-1 name does not read as café.bin"
[ "$(grep -o '<img' <<<"$dom" | wc -l)" = 1 ] || fail "an img element came from a file name"
! grep -q '<script' <<<"$dom" || fail "a script element came from a file name"
passed=$((passed + 1))

echo "$passed passed, 0 failed"
