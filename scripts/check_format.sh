#!/usr/bin/env bash
# Checks that every C++ source and header of the repository is formatted as
# the repository's .clang-format says and uses #pragma once: the files git
# tracks and the new ones it does not ignore, so that a file not yet added
# is checked (and fixed) too.
#   scripts/check_format.sh         report what differs
#   scripts/check_format.sh --fix   reformat in place
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t files < <(git ls-files --cached --others --exclude-standard '*.cc' '*.h')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
  exit 0
fi

failed=0
# clang-format's report, under the temporary directory (TMPDIR), gone
# however the script ends.
report=$(mktemp)
trap 'rm -f "$report"' EXIT
if ! clang-format --dry-run -Werror "${files[@]}" 2>"$report"; then
  grep -E '^[^ ].*: error:' "$report" | cut -d: -f1 | sort -u | sed 's/^/format: not formatted: /'
  echo "format: run scripts/check_format.sh --fix"
  failed=1
fi
for file in "${files[@]}"; do
  case "$file" in *.h)
    if ! grep -q '^#pragma once' "$file"; then
      echo "format: $file has no #pragma once"
      failed=1
    fi ;;
  esac
done
[ "$failed" -eq 0 ] && echo "format: every source follows .clang-format"
exit "$failed"
