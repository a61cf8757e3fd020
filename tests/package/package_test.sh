#!/usr/bin/env bash
# Builds the Debian package from the build folder with cpack and checks what a person gets.
#   package_test.sh contents BUILD_FOLDER SOURCE_FOLDER VERSION APP_ID APP_TITLE
# checks the file name, the control fields, dependencies that match the libraries the
# program needs, exactly the expected files with sane owners and modes, the copyright file
# against LICENSE, a valid desktop entry and AppStream file, lintian, and the same files
# from `cmake --install`.
#   package_test.sh install BUILD_FOLDER SOURCE_FOLDER VERSION APP_ID APP_TITLE
# installs the package on this machine with apt-get, starts `vadrek` from the PATH and
# purges it, leaving nothing behind. It changes the system, so it runs only when asked
# (VADREK_PACKAGE_INSTALL=1, as root); otherwise it says so and counts as skipped (77).
. "$(dirname "$0")/../e2e/lib.sh"
mode=$1 build=$2 source=$3 version=$4 app_id=$5 title=$6
icon_sizes=(16 32 48 64 128 256)
passed=0
installed_here=0

package_cleanup() {
  if [ "$installed_here" = 1 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq vadrek >/dev/null 2>&1 || true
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
    echo "SKIPPED: installing the package changes this machine; set VADREK_PACKAGE_INSTALL=1 (as root) to run it"
    exit 77
  fi
  [ "$(id -u)" = 0 ] || fail "VADREK_PACKAGE_INSTALL=1 installs a system package: run as root"
fi

# --- The package file and its control fields ---
chmod 755 "$e2e_work"
# A strict umask shows whether the package's folder modes depend on the builder's umask.
(umask 077 && quietly cpack --config "$build/CPackConfig.cmake" -B "$e2e_work/package")
chmod -R a+rX "$e2e_work/package"
arch=$(dpkg --print-architecture)
deb="$e2e_work/package/vadrek_${version}_$arch.deb"
[ -f "$deb" ] || fail "no $(basename "$deb"); cpack made: $(ls "$e2e_work/package")"
for field in "Package=vadrek" "Version=$version" "Architecture=$arch"; do
  value=$(dpkg-deb -f "$deb" "${field%%=*}")
  [ "$value" = "${field#*=}" ] || fail "control field ${field%%=*} is '$value'"
done
check

# The package's contents, metadata and licence.
check_contents() {
  # --- Dependencies: one per shared library the program needs, and no build packages ---
  root="$e2e_work/root"
  dpkg-deb -x "$deb" "$root"
  depends=$(dpkg-deb -f "$deb" Depends)
  depend_names=$(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*//; s/[[:space:]]//g' | grep . || true)
  grep -q -- '-dev$' <<<"$depend_names" && fail "a build package among the dependencies: $depends"

  # Prints the package that owns a library, trying both sides of the merged /usr.
  owner_of() {
    local path=$1 candidate
    for candidate in "$path" "$(readlink -f "$path")" "/usr${path#/usr}" "${path#/usr}"; do
      dpkg-query -S "$candidate" 2>/dev/null | grep -v '^diversion' | head -n 1 | cut -d: -f1 | grep . && return 0
    done
    return 1
  }
  needed=$(objdump -p "$root/usr/bin/vadrek" | awk '$1 == "NEEDED" { print $2 }')
  [ -n "$needed" ] || fail "the packaged program needs no shared library?"
  for soname in $needed; do
    path=$(ldd "$root/usr/bin/vadrek" | awk -v name="$soname" '$1 == name { print $3 }')
    [ -n "$path" ] || fail "$soname is not found on this machine"
    owner=$(owner_of "$path") || fail "no package owns $path"
    grep -qx -- "$owner" <<<"$depend_names" || fail "$soname comes from $owner, which is not in Depends: $depends"
  done
  check

  # --- Contents: exactly these files, owned by root, with the usual modes ---
  expected_files=("./usr/bin/vadrek"
                  "./usr/share/applications/$app_id.desktop"
                  "./usr/share/metainfo/$app_id.metainfo.xml"
                  "./usr/share/icons/hicolor/scalable/apps/$app_id.svg"
                  "./usr/share/man/man1/vadrek.1.gz"
                  "./usr/share/doc/vadrek/copyright"
                  "./usr/share/doc/vadrek/changelog.gz")
  for size in "${icon_sizes[@]}"; do
    expected_files+=("./usr/share/icons/hicolor/${size}x$size/apps/$app_id.png")
  done
  listing=$(dpkg-deb -c "$deb")
  actual_files=$(awk '$1 !~ /^d/ { print $6 }' <<<"$listing" | sort)
  [ "$actual_files" = "$(printf '%s\n' "${expected_files[@]}" | sort)" ] ||
    fail "package files differ from the expected ones:$(diff <(printf '%s\n' "${expected_files[@]}" | sort) - <<<"$actual_files")"
  awk '$2 != "root/root" { bad = 1; print } END { exit bad }' <<<"$listing" || fail "entries not owned by root"
  while read -r mode _ _ _ _ path; do
    case "$path" in
      */) want=drwxr-xr-x ;;
      ./usr/bin/*) want=-rwxr-xr-x ;;
      *) want=-rw-r--r-- ;;
    esac
    [ "$mode" = "$want" ] || fail "$path has mode $mode, wanted $want"
  done <<<"$listing"
  check

  # --- The icon: the one SVG of the tree, and PNGs of the sizes their folders name ---
  cmp -s "$source/data/icons/vadrek.svg" "$root/usr/share/icons/hicolor/scalable/apps/$app_id.svg" ||
    fail "the packaged SVG icon differs from data/icons/vadrek.svg"
  for size in "${icon_sizes[@]}"; do
    png="$root/usr/share/icons/hicolor/${size}x$size/apps/$app_id.png"
    file -b "$png" | grep -q "^PNG image data, $size x $size," || fail "$png: $(file -b "$png")"
  done
  check

  # --- Desktop entry and AppStream metadata: valid, and pointing at what the package ships ---
  desktop="$root/usr/share/applications/$app_id.desktop"
  metainfo="$root/usr/share/metainfo/$app_id.metainfo.xml"
  quietly desktop-file-validate "$desktop"
  quietly appstreamcli validate --no-net "$metainfo"
  exec_line=$(sed -n 's/^Exec=//p' "$desktop")
  [ -x "$root/usr/bin/${exec_line%% *}" ] || fail "Exec=$exec_line names no packaged program"
  [ "$(sed -n 's/^Icon=//p' "$desktop")" = "$app_id" ] || fail "the desktop entry's Icon is not $app_id"
  grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
    fail "the metainfo does not launch $app_id.desktop"
  grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo has no release $version"
  check

  # --- The licence: the copyright file carries LICENSE's terms, and lintian is content ---
  copyright="$root/usr/share/doc/vadrek/copyright"
  grep -qx "License: Expat" "$copyright" || fail "the copyright file names no Expat (MIT) licence"
  # The terms as the copyright file indents them, against LICENSE after its copyright line.
  terms=$(awk '/^License: Expat$/ { start = NR } { line[NR] = $0 }
               END { for (i = start + 1; i <= NR; i++) print line[i] }' "$copyright" | sed 's/^ //; s/^\.$//')
  [ "$terms" = "$(sed '1,/^Copyright/d' "$source/LICENSE" | sed '1{/^$/d}')" ] ||
    fail "the copyright file's licence terms differ from LICENSE"
  # Any error or warning fails: the package has none to override.
  quietly lintian --fail-on error,warning "$deb"
  check

  # --- `cmake --install` under another prefix puts the same files in the same places ---
  quietly cmake --install "$build" --prefix "$e2e_work/prefix"
  installed_files=$(cd "$e2e_work/prefix" && find . ! -type d | sed 's|^\./|./usr/|' | sort)
  [ "$installed_files" = "$actual_files" ] ||
    fail "cmake --install and the package differ:$(diff - <<<"$installed_files" <(cat <<<"$actual_files"))"
  check
}

# A real install on this machine, a start from the PATH and a purge.
check_install() {
  # --- Install with apt-get, start from the PATH, purge, and nothing is left ---
  # Several work trees may run this at once on one machine: one install at a time.
  exec 9>/tmp/vadrek-package-test.lock
  flock -w 600 9 || fail "another package test held the lock for ten minutes"
  status=$(dpkg-query -W -f='${Status}' vadrek 2>/dev/null || true)
  [ "$status" != "install ok installed" ] ||
    fail "vadrek is already installed on this machine; remove it (apt-get purge vadrek) to run this test"
  installed_here=1
  quietly env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends -o DPkg::Lock::Timeout=300 "$deb"
  [ "$(command -v vadrek)" = /usr/bin/vadrek ] || fail "vadrek is not /usr/bin/vadrek on the PATH"
  ldd /usr/bin/vadrek | grep 'not found' && fail "the installed program misses libraries"
  dpkg-query -L vadrek >"$e2e_work/owned.txt"

  start_display
  start_program vadrek
  chooser=$(wait_window "^$title - ") || exit 1
  press_keys "$chooser" Escape
  wait_for_exit
  [ "$exit_status" = 0 ] || fail "vadrek from the PATH ended with status $exit_status after its chooser was cancelled, not 0"

  # Files are remembered before the purge; a folder may stay only while something else owns it.
  while read -r path; do
    if [ -d "$path" ]; then echo "d $path"; else echo "f $path"; fi
  done <"$e2e_work/owned.txt" >"$e2e_work/kinds.txt"
  quietly env DEBIAN_FRONTEND=noninteractive apt-get purge -y -o DPkg::Lock::Timeout=300 vadrek
  installed_here=0
  status=$(dpkg-query -W -f='${Status}' vadrek 2>/dev/null || true)
  [ -z "$status" ] || [ "$status" = "unknown ok not-installed" ] || fail "after the purge dpkg says: $status"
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
