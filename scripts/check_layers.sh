#!/usr/bin/env bash
# Checks the include lines of every source against the layer order of the
# top-level CMakeLists.txt and, given --objects <build dir>, the upward calls
# of the built layers against their seam headers; scripts/check_layers.py
# says the rules.
set -euo pipefail
exec python3 "$(dirname "$0")/check_layers.py" "$@"
