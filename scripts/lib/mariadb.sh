# Throwaway or kept MariaDB servers for tests and the demo. Source this file.
# start_mariadb DIR: starts mariadbd on DIR (initialising it when new) with a
# unix socket in DIR and a free loopback port; sets MARIADB_PID, MARIADB_PORT,
# MARIADB_SOCKET and creates the admin account tovalin_admin@127.0.0.1 with
# the password in MARIADB_ADMIN_PASSWORD. The server speaks TLS with a
# self-signed certificate made in DIR the first time; MARIADB_TLS_FINGERPRINT
# is its SHA-1 fingerprint in hex (what the client library pins),
# MARIADB_TLS_CERT its file.
#
# Whoever reaches the port can hold a connection in its handshake; the server
# ends one that has not logged in after 5 s (connect_timeout), and the
# operator has a loopback port of their own that players' connections never
# count against (extra_port, 10 connections): MARIADB_EXTRA_PORT. No thread
# pool: under it the db tests ran about 40% longer. A front on loopback
# (scripts/lib/front.sh) may name each player's own address in a PROXY
# header; connections straight to the port need none.

MARIADB_ADMIN_PASSWORD="${MARIADB_ADMIN_PASSWORD:-tovalin-admin}"

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

# server_certificate DIR: makes DIR/server-cert.pem and its key once; sets
# MARIADB_TLS_CERT and MARIADB_TLS_FINGERPRINT.
server_certificate() {
  local dir="$1"
  MARIADB_TLS_CERT="$dir/server-cert.pem"
  if [ ! -s "$MARIADB_TLS_CERT" ] || [ ! -s "$dir/server-key.pem" ]; then
    (umask 077 && openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj /CN=tovalin-db \
      -keyout "$dir/server-key.pem" -out "$MARIADB_TLS_CERT" >"$dir/openssl.log" 2>&1)
  fi
  MARIADB_TLS_FINGERPRINT="$(openssl x509 -noout -fingerprint -sha1 -in "$MARIADB_TLS_CERT" |
    sed 's/^.*=//; s/://g')"
  export MARIADB_TLS_FINGERPRINT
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
  server_certificate "$dir"
  MARIADB_SOCKET="$dir/mariadb.sock"
  MARIADB_PORT="$port"
  MARIADB_EXTRA_PORT="$(cat "$dir/server.extra-port" 2>/dev/null || true)"
  while [ -z "$MARIADB_EXTRA_PORT" ] || [ "$MARIADB_EXTRA_PORT" = "$MARIADB_PORT" ]; do
    MARIADB_EXTRA_PORT="$(free_port)"
  done
  export MARIADB_EXTRA_PORT
  mariadbd --no-defaults --datadir="$dir/data" --socket="$MARIADB_SOCKET" \
    --port="$MARIADB_PORT" --bind-address=127.0.0.1 --user="$user" \
    --pid-file="$dir/mariadb.pid" --log-error="$dir/error.log" \
    --skip-name-resolve --max-connections=500 \
    --connect-timeout=5 \
    --extra-port="$MARIADB_EXTRA_PORT" --extra-max-connections=10 \
    --proxy-protocol-networks=127.0.0.1 --event-scheduler=ON \
    --innodb-buffer-pool-size=256M --innodb-flush-log-at-trx-commit=1 \
    --character-set-server=utf8mb4 \
    --ssl-cert="$MARIADB_TLS_CERT" --ssl-key="$dir/server-key.pem" >/dev/null 2>&1 &
  MARIADB_PID=$!
  echo "$MARIADB_PID" >"$dir/server.pid"
  echo "$MARIADB_PORT" >"$dir/server.port"
  echo "$MARIADB_EXTRA_PORT" >"$dir/server.extra-port"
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
