# A three-node MariaDB Galera cluster on loopback for tests, benches and the
# demo. Source this file (it sources mariadb.sh).
#
# cluster_start DIR   starts nodes 1-3 (making them the first time): node N
#                     keeps its data in DIR/nodeN, serves clients on the port
#                     in DIR/nodeN/server.port; all nodes share one TLS
#                     certificate (DIR/server-cert.pem). Sets CLUSTER_PORTS
#                     ("p1,p2,p3"), CLUSTER_HOSTS ("127.0.0.1:p1,..."),
#                     CLUSTER_EXTRA_PORTS (each node's operator port, as
#                     MARIADB_EXTRA_PORT of mariadb.sh) and
#                     MARIADB_TLS_FINGERPRINT, and makes the admin account.
# cluster_stop DIR    stops every node.
# cluster_kill_node DIR N   SIGKILLs node N.
# cluster_start_node DIR N  starts node N again; a node that was killed is
#                     first asked for its last committed position
#                     (--wsrep-recover) so it rejoins by incremental transfer.
# cluster_status DIR  prints each node's pid, port and wsrep state.
#
# The nodes run as the mysql user: a joiner's rsync transfer must read and
# write the data folders as the same user that owns them.

source "$(dirname "${BASH_SOURCE[0]}")/mariadb.sh"

# As root the nodes drop to mysql; anyone else runs them as themselves.
if [ "$(id -u)" = 0 ]; then
  CLUSTER_USER="${CLUSTER_USER:-mysql}"
else
  CLUSTER_USER="${CLUSTER_USER:-$(id -un)}"
fi
GALERA_PROVIDER="${GALERA_PROVIDER:-/usr/lib/galera/libgalera_smm.so}"

cluster_as_user() {
  if [ "$(id -un)" = "$CLUSTER_USER" ]; then
    "$@"
  else
    runuser -u "$CLUSTER_USER" -- "$@"
  fi
}

cluster_sql() {
  local dir="$1" n="$2"
  shift 2
  mariadb --no-defaults --socket="$dir/node$n/mariadb.sock" -uroot "$@"
}

# Ports are chosen once and kept, so a restarted node is found where it was.
cluster_ports() {
  local dir="$1" n kind
  for n in 1 2 3; do
    for kind in server extra galera ist sst; do
      if [ ! -s "$dir/node$n/$kind.port" ]; then
        free_port >"$dir/node$n/$kind.port"
      fi
    done
  done
  CLUSTER_PORTS="$(cat "$dir"/node{1,2,3}/server.port | paste -sd,)"
  CLUSTER_HOSTS="$(sed 's/^/127.0.0.1:/' "$dir"/node{1,2,3}/server.port | paste -sd,)"
  CLUSTER_EXTRA_PORTS="$(cat "$dir"/node{1,2,3}/extra.port | paste -sd,)"
  export CLUSTER_PORTS CLUSTER_HOSTS CLUSTER_EXTRA_PORTS
}

cluster_gcomm() {
  local dir="$1"
  sed 's/^/127.0.0.1:/' "$dir"/node{1,2,3}/galera.port | paste -sd,
}

cluster_node_pid() {
  local pid
  pid="$(cat "$1/node$2/mariadb.pid" 2>/dev/null || true)"
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    echo "$pid"
  fi
}

# cluster_launch DIR N [extra mariadbd options...]: starts node N in the background.
cluster_launch() {
  local dir="$1" n="$2"
  shift 2
  local node="$dir/node$n"
  local galera ist sst
  galera="$(cat "$node/galera.port")"
  ist="$(cat "$node/ist.port")"
  sst="$(cat "$node/sst.port")"
  cluster_as_user mariadbd --no-defaults --datadir="$node/data" \
    --socket="$node/mariadb.sock" --port="$(cat "$node/server.port")" \
    --bind-address=127.0.0.1 --pid-file="$node/mariadb.pid" --log-error="$node/error.log" \
    --skip-name-resolve --max-connections=500 \
    --connect-timeout=5 --extra-port="$(cat "$node/extra.port")" --extra-max-connections=10 \
    --proxy-protocol-networks=127.0.0.1 --event-scheduler=ON \
    --innodb-buffer-pool-size=128M --innodb-flush-log-at-trx-commit=1 \
    --character-set-server=utf8mb4 \
    --ssl-cert="$dir/server-cert.pem" --ssl-key="$dir/server-key.pem" \
    --binlog-format=ROW --innodb-autoinc-lock-mode=2 \
    --wsrep-on=ON --wsrep-provider="$GALERA_PROVIDER" \
    --wsrep-cluster-name=tovalin --wsrep-cluster-address="gcomm://$(cluster_gcomm "$dir")" \
    --wsrep-node-name="node$n" --wsrep-node-address=127.0.0.1 \
    --wsrep-node-incoming-address="127.0.0.1:$(cat "$node/server.port")" \
    --wsrep-provider-options="gmcast.listen_addr=tcp://127.0.0.1:$galera;ist.recv_addr=127.0.0.1:$ist;evs.suspect_timeout=PT3S;evs.inactive_timeout=PT6S" \
    --wsrep-sst-method=rsync --wsrep-sst-receive-address="127.0.0.1:$sst" \
    --wsrep-mode=REQUIRED_PRIMARY_KEY --wsrep-slave-threads=4 \
    "$@" >/dev/null 2>&1 &
}

cluster_wait_synced() {
  local dir="$1" n="$2" i state
  for i in $(seq 1 240); do
    state="$(cluster_sql "$dir" "$n" -N -e "SHOW STATUS LIKE 'wsrep_local_state_comment'" \
      2>/dev/null | cut -f2 || true)"
    if [ "$state" = Synced ]; then
      return 0
    fi
    sleep 0.5
  done
  echo "cluster node $n did not reach Synced; see $dir/node$n/error.log" >&2
  return 1
}

cluster_start() {
  local dir="$1" n
  mkdir -p "$dir"
  dir="$(cd "$dir" && pwd)"
  for n in 1 2 3; do
    mkdir -p "$dir/node$n"
  done
  chmod 755 "$dir"
  server_certificate "$dir"
  chmod 644 "$dir/server-cert.pem"
  cluster_ports "$dir"
  chown -R "$CLUSTER_USER" "$dir"/node{1,2,3} "$dir/server-key.pem"
  chmod 600 "$dir/server-key.pem"
  local fresh=0
  if [ ! -d "$dir/node1/data/mysql" ]; then
    fresh=1
    cluster_as_user mariadb-install-db --no-defaults --datadir="$dir/node1/data" \
      --auth-root-authentication-method=normal --skip-test-db >"$dir/node1/install.log" 2>&1
  else
    # Restarting the whole cluster: node 1 starts the group again.
    sed -i 's/^safe_to_bootstrap:.*/safe_to_bootstrap: 1/' "$dir/node1/data/grastate.dat"
  fi
  if [ -z "$(cluster_node_pid "$dir" 1)" ]; then
    cluster_launch "$dir" 1 --wsrep-new-cluster
  fi
  cluster_wait_synced "$dir" 1
  for n in 2 3; do
    if [ -z "$(cluster_node_pid "$dir" "$n")" ]; then
      mkdir -p "$dir/node$n/data"
      chown "$CLUSTER_USER" "$dir/node$n/data"
      cluster_launch "$dir" "$n"
    fi
  done
  for n in 2 3; do
    cluster_wait_synced "$dir" "$n"
  done
  if [ "$fresh" = 1 ]; then
    cluster_sql "$dir" 1 -e \
      "CREATE USER IF NOT EXISTS 'tovalin_admin'@'127.0.0.1' IDENTIFIED BY '$MARIADB_ADMIN_PASSWORD';
       GRANT ALL ON *.* TO 'tovalin_admin'@'127.0.0.1' WITH GRANT OPTION;"
  fi
}

cluster_kill_node() {
  local pid
  pid="$(cluster_node_pid "$1" "$2")"
  if [ -n "$pid" ]; then
    kill -9 "$pid"
    while kill -0 "$pid" 2>/dev/null; do sleep 0.1; done
  fi
}

# A killed node's grastate says position -1; the recovered position from its
# InnoDB log lets it ask the group for the missing writesets only.
cluster_start_node() {
  local dir="$1" n="$2"
  dir="$(cd "$dir" && pwd)"
  # Two starts of one node at once would fight over its ports and data.
  exec {lock_fd}>"$dir/node$n.lock"
  flock "$lock_fd"
  if [ -n "$(cluster_node_pid "$dir" "$n")" ]; then
    flock -u "$lock_fd"
    return 0
  fi
  local log="$dir/node$n/recover.log"
  rm -f "$log"
  cluster_as_user mariadbd --no-defaults --datadir="$dir/node$n/data" \
    --log-error="$log" --wsrep-on=ON --wsrep-provider="$GALERA_PROVIDER" \
    --wsrep-cluster-address="gcomm://$(cluster_gcomm "$dir")" --wsrep-sst-method=rsync \
    --binlog-format=ROW --innodb-autoinc-lock-mode=2 --wsrep-recover >/dev/null 2>&1 || true
  local position
  position="$(sed -n 's/.*WSREP: Recovered position: *//p' "$log" 2>/dev/null | tail -n 1)"
  if [ -n "$position" ]; then
    cluster_launch "$dir" "$n" --wsrep-start-position="$position"
  else
    cluster_launch "$dir" "$n"
  fi
  local status=0
  cluster_wait_synced "$dir" "$n" || status=$?
  flock -u "$lock_fd"
  return $status
}

cluster_stop() {
  local dir="$1" n pid i
  for n in 3 2 1; do
    pid="$(cluster_node_pid "$dir" "$n")"
    [ -n "$pid" ] || continue
    kill "$pid"
    for i in $(seq 1 120); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.5
    done
    kill -9 "$pid" 2>/dev/null || true
  done
}

cluster_status() {
  local dir="$1" n pid
  for n in 1 2 3; do
    pid="$(cluster_node_pid "$dir" "$n")"
    if [ -z "$pid" ]; then
      echo "node$n stopped (port $(cat "$dir/node$n/server.port" 2>/dev/null))"
      continue
    fi
    echo "node$n pid $pid port $(cat "$dir/node$n/server.port")" \
      "operator port $(cat "$dir/node$n/extra.port") $(cluster_sql "$dir" "$n" -N -e \
      "SHOW STATUS WHERE Variable_name IN ('wsrep_local_state_comment','wsrep_cluster_size')" |
      tr '\t\n' '= ')"
  done
}
