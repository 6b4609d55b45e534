#!/usr/bin/env bash
# Sets everything up and runs every test: the checks, the ordinary build,
# the forwarding demo, the AddressSanitizer + UndefinedBehaviorSanitizer
# build, the thread stress tests under ThreadSanitizer, and a short fuzz
# run. A failing step does not stop the ones after it. The last two lines
# sum up the run, for people and for CI (which reads the second, alone on
# its line):
#   test: 7 phases (all passed) in 1843 s, 2469 tests run
#   summary: 2469 passed, 0 failed
# where a test is a ctest case, a case of a test binary run under the
# sanitizers, a check, a shuffled run of a test binary, the demo, a fuzz
# target, or the scratch check: everything the run starts has a temporary
# directory of the run's own (TMPDIR), which must be empty at the end. The
# exit status is 0 only when nothing failed.
set -uo pipefail
cd "$(dirname "$0")/.."

started=$SECONDS

# The run's own directory under the system's temporary directory, removed
# however the run ends: own/ holds the command's own files (the logs it
# counts from), tmp/ is the TMPDIR of everything the run starts. Each test
# removes its files (tests/support/temp_dir.h); whatever is still in tmp/
# at the end fails the scratch check, and goes with the rest, so that
# nothing is left in the system's temporary directory. tmp/ has the modes
# of /tmp, since tests run programs as another user from copies they put
# there, so the run's directory goes under the first of TMPDIR (else
# /tmp), /tmp and /var/tmp that others can reach and the command can
# write (scripts/choose_run_dir.sh), and the first line says why when that
# is not TMPDIR; when none is, the first line says so and the run goes on
# under TMPDIR.
source scripts/choose_run_dir.sh
given=${TMPDIR:-/tmp}
given_name=$([ -n "${TMPDIR:-}" ] && echo "TMPDIR ($TMPDIR)" || echo /tmp)
choose_run_dir "$given_name" "$given" /tmp /var/tmp || exit 1

remove_run_dir() {
  # A test may leave a directory closed (mode 0500); the owner opens it.
  chmod -R u+rwx "$run_dir" 2>/dev/null
  rm -rf "$run_dir"
}
trap remove_run_dir EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
mkdir "$run_dir/own" "$run_dir/tmp"
chmod 0755 "$run_dir"
chmod 1777 "$run_dir/tmp"
export TMPDIR=$run_dir/tmp
phases=0
failed_phases=()
phase_failed=0
passed=0
failed=0
# What failed, named near the end of the log where CI shows it.
failed_names=()
# Says how long each phase took, so a slow phase shows in the log.
phase_start=$SECONDS
phase_done() {
  echo "test: $1 took $((SECONDS - phase_start)) s"
  phases=$((phases + 1))
  [ "$phase_failed" -eq 0 ] || failed_phases+=("$1")
  phase_failed=0
  phase_start=$SECONDS
}

# Counts one test, named by the first argument, by the exit status given.
count() {
  if [ "$2" -eq 0 ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    phase_failed=1
    failed_names+=("$1")
  fi
}

# Counts one test by the status of the command given.
check() {
  "$@"
  count "$*" $?
}

# The output of the ctest or fuzz run being counted.
phase_log=$run_dir/own/phase.log

# ctest in the given build tree, counted case by case from its closing
# "N% tests passed, F tests failed out of T" line; a ctest that gets no
# further counts as one failure.
run_ctest() {
  local dir=$1 line total bad
  shift
  (cd "$dir" && ctest "$@") | tee "$phase_log"
  line=$(grep -E '[0-9]+ tests failed out of [0-9]+' "$phase_log" | tail -n 1)
  if [ -z "$line" ]; then
    failed=$((failed + 1))
    phase_failed=1
    failed_names+=("ctest in $dir (no closing line)")
    return
  fi
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
  bad=$(sed -E 's/.* ([0-9]+) tests failed.*/\1/' <<<"$line")
  passed=$((passed + total - bad))
  failed=$((failed + bad))
  [ "$bad" -eq 0 ] || phase_failed=1
  # ctest lists its failures as "  12 - Suite.Case (Failed)".
  mapfile -t -O "${#failed_names[@]}" failed_names < <(sed -n '/The following tests FAILED:/,$p' "$phase_log" |
    sed -nE "s|^[[:space:]]+[0-9]+ - (.*)$|$dir: \\1|p")
}

# How many pieces a test binary runs in: the three that take more than a
# minute in one process (measured alone on 8 cores: tests_app 153 s, most
# of it waiting on the programs its end-to-end cases start; tests_trust 86 s;
# tests_auth 68 s; the next 45 s) would hold a phase up alone. A piece
# repeats its binary's suite set-ups, so the others stay whole, and so does
# every binary with fewer than four processors, which the binaries keep
# busy without pieces.
pieces_of() {
  if [ "$(nproc)" -lt 4 ]; then
    echo 1
    return
  fi
  case "$(basename "$1")" in
    tests_app) echo 4 ;;
    tests_trust | tests_auth) echo 2 ;;
    *) echo 1 ;;
  esac
}

# Runs the test binaries named after the first two arguments, each split
# into its pieces by GoogleTest's sharding (every case runs in exactly one
# piece of its binary). The pieces run side by side, up to nproc at a
# time, each with the GoogleTest arguments given as the second (one word
# per argument) into a log of its own; then each log is shown and the
# piece's name, its log and its exit status go to the counting function
# named first.
run_binaries() {
  local counter=$1 args logs binary i piece running=0
  read -r -a args <<<"$2"
  shift 2
  logs=$(mktemp -d -p "$run_dir/own")
  local binaries=()
  for binary in "$@"; do
    [ -x "$binary" ] && [ -f "$binary" ] && binaries+=("$binary")
  done
  local names=()
  local pieces
  for i in "${!binaries[@]}"; do
    pieces=$(pieces_of "${binaries[$i]}")
    for piece in $(seq 0 $((pieces - 1))); do
      if [ "$running" -ge "$(nproc)" ]; then
        wait -n
        running=$((running - 1))
      fi
      names+=("${binaries[$i]}$([ "$pieces" -eq 1 ] || echo " (piece $((piece + 1)) of $pieces)")")
      local job=$((${#names[@]} - 1))
      (
        GTEST_TOTAL_SHARDS=$pieces GTEST_SHARD_INDEX=$piece \
          timeout --kill-after=10 1800 "${binaries[$i]}" "${args[@]}" --gtest_brief=1 >"$logs/$job.log" 2>&1
        echo $? >"$logs/$job.status"
      ) &
      running=$((running + 1))
    done
  done
  wait
  for i in "${!names[@]}"; do
    cat "$logs/$i.log"
    "$counter" "${names[$i]}" "$logs/$i.log" "$(cat "$logs/$i.status" 2>/dev/null || echo 1)"
  done
  rm -rf "$logs"
}

# Counts a piece of a binary run with its cases shuffled and repeated as
# one test.
count_shuffled_run() {
  echo "test: $1 shuffled and repeated"
  count "$1 shuffled and repeated" "$3"
}

# Counts each case of a piece of a binary run in one process, from
# GoogleTest's closing "[==========] N tests from M test suites ran." and its
# "[  FAILED  ] Suite.Case" lines. A run that ends before its summary (a
# crash, the time limit) counts as one failure, and so does a run whose
# cases all passed but whose exit status is not 0 (a leak found at exit).
count_cases_run() {
  local binary=$1 log=$2 status=$3 ran bad
  echo "test: $binary, its cases in one process"
  ran=$(sed -nE 's/^\[==========\] ([0-9]+) tests? from .* ran\..*/\1/p' "$log" | tail -n 1)
  if [ -z "$ran" ]; then
    count "$binary (ended with status $status before its summary)" 1
    return
  fi
  mapfile -t bad < <(sed -nE 's/^\[  FAILED  \] ([A-Za-z_][^ ,]*).*/\1/p' "$log" | sort -u)
  passed=$((passed + ran - ${#bad[@]}))
  failed=$((failed + ${#bad[@]}))
  if [ "${#bad[@]}" -gt 0 ]; then
    phase_failed=1
    failed_names+=("${bad[@]/#/$binary: }")
  elif [ "$status" -ne 0 ]; then
    count "$binary (every case passed, exit status $status)" 1
  fi
}

check scripts/setup.sh

# Set-up leaves rsyslog out where another system log daemon is installed;
# each end-to-end case that forwards to rsyslogd then skips itself
# (SKIP_WITHOUT_RSYSLOGD in tests/app/support/syslog_server.h) and the
# other cases of its suite run, which the ctest case app_without_rsyslogd
# holds them to. The log says so once.
if [ ! -x /usr/sbin/rsyslogd ]; then
  echo "test: /usr/sbin/rsyslogd is not installed: the test cases that need it skip themselves"
fi

# The layer check's quick reading of the include lines; the ctest case
# check_layers_symbols checks what the compiler read after each build.
check scripts/check_layers.sh
check scripts/check_format.sh
phase_done "setup and checks"

# Test processes seed their random generators from /dev/urandom alone
# (tests/support/quick_seed.cc); the programs they start, and the demo, run
# the system's entropy commands.
export NEXAL_TEST_QUICK_SEED=1

# The same tree and flags as the demo, whose objects are reused.
if scripts/build_release.sh; then
  run_ctest build/release --output-on-failure --parallel "$(nproc)" --timeout 300
  # ctest gives every case a fresh process; run each test binary once more
  # with its cases shuffled and repeated (the longest in pieces: see
  # pieces_of), so that state one test leaves behind for another is found.
  # The pieces run side by side, as many at a time as there are processors
  # (ctest runs their cases side by side too, so they do not depend on
  # running alone), each into a log of its own that is shown when it ends.
  # They read the certificates that the openssl tool made for ctest's
  # cases from the same cache (tests/support/tool_cache.h), which ctest
  # emptied before its first case, instead of making them again.
  export NEXAL_TEST_TOOL_CACHE=$PWD/build/release/tests/tool_cache
  run_binaries count_shuffled_run "--gtest_shuffle --gtest_repeat=2" build/release/tests/*/tests_*
  unset NEXAL_TEST_TOOL_CACHE
else
  check false
fi
phase_done "the ordinary build and its tests"

# The README's first command: the daemon's main job end to end, which
# fails unless every record the log server served arrived.
check scripts/demo.sh
phase_done "the demo"

# One clang tree with both sanitizers serves the tests here and the fuzz
# run after: every case of the ordinary tree runs again in it. A process
# under AddressSanitizer takes a quarter of a second to start, longer than
# most cases run, so each test binary runs its cases in one process, the
# longest in a few (the ordinary tree's ctest already runs each case in a
# process of its own), counted case by case; ctest runs the rest, the
# corpus replays and the layer check's own tests, which carry no layer
# label. A report of either sanitizer ends its process, which fails its
# case; UndefinedBehaviorSanitizer's does because the tree is built so
# (-fno-sanitize-recover in CMakeLists.txt), as the ctest case
# ubsan_halt_canary, one of the rest, checks.
if scripts/build_sanitize.sh; then
  export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
  layer_labels=$(cd build/sanitize && ctest --print-labels | sed -n 's/^  //p' | paste -sd '|')
  run_ctest build/sanitize --output-on-failure --parallel "$(nproc)" --timeout 600 -LE "^($layer_labels)\$"
  run_binaries count_cases_run "" build/sanitize/tests/*/tests_*
  unset ASAN_OPTIONS UBSAN_OPTIONS
else
  check false
fi
phase_done "the sanitizer build and its tests"

# ThreadSanitizer cannot share a process with AddressSanitizer, so the
# cases labelled thread_stress (THREAD_STRESS in the test directories'
# CMakeLists.txt) run in a third tree, build/tsan, which builds only the
# binaries that hold them, each of the sources that hold them alone, and
# runs them through ctest: a race reported fails its case (exit status
# 66). -O1 with line tables, as in the sanitizer tree: the build is most of
# the phase's time, and it added about two minutes on two busy cores.
tsan_flags=(-DNEXAL_TSAN=ON -DNEXAL_UNITY=ON -DNEXAL_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1")
if CC=clang CXX=clang++ scripts/build.sh build/tsan "${tsan_flags[@]}" -- nexal_thread_stress; then
  run_ctest build/tsan --output-on-failure --parallel "$(nproc)" --timeout 600 -L '^thread_stress$'
else
  check false
fi
phase_done "the ThreadSanitizer build and its stress tests"

# A short run of every target, counted from fuzz.sh's closing "fuzz: R
# targets run, F failed" line; FUZZ_SECONDS=60 (or scripts/fuzz.sh 60)
# searches longer. At 8 s a target the whole command took 2102 s on two
# cores, 541 s of it this phase's 113 targets; it must stay within 40
# minutes there.
scripts/fuzz.sh "${FUZZ_SECONDS:-8}" | tee "$phase_log"
fuzz_line=$(grep -E '^fuzz: [0-9]+ targets run, [0-9]+ failed$' "$phase_log")
if [ -n "$fuzz_line" ]; then
  read -r ran bad < <(sed -E 's/^fuzz: ([0-9]+) targets run, ([0-9]+) failed$/\1 \2/' <<<"$fuzz_line")
  passed=$((passed + ran - bad))
  failed=$((failed + bad))
  [ "$bad" -eq 0 ] || phase_failed=1
  mapfile -t -O "${#failed_names[@]}" failed_names < <(sed -nE 's/^fuzz: ([^ ]+) FAILED.*/fuzz target \1/p' "$phase_log")
else
  check false
fi
phase_done "the fuzz run"

# The scratch check: what anything the run started left in its TMPDIR, by
# name with its size, as one test that names it.
mapfile -t left < <(find "$TMPDIR" -mindepth 1 -maxdepth 1 -printf '%P\n' | sort)
if [ "${#left[@]}" -eq 0 ]; then
  echo "test: nothing was left in the run's temporary directory"
  count "the scratch check" 0
else
  echo "test: left in the run's temporary directory ($TMPDIR), removed now:"
  for name in "${left[@]}"; do
    echo "  $name: $(find "$TMPDIR/$name" ! -type d | wc -l) file(s), $(du -sk "$TMPDIR/$name" | cut -f1) KB"
  done
  shown=$(printf '%s, ' "${left[@]:0:10}")
  [ "${#left[@]}" -le 10 ] || shown+="and $((${#left[@]} - 10)) more, "
  count "the scratch check: ${#left[@]} left in the run's temporary directory: ${shown%, }" 1
fi
phase_done "the scratch check"

for name in "${failed_names[@]}"; do
  echo "test: failed: $name"
done
outcome="all passed"
[ "${#failed_phases[@]}" -eq 0 ] || outcome="failed: $(IFS=',' && echo "${failed_phases[*]}" | sed 's/,/, /g')"
echo "test: $phases phases ($outcome) in $((SECONDS - started)) s, $((passed + failed)) tests run"
echo "summary: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
