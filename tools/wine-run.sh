#!/usr/bin/env bash
# Runs a Windows program of the build under wine64, in the Wine prefix of that build folder
# (WINEPREFIX, made on first use), with Wine's own diagnostics off. The tests' emulator.
#   tools/wine-run.sh PROGRAM [ARGUMENT...]
#   WINEPREFIX=... tools/wine-run.sh --start-server   (a wineserver that stays until wineserver -k)
set -euo pipefail
program=$1
shift
if [[ -z "${WINEPREFIX:-}" ]]; then
  # The build folder holds CMakeCache.txt; the program lies somewhere below it.
  dir=$(cd "$(dirname "$program")" && pwd)
  while [[ "$dir" != / && ! -f "$dir/CMakeCache.txt" ]]; do dir=$(dirname "$dir"); done
  export WINEPREFIX="$dir/wineprefix"
fi
export WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
wine=/usr/lib/wine/wine64 # never the wrapper, which may pick the 32-bit loader
if [[ "$program" == --start-server ]]; then
  # Before any program of the prefix starts its own; a server already there stays as it is. Wine's
  # own services start here too, with no output of a test's to hold open while they live.
  mkdir -p "$WINEPREFIX"
  /usr/lib/wine/wineserver -p 2>/dev/null || true
  "$wine" wineboot </dev/null >/dev/null 2>&1
  exit 0
fi
[[ -d "$WINEPREFIX/drive_c" ]] || "$wine" wineboot -i >/dev/null 2>&1
exec "$wine" "$program" "$@"
