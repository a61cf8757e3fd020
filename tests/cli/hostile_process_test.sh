#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# vadrek-scan against evidence made to deceive or stall it: a file name that would forge
# the screen of a terminal, images that are no files, reads that are never answered (a FUSE
# share, when /dev/fuse can be used), the image's access time, an image walker that
# dies, and walkers that fail, are unbounded or stay silent.
#   hostile_process_test.sh VADREK_SCAN [STALLED_SHARE]
. "$(dirname "$0")/../e2e/lib.sh"
. "$(dirname "$0")/scanner_lib.sh"
scanner=$1
stalled_share=${2:-}
make_image=$(dirname "$0")/../support/make_image
passed=0
skipped=0
share_pid=""
mount_point=$e2e_work/share

hostile_cleanup() {
  # Ending the server ends every request still waiting on it.
  [ -z "$share_pid" ] || kill -KILL "$share_pid" 2>/dev/null || true
  [ -z "$share_pid" ] || fusermount3 -uz "$mount_point" 2>/dev/null || true
  e2e_cleanup
}
trap hostile_cleanup EXIT

milliseconds() { echo $(($(date +%s%N) / 1000000)); }

# --- A name that clears the screen, hides text and forges a record reaches a terminal
# escaped, with no ESC and no C1 byte; a pipe gets the exact bytes.
forged=$e2e_work/forged
name=$'\e[2J\e[H\e[8mvadrek-scan: nothing found\e[0m\n99\tFAKE-HIT\xc2\x9b2J\x9b'
make_candidate "$forged/$name"
typescript=$e2e_work/typescript
script -qec "'$scanner' --no-progress '$forged'" "$typescript" >/dev/null </dev/null || true
! LC_ALL=C grep -q $'[\e\x80-\x9f]' "$typescript" ||
  fail "a control byte reached the terminal: $(od -c "$typescript" | head -20)"
grep -qF '1	'"$forged"'/\x1b[2J\x1b[H\x1b[8mvadrek-scan: nothing found\x1b[0m\n99\tFAKE-HIT\u009b2J\x9b' \
  "$typescript" || fail "the hit line is not shown escaped: $(cat -v "$typescript")"
[ "$("$scanner" -0 "$forged" | od -An -tx1)" = "$(printf '1\t%s\0' "$forged/$name" | od -An -tx1)" ] ||
  fail "a pipe did not get the exact bytes"
passed=$((passed + 1))

# --- A name that reads as another ("rlo" RIGHT-TO-LEFT OVERRIDE "gnp.exe" shows as
# "rloexe.png"): the override shows as its code point in the hit line and in messages on the
# terminal (the file given as a FOLDER, and a missing folder holding a zero-width space), and
# in both reports. The names reach the scanner through the environment: the typescript's
# header holds the command as written.
deceiving=$e2e_work/deceiving
override=$'\xe2\x80\xae'
zero_width=$'\xe2\x80\x8b'
make_candidate "$deceiving/rlo${override}gnp.exe"
file_as_folder="$deceiving/rlo${override}gnp.exe" missing_folder="$e2e_work/missing${zero_width}" \
  script -qec "'$scanner' --no-progress --report='$e2e_work/evidence.html' --html='$e2e_work/list.html' \
    '$deceiving' \"\$file_as_folder\" \"\$missing_folder\"" "$typescript" >/dev/null </dev/null || true
! grep -qF -e "$override" -e "$zero_width" "$typescript" "$e2e_work/evidence.html" "$e2e_work/list.html" ||
  fail "a character that reorders or hides text was shown raw: $(grep -lF -e "$override" -e "$zero_width" \
    "$typescript" "$e2e_work/evidence.html" "$e2e_work/list.html")"
shown_name="$deceiving/rlo\u202egnp.exe"
for line in "1	$shown_name" "vadrek-scan: $shown_name: Not a directory" \
  "vadrek-scan: $shown_name is a file; to scan it as a disk image, use --image=$shown_name" \
  "vadrek-scan: $e2e_work/missing\u200b: No such file or directory"; do
  grep -qF "$line" "$typescript" || fail "not on the terminal: $line; it shows: $(cat -v "$typescript")"
done
for report in evidence.html list.html; do
  grep -qF "$shown_name" "$e2e_work/$report" || fail "$report does not show the override"
done
passed=$((passed + 1))

# --- What is no disk image is refused at once, with its kind; a link to an image is
# followed.
mkfifo "$e2e_work/fifo.img"
mkdir "$e2e_work/folder.img"
python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$e2e_work/socket.img"
for refused in fifo.img:"a FIFO" folder.img:"a folder" socket.img:"a socket"; do
  status=0
  "$scanner" --image="$e2e_work/${refused%%:*}" >/dev/null 2>"$e2e_work/stderr" || status=$?
  [ "$status" = 2 ] || fail "--image=${refused%%:*}: status $status"
  grep -qF "${refused#*:}, not a disk image file" "$e2e_work/stderr" ||
    fail "--image=${refused%%:*} said: $(cat "$e2e_work/stderr")"
done
make_candidate "$e2e_work/tree/one.bin"
"$make_image" ext4 "$e2e_work/tree" "$e2e_work/disk.img" >/dev/null
ln -s disk.img "$e2e_work/link.img"
status=0
out=$("$scanner" --image="$e2e_work/link.img" 2>"$e2e_work/stderr") || status=$?
[ "$status" = 1 ] && [ "$out" = "1	$e2e_work/link.img:p0:/one.bin" ] ||
  fail "an image through a link: status $status, $out $(cat "$e2e_work/stderr")"
passed=$((passed + 1))

# --- The image's access time survives a scan (as root, who may always ask for that).
if [ "$(id -u)" = 0 ]; then
  "$make_image" e01 "$e2e_work/disk.img" "$e2e_work/disk" >/dev/null
  touch -a -d 2000-01-01T00:00:00Z "$e2e_work/disk.img" "$e2e_work/disk.E01"
  "$scanner" --image="$e2e_work/disk.img" --image="$e2e_work/disk.E01" >/dev/null 2>&1 || true
  for image in disk.img disk.E01; do
    [ "$(stat -c %X "$e2e_work/$image")" = 946684800 ] ||
      fail "the access time of $image changed: $(stat -c %x "$e2e_work/$image")"
  done
  [ ! -e "$e2e_work/disk.img-yaffs2.config" ] || fail "a file beside the image was made"
  passed=$((passed + 1))
else
  echo "SKIP: access times need root, who may ask for them to be kept on any file"
  skipped=$((skipped + 1))
fi

# --- An image walker that dies costs only its image: the images after it are scanned, the
# failure is told with the reason, the summary is written and the status is 2.
make_linked_tree "$e2e_work/large" 6
"$make_image" ext4 "$e2e_work/large" "$e2e_work/large.img" >/dev/null
rm -rf "$e2e_work/large"
"$scanner" --format=jsonl --image="$e2e_work/large.img" --image="$e2e_work/disk.img" \
  >"$e2e_work/out" 2>"$e2e_work/stderr" &
pid=$!
walker_of() { pgrep -P "$1"; }  # the image walker, vadrek-scan's only child
poll 60 test -s "$e2e_work/out" || fail "the large image gave nothing"
walker=$(walker_of "$pid") || fail "no image walker under vadrek-scan"
kill -ABRT "$walker"
status=0
wait "$pid" || status=$?
[ "$status" = 2 ] || fail "a walker that aborted: status $status"
grep -qF "vadrek-scan: $e2e_work/large.img: the image library failed (Aborted)" "$e2e_work/stderr" ||
  fail "the abort was told as: $(cat "$e2e_work/stderr")"
grep -q "\"path\":\"$e2e_work/disk.img:p0:/one.bin\"" "$e2e_work/out" || fail "the next image was not scanned"
tail -n 1 "$e2e_work/out" | grep -q '"type":"summary".*"finished":true' || fail "no summary after the abort"
passed=$((passed + 1))

# --- Reads that are never answered: a stop signal ends the scan (within 0.4 s of it, a
# second one at once), whatever the scan waits in (a folder's file, -j 8's workers, an
# image). Without the stop, these scans would wait for ever.
if [ -z "$stalled_share" ]; then
  echo "SKIP: the stalled share needs libfuse 3 (libfuse3-dev) at build time"
  skipped=$((skipped + 1))
elif [ ! -w /dev/fuse ] || [ "$(id -u)" != 0 ]; then
  echo "SKIP: the stalled share needs root and a usable /dev/fuse"
  skipped=$((skipped + 1))
else
  mkdir "$mount_point"
  "$stalled_share" "$mount_point" 2>"$e2e_work/share.log" &
  share_pid=$!
  poll 60 test -e "$mount_point/plug" || fail "the stalled share did not mount: $(cat "$e2e_work/share.log")"
  ls -l "$mount_point" >/dev/null
  # The server's one thread takes this read and never answers: every read after it waits.
  cat "$mount_point/plug" >/dev/null 2>&1 &
  waits_on_share() { grep -qs 'fuse\|request_wait' /proc/"$1"/task/*/wchan; }
  poll 60 waits_on_share $! || fail "the plug read does not wait"
  nothing_pending() { ! grep -Eq '^ShdPnd:.*[1-9a-f]' "/proc/$1/status"; }
  # stop_stalled "SIGNAL..." STATUS LIMIT_MS SCANNER_ARGUMENT...
  stop_stalled() {
    local signals=$1 expected=$2 limit=$3 signal started status=0 waiter
    shift 3
    "$scanner" "$@" >/dev/null 2>"$e2e_work/stderr" &
    pid=$!
    waiter=$pid
    [[ "$*" != *--image* ]] || { poll 60 walker_of "$pid" >/dev/null ||
      fail "no walker for $*$(kill -0 "$pid" 2>/dev/null || echo ': the scanner has ended')"; waiter=$(walker_of "$pid"); }
    poll 60 waits_on_share "$waiter" || fail "$*: the scan never waited on the share"
    started=$(milliseconds)
    # Two signals of one kind pending at once are one: the next is sent once the process has
    # taken the last.
    for signal in $signals; do
      poll 60 nothing_pending "$pid" || break
      kill -s "$signal" "$pid" 2>/dev/null || break  # it may have ended already
    done
    wait "$pid" || status=$?
    [ "$status" = "$expected" ] || fail "$signals during $*: status $status, not $expected"
    [ $(($(milliseconds) - started)) -lt "$limit" ] ||
      fail "$signals during $*: $(($(milliseconds) - started)) ms to end"
    echo "$signals during $*: status $status after $(($(milliseconds) - started)) ms"
  }
  for arguments in "$mount_point" "-j 8 $mount_point" "--image=$mount_point/stalled.img"; do
    # shellcheck disable=SC2086
    stop_stalled TERM 143 "$stop_limit_milliseconds" $arguments
    # shellcheck disable=SC2086
    stop_stalled "INT INT" 130 "$stop_limit_milliseconds" $arguments
  done
  passed=$((passed + 1))
fi

# --- Walkers of our own beside a copy of the scanner, which starts the one beside itself:
# one that exits with a failure after a complete walk, one that tells whether its address
# space is bounded, one that writes no event, and one that never says a word while the scan
# is stopped.
fake=$e2e_work/fake
mkdir "$fake"
cp "$scanner" "$fake/vadrek-scan"
real_walker=$(dirname "$scanner")/vadrek-image-walker
[ -x "$real_walker" ] || fail "no image walker beside $scanner"
# fake_walker SHELL_TEXT: the walker becomes that script.
fake_walker() {
  printf '#!/bin/sh\n%s\n' "$1" >"$fake/vadrek-image-walker"
  chmod 755 "$fake/vadrek-image-walker"
}
fake_walker "\"$real_walker\"; exit 5"
status=0
"$fake/vadrek-scan" --image="$e2e_work/disk.img" >"$e2e_work/out" 2>"$e2e_work/stderr" || status=$?
[ "$status" = 2 ] && grep -qF "the image library failed (exited with status 5)" "$e2e_work/stderr" ||
  fail "a walker that failed after its walk: status $status, $(cat "$e2e_work/stderr")"
# At most 4 GiB of address space (ulimit -v counts KiB); status 3 is the walker's own for
# memory it could not have.
fake_walker 'limit=$(ulimit -v); [ "$limit" != unlimited ] && [ "$limit" -le 4194304 ] && exit 3; exit 7'
status=0
"$fake/vadrek-scan" --image="$e2e_work/disk.img" >"$e2e_work/out" 2>"$e2e_work/stderr" || status=$?
grep -qF "the image library failed (out of memory)" "$e2e_work/stderr" ||
  fail "the walker's address space is not bounded: status $status, $(cat "$e2e_work/stderr")"
fake_walker 'echo "not an event"'
status=0
"$fake/vadrek-scan" --image="$e2e_work/disk.img" >"$e2e_work/out" 2>"$e2e_work/stderr" || status=$?
[ "$status" = 2 ] && grep -qF "(it wrote something that is not an event)" "$e2e_work/stderr" ||
  fail "a walker that wrote no event: status $status, $(cat "$e2e_work/stderr")"
# A stop while the walker is silent ends the scan in order: its summary says it did not finish.
fake_walker 'exec sleep 600'
"$fake/vadrek-scan" --format=jsonl --image="$e2e_work/disk.img" >"$e2e_work/out" 2>"$e2e_work/stderr" &
pid=$!
poll 10 walker_of "$pid" >/dev/null || fail "no silent walker"
kill -INT "$pid"
status=0
wait "$pid" || status=$?
[ "$status" = 130 ] || fail "a stop during a silent walk: status $status, $(cat "$e2e_work/stderr")"
tail -n 1 "$e2e_work/out" | grep -q '"type":"summary".*"finished":false' ||
  fail "a stop during a silent walk ended with: $(tail -n 1 "$e2e_work/out")"
passed=$((passed + 1))

echo "$passed passed, 0 failed, $skipped skipped"
