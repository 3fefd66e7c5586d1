// The user menu's entries and rights, the administration requests and the
// notifications every member handles, against a recording room.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "admin/AdminMessages.h"
#include "admin/AdminRequests.h"
#include "admin/UserMenu.h"
#include "proto/UserRecordFill.h"

using namespace admin;

namespace {

// Fills the level index and the level code from the same number, so code under test that reads
// either one sees the same level. The order is id, lobby index, room index, role: User(1, 1, 20,
// 4) is user 1 with lobby index 1, room index 20 and role 4, the owner of many tests here.
TUserData User(std::int64_t id, int lobby, int roomIndex, int role = 0, const wchar_t* nick = L"用户") {
  TUserData u;
  u.userId = id;
  u.idText = UserIdToText(id);
  u.nickname = nick;
  u.lobbyLevelIndex = lobby;
  u.lobbyLevelCode = GetLevelCodeOfIndex(lobby);
  u.roomLevelIndex = roomIndex;
  u.roomLevelCode = GetLevelCodeOfIndex(roomIndex);
  u.roomRole = role;
  u.micState = 0;
  return u;
}

// Keeps the menu's order and its separators, which appear as 0, so a comparison with a literal
// list also proves where separators stand and that nothing else is offered.
std::vector<int> Commands(const UserMenu& menu) {
  std::vector<int> ids;
  for (const UserMenuEntry& e : menu) ids.push_back(e.command);
  return ids;
}

// A greyed entry counts as present here. Has therefore tells removed entries from kept ones, while
// Enabled below tells whether an entry can be chosen.
bool Has(const UserMenu& menu, int command) { return FindEntry(menu, command) != nullptr; }
// False for a missing entry as well as for a greyed one; where the difference matters, Has or
// FindEntry must be asked too.
bool Enabled(const UserMenu& menu, int command) {
  const UserMenuEntry* e = FindEntry(menu, command);
  return e && e->enabled;
}

// Answers the questions of the requests and messages from its public fields and notes what they do
// in lists, so a test sets up members, makes a call and reads the lists afterwards.
class RecordingRoom : public IAdminRoom {
 public:
  // With userId still 0 there is no own user and the result is null. The own user is an object
  // apart from his entry in users: after Add(own) there are two records, and a change to one does
  // not show in the other.
  TUserData* OwnUser() override { return own.userId ? &own : nullptr; }
  // Hands out the map's own element, so what a handler writes through the pointer is seen by the
  // test in users. Elements of a std::map stay in place when others are added.
  TUserData* FindUser(std::int64_t id) override {
    auto it = users.find(id);
    return it == users.end() ? nullptr : &it->second;
  }
  bool IsOrdinaryRoom() override { return ordinary; }
  bool HasTransport() override { return true; }
  // The type number decides which record the body is cast to, so the two must match. The body is
  // copied because the tests read it after the call has returned; for other types just the number
  // is kept.
  void Send(std::uint32_t type, const records::MsgRecord& body) override {
    sent.push_back(type);
    if (type == E_MSG_KTV_KICKUSER_REQ) lastKick = static_cast<const MSG_KTV_KICKUSER_REQ&>(body);
    if (type == E_MSG_KTV_SETLEVEL_REQ) lastLevel = static_cast<const MSG_KTV_SETLEVEL_REQ&>(body);
    if (type == E_MSG_KTV_WAITMIC_REQ) lastWait = static_cast<const MSG_KTV_WAITMIC_REQ&>(body);
  }
  // Puts the nickname in brackets without escaping it and ignores the second argument, so an
  // expected line can be written as plain text, such as [室主].
  std::wstring UserLink(const TUserData& user, const std::wstring&) override {
    return L"[" + user.nickname.str() + L"]";
  }
  void AddChatLine(const std::wstring& html, int lineType) override { lines.push_back({html, lineType}); }
  void AddSystemMessage(const std::wstring& text) override { system.push_back(text); }
  void RefreshMember(const TUserData& user) override { refreshed.push_back(user.userId); }
  void CheckOwnUserData() override { ++ownChecks; }
  // Notes the question and gives the answer set in confirm beforehand; a test can thus tell "asked
  // and cancelled" from "not asked".
  bool Confirm(const std::wstring& text) override {
    prompts.push_back(text);
    return confirm;
  }
  // This and the other methods that write to steps share one list, which makes the order between
  // closing, the box and the notice checkable.
  void ClearReconnect() override { steps.push_back("reconnect off"); }
  void CloseConnection() override { steps.push_back("close"); }
  void ShowModalBox(const std::wstring& text) override {
    steps.push_back("box");
    box = text;
  }
  void NotifyMainFrame(int lParam) override { steps.push_back("notice " + std::to_string(lParam)); }

  TUserData own;
  std::map<std::int64_t, TUserData> users;
  bool ordinary = true;
  bool confirm = true;
  std::vector<std::uint32_t> sent;
  MSG_KTV_KICKUSER_REQ lastKick;
  MSG_KTV_SETLEVEL_REQ lastLevel;
  MSG_KTV_WAITMIC_REQ lastWait;
  std::vector<std::pair<std::wstring, int>> lines;
  std::vector<std::wstring> system;
  std::vector<std::int64_t> refreshed;
  std::vector<std::string> steps;
  std::wstring box;
  std::vector<std::wstring> prompts;
  int ownChecks = 0;

  // Stores a copy, replacing an earlier member with the same id. Later changes to the argument do
  // not reach the room.
  void Add(const TUserData& u) { users[u.userId] = u; }
  std::wstring LastLine() const { return lines.empty() ? L"" : lines.back().first; }
};

bool Contains(const std::wstring& text, const std::wstring& part) { return text.find(part) != std::wstring::npos; }

}  // namespace

// ---------------------------------------------------------------- the menu --

TEST(UserMenu, RowsByActorAndTargetLevel) {
  // Each row lists commands that must be in the menu and commands that must not be; commands in
  // neither list are left open. Presence says nothing about being greyed.
  struct Case {
    const char* what;
    TUserData actor;
    TUserData target;
    std::vector<int> present;
    std::vector<int> absent;
  };
  // A target of level 0 is a guest and gets the short list of the actor's level, which is why the
  // same VIP (3, 3) offers gifts to user (1, 1) but not to (0, 0). The rows on oneself hold two
  // separate records with id 1, so being oneself cannot be recognised by comparing addresses.
  const Case cases[] = {
      {"a VIP without role on a registered user: gifts, chat, block, card, copy id",
       User(1, 3, 3),
       User(2, 1, 1),
       {kCmdGift, kCmdChat, kCmdWorldGift, kCmdChatBlock, kCmdUserInfo, kCmdCopyId},
       {kCmdMic1, kCmdMainAdmin, kCmdTempAdmin, kCmdMute, kCmdSendOut, kCmdBlacklist, kCmdKickLobby, kCmdAddress,
        kCmdDeputy}},
      {"the same VIP on a guest: the short list of level 3",
       User(1, 3, 3),
       User(2, 0, 0),
       {kCmdWatchPrivate, kCmdMute, kCmdSendOut, kCmdChat, kCmdChatBlock},
       {kCmdGift, kCmdCopyId, kCmdBlacklist, kCmdMic1}},
      {"an owner on a registered user: appointments, mute and the kicks",
       User(1, 1, 20, 4),
       User(2, 1, 1),
       {kCmdMic1, kCmdMainAdmin, kCmdTempAdmin, kCmdDeputy, kCmdMute, kCmdSendOut, kCmdBlacklist, kCmdAddress,
        kCmdCopyId},
       {kCmdKickLobby, kCmdGiveUpRole}},
      {"a patrol administrator also kicks out of the lobby",
       User(1, 27, 27),
       User(2, 7, 7),
       {kCmdKickLobby, kCmdSendOut, kCmdBlacklist, kCmdMainAdmin, kCmdDeputy, kCmdAddress},
       {}},
      {"a main manager sends out and blacklists but appoints nobody",
       User(1, 1, 18, 1),
       User(2, 1, 1),
       {kCmdMute, kCmdSendOut, kCmdBlacklist},
       {kCmdMainAdmin, kCmdDeputy, kCmdKickLobby}},
      {"anybody on another member: song request, game, one-on-one video, home page; no own song list",
       User(1, 1, 1),
       User(2, 7, 7),
       {kCmdSongList1, kCmdInviteGame, kCmdOneOnOne, kCmdHomePage, kCmdAddFriend},
       {kCmdSongList2, kCmdVoteScore, kCmdCleanStamp, kCmdGiveUpRole}},
      {"a customer service member is rated", User(1, 1, 1), User(2, 15, 15), {kCmdVoteScore}, {}},
      {"oneself: the own song list, no invitation",
       User(1, 7, 7),
       User(1, 7, 7),
       {kCmdSongList2, kCmdHomePage},
       {kCmdSongList1, kCmdInviteGame, kCmdOneOnOne, kCmdVoteScore, kCmdAddFriend, kCmdGiveUpRole}},
      {"a main manager on himself may step down", User(1, 1, 18, 1), User(1, 1, 18, 1), {kCmdGiveUpRole}, {}},
      {"a deputy owner on himself may step down", User(1, 1, 20, 3), User(1, 1, 20, 3), {kCmdGiveUpRole}, {}},
      {"a patrol administrator on a guest: the short list of 27",
       User(1, 27, 27),
       User(2, 0, 0),
       {kCmdMic1, kCmdKickLobby, kCmdBlacklist, kCmdAddress},
       {kCmdGift}},
  };
  // The default room has no mayor, no occupied microphone window and no contact, so differences
  // between the rows come from actor and target alone.
  UserMenuRoom room;
  for (const Case& c : cases) {
    const UserMenu menu = BuildUserMenu(c.actor, &c.target, room);
    for (int id : c.present) EXPECT_TRUE(Has(menu, id)) << c.what << ": " << id;
    for (int id : c.absent) EXPECT_FALSE(Has(menu, id)) << c.what << ": " << id;
    // Stops here on an empty menu, since front() on an empty vector is undefined.
    ASSERT_FALSE(menu.empty()) << c.what;
    EXPECT_NE(menu.front().command, 0) << c.what << ": no leading separator";
  }
}

TEST(UserMenu, TheTemporaryManagerAndTheFriendRequestFollowTheTarget) {
  const TUserData owner = User(1, 1, 20, 4);
  // Role 2 with room level 1: the caption checked below follows the role, as the level is the same
  // before and after the change.
  TUserData temp = User(2, 1, 1, 2);
  UserMenu menu = BuildUserMenu(owner, &temp, UserMenuRoom{});
  ASSERT_TRUE(Has(menu, kCmdTempAdmin));
  EXPECT_EQ(FindEntry(menu, kCmdTempAdmin)->caption, L"取消临管");
  EXPECT_TRUE(Enabled(menu, kCmdTempAdmin));
  // With the role back at 0 and nothing else changed, the same command turns from the dismissal
  // caption into the appointment caption.
  temp.roomRole = 0;
  menu = BuildUserMenu(owner, &temp, UserMenuRoom{});
  EXPECT_EQ(FindEntry(menu, kCmdTempAdmin)->caption, L"任命为临管");
  // A contact already is not offered again; on oneself it is greyed.
  UserMenuRoom room;
  room.targetIsContact = true;
  EXPECT_FALSE(Has(BuildUserMenu(owner, &temp, room), kCmdAddFriend));
  EXPECT_FALSE(Enabled(BuildUserMenu(owner, &owner, UserMenuRoom{}), kCmdTempAdmin));
  // Only a member on his own private microphone may cut a watcher off.
  EXPECT_FALSE(Has(BuildUserMenu(owner, &temp, UserMenuRoom{}), kCmdCloseMic));
  TUserData host = owner;
  // The microphone state of the actor, not of the target, brings the command: 3 is a private
  // microphone. On himself the same host does not get it.
  host.micState = 3;
  EXPECT_TRUE(Has(BuildUserMenu(host, &temp, UserMenuRoom{}), kCmdCloseMic));
  EXPECT_FALSE(Has(BuildUserMenu(host, &host, UserMenuRoom{}), kCmdCloseMic));
}

TEST(UserMenu, ShortListsByLevel) {
  EXPECT_EQ(UserMenuShortList(0), (std::vector<int>{kCmdChat, kCmdChatBlock}));
  // Starts as true so that the false expected after level 3 proves that the function writes the
  // flag; the later true for level 22 proves the other direction.
  bool pass = true;
  EXPECT_EQ(UserMenuShortList(3, &pass),
            (std::vector<int>{kCmdWatchPrivate, 0, kCmdMute, kCmdSendOut, 0, kCmdChat, 0, kCmdChatBlock}));
  EXPECT_FALSE(pass);
  // The 14 includes the separators, so adding a separator to the list of level 22 changes this
  // number as well.
  EXPECT_EQ(UserMenuShortList(22, &pass).size(), 14u);
  EXPECT_TRUE(pass);
  // Levels 14 and 28 get the same short result, chat and block with a separator between. Level 0
  // has the same two commands without the separator, so it is a case of its own.
  EXPECT_EQ(UserMenuShortList(14), (std::vector<int>{kCmdChat, 0, kCmdChatBlock}));
  EXPECT_EQ(UserMenuShortList(28), (std::vector<int>{kCmdChat, 0, kCmdChatBlock}));
}

TEST(UserMenu, AMutedTargetGetsTheUnmuteCommandWithItsCaption) {
  TUserData target = User(2, 1, 1);
  target.muted = 1;
  // The target has level 1 and so goes through the full menu; the guest further down goes through
  // the short list. Both ways have to swap the command.
  const UserMenu full = BuildUserMenu(User(1, 1, 20, 4), &target, UserMenuRoom{});
  EXPECT_FALSE(Has(full, kCmdMute));
  ASSERT_TRUE(Has(full, kCmdUnmute));
  EXPECT_EQ(FindEntry(full, kCmdUnmute)->caption, L"解除禁言");
  EXPECT_TRUE(Enabled(full, kCmdUnmute));
  // The short list of a guest target says and does the same.
  TUserData guest = User(3, 0, 0);
  guest.muted = 1;
  const UserMenu shortMenu = BuildUserMenu(User(1, 7, 7), &guest, UserMenuRoom{});
  ASSERT_TRUE(Has(shortMenu, kCmdUnmute));
  EXPECT_FALSE(Has(shortMenu, kCmdMute));
}

TEST(UserMenu, EnableUserMenuItemsActionsZeroToFourteen) {
  UserMenuRoom room;
  room.mayorId = 50;
  room.madamId = 51;
  // A row names one command and its fate. Removed and greyed are different results here, and a
  // caption is compared only where the row gives one.
  struct Case {
    const char* what;
    TUserData actor;
    TUserData target;
    int command;
    int expect;  // 1 enabled, 0 greyed, -1 removed
    const wchar_t* caption = nullptr;
  };
  TUserData onPublic = User(2, 7, 7);
  onPublic.micState = 2;
  TUserData onPrivate = User(2, 7, 7);
  onPrivate.micState = 3;
  TUserData mainManager = User(2, 1, 18, 1);
  TUserData deputy = User(2, 1, 19, 3);
  TUserData service = User(2, 15, 15);
  // The mayor's levels are those of an ordinary member. What protects him is his id 50, which
  // equals room.mayorId.
  TUserData mayor = User(50, 7, 7);
  TUserData owner = User(1, 1, 20, 4);
  TUserData patrol = User(1, 27, 27);
  // Level 1 and no role: the right to send out comes from the id 50 alone.
  TUserData actorMayor = User(50, 1, 1);
  TUserData invisibleOwner = owner;
  // The same owner with just the visibility taken away, so the two rows that use him show which
  // rights depend on it: sending out is greyed, looking up an address is not.
  invisibleOwner.visible = 0;
  // The number at the start of a label is the rights action the row exercises. One label also
  // steers the loop: the row with "window holds" is checked against 0 although its table value is
  // 1.
  const Case cases[] = {
      {"0: the owner puts a member on microphone 1", owner, User(2, 7, 7), kCmdMic1, 1},
      {"0: not while that microphone's window holds a user", owner, User(2, 7, 7), kCmdMic2, 1},
      {"0/1: a member on a public microphone: no up entries", owner, onPublic, kCmdMic1, -1},
      {"1: a member on a public microphone can be taken down", owner, onPublic, kCmdDownPublic, 1},
      {"1: off-microphone members have no down entry", owner, User(2, 7, 7), kCmdDownPublic, -1},
      {"2: watching a private microphone needs the member on one", owner, User(2, 7, 7), kCmdWatchPrivate, 0},
      {"2: ... and is enabled when he is", owner, onPrivate, kCmdWatchPrivate, 1},
      {"3: on a private microphone", owner, User(2, 7, 7), kCmdUpPrivate, 1},
      {"4: a member on a private microphone: only the down entry", owner, onPrivate, kCmdUpPrivate, -1},
      {"4: ... which is enabled", owner, onPrivate, kCmdDownPrivate, 1},
      {"5: the owner looks up an address", owner, User(2, 7, 7), kCmdAddress, 1},
      {"6: the owner sends out", owner, User(2, 7, 7), kCmdSendOut, 1},
      {"6: nobody but a patrol administrator sends out customer service", owner, service, kCmdSendOut, 0},
      {"6: the patrol administrator does", patrol, service, kCmdSendOut, 1},
      {"6: the mayor sends out", actorMayor, User(2, 7, 7), kCmdSendOut, 1},
      {"7: the owner blacklists", owner, User(2, 7, 7), kCmdBlacklist, 1},
      {"7: nobody but a patrol administrator blacklists the mayor", owner, mayor, kCmdBlacklist, 0},
      {"8: the patrol administrator kicks out of the lobby", patrol, User(2, 7, 7), kCmdKickLobby, 1},
      {"9: the owner appoints a main manager", owner, User(2, 7, 7), kCmdMainAdmin, 1},
      {"9: and dismisses one", owner, mainManager, kCmdMainAdmin, 1, L"取消正管"},
      {"11: the owner mutes", owner, User(2, 7, 7), kCmdMute, 1},
      {"11: not customer service", owner, service, kCmdMute, 0},
      {"14: the owner appoints a deputy", owner, User(2, 7, 7), kCmdDeputy, 1},
      {"14: and dismisses one", owner, deputy, kCmdDeputy, 1, L"取消副室"},
      {"an invisible owner sends nobody out", invisibleOwner, User(2, 7, 7), kCmdSendOut, 0},
      {"an invisible owner still looks up addresses", invisibleOwner, User(2, 7, 7), kCmdAddress, 1},
  };
  for (const Case& c : cases) {
    UserMenuRoom r = room;
    // The words in the label switch the window on, so rewording that label changes what the row
    // tests. Index 1 is the second public microphone, matching the row's kCmdMic2.
    if (std::string(c.what).find("window holds") != std::string::npos) {
      r.micWindowHolds[1] = true;
    }
    UserMenu menu;
    // Builds the entries directly instead of through BuildUserMenu, so the rights are tested on a
    // fixed list of commands, whatever the menu would have offered to this actor.
    AppendUserMenuItems(menu,
                        {kCmdMic1, kCmdMic2, kCmdMic3, kCmdDownPublic, kCmdUpPrivate, kCmdDownPrivate, kCmdWatchPrivate,
                         kCmdAddress, kCmdSendOut, kCmdBlacklist, kCmdKickLobby, kCmdMainAdmin, kCmdMute, kCmdDeputy},
                        &c.target);
    EnableUserMenuItems(menu, c.actor, c.target, r);
    const bool windowHolds = r.micWindowHolds[1];
    // An occupied window overrides the row: kCmdMic2 must then be greyed, still present but not
    // enabled.
    const int expect = windowHolds ? 0 : c.expect;
    const UserMenuEntry* e = FindEntry(menu, c.command);
    // For a removed entry there is nothing more to look at, and the checks below would dereference
    // a null pointer.
    if (expect < 0) {
      EXPECT_EQ(e, nullptr) << c.what;
      continue;
    }
    ASSERT_NE(e, nullptr) << c.what;
    EXPECT_EQ(e->enabled, expect == 1) << c.what;
    if (c.caption) EXPECT_EQ(e->caption, c.caption) << c.what;
  }
}

TEST(UserMenu, OwnMenuGreysTheActsOnOneself) {
  TUserData owner = User(1, 1, 20, 4);
  UserMenuRoom room;
  // The style removes the entries for microphone 1 and the private microphone altogether; the acts
  // on oneself are tested as not enabled instead.
  room.style = 2;
  const UserMenu menu = BuildUserMenu(owner, &owner, room);
  EXPECT_FALSE(Has(menu, kCmdMic1)) << "style 2: no 上一麦";
  EXPECT_FALSE(Has(menu, kCmdUpPrivate)) << "style 2: no private microphone";
  EXPECT_FALSE(Enabled(menu, kCmdSendOut));
  EXPECT_FALSE(Enabled(menu, kCmdChatBlock));
  EXPECT_FALSE(Enabled(menu, kCmdDeputy));
  EXPECT_FALSE(Has(menu, kCmdWatchPrivate));
  EXPECT_TRUE(Has(menu, kCmdCopyId));
}

// A patrol administrator's own entries come from the levels of his room
// member record: its level code is the site-wide level, its room level code
// the room's staff code when he is staff there, else his account's level.
// Only a site-wide 1850 makes 踢出大厅; a room level of 1850 alone gives 隐身;
// a room's owner without a site-wide level gets neither, whatever his
// account's level.
TEST(UserMenu, ThePatrolEntriesFollowTheLevelsOfTheMemberRecord) {
  struct Case {
    const char* what;
    std::int32_t siteLevel;
    std::uint32_t roomLevel;
    bool hidden;
    bool kickLobby;
  };
  // With site level 1850 and room level 1400 both entries appear; with 0 and 1850 just the online
  // state; with 0 and 1400 neither. So the lobby kick follows the first number, and the online
  // state follows either one being 1850.
  const Case cases[] = {
      {"a site-wide patrol administrator", 1850, 1850, true, true},
      {"a site-wide patrol administrator who owns the room", 1850, 1400, true, true},
      {"the patrol level as the room level only", 0, 1850, true, false},
      {"the room's owner without a site-wide level", 0, 1400, false, false},
      {"the room's deputy owner without a site-wide level", 0, 1300, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IE_USER record;
    record.userId = 7;
    record.levelCode = c.siteLevel;
    record.roomLevelCode = c.roomLevel;
    TUserData actor;
    // The levels are derived from the member record by the real fill function rather than set by
    // User(), so the test covers the fill and the menu together.
    FillUserFromMember(actor, record, nullptr, true);
    // Set after the fill, so the result does not hang on the visibility the record yields; an
    // invisible actor loses rights.
    actor.visible = 1;
    const TUserData target = User(8, 1, 7);
    // The online state is looked for in the actor's own menu (7 on 7), the lobby kick in his menu
    // on another member (7 on 8).
    EXPECT_EQ(Has(BuildUserMenu(actor, &actor, UserMenuRoom{}), kCmdOnlineState), c.hidden);
    EXPECT_EQ(Has(BuildUserMenu(actor, &target, UserMenuRoom{}), kCmdKickLobby), c.kickLobby);
  }
}

// A null target means the user is not in the room. The lists are compared whole, so neither
// separators nor greyed leftovers of the full menu may appear: none for level 7, one command for
// the owner, two for the patrol administrator.
TEST(UserMenu, ALeftUserGetsOnlyTheBlacklistsOfThoseWhoMay) {
  EXPECT_TRUE(BuildUserMenu(User(1, 7, 7), nullptr, UserMenuRoom{}).empty());
  EXPECT_EQ(Commands(BuildUserMenu(User(1, 1, 20, 4), nullptr, UserMenuRoom{})), (std::vector<int>{kCmdBlacklist}));
  EXPECT_EQ(Commands(BuildUserMenu(User(1, 27, 27), nullptr, UserMenuRoom{})),
            (std::vector<int>{kCmdBlacklist, kCmdKickLobby}));
}

TEST(UserMenu, TheQueueSubmenuListsOnlyThoseAheadOfTheTarget) {
  // 7 stands third, so 5 and 6 are offered and 8 behind it is not. Choosing 6, at index 1, would
  // put 7 at place 1.
  EXPECT_EQ(QueueAheadOf({5, 6, 7, 8}, 7), (std::vector<std::int64_t>{5, 6}));
  EXPECT_TRUE(QueueAheadOf({7, 8}, 7).empty());
  EXPECT_TRUE(MayInsertIntoQueue(User(1, 1, 18, 1)));
  EXPECT_FALSE(MayInsertIntoQueue(User(1, 7, 7)));
}

// ------------------------------------------------------------ the requests --

TEST(AdminRequests, KickAsksFirstAndRefusesOneself) {
  RecordingRoom room;
  room.own = User(1, 1, 20, 4, L"室主");
  room.Add(room.own);
  // The markup in the nickname is there to show that the prompt escapes it.
  room.Add(User(2, 1, 1, 0, L"<b>小波</b>"));
  AdminRequests requests(room);
  // Refused with a chat line before anything is asked: the count of one prompt after the next call
  // proves that this call did not prompt.
  requests.KickUser(1, 0);
  ASSERT_EQ(room.lines.size(), 1u);
  EXPECT_TRUE(Contains(room.LastLine(), L"您不能对自己进行此操作"));
  EXPECT_TRUE(room.sent.empty());

  room.confirm = false;
  requests.KickUser(2, 0);
  EXPECT_TRUE(room.sent.empty()) << "cancelled";
  ASSERT_EQ(room.prompts.size(), 1u);
  EXPECT_EQ(room.prompts[0], L"您是否要把 &lt;b&gt;小波&lt;/b&gt;(2) 踢出房间?");

  room.confirm = true;
  requests.KickUser(2, 1);
  ASSERT_EQ(room.sent, (std::vector<std::uint32_t>{E_MSG_KTV_KICKUSER_REQ}));
  EXPECT_EQ(room.lastKick.targetId, 2);
  EXPECT_EQ(room.lastKick.ownId, 1);
  EXPECT_EQ(room.lastKick.kind, 1u);
  EXPECT_TRUE(room.lastKick.text20.empty());

  // A user who left can be blacklisted, not sent out.
  room.sent.clear();
  // User 99 is not in the room. Kind 0 sends nothing for him, while kind 2 goes ahead and, having
  // no nickname to show, asks with the id alone.
  requests.KickUser(99, 0);
  EXPECT_TRUE(room.sent.empty());
  requests.KickUser(99, 2);
  EXPECT_EQ(room.prompts.back(), L"您是否要把ID为(99)的用户踢出大厅并加入全站黑名单");
  EXPECT_EQ(room.sent.size(), 1u);
}

TEST(AdminRequests, AppointmentsSendTheLevelCodeAndRefuseARepeat) {
  RecordingRoom room;
  room.own = User(1, 1, 20, 4);
  room.Add(room.own);
  room.Add(User(2, 1, 18, 1, L"正管"));
  room.Add(User(3, 1, 1));
  AdminRequests requests(room);
  // User 2 already has the main manager's role, so the toggle sends level code 0, which dismisses
  // him.
  requests.ToggleMainAdmin(2);  // dismiss
  ASSERT_EQ(room.sent.size(), 1u);
  EXPECT_EQ(room.lastLevel.levelCode, 0u);
  requests.ToggleDeputyOwner(3);
  EXPECT_EQ(room.lastLevel.levelCode, 1300u);
  // User 2 is still a main manager here, as the recording room notes the dismissal but does not
  // apply it. Setting level 18 again is therefore a repeat: a line is shown and the count stays at
  // 2.
  requests.SetUserLevel(2, 18);
  EXPECT_EQ(room.sent.size(), 2u) << "already a main manager";
  EXPECT_TRUE(Contains(room.LastLine(), L"请勿重复设置"));
  requests.SetUserLevel(77, 18);
  EXPECT_TRUE(Contains(room.LastLine(), L"77"));
  // Changes the record OwnUser() returns; the copy in users stays as it was. From here on the
  // request is dropped without a third message.
  room.own.visible = 0;
  requests.SetUserLevel(3, 13);
  EXPECT_EQ(room.sent.size(), 2u) << "invisible";
}

TEST(AdminRequests, QueueInsertSendsTheTargetAndItsPlace) {
  RecordingRoom room;
  room.own = User(1, 1, 20, 4);
  AdminRequests requests(room);
  requests.InsertIntoMicQueue(5, 0);
  ASSERT_EQ(room.sent, (std::vector<std::uint32_t>{E_MSG_KTV_WAITMIC_REQ}));
  // The value 2 in leave marks an insertion, and the place travels as the single number in the
  // first queue list. User 5 is not among the room's members, and the request goes out all the
  // same.
  EXPECT_EQ(room.lastWait.leave, 2);
  EXPECT_EQ(room.lastWait.userId, 5);
  ASSERT_EQ(room.lastWait.queue.size(), 1u);
  EXPECT_EQ(room.lastWait.queue[0], (records::List<std::int64_t>{0}));
}

// ------------------------------------------------------- the notifications --

TEST(AdminMessages, SetLevelTableAndItsLines) {
  // The first three fields are the input: the level index sent, the target's role before, and
  // whether the room is ordinary. The rest is the expected outcome.
  struct Case {
    int index;
    int oldRole;
    bool ordinary;
    int roomIndex;
    int role;
    const wchar_t* line;  // part of the line, null: none
  };
  // Level 0 dismisses, and the old role picks the wording: 1, 2 and 3 give three different lines,
  // role 0 none. Level 20 makes a deputy (role 3) just as 19 does, and 21 makes role 4 without a
  // line. In a special room the deputy is called 副代 instead of 副室.
  const Case cases[] = {
      {13, 0, true, 13, 2, L"设置为临管"},  {18, 0, true, 18, 1, L"设置为正管"}, {19, 0, true, 19, 3, L"设置为副室"},
      {19, 0, false, 19, 3, L"设置为副代"}, {20, 0, true, 20, 3, L"设置为副室"}, {21, 0, true, 21, 4, nullptr},
      {0, 1, true, 7, 0, L"取消正管"},      {0, 2, true, 7, 0, L"取消临管"},     {0, 3, false, 7, 0, L"取消副代"},
      {0, 0, true, 7, 0, nullptr},
  };
  for (const Case& c : cases) {
    RecordingRoom room;
    room.ordinary = c.ordinary;
    room.own = User(1, 1, 20, 4, L"室主");
    room.Add(room.own);
    // Any former role gets room level 18, so the dismissal line can only be told from the role.
    // After a dismissal the room level is 7, the target's lobby level.
    room.Add(User(2, 7, c.oldRole ? 18 : 7, c.oldRole, L"小波"));
    AdminMessages messages(room);
    MSG_KTV_SETLEVEL_REQ req;
    req.targetId = 2;
    req.ownId = 1;
    req.levelCode = static_cast<std::uint32_t>(GetLevelCodeOfIndex(c.index));
    messages.OnSetLevelReq(req);
    const TUserData& t = room.users[2];
    EXPECT_EQ(t.roomLevelIndex, c.roomIndex) << c.index;
    EXPECT_EQ(t.roomRole, c.role) << c.index;
    // The member is refreshed once even when no chat line is written.
    EXPECT_EQ(room.refreshed, (std::vector<std::int64_t>{2})) << c.index;
    if (!c.line) {
      EXPECT_TRUE(room.lines.empty()) << c.index;
      continue;
    }
    ASSERT_EQ(room.lines.size(), 1u) << c.index;
    EXPECT_TRUE(Contains(room.lines[0].first, c.line)) << c.index;
    EXPECT_EQ(room.lines[0].second, 11);
    EXPECT_LT(room.lines[0].first.find(L"[小波]"), room.lines[0].first.find(L"[室主]")) << "the target first";
  }
}

// The one message changes two records differently: the own user ends with level 19, his entry in
// the member list with 20. Both records must exist for this, hence the Add after setting own.
TEST(AdminMessages, TheOwnUserAppointedDeputyWithLevelTwentyKeepsNineteen) {
  RecordingRoom room;
  room.own = User(2, 7, 7);
  room.Add(User(1, 1, 20, 4));
  room.Add(room.own);
  AdminMessages messages(room);
  MSG_KTV_SETLEVEL_REQ req;
  req.targetId = 2;
  req.ownId = 1;
  req.levelCode = 1400;
  messages.OnSetLevelReq(req);
  EXPECT_EQ(room.own.roomLevelIndex, 19);
  EXPECT_EQ(room.own.roomRole, 3);
  EXPECT_EQ(room.users[2].roomLevelIndex, 20);
  EXPECT_EQ(room.ownChecks, 1);
}

TEST(AdminMessages, KickKindsWithAndWithoutANote) {
  struct Case {
    int kind;
    const wchar_t* note;
    bool targetHere;
    const wchar_t* line;  // null: none
    int lineType;
  };
  // Without a note the target is named by id and the line type is 11; with a note the type is 13,
  // the escaped note comes first, and a present target is named by nickname. If the target has
  // left, kind 0 without a note is silent and kinds 1 and 2 shorten their wording, but with a note
  // kind 1 keeps the full one. The unknown kind 5 writes nothing.
  const Case cases[] = {
      {0, L"", true, L"20002 被 [室主] 踢出房间！", 11},
      {0, L"", false, nullptr, 0},
      {1, L"", true, L"20002 被 [室主] 踢出房间并拉黑！", 11},
      {1, L"", false, L"20002 被 [室主] 拉黑！", 11},
      {2, L"", true, L"20002 被 [室主] 踢出大厅并加入全站黑名单！", 11},
      {2, L"", false, L"20002 被 [室主] 加入全站黑名单！", 11},
      {0, L"刷屏", true, L"刷屏,[小波] 被 [室主] 踢出房间！", 13},
      {1, L"<script>x</script>", false, L"&lt;script&gt;x&lt;/script&gt;,20002 被 [室主] 踢出房间并拉黑！", 13},
      {2, L"广告", true, L"广告,[小波] 被 [室主] 踢出大厅并加入全站黑名单！", 13},
      {5, L"", true, nullptr, 0},
  };
  for (const Case& c : cases) {
    RecordingRoom room;
    // The own user is a third person, so messages about 20002 must leave his connection alone; the
    // empty steps below check that.
    room.own = User(20003, 1, 1, 0, L"我");
    room.Add(room.own);
    room.Add(User(20001, 1, 20, 4, L"室主"));
    if (c.targetHere) room.Add(User(20002, 1, 1, 0, L"小波"));
    AdminMessages messages(room);
    MSG_KTV_KICKUSER_REQ req;
    req.targetId = 20002;
    req.ownId = 20001;
    req.kind = static_cast<std::uint32_t>(c.kind);
    // Turns each wide character into one 16-bit unit, which is right for these notes because their
    // characters all fit into a single unit.
    req.text20 = std::u16string(c.note, c.note + std::wcslen(c.note));
    messages.OnKickUserReq(req);
    EXPECT_TRUE(room.steps.empty()) << "another member stays";
    if (!c.line) {
      EXPECT_TRUE(room.lines.empty()) << c.kind;
      continue;
    }
    ASSERT_EQ(room.lines.size(), 1u) << c.kind;
    EXPECT_TRUE(Contains(room.lines[0].first, c.line)) << c.kind;
    EXPECT_EQ(room.lines[0].second, c.lineType);
  }
}

TEST(AdminMessages, TheOwnUserSentOutLosesTheRoom) {
  RecordingRoom room;
  room.own = User(20002, 1, 1, 0, L"小波");
  room.Add(room.own);
  room.Add(User(20001, 1, 20, 4, L"室主"));
  AdminMessages messages(room);
  MSG_KTV_KICKUSER_REQ req;
  req.targetId = 20002;
  req.ownId = 20001;
  req.kind = 0;
  messages.OnKickUserReq(req);
  // The order matters: reconnecting is switched off before the connection closes, and the
  // connection is closed before the modal box waits for the user. The main frame is told last.
  EXPECT_EQ(room.steps, (std::vector<std::string>{"reconnect off", "close", "box", "notice 4"}));
  EXPECT_EQ(room.box, L"您 被 20001(室主) 踢出房间！");
  ASSERT_EQ(room.lines.size(), 1u);
  // Type 13 although there is no note; for another member the same message gives a line of type
  // 11.
  EXPECT_EQ(room.lines[0].second, 13);

  // With a note from an actor who is not in the room: the system administrator.
  RecordingRoom noted;
  noted.own = User(20002, 1, 1, 0, L"小波");
  noted.Add(noted.own);
  AdminMessages second(noted);
  // The request is reused, so the target is still the own user 20002. User 9 is unknown to this
  // room, which turns the actor in the text into the system administrator and leaves the chat
  // without a line.
  req.ownId = 9;
  req.kind = 1;
  req.text20 = u"违规";
  second.OnKickUserReq(req);
  EXPECT_EQ(noted.box, L"违规,您被系统管理员踢出房间并拉黑！");
  EXPECT_TRUE(noted.lines.empty());
  EXPECT_EQ(noted.steps.back(), "notice 4");
}

TEST(AdminMessages, SetSpeakMarksTheTargetAndTheHornBanLeavesIt) {
  RecordingRoom room;
  room.own = User(1, 1, 20, 4, L"室主");
  room.Add(room.own);
  room.Add(User(2, 1, 1, 0, L"小波"));
  AdminMessages messages(room);
  MSG_KTV_SETSPEAK_REQ req;
  req.targetId = 2;
  req.ownId = 1;
  req.allow = 0;
  // With scope 1 the ban leaves the target's mark and the chat untouched even though allow is 0.
  // Next, scope alone changes to 0 and the same ban takes effect.
  req.scope = 1;
  messages.OnSetSpeakReq(req);
  EXPECT_EQ(room.users[2].muted, 0);
  EXPECT_TRUE(room.lines.empty());
  req.scope = 0;
  messages.OnSetSpeakReq(req);
  EXPECT_EQ(room.users[2].muted, 1);
  EXPECT_TRUE(Contains(room.LastLine(), L"[室主] 禁止 [小波] 在房间内发言！"));
  req.allow = 1;
  messages.OnSetSpeakReq(req);
  // The mark is the reverse of allow: allow 0 sets muted to 1, allow 1 clears it.
  EXPECT_EQ(room.users[2].muted, 0);
  EXPECT_TRUE(Contains(room.LastLine(), L"[室主] 允许 [小波] 在房间内发言！"));
}

TEST(AdminMessages, NegativeAnswersAreShown) {
  // No own user and no members: showing an answer must work without them.
  RecordingRoom room;
  AdminMessages messages(room);
  messages.OnAnswer(E_MSG_KTV_KICKUSER_RES, 0);
  EXPECT_TRUE(room.system.empty());
  // The code has its top bit set, so as a signed 32-bit number it is negative (-2146172926); 0,
  // the answer before, is silent.
  messages.OnAnswer(E_MSG_KTV_KICKUSER_RES, static_cast<std::int32_t>(0x80140002));
  ASSERT_EQ(room.system.size(), 1u);
  EXPECT_EQ(room.system[0], L"您已经超过踢人的最大限制次数！");
  messages.OnAnswer(E_MSG_KTV_SETLEVEL_RES, static_cast<std::int32_t>(0x80010020));
  EXPECT_EQ(room.system[1], L"该主持已经成为另外一个房间的管理");
  // The text for this code carries the number itself, in lower-case hexadecimal with eight digits.
  messages.OnAnswer(E_MSG_KTV_SETSPEAK_RES, static_cast<std::int32_t>(0x8001001A));
  EXPECT_TRUE(Contains(room.system[2], L"错误号:0x8001001a"))
      << std::string(room.system[2].begin(), room.system[2].end());
}

// ------------------------------------------------------------ lucky pick --

#include "admin/LuckyPick.h"

// Walks one object through its states, idle, running and stopped, so the steps depend on each
// other and their order must be kept.
TEST(LuckyPick, PromptsByModeAndTheStoppedPickWithItsTitle) {
  LuckyPick pick;
  pick.SetCandidates({}, -1);
  EXPECT_EQ(pick.Mode(), -1);
  pick.SetCandidates({{7, L"7", L"阿七", 19, 3, L""}}, 1);
  EXPECT_EQ(pick.Prompt(), L"在VIP及以上用户中挑选幸运选手");
  // The prompt depends on the mode and on the list: an empty list in mode 3 says that there is
  // nobody of that level, instead of inviting to pick.
  pick.SetCandidates({}, 3);
  EXPECT_EQ(pick.Prompt(), L"没有大亨及以上用户");
  pick.SetCandidates({{7, L"7", L"阿七", 19, 3, L""}}, 0);
  EXPECT_EQ(pick.Prompt(), L"在所有用户中挑选幸运选手");
  EXPECT_EQ(pick.ButtonText(), L"开始");

  // Toggle returns the new state: true when the pick starts running, false when it stops further
  // down.
  EXPECT_TRUE(pick.Toggle());
  EXPECT_EQ(pick.Prompt(), L"选中结果：");
  EXPECT_EQ(pick.ButtonText(), L"停止");
  for (unsigned r : {0u, 5u, 123456u}) {
    pick.Tick(r);
    EXPECT_EQ(pick.PickedIndex(), 0) << "one candidate is always the pick";
  }
  // While running the text is nickname and id; the title is added once the pick has stopped.
  EXPECT_EQ(pick.PickText(true), L"阿七  7");
  EXPECT_TRUE(pick.RightClickLink().empty()) << "not while running";
  // Users entering while it runs become candidates; the pick stays.
  pick.SetCandidates({{7, L"7", L"阿七", 19, 3, L""}, {8, L"8", L"小八", 2, 0, L""}}, 0);
  EXPECT_EQ(pick.PickedIndex(), 0);
  EXPECT_EQ(pick.Candidates().size(), 2u);
  // With two candidates the number 2 lands on the first one again, as the stopped text shows.
  pick.Tick(2);
  EXPECT_FALSE(pick.Toggle());
  EXPECT_EQ(pick.PickText(true), L"阿七  7  -- 副室");
  // The flag chooses the deputy's title, 副室 for true and 副代 for false; nickname and id stay the
  // same.
  EXPECT_EQ(pick.PickText(false), L"阿七  7  -- 副代");
  EXPECT_TRUE(pick.PickInRed());
  EXPECT_EQ(pick.RightClickLink(), L"userid=7&");
}
