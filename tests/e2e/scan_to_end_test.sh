#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A scan of a tree with every kind of entry (links, a pipe, hidden and awkward names, files
# the gates turn away) runs to its end without an alert; Escape then gives status 1.
. "$(dirname "$0")/lib.sh"
program=$1
title=$2
recorder=$3

start_display

tree=$e2e_work/tree
mkdir -p "$tree/sub/deeper" "$tree/.hidden folder" "$e2e_work/outside"
make_candidate "$tree/one.bin"
make_candidate "$tree/sub/two & <three>.bin"
make_candidate "$tree/sub/deeper/$(printf 'tab\there latin1-\351')"
make_candidate "$tree/.hidden folder/.four"
make_candidate "$tree/excluded.bin" 13107200
make_candidate "$tree/large.bin" $((5 * 1024 * 1024 * 1024))
make_candidate "$e2e_work/outside/reached-only-by-link.bin"
head -c 13312 /dev/zero >"$tree/zeros.bin" && truncate -s 5242880 "$tree/zeros.bin"
mkfifo "$tree/pipe" "$tree/sub/pipe.bin"
ln -s "$e2e_work/outside" "$tree/link-to-folder"
ln -s "$tree/one.bin" "$tree/sub/link-to-file"
ln -s "$e2e_work/missing" "$tree/dangling"

alerts=$e2e_work/alerts.txt
VADREK_ALERT_LOG=$alerts LD_PRELOAD=$recorder start_program "$program"
choose_path "^$title - " "$tree"
main=$(wait_window "^$title\$") || exit 1

# The Save button opens its chooser only once the walk has returned: a walk stuck on the
# pipe would keep it inactive for ever. By then no listing of the tree may be left open.
open_report_chooser "$main"
! program_holds "$tree" || fail "the walk returned but still holds a listing of $tree open"
[ ! -e "$alerts" ] || fail "a scan that listed its folder showed an alert: $(cat "$alerts")"
press_keys "$report_chooser" Escape
poll 5 eval '! find_transient "$main" >/dev/null' || fail "the report chooser stayed open"
program_ended && fail "the program ended after the scan"

press_keys "$main" Escape
wait_for_exit
[ "$exit_status" = 1 ] || fail "Escape after the scan should end with status 1, not $exit_status"
echo "1 passed, 0 failed"
