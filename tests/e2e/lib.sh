# SPDX-License-Identifier: MIT
# Shared helpers for the end-to-end tests: a private Xvfb, the program under test, window
# polling, and typing through the clipboard. Source it from a test script; every test runs
# in its own work folder and on its own display, both removed when the script exits.
set -euo pipefail

e2e_work=$(mktemp -d /tmp/vadrek-e2e-XXXXXX)
e2e_xvfb_pid=""
e2e_program_pid=""
e2e_program_shell=""

e2e_cleanup() {
  [ -n "$e2e_program_pid" ] && kill "$e2e_program_pid" 2>/dev/null || true
  [ -n "$e2e_xvfb_pid" ] && kill "$e2e_xvfb_pid" 2>/dev/null || true
  # A dying server still holds its display number and lock; let it finish before the next
  # test asks for a free number.
  [ -n "$e2e_xvfb_pid" ] && wait "$e2e_xvfb_pid" 2>/dev/null || true
  # Folders a test locked must be opened again to be removed; files need nothing.
  find "$e2e_work" -type d ! -perm -u=rwx -exec chmod u+rwx {} + 2>/dev/null || true
  rm -rf "$e2e_work"
}
trap e2e_cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Polls `command...` every 50 ms until it succeeds or `seconds` have passed.
poll() {
  local seconds=$1; shift
  local deadline=$(( $(date +%s%N) + seconds * 1000000000 ))
  until "$@" 2>/dev/null; do
    [ "$(date +%s%N)" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}

# Starts a private Xvfb and exports DISPLAY. Xvfb picks the free display number itself
# (-displayfd), so tests started at the same moment never share a server. -noreset: a
# server that resets when its last client leaves was seen to refuse the next program.
start_display() {
  local number_file="$e2e_work/display-number"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$number_file" >"$e2e_work/xvfb.log" 2>&1 &
  e2e_xvfb_pid=$!
  poll 10 grep -q . "$number_file" || fail "Xvfb did not start: $(cat "$e2e_work/xvfb.log")"
  export DISPLAY=":$(head -n 1 "$number_file")"
  poll 10 xdpyinfo >/dev/null || fail "Xvfb on $DISPLAY does not answer"
}

# Starts the program in `folder` (its working directory) and remembers its pid, and the
# shell that started it: only that shell can wait for it.
start_program() {
  local program=$1 folder=${2:-$e2e_work}
  (cd "$folder" && exec "$program") >"$e2e_work/program.log" 2>&1 &
  e2e_program_pid=$!
  e2e_program_shell=$BASHPID
}

# Waits up to `seconds` (30) for the program to end and sets exit_status to its status.
# Only the shell that started the program can collect its status: inside $(...) or a pipe
# `wait` does not know the program, so the helper refuses to run there.
wait_for_exit() {
  local seconds=${1:-30}
  [ "$BASHPID" = "$e2e_program_shell" ] ||
    fail "wait_for_exit must run in the shell that started the program, not in \$(...) or a pipe"
  poll "$seconds" program_ended || fail "the program did not end within $seconds s"
  exit_status=0
  wait "$e2e_program_pid" || exit_status=$?
  e2e_program_pid=""
}

# Ends the program, if it still runs, and collects it.
stop_program() {
  kill "$e2e_program_pid" 2>/dev/null || true
  wait_for_exit 10
}

# True once the program has ended: gone, or a zombie that `wait` collects at once.
program_ended() {
  ! kill -0 "$e2e_program_pid" 2>/dev/null ||
    [ "$(awk '{ sub(/^.*\) /, ""); print $1 }' "/proc/$e2e_program_pid/stat" 2>/dev/null)" = Z ]
}

# A failure inside $(...) ends only that subshell: callers check what it printed.
# Prints the id of the first window whose name matches the regular expression `pattern`.
find_window() {
  xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 | grep .
}

# Waits for a visible window named like `pattern` and prints its id.
wait_window() {
  local pattern=$1 seconds=${2:-30} id=""
  poll "$seconds" find_window "$pattern" >/dev/null || fail "no window named like '$pattern'"
  find_window "$pattern" || fail "the window named like '$pattern' went away"
}

window_gone() {
  ! xdotool search --onlyvisible --name "$1" >/dev/null 2>&1
}

clipboard_holds() {
  [ "$(xclip -o -selection clipboard 2>/dev/null)" = "$1" ]
}

# Replaces the focused text field's content with `text`, pasted through the clipboard so
# that the chooser's name completion has no keystrokes to race. Returns once the window has
# taken the pasted text: xclip serves exactly two requests (our check and the paste) and
# then leaves a mark.
paste_text() {
  local window=$1 text=$2 served
  if [ -z "$text" ]; then
    xdotool windowfocus --sync "$window" key End shift+Home BackSpace
    return
  fi
  served=$(mktemp -u "$e2e_work/pasted.XXXXXX")
  (printf '%s' "$text" | xclip -quiet -selection clipboard -loops 2 >/dev/null 2>&1
   touch "$served") >/dev/null 2>&1 &
  poll 5 clipboard_holds "$text" || fail "the clipboard did not take $text"
  xdotool windowfocus --sync "$window" key End shift+Home ctrl+v
  poll 5 test -e "$served" || fail "the window did not take the pasted text"
}

# In the open file chooser named like `pattern`, enters `path` and accepts it with Enter, as
# a person would. A folder is entered with a final "/", which makes the chooser change into
# it at once, so that Enter chooses it (the chooser reports it with that "/").
choose_path() {
  local pattern=$1 path=$2 window
  [ -d "$path" ] && [[ "$path" != */ ]] && path+=/
  window=$(wait_window "$pattern")
  paste_text "$window" "$path"
  xdotool windowfocus --sync "$window" key Return
  poll 10 window_gone "$pattern" || fail "the chooser did not accept $path"
}

# Sends keys to a window, e.g. press_keys "$window" Escape.
press_keys() {
  local window=$1; shift
  xdotool windowfocus --sync "$window" key "$@"
}

# Writes a file that the scan lists: `size` bytes (5 MiB by default) starting with 13312
# random bytes, sparse after them. A draw from /dev/urandom misses the chi-square band once
# in thousands, so it is drawn again until the statistic sits well inside the band.
make_candidate() {
  local file=$1 size=${2:-5242880} chi
  mkdir -p "$(dirname "$file")"
  while :; do
    head -c 13312 /dev/urandom >"$file"
    chi=$(ent -t "$file" | awk -F, 'NR == 2 { print int($4) }')
    [ "$chi" -gt 190 ] && [ "$chi" -lt 340 ] && break
  done
  truncate -s "$size" "$file"
}

# True while the program holds a file or a folder listing open at or below `path`; the
# walk keeps the chosen folder's listing open until it has walked the whole tree.
program_holds() {
  local path=$1 link
  for link in /proc/"$e2e_program_pid"/fd/*; do
    case "$(readlink "$link" 2>/dev/null)" in
      "$path" | "$path"/*) return 0 ;;
    esac
  done
  return 1
}

# Prints the id of a visible window that the toolkit made transient for `window` (its
# dialogs, alerts included, are untitled and carry this hint).
find_transient() {
  local window=$1 id owner
  for id in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
    owner=$(xprop -id "$id" WM_TRANSIENT_FOR 2>/dev/null | sed -n 's/.*window id # //p')
    [ -n "$owner" ] && [ $((owner)) -eq "$window" ] && { echo "$id"; return 0; }
  done
  return 1
}

# Clicks the main window's Save button (x 2 to 102, y 30 to 55) until the report chooser
# opens, and sets report_chooser to its window. The button stays inactive until the walk
# has returned, so the chooser coming up is also the sign that the scan is over.
open_report_chooser() {
  local main=$1 seconds=${2:-60} deadline
  deadline=$(( $(date +%s) + seconds ))
  while [ "$(date +%s)" -lt "$deadline" ]; do
    xdotool mousemove --window "$main" 50 42 click 1
    if poll 1 find_transient "$main" >/dev/null; then
      report_chooser=$(find_transient "$main") && return 0
    fi
  done
  fail "Save did not open the report chooser within $seconds s"
}

# Saves the report as `name` in the program's working directory through the Save button,
# and returns once the file is complete (the chooser closes before the file is written).
save_report_as() {
  local main=$1 name=$2 folder=$3
  open_report_chooser "$main"
  paste_text "$report_chooser" "$name"
  press_keys "$report_chooser" Return
  poll 5 report_complete "$folder/$name" || fail "no complete report at $folder/$name"
}

report_complete() {
  [ "$(tail -n 1 "$1" 2>/dev/null)" = "</html>" ]
}

# An alert is a visible top-level toolkit window without a name (menus and tooltips have
# no name either, but they are override-redirect windows).
find_alert() {
  local window
  for window in $(xdotool search --onlyvisible --class '^(FLTK|io\.github\.vadrek\.Vadrek)$' 2>/dev/null); do
    if [ -z "$(xdotool getwindowname "$window" 2>/dev/null)" ] &&
       xwininfo -id "$window" 2>/dev/null | grep -q "Override Redirect State: no"; then
      echo "$window"
      return 0
    fi
  done
  return 1
}

close_alert() {
  local alert
  poll 10 find_alert >/dev/null || fail "no alert came up ($1)"
  alert=$(find_alert) || fail "the alert went away ($1)"
  press_keys "$alert" Escape
  poll 5 alert_closed "$alert" || fail "the alert did not close ($1)"
}

alert_closed() {
  ! xdotool search --onlyvisible --class '^(FLTK|io\.github\.vadrek\.Vadrek)$' 2>/dev/null | grep -qx "$1"
}
