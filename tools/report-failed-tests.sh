#!/usr/bin/env bash
# Prints, for each build folder given, the tests that failed on test.sh's first run (whose record it
# keeps) and those that failed again when run once more, each with the end of its output: a test
# named only in the first list passed on its second run. test.sh calls it last, so that a CI log
# that keeps only its tail still names them.
set -uo pipefail

# report TITLE FAILED_LIST LOG: the list's tests with the end of each one's output in the log.
report() {
  local title=$1 failed=$2 log=$3
  [[ -s "$failed" ]] || return 0
  echo "=== $title ==="
  cat "$failed"
  while IFS=: read -r _ name; do
    echo "--- $name (end of its output) ---"
    awk -v name="$name" '
      $0 ~ "^[0-9]+/[0-9]+ Test: " && substr($0, index($0, "Test: ") + 6) == name { on = 1 }
      on { print }
      on && index($0, "\"" name "\" end time:") == 1 { on = 0 }
    ' "$log" | tail -n 60
  done <"$failed"
}

for dir in "$@"; do
  temporary="$dir/Testing/Temporary"
  report "Failed on the first run in $dir" "$temporary/FirstRunFailed.log" "$temporary/FirstRunTest.log"
  report "Failed again on the second run in $dir" "$temporary/LastTestsFailed.log" "$temporary/LastTest.log"
done
