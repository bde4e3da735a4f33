#!/usr/bin/env bash
# Players act through the client's calls (tovalin_crash_load) while the
# database server is killed with SIGKILL at random moments and restarted.
# After every restart `tovalin-admin check` must be clean; at the end every
# action a player was shown as done must be in the ledger once and every one
# shown as failed must have changed nothing.
# Usage: crash_test.sh LOAD ADMIN [KILLS]
set -euo pipefail
load_exe="$1"
admin_exe="$2"
kills_wanted="${3:-20}"
root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$root/scripts/lib/mariadb.sh"

work="$(mktemp -d /tmp/tovalin-crash.XXXXXX)"
load_pid=""
cleanup() {
  touch "$work/stop"
  if [ -n "$load_pid" ]; then
    kill "$load_pid" 2>/dev/null || true
  fi
  stop_mariadb
  rm -rf "$work"
}
trap cleanup EXIT

port="$(free_port)"
start_mariadb "$work/db" "$port"
export TOVALIN_ADMIN_HOST=127.0.0.1 TOVALIN_ADMIN_PORT="$port"
export TOVALIN_ADMIN_USER=tovalin_admin TOVALIN_ADMIN_PASSWORD="$MARIADB_ADMIN_PASSWORD"
export TOVALIN_ADMIN_DATABASE=crashboard TOVALIN_ADMIN_TLS_FINGERPRINT="$MARIADB_TLS_FINGERPRINT"
export XDG_CONFIG_HOME="$work/home"
echo crash-client-pw >"$work/client.pw"
"$admin_exe" create --client-user crash_client --client-password-file "$work/client.pw" \
  --page "$work/page.html" >/dev/null
"$admin_exe" prices set publish 10 modify 5 place 30 check-in 5 register 100 >/dev/null

# Registrations are limited per address; the players here all come from one.
forget_registrations() {
  mariadb --no-defaults --socket="$MARIADB_SOCKET" -uroot \
    -e 'DELETE FROM crashboard.tv_registration' >/dev/null 2>&1 || true
}

"$load_exe" 127.0.0.1 "$port" "$MARIADB_TLS_FINGERPRINT" crashboard crash_client \
  crash-client-pw tovalin_admin "$MARIADB_ADMIN_PASSWORD" 6 "$work/stop" &
load_pid=$!

kills=0
while [ "$kills" -lt "$kills_wanted" ]; do
  for _ in $(seq 1 $((RANDOM % 4 + 1))); do
    sleep 0.5
    forget_registrations
  done
  kill -9 "$MARIADB_PID"
  wait "$MARIADB_PID" 2>/dev/null || true
  kills=$((kills + 1))
  start_mariadb "$work/db" "$port"
  forget_registrations
  if ! "$admin_exe" check >"$work/check.txt" 2>&1; then
    echo "crash test: tovalin-admin check failed after kill $kills:" >&2
    cat "$work/check.txt" >&2
    exit 1
  fi
done
touch "$work/stop"
status=0
wait "$load_pid" || status=$?
load_pid=""
"$admin_exe" check || status=1
echo "crash test: $kills kills of the database server"
exit "$status"
