#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copies of hits (--extract) as an adversary's tree and a stop test them: the folder swapped
# for a link mid-scan, sparse files, hard links, a nearly full disk, and a stop mid-copy.
#   extract_test.sh VADREK_SCAN
. "$(dirname "$0")/../e2e/lib.sh"
. "$(dirname "$0")/scanner_lib.sh"
scanner=$1
cd "$e2e_work"

mounted=""
cleanup() {
  [ -z "$mounted" ] || umount "$mounted" 2>/dev/null || true
  e2e_cleanup
}
trap cleanup EXIT

# A sparse candidate: random first bytes, then a hole to SIZE. Its hashing takes seconds,
# the time a test needs to act while it is copied.
make_candidate big/sparse.bin $((1 << 30))
make_candidate small/one.bin
ln small/one.bin small/two.bin

# The value of FIELD in the hit record whose path is PATH, from the JSON Lines in OUT.
field_of() {
  grep "\"path\":\"$2\"" "$1" | grep -o "\"$3\":[^,}]*" | head -n 1 | cut -d: -f2- | tr -d '"'
}

has_partial_copy() {
  compgen -G "$1/*.partial" >/dev/null
}

# The folder is replaced by a link while the first hit is copied: every copy still goes
# into the folder the scan opened, and nothing into the link's target.
test_swapped_folder() {
  local status=0 pid
  mkdir copies target
  "$scanner" --format=jsonl --hash=sha256 --extract=copies big small >swap.out 2>swap.err &
  pid=$!
  poll 60 has_partial_copy copies || fail "swap: no copy in progress"
  mv copies copies.real
  ln -s target copies
  wait "$pid" || status=$?
  [ "$status" = 1 ] || fail "swap: status $status: $(cat swap.err)"
  [ -z "$(ls -A target)" ] || fail "swap: copies went through the link: $(ls -A target)"
  [ "$(ls copies.real | sort | tr '\n' ' ')" = "1 2 " ] || fail "swap: copies $(ls copies.real)"
  echo "swapped folder: copies stayed in the folder opened"
}

# Holes stay holes and the copy has the hit's content; two names of one file are one copy,
# which both hits name.
test_sparse_and_links() {
  local status=0 blocks first second
  mkdir copies2
  "$scanner" --format=jsonl --hash=sha256 --extract=copies2 big small >sparse.out 2>sparse.err || status=$?
  [ "$status" = 1 ] || fail "sparse: status $status: $(cat sparse.err)"
  first=$(field_of sparse.out small/one.bin extracted)
  second=$(field_of sparse.out small/two.bin extracted)
  [ -n "$first" ] && [ "$first" = "$second" ] || fail "links: copies '$first' and '$second'"
  [ "$(ls copies2 | wc -l)" = 2 ] || fail "links: $(ls copies2 | wc -l) copies of two files"
  cmp -s "$first" small/one.bin || fail "links: the copy differs from the file"
  local copy
  copy=$(field_of sparse.out big/sparse.bin extracted)
  [ "$(stat -c %s "$copy")" = $((1 << 30)) ] || fail "sparse: copy of $(stat -c %s "$copy") bytes"
  blocks=$(stat -c %b "$copy")
  [ "$blocks" -lt 2048 ] || fail "sparse: the copy holds $blocks blocks"
  [ "$(field_of sparse.out big/sparse.bin sha256)" = "$(sha256sum <"$copy" | cut -d' ' -f1)" ] ||
    fail "sparse: the copy's hash is not the hit's"
  echo "sparse and linked: $blocks blocks for 1 GiB, one copy of two names"
}

# DIR inside the scanned tree is never walked: a second scan does not find the first's copy.
test_folder_not_walked() {
  local run
  mkdir -p nested/copies
  make_candidate nested/found.bin
  for run in 1 2; do
    "$scanner" --format=jsonl --extract=nested/copies nested >nested.out 2>nested.err || true
    tail -n 1 nested.out | grep -q '"hits":1,' || fail "nested run $run: $(tail -n 1 nested.out)"
  done
  [ "$(ls nested/copies | tr '\n' ' ')" = "1 1.1 " ] || fail "nested: copies $(ls nested/copies)"
  echo "folder inside the tree: not walked"
}

# A copy that would leave less than the margin free is refused on its hit alone: status 2,
# the reason as the hit's error, no file left.
test_full_disk() {
  if [ "$(id -u)" != 0 ] || ! command -v mkfs.ext4 >/dev/null; then
    echo "SKIP full disk: mounting a loop file system needs root and mkfs.ext4"
    return
  fi
  truncate -s 64M small.img
  mkfs.ext4 -q -F small.img
  mkdir full
  if ! mount -o loop small.img full 2>/dev/null; then
    echo "SKIP full disk: this machine cannot mount a loop file system"
    return
  fi
  mounted=$e2e_work/full
  rmdir full/lost+found
  local status=0
  "$scanner" --format=jsonl --hash=sha256 --extract=full small >full.out 2>full.err || status=$?
  [ "$status" = 2 ] || fail "full disk: status $status"
  grep '"path":"small/one.bin"' full.out | grep -q '"content_error":"no copy made: .* must stay free"' ||
    fail "full disk: $(cat full.out)"
  [ -n "$(field_of full.out small/one.bin sha256 | tr -d null)" ] || fail "full disk: the hash was not taken"
  [ -z "$(ls -A full)" ] || fail "full disk: left $(ls -A full)"
  grep -q "must stay free" full.err || fail "full disk: no message"
  echo "full disk: the copy refused, status 2"
}

# SIGINT while a hit is copied: no copy left that looks whole, the record and the report
# written and marked unfinished, and the shell's 130.
test_stop_mid_copy() {
  local status=0 pid
  mkdir stopped
  "$scanner" --format=jsonl --hash=sha256 --extract=stopped --record=stop.json --report=stop.html big \
    >stop.out 2>stop.err &
  pid=$!
  poll 60 has_partial_copy stopped || fail "stop: no copy in progress"
  kill -INT "$pid"
  wait "$pid" || status=$?
  [ "$status" = 130 ] || fail "stop: status $status"
  [ -z "$(ls -A stopped)" ] || fail "stop: left $(ls -A stopped)"
  grep -q '"finished": false' stop.json || fail "stop: record $(cat stop.json)"
  grep -q '<th>Finished</th><td>no</td>' stop.html || fail "stop: the report does not say unfinished"
  grep -q 'big/sparse.bin' stop.html || fail "stop: the report lacks the hit"
  tail -n 1 stop.out | grep -q '"finished":false' || fail "stop: no unfinished summary"
  echo "stop mid-copy: copy removed, record and report unfinished, status 130"
}

# The same in a disk image: a sparse file's copy keeps its holes (the image is far smaller
# than the file), two names of one inode are one copy, and a stop that kills the image
# walker mid-copy leaves nothing that looks whole.
test_image_copies() {
  if ! command -v mkfs.ext4 >/dev/null || ! "$scanner" --help | grep -q -- --image; then
    echo "SKIP image copies: needs mkfs.ext4 and a build with disk-image support"
    return
  fi
  mkdir -p image-tree image-copies image-stopped
  cp --sparse=always big/sparse.bin image-tree/sparse.bin
  make_candidate image-tree/one.bin
  ln image-tree/one.bin image-tree/two.bin
  truncate -s 24M disk.img
  mkfs.ext4 -q -F -d image-tree disk.img
  local status=0 copy pid
  "$scanner" --format=jsonl --hash=sha256 --extract=image-copies --image=disk.img >image.out 2>image.err || status=$?
  [ "$status" = 1 ] || fail "image: status $status: $(cat image.err)"
  copy=$(field_of image.out "disk.img:p0:/sparse.bin" extracted)
  [ "$(stat -c %b "$copy")" -lt 2048 ] || fail "image: the sparse copy holds $(stat -c %b "$copy") blocks"
  [ "$(field_of image.out "disk.img:p0:/sparse.bin" sha256)" = "$(sha256sum <big/sparse.bin | cut -d' ' -f1)" ] ||
    fail "image: the sparse file's hash"
  [ "$(field_of image.out "disk.img:p0:/one.bin" extracted)" = "$(field_of image.out "disk.img:p0:/two.bin" extracted)" ] ||
    fail "image: two copies of one inode: $(grep -o '"extracted":"[^"]*"' image.out)"
  [ "$(ls image-copies | wc -l)" = 2 ] || fail "image: copies $(ls image-copies)"
  status=0
  "$scanner" --format=jsonl --hash=sha256 --extract=image-stopped --image=disk.img >image-stop.out 2>&1 &
  pid=$!
  poll 60 has_partial_copy image-stopped || fail "image stop: no copy in progress"
  kill -INT "$pid"
  wait "$pid" || status=$?
  [ "$status" = 130 ] || fail "image stop: status $status"
  local name
  for name in $(ls image-stopped | grep -v '\.partial$' || true); do
    grep -q "\"extracted\":\"image-stopped/$name\"" image-stop.out || fail "image stop: $name looks whole but no hit names it"
  done
  echo "image copies: sparse kept sparse, one copy per inode, a killed walker's copy named partial"
}

test_swapped_folder
test_sparse_and_links
test_image_copies
test_folder_not_walked
test_full_disk
test_stop_mid_copy
