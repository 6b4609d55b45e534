#!/usr/bin/env bash
# Builds the fuzz targets in the sanitizer tree (scripts/build_sanitize.sh)
# and runs each one briefly over a scratch copy of its corpus, as many at a
# time as there are processors, with the options of the <name>.options file
# beside its source: libFuzzer's form, "key = value" lines under
# [libfuzzer], each passed as -key=value. Its max_len is the longest input
# the target takes; a target without one gets 4096. A target fails on any
# sanitizer report: its line names the log and the input that made it,
# which libFuzzer keeps as crash-<sha1> (or leak-, timeout-, oom-) at the
# top of the tree.
#   scripts/fuzz.sh [target...] [seconds per target, default 10]
# A target is named as its program is, with or without the fuzz_ prefix
# (fuzz_dg_codec or dg_codec); without names every target is built and run.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=10
wanted=()
for arg in "$@"; do
  case "$arg" in
    *[!0-9]* | "") wanted+=("fuzz_${arg#fuzz_}") ;;
    *) seconds=$arg ;;
  esac
done
build=build/sanitize
scripts/build_sanitize.sh "${wanted[@]}"

# An UndefinedBehaviorSanitizer report ends the run as an AddressSanitizer
# report does, whatever UBSAN_OPTIONS says: the tree is built so
# (-fno-sanitize-recover in CMakeLists.txt, held by the ctest case
# ubsan_halt_canary). libFuzzer's death callback keeps the input as
# crash-<sha1> and the run exits non-zero. (With abort_on_error as well,
# libFuzzer's signal handler would keep and name the same input a second
# time.) The report's stack trace goes into the log; this comes after the
# caller's options, so it wins.
export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}print_stacktrace=1"

# The -key=value arguments of a target's options file, one a line, with
# -max_len=4096 first (a later one wins) so that no target's input length
# hangs on the sizes in its corpus, which is what libFuzzer guesses from.
options_of() {
  echo "-max_len=4096"
  [ -f "$1" ] || return 0
  sed -nE '/^\[libfuzzer\]/,/^\[/ s/^[[:space:]]*([a-z_]+)[[:space:]]*=[[:space:]]*(.*[^[:space:]])[[:space:]]*$/-\1=\2/p' "$1"
}

# One target: a scratch copy of its corpus, the run, its log; the exit
# status says whether it found anything.
run_target() {
  local target=$1 corpus=$2 options=$3 name scratch status=0 inputs
  local args
  mapfile -t args < <(options_of "$options")
  name=$(basename "$target")
  scratch=$(mktemp -d)
  cp -r "$corpus"/. "$scratch"/ 2>/dev/null || true
  "$target" "${args[@]}" -max_total_time="$seconds" -print_final_stats=0 "$scratch" >"$build/$name.log" 2>&1 || status=$?
  rm -rf "$scratch"
  if [ "$status" -ne 0 ]; then
    # libFuzzer names each input it kept: "Test unit written to ./crash-<sha1>".
    inputs=$(sed -nE 's/.*Test unit written to (.*)$/\1/p' "$build/$name.log" | paste -sd ' ')
    echo "fuzz: $name FAILED, see $build/$name.log; its input: ${inputs:-none kept}"
    tail -n 40 "$build/$name.log"
  fi
  return "$status"
}

# As many targets at a time as there are processors: a new one starts as
# soon as any running one ends.
jobs=$(nproc)
running=0
failed=0
ran=0
while IFS='=' read -r target corpus options; do
  [ -n "$target" ] || continue
  if [ "${#wanted[@]}" -gt 0 ] && [[ " ${wanted[*]} " != *" $(basename "$target") "* ]]; then
    continue
  fi
  echo "fuzz: $(basename "$target") for ${seconds}s"
  run_target "$target" "$corpus" "$options" &
  running=$((running + 1))
  ran=$((ran + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=$((failed + 1))
    running=$((running - 1))
  fi
done <"$build/fuzz_targets.txt"
while [ "$running" -gt 0 ]; do
  wait -n || failed=$((failed + 1))
  running=$((running - 1))
done

echo "fuzz: $ran targets run, $failed failed"
[ "$failed" -eq 0 ]
