/*
 * Checks the user record and the helpers around it: default values, text storage, level brackets,
 * room roles, and ids turned into text and back. The storage tests drive UserText directly, on top
 * of the check that a copied record is independent of its source. The level helpers map a numeric
 * code to the index of its bracket, and an index to a room role; the record's own getters then
 * give a level that depends on the role and the stored level fields. The tests share no state, so
 * their order does not matter.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "proto/UserData.h"

namespace {

TEST(UserData, DefaultRecord) {
  const TUserData u;
  EXPECT_EQ(u.visible, 1);
  EXPECT_EQ(u.micState, -1);
  EXPECT_EQ(u.noticeValue2, 1);
  EXPECT_EQ(u.userId, 0);
  EXPECT_EQ(u.avatar, 0);
  EXPECT_EQ(u.coins, 0);
  EXPECT_EQ(u.roomRole, 0);
  EXPECT_EQ(u.noticeValue0 + u.noticeValue1 + u.noticeValue3, 0);
  EXPECT_TRUE(u.nickname.IsEmpty());
  EXPECT_TRUE(u.idText.IsEmpty());
}

TEST(UserData, CopyOwnsItsTexts) {
  auto original = std::make_unique<TUserData>();
  original->text1 = L"t1";
  original->nickname = L"昵称";
  original->password = L"p";
  original->token = L"tok";
  original->idText = L"9000000000";
  original->userData = L"ud";
  original->province = L"北京";
  original->city = L"海淀";
  original->userId = 9000000000LL;
  {
    TUserData copy(*original);
    copy.nickname = L"changed";
    TUserData assigned;
    assigned = copy;
    EXPECT_EQ(assigned.nickname, L"changed");
    EXPECT_EQ(assigned.userId, 9000000000LL);
  }
  EXPECT_EQ(original->nickname, L"昵称");
  const TUserData copy2(*original);
  // Destroying the original before copy2 is read would expose a copy that still pointed into the
  // original's storage.
  original.reset();
  EXPECT_EQ(copy2.city, L"海淀");
  EXPECT_EQ(copy2.idText, L"9000000000");
}

// The record's short texts: inline up to their inline length, a block of
// their own beyond it; copies, moves and assignments from themselves keep
// the text whichever way it is stored.
TEST(UserData, ShortTextsKeepTheirTextInlineOrNot) {
  // The lengths tried are 0, 2, exactly kInline and kInline + 6, so both sides of the inline limit
  // are covered.
  const std::wstring fits(UserText::kInline, L'字');
  const std::wstring longer = fits + L"长出来的部分";
  for (const std::wstring& text : {std::wstring(), std::wstring(L"张三"), fits, longer}) {
    UserText t(text);
    EXPECT_EQ(t.str(), text);
    EXPECT_EQ(t.GetLength(), static_cast<int>(text.size()));
    EXPECT_EQ(t.GetString()[text.size()], L'\0');
    UserText copy(t);
    UserText moved(std::move(copy));
    EXPECT_EQ(moved, t);
    EXPECT_TRUE(copy.IsEmpty());
    UserText assigned(L"旧的文字比较长一些的一个昵称超过了内置长度");
    assigned = moved;
    EXPECT_EQ(assigned.view(), text);
    // The view points into the very text being overwritten, so the assignment has to cope with
    // overlapping source and target. For 张三 the view starts at 2 / 2 = 1 and 三 remains.
    assigned = assigned.view().substr(text.size() / 2);  // from its own storage
    EXPECT_EQ(assigned.view(), std::wstring_view(text).substr(text.size() / 2));
    assigned = std::move(moved);
    EXPECT_EQ(CString(assigned), CString(text.c_str()));
    assigned.Empty();
    EXPECT_TRUE(assigned.IsEmpty());
    EXPECT_STREQ(assigned.GetString(), L"");
  }
}

TEST(UserData, ShortTextsFromIdsAndWireText) {
  struct Row {
    std::int64_t id;
    const wchar_t* text;
  };
  // The lowest id is written as -max - 1 because 9223372036854775808 does not fit a long long
  // before the minus is applied.
  const Row ids[] = {{0, L"0"},
                     {800123, L"800123"},
                     {9223372036854775807LL, L"9223372036854775807"},
                     {-9223372036854775807LL - 1, L"-9223372036854775808"}};
  for (const Row& r : ids) {
    UserText t(L"先前的文字");
    t.AssignId(r.id);
    EXPECT_EQ(t, r.text);
    EXPECT_EQ(t, UserIdToText(r.id));
  }
  struct Wire {
    std::u16string in;
    std::wstring out;
  };
  // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, so four input units become
  // three characters. That literal is split before b because b is a hex digit and would be read as
  // part of the escape.
  const Wire wire[] = {{u"", L""},
                       {u"模拟成员A", L"模拟成员A"},
                       {u"a\xD83D\xDE00"
                        u"b",
                        L"a\U0001F600b"},                     // a pair becomes one character
                       {u"\xDC00x\xD800", L"\xFFFDx\xFFFD"},  // lone surrogates
                       {std::u16string(40, u'名'), std::wstring(40, L'名')}};
  for (const Wire& w : wire) {
    UserText t(L"一个很长的先前的文字超过内置的长度了的文字");
    t.AssignU16(w.in);
    EXPECT_EQ(t.str(), w.out);
    EXPECT_EQ(t.GetString()[w.out.size()], L'\0');
  }
}

TEST(UserData, LevelIndexBrackets) {
  struct Row {
    long long code;
    int index;
  };
  // A bracket includes its starting code: 1849 is still index 26 and 1850 opens 27, which has no
  // upper end. Negative codes fall into index 0.
  const Row rows[] = {{-5, 0},    {0, 0},     {99, 0},    {100, 1},   {149, 1},   {210, 4},          {1000, 14},
                      {1400, 20}, {1500, 21}, {1830, 26}, {1849, 26}, {1850, 27}, {5000000000LL, 27}};
  for (const Row& r : rows) EXPECT_EQ(GetLevelIndex(r.code), r.index) << r.code;
  EXPECT_EQ(GetLevelCodeOfIndex(20), 1400);
  EXPECT_EQ(GetLevelCodeOfIndex(28), 0);
}

// Every code up to past the last bracket lies in the bracket its index names.
TEST(UserData, EveryCodeInItsBracket) {
  for (int code = 1; code <= 2000; ++code) {
    const int index = GetLevelIndex(code);
    ASSERT_GE(code, index == 0 ? 1 : GetLevelCodeOfIndex(index)) << code;
    // The last bracket is left out because GetLevelCodeOfIndex(28) is 0, and no code in the loop
    // is below that.
    if (index < 27) ASSERT_LT(code, GetLevelCodeOfIndex(index + 1)) << code;
  }
}

TEST(UserData, RoomLevelAndRole) {
  TUserData u;
  u.roomRole = 3;
  u.roomLevelIndex = 20;
  EXPECT_EQ(u.GetRoomLevel(), 19);
  u.roomRole = 4;
  u.roomLevelIndex = 22;
  EXPECT_EQ(u.GetRoomLevel(), 22);
  // The record is reused from step to step, so roomLevelIndex is still 22 here.
  u.roomRole = 0;
  u.roomLevelCode = 1830;
  EXPECT_EQ(u.GetRoomLevel(), 21);
  // Role 2 gives level 13, the index that RoomRoleOfLevelIndex maps back to 2; with role 0 the
  // lobby index decides.
  u.roomRole = 2;
  EXPECT_EQ(u.GetRoleLevel(), 13);
  u.roomRole = 0;
  u.lobbyLevelIndex = 9;
  EXPECT_EQ(u.GetRoleLevel(), 9);
  EXPECT_FALSE(u.IsStarHost());
  u.roomRole = 1;
  EXPECT_TRUE(u.IsStarHost());
  EXPECT_EQ(RoomRoleOfLevelIndex(13), 2);
  EXPECT_EQ(RoomRoleOfLevelIndex(21), 4);
  EXPECT_EQ(RoomRoleOfLevelIndex(22), 0);
}

TEST(UserData, IdsStay64Bit) {
  EXPECT_EQ(UserIdToText(9223372036854775807LL), L"9223372036854775807");
  EXPECT_EQ(UserIdToText(0), L"0");
  EXPECT_EQ(UserIdToText(-42), L"-42");
  EXPECT_EQ(UserIdToText(INT64_MIN), L"-9223372036854775808");
  EXPECT_EQ(UserIdFromText(UserIdToText(100000123456LL).GetString()), 100000123456LL);
  // This is 2^32 + 1, so an id squeezed through 32 bits would come back as 1.
  EXPECT_EQ(UserIdFromText(L"4294967297"), 4294967297LL);
  // The whole text must be a number that fits 64 bits: 12x is not cut to 12, and twenty nines are
  // not clamped to the maximum. Both give 0.
  EXPECT_EQ(UserIdFromText(L"12x"), 0);
  EXPECT_EQ(UserIdFromText(L"99999999999999999999"), 0);
  EXPECT_EQ(UserIdFromText(nullptr), 0);
}

TEST(UserData, SysConfigValues) {
  SysConfig c;
  // A key that was not set reads as an empty string, not as null.
  EXPECT_STREQ(c.GetValue(L"reg"), L"");
  c.SetValue(L"reg", L"http://r/");
  EXPECT_STREQ(c.GetValue(L"reg"), L"http://r/");
  EXPECT_EQ(c.mediaSend + c.autoLogin, 0);
}

}  // namespace
