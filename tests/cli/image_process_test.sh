#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# vadrek-scan --image as a process: SIGINT and SIGTERM in the middle of a large image scan,
# the status line inside an image, and the image unchanged afterwards.
#   image_process_test.sh VADREK_SCAN
. "$(dirname "$0")/../e2e/lib.sh"
. "$(dirname "$0")/scanner_lib.sh"
scanner=$1
make_image=$(dirname "$0")/../support/make_image
passed=0

# --- A large image: 65,536 hits in 511 folders, in an ext4 image that holds each
# candidate once.
tree=$e2e_work/tree
make_linked_tree "$tree" 8
image=$e2e_work/links.img
"$make_image" ext4 "$tree" "$image" >/dev/null
rm -rf "$tree"
before=$(sha256sum "$image" | cut -d' ' -f1)$(stat -c %y "$image")

# --- SIGINT and SIGTERM stop the scan at the next entry: whole lines, an unfinished
# summary, then the shell's 128 + signal.
stderr_file=$e2e_work/stderr
stop_during_scan INT 130 "$image:p0:/level8/" --image "$image"
stop_during_scan TERM 143 "$image:p0:/level8/" --image "$image"
passed=$((passed + 1))

# --- The status line names the folder inside the image that the walk is in.
"$scanner" --progress --image "$image" >/dev/null 2>"$stderr_file" || true
grep -q "entries, .* folders, .* hits, .*/s: $image:p0:/level8" "$stderr_file" ||
  fail "no status line inside the image: $(head -c 300 "$stderr_file")"
passed=$((passed + 1))

# --- Neither scan changed a byte of the image or its modification time.
[ "$(sha256sum "$image" | cut -d' ' -f1)$(stat -c %y "$image")" = "$before" ] || fail "the image changed"
passed=$((passed + 1))

echo "$passed passed, 0 failed"
