#!/usr/bin/env bash
# A private Firebird 3 server on 127.0.0.1:3050 for tests, benchmarks and sandboxes: its own
# root folder, configuration, security database and lock files; nothing under /etc is touched.
#
#   tools/firebird-server.sh start|stop|status [FOLDER]
#
# FOLDER holds the server root (default: build/firebird-server in the source tree). The server's
# PID is printed and kept in FOLDER/server.pid; stop ends that process only.
# Databases: "C:\BancoDadosFB\CRM\DadosCRM.fdb" and "crm" both name FOLDER/DATA/crm.fdb; any other
# absolute path on this machine may be attached or created as well. Login SYSDBA / tqvznh41.
set -euo pipefail

readonly port=3050
readonly password=tqvznh41
firebird_lib=$(echo /usr/lib/*/firebird/3.0)
readonly firebird_lib
readonly server=/usr/sbin/firebird

usage() {
  echo "usage: $0 start|stop|status [FOLDER]" >&2
  exit 2
}

[[ $# -ge 1 && $# -le 2 ]] || usage
action=$1
root=$(realpath -m "${2:-$(dirname "$0")/../build/firebird-server}")
pid_file=$root/server.pid

port_answers() { (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; }

# The recorded PID, when that process is still our server (not a zombie, not a reused PID).
running_pid() {
  [[ -f $pid_file ]] || return 1
  local pid state
  pid=$(<"$pid_file")
  [[ $pid =~ ^[0-9]+$ ]] || return 1
  state=$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null) || return 1
  [[ $state != Z && $(readlink "/proc/$pid/exe" 2>/dev/null) == "$server" ]] || return 1
  echo "$pid"
}

prepare_root() {
  mkdir -p "$root/intl" "$root/DATA" "$root/lock"
  # The character sets must be a copy: loaded through a symlink, LATIN1 is reported as undefined.
  cp -f "$firebird_lib/intl/libfbintl.so" "$root/intl/"
  ln -sfn "$firebird_lib/intl/fbintl.conf" "$root/intl/fbintl.conf"
  ln -sfn "$firebird_lib/firebird.msg" "$root/firebird.msg"
  cat >"$root/firebird.conf" <<EOF
RemoteBindAddress = 127.0.0.1
RemoteServicePort = $port
Providers = Engine12
SecurityDatabase = $root/DATA/security3.fdb
EOF
  # Alias matching is case-sensitive on Linux: the agent's path is written exactly as it sends it.
  cat >"$root/databases.conf" <<EOF
security.db = $root/DATA/security3.fdb
{
  RemoteAccess = false
}
C:\\BancoDadosFB\\CRM\\DadosCRM.fdb = $root/DATA/crm.fdb
crm = $root/DATA/crm.fdb
EOF
  if [[ ! -f $root/DATA/password-set ]]; then
    cp /var/lib/firebird/3.0/system/security3.fdb "$root/DATA/security3.fdb"
    chmod 0660 "$root/DATA/security3.fdb"
    echo "CREATE OR ALTER USER SYSDBA PASSWORD '$password' USING PLUGIN Srp; COMMIT;" |
      FIREBIRD=$root FIREBIRD_LOCK=$root/lock isql-fb -q -bail -user SYSDBA "$root/DATA/security3.fdb"
    touch "$root/DATA/password-set"
  fi
}

start() {
  local pid
  if pid=$(running_pid); then
    echo "Firebird server already running on 127.0.0.1:$port, PID $pid ($root)"
    return 0
  fi
  if port_answers; then
    echo "$0: another process already listens on 127.0.0.1:$port" >&2
    return 1
  fi
  prepare_root
  FIREBIRD=$root FIREBIRD_LOCK=$root/lock "$server" </dev/null >"$root/server.log" 2>&1 &
  pid=$!
  echo "$pid" >"$pid_file"
  for _ in $(seq 100); do
    if port_answers; then
      echo "Firebird server running on 127.0.0.1:$port, PID $pid ($root)"
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "$0: the Firebird server did not come up; its log ($root/server.log):" >&2
  cat "$root/server.log" >&2
  stop >/dev/null
  return 1
}

stop() {
  local pid
  if ! pid=$(running_pid); then
    rm -f "$pid_file"
    echo "Firebird server not running ($root)"
    return 0
  fi
  # Firebird 3 sometimes ignores SIGTERM during start-up; forced writes keep committed data
  # safe when it has to be killed.
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 30); do
    running_pid >/dev/null || break
    sleep 0.1
  done
  if running_pid >/dev/null; then
    kill -KILL "$pid" 2>/dev/null || true
    while running_pid >/dev/null; do sleep 0.05; done
  fi
  rm -f "$pid_file"
  echo "Firebird server stopped, PID $pid ($root)"
}

status() {
  local pid
  if pid=$(running_pid); then
    echo "Firebird server running on 127.0.0.1:$port, PID $pid ($root)"
  else
    echo "Firebird server not running ($root)"
    return 1
  fi
}

case $action in
start) start ;;
stop) stop ;;
status) status ;;
*) usage ;;
esac
