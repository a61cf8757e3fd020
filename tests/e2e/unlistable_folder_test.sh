#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A chosen folder that cannot be listed ends the scan with one alert naming the folder and
# the system's reason; once it is dismissed, Escape still gives status 1.
. "$(dirname "$0")/lib.sh"
program=$1
title=$2
recorder=$3

start_display

# Runs the program on `chosen`, expects one alert reading "... <chosen>: <reason>", closes
# it and ends the program with Escape.
check_alert() {
  local chosen=$1 reason=$2 alerts=$e2e_work/alerts.txt
  rm -f "$alerts"
  touch "$alerts" && chmod 666 "$alerts"
  VADREK_ALERT_LOG=$alerts LD_PRELOAD=$recorder start_program "$program"
  choose_path "^$title - " "$chosen"
  main=$(wait_window "^$title\$") || exit 1
  poll 10 find_transient "$main" >/dev/null || fail "no alert for $chosen"
  alert=$(find_transient "$main")
  [ "$(wc -l <"$alerts")" = 1 ] || fail "expected one alert for $chosen, got: $(cat "$alerts")"
  # The chooser may report a folder it has changed into with a final slash.
  grep -qF -e "$chosen: $reason" -e "$chosen/: $reason" "$alerts" || fail "the alert does not name $chosen and '$reason': $(cat "$alerts")"

  press_keys "$alert" Escape
  poll 5 eval '! find_transient "$main"' >/dev/null || fail "the alert for $chosen did not close"
  program_ended && fail "the program ended with the alert"
  [ "$(wc -l <"$alerts")" = 1 ] || fail "a second alert followed: $(cat "$alerts")"
  press_keys "$main" Escape
  wait_for_exit
  [ "$exit_status" = 1 ] || fail "Escape after the alert should end with status 1, not $exit_status"
}

# A regular file typed into the folder chooser is accepted as the choice.
echo "not a folder" >"$e2e_work/plain.txt"
check_alert "$e2e_work/plain.txt" "Not a directory"
passed=1

# A folder without read permission, for a program that permissions bind: as root, the
# program runs as the unprivileged user 65534.
chmod 755 "$e2e_work"
mkdir "$e2e_work/locked"
make_candidate "$e2e_work/locked/inside.bin"
chmod 000 "$e2e_work/locked"
if [ "$(id -u)" = 0 ]; then
  wrapper=$e2e_work/as-nobody
  printf '#!/bin/sh\nexec setpriv --reuid=65534 --regid=65534 --clear-groups %q\n' "$program" >"$wrapper"
  chmod 755 "$wrapper"
  program=$wrapper
fi
check_alert "$e2e_work/locked" "Permission denied"
passed=2
echo "$passed passed, 0 failed"
