# A per-source front for the players' port: HAProxy in TCP mode, one
# listening port per database server, every port counting one table of
# source addresses. A source may hold FRONT_MAX_PER_SOURCE connections at
# once (50) and open FRONT_NEW_PER_SOURCE in any 10 s (100); more are closed
# before the server sees them. Each connection reaches its server with a
# PROXY header (v2), so the server (proxy_protocol_networks naming the
# front's address) sees the player's own address, as the guard and the
# registration share count by it. Source this file.
#
# front_config ADDRESS PORT=BACKEND...  prints the configuration: one
#                     frontend per pair, listening on ADDRESS:PORT and
#                     passing to BACKEND ("host:port"). The operator's port
#                     is not fronted.
# front_start DIR BACKEND...      writes DIR/haproxy.cfg for free loopback
#                     ports, starts HAProxy, sets FRONT_PORTS ("p1,p2,...").
# front_stop DIR                  stops it.

FRONT_MAX_PER_SOURCE="${FRONT_MAX_PER_SOURCE:-50}"
FRONT_NEW_PER_SOURCE="${FRONT_NEW_PER_SOURCE:-100}"

front_config() {
  local address="$1"
  shift
  local place=0 pair
  cat <<EOF
global
    maxconn 4096

defaults
    mode tcp
    timeout connect 5s
    # A signed-in player's connection idles between calls; the server's
    # wait_timeout ends it, not the front.
    timeout client 8h
    timeout server 8h

# Source addresses of every players' port, together: a source cannot take
# more by spreading over the nodes.
backend per_source
    stick-table type ipv6 size 1m expire 60s store conn_cur,conn_rate(10s)
EOF
  for pair in "$@"; do
    cat <<EOF

frontend players$place
    bind $address:${pair%%=*}
    tcp-request connection track-sc0 src table per_source
    tcp-request connection reject if { sc0_conn_cur(per_source) gt $FRONT_MAX_PER_SOURCE }
    tcp-request connection reject if { sc0_conn_rate(per_source) gt $FRONT_NEW_PER_SOURCE }
    default_backend server$place

backend server$place
    server server$place ${pair#*=} send-proxy-v2
EOF
    place=$((place + 1))
  done
}

front_start() {
  local dir="$1"
  shift
  mkdir -p "$dir"
  dir="$(cd "$dir" && pwd)"
  local pairs=() ports=() backend port i
  for backend in "$@"; do
    port="$(free_port)"
    ports+=("$port")
    pairs+=("$port=$backend")
  done
  front_config 127.0.0.1 "${pairs[@]}" >"$dir/haproxy.cfg"
  haproxy -c -q -f "$dir/haproxy.cfg"
  haproxy -D -p "$dir/haproxy.pid" -f "$dir/haproxy.cfg"
  for port in "${ports[@]}"; do
    for i in $(seq 1 100); do
      if [ -n "$(ss -Hltn "sport = :$port")" ]; then
        break
      fi
      sleep 0.1
    done
  done
  FRONT_PORTS="$(printf '%s\n' "${ports[@]}" | paste -sd,)"
  export FRONT_PORTS
}

front_stop() {
  local pid
  pid="$(cat "$1/haproxy.pid" 2>/dev/null || true)"
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid"
    while kill -0 "$pid" 2>/dev/null; do sleep 0.1; done
  fi
}
