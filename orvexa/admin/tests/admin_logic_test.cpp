// The room settings' rules without windows: the lines of a settings notice
// against the announced copy, the working and announced copies, the
// information notice, the request's flags, the address answer's "a" rule,
// the bulletin marker and the deputy box.
#include <gtest/gtest.h>

#include "admin/AddressQuery.h"
#include "admin/AutoReply.h"
#include "admin/RankPopup.h"
#include "admin/BackOffice.h"
#include "admin/RoomSettings.h"
#include "core/AppConfig.h"

namespace {

using admin::ApplySettingsNotice;
using admin::SettingsLine;

// Builds one settings notice. The defaults matter: the name equals the one Copies starts with, so
// a notice that only varies the flags brings no rename line, and text24 carries the mark the
// password tests look for. The casts keep eight bits, so 0x15 reaches the code under test whole
// and it is that code that must cut it to four bits.
IE_ROOMSETTING Element(std::uint32_t flags, const char16_t* name = u"房", int minutes = 0, int mask = 0) {
  IE_ROOMSETTING e;
  e.text0 = name;
  e.text24 = u"\u2503";
  e.flags = flags;
  e.val52 = static_cast<std::uint8_t>(minutes);
  e.val53 = static_cast<std::uint8_t>(mask);
  return e;
}

std::wstring Joined(const std::vector<SettingsLine>& lines) {
  std::wstring all;
  for (const SettingsLine& l : lines) all += l.html + L"\n";
  return all;
}

// A fresh pair of copies for each case. Both start with Element's default name, which lets the
// tests count exactly one line per change. The flags member is handed to ApplySettingsNotice and
// holds the notice's flags afterwards, so a second Apply on the same object is compared with the
// first.
struct Copies {
  room::RoomSettings working, announced;
  std::uint32_t flags = 0;
  Copies() { working.roomName = announced.roomName = L"房"; }
  std::vector<SettingsLine> Apply(const IE_ROOMSETTING& e, admin::VideoTimerChange* timers = nullptr) {
    return ApplySettingsNotice(working, announced, flags, e, L" 甲", L"房间", timers);
  }
};

// Each row takes one bit through three notices on the same copies: set, repeated, cleared. None of
// the eight bits is one of the entry bits 0x4, 0x8 and 0x40000, so the entry adds no line of its
// own and the count stays at one.
TEST(RoomFlags, EachManagedBitShowsItsLineWhenItChangesAndSetsBothCopies) {
  struct Case {
    std::uint32_t flags;
    const wchar_t* setText;
    bool room::RoomSettings::*field;
  } cases[] = {
      {0x1, L"设置了屏蔽公聊", &room::RoomSettings::publicChatBlocked},
      {0x2, L"设置了不显示用户进入消息", &room::RoomSettings::enterMessagesHidden},
      {0x10, L"关闭了房间", &room::RoomSettings::closed},
      {0x20, L"设置了排麦自动上麦", &room::RoomSettings::queueMovesUp},
      {0x400, L"设置了禁止私聊", &room::RoomSettings::privateChatBanned},
      {0x8000, L"设置了禁止刷彩条", &room::RoomSettings::colourBarsBanned},
      {0x20000, L"设置了自动补麦", &room::RoomSettings::refillMics},
      {0x80000, L"设置了禁止VIP以下公聊", &room::RoomSettings::publicChatVipOnly},
  };
  // Runs parallel to the rows above and is matched by position: a new row needs its clearing text
  // at the same index.
  const wchar_t* clearTexts[] = {L"解除了屏蔽公聊",     L"设置了显示用户进入消息", L"打开了房间",
                                 L"取消了排麦自动上麦", L"设置了允许私聊",         L"设置了允许刷彩条",
                                 L"取消了自动补麦",     L"设置了允许VIP以下公聊"};
  // Advanced inside the last text check of each round; the expectation evaluates its argument
  // once, so it moves one step per row.
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setText);
    Copies room;
    const auto set = room.Apply(Element(c.flags));
    ASSERT_EQ(set.size(), 1u);
    EXPECT_NE(set[0].html.find(c.setText), std::wstring::npos) << set[0].html;
    EXPECT_NE(set[0].html.find(L" 甲"), std::wstring::npos);
    EXPECT_EQ(set[0].direct, c.flags == 0x80000);  // only the VIP line goes straight to the panes
    EXPECT_TRUE(room.working.*(c.field));
    EXPECT_TRUE(room.announced.*(c.field));
    EXPECT_EQ(room.flags, c.flags);
    // Nothing is shown because the first notice already brought the stored state up to date. A
    // line here would mean that state was not updated.
    EXPECT_TRUE(room.Apply(Element(c.flags)).empty()) << "the same notice again shows nothing";
    const auto clear = room.Apply(Element(0));
    ASSERT_EQ(clear.size(), 1u);
    EXPECT_NE(clear[0].html.find(clearTexts[i++]), std::wstring::npos) << clear[0].html;
    EXPECT_FALSE(room.announced.*(c.field));
  }
}

// The bits rank 0x4, then 0x8, then 0x40000, and the first one set decides: 0x4 | 0x8 gives entry
// 2, and 0x8 | 0x40000 gives 3. With none set the entry is 1. The last row announces the entry it
// already has, so no line appears.
TEST(RoomFlags, TheEntryComesFromThreeBitsInOrder) {
  struct Case {
    int announced;
    std::uint32_t flags;
    int entry;
    const wchar_t* line;  // null: no line
  } cases[] = {
      {2, 0, 1, L"设置成允许任何人进入"},
      {1, 0x4 | 0x8, 2, L"设置成只允许VIP进入"},
      {1, 0x8 | 0x40000, 3, L"设置成只允许管理进入"},
      {1, 0x40000, 4, L"设置成只允许注册和游客进入"},
      {3, 0x8, 3, nullptr},
  };
  for (const Case& c : cases) {
    Copies room;
    // Only the announced copy is preset, since that is the one a line is judged against; the
    // working copy must still end at the new entry.
    room.announced.entryMode = c.announced;
    const auto lines = room.Apply(Element(c.flags));
    EXPECT_EQ(room.announced.entryMode, c.entry);
    EXPECT_EQ(room.working.entryMode, c.entry);
    if (!c.line) {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].html.find(c.line), std::wstring::npos) << lines[0].html;
    EXPECT_NE(lines[0].html.find(L"房间"), std::wstring::npos) << "the room word";
  }
}

// The name is stored raw in both copies and escaped only in the line. The timers report through
// their own structure and add no line, hence one line in all although three things change.
TEST(RoomFlags, ANewRoomNameIsShownEscapedAndTheTimersFollowTheAnnouncedCopyOnly) {
  Copies room;
  // The two copies get different values on purpose, so that the results show which of them was
  // compared and which was written.
  room.working.settingByte1 = 7;
  room.working.settingByte2 = 3;
  room.announced.settingByte2 = 1;
  admin::VideoTimerChange timers;
  const auto lines = room.Apply(Element(0, u"<b>新</b>", 0x15, 0x12), &timers);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].html.find(L"把房间名设置成:&lt;b&gt;新&lt;/b&gt;"), std::wstring::npos) << lines[0].html;
  EXPECT_EQ(room.working.roomName, L"<b>新</b>");
  EXPECT_EQ(room.announced.roomName, L"<b>新</b>");
  // Only the low four bits count; the working minutes and mask stay as edited.
  EXPECT_TRUE(timers.minutesChanged);
  // 0x15 & 0xF is 5, and for the mask 0x12 & 0xF is 2.
  EXPECT_EQ(timers.minutes, 5);
  EXPECT_TRUE(timers.maskChanged);
  EXPECT_EQ(timers.newMask, 2);
  // The old mask is the announced 1, not the 3 being edited in the working copy.
  EXPECT_EQ(timers.oldMask, 1);
  EXPECT_EQ(room.announced.settingByte1, 5);
  EXPECT_EQ(room.announced.settingByte2, 2);
  EXPECT_EQ(room.working.settingByte1, 7);
  EXPECT_EQ(room.working.settingByte2, 3);
  EXPECT_EQ(room.working.password, L"\u2503");
}

// Bits the settings manage are rebuilt from the copy, and others pass through. From 0x212 only
// 0x200 survives, because the copy has neither 0x10 nor 0x2 switched on; entry 4 adds 0x40000 and
// the two switches add 0x1 and 0x80000. A password still equal to the mark adds no 0x40.
TEST(RoomFlags, TheRequestKeepsForeignBitsAndMarksAPassword) {
  room::RoomSettings w;
  w.password = L"\u2503";
  w.entryMode = 4;
  w.publicChatBlocked = true;
  w.publicChatVipOnly = true;
  EXPECT_EQ(admin::RequestFlags(0x200 | 0x10 | 0x2, w), 0x200u | 0x40000 | 0x1 | 0x80000);
  w.password = L"";  // an emptied password box still says "a password"
  // Masked to the one bit, because the entry and the two switches still set theirs.
  EXPECT_EQ(admin::RequestFlags(0, w) & 0x40, 0x40u);
  w.roomName = L"新房";
  w.settingByte1 = 0x1F;
  const MSG_KTV_SETROOM_REQ req = admin::BuildSetRoomRequest(20001, 0x200, w);
  EXPECT_EQ(req.roomId, 20001);
  ASSERT_EQ(req.settings.size(), 1u);
  EXPECT_EQ(req.settings.front().text0, u"新房");
  EXPECT_EQ(req.settings.front().val52, 0xF);
}

// The item index picks the target: 0 the greeting, 1 the topic, 3 and 4 bulletins, 1000 the second
// list. Items 2 and 2000 match none, and item 4 is left out because its flag is 1.
TEST(RoomInformation, TheNoticeReplacesTheListsAndSkipsUnusableItems) {
  room::RoomSettings working, announced;
  working.bulletins = {L"旧"};
  working.secondList = {L"旧二"};
  auto item = [](std::uint32_t index, std::int64_t actor, const char16_t* text, std::uint32_t flag = 0) {
    IE_ADMINPOST p;
    p.itemIndex = index;
    p.userId = actor;
    p.text = text;
    p.val16 = flag;
    return p;
  };
  // A notice with only a greeting still empties both lists: they are replaced as a whole, not
  // merged.
  EXPECT_EQ(admin::ApplyInfoNotice(working, announced, {item(0, 5, u"欢迎")}), 5);
  EXPECT_TRUE(working.bulletins.empty());
  EXPECT_TRUE(working.secondList.empty());
  EXPECT_EQ(working.greeting, L"欢迎");
  const std::int64_t actor =
      admin::ApplyInfoNotice(working, announced,
                             {item(1, 5, u"主题"), item(3, 5, u"公告一"), item(4, 5, u"公告二", 1),
                              item(1000, 5, u"二"), item(2, 6, u"不用"), item(2000, 7, u"不用"), item(5, 8, u"")});
  EXPECT_EQ(actor, 8) << "the last item names the actor even when skipped";
  EXPECT_EQ(working.topic, L"主题");
  EXPECT_EQ(working.bulletins, std::vector<std::wstring>{L"公告一"});
  EXPECT_EQ(working.secondList, std::vector<std::wstring>{L"二"});
  EXPECT_EQ(announced.bulletins, working.bulletins);
  // A notice without items returns actor 0 and leaves the topic alone.
  EXPECT_TRUE(admin::ApplyInfoNotice(working, announced, {}) == 0 && working.topic == L"主题");
}

// A leading "a" is cut off and the rest shown at once as an escaped line, except to level 27,
// which gets nothing. Without it the answer becomes a lookup whose prefix holds the address for
// level 27 only. The user's name is already markup and goes in unchanged.
TEST(AddressAnswer, TheLetterARuleAndThePatrolLevel) {
  struct Case {
    const wchar_t* address;
    int level;
    admin::AddressAnswerPlan::Kind kind;
    const wchar_t* expected;  // in the line or the prefix
  } cases[] = {
      {L"a10.0.*.*", 5, admin::AddressAnswerPlan::kLine, L"的IP：10.0.*.*"},
      {L"a10.0.*.*", 27, admin::AddressAnswerPlan::kNothing, nullptr},
      {L"a<i>", 0, admin::AddressAnswerPlan::kLine, L"的IP：&lt;i&gt;"},
      {L"10.1.2.3", 5, admin::AddressAnswerPlan::kLookup, L"[系统消息]：用户 <u>乙</u> 所在地"},
      {L"10.1.2.3", 27, admin::AddressAnswerPlan::kLookup, L"[系统消息]：用户 <u>乙</u> 的IP：10.1.2.3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    const admin::AddressAnswerPlan plan = admin::PlanAddressAnswer(c.address, L"<u>乙</u>", c.level);
    // Must stop the test on a mismatch: the kNothing row has a null text, which the checks below
    // may not read.
    ASSERT_EQ(plan.kind, c.kind);
    if (c.kind == admin::AddressAnswerPlan::kLine)
      EXPECT_NE(plan.line.find(c.expected), std::wstring::npos) << plan.line;
    if (c.kind == admin::AddressAnswerPlan::kLookup) EXPECT_EQ(plan.prefix, c.expected);
    if (c.kind == admin::AddressAnswerPlan::kLookup && c.level != 27)
      EXPECT_EQ(plan.prefix.find(L"10.1"), std::wstring::npos) << "only the patrol level sees the address";
  }
}

// Editing sees only the text before the marker. Saving writes the new text plus the marker, so the
// tail after it is dropped; an unmarked bulletin gains none.
TEST(BackOfficeRules, AMarkedBulletinKeepsItsMarkerAndTheDeputyBoxTakesDigitsOnly) {
  const std::wstring marker = admin::BulletinMarker();
  ASSERT_FALSE(marker.empty());
  const std::wstring marked = L"公告" + marker + L"尾";
  EXPECT_TRUE(admin::IsMarkedBulletin(marked));
  EXPECT_EQ(admin::EditableBulletin(marked), L"公告");
  EXPECT_EQ(admin::EditedBulletin(marked, L"新"), L"新" + marker);
  EXPECT_EQ(admin::EditedBulletin(L"普通", L"新"), L"新");
  std::int64_t id = 0;
  // Leading blanks are skipped, and a box of blanks alone counts as nothing entered rather than as
  // a refusal.
  EXPECT_EQ(admin::ReadDeputyId(L"  20002", &id), admin::DeputyInput::kId);
  EXPECT_EQ(id, 20002);
  EXPECT_EQ(admin::ReadDeputyId(L"   ", &id), admin::DeputyInput::kNothing);
  EXPECT_EQ(admin::ReadDeputyId(L"请输入副室主IDX", &id), admin::DeputyInput::kRefused);
  EXPECT_EQ(admin::ReadDeputyId(L"12a", &id), admin::DeputyInput::kRefused);
}

}  // namespace

namespace {

// Face codes count as written, five characters each here: 10 + 96 = 106 fits and 10 + 97 = 107
// does not.
TEST(ReplyEditors, TheLimitIs106CharactersCountingFaceCodes) {
  const CString faces = L"[/12][/34]";  // two faces of two digits: 10 characters
  EXPECT_TRUE(admin::FitsReplyLimit(faces + CString(std::wstring(96, L'字').c_str())));
  EXPECT_FALSE(admin::FitsReplyLimit(faces + CString(std::wstring(97, L'字').c_str())));
  EXPECT_TRUE(admin::FitsReplyLimit(CString(std::wstring(106, L'a').c_str())));
  EXPECT_FALSE(admin::FitsReplyLimit(CString(std::wstring(107, L'a').c_str())));
  // VIP faces for room level index 2 and up only; plain faces for everyone.
  EXPECT_FALSE(admin::MayInsertReplyFace(1, 1));
  EXPECT_TRUE(admin::MayInsertReplyFace(2, 1));
  EXPECT_TRUE(admin::MayInsertReplyFace(0, 0));
}

}  // namespace

namespace {

// The code must be the number 10000, not the text "10000", and Data must be an array; otherwise
// the list is empty. A member of the wrong type does not drop its row, so the first body still
// gives two.
TEST(RankPopup, TheHostListTakesOnlyTheExpectedAnswer) {
  struct Case {
    const char* body;
    size_t count;
  } cases[] = {
      {R"({"Code":10000,"Data":[{"idx":7,"nickname":"主持","score":99,"level":300},{"idx":"x"}]})", 2},
      {R"({"Code":10000,"Data":[]})", 0},
      {R"({"Code":10001,"Data":[{"idx":7}]})", 0},
      {R"({"Code":"10000","Data":[{"idx":7}]})", 0},
      {R"({"Code":10000,"Data":{"idx":7}})", 0},
      {"not json", 0},
      {"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(admin::ParseHostRankAnswer(c.body).size(), c.count);
  }
  // Reuses the first row's body, so that row has to stay first.
  const auto list = admin::ParseHostRankAnswer(cases[0].body);
  EXPECT_EQ(list[0].userId, 7);
  EXPECT_EQ(list[0].nickname, L"主持");
  EXPECT_EQ(list[0].score, 99);
  EXPECT_EQ(list[0].level, 300);
  EXPECT_EQ(list[1].userId, 0) << "a member of the wrong type reads as 0";
  EXPECT_TRUE(list[1].nickname.empty());
}

// Loading is judged for the shown tab alone, so the room's answer ends it for the first tab and
// not for the hosts' tab.
TEST(RankPopup, ItSaysItIsLoadingUntilTheShownTabsListsCome) {
  admin::CRoomRankWnd popup;
  EXPECT_TRUE(popup.Loading());
  popup.SetRankItems({admin::RankList{}});  // the room's answer, even an empty one
  EXPECT_FALSE(popup.Loading());
  popup.ClickAt(CPoint(200, 10));  // the hosts' tab: its web answer is still out
  EXPECT_EQ(popup.CurrentTab(), 1);
  EXPECT_TRUE(popup.Loading());
}

TEST(RankPopup, TheAddressTheMinuteAndTheRows) {
  EXPECT_EQ(admin::HostRankUrl(L"http://s/score?roomid=", 5001), CString(L"http://s/score?roomid=5001"));
  EXPECT_TRUE(admin::HostRankUrl(L"", 5001).IsEmpty());
  // A last request time of 0 means none was made yet, so one is due even at time 5. Otherwise
  // 60000 must have passed: 60999 - 1000 is one short, and 61000 - 1000 is enough.
  EXPECT_TRUE(admin::HostRankRequestDue(0, 5));
  EXPECT_FALSE(admin::HostRankRequestDue(1000, 60999));
  EXPECT_TRUE(admin::HostRankRequestDue(1000, 61000));
  EXPECT_EQ(admin::RankRowTop(9), 417);
}

}  // namespace
