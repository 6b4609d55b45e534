#!/usr/bin/env bash
# Configures and builds the ordinary tree, build/release, with the flags the
# demo and the test command share, so that one reuses the other's objects.
#   scripts/build_release.sh [targets...]    (no targets: everything)
set -euo pipefail
cd "$(dirname "$0")/.."

# Line tables only (-g1): enough for gdb's stack traces, and a third less
# compile time than full debug data. Sources are compiled in batches
# (NEXAL_UNITY, see cmake/Nexal.cmake), which takes a third of the time of one
# compile per file.
flags=(-DNEXAL_UNITY=ON -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
if [ $# -gt 0 ]; then
  scripts/build.sh build/release "${flags[@]}" -- "$@"
else
  scripts/build.sh build/release "${flags[@]}"
fi
