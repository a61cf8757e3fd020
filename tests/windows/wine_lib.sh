# SPDX-License-Identifier: MIT
# The end-to-end helpers of tests/e2e/lib.sh for the Windows window program under Wine: the
# same private Xvfb and xdotool driving, with the program started by Wine in a prefix of the
# build folder. Source it with the prefix's path in WINEPREFIX.
. "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh"

: "${WINEPREFIX:?the tests need WINEPREFIX, a Wine prefix in the build folder}"
export WINEPREFIX
export WINEDEBUG=-all
# No Mono or Gecko: the prefix would ask to download them.
export WINEDLLOVERRIDES="mscoree,mshtml="
wine_mapped_drives=()

wine_cleanup() {
  local drive
  for drive in "${wine_mapped_drives[@]}"; do rm -f "$WINEPREFIX/dosdevices/$drive"; done
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  e2e_cleanup
}
trap wine_cleanup EXIT

# Starts the display and one persistent wineserver for this test, making the prefix first
# when it does not exist yet (that first start takes a minute or more).
start_wine() {
  start_display
  mkdir -p "$WINEPREFIX"
  # A server left by the run (started without this test's display) is ended first, so that
  # the programs of this test and Wine's desktop process all use this test's display. The
  # Wine tests hold one lock, so no other test is using it.
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  wineserver -p
  if [ ! -e "$WINEPREFIX/system.reg" ]; then
    wineboot -i >"$e2e_work/wineboot.log" 2>&1 || fail "wineboot failed: $(tail -n 5 "$e2e_work/wineboot.log")"
    # A crashing program must end, not wait in Wine's crash dialog.
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
  fi
}

# Starts the Windows program `program` under Wine in `folder` (its working directory). The
# wine command becomes the program's process, whose status is the program's.
start_program() {
  local program folder=${2:-$e2e_work}
  program=$(realpath "$1")
  wine_program_class=$(basename "$program")
  (cd "$folder" && exec wine "$program") >"$e2e_work/program.log" 2>&1 &
  e2e_program_pid=$!
  e2e_program_shell=$BASHPID
}

# Maps the drive letter `drive` ("e:") to the folder `target`, for this test only.
map_drive() {
  local drive=$1 target=$2
  ln -sfn "$target" "$WINEPREFIX/dosdevices/$drive"
  wine_mapped_drives+=("$drive")
}

# The Windows name of a Linux path: Wine's drive Z: is the root folder.
windows_path() {
  printf 'Z:%s' "$1"
}

# True when every line feed in the file `file` follows a carriage return, no carriage
# return stands anywhere else, and the file ends with a line end (an empty file passes).
has_crlf_lines() {
  local file=$1 line_feeds returns line_ends
  [ -s "$file" ] || return 0
  line_feeds=$(tr -d -c '\n' <"$file" | wc -c)
  returns=$(tr -d -c '\r' <"$file" | wc -c)
  line_ends=$(grep -c $'\r$' "$file")
  [ "$line_feeds" = "$returns" ] && [ "$line_ends" = "$line_feeds" ] &&
    [ "$(tail -c 2 "$file" | od -An -tx1 | tr -d ' ')" = 0d0a ]
}

# Replaces the focused text field's content in `window` with `text`, pasted through the X
# clipboard, which Wine hands to the program: xdotool's typing loses letters outside ASCII
# under Wine. The clipboard is served until the next paste or the end of the test.
wine_clipboard_pid=""
paste_into_wine() {
  local window=$1 text=$2
  [ -n "$wine_clipboard_pid" ] && kill "$wine_clipboard_pid" 2>/dev/null
  printf '%s' "$text" | xclip -quiet -selection clipboard >/dev/null 2>&1 &
  wine_clipboard_pid=$!
  poll 5 clipboard_holds "$text" || fail "the clipboard did not take $text"
  xdotool windowfocus --sync "$window" key End shift+Home BackSpace ctrl+v
}

# In the folder chooser `window`, picks drive `letter` (E) in the drive list, as a person
# would: the Favorites menu's drive entry (Alt+F), a click on the list's first drive, the
# Down key to the wanted one, then OK. The list holds the prefix's drives in order.
pick_drive() {
  local window=$1 letter=${2,,} drives index
  drives=$(cd "$WINEPREFIX/dosdevices" && ls -d ?: | tr -d : | sort)
  index=$(grep -nx "$letter" <<<"$drives" | cut -d: -f1)
  [ -n "$index" ] || fail "drive $letter: is not mapped"
  press_keys "$window" alt+f
  # The list starts at y 45; its first line is about 18 pixels high.
  xdotool mousemove --window "$window" 60 56 click 1
  [ "$index" -gt 1 ] && press_keys "$window" $(printf 'Down %.0s' $(seq 2 "$index"))
  # The chooser's OK button, at 313, 345, 85 by 25.
  xdotool mousemove --window "$window" 355 357 click 1
}

# Clicks the main window's Save button (x 2 to 102, y 30 to 55) until the report chooser,
# titled "Salvar" in the Portuguese build, comes up. The button stays inactive until the walk
# has returned, so the chooser coming up is also the sign that the scan is over.
open_wine_report_chooser() {
  local main=$1 deadline
  deadline=$(( $(date +%s) + 120 ))
  until find_window '^Salvar$' >/dev/null; do
    [ "$(date +%s)" -lt "$deadline" ] || fail "Save did not open the report chooser"
    xdotool mousemove --window "$main" 50 42 click 1
    sleep 1
  done
}

# The program's alert: a visible window of the program (Wine names the class after the
# .exe) without a title.
find_wine_alert() {
  local window
  for window in $(xdotool search --onlyvisible --classname "^$wine_program_class\$" 2>/dev/null); do
    [ -z "$(xdotool getwindowname "$window" 2>/dev/null)" ] && { echo "$window"; return 0; }
  done
  return 1
}

# Waits for the program's alert and closes it with Escape; `what` names it in a failure.
close_wine_alert() {
  local what=$1 alert
  poll 60 find_wine_alert >/dev/null || fail "no $what alert came up"
  alert=$(find_wine_alert) || fail "the $what alert went away"
  press_keys "$alert" Escape
  poll 10 eval '! xdotool search --onlyvisible --classname "^$wine_program_class\$" 2>/dev/null | grep -qx "$alert"' ||
    fail "the $what alert did not close"
}
