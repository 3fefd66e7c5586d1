/*
 * Checks how protocol records become user records, how profile edits travel back, and how member
 * icons and contact lookups behave. Login info fills the user's own record, while room member
 * elements also take that own record and the kind of room into account. An edited record is turned
 * into a protocol record for sending and, separately, applied to the own record. The icon and
 * contact tests plug small fakes into the interfaces the code works through. The contact lists are
 * registered globally, so the test that sets them also clears them.
 */
#include <gtest/gtest.h>

#include <vector>

#include "proto/MemberInfo.h"
#include "proto/UserRecordFill.h"

namespace {

IE_USERINFO LoginInfo(int64_t id, int32_t levelCode, uint16_t avatar) {
  IE_USERINFO info;
  info.userId = id;
  info.nickname = u"小明";
  info.levelCode = levelCode;
  info.avatar = avatar;
  info.gender = 2;
  info.birthYear = 1990;
  info.birthMonth = 7;
  info.birthDay = 3;
  info.province = u"浙江";
  info.city = u"杭州";
  return info;
}

// The id is above 2^32, so a 32-bit step on the way would change both userId and idText. The
// single level code 1000 fills the room and lobby levels alike, each with index 14.
TEST(UserRecordFill, LoginInfoFillsTheOwnRecordWithA64BitId) {
  TUserData u;
  FillUserFromLoginInfo(u, LoginInfo(6000000001LL, 1000, 7));
  EXPECT_EQ(u.userId, 6000000001LL);
  EXPECT_EQ(u.idText, L"6000000001");
  EXPECT_EQ(u.nickname, L"小明");
  EXPECT_EQ(u.province, L"浙江");
  EXPECT_EQ(u.city, L"杭州");
  EXPECT_EQ(u.gender, 2);
  EXPECT_EQ(u.birthYear, 1990);
  EXPECT_EQ(u.birthMonth, 7);
  EXPECT_EQ(u.birthDay, 3);
  EXPECT_EQ(u.roomLevelCode, 1000);
  EXPECT_EQ(u.lobbyLevelCode, 1000);
  EXPECT_EQ(u.roomLevelIndex, 14);
  EXPECT_EQ(u.lobbyLevelIndex, 14);
  EXPECT_EQ(u.avatar, 7);
}

TEST(UserRecordFill, LoginAvatarCorrection) {
  struct Row {
    int32_t level;
    uint16_t avatar;
    int expected;
  };
  // Avatar 0 becomes 1 even at level 500. A chosen avatar 9 is kept at 500, but lowered to 2 at
  // level 120 and to 1 at level 0.
  const Row rows[] = {{0, 9, 1}, {500, 0, 1}, {120, 9, 2}, {500, 9, 9}};
  for (const Row& r : rows) {
    TUserData u;
    FillUserFromLoginInfo(u, LoginInfo(1, r.level, r.avatar));
    EXPECT_EQ(u.avatar, r.expected) << r.level << "/" << r.avatar;
  }
}

IE_USER Member(int64_t id, int32_t siteLevel, uint32_t roomLevel) {
  IE_USER m;
  m.userId = id;
  m.nickname = u"成员";
  m.levelCode = siteLevel;
  m.roomLevelCode = roomLevel;
  m.coins = 5000000000LL;
  m.points = 42;
  m.roomValue1 = 3;
  m.roomValue2 = 4;
  m.avatar = 0;
  m.gender = 1;
  m.state = 1;
  m.flags = 3;
  return m;
}

TEST(UserRecordFill, MemberElementFillsARoomRecord) {
  TUserData u;
  // Without an own record there is nothing to match, so the result is false.
  EXPECT_FALSE(FillUserFromMember(u, Member(7000000002LL, 300, 1200), nullptr, true));
  EXPECT_EQ(u.idText, L"7000000002");
  // The room code 1200 decides the room index and role, and the site-wide code 300 the lobby
  // index.
  EXPECT_EQ(u.roomLevelIndex, 18);
  EXPECT_EQ(u.roomRole, 1);
  EXPECT_EQ(u.lobbyLevelIndex, 7);
  EXPECT_EQ(u.coins, 5000000000LL);
  EXPECT_EQ(u.points, 42);
  EXPECT_EQ(u.camera, 1);
  EXPECT_EQ(u.memberFlag, 1);
  EXPECT_EQ(u.avatar, 1);
  EXPECT_EQ(u.roomValue1 + u.roomValue2, 7);

  // A site-wide index above 22 replaces the room level.
  FillUserFromMember(u, Member(1, 1800, 300), nullptr, true);
  // The site-wide code 1800 has index 25, so it wins over the room code 300. The same record is
  // filled again, so role 1 from the first fill must be overwritten with 0.
  EXPECT_EQ(u.roomLevelIndex, 25);
  EXPECT_EQ(u.roomLevelCode, 1800);
  EXPECT_EQ(u.roomRole, 0);

  // Owners: an ordinary room shows level 20 / 1400, another the index's code.
  FillUserFromMember(u, Member(1, 0, 1550), nullptr, true);
  // Room code 1550 lies in the bracket of index 21, which starts at 1500 and maps to role 4. The
  // last argument changes the level shown, and in neither case is 1550 itself stored.
  EXPECT_EQ(u.roomRole, 4);
  EXPECT_EQ(u.roomLevelIndex, 20);
  EXPECT_EQ(u.roomLevelCode, 1400);
  FillUserFromMember(u, Member(1, 0, 1550), nullptr, false);
  EXPECT_EQ(u.roomLevelIndex, 21);
  EXPECT_EQ(u.roomLevelCode, 1500);
}

TEST(UserRecordFill, OwnMemberKeepsVisibilityAndAvatar) {
  TUserData own;
  own.userId = 9000000009LL;
  own.visible = 0;
  own.avatar = 12;
  TUserData u;
  // A match on the user id returns true and takes visible and avatar from the own record. Without
  // the match, the member's avatar 0 would become 1, as in the test above.
  EXPECT_TRUE(FillUserFromMember(u, Member(9000000009LL, 0, 0), &own, true));
  EXPECT_EQ(u.visible, 0);
  EXPECT_EQ(u.avatar, 12);
  // Same low 32 bits, another user.
  TUserData other;
  EXPECT_FALSE(FillUserFromMember(other, Member(9000000009LL + (1LL << 32), 0, 0), &own, true));
  EXPECT_EQ(other.visible, 1);
}

TEST(UserRecordFill, ProfileChangeRoundTrip) {
  TUserData edited;
  edited.idText = L"8000000008";
  edited.nickname = L"新名字";
  edited.avatar = 0;
  edited.gender = 2;
  edited.birthYear = 2001;
  edited.province = L"四川";
  edited.city = L"成都";
  edited.profileValue = 5;
  const IE_USERINFO info = MakeProfileChangeInfo(edited);
  // The id is parsed from idText; edited.userId was left at 0.
  EXPECT_EQ(info.userId, 8000000008LL);
  EXPECT_EQ(info.nickname, u"新名字");
  EXPECT_EQ(info.city, u"成都");
  TUserData own;
  // The edited record has no token, so copying it whole would wipe this one. Applying a change
  // must touch the profile fields alone.
  own.token = L"kept";
  ApplyProfileChange(own, edited);
  EXPECT_EQ(own.nickname, L"新名字");
  // The edited avatar 0 is stored as 1, the same correction as for login and member records.
  EXPECT_EQ(own.avatar, 1);
  EXPECT_EQ(own.profileValue, 5);
  EXPECT_EQ(own.token, L"kept");
}

// Counts the requests and hands out made-up handles that differ from null. They point to no real
// image, so a test may compare them but must not draw or read through them.
class CountingIcons : public MemberIconSource {
 public:
  HBITMAP GetBitmap(const wchar_t* path) override {
    // Counted before the outcome is known, so a failed load shows up in the total too.
    ++bitmaps;
    return std::wstring(path) == L"missing.bmp" ? nullptr : reinterpret_cast<HBITMAP>(0x100 + bitmaps);
  }
  CGifImage* GetGifImage(const CString&) override {
    ++gifs;
    return reinterpret_cast<CGifImage*>(0x900 + gifs);
  }
  int bitmaps = 0;
  int gifs = 0;
};

TEST(MemberInfo, LoadIconsFillsOnlyWhatIsMissing) {
  CountingIcons icons;
  MemberInfo m;
  m.memberKind = 2;
  m.levelImage = L"level.bmp";
  m.iconImage = L"icon.bmp";
  m.avatarImage = L"missing.bmp";
  m.specialAnimation = L"special.gif";
  m.LoadIcons(icons);
  EXPECT_EQ(m.bitmaps[0], nullptr);  // kind 2 has no level picture
  EXPECT_NE(m.bitmaps[1], nullptr);
  EXPECT_EQ(m.bitmaps[2], nullptr);  // could not be loaded
  EXPECT_EQ(m.bitmaps[3], nullptr);  // not named
  EXPECT_EQ(m.animations[0], nullptr);
  EXPECT_NE(m.animations[1], nullptr);
  // The two requests are icon.bmp and missing.bmp; the level picture is not asked for while the
  // kind is 2.
  EXPECT_EQ(icons.bitmaps, 2);
  EXPECT_EQ(icons.gifs, 1);
  // Again: only the picture that failed is asked for.
  m.LoadIcons(icons);
  EXPECT_EQ(icons.bitmaps, 3);
  EXPECT_EQ(icons.gifs, 1);
  // The empty level slot is looked at again on the next load, so a changed kind takes effect
  // without resetting the record.
  m.memberKind = 3;
  m.LoadIcons(icons);
  EXPECT_NE(m.bitmaps[0], nullptr);
}

// Two plain lists standing in for the contact panel's pages.
class TwoLists : public ContactLists {
 public:
  // List 1 is the friends and any other number the messages. The pointer leads into the vector, so
  // it holds only until that vector is changed.
  MemberInfo* FindInList(int list, std::int64_t userId) override {
    std::vector<MemberInfo>& records = list == 1 ? friends : messages;
    for (MemberInfo& m : records)
      if (m.userId == userId) return &m;
    return nullptr;
  }
  static MemberInfo Member(std::int64_t id, int unread) {
    MemberInfo m;
    m.userId = id;
    m.unreadCount = unread;
    return m;
  }
  std::vector<MemberInfo> friends;
  std::vector<MemberInfo> messages;
};

TEST(ContactLookups, FirstListFirstAndFlagsClearedInBoth) {
  // No contact panel: nothing found, nothing changed.
  SetContactLists(nullptr);
  EXPECT_EQ(FindContactMember(7), nullptr);
  ClearContactFlag(7);

  TwoLists lists;
  const std::int64_t big = 9000000000123LL;  // beyond 32 bits
  lists.friends = {TwoLists::Member(5, 1), TwoLists::Member(big, 3)};
  lists.messages = {TwoLists::Member(big, 4), TwoLists::Member(8, 2)};
  SetContactLists(&lists);
  EXPECT_EQ(FindContactMember(big), &lists.friends[1]);  // the first list wins
  EXPECT_EQ(FindContactMember(8), &lists.messages[1]);
  // The low 32 bits alone must not match, which shows that ids are compared in full.
  EXPECT_EQ(FindContactMember(big & 0xFFFFFFFF), nullptr);
  EXPECT_EQ(FindContactMember(6), nullptr);

  // The lookup stops at the first list, but clearing has to reach the entry in both, and leave the
  // other users' counts alone.
  ClearContactFlag(big);
  EXPECT_EQ(lists.friends[1].unreadCount, 0);
  EXPECT_EQ(lists.messages[0].unreadCount, 0);
  EXPECT_EQ(lists.friends[0].unreadCount, 1);
  EXPECT_EQ(lists.messages[1].unreadCount, 2);
  ClearContactFlag(8);
  EXPECT_EQ(lists.messages[1].unreadCount, 0);
  // The lists are local to this test, so the registered pointer would dangle once it returns.
  SetContactLists(nullptr);
}

}  // namespace
