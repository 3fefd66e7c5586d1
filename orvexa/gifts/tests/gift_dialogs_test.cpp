// The gift dialogs: the group gift's filter boxes and 64-bit total, the
// cheque's steps, text and send, and the world gift dialog's flow (cost
// line, the "choose a gift" line, WM_ROOM_SENDWORLDGIFT with the gift).
#include <gtest/gtest.h>

#include "GiftDialogWnds.h"
#include "GiftDialogs.h"
#include "GiftTestSetup.h"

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
