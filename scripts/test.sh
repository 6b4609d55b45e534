#!/usr/bin/env bash
# Sets everything up and runs every test: the ordinary build, the
# AddressSanitizer + UndefinedBehaviorSanitizer build, and a short fuzz run.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

scripts/build.sh build/release
(cd build/release && ctest --output-on-failure --parallel "$(nproc)" --timeout 300)

scripts/build.sh build/asan -DNEXAL_SANITIZE=ON -DNEXAL_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
(cd build/asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure --parallel "$(nproc)" --timeout 600)

scripts/fuzz.sh "${FUZZ_SECONDS:-10}"
