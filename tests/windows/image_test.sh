#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# vadrek-scan.exe --image under Wine, with its walker vadrek-image-walker.exe: on images made
# here (ext4, FAT, NTFS with a container in an alternate data stream, MBR and GPT disks, an
# E01 set) every hit equals the Linux build's but for the image's name; a set with a segment
# missing is told with the segment's name and status 2; a walker killed in the middle of an image costs only that
# image; the image's bytes are unchanged.
#   image_test.sh WINE VADREK-SCAN.EXE MAKE_IMAGE [LINUX-VADREK-SCAN]
set -euo pipefail
wine=$1
exe=$2
make_image=$3
linux=${4:-}
work=$(mktemp -d /tmp/vadrek-windows-image-XXXXXX)
trap 'rm -rf "$work"' EXIT
passed=0

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
candidate() { head -c "${2:-5242880}" /dev/urandom >"$1"; }

# --- The images: each holds candidates, files the gates turn away, and (on ext4) a deleted
# candidate.
tree=$work/tree
mkdir -p "$tree/a/b" "$tree/with blank"
candidate "$tree/a/one.bin"
candidate "$tree/a/b/deep.bin" 1048576
candidate "$tree/with blank/x.hc" 2097152
candidate "$tree/small.bin" 4096
{ yes "plain text" || true; } | head -c 1048576 >"$tree/text.txt"
"$make_image" ext4 "$tree" "$work/ext4.img"
candidate "$work/gone.bin" 1048576
"$make_image" write "$work/ext4.img" "$work/gone.bin" /gone.bin
"$make_image" delete "$work/ext4.img" /gone.bin
"$make_image" fat "$tree" "$work/fat.img"
printf 'a letter\n' >"$work/letter.txt"
candidate "$work/hidden.bin" 2097152
"$make_image" ntfs "$work/ntfs.img" "letter.txt=$work/letter.txt" "letter.txt:hidden=$work/hidden.bin" \
  "one.bin=$tree/a/one.bin"
"$make_image" mbr "$work/mbr.img" 83:"$work/ext4.img" c:"$work/fat.img"
"$make_image" gpt "$work/gpt.img" L:"$work/fat.img" L:"$work/ntfs.img"
"$make_image" e01 "$work/mbr.img" "$work/case"
# A set of uncompressed 1 MiB segments with one in the middle removed.
"$make_image" e01 "$work/ext4.img" "$work/broken" 1048576
rm "$work/broken.E03"
images=(ext4.img fat.img ntfs.img mbr.img gpt.img case.E01 broken.E01)
before=$(cd "$work" && sha256sum "${images[@]}")

# Each hit with the image's name (which differs between the two builds) read as IMAGE, in
# order. Error records are not compared: their words come from each build's own libraries.
records_of() {
  jq -c --arg image "$1" 'select(.type == "hit")
    | walk(if type == "string" then (split($image) | join("IMAGE")) else . end)'
}

for image in "${images[@]}"; do
  status=0
  "$wine" "$exe" --format=jsonl --min-size=1M --deleted --image="$(windows_path "$work/$image")" \
    >"$work/$image.windows" 2>"$work/$image.windows.err" || status=$?
  case $image in
    broken.E01) [ "$status" = 2 ] || fail "$image: status $status: $(cat "$work/$image.windows.err")" ;;
    *) [ "$status" = 1 ] || fail "$image: status $status: $(cat "$work/$image.windows.err")" ;;
  esac
  echo "$image: $(grep -c '"type":"hit"' "$work/$image.windows") hits, status $status"
  # Past a missing segment each build's libewf goes its own way: this one's is told below.
  [ "$image" != broken.E01 ] || continue
  records_of "$(windows_path "$work/$image")" <"$work/$image.windows" >"$work/$image.windows.records"
  grep -q '"type":"hit"' "$work/$image.windows" || fail "$image: no hit: $(head -c 600 "$work/$image.windows")"
  if [ -x "$linux" ]; then
    "$linux" --format=jsonl --min-size=1M --deleted --image="$work/$image" >"$work/$image.linux" 2>/dev/null || true
    records_of "$work/$image" <"$work/$image.linux" >"$work/$image.linux.records"
    diff "$work/$image.linux.records" "$work/$image.windows.records" >&2 ||
      fail "$image: the Linux and Windows builds found different hits"
  fi
done
[ -x "$linux" ] || echo "no Linux build at '$linux': hits not compared (scripts/test builds it)"
# What the Windows build must find whatever the Linux one does: the stream, the deleted file,
# the missing segment.
grep -q '"path":"Z:[^"]*ntfs.img:p0:/letter.txt:hidden","size":2097152' "$work/ntfs.img.windows" ||
  fail "the stream was not found: $(cat "$work/ntfs.img.windows")"
grep -q '"path":"Z:[^"]*ext4.img:p0:/gone.bin".*"deleted":true' "$work/ext4.img.windows" ||
  fail "the deleted file was not found"
grep -qF "segment $(windows_path "$work/broken.E03") is missing" "$work/broken.E01.windows.err" ||
  fail "the missing segment was not told: $(cat "$work/broken.E01.windows.err")"
[ "$(cd "$work" && sha256sum "${images[@]}")" = "$before" ] || fail "an image changed"
passed=$((passed + 1))

# --- A walker killed in the middle of an image costs only that image: the next image is
# scanned, the failure told, the summary written, status 2. The programs are copied into
# this test's folder, so that the walker to kill is found by that folder's name.
mkdir "$work/programs"
cp "$exe" "$(dirname "$exe")/vadrek-image-walker.exe" "$work/programs/"
mkdir -p "$work/large"
for folder in $(seq 1 20); do
  mkdir "$work/large/$folder"
  for file in $(seq 1 100); do candidate "$work/large/$folder/$file.bin" 65536; done
done
"$make_image" ext4 "$work/large" "$work/large.img"
"$wine" "$work/programs/vadrek-scan.exe" --format=jsonl --min-size=64K \
  --image="$(windows_path "$work/large.img")" --image="$(windows_path "$work/fat.img")" \
  >"$work/killed.out" 2>"$work/killed.err" &
scan_pid=$!
walker=""
for _ in $(seq 1 600); do
  walker=$(pgrep -f "${work##*/}.programs.vadrek-image-walker.exe" | head -n 1 || true)
  [ -n "$walker" ] && grep -q '"type":"hit"' "$work/killed.out" && break
  walker=""
  sleep 0.1
done
[ -n "$walker" ] || fail "no walker with a hit under vadrek-scan.exe: $(cat "$work/killed.err")"
kill -KILL "$walker"
status=0
wait "$scan_pid" || status=$?
[ "$status" = 2 ] || fail "a killed walker: status $status"
grep -q "large.img: the image library failed (" "$work/killed.err" || fail "the kill was told as: $(cat "$work/killed.err")"
grep -q '"path":"Z:[^"]*fat.img:p0:/a/one.bin"' "$work/killed.out" ||
  fail "the next image was not scanned: $(grep -c hit "$work/killed.out") hits"
tail -n 1 "$work/killed.out" | grep -q '"type":"summary".*"finished":true' || fail "no summary after the kill"
passed=$((passed + 1))

echo "$passed checks passed"
