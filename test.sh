#!/usr/bin/env bash
# Installs what is missing, builds the Linux program and checks that no include crosses the layers
# (tools/check-layers.sh), builds the Windows program (and its installer), starts the
# servers the tests need, runs every test (the Windows ones under wine64), then builds the Linux
# program once more with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan) and runs its
# unit tests, stops the servers. Exits non-zero when anything fails; a test that fails counts only
# when it fails again on a second run, and the end of the output names every test that failed.
set -euo pipefail
cd "$(dirname "$0")"

tools/ensure-packages.sh
cmake --workflow --preset linux
# The includes that would cross the layers must not compile, before any test runs.
tools/check-layers.sh build
cmake --workflow --preset windows

# The CRM tests need the private Firebird server on 127.0.0.1:3050; it and the Windows tests' Wine
# processes (in the build's prefixes: the unit tests' and each end-to-end test's) stop however the
# tests end.
stop_servers() {
  tools/firebird-server.sh stop build/firebird-server || true
  for prefix in "$PWD"/build-windows/wineprefix "$PWD"/build-windows/*-wineprefix; do
    if [[ -d "$prefix" ]]; then
      WINEPREFIX="$prefix" /usr/lib/wine/wineserver -k 2>/dev/null || true # none left: nothing to stop
    fi
  done
}
# A failed-tests list left by an earlier run would be reported as this run's.
for dir in build build-windows build-asan; do
  rm -f "$dir"/Testing/Temporary/{LastTestsFailed,FirstRunFailed,FirstRunTest}.log
done
tools/firebird-server.sh start build/firebird-server
trap stop_servers EXIT

# Runs a preset's tests; the ones that fail are run once more, and count as failed only when they
# fail again. The first run's record stays for the report: a test that needed the second run is
# named at the end of the log all the same.
run_tests() {
  local preset=$1 dir=$2
  ctest --preset "$preset" && return 0
  cp "$dir/Testing/Temporary/LastTestsFailed.log" "$dir/Testing/Temporary/FirstRunFailed.log"
  cp "$dir/Testing/Temporary/LastTest.log" "$dir/Testing/Temporary/FirstRunTest.log"
  echo "Running the failed tests of $preset once more:"
  ctest --preset "$preset" --rerun-failed || return 1
  # ctest keeps the list of a run whose tests all passed: it is no failure now.
  rm -f "$dir/Testing/Temporary/LastTestsFailed.log"
}

status=0
run_tests linux build || status=1
# One wineserver for the whole Windows run: each test program would otherwise start its own, and one
# that starts while the last one's server shuts down can fail before it runs.
WINEPREFIX="$PWD/build-windows/wineprefix" tools/wine-run.sh --start-server
run_tests windows build-windows || status=1
# The sanitizer build after the others, so that a fault it finds never hides their results.
if cmake --preset linux-asan && cmake --build --preset linux-asan; then
  run_tests linux-asan build-asan || status=1
else
  status=1
fi
tools/report-failed-tests.sh build build-windows build-asan
exit $status
