#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The debug build of vadrek.exe under Wine: after its two alerts it empties the six log files
# of an earlier run in its working folder and fills them with exactly the lines the fixture
# must give, each ending in CR LF, the statistics agreeing with `ent`.
#   debug_logs_test.sh PROGRAM TITLE
. "$(dirname "$0")/wine_lib.sh"
program=$1
title=$2
logs=(random.txt modulo.txt header.txt chi.txt exceptions.txt report.txt)
floor=19456
sample=13312

command -v ent >/dev/null || fail "ent is missing (scripts/install-deps test)"
start_wine

# The statistic that ent finds over the first 13312 bytes, as a default C++ stream writes it.
ent_statistic() {
  LC_ALL=C printf '%g' "$(head -c "$sample" "$1" | ent -t | awk -F, 'NR == 2 { print $4 }')"
}

# `size` bytes: the printf escapes `head`, then random bytes whose statistic is in the band.
write_random() {
  local file=$1 size=$2 head=$3 statistic
  while :; do
    { printf "$head"; head -c "$size" /dev/urandom; } | head -c "$size" >"$file"
    statistic=$(ent_statistic "$file")
    awk -v value="$statistic" 'BEGIN { exit !(value > 190 && value < 340) }' && return
  done
}

tree="$e2e_work/árvore"
mkdir -p "$tree"
write_random "$tree/hit.bin" "$floor" '\000'
write_random "$tree/packed.gz" "$floor" '\037\213\010\000'
write_random "$tree/odd.bin" $((floor + 1)) '\000'
head -c "$floor" /dev/zero >"$tree/zeros.bin"
head -c $((floor - 512)) /dev/urandom >"$tree/small.bin"
folder="$(windows_path "$tree")/"

declare -A expected
expected[random.txt]=""
expected[exceptions.txt]=""
expected[modulo.txt]=$(printf '%s\t%s\t%s\n' \
  true: "${folder}hit.bin" $floor true: "${folder}packed.gz" $floor \
  false: "${folder}odd.bin" $((floor + 1)) true: "${folder}zeros.bin" $floor | sort)
expected[chi.txt]=$(printf '%s\t%s\t%s\n' \
  Random: "${folder}hit.bin" "$(ent_statistic "$tree/hit.bin")" \
  Random: "${folder}packed.gz" "$(ent_statistic "$tree/packed.gz")" \
  Nandom: "${folder}zeros.bin" "$(ent_statistic "$tree/zeros.bin")" | sort)
expected[header.txt]=$(printf '%s\t%s\n' no_header: "${folder}hit.bin" header_GZIP: "${folder}packed.gz" | sort)
expected[report.txt]=$(printf '1\t%s\n' "${folder}hit.bin")

out=$e2e_work/logs
mkdir -p "$out"
for log in "${logs[@]}"; do echo "left from an earlier run" >"$out/$log"; done

start_program "$program" "$out"
close_wine_alert "locale"
chooser=$(wait_window "^$title - " 120) || exit 1
paste_into_wine "$chooser" "$folder"
press_keys "$chooser" Return
close_wine_alert "folder"
main=$(wait_window "^$title\$") || exit 1
# Save opens its chooser only once the scan is over: then every line has been written.
open_wine_report_chooser "$main"
press_keys "$(wait_window '^Salvar$')" Escape

for log in "${logs[@]}"; do
  [ -f "$out/$log" ] || fail "$log is missing"
  has_crlf_lines "$out/$log" || fail "$log has a line that does not end in CR LF: $(od -c "$out/$log" | head -n 3)"
  actual=$(tr -d '\r' <"$out/$log" | sort)
  [ "$actual" = "${expected[$log]}" ] || fail "$log holds:
$actual
expected:
${expected[$log]}"
done

press_keys "$main" Escape
wait_for_exit 30
[ "$exit_status" = 1 ] || fail "Escape should end with status 1, not $exit_status"
echo "1 passed, 0 failed"
