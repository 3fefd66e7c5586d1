// Stamps, the bag and the point exchange through two real room windows and
// their glue against the local service: a stamp put from the picker shows
// on both sides (the lines, the worn picture beside the name) and is
// cleared again from the link of its own line; a stamp from the bag is used
// once and refused the second time; points are exchanged for coins. The
// review pictures build/shots/stamps.png, bag.png and rank.png are drawn by
// the real windows with the web engine.
#include <QDir>
#include <QFile>
#include <QApplication>
#include <QMouseEvent>

#include <functional>
#include <QPainter>
#include <QTimer>

#include "RoomGlueFixture.h"
#include "BottomWnd.h"
#include "HtmlCtrl.h"
#include "PacketDlg.h"
#include "PropsMessages.h"
#include "StampDlg.h"
#include "UMessageBox.h"
#include "chat/ChatMessages.h"
#include "chat/ChatWindows.h"
#include "gifts/GiftPanel.h"
#include "glue/GlueProps.h"
#include "props/PacketMgr.h"
#include "props/RankPage.h"
#include "props/StampMgr.h"
#include "util/Folders.h"
#include "util/HttpFetch.h"
#include "util/TextUtil.h"
#include "web/PageCommand.h"

using namespace service_test;
using namespace roomglue_test;

namespace {

// A compere room (its rank page) where alice and bob have coins and points.
constexpr int kPropsRoom = 5010;

std::string PropsSeed() {
  std::string seed = testSeed();
  const std::string alice = R"("coins": 1200, "points": 30,)";
  seed.replace(seed.find(alice), alice.size(), R"("coins": 50000, "points": 20000,)");
  const std::string bob = R"({"id": 20002, "account": "bob", "nickname": "小波", )";
  seed.replace(seed.find(bob), bob.size(), R"({"id": 20002, "account": "bob", "nickname": "小波", "coins": 9000, )");
  const std::string anchor = R"("password": "8888"})";
  seed.insert(seed.find(anchor) + anchor.size(), R"(,
    {"id": 5010, "name": "主持大厅", "server": 7, "style": 5})");
  return seed;
}

QString PaneLines(CWnd* pane) {
  auto* view = dynamic_cast<chat::CHtmlFilterlWndH*>(pane);
  auto* surface = view ? dynamic_cast<skin::web::HeadlessHtmlSurface*>(view->PublicPane().GetSurface()) : nullptr;
  return surface ? surface->Lines().join("\n") : QString();
}

QString BottomLines(CWnd* pane) {
  auto* bottom = dynamic_cast<chat::CWndChatBottom*>(pane);
  auto* surface = bottom ? dynamic_cast<skin::web::HeadlessHtmlSurface*>(bottom->FullView().GetSurface()) : nullptr;
  return surface ? surface->Lines().join("\n") : QString();
}

struct PropsRoom {
  explicit PropsRoom(OpenRoom& room) : room(room) {}
  glue::PropsPort& Props() const { return room.Logic()->Props(); }
  HWND Hwnd() const { return room.room->GetRoomHwnd(); }
  QString Public() const { return PaneLines(room.room->GetUIStore()->GetPanel(kSlotPublicView)); }
  QString System() const { return BottomLines(room.room->GetUIStore()->GetPanel(kSlotSecondaryPane)); }
  void Link(int code, const wchar_t* text) const {
    platform::PostMessageOwned(Hwnd(), chat::WM_ROOM_CHATLINK, static_cast<WPARAM>(code),
                               std::make_unique<CString>(text));
  }
  OpenRoom& room;
};

class PropsGlueService : public GlueServiceTest {
 protected:
  PropsGlueService() : GlueServiceTest(PropsSeed()) {}
  void SetUp() override {
    GlueServiceTest::SetUp();
    props::CStampMgr::Instance()->ClearUserStamps();
    props::CPacketMgr::Instance()->Clear();
    const QString web = QString("http://127.0.0.1:%1").arg(service.port("http"));
    m_config.SetValue(L"changescore", CString((web + "/props/changescore?roomid=").toStdWString().c_str()));
    m_config.SetValue(L"room_prizepool_url", CString((web + "/props/prizepool.html").toStdWString().c_str()));
  }
  void TearDown() override {
    props::CStampMgr::Instance()->ClearUserStamps();
    GlueServiceTest::TearDown();
  }
};

int CountOf(const QString& text, const QString& part) { return text.count(part); }

}  // namespace

TEST_F(PropsGlueService, AStampPutFromThePickerAndClearedFromItsLinkShowsOnBothSides) {
  LobbyMember alice(service, kAlice, L"爱丽丝");
  LobbyMember bob(service, kBob, L"小波");
  OpenRoom aliceRoom(alice, Host(), kPropsRoom);
  OpenRoom bobRoom(bob, Host(), kPropsRoom);
  ASSERT_TRUE(aliceRoom.room && bobRoom.room);
  PropsRoom a(aliceRoom), b(bobRoom);
  ASSERT_TRUE(pumpUntil([&] { return aliceRoom.HasMember(kBob.id) && bobRoom.HasMember(kAlice.id); }));
  // The compere room wrote its rank page at login, from the room id alone.
  const QString page = QString::fromStdWString(
      props::RankPagePath(QString::fromStdWString(GetResDataFolder().GetString()).toStdWString(), kPropsRoom));
  EXPECT_TRUE(QFile::exists(page)) << page.toStdString();
  // ... and shows it in its web-page panel.
  auto* pagePanel = dynamic_cast<CHtmlCtrl*>(aliceRoom.room->GetUIStore()->GetLivePanel(kSlotWebPage));
  ASSERT_NE(pagePanel, nullptr) << "the compere room's web page is a real view";
  EXPECT_EQ(QUrl(QString::fromStdWString(pagePanel->GetLocationURL().GetString())).toLocalFile(), page);

  // Alice opens the picker on bob from a chat link and clicks the first stamp.
  a.Link(skin::web::kPageSendStamp, L"?sendstamp=1&targetid=20002&");
  ASSERT_TRUE(pumpUntil([&] { return a.Props().StampDialog() && a.Props().StampDialog()->IsWindowVisible(); }));
  CStampDlg& picker = *a.Props().StampDialog();
  EXPECT_EQ(picker.Target(), kBob.id);
  EXPECT_EQ(picker.TabCount(), 4);
  ASSERT_EQ(picker.Page().Stamps().size(), 23u);
  EXPECT_EQ(picker.Page().Stamps()[0].id, 10001);
  ::SendMessageW(picker.Page().GetSafeHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 20));
  ASSERT_TRUE(pumpUntil([&] { return b.Public().contains(QStringLiteral("光荣的鉴定为")); }))
      << b.Public().toStdString();
  ASSERT_TRUE(pumpUntil([&] { return a.Public().contains(QStringLiteral("鉴定")); }));
  EXPECT_TRUE(a.Public().contains(QStringLiteral("seal/10001_a.png")));
  EXPECT_FALSE(a.Public().contains(QStringLiteral("光荣的鉴定为"))) << "only the stamped member gets the links";
  ASSERT_TRUE(pumpUntil([&] { return a.System().contains(QStringLiteral("盖章成功")); }));
  EXPECT_EQ(props::CStampMgr::Instance()->GetUserStampId(kBob.id), 10001);
  // Alice paid the price: her coins came back from the service.
  ASSERT_TRUE(pumpUntil([&] { return alice.own.coins == 49000; })) << alice.own.coins;

  // Bob's name in the lines now carries his worn stamp.
  const TUserData* bobRecord = aliceRoom.Logic()->Core().Users().Find(kBob.id);
  ASSERT_NE(bobRecord, nullptr);
  EXPECT_TRUE(QString::fromStdWString(aliceRoom.Logic()->Chat().FormatUserLink(*bobRecord, L"#0090FF"))
                  .contains(QStringLiteral("10001_a.png")));

  // Bob clears his stamp from his own line's link (half the price).
  auto* bobView = dynamic_cast<chat::CHtmlFilterlWndH*>(bobRoom.room->GetUIStore()->GetPanel(kSlotPublicView));
  ASSERT_NE(bobView, nullptr);
  auto* surface = dynamic_cast<skin::web::HeadlessHtmlSurface*>(bobView->PublicPane().GetSurface());
  ASSERT_NE(surface, nullptr);
  surface->Click(QUrl(QStringLiteral("?cleanstamp=1&stampid=10001&")));
  ASSERT_TRUE(
      pumpUntil([&] { return b.Props().CleanStampDialog() && b.Props().CleanStampDialog()->IsWindowVisible(); }));
  EXPECT_EQ(b.Props().CleanStampDialog()->Price(), 500);
  b.Props().CleanStampDialog()->Confirm();
  ASSERT_TRUE(pumpUntil([&] { return b.System().contains(QStringLiteral("印章清除成功")); }))
      << b.System().toStdString();
  // The answer and the room's notice that takes the stamp off come apart:
  // on a busy machine the answer's line can come first.
  EXPECT_TRUE(pumpUntil([&] { return !props::CStampMgr::Instance()->HasUserStamp(kBob.id); }));
  ASSERT_TRUE(pumpUntil([&] { return bob.own.coins == 8500; })) << bob.own.coins;

  // The tool bar's stamp command names its chat target; without one the
  // room asks for a member first.
  ::PostMessageW(b.Hwnd(), chat::WM_ROOM_SETTINGSMENU, static_cast<WPARAM>(-1), 7);
  ASSERT_TRUE(pumpUntil([&] { return b.System().contains(QStringLiteral("请选定要盖章的人")); }));
  EXPECT_EQ(b.Props().StampDialog(), nullptr);
  ::PostMessageW(b.Hwnd(), chat::WM_ROOM_SETTINGSMENU, static_cast<WPARAM>(kAlice.id), 7);
  ASSERT_TRUE(pumpUntil([&] { return b.Props().StampDialog() && b.Props().StampDialog()->IsWindowVisible(); }));
  EXPECT_EQ(b.Props().StampDialog()->Target(), kAlice.id);
}

TEST_F(PropsGlueService, AStampFromTheBagIsUsedOnceAndRefusedTheSecondTime) {
  LobbyMember alice(service, kAlice, L"爱丽丝");
  LobbyMember bob(service, kBob, L"小波");
  OpenRoom aliceRoom(alice, Host(), kPropsRoom);
  OpenRoom bobRoom(bob, Host(), kPropsRoom);
  ASSERT_TRUE(aliceRoom.room && bobRoom.room);
  PropsRoom a(aliceRoom), b(bobRoom);
  ASSERT_TRUE(pumpUntil([&] { return aliceRoom.HasMember(kBob.id) && bobRoom.HasMember(kAlice.id); }));

  // The bag opens and asks the service: stamps and a box, in two tabs.
  ::PostMessageW(a.Hwnd(), WM_ROOM_SHOWPACKET, 0, 0);
  ASSERT_TRUE(pumpUntil([&] { return a.Props().PacketDialog() && a.Props().PacketDialog()->TabCount() == 2; }));
  CPacketDlg& bag = *a.Props().PacketDialog();
  EXPECT_EQ(bag.Categories(), (std::vector<int>{9, 99}));
  EXPECT_EQ(bag.CurrentCategory(), 9);
  ASSERT_EQ(bag.PageItems().size(), 2u);
  EXPECT_EQ(bag.Coins(), 50000);
  const props::BagItem once = bag.PageItems()[1];
  ASSERT_EQ(once.itemId, 20003);
  ASSERT_EQ(once.count, 1);

  // Double-clicking it opens the use dialog; bob is typed in and confirmed.
  bag.Grid().UseItem(1);
  ASSERT_TRUE(
      pumpUntil([&] { return a.Props().PacketSendDialog() && a.Props().PacketSendDialog()->IsWindowVisible(); }));
  EXPECT_EQ(a.Props().PacketSendDialog()->ItemName(), CString(L"麦霸"));
  EXPECT_EQ(a.Props().PacketSendDialog()->GetTarget(), kAlice.id) << "the own user at first";
  // Bob chosen as the gift panel's recipient (a double-click on his row in
  // the member list): the use dialog opened again targets him.
  auto* gifts = dynamic_cast<gifts::CToolWnd*>(aliceRoom.room->GetUIStore()->GetLivePanel(kSlotGiftPanel));
  ASSERT_NE(gifts, nullptr);
  ::SendMessageW(a.Hwnd(), WM_USER + 118, 0, static_cast<LPARAM>(kBob.id));
  ASSERT_EQ(gifts->GetSelectedRecipient(), kBob.id);
  bag.Grid().UseItem(1);
  ASSERT_TRUE(pumpUntil([&] {
    return a.Props().PacketSendDialog() && a.Props().PacketSendDialog()->IsWindowVisible() &&
           a.Props().PacketSendDialog()->GetTarget() == kBob.id;
  })) << "the use dialog targets the chosen member";
  // Its count box leaves 确定 free to be clicked.
  const HWND use = a.Props().PacketSendDialog()->GetSafeHwnd();
  ASSERT_TRUE(pumpUntil([&] {
    CRect count, ok, both;
    ::GetWindowRect(::GetDlgItem(use, CPacketSendDlg::kCountBox), &count);
    ::GetWindowRect(::GetDlgItem(use, CPacketSendDlg::kOk), &ok);
    return ok.Height() == 23 && !both.IntersectRect(&count, &ok);
  })) << "the count box covers 确定";
  a.Props().PacketSendDialog()->Confirm();
  ASSERT_TRUE(pumpUntil([&] { return b.Public().contains(QStringLiteral("seal/20003_a.png")); }));
  // The service's "packet" notice took the item out of the shown bag.
  ASSERT_TRUE(pumpUntil([&] { return bag.PageItems().size() == 1u; }));
  EXPECT_EQ(alice.own.coins, 50000) << "a stamp from the bag costs no coins";

  // The same item once more (a second double-click on a stale page): the
  // service refuses it and nothing reaches bob.
  platform::PostMessageOwned(a.Hwnd(), WM_ROOM_USEPACKETITEM, props::kBagStamp, std::make_unique<props::BagItem>(once));
  ASSERT_TRUE(
      pumpUntil([&] { return a.Props().PacketSendDialog() && a.Props().PacketSendDialog()->IsWindowVisible(); }));
  a.Props().PacketSendDialog()->SetTarget(kBob.id);
  const int before = CountOf(a.System(), QStringLiteral("错误"));
  a.Props().PacketSendDialog()->Confirm();
  ASSERT_TRUE(pumpUntil([&] {
    return CountOf(a.System(), QStringLiteral("0x800a0008")) > 0 ||
           CountOf(a.System(), QStringLiteral("错误")) > before;
  })) << a.System().toStdString();
  EXPECT_EQ(CountOf(b.Public(), QStringLiteral("光荣的鉴定为")), 1) << "one stamp reached bob";

  // A box opens the prize pool, at the address the lobby handed to the room
  // (with the member's session, which the page needs).
  const QString pool = QString("http://127.0.0.1:%1/props/prizepool.html?user=%2&sessionId=%3")
                           .arg(service.port("http"))
                           .arg(kAlice.id)
                           .arg(alice.sessionKey.ToQString());
  alice.settings.values[L"room_prizepool_url"] = pool.toStdWString();
  bag.Grid().SetItems(nullptr, 0);
  platform::PostMessageOwned(a.Hwnd(), WM_ROOM_USEPACKETITEM, props::kBagBox,
                             std::make_unique<props::BagItem>(props::BagItem{1, props::kBagBox, 1}));
  ASSERT_TRUE(pumpUntil([&] { return a.Props().PrizePoolDialog() != nullptr; }));
  EXPECT_EQ(a.Props().PrizePoolDialog()->PageUrl().ToQString(), pool);
}

TEST_F(PropsGlueService, PointsAreExchangedForCoinsAndTheServiceChecksTheAmount) {
  LobbyMember alice(service, kAlice, L"爱丽丝");
  OpenRoom aliceRoom(alice, Host(), kPropsRoom);
  ASSERT_TRUE(aliceRoom.room);
  PropsRoom a(aliceRoom);
  ASSERT_TRUE(pumpUntil([&] { return aliceRoom.InRoom() && alice.own.points == 20000; }));
  ::PostMessageW(a.Hwnd(), WM_ROOM_EXCHANGESCORE, 0, 0);
  ASSERT_TRUE(pumpUntil([&] { return a.Props().ChargeDialog() && a.Props().ChargeDialog()->IsWindowVisible(); }));
  CChargeDlg& dialog = *a.Props().ChargeDialog();
  struct Case {
    const wchar_t* amount;
    const wchar_t* note;
  } refused[] = {{L"999", L"注：积分至少大于1000才能兑换"},
                 {L"12a", L"注：积分只能为数字"},
                 {L"", L"注：积分只能为数字"},
                 {L"99999999999999999999", L"注：积分只能为数字"},
                 {L"30000", L"注：您的积分不足"}};
  for (const Case& c : refused) {
    dialog.SetAmountText(c.amount);
    dialog.Exchange();
    EXPECT_EQ(dialog.Note(), CString(c.note)) << CStringA(c.amount).GetString();
    EXPECT_TRUE(dialog.IsWindowVisible());
  }
  // The page's answer comes back as the modal box of its number.
  QStringList boxes;
  QTimer answerBoxes;
  QObject::connect(&answerBoxes, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = dynamic_cast<UMessageBox*>(CWnd::FromHandlePermanent(platform::HandleOfWidgetOrAncestor(w)));
      if (box && w->isVisible() && w->windowTitle() == QStringLiteral("提示")) {
        boxes << box->Text().ToQString();
        box->EndDialog(IDOK);
      }
    }
  });
  answerBoxes.start(20);
  dialog.SetAmountText(L"2000");
  dialog.Exchange();
  ASSERT_TRUE(pumpUntil([&] { return alice.own.points == 18000 && alice.own.coins == 50200; }))
      << alice.own.points << " " << alice.own.coins;
  ASSERT_TRUE(pumpUntil([&] { return !boxes.isEmpty(); })) << "no box after the exchange";
  EXPECT_EQ(boxes.front(), QStringLiteral("积分兑换成功"));
  // An answer that is not 1 (a refusal, an error page) sends the user to check.
  auto refusal = std::make_unique<HttpGetTask>(L"http://127.0.0.1:1/", a.Hwnd(), WM_ROOM_EXCHANGERESULT);
  refusal->m_status = 200;
  refusal->m_body.reset(new char[3]{'-', '4', 0});
  refusal->m_bodyLength = 2;
  platform::PostMessageOwnedW(a.Hwnd(), WM_ROOM_EXCHANGERESULT, std::move(refusal), 0);
  ASSERT_TRUE(pumpUntil([&] { return boxes.size() == 2; }));
  EXPECT_EQ(boxes.back(), QStringLiteral("积分兑换出现异常，请在个人中心检查是否兑换成功"));
  answerBoxes.stop();
  for (const char* body : {"1", "1\r\n", " 1"}) EXPECT_TRUE(glue::ExchangeSucceeded(body)) << body;
  for (const char* body : {"", "0", "-4", "result=0;msg=兑换成功", "10"})
    EXPECT_FALSE(glue::ExchangeSucceeded(body)) << body;

  // The service checks on its own: the session, the digits, the points.
  const std::wstring base =
      L"http://127.0.0.1:" + std::to_wstring(service.port("http")) + L"/props/changescore?roomid=5010&sessionId=";
  const std::wstring session = alice.sessionKey.GetString();
  struct Direct {
    std::wstring query;
    std::string answer;
  } direct[] = {{L"00&score=5000", "-1"},
                {session + L"&score=1e5", "-2"},
                {session + L"&score=500", "-3"},
                {session + L"&score=999999999", "-4"}};
  for (const Direct& d : direct) {
    std::wstring text = HttpGetText(base + d.query);
    AnsiBytesToWide(text);
    EXPECT_EQ(QString::fromStdWString(text).left(static_cast<int>(d.answer.size())).toStdString(), d.answer);
  }
}

TEST_F(PropsGlueService, TheBottomBarOpensTheSitesPagesWithTheSession) {
  LobbyMember alice(service, kAlice, L"爱丽丝");
  OpenRoom aliceRoom(alice, Host(), kPropsRoom);
  ASSERT_TRUE(aliceRoom.room);
  ASSERT_TRUE(pumpUntil([&] { return aliceRoom.InRoom(); }));
  auto* bar = dynamic_cast<CBottomWnd*>(aliceRoom.room->GetUIStore()->GetPanel(kSlotBottomBar));
  ASSERT_NE(bar, nullptr) << "the bottom bar stands in its slot";
  const QString web = QString("http://127.0.0.1:%1").arg(service.port("http"));
  m_config.SetValue(L"4tiq_shopping", CString((web + "/props/shop.html;800;600").toStdWString().c_str()));
  m_config.SetValue(L"DailyAttendance", CString((web + "/props/sign.html?from=room;600;400").toStdWString().c_str()));
  m_config.SetValue(L"mypackage", CString((web + "/props/bag.html;800").toStdWString().c_str()));
  bar->Command(CBottomWnd::kShop);
  ASSERT_NE(bar->WebDialog(), nullptr);
  const CString session = alice.sessionKey;
  EXPECT_EQ(bar->WebDialog()->Url(),
            CString((web + "/props/shop.html?sessionId=").toStdWString().c_str()) + session + L"&userid=5010");
  EXPECT_EQ(bar->WebDialog()->GetCaption(), CString(L"4tiq商城"));
  CRect rc;
  bar->WebDialog()->GetWindowRect(&rc);
  EXPECT_EQ(rc.Width(), 800);
  EXPECT_EQ(rc.Height(), 600);
  // The store dialog's page: no scroll bars, 2 pixels in, below the caption.
  ASSERT_NE(bar->WebDialog()->View(), nullptr);
  EXPECT_TRUE(bar->WebDialog()->View()->m_bHideScrollBar);
  CRect client, view;
  bar->WebDialog()->GetClientRect(&client);
  bar->WebDialog()->View()->GetWindowRect(&view);
  bar->WebDialog()->ScreenToClient(&view);
  EXPECT_EQ(view, CRect(2, 33, client.right - 2, client.bottom - 2));
  bar->Command(CBottomWnd::kSignIn);
  EXPECT_EQ(bar->WebDialog()->Url(),
            CString((web + "/props/sign.html?from=room&sessionId=").toStdWString().c_str()) + session);
  CPropsWebDlg* before = bar->WebDialog();
  // The bag is the room's bag dialog, filled by the service; no page.
  bar->Command(CBottomWnd::kBag);
  EXPECT_EQ(bar->WebDialog(), before);
  PropsRoom a(aliceRoom);
  ASSERT_TRUE(pumpUntil([&] { return a.Props().PacketDialog() && a.Props().PacketDialog()->TabCount() == 2; }));
  EXPECT_TRUE(a.Props().PacketDialog()->IsWindowVisible());
  // The service's page checks the session it is opened with.
  std::wstring page = HttpGetText((web + "/props/sign.html?sessionId=" + session.ToQString()).toStdWString());
  Utf8BytesToWide(page);
  EXPECT_NE(page.find(L"签到成功"), std::wstring::npos);
  std::wstring refused = HttpGetText((web + "/props/bag.html?sessionId=00").toStdWString());
  Utf8BytesToWide(refused);
  EXPECT_NE(refused.find(L"会话无效"), std::wstring::npos);
}

// The bag dialog's pages and tabs and the stamp picker's tabs, on the real
// dialogs over the process's stores.
TEST_F(PropsGlueService, TheBagPagesTwelveItemsAndTabsStopAtSix) {
  std::vector<props::BagItem> items;
  for (int i = 0; i < 13; ++i) items.push_back({10001 + 2 * i, props::kBagStamp, i + 1});
  props::CPacketMgr::Instance()->SetItems(items);
  CPacketDlg bag;
  ASSERT_TRUE(bag.Create(2007, m_host.get()));
  bag.RebuildTabs();
  EXPECT_EQ(bag.CurrentCategory(), props::kBagStamp);
  EXPECT_EQ(bag.PageCount(), 2);
  EXPECT_EQ(bag.PageItems().size(), 12u);
  EXPECT_TRUE(bag.NextEnabled());
  EXPECT_FALSE(bag.PreviousEnabled());
  bag.NextPage();
  ASSERT_EQ(bag.PageItems().size(), 1u);
  EXPECT_EQ(bag.PageItems()[0].itemId, 10025);
  EXPECT_FALSE(bag.NextEnabled());
  EXPECT_TRUE(bag.PreviousEnabled());
  bag.PreviousPage();
  EXPECT_EQ(bag.CurrentPage(), 1);
  // Exactly twelve: one page, both buttons off.
  items.pop_back();
  props::CPacketMgr::Instance()->SetItems(items);
  bag.ShowCategory(props::kBagStamp);
  EXPECT_EQ(bag.PageCount(), 1);
  EXPECT_FALSE(bag.NextEnabled());
  EXPECT_FALSE(bag.PreviousEnabled());
  // Seven categories: six tabs; a category a notice adds is not shown then.
  std::vector<props::BagItem> seven;
  for (int c = 1; c <= 7; ++c) seven.push_back({1, c, 1});
  props::CPacketMgr::Instance()->SetItems(seven);
  bag.RebuildTabs();
  EXPECT_EQ(bag.TabCount(), 6);
  bag.AddTab(8);
  EXPECT_EQ(bag.TabCount(), 6);
  // A notice's new category goes to the end of a shorter row.
  props::CPacketMgr::Instance()->SetItems({{1, 99, 1}});
  bag.RebuildTabs();
  bag.AddTab(9);
  EXPECT_EQ(bag.Categories(), (std::vector<int>{99, 9}));
  // The tip of a stamp the catalogue does not know keeps its count.
  EXPECT_EQ(CPacketPage::TipText({77, props::kBagStamp, 3}), CString(L"名称: 印章()\n数量: 3\n鼠标双击使用"));
  props::CPacketMgr::Instance()->Clear();

  ASSERT_TRUE(props::CStampMgr::Instance()->LoadSealXml());
  CStampDlg picker;
  ASSERT_TRUE(picker.Create(2007, m_host.get()));
  EXPECT_EQ(picker.TabCount(), 4);
  EXPECT_EQ(picker.ShownGroup(), CString(L"1"));
  picker.SelectTab(3);
  EXPECT_EQ(picker.ShownGroup(), CString(L"4"));
  ASSERT_EQ(picker.Page().Stamps().size(), 25u);
  EXPECT_EQ(picker.Page().Stamps()[0].id, 40057);
  EXPECT_EQ(CStampPage::TipText(picker.Page().Stamps()[0]), CString(L"至尊(全站)，价格：5000金币，时效:30分钟"));
  picker.SelectTab(5);  // a sixth tab does nothing
  EXPECT_EQ(picker.ShownGroup(), CString(L"4"));
}

// The bag's cell under the pointer: framed and its tip shown while the
// pointer rests there; leaving the grid (out of the bag, up to its tabs)
// takes both away, a double click takes the tip away before the use box
// opens, and a new page of items (a box opened) drops the old tip.
TEST_F(PropsGlueService, TheBagsTipAndHoverFrameGoWhenThePointerLeavesTheCell) {
  props::CPacketMgr::Instance()->SetItems({{1, 2, 2}, {2, 2, 1}});
  CPacketDlg bag;
  ASSERT_TRUE(bag.Create(2007, m_host.get()));
  bag.RebuildTabs();
  bag.ShowWindow(SW_SHOW);
  CPacketPage& grid = bag.Grid();
  QWidget* widget = grid.GetWidget();
  ASSERT_EQ(bag.PageItems().size(), 2u);
  const auto pump = [] {
    for (int i = 0; i < 10; ++i) {
      QCoreApplication::processEvents();
      platform::DeliverPostedMessages();
    }
  };
  const auto moveOverFirstCell = [&] {
    widget->setAttribute(Qt::WA_UnderMouse, true);
    const QPointF at(40, 40);
    QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
    pump();
  };
  const auto leaveGrid = [&] {
    widget->setAttribute(Qt::WA_UnderMouse, false);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(widget, &leave);
    pump();
  };
  const struct {
    const char* what;
    std::function<void()> act;
    int hoverAfter;  // the framed cell afterwards
  } cases[] = {
      {"the pointer left the grid", leaveGrid, -1},
      {"a double click used the item", [&] { grid.UseItem(0); }, 0},
      {"the page's items changed", [&] { bag.ShowCategory(2); }, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    moveOverFirstCell();
    ASSERT_EQ(grid.HoverIndex(), 0);
    ASSERT_TRUE(grid.Tip().IsTipVisible());
    c.act();
    pump();
    EXPECT_FALSE(grid.Tip().IsTipVisible());
    EXPECT_EQ(grid.HoverIndex(), c.hoverAfter);
    leaveGrid();
  }
  props::CPacketMgr::Instance()->Clear();
}

namespace {

class PropsGlueShots : public PropsGlueService {
 protected:
  void SetUp() override {
    PropsGlueService::SetUp();
    m_config.LoadSkinColors();
    CHtmlCtrl::SetSurfaceFactory(nullptr);  // the web engine's surface
  }
};

// Waits until a web view's page body holds `text` (the engine starts slowly).
bool ViewShows(CHtmlCtrl& view, const QString& text) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < limit) {
    auto body = std::make_shared<std::optional<CString>>();
    view.GetBodyHtml([body](const CString& html) { *body = html; });
    while (!*body && std::chrono::steady_clock::now() < limit) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      platform::DeliverPostedMessages();
    }
    if (*body && (*body)->ToQString().contains(text)) return true;
  }
  return false;
}

void Pump(int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    platform::DeliverPostedMessages();
  }
}

// The window and, drawn over it at their places, the pop-ups given.
QImage ShotOf(HWND window, const std::vector<HWND>& popups) {
  QWidget* base = platform::WidgetFromHandle(window);
  QImage image = base->grab().toImage();
  QPainter painter(&image);
  for (HWND popup : popups)
    if (QWidget* w = platform::WidgetFromHandle(popup); w && w->isVisible())
      painter.drawImage(base->mapFromGlobal(w->mapToGlobal(QPoint(0, 0))), w->grab().toImage());
  return image;
}

}  // namespace

TEST_F(PropsGlueShots, StampsBagAndRankPagePictures) {
  LobbyMember alice(service, kAlice, L"爱丽丝");
  LobbyMember bob(service, kBob, L"小波");
  OpenRoom aliceRoom(alice, Host(), kPropsRoom);
  CWnd bobHost;
  ASSERT_TRUE(bobHost.CreateEx(0, nullptr, L"lobby", WS_POPUP | WS_VISIBLE, 0, 0, 1280, 800, nullptr, 0));
  OpenRoom bobRoom(bob, bobHost.GetSafeHwnd(), kPropsRoom);
  ASSERT_TRUE(aliceRoom.room && bobRoom.room);
  PropsRoom a(aliceRoom), b(bobRoom);
  ASSERT_TRUE(pumpUntil([&] { return aliceRoom.HasMember(kBob.id) && bobRoom.HasMember(kAlice.id); }));
  const QString folder = QStringLiteral(MORVIA_SHOTS_DIR);
  QDir().mkpath(folder);

  // Bob stamps alice; alice's member list and lines show the stamp, and her
  // picker is open on bob for a stamp in return.
  b.Link(skin::web::kPageSendStamp, L"?sendstamp=1&targetid=20001&");
  ASSERT_TRUE(pumpUntil([&] { return b.Props().StampDialog() && b.Props().StampDialog()->IsWindowVisible(); }));
  b.Props().StampDialog()->SelectTab(1);
  ::SendMessageW(b.Props().StampDialog()->Page().GetSafeHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 20));
  ASSERT_TRUE(pumpUntil([&] { return props::CStampMgr::Instance()->GetUserStampId(kAlice.id) == 20001; }));
  aliceRoom.room->GetUIStore()->GetMemberPanel()->SelectUser(kBob.id);
  a.Link(skin::web::kPageSendStamp, L"?sendstamp=1&targetid=20002&");
  ASSERT_TRUE(pumpUntil([&] { return a.Props().StampDialog() && a.Props().StampDialog()->IsWindowVisible(); }));
  // Aside, so that the lines with the stamps show beside it.
  a.Props().StampDialog()->MoveWindow(560, 40, 457, 270);
  Pump(1500);
  EXPECT_TRUE(ShotOf(Host(), {a.Props().StampDialog()->GetSafeHwnd()}).save(folder + "/stamps.png", "PNG"));
  // Alice stamps bob back (a dearer stamp: she heads the rank lists).
  a.Props().StampDialog()->SelectTab(2);
  ::SendMessageW(a.Props().StampDialog()->Page().GetSafeHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 150));
  ASSERT_TRUE(pumpUntil([&] { return props::CStampMgr::Instance()->GetUserStampId(kBob.id) != 0; }));
  a.Props().StampDialog()->ShowWindow(SW_HIDE);

  ::PostMessageW(a.Hwnd(), WM_ROOM_SHOWPACKET, 0, 0);
  ASSERT_TRUE(pumpUntil([&] { return a.Props().PacketDialog() && a.Props().PacketDialog()->TabCount() == 2; }));
  Pump(800);
  EXPECT_TRUE(ShotOf(Host(), {a.Props().PacketDialog()->GetSafeHwnd()}).save(folder + "/bag.png", "PNG"));
  a.Props().PacketDialog()->ShowWindow(SW_HIDE);

  // The rank page the compere room wrote, after bob's paid stamp, in the
  // room's own web-page panel.
  const std::wstring page = props::RankPagePath(GetResDataFolder().GetString(), kPropsRoom);
  ASSERT_TRUE(QFile::exists(QString::fromStdWString(page)));
  auto* view = dynamic_cast<CHtmlCtrl*>(aliceRoom.room->GetUIStore()->GetLivePanel(kSlotWebPage));
  ASSERT_NE(view, nullptr);
  // The paid stamps reached alice's lists (1036) within 15 s of the login,
  // so the page is written here from them as the next update would.
  ASSERT_TRUE(pumpUntil([&] {
    const auto& ranks = aliceRoom.Logic()->Core().State().ranks;
    return !ranks.empty() && ranks[0].items.size() == 2 && ranks[0].items[0].userId == kAlice.id;
  }));
  glue::PropsPort& port = aliceRoom.Logic()->Props();
  ASSERT_TRUE(
      props::WriteRankPageFile(page, props::BuildRankPage(aliceRoom.Logic()->Core().State().ranks, port.SkinFolder(),
                                                          [&](int level) { return port.RankHeadImage(level); })));
  port.ShowRankPage(page);
  ASSERT_TRUE(ViewShows(*view, QStringLiteral("富豪排行榜")));
  Pump(1000);
  EXPECT_TRUE(ShotOf(Host(), {}).save(folder + "/rank.png", "PNG"));
}
