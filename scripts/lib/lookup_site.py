#!/usr/bin/env python3
"""A local stand-in for the player-lookup site, so the demo works offline.

  /playerDetail.php?serverName=<site code>&playerName=<role>
      a record page for a role the demo knows on that server; any other
      role is redirected to the site's error page, as the real site does
  /error.php?msg=...        the error page, showing the message
  /templates/ipv6man/      an IP-echo page answering 127.0.0.1

  lookup_site.py [--port N] [--port-file FILE] [--parent PID]
The port is written to stdout (and to FILE) once the site listens. With
--parent the site ends when that process is gone.
"""
import argparse
import hashlib
import html
import os
import random
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, unquote, urlsplit

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import demo_board  # noqa: E402

ERROR_ADDRESS = "/error.php?msg=%E6%9A%82%E6%97%A0%E6%95%B0%E6%8D%AE%EF%BC%81"
SERVER_BY_CODE = {code: server for server, code in demo_board.SERVERS}
HEROES = ["亚索", "盲僧", "寒冰射手", "九尾妖狐", "德邦总管", "无双剑姬", "暗夜猎手",
          "沙漠皇帝", "青钢影", "腕豪", "琴瑟仙女", "探险家", "熔岩巨兽", "曙光女神",
          "皮城女警", "虚空行者", "破败之王", "星籁歌姬", "逆羽", "幻翎"]

STYLE = """
body { margin: 0; background: #0b1630; color: #d8e2f0;
       font-family: "WenQuanYi Micro Hei", "Microsoft YaHei", sans-serif; }
.card { margin: 24px auto; max-width: 680px; border: 2px solid #c8a24a;
        background: linear-gradient(#12244a, #0b1630); padding: 20px 28px;
        box-shadow: 0 0 18px rgba(46, 196, 182, 0.35); }
h1 { color: #e6c36a; margin: 0 0 4px; font-size: 26px; }
.server { color: #2ec4b6; }
.tier { display: inline-block; margin: 12px 0; padding: 6px 14px;
        border: 1px solid #c8a24a; color: #e6c36a; font-size: 20px; }
.stats span { margin-right: 22px; }
table { width: 100%; border-collapse: collapse; margin-top: 14px; }
th { color: #e6c36a; text-align: left; border-bottom: 1px solid #c8a24a; padding: 4px; }
td { padding: 4px; border-bottom: 1px solid #1d3566; }
.win { color: #2ec4b6; } .loss { color: #e07a7a; }
.note { color: #7f93b5; font-size: 12px; margin-top: 14px; }
"""


def page(title, body):
    return (f'<!DOCTYPE html><html lang="zh-CN"><head><meta charset="utf-8">'
            f"<title>{html.escape(title)}</title><style>{STYLE}</style></head>"
            f'<body><div class="card">{body}</div></body></html>').encode("utf-8")


class Records:
    def __init__(self):
        self.tiers = {}
        for entry in demo_board.board_entries():
            self.tiers[(entry[0], entry[4])] = entry[1]
        for server, role in demo_board.FREE_ROLES:
            self.tiers.setdefault((server, role), None)

    def knows(self, server, role):
        return (server, role) in self.tiers

    def record_page(self, server, code, role):
        seed = hashlib.sha256(f"{code}\t{role}".encode("utf-8")).digest()
        rng = random.Random(seed)
        tier = self.tiers[(server, role)] or rng.choice(demo_board.TIERS[5:20])
        wins = rng.randint(40, 260)
        losses = rng.randint(30, 240)
        rate = round(100 * wins / (wins + losses))
        rows = []
        for i in range(10):
            won = rng.random() < wins / (wins + losses)
            k, d, a = rng.randint(0, 15), rng.randint(0, 11), rng.randint(0, 22)
            rows.append(
                f"<tr><td>{html.escape(rng.choice(HEROES))}</td>"
                f'<td class="{"win" if won else "loss"}">{"胜利" if won else "失败"}</td>'
                f"<td>{k}/{d}/{a}</td><td>{rng.randint(18, 44)}分钟</td>"
                f"<td>{i + 1}天前</td></tr>")
        body = (
            f"<h1>{html.escape(role)}</h1>"
            f'<div class="server">{html.escape(server)}（{html.escape(code)}）</div>'
            f'<div class="tier">单双排位：{html.escape(tier)} · {rng.randint(0, 99)}胜点</div>'
            f'<div class="stats"><span>本赛季 {wins}胜 {losses}负</span>'
            f"<span>胜率 {rate}%</span><span>常用位置：{rng.choice(demo_board.POSITIONS[:5])}"
            f"</span></div>"
            f"<table><tr><th>英雄</th><th>结果</th><th>击杀/死亡/助攻</th><th>时长</th>"
            f"<th>时间</th></tr>{''.join(rows)}</table>"
            f'<div class="note">Tovalin 演示用战绩查询，数据为虚构。</div>')
        return page(f"{role} - 战绩查询", body)


class Handler(BaseHTTPRequestHandler):
    records = None

    def log_message(self, format, *args):
        pass

    def send(self, status, body, content_type="text/html; charset=utf-8", location=None):
        self.send_response(status)
        if location:
            self.send_header("Location", location)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        parts = urlsplit(self.path)
        query = parse_qs(parts.query, keep_blank_values=True)
        if parts.path == "/playerDetail.php":
            code = query.get("serverName", [""])[0]
            role = query.get("playerName", [""])[0]
            server = SERVER_BY_CODE.get(code)
            if server and self.records.knows(server, role):
                self.send(200, self.records.record_page(server, code, role))
            else:
                self.send(302, b"", location=ERROR_ADDRESS)
        elif parts.path == "/error.php":
            message = query.get("msg", [""])[0]
            self.send(200, page(message, f"<h1>{html.escape(message)}</h1>"))
        elif parts.path == "/templates/ipv6man/":
            self.send(200, b"<script>var ipaddress = '127.0.0.1';</script>")
        else:
            self.send(404, page("404", f"<h1>404</h1><p>{html.escape(unquote(parts.path))}</p>"))


def watch_parent(pid, server):
    while True:
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            break
        except PermissionError:
            pass
        time.sleep(1)
    server.shutdown()


def main():
    parser = argparse.ArgumentParser(description="local player-lookup site for the demo")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--port-file")
    parser.add_argument("--parent", type=int)
    args = parser.parse_args()

    Handler.records = Records()
    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    port = server.server_address[1]
    if args.port_file:
        with open(args.port_file + ".tmp", "w") as f:
            f.write(f"{port}\n")
        os.replace(args.port_file + ".tmp", args.port_file)
    print(port, flush=True)
    if args.parent:
        threading.Thread(target=watch_parent, args=(args.parent, server), daemon=True).start()
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    server.server_close()


if __name__ == "__main__":
    main()
