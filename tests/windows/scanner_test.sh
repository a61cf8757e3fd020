#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# vadrek-scan.exe under Wine on trees made here on Linux: the same hits as the Linux build on
# one fixture tree, the output's own line ends (LF, NUL with -0, CR LF in CSV only), the scan
# record and a hit's sha256 and copy, a folder named in UTF-8 on the command line, LUKS1 and
# LUKS2 volumes made by cryptsetup found with --headered, a reader that leaves early, and
# an image that is not there.
#   scanner_test.sh WINE VADREK-SCAN.EXE [LINUX-VADREK-SCAN]
set -euo pipefail
wine=$1
exe=$2
linux=${3:-}
work=$(mktemp -d /tmp/vadrek-windows-XXXXXX)
trap 'rm -rf "$work"' EXIT
passed=0

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
# Wine shows the Linux root as drive Z:.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
scan() { "$wine" "$exe" "$@"; }
candidate() { head -c "${2:-5242880}" /dev/urandom >"$1"; }

# --- The fixture tree: candidates at several depths and under awkward names, and files that
# each gate turns away. Nothing POSIX-only: Wine shows a Linux link as its target.
tree=$work/tree
mkdir -p "$tree/a/b/c" "$tree/with blank & amp;" "$tree/.hidden" "$tree/ñandú 日本"
candidate "$tree/a/one.bin"
candidate "$tree/a/b/c/deep.bin"
candidate "$tree/with blank & amp;/x.hc"
candidate "$tree/.hidden/h.bin"
candidate "$tree/ñandú 日本/ü.bin"
{ printf '\x89PNG'; head -c 5242876 /dev/urandom; } >"$tree/signature.png"
candidate "$tree/not-sectors.bin" 5242881
candidate "$tree/excluded-size.bin" 13107200
candidate "$tree/small.bin" 4096
{ yes "plain text" || true; } | head -c 5242880 >"$tree/text.txt"

scan "$(windows_path "$tree")" >"$work/windows.out" 2>"$work/windows.err" || status=$?
[ "${status:-0}" = 1 ] || fail "status ${status:-0} on the fixture tree: $(cat "$work/windows.err")"
[ ! -s "$work/windows.err" ] || fail "messages on the fixture tree: $(cat "$work/windows.err")"
prefix=$(windows_path "$tree")
cut -f2- "$work/windows.out" | while IFS= read -r path; do
  [[ "$path" == "$prefix\\"* ]] || fail "hit outside the tree: $path"
  relative=${path#"$prefix"}
  printf '%s\n' "${relative//\\//}"
done | sort >"$work/windows.hits"
[ "$(wc -l <"$work/windows.hits")" = 5 ] || fail "hits: $(cat "$work/windows.hits")"
if [ -x "$linux" ]; then
  "$linux" "$tree" | cut -f2- | sed "s|^$tree||" | sort >"$work/linux.hits" || true
  diff "$work/linux.hits" "$work/windows.hits" >&2 || fail "the Linux and Windows builds found different hits"
  echo "same hits as the Linux build: $(tr '\n' ' ' <"$work/windows.hits")"
else
  echo "no Linux build at '$linux': hits not compared (scripts/test builds it)"
fi
passed=$((passed + 1))

# --- Line ends: LF only in lines and JSONL, NUL with -0, CR LF ending each CSV record.
! grep -q $'\r' "$work/windows.out" || fail "a CR in the lines output"
scan -0 "$(windows_path "$tree")" >"$work/null.out" || true
[ "$(tr -cd '\0' <"$work/null.out" | wc -c)" = 5 ] || fail "-0: not five NULs"
[ "$(tr -cd '\r\n' <"$work/null.out" | wc -c)" = 0 ] || fail "-0: a line end in the output"
scan --format=jsonl "$(windows_path "$tree")" >"$work/jsonl.out" || true
! grep -q $'\r' "$work/jsonl.out" || fail "a CR in JSONL"
[ "$(wc -l <"$work/jsonl.out")" = 7 ] || fail "JSONL: $(cat "$work/jsonl.out")"
scan --format=csv "$(windows_path "$tree")" >"$work/csv.out" || true
[ "$(grep -c $'\r$' "$work/csv.out")" = 6 ] || fail "CSV: not six records ended by CR LF"
! grep -q $'\r\r' "$work/csv.out" || fail "CSV: a doubled CR"
passed=$((passed + 1))

# --- Evidence: the scan record comes first and names the host and the user; a hit's
# --hash=sha256 (through the system's CNG) equals sha256sum's, and --extract copies its bytes.
mkdir "$work/copies"
scan --format=jsonl --hash=sha256 --extract="$(windows_path "$work/copies")" "$(windows_path "$tree/a/b")" \
  >"$work/evidence.out" || true
head -n 1 "$work/evidence.out" | grep '"type":"scan"' | grep '"host":"[^"]' | grep -q '"user":"[^"]' ||
  fail "scan record: $(head -n 1 "$work/evidence.out")"
expected=$(sha256sum <"$tree/a/b/c/deep.bin" | cut -d' ' -f1)
grep -q "deep.bin\",.*\"sha256\":\"$expected\"" "$work/evidence.out" || fail "--hash=sha256: $(cat "$work/evidence.out")"
cmp "$tree/a/b/c/deep.bin" "$work/copies/1" || fail "--extract: $(ls "$work/copies")"
passed=$((passed + 1))

# --- A folder named in UTF-8, whatever Wine's code page: its hit comes back in UTF-8.
scan "$(windows_path "$tree/ñandú 日本")" >"$work/named.out" || true
[ "$(cat "$work/named.out")" = "1	$(windows_path "$tree/ñandú 日本")\\ü.bin" ] || fail "non-ASCII FOLDER: $(cat "$work/named.out")"
passed=$((passed + 1))

# --- LUKS1 and LUKS2 volumes made by cryptsetup, as libmagic 5.32 names them.
headered=$work/headered
mkdir "$headered"
head -c 32 /dev/urandom >"$work/key"
for type in luks1 luks2; do
  truncate -s 8M "$headered/$type.img"
  extra=()
  [ "$type" = luks2 ] && extra=(--luks2-metadata-size 16k --luks2-keyslots-size 4m)
  PATH="$PATH:/usr/sbin:/sbin" cryptsetup luksFormat --batch-mode --disable-locks --type "$type" \
    --key-file "$work/key" --pbkdf pbkdf2 --pbkdf-force-iterations 1000 "${extra[@]}" "$headered/$type.img"
done
scan --headered --format=jsonl "$(windows_path "$headered")" >"$work/headered.out" || true
for version in 1 2; do
  line=$(grep "luks$version.img" "$work/headered.out") || fail "LUKS$version not found: $(cat "$work/headered.out")"
  grep -q "\"class\":\"headered\".*\"kind\":\"LUKS encrypted file, ver $version \[" <<<"$line" ||
    fail "LUKS$version: $line"
  echo "LUKS$version: $(sed 's/.*"kind":"\([^"]*\)".*/\1/' <<<"$line")"
done
passed=$((passed + 1))

# --- A name Windows does not allow (Wine lists a Linux name holding "<" as it is, and will
# not open it): an error record with its reason, never an entry dropped as gone.
mkdir -p "$work/refused/a<b"
candidate "$work/refused/a<b/inside.bin"
scan --format=jsonl "$(windows_path "$work/refused")" >"$work/refused.out" 2>/dev/null || true
grep -q '"type":"error","path":".*a<b","error":"Name refused by the system"' "$work/refused.out" ||
  fail "refused name: $(cat "$work/refused.out")"
passed=$((passed + 1))

# --- A reader that leaves after the first line: the scan ends quietly, with status 1.
many=$work/many
mkdir "$many"
candidate "$many/0"
for copy in $(seq 1 3000); do ln "$many/0" "$many/$copy"; done
first=$(scan "$(windows_path "$many")" 2>"$work/pipe.err" | head -n 1; echo "status ${PIPESTATUS[0]}")
[[ "$first" == 1$'\t'*$'\n'"status 1" ]] || fail "| head -1 gave: $first"
[ ! -s "$work/pipe.err" ] || fail "| head -1 left a message: $(cat "$work/pipe.err")"
passed=$((passed + 1))

# --- Owners are security identifiers as text, the group the primary group's; no mode.
scan --format=jsonl "$(windows_path "$tree")" >"$work/owners.out" 2>/dev/null || true
owners=$(jq -r 'select(.type == "hit") | [.owner, .group, (.mode | tostring)] | join(" ")' "$work/owners.out" | sort -u)
[[ "$owners" =~ ^S-1-5-[0-9-]+\ S-1-5-[0-9-]+\ null$ ]] || fail "owners: $owners"
passed=$((passed + 1))

# --- An image that is not there: status 2 and the reason, after the FOLDER's hits (the
# images themselves are image_test.sh's).
status=0
scan --image=x.dd "$(windows_path "$tree")" >"$work/image.out" 2>"$work/image.err" || status=$?
[ "$status" = 2 ] || fail "--image=x.dd: status $status"
grep -q "x.dd: cannot be opened as a disk image" "$work/image.err" || fail "--image=x.dd: $(cat "$work/image.err")"
[ "$(wc -l <"$work/image.out")" = 5 ] || fail "--image=x.dd: output $(cat "$work/image.out")"
passed=$((passed + 1))

echo "$passed checks passed"
