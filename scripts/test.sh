#!/usr/bin/env bash
# Sets everything up and runs every test: the ordinary build, the
# forwarding demo, the AddressSanitizer + UndefinedBehaviorSanitizer build,
# and a short fuzz run.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/check_layers.sh
scripts/check_format.sh

scripts/build.sh build/release
(cd build/release && ctest --output-on-failure --parallel "$(nproc)" --timeout 300)

# ctest gives every case a fresh process; run each test binary once more
# with its cases shuffled and repeated in one process, so that state one
# test leaves behind for another is found.
for binary in build/release/tests/*/tests_*; do
  [ -x "$binary" ] && [ -f "$binary" ] || continue
  echo "test: $binary shuffled and repeated"
  "$binary" --gtest_shuffle --gtest_repeat=2 --gtest_brief=1
done

# The README's first command: the daemon's main job end to end, which
# fails unless every record the log server served arrived at rsyslogd.
scripts/demo.sh

scripts/build.sh build/asan -DNEXAL_SANITIZE=ON -DNEXAL_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
(cd build/asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure --parallel "$(nproc)" --timeout 600)

scripts/fuzz.sh "${FUZZ_SECONDS:-10}"
