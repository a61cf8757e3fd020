#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The NSIS installer under Wine: installs silently (/S) into Program Files\Vadrek with both
# programs, the database, the licences, a Start-menu entry and an uninstaller; the installed
# window program starts and shows its folder chooser.
#   installer_test.sh INSTALLER TITLE
. "$(dirname "$0")/wine_lib.sh"
installer=$(realpath "$1")
title=$2

[ -s "$installer" ] || fail "no installer at $installer"
start_wine

# A prefix of its own, so that nothing installed stays behind for the other tests.
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
fresh=$e2e_work/prefix
cp -a "$WINEPREFIX" "$fresh"
export WINEPREFIX=$fresh
wineserver -p

status=0
timeout 300 wine "$installer" /S >"$e2e_work/install.log" 2>&1 || status=$?
[ "$status" = 0 ] || fail "the silent install ended with status $status: $(tail -n 5 "$e2e_work/install.log")"

installed="$WINEPREFIX/drive_c/Program Files/Vadrek"
for file in vadrek.exe vadrek-scan.exe vadrek-image-walker.exe magic.mgc Uninstall.exe licenses/FLTK-LGPL-with-exceptions.txt \
    licenses/vadrek-MIT.txt licenses/libewf-COPYING.LESSER.txt licenses/sqlite-public-domain.txt \
    licenses/sleuthkit/IBM-LICENSE; do
  [ -s "$installed/$file" ] || fail "the install has no $file: $(cd "$installed" 2>/dev/null && find . | head -n 20)"
done
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Vadrek 1.5"
[ -s "$menu/Vadrek.lnk" ] || fail "no Start-menu entry: $(find "$WINEPREFIX/drive_c/ProgramData" -name '*.lnk' 2>/dev/null | head)"
[ -s "$menu/Uninstall.lnk" ] || fail "no Start-menu entry for the uninstaller"

start_program "$installed/vadrek.exe"
chooser=$(wait_window "^$title - " 120) || exit 1
press_keys "$chooser" Escape
wait_for_exit 30
[ "$exit_status" = 0 ] || fail "the installed program, cancelled in its chooser, ended with $exit_status, not 0"
echo "1 passed, 0 failed"
