# Throwaway or kept MariaDB servers for tests and the demo. Source this file.
# start_mariadb DIR: starts mariadbd on DIR (initialising it when new) with a
# unix socket in DIR and a free loopback port; sets MARIADB_PID, MARIADB_PORT,
# MARIADB_SOCKET and creates the admin account tovalin_admin@127.0.0.1 with
# the password in MARIADB_ADMIN_PASSWORD.

MARIADB_ADMIN_PASSWORD="${MARIADB_ADMIN_PASSWORD:-tovalin-admin}"

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

start_mariadb() {
  local dir="$1"
  local port="${2:-$(free_port)}"
  mkdir -p "$dir"
  dir="$(cd "$dir" && pwd)"
  local user
  user="$(id -un)"
  if [ ! -d "$dir/data/mysql" ]; then
    mariadb-install-db --no-defaults --datadir="$dir/data" --user="$user" \
      --auth-root-authentication-method=normal --skip-test-db >"$dir/install.log" 2>&1
  fi
  MARIADB_SOCKET="$dir/mariadb.sock"
  MARIADB_PORT="$port"
  mariadbd --no-defaults --datadir="$dir/data" --socket="$MARIADB_SOCKET" \
    --port="$MARIADB_PORT" --bind-address=127.0.0.1 --user="$user" \
    --pid-file="$dir/mariadb.pid" --log-error="$dir/error.log" \
    --skip-name-resolve --max-connections=500 \
    --innodb-buffer-pool-size=256M --innodb-flush-log-at-trx-commit=2 \
    --character-set-server=utf8mb4 >/dev/null 2>&1 &
  MARIADB_PID=$!
  echo "$MARIADB_PID" >"$dir/server.pid"
  echo "$MARIADB_PORT" >"$dir/server.port"
  local i
  for i in $(seq 1 120); do
    if mariadb --no-defaults --socket="$MARIADB_SOCKET" -uroot -e 'select 1' >/dev/null 2>&1; then
      break
    fi
    if ! kill -0 "$MARIADB_PID" 2>/dev/null; then
      echo "mariadbd did not start; see $dir/error.log" >&2
      return 1
    fi
    sleep 0.5
  done
  mariadb --no-defaults --socket="$MARIADB_SOCKET" -uroot -e \
    "CREATE USER IF NOT EXISTS 'tovalin_admin'@'127.0.0.1' IDENTIFIED BY '$MARIADB_ADMIN_PASSWORD';
     GRANT ALL ON *.* TO 'tovalin_admin'@'127.0.0.1' WITH GRANT OPTION;"
}

stop_mariadb() {
  if [ -n "${MARIADB_PID:-}" ] && kill -0 "$MARIADB_PID" 2>/dev/null; then
    kill "$MARIADB_PID"
    local i
    for i in $(seq 1 60); do
      kill -0 "$MARIADB_PID" 2>/dev/null || break
      sleep 0.5
    done
    kill -9 "$MARIADB_PID" 2>/dev/null || true
  fi
  MARIADB_PID=""
}
