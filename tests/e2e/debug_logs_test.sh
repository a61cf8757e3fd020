#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The debug build against the release build, on one fixture tree: the debug run shows its
# locale and folder alerts, empties the six log files of an earlier run and fills them with exactly the lines
# the tree must give, each statistic agreeing with `ent`; a debug run cancelled in the
# chooser leaves the files alone; the release run shows no alert and touches no log file.
. "$(dirname "$0")/lib.sh"
debug_program=$1
debug_title=$2
release_program=$3
release_title=$4
passed=0
logs=(random.txt modulo.txt header.txt chi.txt exceptions.txt report.txt)
floor=19456
sample=13312

command -v ent >/dev/null || fail "ent is missing (scripts/install-deps test)"
start_display

# The Portuguese build sets pt_BR.UTF-8 when the platform rejects the Windows locale name.
# That locale writes numbers with a decimal comma; it is built here, without root rights,
# into a private folder, so that the debug program really runs under it and its
# statistics must still come out with a point.
comma_locales="$e2e_work/locales"
mkdir -p "$comma_locales"
localedef -i pt_BR -f UTF-8 "$comma_locales/pt_BR.UTF-8" >/dev/null 2>&1 ||
  [ -e "$comma_locales/pt_BR.UTF-8/LC_NUMERIC" ] ||
  fail "cannot build the pt_BR.UTF-8 locale (the locales package is needed)"
export LOCPATH="$comma_locales"

# What the program said, and whether it still runs, for a failure message.
program_state() {
  local state=ended
  [ -n "$e2e_program_pid" ] && kill -0 "$e2e_program_pid" 2>/dev/null && state=running
  printf '(program %s; its output: %s)' "$state" "$(head -c 500 "$e2e_work/program.log")"
}

chooser_or_alert() {
  find_window "^$debug_title - " >/dev/null || find_alert >/dev/null
}

# Starts the debug program in `folder`, closes the locale alert that comes first, and
# waits for the folder chooser.
start_debug_program() {
  start_program "$debug_program" "$1"
  poll 10 chooser_or_alert || fail "neither the locale alert nor the chooser came up $(program_state)"
  ! find_window "^$debug_title - " >/dev/null || fail "the chooser came before the locale alert"
  # The alert comes after the locale is set: by now it must be the comma locale.
  grep -qF "$comma_locales/" "/proc/$e2e_program_pid/maps" ||
    fail "the debug program did not load pt_BR.UTF-8 from $comma_locales"
  close_alert "locale"
  wait_window "^$debug_title - " >/dev/null || exit 1
}

# The statistic that ent finds over the first 13312 bytes, in the notation of a default
# C++ stream (six significant digits, trailing zeros dropped).
ent_statistic() {
  local value
  value=$(head -c "$sample" "$1" | ent -t | awk -F, 'NR == 2 { print $4 }')
  LC_ALL=C printf '%g' "$value"
}

in_band() {
  awk -v value="$1" 'BEGIN { exit !(value >= 163 && value <= 373) }'
}

# A file of `size` bytes: `head` (printf escapes) then random bytes whose first 13312 pass
# the chi-square test, drawn again in the rare case that they do not.
write_random() {
  local file=$1 size=$2 head=$3
  while :; do
    { printf "$head"; head -c "$size" /dev/urandom; } | head -c "$size" >"$file"
    in_band "$(ent_statistic "$file")" && return
  done
}

# ---- The fixture, and for each entry the lines it must give, keyed by its path.
tree="$e2e_work/tree 100% &"
mkdir -p "$tree/sub"
declare -A expected_lines
expect() {
  local file=$1 path=$2 line=$3
  expected_lines["$file|$path"]+="$line"$'\n'
}
# A file that reaches the chi-square test: its sector line and its chi line.
expect_tested() {
  local path=$1 statistic
  statistic=$(ent_statistic "$path")
  expect modulo.txt "$path" "true:"$'\t'"$path"$'\t'"$(stat -c %s "$path")"
  if in_band "$statistic"; then
    expect chi.txt "$path" "Random:"$'\t'"$path"$'\t'"$statistic"
  else
    expect chi.txt "$path" "Nandom:"$'\t'"$path"$'\t'"$statistic"
  fi
}

write_random "$tree/hit.bin" "$floor" '\000'
write_random "$tree/sub/.hidden hit" "$((floor + 512))" '\000'
write_random "$tree/sub/deep.bin" "$((floor * 2))" '\000'
write_random "$tree/gzip.bin" "$floor" '\037\213\010'
write_random "$tree/viru.bin" "$floor" 'Viru'
head -c "$floor" /dev/zero >"$tree/zeros.bin"
cycle=$(printf '\\%03o' $(seq 0 255))
for _ in $(seq $((floor / 256))); do printf "$cycle"; done >"$tree/cycle.bin"
write_random "$tree/odd.bin" "$((floor + 1))" '\000'
write_random "$tree/small.bin" "$((floor - 1))" '\000'
write_random "$tree/excluded.bin" "$sample" '\000'
truncate -s 13107200 "$tree/excluded.bin"
ln -s hit.bin "$tree/link.bin"
ln -s loop "$tree/loop"
mkfifo "$tree/pipe"

hits=("$tree/hit.bin" "$tree/sub/.hidden hit" "$tree/sub/deep.bin")
for path in "${hits[@]}"; do
  expect_tested "$path"
  expect header.txt "$path" "no_header:"$'\t'"$path"
done
expect_tested "$tree/gzip.bin"
expect header.txt "$tree/gzip.bin" "header_GZIP:"$'\t'"$tree/gzip.bin"
expect_tested "$tree/viru.bin"
expect header.txt "$tree/viru.bin" "header_ZIP:"$'\t'"$tree/viru.bin"
expect_tested "$tree/zeros.bin"
expect_tested "$tree/cycle.bin"
expect modulo.txt "$tree/odd.bin" "false:"$'\t'"$tree/odd.bin"$'\t'"$((floor + 1))"
expect exceptions.txt "$tree/loop" "boost::filesystem directory exception: $tree/loop"
expect exceptions.txt "$tree/loop" "boost::filesystem file exception: $tree/loop"

[ "${expected_lines["chi.txt|$tree/cycle.bin"]}" = "Nandom:"$'\t'"$tree/cycle.bin"$'\t0\n' ] ||
  fail "the cycle fixture should give a statistic of 0"
[ "${expected_lines["chi.txt|$tree/zeros.bin"]}" = "Nandom:"$'\t'"$tree/zeros.bin"$'\t3.39456e+06\n' ] ||
  fail "the zero fixture should give 3.39456e+06"

# The expected files: the lines of each entry in the order the walk meets the entries,
# which is the listing order, depth first (as find walks).
expected="$e2e_work/expected"
mkdir -p "$expected"
for log in "${logs[@]}"; do : >"$expected/$log"; done
hit_number=0
while IFS= read -r -d '' path; do
  for log in "${logs[@]}"; do
    printf '%s' "${expected_lines["$log|$path"]-}" >>"$expected/$log"
  done
  for hit in "${hits[@]}"; do
    if [ "$hit" = "$path" ]; then
      hit_number=$((hit_number + 1))
      printf '%s\t%s\n' "$hit_number" "$path" >>"$expected/report.txt"
    fi
  done
done < <(find "$tree" -mindepth 1 -print0)

logs_as_expected() {
  local log
  for log in "${logs[@]}"; do
    cmp -s "$expected/$log" "$1/$log" || return 1
  done
}

show_differences() {
  local log
  for log in "${logs[@]}"; do
    diff -u "$expected/$log" "$1/$log" >&2 || true
  done
}

# ---- A debug run over log files left from an earlier run: they are emptied, then filled.
debug_logs="$e2e_work/debug"
mkdir -p "$debug_logs"
for log in "${logs[@]}"; do echo "left from an earlier run" >"$debug_logs/$log"; done
start_debug_program "$debug_logs"
choose_path "^$debug_title - " "$tree"
close_alert "folder"
main=$(wait_window "^$debug_title\$") || exit 1
if ! poll 20 logs_as_expected "$debug_logs"; then
  show_differences "$debug_logs"
  fail "the log files differ from what the tree must give"
fi
press_keys "$main" Escape
wait_for_exit
[ "$exit_status" = 1 ] || fail "closing the debug run should end with status 1, not $exit_status"
passed=$((passed + 1))

# ---- A debug run cancelled in the chooser leaves the files of the run before.
kept="$e2e_work/kept"
cp -a "$debug_logs" "$kept"
start_debug_program "$debug_logs"
press_keys "$(wait_window "^$debug_title - ")" Escape
wait_for_exit
[ "$exit_status" = 0 ] || fail "cancelling the chooser should end with status 0, not $exit_status"
diff -r "$kept" "$debug_logs" >&2 || fail "a cancelled debug run changed the log files"
passed=$((passed + 1))

# ---- The release build: no alert, and no log file created, emptied or written.
release_logs="$e2e_work/release"
mkdir -p "$release_logs"
echo "left from a debug run" >"$release_logs/chi.txt"
start_program "$release_program" "$release_logs"
poll 10 find_window "^$release_title - " >/dev/null ||
  fail "the release program showed no chooser $(program_state)"
! find_alert >/dev/null || fail "the release build showed an alert before the chooser"
choose_path "^$release_title - " "$tree"
main=$(wait_window "^$release_title\$") || exit 1
! find_alert >/dev/null || fail "the release build showed an alert after the chooser"
press_keys "$main" Escape
wait_for_exit
[ "$exit_status" = 1 ] || fail "closing the release run should end with status 1, not $exit_status"
[ "$(ls -A "$release_logs")" = chi.txt ] || fail "the release run created files: $(ls -A "$release_logs")"
[ "$(cat "$release_logs/chi.txt")" = "left from a debug run" ] || fail "the release run changed chi.txt"
passed=$((passed + 1))

echo "$passed passed, 0 failed"
