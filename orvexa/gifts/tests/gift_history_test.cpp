// The room's gift history: what a notice records, the dialog's merging and
// totals in units of ten thousand.
#include <gtest/gtest.h>
#include <QWidget>
#include <vector>

#include "GiftHistory.h"
#include "GiftHistoryDlg.h"
#include "GiftTestSetup.h"

using gifts::GiftDetailItem;
using gifts::GiftFacts;
using gifts::MemberFacts;

namespace {

// The display notices below spell this id and the room id out as text (10001, 6001), so changing
// either constant means changing those strings too.
constexpr std::int64_t kOwn = 10001;
constexpr std::int32_t kRoom = 6001;

// Catalogue lookup handed to the history as a callback. Each gift drives one case: 406 plain, 411
// the cheque, 1721 a fixed value, 501 priced in points with value 0, 801 of kind 8. An id outside
// the switch, such as 777, gives nullopt.
std::optional<GiftFacts> Gifts(int id) {
  switch (id) {
    case 406:
      return GiftFacts{406, L"玫瑰", 100, -2, 0};
    case 411:
      return GiftFacts{411, L"支票", 10000, 0, 0};
    case 1721:
      return GiftFacts{1721, L"大支票", 500, 0, 0};
    case 501:
      return GiftFacts{501, L"贝壳", 0, 5, 5};
    case 801:
      return GiftFacts{801, L"全场", 10, 0, 8};
    default:
      return std::nullopt;
  }
}

// Knows just the own user and bob, so a notice from 20000 has a sender who cannot be looked up.
std::optional<MemberFacts> Members(std::int64_t id) {
  if (id == kOwn) return MemberFacts{L"me", kOwn};
  if (id == 10002) return MemberFacts{L"bob", 10002};
  return std::nullopt;
}

// Count and total are set equal, so each notice reads as a whole send and not as one part of a
// larger one.
IE_PROP Prop(std::int64_t from, std::int64_t to, int gift, int count) {
  IE_PROP p;
  p.source_uid = from;
  p.target_uid = to;
  p.prop_id = gift;
  p.prop_count = count;
  p.prop_total = count;
  return p;
}

}  // namespace

TEST(GiftHistoryRecords, ReceivedAndSentGiftsAsTheRoomSeesThem) {
  gifts::GiftHistory h;
  h.RecordNotice(Prop(10002, kOwn, 406, 3), kOwn, kRoom, Gifts, Members);   // received
  h.RecordNotice(Prop(10002, kOwn, 411, 5), kOwn, kRoom, Gifts, Members);   // a cheque of 5
  h.RecordNotice(Prop(10002, kOwn, 801, 1), kOwn, kRoom, Gifts, Members);   // kind 8: not listed
  h.RecordNotice(Prop(10002, kOwn, 777, 1), kOwn, kRoom, Gifts, Members);   // not in the catalogue
  h.RecordNotice(Prop(20000, kOwn, 406, 1), kOwn, kRoom, Gifts, Members);   // sender left the room
  h.RecordNotice(Prop(kOwn, kRoom, 406, 2), kOwn, kRoom, Gifts, Members);   // to everybody
  h.RecordNotice(Prop(kOwn, 10002, 1721, 4), kOwn, kRoom, Gifts, Members);  // 1721 keeps value and count
  h.RecordNotice(Prop(kOwn, 10002, 501, 1), kOwn, kRoom, Gifts, Members);   // shells spent
  h.RecordNotice(Prop(10002, 10003, 406, 1), kOwn, kRoom, Gifts, Members);  // not ours
  const auto& r = h.Items();
  // Nine notices leave five rows, in order of arrival: 406, the cheque, the gift to everybody,
  // 1721 and the shells. The row indexes below depend on that order.
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[0].type, gifts::kHistoryReceived);
  EXPECT_EQ(r[0].userName, L"bob");
  EXPECT_EQ(r[0].count, 3);
  // The cheque's count goes into its amount, 5 x 10000 = 50000, and the row's count becomes 1.
  EXPECT_EQ(r[1].amount, 50000);
  EXPECT_EQ(r[1].count, 1);
  EXPECT_EQ(r[2].type, gifts::kHistorySent);
  EXPECT_EQ(r[2].userName, L"");
  // A gift to everybody has the room as its target, so the row carries the room id with an empty
  // name.
  EXPECT_EQ(r[2].userId, kRoom);
  EXPECT_EQ(r[3].amount, 500);
  EXPECT_EQ(r[3].count, 4);
  EXPECT_EQ(r[4].type, gifts::kHistoryShellsSpent);
  // The display notice: only for the own id in this room.
  h.RecordDisplayNotice(L"name=x;srcuid=10002;dstuid=10001;propid=406;coin=300;score=1;dstrid=6001", L"10001", kRoom,
                        Gifts);
  // Fails on the room alone: the user matches, but dstrid is 6002.
  h.RecordDisplayNotice(L"dstuid=10001;propid=406;coin=300;dstrid=6002", L"10001", kRoom, Gifts);
  // Fails on the user alone: the room matches, but dstuid is 10009.
  h.RecordDisplayNotice(L"dstuid=10009;propid=406;coin=300;dstrid=6001", L"10001", kRoom, Gifts);
  ASSERT_EQ(h.Items().size(), 6u);
  // The score comes from the coin field (300), not from the score field, which holds 1 in the
  // accepted notice.
  EXPECT_EQ(h.Items()[5].score, 300);
  EXPECT_EQ(h.Items()[5].noMerge, 1);
  EXPECT_EQ(h.Items()[5].type, gifts::kHistoryReceived);
}

TEST(GiftHistoryTotals, InUnitsOfTenThousand) {
  const struct {
    std::int64_t total;
    const wchar_t* text;
  } cases[] = {
      {0, L"0"},          {20000, L"2"},  {15000, L"1.5"}, {10500, L"1.05"},          {10010, L"1.001"},
      {12345, L"1.2345"}, {5, L"0.0005"}, {9000, L"0.9"},  {30000000000, L"3000000"}, {30000000001, L"3000000.0001"}};
  // Trailing zeros are dropped but zeros inside the fraction stay: 10500 gives 1.05 and 5 gives
  // 0.0005. The largest case must keep its last digit.
  for (const auto& c : cases) EXPECT_EQ(gifts::FormatHistoryTotal(c.total), c.text) << c.total;
}

TEST(GiftHistoryTotals, MergesSameGiftSameUserSameValue) {
  gifts::GiftHistoryTable t;
  EXPECT_EQ(t.AddEntry(L"玫瑰", L"bob", 10002, 100, -2, 3, 0, 0), 1);
  // Merging still returns 1; the result tells whether the entry was accepted, not whether a row
  // was added.
  EXPECT_EQ(t.AddEntry(L"玫瑰", L"bob", 10002, 100, -2, 2, 0, 0), 1);
  EXPECT_EQ(t.AddEntry(L"玫瑰", L"bob", 10002, 100, -2, 1, 0, 1), 1);  // never merged
  EXPECT_EQ(t.AddEntry(L"玫瑰", L"bob", 10002, 200, -2, 1, 0, 0), 1);  // another value
  EXPECT_EQ(t.AddEntry(L"玫瑰", L"bob", 10002, 100, -2, 1, 4, 0), 0);  // no such list
  ASSERT_EQ(t.List(0).size(), 3u);
  EXPECT_EQ(t.List(0)[0].count, 5);
  // The three rows give 500 + 100 + 200 = 800. The points of -2 play no part in this list's total.
  EXPECT_EQ(t.Total(0), 5 * 100 + 100 + 200);
  // Received gifts total their value, the shells obtained their points;
  // counts and values multiply in 64 bits.
  t.AddEntry(L"玫瑰", L"bob", 10002, 100, 0, 4, 1, 0);
  EXPECT_EQ(t.Total(1), 400);
  t.AddEntry(L"贝壳", L"bob", 10002, 0, 2000000000, 3, 3, 0);
  // 3 x 2000000000 exceeds the 32-bit range although each factor fits in it.
  EXPECT_EQ(t.Total(3), 6000000000LL);
}

TEST(GiftHistoryDialog, OpensOnTheReceivedListAndSwitchesLists) {
  giftstest::Config();
  CWnd host;
  ASSERT_TRUE(host.CreateEx(0, nullptr, L"room", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, nullptr, 0));
  gifts::CGiftDetailDlg dlg(&host);
  dlg.AddRecord({L"玫瑰", L"bob", 10002, 15000, 0, 1, gifts::kHistoryReceived, 0});
  dlg.AddRecord({L"玫瑰", L"bob", 10002, 15000, 0, 2, gifts::kHistoryReceived, 0});
  dlg.AddRecord({L"玫瑰", L"", kRoom, 100, 0, 105, gifts::kHistorySent, 0});
  // The records were added before the window exists, so creation has to fill the list from what
  // the dialog already holds.
  ASSERT_TRUE(dlg.Create(2007, &host));
  dlg.ShowWindow(SW_SHOW);
  EXPECT_EQ(dlg.SelectedType(), gifts::kHistoryReceived);
  EXPECT_EQ(dlg.List().GetItemCount(), 1);
  EXPECT_EQ(dlg.List().GetItemText(0, 1), CString(L"bob(10002)"));
  EXPECT_EQ(dlg.List().GetItemText(0, 2), CString(L"15000")) << "the gift's price, not its points (none)";
  EXPECT_EQ(dlg.List().GetItemText(0, 3), CString(L"3"));
  // The two records merge into a count of 3, and 3 x 15000 = 45000 reads as 4.5.
  EXPECT_EQ(dlg.TotalLine(), L"接受总额(单位/万)：4.5");
  ::SendMessageW(dlg.GetSafeHwnd(), WM_COMMAND, gifts::CGiftDetailDlg::kTabSent, 0);
  EXPECT_EQ(dlg.SelectedType(), gifts::kHistorySent);
  EXPECT_EQ(dlg.List().GetItemText(0, 1), CString(L"(6001)"));
  // 105 x 100 = 10500, hence 1.05.
  EXPECT_EQ(dlg.TotalLine(), L"赠送总额(单位/万)：1.05");
  ::SendMessageW(dlg.GetSafeHwnd(), WM_COMMAND, gifts::CGiftDetailDlg::kTabShellsGot, 0);
  EXPECT_EQ(dlg.List().GetItemCount(), 0);
  EXPECT_EQ(dlg.TotalLine(), L"接受总额(单位/万)：0");
  // The Tab key goes in the order of the screen: the four tabs along the
  // top, then 确定 at the bottom (not 确定 between the tabs).
  std::vector<int> order;
  QWidget* window = platform::WidgetFromHandle(dlg.GetSafeHwnd());
  ASSERT_NE(window, nullptr);
  // Qt's focus chain is a ring, so the walk ends on coming back to the window itself.
  for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain()) {
    const HWND h = platform::HandleOfWidgetOrAncestor(w);
    // Widgets that Tab does not stop at yield 0, which the id filter below discards.
    const int id = h && w->focusPolicy() & Qt::TabFocus ? ::GetDlgCtrlID(h) : 0;
    if (id == 3601 || id == 3602 || id == 3604 || id == 3605 || id == 3606) order.push_back(id);
  }
  // 3604 is expected last although its number falls between the tabs' ids, so creating the
  // controls in id order would fail here.
  EXPECT_EQ(order, (std::vector<int>{3601, 3602, 3605, 3606, 3604}));
  dlg.DestroyWindow();
  host.DestroyWindow();
}
