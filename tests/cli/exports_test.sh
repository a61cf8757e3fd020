#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The exports read back by the tools that take them: DFXML checked against its schema and
# read with xmllint, the body file read by mactime, the evidence report printed by headless
# Chromium on A4 and Letter and read back with pdftotext.
#   exports_test.sh dfxml VADREK_SCAN DFXML_SCHEMA_FOLDER
#   exports_test.sh body VADREK_SCAN
#   exports_test.sh report VADREK_SCAN
# Exits 77 (skipped) when the schema, mactime or Chromium is missing.
. "$(dirname "$0")/../e2e/lib.sh"
mode=$1
scanner=$2
schema=${3:-}
make_image=$(cd "$(dirname "$0")/../support" && pwd)/make_image
cd "$e2e_work"

skip() {
  echo "SKIP: $*"
  exit 77
}

case "$mode" in
  dfxml) [ -f "$schema/dfxml.xsd" ] || skip "no DFXML schema in '$schema'" ;;
  body) command -v mactime >/dev/null || skip "no mactime (package sleuthkit)" ;;
  report) command -v chromium >/dev/null && command -v pdftotext >/dev/null || skip "no chromium or pdftotext" ;;
  *) fail "unknown mode '$mode'" ;;
esac

# Names that break formats: markup, a byte that is not UTF-8, a field separator and a line end.
markup_name='tree/a<b&c.bin'
not_utf8_name=$(printf 'tree/bad\xffname')
split_name=$'tree/pipe|and\nnewline'
make_candidate "$markup_name"
make_candidate "$not_utf8_name"
make_candidate "$split_name"
touch -m -d '2021-03-04 05:06:07 UTC' "$markup_name"
touch -a -d '2022-01-02 03:04:05 UTC' "$markup_name"
# A sparse file inside an ext4 image: its runs hold holes, and rebuild it only with their
# file offsets.
mkdir imgtree
make_candidate imgtree/sparse.bin $((8 << 20))
head -c $((1 << 20)) /dev/urandom | dd of=imgtree/sparse.bin bs=1M seek=4 conv=notrunc status=none
"$make_image" ext4 imgtree disk.img >/dev/null

# Runs the scanner with ARGUMENTS; it must find the four hits (status 1).
scan() {
  local status=0
  "$scanner" "$@" >out 2>err || status=$?
  [ "$status" = 1 ] || fail "vadrek-scan $*: status $status: $(cat err)"
}

test_dfxml() {
  scan --format=dfxml --hash=sha256,md5 --identify --image=disk.img tree
  mv out hits.xml
  xmllint --noout --schema "$schema/dfxml.xsd" hits.xml || fail "the DFXML does not validate"
  xpath() { xmllint --xpath "$1" hits.xml; }
  local object='//*[local-name()="fileobject"]'
  [ "$(xpath "count($object)")" = 4 ] || fail "not four fileobjects"
  [ "$(xpath "count($object/*[local-name()=\"filename\"][.=\"$markup_name\"])")" = 1 ] ||
    fail "the name with markup does not read back"
  [ "$(xpath "string($object/*[local-name()=\"filename\"][starts-with(., \"tree/pipe|\")])")" = "$split_name" ] ||
    fail "the name with a line end does not read back"
  local encoded
  encoded=$(xpath "string($object/*[local-name()=\"filename\"][@*[local-name()=\"encoding\"]=\"base64\"])")
  [ "$(printf %s "$encoded" | base64 -d | od -An -tx1)" = "$(printf %s "$not_utf8_name" | od -An -tx1)" ] ||
    fail "the name that is not UTF-8 does not read back from base64: '$encoded'"
  # The sparse file: its hash, its partition fields, and its content rebuilt from its runs.
  local sparse="$object[*[local-name()=\"filename\"]=\"/sparse.bin\"]"
  [ "$(xpath "string($sparse/*[local-name()=\"hashdigest\"][@type=\"sha256\"])")" = \
    "$(sha256sum imgtree/sparse.bin | cut -c1-64)" ] || fail "the sparse file's hash"
  [ "$(xpath "string($sparse/*[local-name()=\"filesize\"])")" = $((8 << 20)) ] || fail "the sparse file's size"
  [ "$(xpath "string($sparse/*[local-name()=\"alloc\"])")" = 1 ] || fail "the sparse file's allocation"
  xpath "$sparse/*[local-name()=\"byte_runs\"]/*" | sed 's/></>\n</g' >runs
  [ "$(grep -c 'fill="0"' runs)" -ge 1 ] || fail "no hole among the sparse file's runs: $(cat runs)"
  truncate -s $((8 << 20)) rebuilt
  local run file_offset image_offset length
  while read -r run; do
    file_offset=$(sed -n 's/.*file_offset="\([0-9]*\)".*/\1/p' <<<"$run")
    image_offset=$(sed -n 's/.*img_offset="\([0-9]*\)".*/\1/p' <<<"$run")
    length=$(sed -n 's/.* len="\([0-9]*\)".*/\1/p' <<<"$run")
    [ -n "$file_offset" ] && [ -n "$length" ] || fail "a run without its offsets: $run"
    # A hole, and a run that reads as zeros, leave the rebuilt file's zeros.
    [ -n "$image_offset" ] && ! grep -q 'fill=' <<<"$run" || continue
    dd if=disk.img of=rebuilt bs=64K iflag=skip_bytes,count_bytes oflag=seek_bytes conv=notrunc status=none \
      skip="$image_offset" seek="$file_offset" count="$length"
  done <runs
  cmp -s rebuilt imgtree/sparse.bin || fail "the runs do not rebuild the sparse file"
  # The scan record as creator and source.
  [ "$(xpath 'string(//*[local-name()="creator"]/*[local-name()="program"])')" = vadrek-scan ] || fail "creator"
  xpath 'string(//*[local-name()="execution_environment"]/*[local-name()="start_time"])' | grep -q '^20..-..-..T' ||
    fail "no start time"
  [ "$(xpath 'string(//*[local-name()="source"]/*[local-name()="image_filename"])')" = "$PWD/disk.img" ] ||
    fail "the source's image"
  [ "$(xpath 'string(//*[local-name()="image_filename"]/@*[local-name()="size"])')" = "$(stat -c %s disk.img)" ] ||
    fail "the source's image size"
}

test_body() {
  scan --format=body --hash=md5 --image=disk.img tree
  mv out hits.body
  [ "$(wc -l <hits.body)" = 4 ] || fail "not one line per hit: $(cat hits.body)"
  awk -F'|' 'NF != 11 { exit 1 }' hits.body || fail "a line without eleven fields: $(cat hits.body)"
  grep -qF "|tree/pipe\\x7cand\\nnewline|" hits.body || fail "the name with | and a line end: $(cat hits.body)"
  grep -q "^$(md5sum "$markup_name" | cut -c1-32)|$markup_name|" hits.body || fail "the MD5 and name of $markup_name"
  mactime -b hits.body -d -y -z UTC >timeline.csv || fail "mactime could not read the body file"
  # Its modification and access times, each on the line of its moment.
  grep -q '^2021-03-04T05:06:07Z,5242880,m\.\.\.,r/rrw-r--r--,.*,"tree/a<b&c.bin"$' timeline.csv ||
    fail "the modification time in the timeline: $(cat timeline.csv)"
  grep -q '^2022-01-02T03:04:05Z,5242880,\.a\.\.,.*"tree/a<b&c.bin"$' timeline.csv ||
    fail "the access time in the timeline: $(cat timeline.csv)"
  local modified
  modified=$(date -u -d "@$(stat -c %Y imgtree/sparse.bin)" +%Y-%m-%dT%H:%M:%SZ)
  grep -q "^$modified,8388608,m.*\"disk.img:p0:/sparse.bin\"$" timeline.csv ||
    fail "the image file's modification time in the timeline: $(cat timeline.csv)"
}

# Prints PAGE.html to PAGE.pdf on PAPER (A4 or Letter), in a fresh profile.
print_page() {
  local page=$1 paper=$2 profile pid status=0
  sed "s|</head>|<style>@page { size: $paper; }</style></head>|" report.html >"$page.html"
  profile=$(mktemp -d "$e2e_work/chromium-profile.XXXXXX")
  timeout 300 chromium --headless --no-sandbox --disable-gpu --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync --user-data-dir="$profile" --print-to-pdf="$PWD/$page.pdf" \
    --no-pdf-header-footer "file://$PWD/$page.html" >"$page.log" 2>&1 &
  pid=$!
  wait "$pid" || status=$?
  [ "$status" = 0 ] && [ -s "$page.pdf" ] || fail "Chromium did not print $paper (status $status): $(tail -n 5 "$page.log")"
}

test_report() {
  scan --format=jsonl --headered --hash=sha256,md5 --report=report.html --image=disk.img tree
  mv out hits.jsonl
  local paper size text hash address
  for paper in A4 Letter; do
    print_page "report-$paper" "$paper"
    size=$(pdfinfo "report-$paper.pdf" | sed -n 's/^Page size: *//p')
    case "$paper:$size" in
      A4:*"(A4)"|Letter:*"(letter)") ;;
      *) fail "$paper printed on '$size'" ;;
    esac
    # A page break is a form feed before the first line of the next page.
    text=$(pdftotext "report-$paper.pdf" - | tr -d "\f")
    for hash in $(grep -o '"\(sha256\|md5\)":"[0-9a-f]*"' hits.jsonl | cut -d'"' -f4); do
      grep -qF "$hash" <<<"$text" || fail "$paper: the hash $hash is not whole on the page"
    done
    for address in $(grep -o '"address":"[^"]*"' hits.jsonl | cut -d'"' -f4); do
      grep -q "^Metadata address" <<<"$text" && grep -qxF "$address" <<<"$text" ||
        fail "$paper: the address $address is not on the page"
    done
    for words in "Evidence report" "How the scan was made" "Images" "Counts" "Elapsed time" "Byte runs"; do
      grep -qF "$words" <<<"$text" || fail "$paper: no '$words'"
    done
    [ "$(grep -c '^Hit [0-9]' <<<"$text")" = 4 ] || fail "$paper: not four hit blocks: $(grep "^Hit" <<<"$text")"
  done
}

"test_$mode"
echo "PASS: $mode"
