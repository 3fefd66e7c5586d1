#!/usr/bin/env python3
"""Writes a seed for the local service with a large room tree.

The accounts, games, site values and the rooms of seed.json are kept; more
categories with generated rooms are added after them, so that the lobby's
room tree looks like the service's. Deterministic: the same arguments give
the same file.

    make_room_seed.py ROOMS OUT.json        (e.g. 200 -> seed-hall.json,
                                            10000 for the tree benchmark)
"""
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

GROUPS = ["热点推荐", "游戏专区", "热点活动", "最近访问", "新人推荐", "唱歌频道", "聊天交友",
          "情感电台", "舞蹈才艺", "明星主播", "地区频道", "校园之声", "深夜陪伴", "相亲大厅"]
WORDS = ["星光", "午夜", "梦想", "快乐", "音乐", "蓝色", "甜蜜", "时光", "青春", "月亮",
         "清风", "彩虹", "琴声", "心语", "微笑", "阳光", "花园", "海岸", "故事", "旋律"]
PLACES = ["大道", "电台", "小屋", "广场", "驿站", "舞台", "咖啡", "港湾", "剧场", "森林"]


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    total = int(sys.argv[1])
    out = sys.argv[2]
    with open(os.path.join(HERE, "seed.json"), encoding="utf-8") as f:
        seed = json.load(f)
    servers = seed["room_servers"]
    have = sum(len(c.get("rooms", [])) for c in seed["categories"])
    remaining = max(0, total - have)
    per_group = max(1, -(-remaining // len(GROUPS)))
    room_id = 100000
    for g, name in enumerate(GROUPS):
        if remaining <= 0:
            break
        cat_id = 1000 + g
        category = {"id": cat_id, "name": name, "kind": 0,
                    "link": "{web}/hall.html?node=%d" % cat_id, "rooms": []}
        if g == 0:
            category["flags"] = 2  # opened when the tree is filled
        for i in range(min(per_group, remaining)):
            n = room_id - 100000
            category["rooms"].append({
                "id": room_id,
                "name": WORDS[n % len(WORDS)] + PLACES[(n // len(WORDS)) % len(PLACES)] + str(n // 200 or ""),
                "style": n % 6,
                "server": servers[n % len(servers)],
                "kind": 1,
                "link": "{web}/room.html?rid=%d" % room_id,
                # 0x20: members may queue for the microphones; 0x1 public chat blocked.
                "flags": 0x20 | (1 if n % 37 == 0 else 0),
            })
            room_id += 1
            remaining -= 1
        seed["categories"].append(category)
    with open(out, "w", encoding="utf-8") as f:
        json.dump(seed, f, ensure_ascii=False, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()
