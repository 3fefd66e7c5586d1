// Gifts through the real room windows and their glue against the local
// service: two members in two real room windows; alice picks bob in her
// gift panel and clicks a gift; both windows show the lines, the service's
// database charges alice the price; bob, who has no coins, is refused and
// told so. The gift dialogs: a group gift to two chosen members (its rows
// with each member's level picture, the mayor's mark and name colour), the
// cheque dialog, a world gift to a user who left the room (review pictures
// build/shots/groupgift.png, cheque.png, worldgift.png). A helper mode for
// the end-to-end run sends the client a gift.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QFileInfo>
#include <QStringList>
#include <QImage>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>
#include <QWidget>

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "RoomGlueFixture.h"
#include "chat/BroadWnd.h"
#include "common/QtTestApp.h"
#include "chat/ChatPanes.h"
#include "gifts/GiftCatalog.h"
#include "gifts/GiftDialogWnds.h"
#include "gifts/GiftHistoryDlg.h"
#include "gifts/GiftPanel.h"
#include "gifts/NobilityBar.h"
#include "glue/GlueSongsGames.h"
#include "HtmlCtrl.h"
#include "WebPageWnd.h"
#include "core/AppConfig.h"

using namespace service_test;
using namespace roomglue_test;

namespace {

// One number from the service's database: the query binds ?1 and ?2.
std::int64_t NumberInDatabase(const fs::path& db, const char* sql, std::int64_t first, std::int64_t second = 0) {
  sqlite3* h = nullptr;
  if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return -1;
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(h, sql, -1, &s, nullptr);
  sqlite3_bind_int64(s, 1, first);
  if (sqlite3_bind_parameter_count(s) > 1) sqlite3_bind_int64(s, 2, second);
  std::int64_t n = -1;
  if (sqlite3_step(s) == SQLITE_ROW) n = sqlite3_column_int64(s, 0);
  sqlite3_finalize(s);
  sqlite3_close(h);
  return n;
}

std::int64_t CoinsInDatabase(const fs::path& db, std::int64_t id) {
  return NumberInDatabase(db, "SELECT coins FROM accounts WHERE id = ?1", id);
}

// How many gifts of a kind the service booked to a receiver.
std::int64_t GiftSendsTo(const fs::path& db, std::int64_t receiver, int giftId) {
  return NumberInDatabase(db, "SELECT COALESCE(SUM(count), 0) FROM gift_sends WHERE receiver_id = ?1 AND gift_id = ?2",
                          receiver, giftId);
}

QString PaneText(chat::CChatPane& pane) {
  auto* surface = dynamic_cast<skin::web::HeadlessHtmlSurface*>(pane.GetSurface());
  return surface ? surface->Lines().join("\n") : QString();
}

struct GiftRoom {
  explicit GiftRoom(OpenRoom& room) : room(room) {}
  gifts::CToolWnd* Panel() const {
    return dynamic_cast<gifts::CToolWnd*>(room.room->GetUIStore()->GetLivePanel(kSlotGiftPanel));
  }
  QString LowerText() const {
    auto* bottom = dynamic_cast<chat::CWndChatBottom*>(room.room->GetUIStore()->GetPanel(kSlotSecondaryPane));
    return bottom ? PaneText(bottom->FullView()) : QString();
  }
  // Clicks the grid's cell of the gift as the user does.
  bool ClickGift(const std::wstring& id) const {
    gifts::CGiftPage& grid = Panel()->Grid();
    for (std::size_t i = 0; i < grid.Items().size(); ++i)
      if (grid.Items()[i].info.id == id) {
        RECT rc;
        grid.GetClientRect(&rc);
        const int columns = std::max(1, static_cast<int>(rc.right) / 46);
        const int x = static_cast<int>(i) % columns * 46 + 20, y = static_cast<int>(i) / columns * 50 + 20;
        ::SendMessageW(grid.GetSafeHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
        ::SendMessageW(grid.GetSafeHwnd(), WM_LBUTTONUP, 0, MAKELPARAM(x, y));
        return true;
      }
    return false;
  }
  OpenRoom& room;
};

class GiftGlueService : public GlueServiceTest {
 protected:
  // The service charges our catalogue's prices.
  GiftGlueService() : GlueServiceTest(ServiceOptions{std::string("gift_catalog = ") + GIFT_XML_PATH, 0, ""}) {}
};

// Alice also has the shells for two song dolls (100 each) besides her 30.
std::string SongShellsSeed() {
  std::string seed = testSeed();
  const std::string alice = R"("coins": 1200, "points": 30,)";
  seed.replace(seed.find(alice), alice.size(), R"("coins": 1200, "points": 230,)");
  return seed;
}

class GiftGlueShellsService : public GlueServiceTest {
 protected:
  GiftGlueShellsService()
      : GlueServiceTest(ServiceOptions{std::string("gift_catalog = ") + GIFT_XML_PATH, 0, SongShellsSeed()}) {}
};

}  // namespace

TEST_F(GiftGlueService, AliceGivesBobAGiftBothSeeItTheDatabasePaysAndBobWithoutCoinsIsRefused) {
  LobbyMember alice(service, kAlice, L"爱丽丝");
  LobbyMember bob(service, kBob, L"小波");
  OpenRoom aliceRoom(alice, Host(), kOpenRoom);
  OpenRoom bobRoom(bob, Host(), kOpenRoom);
  ASSERT_TRUE(aliceRoom.room && bobRoom.room);
  GiftRoom a(aliceRoom), b(bobRoom);
  ASSERT_TRUE(pumpUntil([&] { return aliceRoom.InRoom() && bobRoom.InRoom(); }));
  ASSERT_TRUE(pumpUntil([&] { return aliceRoom.HasMember(kBob.id) && bobRoom.HasMember(kAlice.id); }));
  ASSERT_TRUE(a.Panel() && b.Panel()) << "the gift panel replaced its placeholder";
  // The panel shows our catalogue: its groups as tabs, the first group's gifts.
  ASSERT_TRUE(pumpUntil([&] { return !a.Panel()->Grid().Items().empty(); }));
  ASSERT_NE(a.Panel()->Tab(0), nullptr);
  CString tab;
  a.Panel()->Tab(0)->GetWindowText(tab);
  EXPECT_EQ(tab.str(), L"热门");
  const fs::path db = service.dir() / "state.db";
  ASSERT_EQ(CoinsInDatabase(db, kAlice.id), 1200);

  // Alice chooses bob as recipient (the member list's message) and clicks
  // the perfume (100 coins) with the quantity "1".
  ::SendMessageW(aliceRoom.room->GetRoomHwnd(), WM_USER + 118, 1, static_cast<LPARAM>(kBob.id));
  ASSERT_EQ(a.Panel()->GetSelectedRecipient(), kBob.id);
  ASSERT_TRUE(a.ClickGift(L"1004"));
  // Both windows show the send: alice's own line, bob's line to him, and
  // the paced scrolling line in both public panes.
  ASSERT_TRUE(pumpUntil([&] { return a.LowerText().contains(QStringLiteral("送给")); })) << a.LowerText().toStdString();
  ASSERT_TRUE(pumpUntil([&] { return b.LowerText().contains(QStringLiteral("送给 您: 1 瓶 香水")); }))
      << b.LowerText().toStdString();
  ASSERT_TRUE(pumpUntil(
      [&] { return aliceRoom.PublicHas(QStringLiteral("香水")) && bobRoom.PublicHas(QStringLiteral("香水")); }));
  EXPECT_TRUE(bobRoom.PublicHas(QStringLiteral("爱丽丝")));
  EXPECT_EQ(CoinsInDatabase(db, kAlice.id), 1100);
  // Alice's balance follows in her window.
  ASSERT_TRUE(pumpUntil([&] { return aliceRoom.Logic()->Core().State().own->coins == 1100; }));

  // Bob has no coins: his send is refused with the charge tip, nothing paid.
  TUserData alicePick;
  alicePick.userId = kAlice.id;
  alicePick.idText = L"20001";
  alicePick.nickname = L"爱丽丝";
  b.Panel()->UpdateRecipient(alicePick, true, true);
  ASSERT_TRUE(b.ClickGift(L"1001"));
  ASSERT_TRUE(pumpUntil([&] { return b.LowerText().contains(QStringLiteral("不足，请充值")); }))
      << b.LowerText().toStdString();
  EXPECT_EQ(CoinsInDatabase(db, kBob.id), 0);
  EXPECT_EQ(CoinsInDatabase(db, kAlice.id), 1100);
  // Bob's song request for alice costs a song doll, priced in shells he has
  // none of: the refusal names shells, not the coins it does not cost.
  bobRoom.Logic()->SongsGames()->Songs().SendWordsProp(kAlice.id, songs::BuildSongRequestText(L"甜蜜蜜", L""));
  ASSERT_TRUE(pumpUntil([&] { return b.LowerText().contains(QStringLiteral("您的贝壳不足，请充值")); }))
      << b.LowerText().toStdString();
  EXPECT_EQ(GiftSendsTo(db, kAlice.id, 301), 0);

  // Bob's history, opened as its button does (the refusal's answer came
  // after all the service told him of alice's gift): the perfume once, from
  // alice, at the catalogue's price.
  std::vector<gifts::GiftHistoryEntry> received;
  bobRoom.Logic()->NoticesPort().SetDialogRunner(
      [&](gifts::CGiftDetailDlg& dialog) { received = dialog.Table().List(gifts::kHistoryReceived); });
  ::SendMessageW(bobRoom.room->GetHwnd(), WM_USER + 146, 0, 0);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].giftName, L"香水");
  EXPECT_EQ(received[0].userName, L"爱丽丝");
  EXPECT_EQ(received[0].userId, kAlice.id);
  EXPECT_EQ(received[0].amount, 100);
  EXPECT_EQ(received[0].count, 1);
}

std::int64_t PointsInDatabase(const fs::path& db, std::int64_t id) {
  return NumberInDatabase(db, "SELECT points FROM accounts WHERE id = ?1", id);
}

// The gift panel's click on a gift for a recipient, with a count.
void PanelSendsTo(OpenRoom& room, std::int64_t recipient, int giftId, int count) {
  const gifts::GiftInfo* gift = room.Logic()->Gifts().Feature().Catalog().FindGift(giftId);
  ASSERT_NE(gift, nullptr) << giftId;
  gifts::GiftInfo copy = *gift;
  copy.count = count;
  ::SendMessageW(room.room->GetRoomHwnd(), gifts::kWmRoomSendGift, static_cast<WPARAM>(recipient),
                 reinterpret_cast<LPARAM>(&copy));
}

// The balance the panel draws is the own record's; it is the store's after
// a send and after a receipt, and shells given are the giver's own. A song
// request is the room's words prop: the service takes it (one song doll,
// paid at the catalogue's price in shells, no coins).
TEST_F(GiftGlueShellsService, TheBalanceShownIsTheStoresAfterSendsAndReceiptsAndASongRequestIsAccepted) {
  LobbyMember alice(service, kAlice, L"爱丽丝");
  LobbyMember bob(service, kBob, L"小波");
  OpenRoom aliceRoom(alice, Host(), kOpenRoom);
  OpenRoom bobRoom(bob, Host(), kOpenRoom);
  ASSERT_TRUE(aliceRoom.room && bobRoom.room);
  ASSERT_TRUE(pumpUntil([&] { return aliceRoom.HasMember(kBob.id) && bobRoom.HasMember(kAlice.id); }));
  ASSERT_TRUE(pumpUntil([&] { return !aliceRoom.Logic()->Gifts().Feature().Catalog().Empty(); }));
  ASSERT_TRUE(pumpUntil([&] { return !bobRoom.Logic()->Gifts().Feature().Catalog().Empty(); }));
  const fs::path db = service.dir() / "state.db";
  const TUserData& a = *aliceRoom.Logic()->Core().State().own;
  const TUserData& b = *bobRoom.Logic()->Core().State().own;
  auto same = [&] {
    return a.coins == CoinsInDatabase(db, kAlice.id) && a.points == PointsInDatabase(db, kAlice.id) &&
           b.coins == CoinsInDatabase(db, kBob.id) && b.points == PointsInDatabase(db, kBob.id);
  };
  // Two song requests for bob, each with the next number of the room's prop
  // sequence: both accepted and paid.
  aliceRoom.Logic()->SongsGames()->Songs().SendWordsProp(kBob.id, songs::BuildSongRequestText(L"甜蜜蜜", L"祝你快乐"));
  ASSERT_TRUE(pumpUntil([&] { return GiftSendsTo(db, kBob.id, 301) == 1; }));
  aliceRoom.Logic()->SongsGames()->Songs().SendWordsProp(kBob.id, songs::BuildSongRequestText(L"月亮", L""));
  ASSERT_TRUE(pumpUntil([&] { return GiftSendsTo(db, kBob.id, 301) == 2 && same(); })) << a.coins;
  EXPECT_EQ(a.coins, 1200);
  EXPECT_EQ(a.points, 30);
  // What was asked for reaches bob in his own line, and the room in its
  // scrolling line (alice's public view here).
  const GiftRoom b2(bobRoom);
  ASSERT_TRUE(pumpUntil([&] {
    return b2.LowerText().contains(QStringLiteral("送给 您: 1 个 点歌娃娃")) &&
           b2.LowerText().contains(QStringLiteral("点播歌曲《甜蜜蜜》，并送上祝福寄语【祝你快乐】"));
  })) << b2.LowerText().toStdString();
  const auto publicText = [](OpenRoom& r) {
    auto* view = dynamic_cast<chat::CHtmlFilterlWndH*>(r.room->GetUIStore()->GetPanel(kSlotPublicView));
    return view ? PaneText(view->PublicPane()) : QString();
  };
  ASSERT_TRUE(pumpUntil([&] { return publicText(aliceRoom).contains(QStringLiteral("点播歌曲《月亮》")); }))
      << publicText(aliceRoom).toStdString();
  // A send: 3 perfumes.
  PanelSendsTo(aliceRoom, kBob.id, 1004, 3);
  ASSERT_TRUE(pumpUntil([&] { return CoinsInDatabase(db, kAlice.id) == 900 && same(); })) << a.coins;
  // Shells: alice gives bob 10 of her 30, bob gives 4 back.
  PanelSendsTo(aliceRoom, kBob.id, 501, 10);
  ASSERT_TRUE(pumpUntil([&] { return PointsInDatabase(db, kBob.id) == 10 && same(); })) << b.points;
  EXPECT_EQ(a.points, 20);
  PanelSendsTo(bobRoom, kAlice.id, 501, 4);
  ASSERT_TRUE(pumpUntil([&] { return PointsInDatabase(db, kAlice.id) == 24 && same(); })) << a.points;
  EXPECT_EQ(b.points, 6);
  // More than the balance pays for is lowered to what it pays: 12 x 100
  // coins with 900 sends 9.
  PanelSendsTo(aliceRoom, kBob.id, 1004, 12);
  ASSERT_TRUE(pumpUntil([&] { return CoinsInDatabase(db, kAlice.id) == 0 && same(); })) << a.coins;
  EXPECT_EQ(GiftSendsTo(db, kBob.id, 1004), 12);
  EXPECT_FALSE(GiftRoom(aliceRoom).LowerText().contains(QStringLiteral("不足")));
}

// The lobby hands the room its id (which reads the catalogue) before the own
// record, which gets its room level only with the login answer: the game
// group's members' gift (骰子, type 1) follows the record. Alice, a member,
// is offered it; bob, without a level, is not. Then alice gives to
// everybody and to the room: both windows show the lines.
TEST_F(GiftGlueService, TheGameGiftsFollowTheOwnRecordAndGiftsToEverybodyShowTheirLines) {
  // The skin folder as the program's configuration makes it: without a
  // closing "/".
  CString& skin = g_pAppConfig->m_strSkinFolder;
  while (skin.Right(1) == L"/") skin = skin.Left(skin.GetLength() - 1);
  LobbyMember alice(service, kAlice, L"爱丽丝");
  LobbyMember bob(service, kBob, L"小波");
  OpenRoom aliceRoom(alice, Host(), kOpenRoom);
  OpenRoom bobRoom(bob, Host(), kOpenRoom);
  ASSERT_TRUE(aliceRoom.room && bobRoom.room);
  ASSERT_TRUE(pumpUntil([&] { return aliceRoom.HasMember(kBob.id) && bobRoom.HasMember(kAlice.id); }));
  const gifts::GiftCatalog& aliceGifts = aliceRoom.Logic()->Gifts().Feature().Catalog();
  const gifts::GiftCatalog& bobGifts = bobRoom.Logic()->Gifts().Feature().Catalog();
  ASSERT_TRUE(pumpUntil([&] { return aliceGifts.FindGift(7002) != nullptr; })) << "骰子 was not offered to alice";
  EXPECT_EQ(bobGifts.FindGift(7002), nullptr);
  EXPECT_NE(bobGifts.FindGift(7001), nullptr);
  ASSERT_NE(GiftRoom(aliceRoom).Panel(), nullptr);
  const std::vector<gifts::GiftInfo>* games = aliceGifts.Group(L"游戏");
  ASSERT_NE(games, nullptr);
  EXPECT_EQ(games->size(), 2u);

  // 全场鲜花, after alice's 确定: a line from her to every member in both
  // windows.
  testsupport::ModalAnswerer answerer(IDOK);
  PanelSendsTo(aliceRoom, 0, 801, 1);
  ASSERT_TRUE(pumpUntil([&] {
    return bobRoom.PublicHas(QStringLiteral("全场鲜花")) && aliceRoom.PublicHas(QStringLiteral("全场鲜花"));
  })) << bobRoom.PublicText().toStdString();
  EXPECT_TRUE(bobRoom.PublicHas(QStringLiteral("爱丽丝")));
  // 房间礼炮: the room's line on the horn strip.
  PanelSendsTo(aliceRoom, 0, 802, 1);
  auto stripText = [](OpenRoom& r) {
    auto* strip = dynamic_cast<chat::CBroadWnd*>(r.room->GetUIStore()->GetPanel(kSlotHornStrip));
    auto* surface = strip ? dynamic_cast<skin::web::HeadlessHtmlSurface*>(strip->View().GetSurface()) : nullptr;
    return surface ? surface->Lines().join("\n") : QString();
  };
  ASSERT_TRUE(pumpUntil([&] { return stripText(bobRoom).contains(QStringLiteral("房间礼炮")); }))
      << stripText(bobRoom).toStdString();
  EXPECT_TRUE(stripText(bobRoom).contains(QStringLiteral("星光大道")));
  // The strip's picture before "提示" is the skin's, a file we ship.
  const QRegularExpressionMatch mark =
      QRegularExpression(QStringLiteral("<img src\\s*=\\s*\"([^\"]*)\"[^>]*title=\"提示\"")).match(stripText(bobRoom));
  ASSERT_TRUE(mark.hasMatch()) << stripText(bobRoom).toStdString();
  const QUrl markUrl(mark.captured(1));
  EXPECT_TRUE(markUrl.isLocalFile()) << mark.captured(1).toStdString();
  EXPECT_TRUE(QFileInfo(markUrl.toLocalFile()).isFile()) << markUrl.toLocalFile().toStdString();
  EXPECT_GE(answerer.answered, 2);
  // Every line of both gifts names its people: no pane of either window
  // holds a line of nobody ("0(0):").
  for (OpenRoom* r : {&aliceRoom, &bobRoom})
    for (const QString& text : {r->PublicText(), GiftRoom(*r).LowerText(), stripText(*r)})
      EXPECT_FALSE(text.contains(QStringLiteral("0(0)"))) << text.toStdString();
  // One flower for each of the room's gift recipients (bob), one salute.
  EXPECT_EQ(CoinsInDatabase(service.dir() / "state.db", kAlice.id), 1200 - 1 - 1000);
}

// What reaches the real room window from the nobility bar: the room's own
// procedure still handles every message (subclassed, not replaced).
struct SentGift {
  std::int64_t recipient = -1;
  std::wstring id;
  int count = 0;
};
std::vector<SentGift> g_barSends;
WNDPROC g_roomProc = nullptr;
LRESULT RecordingRoomProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == gifts::kWmRoomSendGift && lParam) {
    const auto* gift = reinterpret_cast<const gifts::GiftInfo*>(lParam);
    g_barSends.push_back({static_cast<std::int64_t>(wParam), gift->id, gift->count});
  }
  return ::CallWindowProcW(g_roomProc, hwnd, message, wParam, lParam);
}

// Alice's room made its nobility bar: the public view's button hangs it
// from the view's bottom-right corner with only the noble gifts of our
// catalogue; choosing bob in the member list chooses him in the bar too;
// a click sends the gift with the typed count through the room, and the
// quantity goes back to 1; losing activation hides the bar; bob leaving
// takes him off the bar.
TEST_F(GiftGlueService, TheNobilityBarOpensUnderThePublicViewAndSendsThroughTheRoom) {
  LobbyMember alice(service, kAlice, L"爱丽丝");
  LobbyMember bob(service, kBob, L"小波");
  OpenRoom aliceRoom(alice, Host(), kOpenRoom);
  auto bobRoom = std::make_unique<OpenRoom>(bob, Host(), kOpenRoom);
  ASSERT_TRUE(aliceRoom.room && bobRoom->room);
  ASSERT_TRUE(pumpUntil([&] { return aliceRoom.InRoom() && aliceRoom.HasMember(kBob.id); }));
  gifts::CNobilityToolWnd* bar = aliceRoom.Logic()->Gifts().NobilityBar();
  ASSERT_NE(bar, nullptr);
  ASSERT_TRUE(bar->GetSafeHwnd());
  EXPECT_FALSE(bar->IsWindowVisible());
  std::vector<std::wstring> ids;
  for (const gifts::GiftItem& item : bar->Grid().Items()) ids.push_back(item.info.id);
  EXPECT_EQ(ids, (std::vector<std::wstring>{L"8888", L"6001", L"6002"}));

  auto* view = dynamic_cast<chat::CHtmlFilterlWndH*>(aliceRoom.room->GetUIStore()->GetPanel(kSlotPublicView));
  ASSERT_NE(view, nullptr);
  ::SendMessageW(view->GetSafeHwnd(), WM_COMMAND, 7310, 0);
  ASSERT_TRUE(bar->IsWindowVisible());
  RECT viewRect, barRect, barClient;
  view->GetWindowRect(&viewRect);
  bar->GetWindowRect(&barRect);
  bar->GetClientRect(&barClient);
  EXPECT_EQ(barRect.left, viewRect.right - barClient.right);
  EXPECT_EQ(barRect.top, viewRect.bottom);
  EXPECT_EQ(barClient.right, gifts::CNobilityToolWnd::kWidth);
  EXPECT_EQ(barClient.bottom, gifts::CNobilityToolWnd::kHeight);

  // Bob chosen in the member list is the bar's recipient too.
  ::SendMessageW(aliceRoom.room->GetRoomHwnd(), WM_USER + 118, 1, static_cast<LPARAM>(kBob.id));
  ASSERT_EQ(bar->GetSelectedRecipient(), kBob.id);
  // Review picture: the bar as it opens over the room.
  bar->UpdateWindow();
  if (QWidget* widget = platform::WidgetFromHandle(bar->GetSafeHwnd())) {
    std::filesystem::create_directories(MORVIA_SHOTS_DIR);
    widget->grab().save(QStringLiteral(MORVIA_SHOTS_DIR "/noblebar.png"));
  }

  // Shown, the bar has the keyboard in its count box with the 1 selected:
  // a count typed replaces it. A notification of the quantity combo (whose
  // id is that of IDCANCEL) leaves the bar up.
  const HWND countBox = bar->QuantityEdit().GetSafeHwnd();
  ASSERT_TRUE(pumpUntil([&] { return ::GetFocus() == countBox; })) << "the bar took no keyboard in its count box";
  const auto typeKey = [](Qt::Key key, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(QApplication::focusWidget(), &press);
  };
  typeKey(Qt::Key_4, QStringLiteral("4"));
  CString typed;
  bar->QuantityEdit().GetWindowText(typed);
  EXPECT_EQ(typed.str(), L"4");
  EXPECT_TRUE(bar->Choice().quantityTouched);
  ::SendMessageW(bar->GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(gifts::CNobilityToolWnd::kIdQuantity, CBN_DROPDOWN),
                 reinterpret_cast<LPARAM>(bar->Quantity().GetSafeHwnd()));
  EXPECT_TRUE(bar->IsWindowVisible()) << "the quantity combo's notification closed the bar";

  g_barSends.clear();
  const HWND roomHwnd = aliceRoom.room->GetRoomHwnd();
  g_roomProc = reinterpret_cast<WNDPROC>(
      ::SetWindowLongPtrW(roomHwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RecordingRoomProc)));
  ASSERT_NE(g_roomProc, nullptr);
  bar->QuantityEdit().SetWindowText(L" 3 ");
  const auto clickCell = [&](int index) {
    const int x = index % 5 * 46 + 20, y = index / 5 * 50 + 20;
    ::SendMessageW(bar->Grid().GetSafeHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    ::SendMessageW(bar->Grid().GetSafeHwnd(), WM_LBUTTONUP, 0, MAKELPARAM(x, y));
  };
  clickCell(1);  // the crown
  CString afterSend;
  bar->QuantityEdit().GetWindowText(afterSend);
  EXPECT_EQ(afterSend.str(), L"1");
  // A count of 0 sends nothing.
  bar->QuantityEdit().SetWindowText(L"0");
  clickCell(2);
  ::SetWindowLongPtrW(roomHwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_roomProc));
  ASSERT_EQ(g_barSends.size(), 1u);
  EXPECT_EQ(g_barSends[0].recipient, kBob.id);
  EXPECT_EQ(g_barSends[0].id, L"6001");
  EXPECT_EQ(g_barSends[0].count, 3);
  CString quantity;
  bar->QuantityEdit().GetWindowText(quantity);
  EXPECT_EQ(quantity.str(), L"0");  // the zero click changed nothing

  ::SendMessageW(bar->GetSafeHwnd(), WM_ACTIVATE, WA_INACTIVE, 0);
  EXPECT_FALSE(bar->IsWindowVisible());
  // Shown again, Escape closes it as it closes a dialog.
  ::SendMessageW(view->GetSafeHwnd(), WM_COMMAND, 7310, 0);
  ASSERT_TRUE(bar->IsWindowVisible());
  ASSERT_TRUE(pumpUntil([&] { return ::GetFocus() == countBox; }));
  typeKey(Qt::Key_Escape, QString());
  EXPECT_FALSE(bar->IsWindowVisible()) << "Escape left the nobility bar up";

  bobRoom.reset();
  ASSERT_TRUE(pumpUntil([&] { return !aliceRoom.HasMember(kBob.id); }));
  EXPECT_EQ(bar->Recipients().GetCount(), 0);
  EXPECT_EQ(bar->GetSelectedRecipient(), -1);
}

namespace {

// The gift dialogs: a third member (of the site's level 200), and alice
// with the coins of a noble gift.
constexpr TestAccount kCarol{20003, "carol", "carolpass"};

std::string DialogSeed() {
  std::string seed = testSeed();
  const std::string coins = R"("coins": 1200,)";
  seed.replace(seed.find(coins), coins.size(), R"("coins": 5000,)");
  const std::string end = R"("}],)";
  seed.insert(
      seed.find(end) + 2,
      std::string(R"(, {"id": 20003, "account": "carol", "nickname": "卡萝", "level2": 200, "password_md5": ")") +
          md5Hex(kCarol.password) + R"("})");
  return seed;
}

class GiftDialogGlue : public GlueServiceTest {
 protected:
  GiftDialogGlue() : GlueServiceTest(DialogSeed(), std::string("gift_catalog = ") + GIFT_XML_PATH) {}
};

QImage GrabWindow(CWnd& wnd) {
  QWidget* widget = platform::WidgetFromHandle(wnd.GetSafeHwnd());
  return widget ? widget->grab().toImage() : QImage();
}

void SaveShot(CWnd& wnd, const char* name) {
  std::filesystem::create_directories(MORVIA_SHOTS_DIR);
  GrabWindow(wnd).save(QString::fromStdString(std::string(MORVIA_SHOTS_DIR) + "/" + name));
}

// The gift panel's click on a gift of the catalogue, as the panel sends it.
void PanelSends(OpenRoom& room, int giftId) {
  auto* logic = room.Logic();
  const gifts::GiftInfo* gift = logic->Gifts().Feature().Catalog().FindGift(giftId);
  ASSERT_NE(gift, nullptr) << giftId;
  gifts::GiftInfo copy = *gift;
  copy.count = 1;
  ::SendMessageW(room.room->GetRoomHwnd(), gifts::kWmRoomSendGift, 0, reinterpret_cast<LPARAM>(&copy));
}

}  // namespace

TEST_F(GiftDialogGlue, GroupGiftToTwoChosenMembersChargesEachAndAWorldGiftReachesAUserElsewhere) {
  LobbyMember alice(service, kAlice, L"爱丽丝");
  LobbyMember bob(service, kBob, L"小波");
  LobbyMember carol(service, kCarol, L"卡萝");
  OpenRoom aliceRoom(alice, Host(), kOpenRoom);
  OpenRoom bobRoom(bob, Host(), kOpenRoom);
  OpenRoom carolRoom(carol, Host(), kOpenRoom);
  ASSERT_TRUE(aliceRoom.room && bobRoom.room && carolRoom.room);
  GiftRoom b(bobRoom), c(carolRoom), a(aliceRoom);
  ASSERT_TRUE(pumpUntil([&] { return aliceRoom.InRoom() && bobRoom.InRoom() && carolRoom.InRoom(); }));
  ASSERT_TRUE(pumpUntil([&] { return aliceRoom.HasMember(kBob.id) && aliceRoom.HasMember(kCarol.id); }));
  ASSERT_TRUE(pumpUntil([&] { return !aliceRoom.Logic()->Gifts().Feature().Catalog().Empty(); }));
  const fs::path db = service.dir() / "state.db";
  ASSERT_EQ(CoinsInDatabase(db, kAlice.id), 5000);

  // The room's notice names bob its mayor.
  aliceRoom.Logic()->Core().OnMajorNotice(L"name=major;majoruid=" + std::to_wstring(kBob.id) + L";madamuid=0", true);
  // The group gift entry of the panel opens the dialog without a gift.
  PanelSends(aliceRoom, gifts::kGiftGroupDialog);
  gifts::CGroupSendGiftDlg* group = aliceRoom.Logic()->Gifts().GroupGiftDlg();
  ASSERT_TRUE(group && group->IsWindowVisible());
  // Each row shows its picture in the picture column: carol her level's
  // (red name), the mayor bob his mark (purple name), alice, a guest, the
  // guest's picture.
  gifts::CGroupSendGiftMemberPage& page = group->Page();
  const QImage rows = GrabWindow(page);
  ASSERT_FALSE(rows.isNull());
  auto inked = [&](const CRect& rc, QRgb colour, int tolerance) {
    int n = 0;
    for (int y = rc.top; y < std::min<int>(rc.bottom, rows.height()); ++y)
      for (int x = rc.left; x < std::min<int>(rc.right, rows.width()); ++x) {
        const QRgb p = rows.pixel(x, y);
        if (std::abs(qRed(p) - qRed(colour)) <= tolerance && std::abs(qGreen(p) - qGreen(colour)) <= tolerance &&
            std::abs(qBlue(p) - qBlue(colour)) <= tolerance)
          ++n;
      }
    return n;
  };
  const QRgb purple = qRgb(128, 0, 128), red = qRgb(232, 47, 61);
  int shown = 0;
  for (int i = 0; const MemberInfo* r = page.Row(i); ++i) {
    const CRect row = page.GetItemRect(i);
    SCOPED_TRACE(r->idText.str());
    const CRect column(row.left + 28, row.top, row.left + 50, row.bottom);
    EXPECT_GT(column.Width() * column.Height() - inked(column, qRgb(255, 255, 255), 8), 40)
        << "a picture in its column";
    const CRect name(row.left + 53, row.top, row.right - 63, row.bottom);
    if (r->userId == kCarol.id) {
      EXPECT_TRUE(r->levelImage.Right(8) == L"/200.gif") << r->levelImage.str();
      EXPECT_NE(r->bitmaps[0], nullptr);
      EXPECT_GT(inked(name, red, 24), 5);
    } else if (r->userId == kBob.id) {
      EXPECT_EQ(r->titleMark, 2);
      EXPECT_TRUE(r->levelImage.Right(10) == L"/Mayor.gif") << r->levelImage.str();
      EXPECT_NE(r->bitmaps[0], nullptr);
      EXPECT_GT(inked(name, purple, 24), 5);
    } else {
      EXPECT_EQ(r->userId, kAlice.id);
      EXPECT_TRUE(r->levelImage.IsEmpty() && r->avatarImage.Right(6) == L"/0.gif") << r->avatarImage.str();
      EXPECT_NE(r->bitmaps[2], nullptr);
      EXPECT_EQ(inked(name, purple, 24) + inked(name, red, 24), 0);
    }
    ++shown;
  }
  EXPECT_EQ(shown, 3);
  // Alice ticks bob and carol by their check marks.
  const auto& members = group->Selection().Members();
  for (std::size_t i = 0; i < members.size(); ++i)
    if (members[i].userId == kBob.id || members[i].userId == kCarol.id) {
      const CRect row = group->Page().GetItemRect(static_cast<int>(i));
      group->Page().ClickAt(CPoint(row.left + 10, row.top + 10));
    }
  ASSERT_EQ(group->Selection().Count(), 2);
  // The group "群刷" and its blessing (10 coins), quantity 3.
  CComBoxEx& types = group->TypeList();
  for (int i = 0; i < types.GetCount(); ++i) {
    CString name;
    types.GetLBText(i, name);
    if (name.str() == L"群刷") types.SetCurSel(i);
  }
  ::SendMessageW(group->GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(gifts::CGroupSendGiftDlg::kTypeId, CBN_SELCHANGE), 0);
  ASSERT_NE(group->ChosenGift(), nullptr);
  EXPECT_EQ(group->ChosenGift()->NumericId(), 1011);
  group->QuantityControl().edit.SetWindowText(L"3");
  group->Recompute();
  EXPECT_EQ(group->Total(), 60);
  SaveShot(*group, "groupgift.png");
  ::SendMessageW(group->GetSafeHwnd(), WM_COMMAND, gifts::CGroupSendGiftDlg::kSendId, 0);
  // The paced queue sends one gift per recipient: both see theirs, alice
  // pays 2 x 3 x 10.
  ASSERT_TRUE(pumpUntil([&] { return b.LowerText().contains(QStringLiteral("祝福")); })) << b.LowerText().toStdString();
  ASSERT_TRUE(pumpUntil([&] { return c.LowerText().contains(QStringLiteral("祝福")); })) << c.LowerText().toStdString();
  ASSERT_TRUE(pumpUntil([&] { return CoinsInDatabase(db, kAlice.id) == 4940; })) << CoinsInDatabase(db, kAlice.id);

  // The cheque dialog opens on the panel's cheque with carol chosen.
  ::SendMessageW(aliceRoom.room->GetRoomHwnd(), WM_USER + 118, 1, static_cast<LPARAM>(kCarol.id));
  PanelSends(aliceRoom, gifts::kGiftCheque);
  gifts::CMoneyGiftDlg* cheque = aliceRoom.Logic()->Gifts().ChequeDlg();
  ASSERT_TRUE(cheque && cheque->IsWindowVisible());
  EXPECT_EQ(cheque->SelectedRecipient(), kCarol.id);
  ::SendMessageW(cheque->GetSafeHwnd(), WM_COMMAND, gifts::CMoneyGiftDlg::kAdd50Id, 0);
  EXPECT_EQ(cheque->AmountText(), L"600,000");
  SaveShot(*cheque, "cheque.png");
  ::SendMessageW(cheque->GetSafeHwnd(), WM_COMMAND, gifts::CMoneyGiftDlg::kCancelId, 0);

  // Bob leaves; alice sends him a crown (2000 coins) as a world gift, found
  // on the site by the user query.
  bobRoom.Close();
  ASSERT_TRUE(pumpUntil([&] { return !aliceRoom.HasMember(kBob.id); }));
  PanelSends(aliceRoom, 6001);
  gifts::CToolTextDlg* world = aliceRoom.Logic()->Gifts().WorldGiftDlg();
  ASSERT_TRUE(world && world->IsWindowVisible());
  EXPECT_EQ(world->Chosen().NumericId(), 6001);
  world->RecipientEdit().SetWindowText(L"20002");
  world->Words().SetWindowText(L"生日快乐");
  SaveShot(*world, "worldgift.png");
  world->OnSend();
  ASSERT_TRUE(pumpUntil([&] { return CoinsInDatabase(db, kAlice.id) == 2940; })) << CoinsInDatabase(db, kAlice.id);
  // The service booked the crown to bob, who is not in the room.
  EXPECT_EQ(GiftSendsTo(db, kBob.id, 6001), 1);
}

// The second member of the end-to-end run: enters the room and sends the
// client (MORVIA_E2E_GIFT_TO) five roses, then stays until the run is done.
TEST(GiftGlueE2E, AnotherMemberSendsAGift) {
  const char* port = std::getenv("MORVIA_E2E_LOGIN_PORT");
  if (!port) GTEST_SKIP() << "only for the end-to-end run";
  ensureApplication();
  const char* roomText = std::getenv("MORVIA_E2E_ROOM");
  const int roomId = roomText ? std::atoi(roomText) : 2001;
  SessionClient lobby(static_cast<std::uint16_t>(std::atoi(port)));
  ASSERT_TRUE(lobby.connect());
  // The sender ("account:password", bob by default) and the sends
  // ("<gift>x<count>" items, each one after the file "<until>.<n>" exists
  // from the second on; 5 chocolates by default).
  const char* from = std::getenv("MORVIA_E2E_GIFT_FROM");
  const std::string who = from ? from : "bob:demo1002";
  const std::size_t colon = who.find(':');
  const SignIn signin = signIn(lobby, who.substr(0, colon), who.substr(colon + 1));
  ASSERT_EQ(signin.result, 0);
  const RoomGrant grant = askRoom(lobby, roomId);
  SessionClient room(grant.server.port);
  ASSERT_TRUE(room.connect());
  ASSERT_EQ(room.ask(E_MSG_KTV_LOGIN_REQ, roomLogin(signin, grant, roomId)).result, 0);
  const char* to = std::getenv("MORVIA_E2E_GIFT_TO");
  const char* list = std::getenv("MORVIA_E2E_GIFTS");
  const char* doneFile = std::getenv("MORVIA_E2E_STAY_UNTIL");
  auto pump = [] {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    platform::DeliverPostedMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  };
  const QStringList sends = QString::fromUtf8(list ? list : "1003x5").split(',', Qt::SkipEmptyParts);
  for (int i = 0; i < sends.size(); ++i) {
    if (i > 0 && doneFile) {
      const QString go = QString::fromUtf8(doneFile) + "." + QString::number(i);
      const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
      while (!QFileInfo::exists(go) && std::chrono::steady_clock::now() < limit) pump();
    }
    const QStringList parts = sends[i].split('x');
    ASSERT_EQ(parts.size(), 2) << sends[i].toStdString();
    MSG_KTV_PROP_REQ gift;
    gift.ie_prop.source_uid = signin.userId;
    gift.ie_prop.target_uid = to ? std::atoll(to) : 0;
    gift.ie_prop.prop_id = parts[0].toInt();
    gift.ie_prop.send_seq = i + 1;
    gift.ie_prop.prop_total = parts[1].toInt();
    gift.ie_prop.prop_count = std::min(gift.ie_prop.prop_total, 200);
    ASSERT_EQ(room.ask(E_MSG_KTV_PROP_REQ, gift).as<MSG_KTV_PROP_RES>().result, 0) << sends[i].toStdString();
  }
  const char* stay = std::getenv("MORVIA_E2E_STAY_MS");
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(stay ? std::atoi(stay) : 4000);
  while (std::chrono::steady_clock::now() < until && !(doneFile && QFileInfo::exists(QString::fromUtf8(doneFile)))) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    platform::DeliverPostedMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// 立即抽奖 (the award line's link) opens the lucky turntable: on a desktop
// without a system browser in the client's own page window, as the client's
// other pages do, with the session and the own id in its address.
TEST_F(GiftGlueService, TheAwardLinkOpensTheTurntableInAPageWindowWithoutABrowser) {
  if (!QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty())
    GTEST_SKIP() << "this desktop has a browser opener";
  qunsetenv("BROWSER");
  LobbyMember alice(service, kAlice, L"爱丽丝");
  OpenRoom aliceRoom(alice, Host(), kOpenRoom);
  ASSERT_TRUE(aliceRoom.room);
  ASSERT_TRUE(pumpUntil([&] { return aliceRoom.Logic()->Core().State().own != nullptr; }));
  g_pAppConfig->SetValue(L"luckturntable", L"http://127.0.0.1:1/roomweb/luckturntable.html?sessionid=");
  const int open = CWebPageWnd::OpenCount();
  aliceRoom.Logic()->Gifts().Feature().Broadcasts().OpenLuckTurntable();
  ASSERT_TRUE(pumpUntil([&] { return CWebPageWnd::OpenCount() == open + 1; }));
  CWebPageWnd* page = CWebPageWnd::Last();
  ASSERT_NE(page, nullptr);
  const QString address = page->View()->GetLocationURL().ToQString();
  EXPECT_TRUE(address.contains(QStringLiteral("luckturntable.html"))) << address.toStdString();
  EXPECT_TRUE(address.contains(QStringLiteral("&user=%1").arg(kAlice.id))) << address.toStdString();
  page->SendMessage(WM_CLOSE, 0, 0);
}
