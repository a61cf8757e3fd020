#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A Windows program of the build is a single file for its architecture: a PE program of the
# expected kind (32-bit for i686, 64-bit for x86_64) that imports only DLLs every Windows
# has, so nothing needs installing beside it. Needs no Wine: the i686 build cannot run here.
#   pe_imports_test.sh ARCH PROGRAM...
set -euo pipefail
arch=$1; shift

case "$arch" in
  i686) format=pei-i386 ;;
  x86_64) format=pei-x86-64 ;;
  *) echo "FAIL: unknown architecture $arch" >&2; exit 1 ;;
esac
objdump=$arch-w64-mingw32-objdump

# The DLLs of a plain Windows installation that a program may import. The C runtime
# msvcrt.dll has shipped with every Windows since 2000; the compiler's own runtime
# (libstdc++, libgcc, winpthread) is linked in and must not appear.
system_dlls="advapi32.dll bcrypt.dll comctl32.dll comdlg32.dll gdi32.dll imm32.dll kernel32.dll
msvcrt.dll ntdll.dll ole32.dll oleaut32.dll shell32.dll shlwapi.dll user32.dll uuid.dll
version.dll winmm.dll winspool.drv ws2_32.dll"

passed=0
for program in "$@"; do
  [ -s "$program" ] || { echo "FAIL: $program was not built" >&2; exit 1; }
  file_format=$("$objdump" -f "$program" | sed -n 's/.*file format //p')
  [ "$file_format" = "$format" ] || { echo "FAIL: $program is $file_format, not $format" >&2; exit 1; }
  imports=$("$objdump" -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
  [ -n "$imports" ] || { echo "FAIL: $program imports nothing, which no PE program does" >&2; exit 1; }
  for dll in $imports; do
    grep -qw -- "$dll" <<<"$system_dlls" || { echo "FAIL: $program imports $dll" >&2; exit 1; }
  done
  echo "$program: $file_format, imports $(echo $imports)"
  passed=$((passed + 1))
done
echo "$passed passed, 0 failed"
