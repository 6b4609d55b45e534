#!/usr/bin/env bash
# Checks the include lines of every layer against the layer order of the
# top-level CMakeLists.txt: a layer includes only itself and the layers
# below it, and a folder's internal/ headers are included only from inside
# their own layer, or from the tests of that layer and the layers above it.
set -euo pipefail
cd "$(dirname "$0")/.."

read -r -a layers <<<"$(sed -n 's/^set(NEXAL_LAYERS \(.*\))$/\1/p' CMakeLists.txt)"
declare -A rank
for i in "${!layers[@]}"; do rank[${layers[$i]}]=$i; done

failed=0
# check <layer the file belongs to, or "bench"> <file> <1 for a test file>
check() {
  local from=$1 file=$2 test=$3 line target
  while IFS= read -r line; do
    target=${line#*\"}
    target=${target%%/*}
    [ -n "${rank[$target]+x}" ] || continue
    if [ -n "${rank[$from]+x}" ] && [ "${rank[$target]}" -gt "${rank[$from]}" ]; then
      echo "layers: $file includes the higher layer $target: $line"
      failed=1
    fi
    case "$line" in
      */internal/*)
        # A layer's own tests may also use the test seams of the layers
        # below it; library sources use only their own layer's internals.
        if [ "$target" != "$from" ] && { [ "$test" = 0 ] || [ "$from" = bench ]; }; then
          echo "layers: $file includes internals of $target: $line"
          failed=1
        fi ;;
    esac
  done < <(grep -h '^#include "' "$file" || true)
}

files_of() { find "$1" \( -name '*.cc' -o -name '*.h' \) -print0 2>/dev/null; }

for layer in "${layers[@]}"; do
  while IFS= read -r -d '' file; do check "$layer" "$file" 0; done < <(files_of "$layer")
  while IFS= read -r -d '' file; do check "$layer" "$file" 1; done < <(files_of "tests/$layer")
done
# Benchmarks stand outside every layer: they may call any layer, but only
# through its public headers.
while IFS= read -r -d '' file; do check bench "$file" 1; done < <(files_of bench)

[ "$failed" -eq 0 ] && echo "layers: every include respects the layer order and the internal/ fences"
exit "$failed"
