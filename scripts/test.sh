#!/usr/bin/env bash
# Sets everything up and runs every test: the ordinary build, the
# forwarding demo, the AddressSanitizer + UndefinedBehaviorSanitizer build,
# and a short fuzz run.
set -euo pipefail
cd "$(dirname "$0")/.."

# Says how long each phase took, so a slow phase shows in the log.
phase_start=$SECONDS
phase_done() {
  echo "test: $1 took $((SECONDS - phase_start)) s"
  phase_start=$SECONDS
}

scripts/setup.sh
scripts/check_layers.sh
scripts/check_format.sh
phase_done "setup and checks"

# Both builds keep line tables only (-g1): enough for the sanitizers' and
# gdb's stack traces, and a third less compile time than full debug data.
scripts/build.sh build/release -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
(cd build/release && ctest --output-on-failure --parallel "$(nproc)" --timeout 300)

# ctest gives every case a fresh process; run each test binary once more
# with its cases shuffled and repeated in one process, so that state one
# test leaves behind for another is found.
for binary in build/release/tests/*/tests_*; do
  [ -x "$binary" ] && [ -f "$binary" ] || continue
  echo "test: $binary shuffled and repeated"
  "$binary" --gtest_shuffle --gtest_repeat=2 --gtest_brief=1
done
phase_done "the ordinary build and its tests"

# The README's first command: the daemon's main job end to end, which
# fails unless every record the log server served arrived at rsyslogd.
scripts/demo.sh
phase_done "the demo"

scripts/build.sh build/asan -DNEXAL_SANITIZE=ON -DNEXAL_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1
(cd build/asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure --parallel "$(nproc)" --timeout 600)
phase_done "the sanitizer build and its tests"

# A short run of every target; FUZZ_SECONDS=60 (or scripts/fuzz.sh 60)
# searches longer.
scripts/fuzz.sh "${FUZZ_SECONDS:-10}"
phase_done "the fuzz run"
