# The demo board database, made with tovalin-admin. Source this file after
# mariadb.sh and build.sh: it uses MARIADB_PORT, MARIADB_ADMIN_PASSWORD,
# MARIADB_TLS_FINGERPRINT and the programs in BUILD_DIR. The admin account
# goes in through the operator's port (MARIADB_EXTRA_PORT) where the server
# has one, so it gets in while players' connections fill the server; the page
# still names the players' port.

demo_db_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

# demo_sql ARGS...: the mariadb client as the admin account.
demo_sql() {
  mariadb --no-defaults -h127.0.0.1 -P"${MARIADB_EXTRA_PORT:-$MARIADB_PORT}" -utovalin_admin \
    -p"$MARIADB_ADMIN_PASSWORD" --default-character-set=utf8mb4 "$@"
}

# demo_admin DATABASE ARGS...: tovalin-admin on DATABASE as the admin account.
demo_admin() {
  local database="$1"
  shift
  TOVALIN_ADMIN_HOST=127.0.0.1 TOVALIN_ADMIN_PORT="${MARIADB_EXTRA_PORT:-$MARIADB_PORT}" \
    TOVALIN_ADMIN_USER=tovalin_admin TOVALIN_ADMIN_PASSWORD="$MARIADB_ADMIN_PASSWORD" \
    TOVALIN_ADMIN_TLS_FINGERPRINT="$MARIADB_TLS_FINGERPRINT" \
    TOVALIN_ADMIN_DATABASE="$database" "$BUILD_DIR/bin/tovalin-admin" "$@"
}

# make_demo_board DATABASE CLIENT_USER CLIENT_HOST PASSWORD_FILE PAGE [PAGE_HOST]
# Creates DATABASE with its published account and writes the bootstrap page
# to PAGE (pinning the server's certificate; PAGE_HOST: the hosts it names,
# default the server's); then the prices, texts and ads,
# the generated board, and the accounts demo / demo123 (a pending notice) and
# player2 / player123 (the entry 腕豪 on 班德尔城, referred by demo), stored as
# registrations store them.
make_demo_board() {
  local database="$1" client_user="$2" client_host="$3" password_file="$4" page="$5"
  local page_host="${6:-}"
  demo_admin "$database" create --client-user "$client_user" --client-host "$client_host" \
    --client-password-file "$password_file" --page "$page" --page-port "$MARIADB_PORT" \
    ${page_host:+--page-host "$page_host"} >/dev/null
  demo_sql "$database" <"$demo_db_root/db/demo-data.sql"
  python3 "$demo_db_root/scripts/lib/demo_board.py" sql | demo_sql "$database"
  printf '%s\n%s\n' demo123 亚索 |
    demo_admin "$database" account add demo --question 你最喜欢的英雄？ --coins 100 >/dev/null
  printf '%s\n%s\n' player123 希望小学 |
    demo_admin "$database" account add player2 --question 你的小学名字？ --coins 60 >/dev/null
  demo_sql "$database" -e "
    UPDATE user SET User_tishi = '欢迎使用Tovalin！这是一条来自服务器的通知。'
      WHERE User_id = 'demo';
    UPDATE user SET User_tuijian = 'demo', User_name = '腕豪', User_fuwuqi = '班德尔城'
      WHERE User_id = 'player2';"
}

# fill_recommended_bar DATABASE: when today's recommended bar (the database
# server's day) is empty, three top entries take a place in it.
fill_recommended_bar() {
  local database="$1"
  if [ "$(demo_sql -N "$database" -e 'SELECT COUNT(*) FROM fuwu WHERE tuijian = tv_today()')" = 0 ]; then
    demo_sql "$database" -e "
      UPDATE fuwu SET tuijian = tv_today() WHERE fenduan IN ('最强王者', '超凡大师')
      ORDER BY id LIMIT 3;"
  fi
}
