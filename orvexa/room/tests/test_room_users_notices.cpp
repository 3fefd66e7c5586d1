// User notifications, change notices, the user table, levels and rights, the
// member order and the room window messages the logic owns.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "RoomFakes.h"
#include "room/MemberOrder.h"
#include "room/Rights.h"
#include "room/RoomText.h"

using namespace roomtest;

namespace {

// The user goes in as a group of one, because users is a list of groups. Tests that need an empty
// group build the message themselves.
MSG_KTV_USER_NOTIFY Notify(int kind, const IE_USER& user) {
  MSG_KTV_USER_NOTIFY n;
  n.flag = kind;
  n.users.push_back({user});
  return n;
}

// The uid stays 0 unless a test sets it. It matters for the uown notices, whose values are taken
// over when it is the own id and ignored when it is another user's.
MSG_KTV_CHANGE_NOTIFY Change(const std::u16string& key, const std::u16string& value, int64_t uid = 0) {
  MSG_KTV_CHANGE_NOTIFY n;
  n.key = key;
  n.value = value;
  n.userId = uid;
  return n;
}

// A room logged in with the own user 20001 and bob 20002.
struct InRoom : FakeRoom {
  // The own user is set before the login answer is delivered. Emptying the journal comes last, so
  // that a test sees only the lines its own steps cause and can check for an empty journal.
  InRoom() {
    core->SetOwnUser(OwnUser(20001));
    MSG_KTV_LOGIN_RES res;
    res.intervals.push_back(30);
    res.userGroups.push_back({Member(20001, u"me"), Member(20002, u"bob")});
    DeliverRecord(res);
    core->Watchdog()->Stop();
    j.Take();
  }
};

}  // namespace

// ---- 276 ----

TEST(RoomUserNotify, EnterAddsToTableListAndLines) {
  InRoom room;
  room.chat.enterLines[100042] = L"<b>title line</b>";
  IE_USER dave = Member(20004, u"<script>x</script>", 1000);
  IE_TEXTITEM title;
  // The title counts as dave's because its id is his user id. Its val32 selects the entry 100042
  // in enterLines, which is where the expected style-wrapped line comes from.
  title.id = 20004;
  title.val32 = 100042;
  dave.titles.push_back(title);
  room.DeliverRecord(Notify(0, dave));
  ASSERT_TRUE(room.core->Users().Contains(20004));
  EXPECT_TRUE(room.j.Has("members.add:20004"));
  // The title's enter line shown at once, wrapped, on the public view.
  EXPECT_EQ(room.j.With("public:11:<style").size(), 1u);
  // The enter line on the chat lines, with the nickname escaped.
  const auto lines = room.j.With("chatline:12:0:");
  // The count is asserted before lines[0] is read, so a missing line ends the test here and does
  // not index an empty vector.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("&lt;script&gt;"), std::string::npos);
  EXPECT_EQ(lines[0].find("<script>"), std::string::npos);
  EXPECT_NE(lines[0].find("进入房间"), std::string::npos);
}

// The login has already put 20001 in the table, yet the notification still has to reach the panel
// as an add. Only the chat line is held back for the own user.
TEST(RoomUserNotify, OwnEnterWritesNoLineButReachesThePanel) {
  InRoom room;
  room.DeliverRecord(Notify(0, Member(20001, u"me")));
  EXPECT_TRUE(room.j.Has("members.add:20001"));
  EXPECT_TRUE(room.j.With("chatline:").empty());
}

// Bob is in the table from the login, so his second entry must overwrite him: the size stays 2 and
// both the table and the panel show bob2.
TEST(RoomUserNotify, ReEnterReplacesRecordAndPanelKeepsCopies) {
  InRoom room;
  room.DeliverRecord(Notify(0, Member(20002, u"bob2", 1000)));
  const std::optional<TUserData> bob = room.core->Users().Get(20002);
  ASSERT_TRUE(bob);
  EXPECT_EQ(bob->nickname, CString(L"bob2"));
  EXPECT_EQ(room.members.shown.at(20002).nickname, CString(L"bob2"));
  EXPECT_EQ(room.core->Users().Size(), 2u);
}

TEST(RoomUserNotify, ChangeKeepsMicStateAndIgnoresStrangers) {
  InRoom room;
  // The mic state is set straight in the table, as the notification does not bring it. After the
  // change the level is the new one (code 1000 gives index 14) while the 6 must survive, so the
  // incoming record cannot simply replace the old one.
  room.core->Users().Update(20002, [](TUserData& u) { u.micState = 6; });
  room.DeliverRecord(Notify(1, Member(20002, u"bob", 1000)));
  EXPECT_EQ(room.core->Users().Get(20002)->micState, 6);
  EXPECT_EQ(room.core->Users().Get(20002)->lobbyLevelIndex, 14);
  EXPECT_TRUE(room.j.Has("members.update:20002"));
  room.j.Take();
  // A change for an id that is not in the table must neither add it nor touch the panel. Entering
  // is left to kind 0.
  room.DeliverRecord(Notify(1, Member(30000, u"ghost")));
  EXPECT_FALSE(room.core->Users().Contains(30000));
  EXPECT_TRUE(room.j.With("members.").empty());
}

TEST(RoomUserNotify, LeaveRemovesEverywhere) {
  InRoom room;
  room.DeliverRecord(Notify(2, Member(20002, u"bob")));
  EXPECT_FALSE(room.core->Users().Contains(20002));
  // The order of the steps is part of the check: features first, then chat, the member panel and
  // last the media. The loop below picks just these lines out of the journal, so other output in
  // between does not matter.
  const std::vector<std::string> order = {"feature.left:20002", "chat.left:20002", "members.remove:20002",
                                          "media.left:20002"};
  std::vector<std::string> got;
  for (const auto& l : room.j.lines)
    if (l.find("left:") != std::string::npos || l.find("members.remove") != std::string::npos) got.push_back(l);
  EXPECT_EQ(got, order);
  const auto lines = room.j.With("chatline:12:0:");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("bob 离开房间"), std::string::npos);
  // A leave of somebody not in the room writes nothing.
  room.j.Take();
  room.DeliverRecord(Notify(2, Member(30000, u"ghost")));
  EXPECT_TRUE(room.j.lines.empty());
}

TEST(RoomUserNotify, ForcedLeavesTellTheMainWindow) {
  struct Case {
    int kind;
    int64_t id;
    int lParam;  // 0: nothing
  };
  // Kind 5 tells the main window even though it names bob, while kind 6 does so for the own user
  // alone: with 20001 it gives 6, with 20002 nothing. Each case gets a new room, because a forced
  // leave switches reloginOnClose off for the cases after it.
  for (const Case c : {Case{3, 20001, 1}, Case{5, 20002, 3}, Case{6, 20001, 6}, Case{6, 20002, 0}}) {
    InRoom room;
    room.DeliverRecord(Notify(c.kind, Member(c.id, u"x")));
    if (c.lParam) {
      EXPECT_TRUE(room.j.Has("mainwindow:" + std::to_string(c.lParam))) << c.kind;
      EXPECT_FALSE(room.core->State().reloginOnClose);
      room.j.Take();
      // With reloginOnClose off, event 2 must not bring GET_NEW_IP into the journal. The journal
      // is emptied first so that an earlier line cannot be taken for an answer to the event.
      room.Event(2);
      EXPECT_FALSE(room.j.Has("GET_NEW_IP"));
    } else {
      EXPECT_TRUE(room.j.With("mainwindow:").empty());
      EXPECT_TRUE(room.core->State().reloginOnClose);
    }
  }
}

// Kind 4 takes away title and stamp but leaves the member in the table. Kind 7 writes its line
// even for a default user record with no id or name.
TEST(RoomUserNotify, KindsFourAndSevenAndEmptyGroups) {
  InRoom room;
  IE_USER titled = Member(20002, u"bob");
  titled.titles.push_back({});
  room.DeliverRecord(Notify(4, titled));
  EXPECT_TRUE(room.j.Has("members.untitle:20002"));
  EXPECT_TRUE(room.j.Has("feature.unstamp:20002"));
  EXPECT_TRUE(room.core->Users().Contains(20002));
  room.j.Take();
  room.DeliverRecord(Notify(7, IE_USER{}));
  EXPECT_TRUE(room.j.Has("有人潜水了"));
  room.j.Take();
  MSG_KTV_USER_NOTIFY empty;
  empty.flag = 0;
  // One group is present but holds no user. The handler must get through it without reading a
  // first user, and nothing may be written.
  empty.users.push_back({});
  room.DeliverRecord(empty);
  EXPECT_TRUE(room.j.lines.empty());
}

TEST(RoomUserNotify, ComeInBlockedHidesEnterAndLeaveLinesOnly) {
  InRoom room;
  // Without this setting the entry and the leave below would each write a chatline:12 line. The
  // single public:11 line that is left comes from the entry.
  room.settings.comeInBlocked = true;
  room.chat.kindLines[1] = L"level line";
  room.DeliverRecord(Notify(0, Member(20005, u"eve")));
  room.DeliverRecord(Notify(2, Member(20005, u"eve")));
  EXPECT_TRUE(room.j.With("chatline:12").empty());
  EXPECT_EQ(room.j.With("public:11:").size(), 1u);  // the enter tip still shows
}

// The enter tips are asked for as the tip search expects them: a member's
// level line with star id 0 and the display level as its kind (the second
// level index of the rich: 14, 17, 22 and up), a title's line with the
// title's id as star id. At login (already-here lines) and at an entry.
TEST(RoomEnterTips, TheCallersPassStarIdZeroAndTheDisplayLevelAsKind) {
  struct Case {
    std::int64_t id;
    std::int32_t lobbyCode;
    std::uint32_t roomCode;
    int loginKind;  // the display level at login
    int entryKind;  // and at an entry
  };
  const Case cases[] = {
      {20011, 100, 100, 1, 1},      // a registered member
      {20012, 150, 150, 2, 2},      // a VIP level
      {20013, 300, 1300, 19, 19},   // a one-star host: the room level
      {20014, 1000, 1000, 14, 14},  // 大亨
      {20015, 1100, 1100, 17, 17},  // 超亨
      {20016, 1600, 1600, 22, 22},  // 财主
      {20017, 1820, 1400, 26, 26},  // above 22: its own level, at an entry too
  };
  InRoom room;
  // The login in the InRoom constructor has asked for tips too, so its calls are dropped before
  // the second login answer is delivered.
  room.chat.tipCalls.clear();
  MSG_KTV_LOGIN_RES res;
  res.userGroups.push_back({Member(20001, u"me")});
  // The own user sits at index 0 of the group, so cases[i] lands at i + 1. That makes index 4 the
  // member 20014 and back() the member 20017, which the title lines below rely on.
  for (const Case& c : cases) res.userGroups[0].push_back(Member(c.id, u"m", c.lobbyCode, c.roomCode));
  IE_TEXTITEM title;
  title.id = 20014;
  title.val32 = 100042;
  res.userGroups[0].back().titles.push_back(title);  // a title of someone else's: no line
  res.userGroups[0][4].titles.push_back(title);      // 20014's own
  room.DeliverRecord(res);
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    // The calls are compared in order: first the member's level line, then for 20014 the title
    // asked for twice, as an already-here line and as an enter line. No call is expected for 20001
    // or for the foreign title on 20017.
    expected.push_back("here:0:" + std::to_string(c.loginKind));
    if (c.id == 20014) {
      expected.push_back("here:100042:14");
      expected.push_back("enter:100042:14");
    }
  }
  EXPECT_EQ(room.chat.tipCalls, expected);

  for (const Case& c : cases) {
    room.chat.tipCalls.clear();
    // Adding 100 gives an id that is not in the room yet, for example 20111 for 20011, so this is
    // a first entry. No titles are attached, hence exactly one call for each member.
    room.DeliverRecord(Notify(0, Member(c.id + 100, u"n", c.lobbyCode, c.roomCode)));
    EXPECT_EQ(room.chat.tipCalls, std::vector<std::string>{"enter:0:" + std::to_string(c.entryKind)}) << c.id;
  }
}

TEST(RoomUserNotify, StarHostWelcomesEntrants) {
  InRoom room;
  // Role and level are changed after the login, so the welcome has to go by the own user's record
  // as it stands when the fan enters, not as it was at login.
  TUserData own = OwnUser(20001);
  own.roomRole = 4;
  own.lobbyLevelIndex = 8;
  room.core->SetOwnUser(own);
  room.DeliverRecord(Notify(0, Member(20006, u"fan")));
  EXPECT_TRUE(room.j.Has("welcome:20006"));
}

// ---- 296 ----

TEST(RoomChangeNotice, OwnValues) {
  InRoom room;
  room.DeliverRecord(Change(u"uown", u"value=500;score=70", 20001));
  EXPECT_EQ(room.core->State().own->coins, 500);
  EXPECT_EQ(room.core->State().own->points, 70);
  room.DeliverRecord(Change(u"uown", u"value=1;score=2", 20002));  // another user's id
  EXPECT_EQ(room.core->State().own->coins, 500);
  // A notice with monscore in it leaves the points at 70, although it also holds score=3. Finding
  // a score item alone is therefore not enough to take it over.
  room.DeliverRecord(Change(u"uown", u"monscore=9;score=3", 20001));
  EXPECT_EQ(room.core->State().own->points, 70);
  // Malformed numbers read as 0 and never throw.
  room.DeliverRecord(Change(u"uown", u"value=12abc;score=99999999999999999999999", 20001));
  // 12abc gives 0 and not 12, so a number with trailing text is dropped whole. The old 500 is
  // overwritten by that 0, and a value too large for 64 bits ends the same way.
  EXPECT_EQ(room.core->State().own->coins, 0);
  EXPECT_EQ(room.core->State().own->points, 0);
}

TEST(RoomChangeNotice, MalformedValuesChangeNothingAndNeverCrash) {
  InRoom room;
  const std::u16string keys[] = {u"uown", u"packet", u"force_downmic", u"magr",   u"mjor",    u"majorActivity",
                                 u"kpar", u"task",   u"rmfg",          u"notify", u"redpack", u"zzz",
                                 u""};
  const std::u16string values[] = {u"",
                                   u";",
                                   u"=",
                                   u";;==;",
                                   u"name",
                                   u"name=",
                                   u"name=major;majoruid=",
                                   u"name=roomflag;flag=-",
                                   u"name=notify;place=x;msg=",
                                   u"\u0000\uFFFF",
                                   u"name=force_downmic;dstuid=99999999999999999999"};
  // Each key meets each value, also those written for another key, which makes 13 times 11
  // notices. The own id is passed so that the uown branch really reads its values instead of
  // stopping at a foreign id.
  for (const auto& key : keys)
    for (const auto& value : values) room.DeliverRecord(Change(key, value, 20001));
  // These are still the two members from the login: no notice may add or remove anybody.
  EXPECT_EQ(room.core->Users().Size(), 2u);
  // Whatever reached the panes carries no raw markup from the values.
  for (const auto& l : room.j.lines) EXPECT_EQ(l.find("<script"), std::string::npos);
}

TEST(RoomChangeNotice, ParsersAndTheirLines) {
  InRoom room;
  // The number is used twice, in the text and as boxnum in the link. It passes through the number
  // parser first, so text after the digits cannot get into the markup.
  room.DeliverRecord(Change(u"packet", u"name=chest;propnum=3"));
  EXPECT_TRUE(room.j.Has("共获得3次开宝箱机会"));
  // The link is a page command the page spends once (it then reads
  // 已开宝箱): a script in the line would never run.
  EXPECT_TRUE(room.j.Has("href=\"?openpreciousbox=yes&amp;boxnum=3&amp;\""));
  EXPECT_TRUE(room.j.Has(" qnv-once qnv-chest\">立即开启</a>"));
  EXPECT_FALSE(room.j.Has("onclick"));
  room.DeliverRecord(Change(u"packet", u"name=chest;propnum=3\"><script>"));
  EXPECT_TRUE(room.j.Has("共获得0次开宝箱机会"));  // not a number: 0, nothing injected
  room.DeliverRecord(Change(u"packet", u"name=packet;proptype=1"));
  EXPECT_TRUE(room.j.Has("feature.notice:packet:live"));
  room.j.Take();

  // 77 is not in the room, so the id stands in for the name. The next notice names 20002, who is
  // in the table, and shows bob followed by the escaped description.
  room.DeliverRecord(Change(u"force_downmic", u"name=force_downmic;dstuid=77"));
  EXPECT_TRUE(room.j.Has("77因违规表演，被系统管理员强制下麦"));
  room.DeliverRecord(Change(u"force_downmic", u"name=force_downmic;dstuid=20002;desc=<i>rude</i>"));
  EXPECT_TRUE(room.j.Has("bob&lt;i&gt;rude&lt;/i&gt;"));
  room.j.Take();

  room.DeliverRecord(Change(u"magr", u"name=manager;level=1700;username=<b>boss</b>;useridx=9"));
  const auto mgr = room.j.With("public:11:");
  ASSERT_EQ(mgr.size(), 1u);
  EXPECT_NE(mgr[0].find("超管 &lt;b&gt;boss&lt;/b&gt;(9)"), std::string::npos);
  room.j.Take();
  // The own entry is recognised by useridx alone being the own id; name and level are of the same
  // form as in the notice before, which did write a line.
  room.DeliverRecord(Change(u"magr", u"name=manager;level=1700;username=me;useridx=20001"));  // the own entry
  EXPECT_TRUE(room.j.lines.empty());

  // Bit 512 sets both mic flags, but they end differently: a later flag=0 clears privateMicBlocked
  // and leaves performanceMic set. The 1024 that sets flag400 is 0x400 in hexadecimal.
  room.DeliverRecord(Change(u"rmfg", u"name=roomflag;flag=512"));
  EXPECT_TRUE(room.core->State().performanceMic);
  EXPECT_TRUE(room.core->State().privateMicBlocked);
  room.DeliverRecord(Change(u"rmfg", u"name=roomflag;flag=0"));
  EXPECT_TRUE(room.core->State().performanceMic);  // stays for the room's life
  EXPECT_FALSE(room.core->State().privateMicBlocked);
  EXPECT_FALSE(room.core->State().flag400);
  room.DeliverRecord(Change(u"rmfg", u"name=roomflag;flag=1024"));
  EXPECT_TRUE(room.core->State().flag400);
  room.j.Take();

  // The session id has to be known before the notice arrives, because the link is rewritten on
  // delivery: sessionId=sid& becomes user=20001&sessionId=abc& while the rest of the markup stays
  // as sent.
  room.core->SetSessionId(L"abc");
  // The service's notices are markup with links: they reach the pane as
  // markup (the page's sanitiser takes out what a line may not hold).
  room.DeliverRecord(
      Change(u"notify", u"name=notify;place=1;msg=<a href=\"http://x/?sessionId=sid&\">see</a> <b>now</b>"));
  const auto notify = room.j.With("public:11:");
  ASSERT_EQ(notify.size(), 1u);
  EXPECT_NE(notify[0].find("<a href=\"http://x/?user=20001&sessionId=abc&\">see</a> <b>now</b>"), std::string::npos)
      << notify[0];
  // The place item chooses the target: 1 goes to the public view, 2 to the bottom line and 3 to
  // the chat lines. The redpack notices below follow the same choice, without needing a name item.
  room.DeliverRecord(Change(u"notify", u"name=notify;place=2;msg=bottom"));
  EXPECT_TRUE(room.j.Has("bottom:13:"));
  room.DeliverRecord(Change(u"redpack", u"place=3;msg=<a href=\"?redpack=7&\">抢红包</a>"));
  EXPECT_TRUE(room.j.Has("chatline:3:0:<a href=\"?redpack=7&\">抢红包</a>"));
  room.DeliverRecord(Change(u"redpack", u"place=1;msg=<a href=\"?redpack=8&\">抢</a>"));
  EXPECT_NE(room.j.With("public:11:").back().find("<a href=\"?redpack=8&\">抢</a>"), std::string::npos);
  room.j.Take();
  // Each of these fails on one point: an empty message, a name other than notify, and a notify
  // text sent under the key task. None of them may write a line.
  room.DeliverRecord(Change(u"notify", u"name=notify;place=1;msg="));
  room.DeliverRecord(Change(u"notify", u"name=other;place=1;msg=x"));
  room.DeliverRecord(Change(u"task", u"name=notify;place=1;msg=x"));
  EXPECT_TRUE(room.j.lines.empty());
}

TEST(RoomChangeNotice, MayorAndVipMarksMove) {
  InRoom room;
  // The mark is 2 for the major id and 4 for the madam id. When 20001 moves from madam to major
  // next, the 4 is replaced, not added to, and bob falls back to 0. A madamuid of 0 marks nobody.
  room.DeliverRecord(Change(u"mjor", u"name=major;majoruid=20002;madamuid=20001"));
  EXPECT_EQ(room.core->Users().Get(20002)->titleMark, 2);
  EXPECT_EQ(room.core->Users().Get(20001)->titleMark, 4);
  room.DeliverRecord(Change(u"mjor", u"name=major;majoruid=20001;madamuid=0"));
  EXPECT_EQ(room.core->Users().Get(20002)->titleMark, 0);
  EXPECT_EQ(room.core->Users().Get(20001)->titleMark, 2);
  // The VIP mark is held by one member at a time, so giving it to 20001 takes it from bob. It is
  // kept apart from titleMark: the update for 20001 carries mark2 and vip1 together.
  room.DeliverRecord(Change(u"mjor", u"name=vip;vipuid=20002"));
  EXPECT_EQ(room.core->Users().Get(20002)->roomVipMark, 1);
  room.DeliverRecord(Change(u"mjor", u"name=vip;vipuid=20001"));
  EXPECT_EQ(room.core->Users().Get(20002)->roomVipMark, 0);
  EXPECT_EQ(room.core->Users().Get(20001)->roomVipMark, 1);
  EXPECT_TRUE(room.j.Has("members.update:20001:mark2:vip1"));
  room.j.Take();
  room.DeliverRecord(Change(u"mjor", u"name=worldavatar;avataridx=5"));
  EXPECT_TRUE(room.j.lines.empty());
  // A bigavatar notice under kpar is handed on to the features as mjor, whereas worldavatar under
  // mjor itself is dropped without a line.
  room.DeliverRecord(Change(u"kpar", u"name=bigavatar;avataridx=5"));
  EXPECT_TRUE(room.j.Has("feature.notice:mjor:live"));
  // The same text is delivered in two forms: escaped in the system line, and as it came in the tab
  // text. Whoever changes the escaping must keep the two apart.
  room.DeliverRecord(Change(u"majorActivity", u"name=majorActivity;text=<u>hi</u>;time=0"));
  EXPECT_TRUE(room.j.Has("[系统提示] &lt;u&gt;hi&lt;/u&gt;"));
  EXPECT_TRUE(room.j.Has("tab:<u>hi</u>"));
}

TEST(RoomChangeNotice, ItemNamesMatchWhole) {
  // srcuid stands first on purpose: a plain search for "uid=" would find it and return 12 instead
  // of 7. An item is split at its first equals sign, so name is "a=b", and flag without one does
  // not count as an item.
  const room::NoticeItems items(L"srcuid=12;uid=7;name=a=b;;=x;flag");
  EXPECT_EQ(items.Int64(L"uid"), 7);
  EXPECT_EQ(items.Int64(L"srcuid"), 12);
  EXPECT_EQ(items.Text(L"name"), L"a=b");
  EXPECT_EQ(items.Text(L"flag"), L"");
  EXPECT_FALSE(items.Has(L"flag"));
  EXPECT_EQ(room::ParseInt64OrZero(L"-42"), -42);
  EXPECT_EQ(room::ParseInt64OrZero(L"4 2"), 0);
  // The full-width digit is a digit to some wide-character functions, but the parser takes ASCII
  // digits only.
  EXPECT_EQ(room::ParseInt64OrZero(L"９"), 0);
}

// ---- Table ----

TEST(RoomUserTable, PrivilegeAndCounts) {
  room::UserTable table;
  TUserData guest = OwnUser(1);
  guest.roomLevelIndex = 0;
  TUserData vip = OwnUser(2);
  vip.roomLevelIndex = 3;
  vip.lobbyLevelIndex = 3;
  TUserData hidden = OwnUser(3);
  // An invisible member is still expected to be privileged, so IsPrivilegedUser must not depend on
  // visible. Of the three members added, one counts as a gift recipient.
  hidden.visible = 0;
  hidden.lobbyLevelIndex = 5;
  table.Add(guest);
  table.Add(vip);
  table.Add(hidden);
  EXPECT_FALSE(table.IsPrivilegedUser(1));
  EXPECT_TRUE(table.IsPrivilegedUser(2));
  EXPECT_TRUE(table.IsPrivilegedUser(3));
  EXPECT_FALSE(table.IsPrivilegedUser(999));  // an unknown sender is not privileged
  EXPECT_EQ(table.CountRoomGiftRecipients(), 1);
  // Overwrite keeps the stored record in place; a new mayor/mayoress id marks 2 first.
  const TUserData* before = table.Find(2);
  // The id passed as mayor and mayoress is that of a member already stored, and the mark stays 4
  // as given in the record. Marks from the two ids are set on a first add only, as user 7 below
  // shows.
  TUserData again = vip;
  again.nickname = L"new";
  again.titleMark = 4;
  table.Add(again, 2, 2);
  EXPECT_EQ(table.Find(2), before);
  EXPECT_EQ(table.Get(2)->titleMark, 4);
  table.Add(OwnUser(7), 7, 7);
  EXPECT_EQ(table.Get(7)->titleMark, 2);
  EXPECT_TRUE(table.Remove(7));
  EXPECT_FALSE(table.Remove(7));
  // 64-bit ids are kept apart, not cut to 32 bits.
  table.Add(OwnUser(0x100000001LL));
  EXPECT_TRUE(table.Contains(0x100000001LL));
  EXPECT_FALSE(table.Contains(0x200000001LL));
}

// Enters, re-enters and leaves in a mixed order against a plain map: every
// record stays findable under its own id (a leave moves another record into
// its place), lists come in id order, and nothing is lost or doubled.
TEST(RoomUserTable, EntersAndLeavesInAnyOrderKeepEveryRecordFindable) {
  room::UserTable table;
  std::map<std::int64_t, std::wstring> expected;
  table.Reserve(8);
  std::uint32_t seed = 12345;
  // A fixed seed makes each run repeat the same steps. The unsigned arithmetic wraps by
  // definition, and the shift drops the lowest bits, which repeat quickly in a generator of this
  // kind.
  const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) % 300; };
  for (int step = 0; step < 3000; ++step) {
    // Just 300 ids (1000 to 1299) are shared by 3000 steps, so re-enters and removals of absent
    // ids come up often. Roughly one step in three is a removal.
    const std::int64_t id = 1000 + static_cast<std::int64_t>(next());
    if (next() % 3 == 0) {
      EXPECT_EQ(table.Remove(id), expected.erase(id) == 1) << step;
    } else {
      TUserData u = OwnUser(id);
      // The step number makes each nickname unique, so a stale record under the right id is
      // noticed. The name is copied to the map before u is moved into the table, since u must not
      // be read afterwards.
      u.nickname = CString(L"n") + UserIdToText(step);
      expected[id] = u.nickname.GetString();
      table.Add(std::move(u));
    }
  }
  ASSERT_EQ(table.Size(), expected.size());
  const std::vector<const TUserData*> records = table.Records();
  const std::vector<TUserData> list = table.List();
  ASSERT_EQ(records.size(), expected.size());
  std::size_t i = 0;
  // The map runs in rising id order, so comparing it with records[i] and list[i] checks the order
  // of both lists along with their contents.
  for (const auto& [id, nick] : expected) {
    ASSERT_NE(table.Find(id), nullptr) << id;
    EXPECT_EQ(table.Find(id)->userId, id);
    EXPECT_EQ(table.Find(id)->nickname.str(), nick);
    EXPECT_EQ(records[i]->userId, id);
    EXPECT_EQ(list[i].userId, id);
    ++i;
  }
  EXPECT_TRUE(table.Update(records.front()->userId, [](TUserData& u) { u.micState = 6; }));
  EXPECT_EQ(table.Get(records.front()->userId)->micState, 6);
  EXPECT_FALSE(table.Update(999999, [](TUserData&) {}));
  table.Clear();
  EXPECT_EQ(table.Size(), 0u);
  // The id comes from the map here: the pointers in records referred to the table's own records
  // and are not to be used after Clear.
  EXPECT_FALSE(table.Contains(expected.begin()->first));
}

// A whole list added at once leaves the table as adding each record in turn
// does: ids in any order, a repeated id (the later record wins, in the
// earlier one's place, unmarked), the mayor's and mayoress's marks, and a
// list added to a table that already holds members.
TEST(RoomUserTable, AWholeListAddsAsOneByOne) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> before, ids;
  };
  const Case cases[] = {
      {"ascending", {}, {11, 12, 13, 14, 15}},         {"any order", {}, {15, 11, 14, 12, 13}},
      {"repeated id", {}, {11, 12, 13, 12, 14}},       {"repeated mayor", {}, {12, 11, 12}},
      {"into a filled table", {12, 20}, {11, 12, 13}}, {"empty list", {5}, {}},
  };
  for (const Case& c : cases) {
    room::UserTable whole, each;
    for (std::int64_t id : c.before) {
      whole.Add(OwnUser(id), 12, 13);
      each.Add(OwnUser(id), 12, 13);
    }
    std::vector<TUserData> list;
    for (std::size_t i = 0; i < c.ids.size(); ++i) {
      TUserData u = OwnUser(c.ids[i]);
      // The nickname holds the position in the list and so tells which of two equal ids won. For
      // 11, 12, 13, 12, 14 the record of 12 must end as n3, not n1.
      u.nickname = CString(L"n") + UserIdToText(static_cast<std::int64_t>(i));
      // This table gets a copy, and only then is u moved into the list. The other way round it
      // would be given an emptied record.
      each.Add(u, 12, 13);
      list.push_back(std::move(u));
    }
    whole.AddAll(std::move(list), 12, 13);
    const std::vector<TUserData> got = whole.List(), want = each.List();
    ASSERT_EQ(got.size(), want.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].userId, want[i].userId) << c.name;
      EXPECT_EQ(got[i].nickname.str(), want[i].nickname.str()) << c.name;
      EXPECT_EQ(got[i].titleMark, want[i].titleMark) << c.name << " " << got[i].userId;
      EXPECT_EQ(whole.Find(got[i].userId)->userId, got[i].userId) << c.name;
    }
    // Leaves after a whole list still find every other record.
    if (!got.empty()) {
      // Removing the first record disturbs the places of others, so this shows that AddAll has
      // built a lookup that later removals can keep correct.
      EXPECT_TRUE(whole.Remove(got.front().userId)) << c.name;
      for (std::size_t i = 1; i < got.size(); ++i) EXPECT_TRUE(whole.Contains(got[i].userId)) << c.name;
    }
  }
}

// ---- Levels, rights, order ----

TEST(RoomRights, PermissionsAndLevels) {
  using namespace room;
  // The pairs sit on the edges of the ranges: 99 and 100, 1849 and 1850. The last code has 32 zero
  // low bits, so cutting it to 32 bits would give level 0 instead of 27.
  const std::pair<std::int64_t, int> levels[] = {{-8, 0},  {0, 0},     {99, 0},    {100, 1},   {149, 1},
                                                 {202, 3}, {1010, 15}, {1849, 26}, {1850, 27}, {1LL << 40, 27}};
  for (const auto& [code, index] : levels) EXPECT_EQ(GetLevelIndex(code), index) << code;
  EXPECT_TRUE(GetPermission(kRightWatchPrivateMic, 12, 27));
  EXPECT_FALSE(GetPermission(kRightPublicMic, 26, 15));
  EXPECT_TRUE(GetPermission(kRightPublicMic, 27, 15));
  EXPECT_TRUE(GetPermission(kRightPublicMic, 20, 0));
  EXPECT_FALSE(GetPermission(kRightPublicMic, 1, 0));
  // Rights 11 and 12 must agree for all 28 by 28 level pairs, so a change to one has to be made to
  // the other.
  for (int actor = 0; actor < 28; ++actor)
    for (int target = 0; target < 28; ++target)
      EXPECT_EQ(GetPermission(11, actor, target), GetPermission(12, actor, target));
  // An unknown right and a level beyond 27 are both refused; neither may be used to index past the
  // end of a table.
  EXPECT_FALSE(GetPermission(99, 27, 0));
  EXPECT_FALSE(GetPermission(0, 40, 0));
  // A tycoon (14) who is a deputy owner (19) here must be covered on both.
  EXPECT_TRUE(CheckRightByLevels(kRightSendOut, 20, 20, 14, 0));
  EXPECT_EQ(CheckRightByLevels(kRightSendOut, 13, 13, 14, 19),
            GetPermission(kRightSendOut, 13, 14) && GetPermission(kRightSendOut, 13, 19));
  TUserData owner;
  owner.lobbyLevelIndex = 20;
  owner.roomLevelIndex = 20;
  TUserData guest;
  // The last argument decides the send-out right, which the same levels lose when it is false.
  // Watching a private mic passes without it, and looking up an address needs no target, so null
  // is accepted there.
  EXPECT_TRUE(CheckUserRight(kRightSendOut, owner, &guest, true));
  EXPECT_FALSE(CheckUserRight(kRightSendOut, owner, &guest, false));
  EXPECT_TRUE(CheckUserRight(kRightWatchPrivateMic, owner, &guest, false));
  EXPECT_TRUE(CheckUserRight(kRightLookUpAddress, owner, nullptr, false));
  EXPECT_FALSE(CheckUserRight(15, owner, nullptr, true));
  TUserData vip;
  vip.lobbyLevelIndex = 3;
  EXPECT_TRUE(CheckActionByLevel(3, vip, true));
  EXPECT_FALSE(CheckActionByLevel(3, vip, false));
  EXPECT_FALSE(CheckActionByLevel(3, guest, true));
  EXPECT_STREQ(LevelTitle(19, true), L"副代");
  EXPECT_STREQ(LevelTitle(19, false), L"副室");
  EXPECT_STREQ(LevelTitle(4, true), L"代理");
}

TEST(RoomMemberOrder, SortIndexAndOrder) {
  using room::GetSortIndex;
  // A higher index sorts nearer the top. The last argument outweighs the levels here: two users of
  // level 0 get 4000010 and 4000000, above the 1600000 of room level 20.
  EXPECT_EQ(GetSortIndex(7, 18, 1, 0), 700001);
  EXPECT_EQ(GetSortIndex(7, 7, 1, 0), 700000);
  EXPECT_EQ(GetSortIndex(27, 27, 1, 0), 200000);
  EXPECT_EQ(GetSortIndex(10, 19, 1, 0), 1500003);
  EXPECT_EQ(GetSortIndex(0, 0, 1, 2), 4000010);
  EXPECT_EQ(GetSortIndex(0, 0, 1, 4), 4000000);
  EXPECT_EQ(GetSortIndex(0, 20, 1, 0), 1600000);
  auto user = [](int64_t id, int lobby, int roomLevel, int marks) {
    TUserData u;
    u.userId = id;
    u.lobbyLevelIndex = lobby;
    u.roomLevelIndex = roomLevel;
    u.titleMark = marks;
    return u;
  };
  std::vector<TUserData> list = {user(9, 2, 2, 0),  user(3, 27, 27, 0), user(5, 0, 0, 4), user(4, 0, 0, 2),
                                 user(8, 7, 18, 0), user(6, 7, 7, 0),   user(1, 2, 2, 0)};
  std::sort(list.begin(), list.end(),
            [](const TUserData& a, const TUserData& b) { return room::CompareMembers(a, b); });
  std::vector<int64_t> ids;
  for (const auto& u : list) ids.push_back(u.userId);
  // Users 4, 5, 8 and 6 come in falling sort index: 4000010, 4000000, 700001, 700000. Users 1, 3
  // and 9 then stand in id order, although 3 has level 27 and the other two have 2.
  EXPECT_EQ(ids, (std::vector<int64_t>{4, 5, 8, 6, 1, 3, 9}));
  // The list is already sorted at this point, so it is turned round to give SortMembers something
  // to do.
  std::reverse(list.begin(), list.end());
  room::SortMembers(list);
  std::vector<int64_t> again;
  for (const auto& u : list) again.push_back(u.userId);
  EXPECT_EQ(again, ids);
  // Long lists (a room's login answer) in id order, mostly so, and with
  // many distinct sort indexes come out as the comparison orders them, for
  // records and for pointers to them.
  for (const int spread : {12, 40, 200}) {
    for (const bool shuffled : {false, true}) {
      std::vector<TUserData> many;
      for (int i = 0; i < 1000; ++i) {
        const int level = (i * 7) % 28;
        TUserData u = user(100000 + i, level, spread > 40 ? (i % 28) : (i / 3) % 22, i == 500 ? 2 : 0);
        if (spread > 40) u.lobbyLevelIndex = (i * 13) % 28, u.roomLevelIndex = i % 28;
        many.push_back(u);
      }
      // A single exchanged pair leaves the list almost in id order, so a sort that relies on
      // sorted input is caught by two records out of place.
      if (shuffled) std::swap(many[10], many[900]);
      std::vector<TUserData> expected = many;
      std::sort(expected.begin(), expected.end(),
                [](const TUserData& x, const TUserData& y) { return room::CompareMembers(x, y); });
      std::vector<const TUserData*> pointers;
      // The pointers are taken after the list is filled and the pair exchanged; growing the vector
      // could move its records. Sorting them moves the pointers alone and leaves many as it was.
      for (const TUserData& u : many) pointers.push_back(&u);
      room::SortMembers(pointers);
      std::vector<TUserData> records = many;
      room::SortMembers(records);
      ASSERT_EQ(pointers.size(), expected.size());
      for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(pointers[i]->userId, expected[i].userId) << spread << " " << shuffled << " " << i;
        EXPECT_EQ(records[i].userId, expected[i].userId) << spread << " " << shuffled << " " << i;
      }
    }
  }
  MemberInfo a, b;
  a.userId = 1;
  b.userId = 1;
  // Equal members must compare false both ways. std::sort needs such a strict order, and a true
  // here could send it outside the range.
  EXPECT_FALSE(room::CompareMembers(a, b));
  EXPECT_FALSE(room::CompareMembers(b, a));
}

// ---- Window messages ----

TEST(RoomWindowMessages, OnlineStateCollectAndTimers) {
  InRoom room;
  std::intptr_t result = 0;
  EXPECT_TRUE(room.core->OnRoomMessage(room::kWmSetOnlineState, 1, 0, result));
  EXPECT_TRUE(room.j.Has("send:262"));
  // One millisecond short of a minute is refused, and one more lets the request through. The
  // refused try must not start the wait again, or the call at exactly 60000 would fail as well.
  room.clock.now += 59999;
  room.j.Take();
  room.core->OnRoomMessage(room::kWmSetOnlineState, 1, 0, result);
  EXPECT_FALSE(room.j.Has("send:262"));
  EXPECT_TRUE(room.j.Has("操作太频繁，请稍后再试！"));
  room.clock.now += 1;
  room.core->OnRoomMessage(room::kWmSetOnlineState, 0, 0, result);
  EXPECT_TRUE(room.j.Has("send:262"));
  room.j.Take();
  room.core->OnRoomMessage(room::kWmCollectResult, 4, 1, result);
  EXPECT_TRUE(room.j.lines.empty());
  room.core->OnRoomMessage(room::kWmCollectResult, 2, 0, result);
  EXPECT_TRUE(room.j.Has("tip:#5BB2F4:该房间未收藏."));
  // The timer does not show the notices itself but posts a window message, so the check looks at
  // the poster and not at the journal.
  room.core->OnTimer(room::kTimerNotices);
  const auto posted = room.poster.Take();
  ASSERT_FALSE(posted.empty());
  EXPECT_EQ(std::get<0>(posted.back()), room::kWmShowNotices);
  EXPECT_EQ(std::get<1>(posted.back()), 14u);
  // The network class is set before the timer fires, because the reopen request takes it over as
  // ipclass at that moment. The timer is killed as it is handled and is not passed on to the media
  // side.
  room.core->SetNetworkClass(2);
  room.core->OnTimer(room::kTimerReopenMedia);
  room.core->OnTimer(room::kTimerGiftQueue);
  EXPECT_TRUE(room.j.Has("killtimer:202"));
  EXPECT_TRUE(room.j.Has("send:286"));
  const auto* reopen = room.transport.Last<MSG_KTV_REOPENSCHEDULE_REQ>();
  ASSERT_NE(reopen, nullptr);
  EXPECT_EQ(reopen->ipclass, 2);
  EXPECT_EQ(reopen->port, 10010);
  EXPECT_EQ(reopen->address, u"0.0.0.0");
  EXPECT_TRUE(reopen->params.empty());
  EXPECT_FALSE(room.j.Has("media.timer:202"));
  room.core->OnTimer(room::kTimerReconnectMic);
  EXPECT_TRUE(room.j.Has("killtimer:210"));
  const auto* reconnect = room.transport.Last<MSG_KTV_RECONNMIC_REQ>();
  ASSERT_NE(reconnect, nullptr);
  EXPECT_EQ(reconnect->val0, 0u);
  EXPECT_TRUE(room.j.Has("feature.timer:41"));
  // False says that the message is not one the room logic owns.
  EXPECT_FALSE(room.core->OnRoomMessage(1024 + 1, 0, 0, result));
}
