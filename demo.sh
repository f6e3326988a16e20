#!/usr/bin/env bash
# Installs what is missing, builds, and runs the agent's main job in a sandbox under ./sandbox:
# a shop due for backup today, a private Firebird server with the CRM rows, a local FTP server.
set -euo pipefail
cd "$(dirname "$0")"

tools/ensure-packages.sh
cmake -S . -B build -G Ninja
cmake --build build
exec /usr/bin/python3 tools/demo.py
