#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# vadrek-scan against evidence made to deceive or stall it: a file name that would forge
# the screen of a terminal.
#   hostile_process_test.sh VADREK_SCAN
. "$(dirname "$0")/../e2e/lib.sh"
. "$(dirname "$0")/scanner_lib.sh"
scanner=$1
passed=0
skipped=0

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

echo "$passed passed, 0 failed, $skipped skipped"
