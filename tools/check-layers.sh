#!/usr/bin/env bash
# Tries the includes that would cross the layers, one by one, each in the place it would be written,
# and fails naming each one that compiles; tries a few allowed ones too, each of which must compile.
#
#   tools/check-layers.sh [BUILD_DIR]        # BUILD_DIR: a configured Linux build, build by default
#
# Each try is a one-include file (<folder>/.layer-probe.cpp, removed afterwards) compiled with the
# real compile command of a file of the library concerned, from BUILD_DIR/compile_commands.json.
# Includes that name a file beside the including one ("../app/Backup.h", "tests/ZipReading.h" in
# archive/) are found by the compiler whatever the include roots, so the build refuses them through
# cmake/CheckIncludes.cmake: those tries go through that check, which must refuse them, and the whole
# tree must pass it. The fuzzer's compile commands must name include roots of the build tree only.
# test.sh runs it after the Linux build. The Windows program's folders (platform/windows,
# platform/win32) follow the same rules in CMake; this script tries the Linux build only.
set -uo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
build_dir=$(cd "${1:-build}" && pwd) || exit 2
commands=$build_dir/compile_commands.json
if [[ ! -f "$commands" ]]; then
  echo "check-layers: no $commands; configure the Linux build first (cmake --preset linux)" >&2
  exit 2
fi

probes=()
remove_probes() { rm -f "${probes[@]}"; }
trap remove_probes EXIT

failures=0
pass() { printf 'ok      %s\n' "$1"; }
fail() { printf 'FAILED  %s\n' "$1"; failures=$((failures + 1)); }

# compiles REFERENCE INCLUDE: whether a file beside REFERENCE (a source file of the library, relative
# to the sources) holding only #include "INCLUDE" compiles with REFERENCE's own compile command.
compiles() {
  local reference=$1 include=$2
  local probe
  probe=$(dirname "$source_dir/$reference")/.layer-probe.cpp
  probes+=("$probe")
  printf '#include "%s"\n' "$include" >"$probe"
  local directory command=()
  directory=$(python3 - "$commands" "$source_dir/$reference" <<'EOF'
import json, sys
for entry in json.load(open(sys.argv[1])):
    if entry["file"] == sys.argv[2]:
        print(entry["directory"])
        break
else:
    sys.exit(1)
EOF
) || { echo "check-layers: $reference is not in $commands" >&2; exit 2; }
  mapfile -d '' command < <(python3 - "$commands" "$source_dir/$reference" "$probe" <<'EOF'
import json, shlex, sys
entry = next(e for e in json.load(open(sys.argv[1])) if e["file"] == sys.argv[2])
words = entry.get("arguments") or shlex.split(entry["command"])
out, skip = [], False
for word in words:
    if skip:
        skip = False
    elif word in ("-o", "-MT", "-MF", "-MQ"):
        skip = True
    elif word in ("-c", "-MD", "-MMD", entry["file"]):
        pass
    else:
        out.append(word)
out += ["-fsyntax-only", sys.argv[3]]
sys.stdout.write("\0".join(out) + "\0")
EOF
)
  (cd "$directory" && "${command[@]}") >/dev/null 2>&1
  local status=$?
  rm -f "$probe"
  return $status
}

# refused WHAT REFERENCE INCLUDE: the include must not compile.
refused() {
  if compiles "$2" "$3"; then fail "$1: #include \"$3\" compiles ($2's library)"; else pass "$1: #include \"$3\" refused"; fi
}
# allowed WHAT REFERENCE INCLUDE: the include must compile (so that the refusals are no accident).
allowed() {
  if compiles "$2" "$3"; then pass "$1: #include \"$3\" compiles"; else fail "$1: #include \"$3\" does not compile ($2's library)"; fi
}
# refused_beside WHAT FOLDER INCLUDE: cmake/CheckIncludes.cmake must refuse the include in a file
# of FOLDER.
refused_beside() {
  local probe=$source_dir/$2/.layer-probe.cpp
  probes+=("$probe")
  printf '#include "%s"\n' "$3" >"$probe"
  if cmake -DSOURCE_DIR="$source_dir" -DFILES="$probe" -P cmake/CheckIncludes.cmake >/dev/null 2>&1; then
    fail "$1: #include \"$3\" in $2/ passes the build's include check"
  else
    pass "$1: #include \"$3\" in $2/ refused by the build's include check"
  fi
  rm -f "$probe"
}

echo "Includes across the layers (each must be refused):"
# Upward and relative includes.
refused_beside "archive reaching up into app by a relative path" archive "../app/WindowRules.h"
refused_beside "archive naming its own header by a relative path" archive "./ZipWriter.h"
refused_beside "archive reaching its tests' helpers beside it" archive "tests/ZipReading.h"
refused_beside "platform reaching its Linux folder beside it" platform "linux/FilePattern.h"
refused "archive reaching up into app" archive/ZipWriter.cpp "app/WindowRules.h"
refused "schedule reaching up into app" schedule/BackupRun.cpp "app/WindowRules.h"
# The desktop's interfaces: app/ and the desktops only.
refused "schedule seeing the desktop" schedule/BackupRun.cpp "platform/Desktop.h"
refused "ftp seeing the desktop" ftp/FtpClient.cpp "platform/Desktop.h"
refused "archive seeing the desktop" archive/ZipWriter.cpp "platform/Desktop.h"
refused "archive seeing the tray icon's design" archive/ZipWriter.cpp "platform/TrayIconDesign.h"
refused "restore seeing the desktop application" restore/CommandLine.cpp "platform/DesktopApplication.h"
# The tests' helpers and the support tools, from shipped code.
refused "ftp seeing its tests' helpers" ftp/FtpClient.cpp "ftp/tests/RecordingProgress.h"
refused "archive seeing its tests' helpers" archive/ZipWriter.cpp "archive/tests/ZipReading.h"
refused "crm seeing its tests' helpers" crm/CrmLookup.cpp "crm/tests/CrmTestDatabase.h"
refused "net seeing its tests' helpers" net/NetworkWait.cpp "net/tests/CallsRunning.h"
refused "the agent seeing the run's tests' helpers" app/AgentComponents.cpp "schedule/tests/FakePeers.h"
refused "schedule seeing its tests' helpers" schedule/BackupRun.cpp "schedule/tests/RecordingEvents.h"
refused "store seeing the shared test helpers" store/AdtFormat.cpp "tests/support/FakeClock.h"
refused "store seeing its support tool's table writer" store/AdtFormat.cpp "store/tools/AdtWriter.h"
refused "adt-dump seeing the table writer's tests' fixture" store/tools/AdtDump.cpp "store/tests/StoreFolder.h"
# The systems' and desktops' own folders, from other libraries.
refused "archive seeing platform/linux" archive/ZipWriter.cpp "platform/linux/FilePattern.h"
refused "net seeing platform/linux" net/NetworkWait.cpp "platform/linux/DefaultRoute.h"
refused "the agent seeing platform/qt" app/AgentComponents.cpp "platform/qt/QtDesktop.h"
refused "the window seeing platform/qt" app/Backup.cpp "platform/qt/QtSingleInstance.h"
# What the window's library does not link.
refused "the window seeing the CRM client" app/Backup.cpp "crm/CrmLookup.h"
refused "the window seeing net" app/Backup.cpp "net/NetworkWait.h"
refused "the window seeing the FTP client" app/Backup.cpp "ftp/FtpClient.h"
refused "the window seeing config" app/Backup.cpp "config/Installation.h"

echo "Includes within the layers (each must compile):"
allowed "archive using the file system" archive/ZipWriter.cpp "platform/FileSystem.h"
allowed "schedule switching the timer" schedule/BackupRun.cpp "platform/Timer.h"
allowed "the window driving the desktop" app/Backup.cpp "platform/Desktop.h"
allowed "the window seeing the lookup's interface" app/Backup.cpp "crm/DestinationLookup.h"
allowed "the window seeing the upload's interface" app/Backup.cpp "ftp/Upload.h"
allowed "the agent putting the CRM client in" app/AgentComponents.cpp "crm/CrmLookup.h"
allowed "the agent putting the FTP client in" app/AgentComponents.cpp "ftp/FtpUpload.h"
allowed "the agent starting the desktop" app/BackupVitrano.cpp "platform/DesktopApplication.h"
allowed "the Qt desktop implementing the desktop" platform/qt/QtDesktop.cpp "platform/Desktop.h"
allowed "restore reading the archive's stages" restore/CommandLine.cpp "archive/ArchiveStages.h"
allowed "make-store-table using its table writer" store/tools/MakeStoreTable.cpp "store/tools/AdtWriter.h"
allowed "the archive's tests using their helpers" archive/tests/ZipWriterTest.cpp "archive/tests/ZipReading.h"
allowed "the archive's tests using the shared helpers" archive/tests/ZipWriterTest.cpp "tests/support/FakeClock.h"

echo "The sources and the fuzzer:"
if cmake -DSOURCE_DIR="$source_dir" -P cmake/CheckIncludes.cmake; then
  pass "no include in the sources names a file beside the including one"
else
  fail "includes in the sources name files beside the including one (above)"
fi
# The fuzzer's objects, compiled by clang++ outside compile_commands.json: their -I in build.ninja.
fuzz_commands=$(grep -e '-fsanitize=fuzzer.* -c ' "$build_dir/build.ninja")
if [[ -z "$fuzz_commands" ]]; then
  pass "no fuzzer in this build (no clang++)"
elif grep -o -e '-I [^ ]*' <<<"$fuzz_commands" | grep -q -v -e "^-I $build_dir/"; then
  fail "the fuzzer's compile commands name include roots outside $build_dir"
elif ! grep -q -e '-I ' <<<"$fuzz_commands"; then
  fail "the fuzzer's compile commands name no include root"
else
  pass "the fuzzer's include roots are in the build tree"
fi

if ((failures > 0)); then
  echo "check-layers: $failures check(s) failed"
  exit 1
fi
echo "check-layers: every include across the layers is refused"
