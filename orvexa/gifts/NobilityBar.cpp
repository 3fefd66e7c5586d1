/*
 * Runs the noble gifts' popup bar: a gift grid, a recipient list and an editable quantity.
 * CreateBar makes the dialog, and OnInitDialog builds the controls, places them and fills the
 * grid. A click in the grid arrives in WindowProc as kWmGiftClicked, and OnGiftClicked adds the
 * count and passes the gift to the room window, which does the sending. ShowAt brings the bar up,
 * and losing activation hides it.
 */
#include "NobilityBar.h"

#include <algorithm>

#include "BitmapPool.h"
#include "DrawHelpers.h"
#include "GiftCatalog.h"
#include "MemoryDC.h"
#include "core/AppConfig.h"
#include "proto/UserData.h"
#include "util/Folders.h"

#include <platform/dc.h>

namespace gifts {

namespace {

constexpr int kBarBorder = 5;  // the background picture's frame
constexpr const wchar_t* kBarQuantities[] = {L"1", L"2", L"3", L"4", L"5"};

std::unique_ptr<platform::Picture> BarPicture(const wchar_t* rel) {
  return platform::Picture::FromFile(GetSkinFolder() + rel);
}

}  // namespace

CNobilityToolWnd::CNobilityToolWnd() = default;
CNobilityToolWnd::~CNobilityToolWnd() = default;

// The room kind is stored before Create because OnInitDialog runs inside that call and LoadGifts
// reads it.
BOOL CNobilityToolWnd::CreateBar(CWnd* owner, bool specialRoom) {
  m_specialRoom = specialRoom;
  HWND ownerHwnd = owner ? owner->GetSafeHwnd() : nullptr;
  if (!Create(2007, owner)) return FALSE;
  SetWindowText(L"贵族礼物");
  // Centred on the room window until the view's button places it.
  if (ownerHwnd) {
    RECT room;
    ::GetWindowRect(ownerHwnd, &room);
    // The sum of two opposite edges less the bar's size, halved, centres it: a room from 100 to
    // 1100 and a bar 400 wide give a left edge of 400.
    SetWindowPos(nullptr, (room.left + room.right - kWidth) / 2, (room.top + room.bottom - kHeight) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return TRUE;
}

BOOL CNobilityToolWnd::OnInitDialog() {
  CDialog::OnInitDialog();
  m_background = BarPicture(L"nobilityTool/bg.bmp");
  m_bottom = BarPicture(L"nobilityTool/bottom.bmp");
  // The 10 by 10 sizes here and below are placeholders until Layout runs at the end.
  m_grid.CreateEx(0, nullptr, L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, GetSafeHwnd(), kIdGrid);
  const RECT none{0, 0, 10, 10};
  m_recipients.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, none, this, kIdRecipients);
  m_recipients.SetArrowBitmap(L"controls/combox/default.bmp");
  // The quantity is editable: a text box over the combo but its arrow.
  m_quantity.Create(this, kIdQuantity, kIdQuantityEdit, kBarQuantities, static_cast<int>(std::size(kBarQuantities)));
  Layout();
  LoadGifts();
  return TRUE;
}

void CNobilityToolWnd::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  // A window region fits one size only, so the next paint has to build a new one.
  m_regionDue = true;
  Layout();
}

// May run from OnSize before the controls exist, hence the handle tests. The lower row is measured
// from the bottom edge, and OnPaint places its labels by the same numbers.
void CNobilityToolWnd::Layout() {
  if (!GetSafeHwnd()) return;
  RECT rc;
  GetClientRect(&rc);
  const int W = rc.right, H = rc.bottom;
  if (m_grid.GetSafeHwnd()) m_grid.MoveWindow(5, 5, std::max(0, W - 10), 132);
  if (m_recipients.GetSafeHwnd()) m_recipients.MoveWindow(40, H - 35, 115, 20);
  m_quantity.Move(195, H - 35, 65);
}

void CNobilityToolWnd::LoadGifts() {
  // Emptying the grid first lets the list be loaded again without doubling gifts.
  m_grid.Clear();
  for (const GiftInfo& gift : LoadNobleBarGifts(m_specialRoom)) m_grid.AddGift(gift);
  if (GetSafeHwnd()) Invalidate();
}

void CNobilityToolWnd::UpdateRecipient(const TUserData& user, bool add, bool select) {
  UpdateRecipientCombo(m_recipients, m_recipientIds, user, add, select);
}

std::int64_t CNobilityToolWnd::GetSelectedRecipient() const { return SelectedRecipient(m_recipients, m_recipientIds); }

// The point is the bar's top right corner: x = 1000 and a client width of 400 put the left edge at
// 600.
void CNobilityToolWnd::ShowAt(POINT topRight) {
  if (!GetSafeHwnd()) return;
  RECT client;
  GetClientRect(&client);
  SetWindowPos(nullptr, topRight.x - client.right, topRight.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  ShowWindow(SW_SHOW);
  ::SetForegroundWindow(GetSafeHwnd());
}

void CNobilityToolWnd::OnGiftClicked(const GiftInfo& clicked) {
  HWND room = RoomHwndOf(m_pRoom);
  if (!room) return;
  const int count = m_quantity.TakeCount(clicked.value);
  // A count of 0 means there is nothing to send, so the click ends here with the quantity
  // untouched.
  if (count == 0) return;
  // The clicked gift is the grid's and const, so the count goes into a copy. SendMessageW returns
  // only after the room has handled the message, which keeps the copy's address valid; a posted
  // message would outlive it.
  GiftInfo gift = clicked;
  gift.count = count;
  const std::int64_t recipient = GetSelectedRecipient();
  ::SendMessageW(room, kWmRoomSendGift, static_cast<WPARAM>(std::max<std::int64_t>(recipient, 0)),
                 reinterpret_cast<LPARAM>(&gift));
  // With no recipient selected the room got 0 instead of -1, and the typed quantity stays for
  // another try.
  if (recipient >= 0) m_quantity.ResetToFirst();
  m_quantity.Sent();
}

BOOL CNobilityToolWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (m_quantity.OnCommand(LOWORD(wParam), HIWORD(wParam))) return TRUE;
  return CDialog::OnCommand(wParam, lParam);
}

LRESULT CNobilityToolWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kWmGiftClicked && lParam) {
    OnGiftClicked(*reinterpret_cast<const GiftInfo*>(lParam));
    return 0;
  }
  // Hides the bar when another window becomes active, then still lets the base class handle the
  // message.
  if (message == WM_ACTIVATE && LOWORD(wParam) == WA_INACTIVE) ShowWindow(SW_HIDE);
  return CDialog::WindowProc(message, wParam, lParam);
}

void CNobilityToolWnd::OnPaint() {
  CPaintDC paint(this);
  RECT rc;
  GetClientRect(&rc);
  const int W = rc.right, H = rc.bottom;
  CMemoryDC dc(&paint, &rc);
  dc.FillSolidRect(&rc, RGB(255, 255, 255));
  {
    platform::Graphics g(dc.GetSafeHdc());
    if (m_bottom)
      g.DrawImage(m_bottom.get(), 0, H - static_cast<int>(m_bottom->GetHeight()), W,
                  static_cast<int>(m_bottom->GetHeight()));
    // Drawn after the bottom picture so that the frame lies on top of it.
    DrawPictureFrame(g, m_background.get(), W, H, kBarBorder, false);
  }
  HGDIOBJ old = dc.SelectObject(::GetStockObject(DEFAULT_GUI_FONT));
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(RGB(226, 127, 0));
  const CString give = GetAppString(10510), count = GetAppString(10507);
  // Both labels start 32 pixels left of their controls, which Layout puts at 40 and 195; move them
  // together.
  dc.TextOut(40 - 32, H - 30, give.GetString(), give.GetLength());
  dc.TextOut(195 - 32, H - 30, count.GetString(), count.GetLength());
  dc.SelectObject(old);
  // Comes last because the region is made from the finished drawing. The flag limits this to the
  // first paint after a size change.
  if (m_regionDue) {
    m_regionDue = false;
    ApplySkinWindowRgn(&dc, GetSafeHwnd());
  }
}

}  // namespace gifts
