// A member's level picture in the three places of a room that show one: the
// member list's row, the speaker link of a chat line and the video window of
// a microphone. Each place picks its level code by its own rule (the list by
// the site-wide level, the chat line by the room level unless the member is
// a manager or of a rich man's rank, the video window by the site-wide level
// unless the member is a deputy, owner or agent); with one level a member,
// as the service's accounts carry it, the three agree but where the rules
// themselves differ: an owner's list row carries the silver merchant's
// picture (its avatar cell the owner's), a deputy's list row the site-wide
// one (its avatar cell the deputy's), and a chat line shows no picture below
// the VIP levels.
#include <gtest/gtest.h>

#include <QFileInfo>

#include <cwchar>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>

#include "Handshake.h"
#include "MemberPages.h"
#include "ServiceProcess.h"
#include "SessionClient.h"
#include "chat/SpeakerLinks.h"
#include "chat/tests/Recording.h"
#include "glue/RoomGlue.h"
#include "members/MemberBmpMgr.h"
#include "proto/UserRecordFill.h"

using namespace service_test;

namespace {

// The picture head.xml gives a level code: the entry of its bracket (the
// shipped head.xml has one per bracket, whose picture is its animation too).
CString BracketPicture(int code) {
  CString path;
  path.Format(L"head/%d.gif", GetLevelCodeOfIndex(GetLevelIndex(code)));
  return path;
}

bool BracketHead(int code, MemberHead* out) {
  out->picture = BracketPicture(code);
  out->gif = out->picture;
  out->tip.Empty();
  return true;
}

// The code of the one level picture a piece of text names, or nothing.
std::optional<int> PictureCode(const CString& text) {
  static const std::wregex picture(LR"(head/(-?\d+)\.gif)");
  std::wsmatch m;
  const std::wstring s = text.GetString();
  if (!std::regex_search(s, m, picture)) return std::nullopt;
  return std::stoi(m[1].str());
}

class BadgeRoom : public chat_test::RecordingRoom {
 public:
  CString LevelPicture(std::int64_t levelCode, CString* baseName) const override {
    if (baseName) baseName->Empty();  // no gendered pictures
    return BracketPicture(static_cast<int>(levelCode));
  }
};

struct Badges {
  std::optional<int> listLevel, listAvatar, chat, video;
};

// A member as the room fills it from the service's record, and the level
// picture each place shows for it.
Badges BadgesOf(const IE_USER& record, std::int64_t roomId) {
  const bool ordinary = !chat::IsSpecialRoom(roomId);
  TUserData user;
  FillUserFromMember(user, record, nullptr, ordinary);
  Badges b;
  // The list's pictures by bracket; the room parts' own lookup after.
  const bool registered = HasMemberHeadLookup();
  SetMemberHeadLookup(&BracketHead);
  const MemberInfo row = MakeMemberInfo(user);
  SetMemberHeadLookup(registered ? &glue::LookupMemberHead : nullptr);
  b.listLevel = PictureCode(LevelCellPicture(row));
  b.listAvatar = PictureCode(row.avatarImage);
  BadgeRoom room;
  room.roomId = roomId;
  b.chat = PictureCode(chat::FormatUserLink(room, user, L"#0090FF", false));
  const int video = glue::VideoLevelCode(user, ordinary);
  if (video >= 0) b.video = PictureCode(BracketPicture(video));
  return b;
}

IE_USER Record(std::int64_t id, int siteCode, int roomCode) {
  IE_USER r;
  r.userId = id;
  r.nickname = u"成员";
  r.levelCode = siteCode;
  r.roomLevelCode = static_cast<std::uint32_t>(roomCode);
  r.avatar = 3;
  return r;
}

constexpr std::optional<int> kNone = std::nullopt;

}  // namespace

TEST(LevelBadges, EachPlaceFollowsItsOwnRuleForOneLevel) {
  const struct {
    const char* who;
    int site, room;
    std::int64_t roomId;
    std::optional<int> listLevel, listAvatar, chat, video;
  } cases[] = {
      // One level: the same picture in the three places.
      {"a one-star host", 300, 300, 2001, 300, kNone, 300, 300},
      {"an agent", 210, 210, 2001, 210, kNone, 210, 210},
      {"a main manager", 300, 1200, 2001, 300, kNone, 300, 300},
      {"a temporary manager", 400, 900, 2001, 400, kNone, 400, 400},
      {"a rich man", 1600, 1600, 2001, 1600, kNone, 1600, 1600},
      {"a patrol administrator", 1850, 1850, 2001, 1850, kNone, 1850, 1850},
      // The rules differ: the chat line shows no picture below the VIPs.
      {"a registered member", 100, 100, 2001, 100, kNone, kNone, 100},
      // A deputy: the room's picture in the chat line, the video window and
      // the list's avatar cell, the site-wide one in the list's level cell;
      // in a special room the deputy agent's code (its bracket's picture).
      {"a deputy", 300, 1300, 2001, 300, 1300, 1300, 1300},
      {"a deputy agent", 300, 1300, 40001, 300, 1300, 1300, 1300},
      // An owner: the silver merchant's picture in the list's level cell.
      {"an owner", 400, 1400, 2001, 1020, 1400, 1400, 1400},
      // A guest: the guest's picture in the list's avatar cell and the video.
      {"a guest", 0, 0, 2001, kNone, 0, kNone, 0},
  };
  for (const auto& c : cases) {
    const Badges b = BadgesOf(Record(800100, c.site, c.room), c.roomId);
    EXPECT_EQ(b.listLevel, c.listLevel) << c.who;
    EXPECT_EQ(b.listAvatar, c.listAvatar) << c.who;
    EXPECT_EQ(b.chat, c.chat) << c.who;
    EXPECT_EQ(b.video, c.video) << c.who;
  }
}

// The shipped seed through the service over 127.0.0.1: every account signs
// in and enters room 2001; the login answer's level and the room's record of
// the member carry one level, and the member shows one picture in the list,
// a chat line and a video window (the owner's list row aside, above).
TEST(LevelBadges, TheShippedAccountsShowOneLevelInTheRoom) {
  ensureApplication();
  std::ifstream file(MORVIA_SEED_JSON);
  std::stringstream seed;
  seed << file.rdbuf();
  ASSERT_FALSE(seed.str().empty()) << MORVIA_SEED_JSON;
  ServiceProcess service(ServiceOptions{{}, 0, seed.str()});
  const struct {
    TestAccount account;
    int level;        // the login answer's level code
    int secondLevel;  // its one-byte second level: 0 for codes that do not fit
    int roomLevel;    // the room's code of the member: a post in room 2001, else the level
    int picture;      // the member list's, the chat line's and the video window's
  } cases[] = {
      {{10001, "alice", "demo1001"}, 300, 0, 1200, 300},   // main manager of 2001
      {{10002, "bob", "demo1002"}, 100, 100, 100, 100},    // (no chat picture: below the VIPs)
      {{10003, "carol", "demo1003"}, 400, 0, 1400, 1400},  // owner of 2001
      {{10004, "dave", "demo1004"}, 150, 150, 150, 150},  {{10006, "frank", "demo1006"}, 1850, 0, 1850, 1850},
      {{10020, "grace", "demo1020"}, 210, 210, 210, 210},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.account.account);
    SessionClient lobby(service.port("login"), CString(c.account.account));
    ASSERT_TRUE(lobby.connect());
    const SignIn signin = signIn(lobby, c.account.account, c.account.password);
    ASSERT_EQ(signin.result, 0);
    ASSERT_FALSE(signin.answer.users.empty());
    EXPECT_EQ(signin.answer.users[0].levelCode, c.level);
    EXPECT_EQ(signin.answer.users[0].level2, c.secondLevel);
    const RoomGrant grant = askRoom(lobby, 2001);
    ASSERT_EQ(grant.answer.result, 0);
    SessionClient room(grant.server.port);
    ASSERT_TRUE(room.connect());
    const auto entered = room.ask(E_MSG_KTV_LOGIN_REQ, roomLogin(signin, grant, 2001)).as<MSG_KTV_LOGIN_RES>();
    ASSERT_EQ(entered.result, 0);
    std::optional<IE_USER> own;
    for (const auto& group : entered.userGroups)
      for (const IE_USER& u : group)
        if (u.userId == c.account.id) own = u;
    ASSERT_TRUE(own.has_value());
    EXPECT_EQ(own->levelCode, c.level) << "the site-wide level is the login answer's";
    EXPECT_EQ(static_cast<int>(own->roomLevelCode), c.roomLevel);
    const Badges b = BadgesOf(*own, 2001);
    const bool owner = c.roomLevel == 1400;
    EXPECT_EQ(b.listLevel, owner ? 1020 : c.picture);
    EXPECT_EQ(b.chat, GetLevelIndex(c.picture) >= 3 ? std::optional<int>(c.picture) : kNone);
    EXPECT_EQ(b.video, c.picture);
  }
}

// The mayor's and the mayoress's badges take the level cell of their row in
// the member list, from the shipped head.xml (its entries -7 and -8), for
// every kind of member: the cell shows their animation, which they name.
TEST(LevelBadges, TheMayorsBadgesFillTheLevelCellFromTheShippedTable) {
  const QString out = qEnvironmentVariable("MORVIA_OUT_DIR");
  ASSERT_FALSE(out.isEmpty());
  CMemberBmpMgr::Instance()->LoadTables({CString(out + "/resources/ktvres/")});
  const bool registered = HasMemberHeadLookup();
  SetMemberHeadLookup(&glue::LookupMemberHead);
  for (const int level : {100, 300, 1600}) {
    for (const auto& [mark, picture] : {std::pair{2, L"Mayor.gif"}, std::pair{4, L"MrsMayor.gif"}}) {
      TUserData user;
      FillUserFromMember(user, Record(800100, level, level), nullptr, true);
      user.titleMark = mark;
      const MemberInfo row = MakeMemberInfo(user);
      const CString cell = LevelCellPicture(row);
      EXPECT_EQ(cell.Right(static_cast<int>(wcslen(picture)) + 1), CString(L"/") + picture)
          << "level " << level << " mark " << mark << ": \"" << cell.ToQString().toStdString() << "\"";
      EXPECT_TRUE(QFileInfo::exists(cell.ToQString())) << cell.ToQString().toStdString();
    }
  }
  SetMemberHeadLookup(registered ? &glue::LookupMemberHead : nullptr);
}
