#!/usr/bin/env bash
# Installs what is missing, builds, starts the servers the tests need, runs every test,
# stops the servers. Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")"

tools/ensure-packages.sh
cmake -S . -B build -G Ninja
cmake --build build

ctest --test-dir build --output-on-failure --timeout 600 -j 2
