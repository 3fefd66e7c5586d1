// The gift shows in a real room window against the local service: another
// member sends a lucky gift (274), the service announces the win ("luck")
// and the room shows it in its lucky strip and its panes; the effect window
// plays over the room; the history button opens the history dialog.
// Review pictures: build/shots/effect.png (the effect over the room mid-
// flight) and build/shots/lucky.png.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QWidget>

#include "RoomGlueFixture.h"
#include "gifts/BigGiftWnd.h"
#include "gifts/EffectManager.h"
#include "gifts/EffectWnd.h"
#include "gifts/GiftHistoryDlg.h"
#include "gifts/LuckyRewardWnd.h"
#include "glue/RoomNoticesGlue.h"

using namespace service_test;
using namespace roomglue_test;

namespace {

constexpr int kLuckyClover = 2002;  // the service's lucky gift that wins 500 times

// The room's catalogue as the gift panel will give it: here two gifts.
class TestCatalogue : public gifts::IGiftCatalogueView {
 public:
  std::optional<gifts::GiftFacts> FindGift(int id) override {
    if (id == kLuckyClover) return gifts::GiftFacts{id, L"幸运草", 10, 0, 0};
    return std::nullopt;
  }
  bool IsGiftInGroup(int id, const std::wstring& group) override { return id == kLuckyClover && group == L"幸运"; }
  std::wstring GiftPicturePath(int) override {
    return (qEnvironmentVariable("MORVIA_OUT_DIR") + "/resources/ktvres/head/100.gif").toStdWString();
  }
  std::wstring GiftImageUrl(int) override { return L"file:///gift.gif"; }
};

constexpr int kLuckyRoom = 5008;

// The test seed and a room in the vertical layout (the lucky strip under the
// public view).
std::string GiftShowSeed() {
  // Bob pays for the lucky gift he sends.
  std::string seed = SeedWithRoom(kLuckyRoom, "幸运房间", 0);
  const std::string bob = R"("account": "bob", "nickname": "小波",)";
  seed.insert(seed.find(bob) + bob.size(), R"( "coins": 100,)");
  return seed;
}

class GiftShowGlue : public GlueServiceTest {
 protected:
  GiftShowGlue() : GlueServiceTest(GiftShowSeed(), std::string("gift_catalog = ") + GIFT_XML_PATH) {}
};

QImage Grab(HWND hwnd) {
  QWidget* widget = platform::WidgetFromHandle(hwnd);
  return widget ? widget->grab().toImage() : QImage();
}

std::string Shots() {
  std::filesystem::create_directories(MORVIA_SHOTS_DIR);
  return MORVIA_SHOTS_DIR;
}

}  // namespace

TEST_F(GiftShowGlue, ALuckyGiftFromAnotherMemberReachesTheStripAndTheEffectPlaysOverTheRoom) {
  LobbyMember alice(service, kAlice, L"爱丽丝");
  LobbyMember bob(service, kBob, L"小波");
  OpenRoom room(alice, Host(), kLuckyRoom);
  ASSERT_NE(room.room, nullptr);
  TestCatalogue catalogue;
  room.Logic()->NoticesPort().SetCatalogue(&catalogue);
  ASSERT_TRUE(pumpUntil([&] { return room.InRoom(); }));
  BareMember other(bob, kLuckyRoom);
  ASSERT_TRUE(pumpUntil([&] { return room.HasMember(kBob.id); }));

  auto* strip = dynamic_cast<gifts::CLuckyRewardWnd*>(room.room->GetUIStore()->GetPanel(kSlotLuckyStrip));
  ASSERT_NE(strip, nullptr) << "the lucky strip replaced its placeholder";
  ASSERT_NE(dynamic_cast<gifts::CBigGiftWnd*>(room.room->GetUIStore()->GetPanel(kSlotBigGift)), nullptr);

  // Bob sends alice the lucky gift; the service claims the sender itself.
  MSG_KTV_PROP_REQ gift;
  gift.ie_prop.source_uid = 42;
  gift.ie_prop.target_uid = kAlice.id;
  gift.ie_prop.prop_id = kLuckyClover;
  gift.ie_prop.prop_count = 1;
  gift.ie_prop.prop_total = 1;
  EXPECT_EQ(other.session->ask(E_MSG_KTV_PROP_REQ, gift).result, 0);

  ASSERT_TRUE(pumpUntil([&] { return strip->Wins().Items().size() == 1; })) << "the win reached the lucky strip";
  const gifts::LuckyRewardItem& win = strip->Wins().Items().front();
  EXPECT_EQ(win.winner, L"小波(" + std::to_wstring(kBob.id) + L")");
  EXPECT_EQ(win.multiplier, L"500");
  EXPECT_EQ(win.coins, 5000);
  EXPECT_FALSE(platform::WidgetFromHandle(strip->GetSafeHwnd())->isHidden()) << "the layout shows the strip";
  // A big win also reaches the panes, with the win's picture.
  auto* bottom = dynamic_cast<chat::CWndChatBottom*>(room.room->GetUIStore()->GetPanel(kSlotSecondaryPane));
  ASSERT_NE(bottom, nullptr);
  auto* surface = dynamic_cast<skin::web::HeadlessHtmlSurface*>(bottom->FullView().GetSurface());
  ASSERT_NE(surface, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return surface->Lines().join("\n").contains(QStringLiteral("获得了500倍幸运草奖")); }))
      << surface->Lines().join("\n").toStdString();
  // The win slides in from below on the strip's own timer.
  ASSERT_TRUE(pumpUntil([&] { return strip->SlideOffset() == 0; }));
  Grab(room.room->GetHwnd()).save(QString::fromStdString(Shots() + "/lucky.png"));

  // The room counted itself in with the effect manager, which made the
  // effect window; one of our installed effects plays over the room.
  gifts::CEffectManger* effects = gifts::CEffectManger::Peek();
  ASSERT_NE(effects, nullptr);
  EXPECT_EQ(effects->RoomCount(), 1);
  EXPECT_TRUE(effects->IsRunning());
  ASSERT_TRUE(effects->FindCardPos(520)) << "dynamic_config.xml of the installation was read";
  gifts::CEffectWnd* wnd = effects->EffectWnd();
  ASSERT_NE(wnd, nullptr);
  ASSERT_TRUE(wnd->LoadShape(gifts::CEffectWnd::ResourcePath(L"dynamic_effect/520.png"), catalogue.GiftPicturePath(0),
                             gifts::CEffectWnd::ResourcePath(L"dynamic_effect/520.ds")));
  ASSERT_TRUE(pumpUntil([&] { return wnd->Phase() == 1; }));
  while (wnd->Phase() == 1) wnd->Tick();
  for (int i = 0; i < 36; ++i) wnd->Tick();  // mid-flight
  QImage shot = Grab(room.room->GetHwnd()).convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QImage frame(gifts::CEffectWnd::kWidth, gifts::CEffectWnd::kHeight, QImage::Format_ARGB32_Premultiplied);
  wnd->RenderFrame(frame);
  {
    // The effect window is centred on the screen, as it is over the room.
    QPainter p(&shot);
    p.drawImage((shot.width() - frame.width()) / 2, (shot.height() - frame.height()) / 2, frame);
  }
  shot.save(QString::fromStdString(Shots() + "/effect.png"));

  // The history button's message opens the history on the received list:
  // bob's gift (10 coins) is in it.
  int opened = 0;
  std::wstring totalLine;
  room.Logic()->NoticesPort().SetDialogRunner([&](gifts::CGiftDetailDlg& dialog) {
    ++opened;
    ASSERT_TRUE(dialog.Create(2007, room.room));
    dialog.ShowWindow(SW_SHOW);
    totalLine = dialog.TotalLine();
    dialog.DestroyWindow();
  });
  ::SendMessageW(room.room->GetHwnd(), WM_USER + 146, 0, 0);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(totalLine, L"接受总额(单位/万)：0.001");

  // Closing the last room stops the effects' worker.
  room.Close();
  EXPECT_EQ(gifts::CEffectManger::Peek(), nullptr);
}
