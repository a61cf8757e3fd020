#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# vadrek-scan as a process among others: no toolkit among its libraries, a reader that
# leaves early, SIGINT and SIGTERM in the middle of a large scan, the status line only on a
# terminal, -x across a mount, and bash completion.
#   process_test.sh VADREK_SCAN
. "$(dirname "$0")/../e2e/lib.sh"
. "$(dirname "$0")/scanner_lib.sh"
scanner=$1
passed=0
skipped=0
mounted=""

process_cleanup() {
  [ -n "$mounted" ] && umount "$mounted" 2>/dev/null || true
  e2e_cleanup
}
trap process_cleanup EXIT

# --- No toolkit, no X11: it installs on a server without a desktop.
libraries=$(ldd "$scanner")
! grep -Eiq 'libfltk|libX11|libXext|libXft|libxcb' <<<"$libraries" ||
  fail "vadrek-scan links a toolkit or X11 library: $(grep -Ei 'fltk|libX|xcb' <<<"$libraries")"
passed=$((passed + 1))

# --- A large scan: 262,144 hits in 2,047 folders.
tree=$e2e_work/tree
make_linked_tree "$tree" 10

# --- A reader that leaves after the first line: no message, and the status of the hits.
stderr_file=$e2e_work/stderr
first=$("$scanner" "$tree" 2>"$stderr_file" | head -n 1; echo "status ${PIPESTATUS[0]}")
[[ "$first" == 1$'\t'"$tree/level10/"*$'\n'"status 1" ]] || fail "| head -1 gave: $first"
[ ! -s "$stderr_file" ] || fail "| head -1 left a message: $(cat "$stderr_file")"
passed=$((passed + 1))

# --- SIGINT and SIGTERM stop a scan at once: whole lines, then the shell's 128 + signal.
# Waits until the scan has printed something, signals it, and measures the time until it
# has ended, as its parent (this shell) sees it.
stop_during_scan INT 130 "" "$tree"
stop_during_scan TERM 143 "" "$tree"

# The process dies by the signal itself, not by an exit status that looks like it, so that
# a calling script's loop sees the Ctrl+C; and the report of a stopped scan gets no closing
# line. A parent that reads the first hit, then signals, then tells the raw wait status.
stopped_report=$e2e_work/stopped.html
signal=$(perl -e 'my $pid = open(my $out, "-|", @ARGV) // die; <$out>; kill "INT", $pid; waitpid($pid, 0);
                  print $? & 127' "$scanner" --html="$stopped_report" "$tree")
[ "$signal" = 2 ] || fail "SIGINT: the scan ended by signal ${signal}, not by SIGINT"
! grep -q Terminado "$stopped_report" || fail "a stopped scan's report has its closing line"
passed=$((passed + 1))

# A reader that holds the pipe open and never reads: the stop must not wait for it, and the
# scan unwinds in order (not ended by the watchdog): its record is written, unfinished.
fifo=$e2e_work/fifo
mkfifo "$fifo"
blocked_record=$e2e_work/blocked.json
"$scanner" --format=jsonl --record="$blocked_record" "$tree" >"$fifo" 2>"$stderr_file" &
pid=$!
exec 3<"$fifo"
writing_blocked() { [[ "$(cat "/proc/$pid/wchan")" == *pipe_write ]]; }
poll 20 writing_blocked || fail "the scan never waited on the full pipe"
started=$(date +%s%N)
kill -s TERM "$pid"
status=0
wait "$pid" || status=$?
ended=$(date +%s%N)
exec 3<&-
[ "$status" = 143 ] || fail "SIGTERM while writing to a full pipe: status $status"
[ $(((ended - started) / 1000000)) -lt "$stop_limit_milliseconds" ] || fail "SIGTERM while writing to a full pipe took $(((ended - started) / 1000000)) ms"
[ ! -s "$stderr_file" ] || fail "SIGTERM while writing to a full pipe left a message: $(cat "$stderr_file")"
grep -q '"finished": *false' "$blocked_record" || fail "SIGTERM while writing to a full pipe: no record of the stop"
passed=$((passed + 1))

# An output that cannot be written is said once, with status 2.
status=0
"$scanner" "$tree" >/dev/full 2>"$stderr_file" || status=$?
[ "$status" = 2 ] || fail "writing to /dev/full: status $status"
[ "$(cat "$stderr_file")" = "vadrek-scan: standard output: No space left on device" ] ||
  fail "writing to /dev/full said: $(cat "$stderr_file")"

# --- The status line: on a terminal by default, never on standard output, and on request.
small=$e2e_work/small
make_candidate "$small/one.bin"
# A report that cannot be written is said, with status 2, though the scan found something.
status=0
"$scanner" --html=/dev/full "$small" >/dev/null 2>"$stderr_file" || status=$?
[ "$status" = 2 ] && grep -q "^vadrek-scan: /dev/full: " "$stderr_file" ||
  fail "--html=/dev/full: status $status, said: $(cat "$stderr_file")"
typescript=$e2e_work/typescript
has_status_line() { grep -q 'entries, .* folders, .* hits, .*/s: ' "$1"; }
script -qec "'$scanner' '$small' >'$e2e_work/terminal.out'" "$typescript" >/dev/null </dev/null || true
has_status_line "$typescript" || fail "no status line on a terminal: $(od -c "$typescript" | head)"
[ "$(cat "$e2e_work/terminal.out")" = "1	$small/one.bin" ] || fail "the status line reached standard output"
script -qec "'$scanner' --no-progress '$small' >/dev/null" "$typescript" >/dev/null </dev/null || true
! has_status_line "$typescript" || fail "--no-progress still drew a status line"
"$scanner" "$small" >/dev/null 2>"$stderr_file" || true
[ ! -s "$stderr_file" ] || fail "a status line without a terminal: $(cat "$stderr_file")"
"$scanner" --progress "$small" >/dev/null 2>"$stderr_file" || true
has_status_line "$stderr_file" || fail "--progress drew nothing on a file"
passed=$((passed + 1))

# --- -x: a tmpfs mounted inside the tree is not entered.
if [ "$(id -u)" != 0 ]; then
  echo "SKIP: -x needs root to mount a tmpfs inside the tree"
  skipped=$((skipped + 1))
elif ! mkdir -p "$small/mounted" || ! mount -t tmpfs -o size=16m vadrek-test "$small/mounted" 2>"$stderr_file"; then
  echo "SKIP: -x: no tmpfs could be mounted here: $(cat "$stderr_file")"
  skipped=$((skipped + 1))
else
  mounted=$small/mounted
  make_candidate "$mounted/inside.bin"
  # Status 1 (hits found) is no failure here.
  hits_of() { "$scanner" "$@" || true; }
  all=$(hits_of "$small" | cut -f2- | sort)
  [ "$all" = "$(printf '%s\n' "$mounted/inside.bin" "$small/one.bin")" ] || fail "without -x: $all"
  [ "$(hits_of -x "$small")" = "1	$small/one.bin" ] || fail "-x entered the tmpfs"
  # A FOLDER on its own file system is scanned, -x or not.
  [ "$(hits_of -x "$mounted")" = "1	$mounted/inside.bin" ] || fail "-x on the mount itself"
  umount "$mounted" && mounted=""
  passed=$((passed + 1))
fi

# --- bash completion: options, and the values of --format.
completion=$(dirname "$0")/../../src/cli/vadrek-scan.bash-completion
if [ ! -f /usr/share/bash-completion/bash_completion ]; then
  echo "SKIP: bash completion: the bash-completion package is not installed"
  skipped=$((skipped + 1))
else
  complete_words() {
    bash -c '. /usr/share/bash-completion/bash_completion; . "$1"; shift
             COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
             _vadrek_scan vadrek-scan "${COMP_WORDS[-1]}" "${COMP_WORDS[-2]}"; printf "%s\n" "${COMPREPLY[@]}"' \
      _ "$completion" "$@"
  }
  [ "$(complete_words vadrek-scan --no-p)" = "--no-progress" ] || fail "completing --no-p: $(complete_words vadrek-scan --no-p)"
  [ "$(complete_words vadrek-scan --format j)" = "jsonl" ] || fail "completing --format j: $(complete_words vadrek-scan --format j)"
  [ "$(complete_words vadrek-scan --format=c)" = "csv" ] || fail "completing --format=c: $(complete_words vadrek-scan --format=c)"
  [ "$(complete_words vadrek-scan --time-zone=Asia/Tok)" = "Asia/Tokyo" ] ||
    fail "completing --time-zone=Asia/Tok: $(complete_words vadrek-scan --time-zone=Asia/Tok)"
  passed=$((passed + 1))
fi

echo "$passed passed, 0 failed, $skipped skipped"
