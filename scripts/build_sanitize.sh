#!/usr/bin/env bash
# Configures and builds the sanitizer tree, build/sanitize: clang with
# AddressSanitizer, UndefinedBehaviorSanitizer and libFuzzer's coverage in
# every object, so that one build serves the sanitizer run of every test and
# the fuzz targets (scripts/fuzz.sh).
#   scripts/build_sanitize.sh [targets...]    (no targets: everything)
# -O1 costs little more to compile than -O0 and runs the tests and the
# fuzz targets several times faster; line tables only (-g1) are what the
# sanitizers' stack traces need. Sources are compiled in the batches the
# ordinary tree uses (NEXAL_UNITY, see cmake/Nexal.cmake): on two cores the
# tree builds in 402 s so, and in 872 s with one compile per file.
set -euo pipefail
cd "$(dirname "$0")/.."

flags=(-DNEXAL_FUZZ=ON -DNEXAL_UNITY=ON -DNEXAL_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1")
if [ $# -gt 0 ]; then
  CC=clang CXX=clang++ scripts/build.sh build/sanitize "${flags[@]}" -- "$@"
else
  CC=clang CXX=clang++ scripts/build.sh build/sanitize "${flags[@]}"
fi
