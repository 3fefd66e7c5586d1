// The games' pure parts: the invitation list's bound, the battle page's
// address, link values and the toolbar pages' site values.
#include <gtest/gtest.h>

#include "games/GameInvites.h"
#include "games/WebDialogs.h"

namespace {

using namespace games;

TEST(GameInvites, TheListKeepsTheNewest200) {
  InvitationList list;
  for (int i = 1; i <= 201; ++i) {
    GameInvitation e;
    e.inviterIdText = std::to_wstring(i);
    list.Add(e);
  }
  ASSERT_EQ(list.Size(), 200u);
  EXPECT_EQ(list.At(0).inviterIdText, L"201");
  EXPECT_EQ(list.At(199).inviterIdText, L"2");  // the oldest went
  auto taken = list.Take(1);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->inviterIdText, L"200");
  EXPECT_EQ(list.Size(), 199u);
  EXPECT_FALSE(list.Take(500));
}

TEST(GameInvites, BattleAddressCarriesPeerAndRole) {
  EXPECT_EQ(BuildBattleUrl(L"http://web.test/roomweb/battle.html", L"20001", L"abc", 20002, 1, 77),
            L"http://web.test/roomweb/battle.html?user=20001&sessionId=abc&find_user_id=20002&flag=1&p_rnd=77");
  EXPECT_EQ(InviteRefusalText(static_cast<std::int32_t>(0x80140007)), L"发送请求小于5秒");
  EXPECT_EQ(InviteRefusalText(static_cast<std::int32_t>(0x8001001C)), L"对方拒绝游戏请求");
  EXPECT_EQ(AnswerRefusalText(static_cast<std::int32_t>(0x80140004)), L"对方不在房间");
  EXPECT_EQ(AnswerRefusalText(static_cast<std::int32_t>(0x80140007)), L"");
}

TEST(GameInvites, LinkValuesNeedTheirClosingAmpersand) {
  const std::wstring link = L"gurl=http://g/x?a=1&user=7&sessionId=s&W=600&H=400&gname=%C6%E5";
  EXPECT_EQ(LinkValue(link, L"W="), L"600");
  EXPECT_EQ(LinkValue(link, L"gurl="), L"http://g/x?a=1");
  EXPECT_FALSE(LinkValue(link, L"gname="));  // not followed by "&"
  EXPECT_FALSE(LinkValue(link, L"missing="));
}

TEST(ToolPages, SiteValuesNeedThreeFields) {
  const struct {
    const wchar_t* value;
    bool ok;
    int width, height;
  } cases[] = {
      {L"http://w/red.html;350;400", true, 350, 400},
      {L"http://w/red.html;;", true, 0, 0},
      {L"http://w/red.html;abc;12;extra", true, 0, 12},
      {L"http://w/red.html;350", false, 0, 0},
      {L"", false, 0, 0},
  };
  for (const auto& c : cases) {
    const auto spec = ParseToolPageValue(c.value);
    ASSERT_EQ(spec.has_value(), c.ok) << c.value;
    if (!spec) continue;
    EXPECT_EQ(spec->width, c.width) << c.value;
    EXPECT_EQ(spec->height, c.height) << c.value;
  }
}

TEST(ToolPages, RedPacketPagesAreCentredOverTheToolbarAndKeptOnTheScreen) {
  const RECT work{0, 0, 1280, 770};
  const struct {
    RECT toolbar;
    int width, height;
    CRect placed;
  } cases[] = {
      // Room enough: centred over the toolbar.
      {{400, 400, 900, 430}, 350, 400, CRect(475, 215, 825, 615)},
      // A toolbar low on the screen: moved up to the work area's bottom.
      {{400, 640, 900, 670}, 350, 400, CRect(475, 370, 825, 770)},
      // Near the right and top edges: moved in.
      {{1100, 10, 1280, 40}, 350, 400, CRect(930, 0, 1280, 400)},
      // Larger than the area: its top left corner stays on the screen.
      {{400, 640, 900, 670}, 1400, 900, CRect(0, 0, 1400, 900)},
  };
  for (const auto& c : cases) {
    const CRect placed = CentredToolPagePlace(c.toolbar, c.width, c.height, work);
    EXPECT_EQ(placed, c.placed) << c.toolbar.left << "," << c.toolbar.top << " " << c.width << "x" << c.height;
  }
}

}  // namespace
