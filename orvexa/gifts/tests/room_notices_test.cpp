// The room notices feature with a recording room: lucky wins (the strip,
// the big-win banner and lines, the explosion gifts), the display notice
// and the banner's busy line.
#include <gtest/gtest.h>

#include "GiftTestSetup.h"
#include "LuckyRewardWnd.h"
#include "RoomNotices.h"

namespace {

// Feeds notice texts straight into the room notices feature and checks what comes out in the
// panes, the lucky strip, the banner and the gift history. A fake room hands the feature a small
// gift catalogue, a pane recorder and pointers to real strip and banner windows. Pane calls that
// are recorded land in one list in call order, so a test can check both where a line went and
// which came first. The fixture creates the windows before a test runs and connects the strip; the
// banner stays absent until a test supplies one.
struct PaneLine {
  std::string where;
  std::wstring html;
  int type;
  int padding;
};

class RecordingPanes : public room::IRoomPanes {
 public:
  void AppendPublic(const std::wstring& h, int t) override { lines.push_back({"public", h, t, 0}); }
  void AppendBottom(const std::wstring& h, int t) override { lines.push_back({"bottom", h, t, 0}); }
  void AddChatLine(const std::wstring& h, int t, int p) override { lines.push_back({"strip", h, t, p}); }
  // This call brings no type, so the recorder stores 13 itself; the busy-line test finds that
  // number again.
  void AddSystemMessage(const std::wstring& h) override { lines.push_back({"system", h, 13, 0}); }
  void AddSystemTip(const std::wstring& h, const std::wstring&) override { lines.push_back({"tip", h, 0, 0}); }
  // This call and the empty ones below leave no trace, so an empty list of lines says nothing
  // about them.
  void AddRoomNoticeList(const std::vector<std::wstring>&, int) override {}
  void SetChatPlaceholder(const std::wstring&) override {}
  void ShowPerformanceMic(bool) override {}
  void HideLuckyStrip() override {}
  void SetLayoutTip(int, const std::wstring&) override {}
  std::vector<PaneLine> lines;
};

class NoticeCatalogue : public gifts::IGiftCatalogueView {
 public:
  std::optional<gifts::GiftFacts> FindGift(int id) override {
    if (id == 2002) return gifts::GiftFacts{id, L"幸运草", 10, 0, 0};
    if (id == 3001) return gifts::GiftFacts{id, L"炸弹", 10, 0, 0};
    if (id == 406) return gifts::GiftFacts{id, L"玫瑰", 100, 0, 0};
    return std::nullopt;
  }
  // Each of the two special gifts is in exactly one group, so a test drives one route at a time;
  // 406 is in neither.
  bool IsGiftInGroup(int id, const std::wstring& group) override {
    return (id == 2002 && group == L"幸运") || (id == 3001 && group == L"爆炸");
  }
  std::wstring GiftPicturePath(int) override { return (giftstest::SiteFolder() / "gift" / "000406.png").wstring(); }
  std::wstring GiftImageUrl(int) override { return L"http://site/406a.gif"; }
};

class RecordingRoom : public gifts::IRoomNoticesPort {
 public:
  gifts::IGiftCatalogueView* Catalogue() override { return &catalogue; }
  // Must name the same user as OwnIdText. A luck notice with uid 10001 therefore counts as the
  // user's own win.
  std::int64_t OwnId() override { return 10001; }
  std::wstring OwnIdText() override { return L"10001"; }
  std::int32_t LoginRoomId() override { return 6001; }
  // The only source of the name in the history test, whose inputs carry just ids.
  std::optional<gifts::MemberFacts> FindMember(std::int64_t id) override {
    if (id == 10002) return gifts::MemberFacts{L"bob", 10002};
    return std::nullopt;
  }
  std::wstring LuckBadges(int, std::int64_t) override { return L"<img src=\"badge\">"; }
  bool LuckyGiftTipsOff() override { return tipsOff; }
  bool GiftEffectsOff() override { return false; }
  void FlashFrame() override { ++flashes; }
  room::IRoomPanes& Panes() override { return panes; }
  gifts::CLuckyRewardWnd* LuckyStrip() override { return strip; }
  gifts::CBigGiftWnd* Banner() override { return banner; }
  void ShowLuckyStrip() override { ++stripShown; }
  // Keeps a copy in place of a modal dialog, so the test can look at the records afterwards.
  void RunHistoryDialog(const std::vector<gifts::GiftDetailItem>& records) override { shownRecords = records; }

  NoticeCatalogue catalogue;
  RecordingPanes panes;
  gifts::CLuckyRewardWnd* strip = nullptr;
  gifts::CBigGiftWnd* banner = nullptr;
  bool tipsOff = false;
  int flashes = 0;
  int stripShown = 0;
  std::vector<gifts::GiftDetailItem> shownRecords;
};

// Luck(2002, 499) gives "name=luck;uid=10002;propid=2002;rate=499;..." with bob as the winner. The
// gift name carries markup on purpose, for the escaping checks.
std::wstring Luck(int gift, int rate, const wchar_t* nick = L"bob", std::int64_t uid = 10002) {
  return L"name=luck;uid=" + std::to_wstring(uid) + L";propid=" + std::to_wstring(gift) + L";rate=" +
         std::to_wstring(rate) + L";coin=5000;srclevel=3;propname=<b>草</b>;srcnick=" + nick + L";propnum=1;style=0";
}

class RoomNotices : public ::testing::Test {
 protected:
  void SetUp() override {
    giftstest::Config();
    ASSERT_TRUE(host.CreateEx(0, nullptr, L"room", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, nullptr, 0));
    // The strip is a child window, so the host's handle must exist first. A failed ASSERT here
    // makes gtest skip the test body.
    ASSERT_TRUE(strip.CreateEx(0, nullptr, L"", WS_CHILD, 0, 0, 600, 32, host.GetSafeHwnd(), 6));
    room.strip = &strip;
  }
  void TearDown() override {
    strip.DestroyWindow();
    host.DestroyWindow();
  }
  CWnd host;
  gifts::CLuckyRewardWnd strip;
  RecordingRoom room;
  // Declared after room because members are built in declaration order and this one takes a
  // reference to it.
  gifts::RoomNoticesFeature feature{room};
};

}  // namespace

TEST_F(RoomNotices, ALuckyWinBelowFiveHundredOnlyFillsTheStrip) {
  // 499 is the last rate below the big-win bound; the next test takes 500, the first one at it.
  feature.OnChangeNotice(L"luck", Luck(2002, 499), true);
  ASSERT_EQ(strip.Wins().Items().size(), 1u);
  EXPECT_EQ(strip.Wins().Items()[0].winner, L"bob(10002)");
  EXPECT_EQ(strip.Wins().Items()[0].multiplier, L"499");
  EXPECT_EQ(room.stripShown, 1);
  EXPECT_TRUE(room.panes.lines.empty());
  EXPECT_EQ(room.flashes, 0);
}

TEST_F(RoomNotices, ABigWinFlashesAndShowsTheBannerAndTheWinnersLine) {
  feature.OnChangeNotice(L"luck", Luck(2002, 500), true);
  EXPECT_EQ(room.flashes, 1);
  // The order matters below: the banner line comes first, then the winner's line.
  ASSERT_EQ(room.panes.lines.size(), 2u);
  const PaneLine& banner = room.panes.lines[0];
  EXPECT_EQ(banner.where, "strip");
  EXPECT_EQ(banner.type, 8);
  EXPECT_EQ(banner.padding, 10);
  EXPECT_NE(banner.html.find(L"&lt;b&gt;草&lt;/b&gt;"), std::wstring::npos) << "the gift's name is escaped";
  EXPECT_EQ(banner.html.find(L"<b>草"), std::wstring::npos);
  EXPECT_EQ(room.panes.lines[1].where, "bottom");
  EXPECT_EQ(room.panes.lines[1].type, 10);
  EXPECT_NE(room.panes.lines[1].html.find(L"bob(10002)获得了500倍"), std::wstring::npos);
  // A long nick and id take the shorter padding; a nick with markup is escaped.
  room.panes.lines.clear();
  feature.OnChangeNotice(L"luck", Luck(2002, 800, L"<i>a-very-long</i>"), true);
  ASSERT_FALSE(room.panes.lines.empty());
  EXPECT_EQ(room.panes.lines[0].padding, 5);
  EXPECT_EQ(room.panes.lines[0].html.find(L"<i>"), std::wstring::npos);
}

TEST_F(RoomNotices, ExplosionGiftsGoToThePublicViewOrToTheOwnPane) {
  // A rate of 20 is enough here: the 500 bound of the lucky wins does not hold back explosion
  // lines.
  feature.OnChangeNotice(L"luck", Luck(3001, 20), true);
  ASSERT_EQ(room.panes.lines.size(), 1u);
  EXPECT_EQ(room.panes.lines[0].where, "public");
  EXPECT_EQ(room.panes.lines[0].type, 9);
  // uid 10001 equals OwnId, so the line moves to the bottom pane and says 您 in place of the nick.
  feature.OnChangeNotice(L"luck", Luck(3001, 20, L"me", 10001), true);
  ASSERT_EQ(room.panes.lines.size(), 2u);
  EXPECT_EQ(room.panes.lines[1].where, "bottom");
  EXPECT_NE(room.panes.lines[1].html.find(L"恭喜 <img src=\"badge\">您 送出"), std::wstring::npos);
  EXPECT_TRUE(strip.Wins().Items().empty());  // not a lucky gift
}

TEST_F(RoomNotices, NothingWithTipsOffAnUnknownGiftOrAReplay) {
  room.tipsOff = true;
  feature.OnChangeNotice(L"luck", Luck(2002, 500), true);
  // Switched back so that each later case is dropped for its own reason, not because tips are off.
  room.tipsOff = false;
  feature.OnChangeNotice(L"luck", Luck(9999, 500), true);
  feature.OnChangeNotice(L"luck", L"", true);
  // The same text gives a big win when the last argument is true, so only the flag stops it.
  feature.OnChangeNotice(L"luck", Luck(2002, 500), false);
  EXPECT_TRUE(strip.Wins().Items().empty());
  EXPECT_TRUE(room.panes.lines.empty());
}

TEST_F(RoomNotices, DisplayNoticesAndGiftNoticesFillTheHistoryItsDialogShows) {
  feature.OnChangeNotice(L"disp", L"name=x;srcuid=10002;dstuid=10001;propid=406;coin=300;score=1;dstrid=6001", true);
  IE_PROP prop;
  prop.source_uid = 10002;
  prop.target_uid = 10001;
  prop.prop_id = 406;
  prop.prop_count = 2;
  feature.RecordGiftHistory(prop);
  feature.OpenGiftHistory();
  // One record comes from the display notice and one from RecordGiftHistory.
  ASSERT_EQ(room.shownRecords.size(), 2u);
  EXPECT_EQ(room.shownRecords[1].userName, L"bob");
  // The timer of the room's clock is this feature's; messages are not.
  EXPECT_TRUE(feature.OnTimer(45));
  EXPECT_FALSE(feature.OnTimer(41));
}

TEST_F(RoomNotices, ADroppedBigGiftGetsTheBusyLine) {
  EXPECT_FALSE(feature.AddBigGift({}, true)) << "no banner in this room";
  gifts::CBigGiftWnd banner;
  ASSERT_TRUE(banner.CreateEx(0, nullptr, L"", WS_CHILD, 0, 0, 600, 64, host.GetSafeHwnd(), 19));
  room.banner = &banner;
  gifts::BigGiftItem costly;
  costly.count = 100;
  costly.price = 100000;
  costly.time = std::time(nullptr);
  // Only the price differs: 100 x 100000 = 10000000 against 100 x 1 = 100.
  gifts::BigGiftItem cheap = costly;
  cheap.price = 1;
  EXPECT_TRUE(feature.AddBigGift(costly, true));
  EXPECT_FALSE(feature.AddBigGift(cheap, true));
  // Exactly one line also shows that the call without a banner and the accepted gift wrote none.
  ASSERT_EQ(room.panes.lines.size(), 1u);
  EXPECT_EQ(room.panes.lines[0].type, 13);
  EXPECT_NE(room.panes.lines[0].html.find(L"正在发射集束道具，请稍等！"), std::wstring::npos);
  banner.DestroyWindow();
}
