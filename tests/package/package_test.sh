#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the two Debian packages (vadrek, the window program, and vadrek-scan, the
# command-line program) from the build folder with cpack and checks what a person gets.
#   package_test.sh contents BUILD_FOLDER SOURCE_FOLDER VERSION APP_ID APP_TITLE
# checks the file names, the control fields, dependencies that match the libraries each
# program needs (no toolkit or X11 for vadrek-scan), exactly the expected files with sane
# owners and modes, manual pages that format cleanly, bash completion, the copyright files
# against LICENSE, a valid desktop entry and AppStream file, lintian, and the same files
# from `cmake --install`.
#   package_test.sh install BUILD_FOLDER SOURCE_FOLDER VERSION APP_ID APP_TITLE
# installs both packages on this machine with apt-get, starts both programs from the PATH
# and purges them, leaving nothing behind. It changes the system, so it runs only when
# asked (VADREK_PACKAGE_INSTALL=1, as root); otherwise it says so and counts as skipped (77).
. "$(dirname "$0")/../e2e/lib.sh"
mode=$1 build=$2 source=$3 version=$4 app_id=$5 title=$6
icon_sizes=(16 32 48 64 128 256)
passed=0
installed_here=0

package_cleanup() {
  if [ "$installed_here" = 1 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq vadrek vadrek-scan >/dev/null 2>&1 || true
  fi
  e2e_cleanup
}
trap package_cleanup EXIT

check() {
  passed=$((passed + 1))
}

# Runs a command quietly, and shows its output only when it fails.
quietly() {
  local log="$e2e_work/command.log"
  "$@" >"$log" 2>&1 || { cat "$log" >&2; fail "$*"; }
}

if [ "$mode" = install ]; then
  if [ "${VADREK_PACKAGE_INSTALL:-}" != 1 ]; then
    echo "SKIPPED: installing the packages changes this machine; set VADREK_PACKAGE_INSTALL=1 (as root) to run it"
    exit 77
  fi
  [ "$(id -u)" = 0 ] || fail "VADREK_PACKAGE_INSTALL=1 installs system packages: run as root"
fi

# --- The package files and their control fields: one package per program ---
chmod 755 "$e2e_work"
# A strict umask shows whether the packages' folder modes depend on the builder's umask.
(umask 077 && quietly cpack --config "$build/CPackConfig.cmake" -B "$e2e_work/package")
chmod -R a+rX "$e2e_work/package"
arch=$(dpkg --print-architecture)
packages=(vadrek vadrek-scan)
declare -A deb root
for package in "${packages[@]}"; do
  deb[$package]="$e2e_work/package/${package}_${version}_$arch.deb"
  [ -f "${deb[$package]}" ] || fail "no ${package}_${version}_$arch.deb; cpack made: $(ls "$e2e_work/package")"
  for field in "Package=$package" "Version=$version" "Architecture=$arch"; do
    value=$(dpkg-deb -f "${deb[$package]}" "${field%%=*}")
    [ "$value" = "${field#*=}" ] || fail "$package: control field ${field%%=*} is '$value'"
  done
  root[$package]="$e2e_work/root-$package"
  dpkg-deb -x "${deb[$package]}" "${root[$package]}"
done
[ "$(ls "$e2e_work/package"/*.deb | wc -l)" = 2 ] || fail "cpack made more than two packages: $(ls "$e2e_work/package")"
[ "$(dpkg-deb -f "${deb[vadrek]}" Description | head -n 1)" != "$(dpkg-deb -f "${deb[vadrek-scan]}" Description | head -n 1)" ] ||
  fail "both packages have the same summary"
check

# The packages' contents, metadata and licence.
check_contents() {
# --- Dependencies: one per shared library each program needs, and no build packages ---
# Prints the package that owns a library, trying both sides of the merged /usr.
owner_of() {
  local path=$1 candidate
  for candidate in "$path" "$(readlink -f "$path")" "/usr${path#/usr}" "${path#/usr}"; do
    dpkg-query -S "$candidate" 2>/dev/null | grep -v '^diversion' | head -n 1 | cut -d: -f1 | grep . && return 0
  done
  return 1
}
for package in "${packages[@]}"; do
  program="${root[$package]}/usr/bin/$package"
  depends=$(dpkg-deb -f "${deb[$package]}" Depends)
  depend_names=$(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*//; s/[[:space:]]//g' | grep . || true)
  grep -q -- '-dev$' <<<"$depend_names" && fail "$package: a build package among the dependencies: $depends"
  needed=$(objdump -p "$program" | awk '$1 == "NEEDED" { print $2 }')
  [ -n "$needed" ] || fail "the packaged $package needs no shared library?"
  for soname in $needed; do
    # The dynamic loader is listed by its path, not as "soname => path".
    path=$(ldd "$program" | awk -v name="$soname" '$1 == name { print $3 } $1 ~ ("/" name "$") { print $1 }')
    [ -n "$path" ] || fail "$soname is not found on this machine"
    owner=$(owner_of "$path") || fail "no package owns $path"
    grep -qx -- "$owner" <<<"$depend_names" || fail "$package: $soname comes from $owner, which is not in Depends: $depends"
  done
done
# The command-line program installs on a server without a desktop.
scanner_depends=$(dpkg-deb -f "${deb[vadrek-scan]}" Depends)
! grep -Eiq 'fltk|libx11|libxext|libxft|libxcb' <<<"$scanner_depends" ||
  fail "vadrek-scan depends on a toolkit or X11: $scanner_depends"
grep -q libfltk <<<"$(dpkg-deb -f "${deb[vadrek]}" Depends)" || fail "vadrek does not depend on libfltk"
! grep -qi libtsk <<<"$(dpkg-deb -f "${deb[vadrek]}" Depends)" || fail "the window program depends on The Sleuth Kit"
# The Sleuth Kit is its image walker's, a program of its own; vadrek-scan itself does not load it.
grep -q libtsk <<<"$scanner_depends" || fail "vadrek-scan does not depend on The Sleuth Kit: $scanner_depends"
! objdump -p "${root[vadrek-scan]}/usr/bin/vadrek-scan" | grep -q 'NEEDED.*libtsk' ||
  fail "vadrek-scan itself links The Sleuth Kit"
check

# --- Contents: exactly these files, owned by root, with the usual modes ---
declare -A expected_files
expected_files[vadrek]="./usr/bin/vadrek
./usr/share/doc/vadrek/copyright
./usr/share/doc/vadrek/changelog.gz
./usr/share/man/man1/vadrek.1.gz
./usr/share/applications/$app_id.desktop
./usr/share/metainfo/$app_id.metainfo.xml
./usr/share/icons/hicolor/scalable/apps/$app_id.svg"
for size in "${icon_sizes[@]}"; do
  expected_files[vadrek]+=$'\n'"./usr/share/icons/hicolor/${size}x$size/apps/$app_id.png"
done
expected_files[vadrek-scan]="./usr/bin/vadrek-scan
./usr/bin/vadrek-fleet-report
./usr/libexec/vadrek/vadrek-image-walker
./usr/share/doc/vadrek-scan/copyright
./usr/share/doc/vadrek-scan/changelog.gz
./usr/share/man/man1/vadrek-scan.1.gz
./usr/share/man/man1/vadrek-fleet-report.1.gz
./usr/share/bash-completion/completions/vadrek-scan"
all_files=""
for package in "${packages[@]}"; do
  listing=$(dpkg-deb -c "${deb[$package]}")
  actual_files=$(awk '$1 !~ /^d/ { print $6 }' <<<"$listing" | sort)
  wanted=$(sort <<<"${expected_files[$package]}")
  [ "$actual_files" = "$wanted" ] ||
    fail "$package: files differ from the expected ones:$(diff <(echo "$wanted") - <<<"$actual_files")"
  all_files+="$actual_files"$'\n'
  awk '$2 != "root/root" { bad = 1; print } END { exit bad }' <<<"$listing" || fail "$package: entries not owned by root"
  while read -r mode _ _ _ _ path; do
    case "$path" in
      */) want=drwxr-xr-x ;;
      ./usr/bin/*|./usr/libexec/vadrek/*) want=-rwxr-xr-x ;;
      *) want=-rw-r--r-- ;;
    esac
    [ "$mode" = "$want" ] || fail "$package: $path has mode $mode, wanted $want"
  done <<<"$listing"
done
actual_files=$(grep . <<<"$all_files" | sort)
check

# --- Manual pages: compressed without a time stamp, and formatted without a warning ---
for page in "${root[vadrek]}"/usr/share/man/man1/*.1.gz "${root[vadrek-scan]}"/usr/share/man/man1/*.1.gz; do
  program=$(basename "$page" .1.gz)
  file -b "$page" | grep -q '^gzip compressed data, max compression, from Unix' || fail "$page: $(file -b "$page")"
  warnings=$(zcat "$page" | groff -man -ww -z 2>&1) || fail "$program.1 does not format: $warnings"
  [ -z "$warnings" ] || fail "$program.1: $warnings"
  zcat "$page" | grep -q "^$program \\\\- " || fail "$program.1 has no NAME line for $program"
  ! zcat "$page" | grep -q '@[A-Z_]*@' || fail "$program.1 kept a configure placeholder"
done
bash -n "${root[vadrek-scan]}/usr/share/bash-completion/completions/vadrek-scan" || fail "the bash completion does not parse"
check

# --- The icon: the one SVG of the tree, and PNGs of the sizes their folders name ---
cmp -s "$source/data/icons/vadrek.svg" "${root[vadrek]}/usr/share/icons/hicolor/scalable/apps/$app_id.svg" ||
  fail "the packaged SVG icon differs from data/icons/vadrek.svg"
for size in "${icon_sizes[@]}"; do
  png="${root[vadrek]}/usr/share/icons/hicolor/${size}x$size/apps/$app_id.png"
  file -b "$png" | grep -q "^PNG image data, $size x $size," || fail "$png: $(file -b "$png")"
done
check

# --- Desktop entry and AppStream metadata: valid, and pointing at what the package ships ---
desktop="${root[vadrek]}/usr/share/applications/$app_id.desktop"
metainfo="${root[vadrek]}/usr/share/metainfo/$app_id.metainfo.xml"
quietly desktop-file-validate "$desktop"
quietly appstreamcli validate --no-net "$metainfo"
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
[ -x "${root[vadrek]}/usr/bin/${exec_line%% *}" ] || fail "Exec=$exec_line names no packaged program"
[ "$(sed -n 's/^Icon=//p' "$desktop")" = "$app_id" ] || fail "the desktop entry's Icon is not $app_id"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
  fail "the metainfo does not launch $app_id.desktop"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo has no release $version"
check

# --- The licence: each copyright file carries LICENSE's terms, and lintian is content ---
for package in "${packages[@]}"; do
  copyright="${root[$package]}/usr/share/doc/$package/copyright"
  grep -qx "License: Expat" "$copyright" || fail "$package: the copyright file names no Expat (MIT) licence"
  # The terms as the copyright file indents them, against LICENSE after its copyright line.
  terms=$(awk '/^License: Expat$/ { start = NR } { line[NR] = $0 }
               END { for (i = start + 1; i <= NR; i++) print line[i] }' "$copyright" | sed 's/^ //; s/^\.$//')
  [ "$terms" = "$(sed '1,/^Copyright/d' "$source/LICENSE" | sed '1{/^$/d}')" ] ||
    fail "$package: the copyright file's licence terms differ from LICENSE"
  # Any error or warning fails: the packages have none to override.
  quietly lintian --fail-on error,warning "${deb[$package]}"
done
check

# --- `cmake --install` under another prefix puts the same files in the same places ---
quietly cmake --install "$build" --prefix "$e2e_work/prefix"
installed_files=$(cd "$e2e_work/prefix" && find . ! -type d | sed 's|^\./|./usr/|' | sort)
[ "$installed_files" = "$actual_files" ] ||
  fail "cmake --install and the package differ:$(diff - <<<"$installed_files" <(cat <<<"$actual_files"))"
check

}

# A real install on this machine, a start of both programs from the PATH and a purge.
check_install() {
  # Several work trees may run this at once on one machine: one install at a time.
  exec 9>/tmp/vadrek-package-test.lock
  flock -w 600 9 || fail "another package test held the lock for ten minutes"
  for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [ "$status" != "install ok installed" ] ||
      fail "$package is already installed on this machine; remove it (apt-get purge $package) to run this test"
  done
  installed_here=1
  quietly env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends -o DPkg::Lock::Timeout=300 \
    "${deb[vadrek]}" "${deb[vadrek-scan]}"
  for package in "${packages[@]}"; do
    [ "$(command -v "$package")" = "/usr/bin/$package" ] || fail "$package is not /usr/bin/$package on the PATH"
    ! ldd "/usr/bin/$package" | grep 'not found' || fail "the installed $package misses libraries"
    # A slim image's dpkg may be told to leave manual pages out (path-exclude).
    if [ -e "/usr/share/man/man1/$package.1.gz" ]; then
      [ "$(man -w "$package" 2>/dev/null)" = "/usr/share/man/man1/$package.1.gz" ] || fail "man does not find $package(1)"
    else
      echo "NOTE: dpkg left out /usr/share/man/man1/$package.1.gz here (path-exclude)"
    fi
  done
  dpkg-query -L "${packages[@]}" >"$e2e_work/owned.txt"

  start_display
  start_program vadrek
  chooser=$(wait_window "^$title - ") || exit 1
  press_keys "$chooser" Escape
  wait_for_exit
  [ "$exit_status" = 0 ] || fail "vadrek from the PATH ended with status $exit_status after its chooser was cancelled, not 0"

  # vadrek-scan from the PATH, with no display to lean on.
  make_candidate "$e2e_work/scanned/one.bin"
  scan_status=0
  scanned=$(env -u DISPLAY vadrek-scan "$e2e_work/scanned") || scan_status=$?
  [ "$scan_status" = 1 ] && [ "$scanned" = "1	$e2e_work/scanned/one.bin" ] ||
    fail "vadrek-scan from the PATH gave status $scan_status and: $scanned"

  # Files are remembered before the purge; a folder may stay only while something else owns it.
  while read -r path; do
    if [ -d "$path" ]; then echo "d $path"; else echo "f $path"; fi
  done <"$e2e_work/owned.txt" >"$e2e_work/kinds.txt"
  quietly env DEBIAN_FRONTEND=noninteractive apt-get purge -y -o DPkg::Lock::Timeout=300 "${packages[@]}"
  installed_here=0
  for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [ -z "$status" ] || [ "$status" = "unknown ok not-installed" ] || fail "after the purge dpkg says of $package: $status"
  done
  while read -r kind path; do
    case "$kind" in
      f) [ ! -e "$path" ] && [ ! -L "$path" ] || fail "$path is left after the purge" ;;
      d) if [ -d "$path" ] && [ -z "$(ls -A "$path")" ] && ! dpkg-query -S "$path" >/dev/null 2>&1; then
           fail "the empty folder $path is left after the purge"
         fi ;;
    esac
  done <"$e2e_work/kinds.txt"
  check
}

if [ "$mode" = contents ]; then check_contents; else check_install; fi

echo "$passed passed, 0 failed"
