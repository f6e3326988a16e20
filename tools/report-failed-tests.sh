#!/usr/bin/env bash
# Prints, for each build folder given, the tests its last ctest run failed and the end of each one's
# output. test.sh calls it last, so that a CI log that keeps only its tail still names the failures.
set -uo pipefail
for dir in "$@"; do
  failed="$dir/Testing/Temporary/LastTestsFailed.log"
  log="$dir/Testing/Temporary/LastTest.log"
  [[ -s "$failed" ]] || continue
  echo "=== Failed in $dir ==="
  cat "$failed"
  while IFS=: read -r _ name; do
    echo "--- $name (end of its output) ---"
    awk -v name="$name" '
      $0 ~ "^[0-9]+/[0-9]+ Test: " && substr($0, index($0, "Test: ") + 6) == name { on = 1 }
      on { print }
      on && index($0, "\"" name "\" end time:") == 1 { on = 0 }
    ' "$log" | tail -n 60
  done <"$failed"
done
