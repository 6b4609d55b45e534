#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer and runs each one briefly
# over a scratch copy of its corpus.
#   scripts/fuzz.sh [seconds per target, default 10]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-10}
build=build/fuzz
CC=clang CXX=clang++ scripts/build.sh "$build" -DNEXAL_FUZZ=ON -DNEXAL_BENCH=OFF

failed=0
ran=0
while IFS='=' read -r target corpus; do
  [ -n "$target" ] || continue
  scratch=$(mktemp -d)
  cp -r "$corpus"/. "$scratch"/ 2>/dev/null || true
  echo "fuzz: $(basename "$target") for ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -print_final_stats=0 "$scratch" \
      >"$build/$(basename "$target").log" 2>&1; then
    echo "fuzz: $target FAILED, see $build/$(basename "$target").log"
    tail -n 40 "$build/$(basename "$target").log"
    failed=$((failed + 1))
  fi
  ran=$((ran + 1))
  rm -rf "$scratch"
done <"$build/fuzz_targets.txt"

echo "fuzz: $((ran - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
