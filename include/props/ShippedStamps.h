// The stamp catalogue the installation ships (seal.xml, drawn at build
// time) and the service's copy of its prices and scopes: one table, so the
// price a member sees is the price the service takes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace shipped_stamps {

struct Group {
  int index;             // the group key
  const char* caption;   // the tab caption
  int stampType;         // 1 room stamp, 0 site-wide stamp
  std::uint32_t colour;  // the pictures' colour (RGB)
  int firstId;
  int count;  // odd ids from firstId
};

inline constexpr std::array<Group, 4> kGroups{{
    {1, "身份", 1, 0xD0343A, 10001, 23},
    {2, "娱乐", 1, 0xE07B00, 20001, 24},
    {3, "时尚", 1, 0xC0307F, 30001, 24},
    {4, "尊贵", 0, 0x8A5A00, 40001, 24},
}};
// The noble group's first stamp, shown before the others.
inline constexpr int kCrownId = 40057;

inline constexpr const char* kNames[4][24] = {
    {"老婆", "老公", "皇上", "皇后", "公主", "王子", "大侠", "女神", "男神", "宝贝", "领导", "老板",
     "大哥", "大姐", "师父", "徒弟", "军师", "将军", "丞相", "掌柜", "村长", "校花", "班长", ""},
    {"开心果", "麦霸", "歌神", "话痨", "吃货", "段子手", "夜猫子", "萌新", "学霸",   "戏精",   "暖男",   "逗比",
     "土豪",   "路痴", "宅男", "宅女", "学渣", "网红",   "主播",   "粉丝", "捧场王", "气氛组", "潜水员", "小透明"},
    {"潮人", "型男", "美女", "帅哥", "达人", "靓仔", "甜心", "酷哥", "辣妹", "文青", "模特", "明星",
     "偶像", "天使", "精灵", "仙女", "王者", "高手", "大神", "新星", "贵宾", "绅士", "淑女", "达令"},
    {"天王", "天后", "霸主", "帝王", "女皇", "亲王", "公爵", "侯爵", "伯爵", "子爵", "男爵", "骑士",
     "元帅", "宗师", "圣者", "神将", "龙王", "凤凰", "麒麟", "玄武", "朱雀", "白虎", "青龙", "财神"},
};

struct Stamp {
  int id;
  int group;     // 0..3
  int position;  // within the group's ids, -1 for the crown
  const char* name;
  int price;
  int stampType;
};

// A stamp of the shipped catalogue by id; nothing for any other id (every
// even id among them).
inline std::optional<Stamp> Find(int id) {
  if (id == kCrownId) return Stamp{id, 3, -1, "至尊", 5000, 0};
  for (int g = 0; g < static_cast<int>(kGroups.size()); ++g) {
    const Group& group = kGroups[g];
    const int offset = id - group.firstId;
    if (offset < 0 || offset % 2 != 0 || offset / 2 >= group.count) continue;
    const int i = offset / 2;
    int price = 46000;
    if (g == 1)
      price = i < 12 ? 1000 : 5000;
    else if (g != 3)
      price = i < 8 ? 1000 : i < 16 ? 5000 : 16000;
    return Stamp{id, g, i, kNames[g][i], price, group.stampType};
  }
  return std::nullopt;
}

}  // namespace shipped_stamps
