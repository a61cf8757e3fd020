#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The program's ends: a cancelled chooser gives 0; a finished scan closed with Escape gives
# 1; the main window keeps its minimum size and names its desktop entry as its class.
. "$(dirname "$0")/lib.sh"
program=$1
title=$2
app_id=$3

start_display

# Cancel with Escape: status 0 and no main window.
start_program "$program"
chooser=$(wait_window "^$title - ") || exit 1
press_keys "$chooser" Escape
wait_for_exit
[ "$exit_status" = 0 ] || fail "cancel should end with status 0, not $exit_status"

# A scan of an empty folder, then Escape: status 1, minimum size 450 by 245.
mkdir -p "$e2e_work/empty"
start_program "$program"
choose_path "^$title - " "$e2e_work/empty"
main=$(wait_window "^$title\$") || exit 1
hints=$(xprop -id "$main" WM_NORMAL_HINTS)
grep -q "program specified minimum size: 450 by 245" <<<"$hints" || fail "size hints: $hints"
# The window class is the desktop entry's name, so that a desktop shows our icon for it.
class=$(xprop -id "$main" WM_CLASS)
grep -qF "\"$app_id\"" <<<"$class" || fail "window class: $class"
press_keys "$main" Escape
wait_for_exit
[ "$exit_status" = 1 ] || fail "Escape after the scan should end with status 1, not $exit_status"
echo "1 passed, 0 failed"
