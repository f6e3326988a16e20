#!/usr/bin/env bash
# Installs what is missing, builds, starts the servers the tests need, runs every test,
# stops the servers. Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")"

tools/ensure-packages.sh
cmake -S . -B build -G Ninja
cmake --build build

# The CRM tests need the private Firebird server on 127.0.0.1:3050; it stops however the tests end.
tools/firebird-server.sh start build/firebird-server
trap 'tools/firebird-server.sh stop build/firebird-server' EXIT
ctest --test-dir build --output-on-failure --timeout 600 -j 2
