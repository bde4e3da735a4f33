#!/usr/bin/env python3
"""The demo board: its entries and the role names the local lookup site knows.

Everything is generated from a fixed seed, so every run makes the same board.
  demo_board.py sql     SQL inserting the board entries and counting them (UTF-8)
  demo_board.py roles   every role the lookup site knows, "server<TAB>role"
  demo_board.py free    the known roles no entry uses yet, "server<TAB>role"
"""
import random
import sys

# Game server shown to players -> the lookup site's code for it.
SERVERS = [
    ("艾欧尼亚", "电信一"), ("祖安", "电信二"), ("诺克萨斯", "电信三"),
    ("班德尔城", "电信四"), ("皮尔特沃夫", "电信五"), ("战争学院", "电信六"),
    ("巨神峰", "电信七"), ("雷瑟守备", "电信八"), ("裁决之地", "电信九"),
    ("黑色玫瑰", "电信十"), ("暗影岛", "电信十一"), ("钢铁烈阳", "电信十二"),
    ("均衡教派", "电信十三"), ("水晶之痕", "电信十四"), ("影流", "电信十五"),
    ("守望之海", "电信十六"), ("征服之海", "电信十七"), ("卡拉曼达", "电信十八"),
    ("皮城警备", "电信十九"), ("比尔吉沃特", "网通一"), ("德玛西亚", "网通二"),
    ("弗雷尔卓德", "网通三"), ("无畏先锋", "网通四"), ("恕瑞玛", "网通五"),
    ("扭曲丛林", "网通六"), ("巨龙之巢", "网通七"), ("教育专区", "教育一"),
]

TIERS = ["青铜5", "青铜4", "青铜3", "青铜2", "青铜1", "白银5", "白银4", "白银3",
         "白银2", "白银1", "黄金5", "黄金4", "黄金3", "黄金2", "黄金1", "铂金5",
         "铂金4", "铂金3", "铂金2", "铂金1", "钻石5", "钻石4", "钻石3", "钻石2",
         "钻石1", "超凡大师", "最强王者"]
POSITIONS = ["上单", "中单", "打野", "辅助", "ADC", "全部"]

INTROS = [
    "稳定上分，欢迎组排", "夜猫子，晚上十点后在线", "只玩排位，不送不挂",
    "会玩辅助，求个靠谱AD", "打野节奏型，带你飞", "新赛季冲分中，求车队",
    "佛系玩家，开心就好", "周末全天在线", "语音开黑，沟通第一",
    "绝活哥一枚，英雄池深", "上班族，工作日晚上玩", "心态好，逆风不投",
    "想找固定双排队友", "练新英雄中，输了别骂", "团战指挥，听我的能赢",
]

NAME_HEADS = ["疾风", "暗夜", "无双", "九尾", "星籁", "寒冰", "琴瑟", "蒸汽", "刀锋",
              "虚空", "曙光", "熔岩", "离群", "深渊", "荒漠", "沙漠", "破败", "逆羽",
              "幻翎", "魔法", "含羞", "青钢", "北境", "南风", "落雪", "流光", "孤狼",
              "白夜", "青山", "烟雨", "长风", "星河", "赤焰", "霜月", "云端", "暮色"]
NAME_TAILS = ["剑豪", "猎手", "剑姬", "妖狐", "歌姬", "射手", "仙女", "机器人", "之影",
              "行者", "女神", "巨兽", "之刺", "巨口", "屠夫", "皇帝", "之王", "少年",
              "丶", "小七", "不回头", "很慌", "在路上", "也上分", "没有蓝", "打团",
              "守望者", "老司机", "的风", "的梦"]
ASCII_NAMES = ["Uzi丶Fan", "LuckyDog", "Faker迷弟", "Miss丶K", "TheShy粉",
               "RookieMid", "xiaohu上分", "AD_Carry", "Ning大师", "Doinb加油"]

# The existing demo account player2 owns this entry.
PLAYER2_ENTRY = ("班德尔城", "钻石3", "上单", "52098469", "腕豪", "只玩排位，不送不挂")

# Roles the lookup site knows that no entry uses: a new demo player
# publishes one of these (the site refuses names it does not know).
FREE_ROLES = [
    ("艾欧尼亚", "星河漫游者"),
    ("祖安", "夜雨听风"),
    ("黑色玫瑰", "Moon Fox"),
    ("德玛西亚", "北境·守望"),
    ("教育专区", "Tovalin新人"),
    ("战争学院", "青山不改"),
]

ENTRY_COUNT = 360


def board_entries():
    """(server, tier, position, qq, role, intro) rows, oldest first."""
    rng = random.Random(20261215)
    names = [h + t for h in NAME_HEADS for t in NAME_TAILS] + ASCII_NAMES
    rng.shuffle(names)
    taken = {(s, r) for s, r in FREE_ROLES} | {(PLAYER2_ENTRY[0], PLAYER2_ENTRY[4])}
    # Middle tiers are the crowded ones.
    weights = [3 if 5 <= i <= 19 else 2 if i < 25 else 1 for i in range(len(TIERS))]
    entries = []
    for i in range(ENTRY_COUNT):
        # Every server, tier and position appears; the rest at random.
        server = SERVERS[i][0] if i < len(SERVERS) else rng.choice(SERVERS)[0]
        tier = TIERS[i] if i < len(TIERS) else rng.choices(TIERS, weights)[0]
        position = POSITIONS[i % len(POSITIONS)] if i < 12 else rng.choice(POSITIONS)
        role = names.pop()
        while (server, role) in taken:
            role = names.pop()
        taken.add((server, role))
        qq = str(rng.randint(10000000, 2999999999))
        entries.append((server, tier, position, qq, role, rng.choice(INTROS)))
    entries.insert(ENTRY_COUNT // 2, PLAYER2_ENTRY)
    return entries


def known_roles():
    """(server, role) pairs the lookup site has a record for."""
    return [(e[0], e[4]) for e in board_entries()] + FREE_ROLES


def sql_text(value):
    return "'" + value.replace("\\", "\\\\").replace("'", "''") + "'"


def board_sql():
    rows = board_entries()
    out = ["-- Demo board entries, written by scripts/lib/demo_board.py.",
           "SET NAMES utf8mb4;"]
    for start in range(0, len(rows), 60):
        chunk = rows[start:start + 60]
        out.append("INSERT INTO `fuwu` (`fuwuqi`,`fenduan`,`weizhi`,`qq`,`weixin`,`geyan`) VALUES")
        out.append(",\n".join("  (" + ",".join(sql_text(v) for v in row) + ")" for row in chunk) + ";")
    # Rows inserted here are not counted as publishing counts them.
    out.append("CALL tv_recount_board();")
    return "\n".join(out) + "\n"


def main(argv):
    what = argv[1] if len(argv) > 1 else ""
    if what == "sql":
        sys.stdout.write(board_sql())
    elif what == "roles":
        sys.stdout.write("".join(f"{s}\t{r}\n" for s, r in known_roles()))
    elif what == "free":
        sys.stdout.write("".join(f"{s}\t{r}\n" for s, r in FREE_ROLES))
    else:
        sys.stderr.write("usage: demo_board.py sql|roles|free\n")
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
