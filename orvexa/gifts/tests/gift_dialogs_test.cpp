// The gift dialogs: the group gift's filter boxes and 64-bit total, its
// drawn rows (pictures, colours, hover, animation), the cheque's steps,
// text and send, and the world gift dialog's flow (cost line, the "choose a
// gift" line, WM_ROOM_SENDWORLDGIFT with the gift).
#include <gtest/gtest.h>

#include <QFile>
#include <QWidget>

#include <platform/window.h>

#include "GifImage.h"
#include "GiftDialogWnds.h"
#include "GiftDialogs.h"
#include "GiftTestSetup.h"
#include "members/MemberBmpMgr.h"

using namespace gifts;

namespace {

TUserData Member(std::int64_t id, int lobby, int room, int role) {
  TUserData u;
  u.userId = id;
  u.idText = std::to_wstring(id).c_str();
  u.nickname = (L"m" + std::to_wstring(id)).c_str();
  u.lobbyLevelIndex = lobby;
  u.roomLevelIndex = room;
  u.roomRole = role;
  return u;
}

// 1 plain, 2 host and VIP (lobby 7), 3 manager (role 1), 4 host and manager
// (role 4), 5 VIP (lobby 3), 6 lobby 1 with room level 5 and a role (not
// VIP), 7 room level 5 without a role (VIP).
std::vector<TUserData> Room() {
  return {Member(1, 0, 0, 0), Member(2, 7, 0, 0), Member(3, 0, 0, 1), Member(4, 0, 0, 4),
          Member(5, 3, 0, 0), Member(6, 1, 5, 2), Member(7, 0, 5, 0)};
}

struct RecordingRoom : IGiftDialogRoom {
  struct Send {
    std::int64_t to;
    int giftId;
    int amount;
  };
  std::vector<Send> sends;
  std::vector<std::int64_t> queuedIds;
  int queuedGift = 0, queuedCount = -1;
  std::int64_t queuedTotal = -1;
  std::vector<std::wstring> lines;
  RoomMayors mayors;
  RoomMayors Mayors() const override { return mayors; }
  void SendGiftFromDialog(std::int64_t to, const GiftInfo& gift, int amount) override {
    sends.push_back({to, gift.NumericId(), amount});
  }
  void QueueGroupGifts(const std::vector<std::int64_t>& ids, int giftId, std::int64_t total, int count) override {
    queuedIds = ids, queuedGift = giftId, queuedTotal = total, queuedCount = count;
  }
  void DialogSystemLine(const std::wstring& html) override { lines.push_back(html); }
};

// The room window: records WM_ROOM_SENDWORLDGIFT.
class RoomHost : public CWnd {
 public:
  std::vector<std::pair<std::int64_t, GiftInfo>> worldGifts;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == kWmRoomSendWorldGift && lParam) {
      worldGifts.emplace_back(static_cast<std::int64_t>(wParam), *reinterpret_cast<const GiftInfo*>(lParam));
      return 0;
    }
    return CWnd::WindowProc(message, wParam, lParam);
  }
};

GiftInfo Gift(int id, int value, const wchar_t* name) {
  GiftInfo g;
  g.id = std::to_wstring(id);
  g.value = value;
  g.name = name;
  g.groupSend = 1;
  return g;
}

// The pictures of the group page's rows: a still picture per level code, an
// animated one (two 1 x 1 frames, red then blue) for code 500, the guest's
// and the mayor's mark.
struct RowPictures {
  std::filesystem::path folder = giftstest::SiteFolder() / "rowheads";
  CString still, guest, mayor, animated;
  RowPictures() {
    std::filesystem::create_directories(folder);
    still = Save("still.png", QColor(0, 160, 0));
    guest = Save("guest.png", QColor(230, 200, 0));
    mayor = Save("mayor.png", QColor(128, 64, 0));
    static const char kTwoFrames[] =
        "GIF89a\x01\x00\x01\x00\x81\x00\x00"
        "\xff\x00\x00\x00\x00\xff\x00\xff\x00\xff\xff\xff"
        "\x21\xff\x0b"
        "NETSCAPE2.0\x03\x01\x00\x00\x00"
        "\x21\xf9\x04\x00\x0a\x00\x00\x00\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00"
        "\x21\xf9\x04\x00\x0a\x00\x00\x00\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x4c\x01\x00"
        "\x3b";
    const QString path = QString::fromStdString((folder / "level500.gif").string());
    QFile gif(path);
    if (gif.open(QIODevice::WriteOnly)) gif.write(kTwoFrames, sizeof kTwoFrames - 1);
    animated = CString(path);
  }
  CString Save(const char* name, QColor colour) const {
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(colour);
    const QString path = QString::fromStdString((folder / name).string());
    image.save(path, "PNG");
    return CString(path);
  }
  static RowPictures& Get() {
    static RowPictures pictures;
    return pictures;
  }
  static bool Lookup(int code, MemberHead* out) {
    const RowPictures& p = Get();
    switch (code) {
      case 0:
        out->picture = p.guest;
        return true;
      case 100:
        out->picture = p.still;
        return true;
      case 500:
        out->picture = p.still, out->gif = p.animated;
        return true;
      case -7:
        out->picture = p.mayor;
        return true;
      default:
        return false;
    }
  }
};

QImage Grab(CWnd& wnd) {
  QWidget* widget = platform::WidgetFromHandle(wnd.GetSafeHwnd());
  return widget ? widget->grab().toImage() : QImage();
}

// Pixels of a rectangle within `tolerance` of a colour in each channel.
int PixelsNear(const QImage& image, const CRect& rc, COLORREF colour, int tolerance = 24) {
  int n = 0;
  for (int y = std::max(0, int(rc.top)); y < std::min(image.height(), int(rc.bottom)); ++y)
    for (int x = std::max(0, int(rc.left)); x < std::min(image.width(), int(rc.right)); ++x) {
      const QRgb p = image.pixel(x, y);
      if (std::abs(qRed(p) - GetRValue(colour)) <= tolerance && std::abs(qGreen(p) - GetGValue(colour)) <= tolerance &&
          std::abs(qBlue(p) - GetBValue(colour)) <= tolerance)
        ++n;
    }
  return n;
}

QColor PixelAt(const QImage& image, int x, int y) { return QColor(image.pixel(x, y)); }

}  // namespace

TEST(GroupGiftFilters, BoxesAddAndRemoveTheirMembers) {
  const struct {
    const char* what;
    std::vector<int> flips;  // boxes clicked in turn
    std::vector<std::int64_t> handTicked;
    std::vector<std::int64_t> selection;
  } cases[] = {
      {"everybody", {kBoxAll}, {}, {1, 2, 3, 4, 5, 6, 7}},
      {"hosts", {kBoxHosts}, {}, {2, 4}},
      {"managers", {kBoxManagers}, {}, {3, 4}},
      {"VIP and above", {kBoxVip}, {}, {2, 5, 7}},
      // Unticking hosts keeps exactly the managers, the host-manager too.
      {"hosts, managers, hosts off", {kBoxHosts, kBoxManagers, kBoxHosts}, {}, {3, 4}},
      // Unticking everybody alone empties the selection, hand ticks too.
      {"everybody off", {kBoxAll, kBoxAll}, {1}, {}},
      // A hand tick then the same member by a filter: once.
      {"hand then filter", {kBoxManagers}, {3}, {3, 4}},
  };
  for (const auto& c : cases) {
    GroupGiftSelection s;
    s.SetMembers(Room());
    for (std::int64_t id : c.handTicked) s.Toggle(id);
    for (int box : c.flips) s.FlipBox(box);
    EXPECT_EQ(s.Selection(), c.selection) << c.what;
  }
}

TEST(GroupGiftFilters, HandTickTogglesAndKeepsOrder) {
  GroupGiftSelection s;
  s.SetMembers(Room());
  s.Toggle(5);
  s.Toggle(2);
  EXPECT_EQ(s.Selection(), (std::vector<std::int64_t>{5, 2}));
  s.Toggle(5);
  EXPECT_EQ(s.Selection(), (std::vector<std::int64_t>{2}));
  EXPECT_FALSE(s.IsSelected(5));
}

TEST(GroupGiftTotal, SixtyFourBitsAndZeroCases) {
  const GiftInfo big = Gift(1, 46000, L"big");
  EXPECT_EQ(GroupGiftTotal(40, &big, 1314), 2417760000LL);
  EXPECT_EQ(GroupGiftTotal(0, &big, 1314), 0);
  EXPECT_EQ(GroupGiftTotal(40, nullptr, 1314), 0);
  EXPECT_EQ(GroupGiftTotal(40, &big, 0), 0);
}

TEST(ChequeAmount, StepsTextAndCap) {
  ChequeAmount a;
  EXPECT_EQ(a.Text(), L"100,000");
  a.Raise(1);
  a.Raise(1);
  a.Raise(0);
  EXPECT_EQ(a.Value(), 1200000);
  EXPECT_EQ(a.Text(), L"1,200,000");
  EXPECT_FALSE(a.Raise(4));
  // Raises stop below 32 bits: the send's count never wraps.
  while (a.Raise(3)) {
  }
  EXPECT_LE(a.Value(), ChequeAmount::kMax);
  EXPECT_GT(a.Value() + ChequeAmount::kSteps[3], ChequeAmount::kMax);
  EXPECT_EQ(FormatThousands(0), L"0");
  EXPECT_EQ(FormatThousands(999), L"999");
  EXPECT_EQ(FormatThousands(1000), L"1,000");
  EXPECT_EQ(FormatThousands(2417760000ULL), L"2,417,760,000");
}

TEST(ChequeDialog, RecipientStepsAndSend) {
  giftstest::Config();
  CWnd host;
  ASSERT_TRUE(host.CreateEx(0, nullptr, L"room", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, nullptr, 0));
  RecordingRoom room;
  CMoneyGiftDlg dlg(&host, room, Gift(kGiftCheque, 10000, L"支票"));
  ASSERT_TRUE(dlg.Create(2007, &host));
  // A recipient not in the list: the first user.
  dlg.SetRecipients(Room(), 99);
  EXPECT_EQ(dlg.SelectedRecipient(), 1);
  dlg.SetRecipients(Room(), 5);
  EXPECT_EQ(dlg.SelectedRecipient(), 5);
  EXPECT_EQ(dlg.AmountText(), L"100,000");
  for (UINT id : {CMoneyGiftDlg::kAdd50Id, CMoneyGiftDlg::kAdd50Id, CMoneyGiftDlg::kAdd10Id})
    ::SendMessageW(dlg.GetSafeHwnd(), WM_COMMAND, id, 0);
  EXPECT_EQ(dlg.AmountText(), L"1,200,000");
  ::SendMessageW(dlg.GetSafeHwnd(), WM_COMMAND, CMoneyGiftDlg::kSendId, 0);
  ASSERT_EQ(room.sends.size(), 1u);
  EXPECT_EQ(room.sends[0].to, 5);
  EXPECT_EQ(room.sends[0].giftId, kGiftCheque);
  EXPECT_EQ(room.sends[0].amount, 1200000);
  dlg.DestroyWindow();

  // Without a recipient nothing is sent and the dialog stays.
  CMoneyGiftDlg empty(&host, room, Gift(kGiftCheque, 10000, L"支票"));
  ASSERT_TRUE(empty.Create(2007, &host));
  empty.ShowWindow(SW_SHOW);
  empty.SetRecipients({}, 5);
  ::SendMessageW(empty.GetSafeHwnd(), WM_COMMAND, CMoneyGiftDlg::kSendId, 0);
  EXPECT_EQ(room.sends.size(), 1u);
  EXPECT_TRUE(empty.IsWindowVisible());
  empty.DestroyWindow();
  host.DestroyWindow();
}

TEST(GroupGiftDialog, ChoosesGiftTypedQuantityAndHandsTheBatchOver) {
  giftstest::Config();
  CWnd host;
  ASSERT_TRUE(host.CreateEx(0, nullptr, L"room", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, nullptr, 0));
  RecordingRoom room;
  std::map<std::wstring, std::vector<GiftInfo>> groups;
  GiftInfo plain = Gift(1001, 1, L"玫瑰");
  plain.groupSend = 0;
  groups[L"a"] = {plain, Gift(1004, 100, L"香水")};
  groups[L"b"] = {Gift(1011, 10, L"祝福")};
  CGroupSendGiftDlg dlg(&host, room, groups, nullptr, Room());
  ASSERT_TRUE(dlg.Create(2007, &host));
  // Only the gifts marked for group sends are offered.
  EXPECT_EQ(dlg.GiftList().GetCount(), 1);
  ASSERT_NE(dlg.ChosenGift(), nullptr);
  EXPECT_EQ(dlg.ChosenGift()->NumericId(), 1004);
  dlg.FlipBox(kBoxManagers);
  // A typed quantity is read as a leading integer.
  dlg.QuantityControl().edit.SetWindowText(L"3x");
  dlg.Recompute();
  EXPECT_EQ(dlg.Total(), 3 * 100 * 2);
  // The page's check mark of member 7 (row 6).
  const CRect row = dlg.Page().GetItemRect(6);
  dlg.Page().ClickAt(CPoint(row.left + 10, row.top + 10));
  dlg.Recompute();
  EXPECT_EQ(dlg.Selection().Selection(), (std::vector<std::int64_t>{3, 4, 7}));
  EXPECT_EQ(dlg.Total(), 900);
  dlg.QuantityControl().edit.SetWindowText(L"abc");
  dlg.Recompute();
  EXPECT_EQ(dlg.Total(), 0);
  dlg.QuantityControl().edit.SetWindowText(L"2");
  ::SendMessageW(dlg.GetSafeHwnd(), WM_COMMAND, CGroupSendGiftDlg::kSendId, 0);
  EXPECT_EQ(room.queuedIds, (std::vector<std::int64_t>{3, 4, 7}));
  EXPECT_EQ(room.queuedGift, 1004);
  EXPECT_EQ(room.queuedCount, 2);
  EXPECT_EQ(room.queuedTotal, 600);
  dlg.DestroyWindow();
  host.DestroyWindow();
}

TEST(GroupGiftDialog, RowsShowTheirPictureColoursHoverAndAnimateWhileNotMinimised) {
  giftstest::Config();
  const RowPictures& pictures = RowPictures::Get();
  SetMemberHeadLookup(&RowPictures::Lookup);
  CWnd host;
  ASSERT_TRUE(host.CreateEx(0, nullptr, L"room", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, nullptr, 0));
  RecordingRoom room;
  room.mayors.mayorId = 13;
  // 11 a host (lobby 5, animated level), 12 a plain member (still level),
  // 13 the mayor, 14 a guest (his avatar), 15 an old mayor's mark the room
  // no longer gives.
  auto member = [](std::int64_t id, int lobby, int code, const wchar_t* name) {
    TUserData u = Member(id, lobby, 0, 0);
    u.lobbyLevelCode = code;
    u.nickname = name;
    return u;
  };
  std::vector<TUserData> users = {member(11, 5, 500, L"红红红红红红"), member(12, 1, 100, L"黑黑黑黑黑黑"),
                                  member(13, 1, 100, L"紫紫紫紫紫紫"), member(14, 0, 0, L"客客客客客客"),
                                  member(15, 1, 100, L"旧旧旧旧旧旧")};
  users[4].titleMark = 2;
  std::map<std::wstring, std::vector<GiftInfo>> groups;
  groups[L"a"] = {Gift(1004, 100, L"香水")};
  auto dlg = std::make_unique<CGroupSendGiftDlg>(&host, room, groups, nullptr, users);
  ASSERT_TRUE(dlg->Create(2007, &host));
  dlg->ShowWindow(SW_SHOW);
  CGroupSendGiftMemberPage& page = dlg->Page();
  ASSERT_NE(page.Row(4), nullptr);
  EXPECT_EQ(page.Row(2)->titleMark, 2);
  EXPECT_EQ(page.Row(4)->titleMark, 0);
  // Member 12's row is clicked beside its check mark: it is the hovered row.
  const CRect hovered = page.GetItemRect(1);
  page.ClickAt(CPoint(hovered.left + 120, hovered.top + 10));
  EXPECT_TRUE(room.queuedIds.empty());
  EXPECT_EQ(dlg->Selection().Count(), 0);

  QImage image = Grab(page);
  ASSERT_FALSE(image.isNull());
  // The picture sits in the column left + 28 .. left + 50: the first frame
  // of the animation, the still level picture, the mayor's mark, the guest's
  // avatar, each centred and 16 pixels wide.
  const struct {
    int row;
    QColor colour;
  } picture[] = {{0, QColor(255, 0, 0)}, {1, QColor(0, 160, 0)}, {2, QColor(128, 64, 0)}, {3, QColor(230, 200, 0)}};
  for (const auto& c : picture) {
    const CRect row = page.GetItemRect(c.row);
    EXPECT_EQ(PixelAt(image, row.left + 39, row.top + 10), c.colour) << c.row;
    EXPECT_EQ(PixelAt(image, row.left + 31, row.top + 2), c.colour) << c.row;
    EXPECT_EQ(PixelAt(image, row.left + 46, row.top + 17), c.colour) << c.row;
    EXPECT_NE(PixelAt(image, row.left + 30, row.top + 10), c.colour) << c.row;
    EXPECT_NE(PixelAt(image, row.left + 47, row.top + 10), c.colour) << c.row;
  }
  // The hovered row's background, the others white.
  EXPECT_EQ(PixelAt(image, hovered.left + 25, hovered.top + 1), QColor(51, 153, 255));
  EXPECT_EQ(PixelAt(image, hovered.right - 64, hovered.bottom - 2), QColor(51, 153, 255));
  EXPECT_EQ(PixelAt(image, page.GetItemRect(0).left + 25, page.GetItemRect(0).top + 1), QColor(255, 255, 255));
  // Nicknames: the host red, the mayor purple, the others black; the stale
  // mark no longer makes its wearer purple.
  auto name = [&](int row) {
    const CRect r = page.GetItemRect(row);
    return CRect(r.left + 53, r.top, r.right - 63, r.bottom);
  };
  const COLORREF red = RGB(232, 47, 61), purple = RGB(128, 0, 128), black = RGB(0, 0, 0);
  EXPECT_GT(PixelsNear(image, name(0), red), 5);
  EXPECT_EQ(PixelsNear(image, name(0), purple), 0);
  EXPECT_GT(PixelsNear(image, name(2), purple), 5);
  EXPECT_EQ(PixelsNear(image, name(2), red), 0);
  for (int row : {3, 4}) {
    EXPECT_GT(PixelsNear(image, name(row), black), 5) << row;
    EXPECT_EQ(PixelsNear(image, name(row), purple), 0) << row;
  }
  // The id in the last 62 pixels, black (its ink, anti-aliased).
  EXPECT_GT(PixelsNear(image, CRect(name(0).right + 1, name(0).top, name(0).right + 63, name(0).bottom), black, 110),
            3);

  // Timer 300 moves the animation a frame: the column shows blue.
  CGifImage* gif = page.Row(0)->animations[0];
  ASSERT_NE(gif, nullptr);
  ASSERT_EQ(gif->GetFrameCount(), 2u);
  ::SendMessageW(page.GetSafeHwnd(), WM_TIMER, CGroupSendGiftMemberPage::kAnimationTimer, 0);
  EXPECT_EQ(gif->GetCurrentFrame(), 1);
  image = Grab(page);
  EXPECT_EQ(PixelAt(image, page.GetItemRect(0).left + 39, page.GetItemRect(0).top + 10), QColor(0, 0, 255));
  // Minimised, the timer moves nothing.
  const HWND top = ::GetAncestorTopLevel(page.GetSafeHwnd());
  ::ShowWindow(top, SW_MINIMIZE);
  ASSERT_TRUE(::IsIconic(top));
  ::SendMessageW(page.GetSafeHwnd(), WM_TIMER, CGroupSendGiftMemberPage::kAnimationTimer, 0);
  EXPECT_EQ(gif->GetCurrentFrame(), 1);
  ::ShowWindow(top, SW_RESTORE);
  ::SendMessageW(page.GetSafeHwnd(), WM_TIMER, CGroupSendGiftMemberPage::kAnimationTimer, 0);
  EXPECT_EQ(gif->GetCurrentFrame(), 0);

  // Closing gives the rows' picture references back.
  CMemberBmpMgr* icons = CMemberBmpMgr::Instance();
  EXPECT_GT(icons->GifReferences(pictures.animated), 0);
  EXPECT_GT(icons->BitmapReferences(pictures.still), 0);
  dlg->DestroyWindow();
  EXPECT_EQ(icons->GifReferences(pictures.animated), 0);
  EXPECT_EQ(icons->BitmapReferences(pictures.still), 0);
  EXPECT_EQ(icons->BitmapReferences(pictures.guest), 0);
  SetMemberHeadLookup(nullptr);
  host.DestroyWindow();
}

TEST(WorldGiftDialog, CostLineNoGiftLineAndTheSend) {
  giftstest::Config();
  RoomHost host;
  ASSERT_TRUE(host.CreateEx(0, nullptr, L"room", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, nullptr, 0));
  RecordingRoom room;
  CToolTextDlg dlg(room, L"本站", host.GetSafeHwnd());
  ASSERT_TRUE(dlg.Create(2007, &host));
  dlg.SetGifts({Gift(6001, 10000, L"皇冠"), Gift(6002, 5000, L"城堡")});
  dlg.SetGifts({Gift(8888, 1, L"again")});  // once only
  EXPECT_EQ(dlg.GiftCount(), 2u);
  EXPECT_EQ(dlg.Grid().Items().size(), 2u);
  dlg.SetRecipient(L"20002", L"小波");
  // No gift chosen: the line, nothing sent.
  dlg.OnSend();
  ASSERT_EQ(room.lines.size(), 1u);
  EXPECT_NE(room.lines[0].find(L"请选择要赠送的礼物！"), std::wstring::npos);
  EXPECT_TRUE(host.worldGifts.empty());
  // The grid's click chooses; the quantity 3344 costs 33440000.
  dlg.Grid().ClickItem(0);
  EXPECT_EQ(dlg.Chosen().NumericId(), 6001);
  dlg.QuantityControl().edit.SetWindowText(L"3344");
  EXPECT_EQ(dlg.CostLine(), L"此次操作耗费33440000币");
  dlg.Words().SetWindowText(L"<b>生日快乐</b>生日快乐生日快乐生日快乐生日快乐");
  dlg.OnSend();
  ASSERT_EQ(host.worldGifts.size(), 1u);
  EXPECT_EQ(host.worldGifts[0].first, 20002);
  EXPECT_EQ(host.worldGifts[0].second.NumericId(), 6001);
  EXPECT_EQ(host.worldGifts[0].second.count, 3344);
  EXPECT_EQ(host.worldGifts[0].second.words.size(), kWorldGiftWordsMax);
  // Sending resets only the quantity.
  EXPECT_EQ(dlg.QuantityControl().Text(), L"1");
  EXPECT_EQ(dlg.Chosen().NumericId(), 6001);
  dlg.DestroyWindow();
  host.DestroyWindow();
}
