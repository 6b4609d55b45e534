#!/usr/bin/env bash
# Checks the include lines of every source against the layer order of the
# top-level CMakeLists.txt or, given --objects <build dir>, what the compiler
# read for every object of the tree, and the upward calls of its objects
# against the seam headers; scripts/check_layers.py says the rules.
set -euo pipefail
exec python3 "$(dirname "$0")/check_layers.py" "$@"
