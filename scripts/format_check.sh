#!/usr/bin/env bash
# Lists the C++ files that differ from the layout of .clang-format, each with
# the number of places that differ, and fails when any does. Changes nothing;
# to reformat the files named, run clang-format -i on them.
#
#   bash scripts/format_check.sh              every tracked source
#   bash scripts/format_check.sh FILE...      only these
set -euo pipefail
cd "$(dirname "$0")/.."
FORMAT=${CLANG_FORMAT:-clang-format}
if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
fi
report=$(printf '%s\0' "${files[@]}" | xargs -0 "$FORMAT" --style=file --dry-run 2>&1 |
  sed -n 's/^\(.*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' | sort | uniq -c |
  awk '{ printf "%s: %d places\n", $2, $1 }')
differing=0
if [ -n "$report" ]; then
  echo "$report"
  differing=$(echo "$report" | wc -l)
fi
echo "format: ${differing} of ${#files[@]} files differ from .clang-format"
[ "$differing" -eq 0 ]
