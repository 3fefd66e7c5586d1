#include "BroadWnd.h"

#include <BitmapPool.h>
#include <MemoryDC.h>
#include <platform/dc.h>
#include <platform/onscreen.h>

#include "ChatMessages.h"
#include "ChatPanes.h"

namespace chat {
namespace {

constexpr UINT kClockTimer = 200;
constexpr UINT kHoverTimer = 201;
constexpr UINT kChildStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

}  // namespace

CString HornStripHead(const PaneColours& colours) {
  // The same head as the panes' scroll-bar head: four scroll-bar colours
  // and the page background.
  return PaneHeadScrollBar(colours);
}

CString HornStripClock(std::time_t now, std::int64_t offset) {
  const std::time_t at = now - static_cast<std::time_t>(offset);
  std::tm local{};
  localtime_r(&at, &local);
  wchar_t text[16] = {};
  wcsftime(text, 16, L"%H:%M:%S", &local);
  return CString(text);
}

HornStripGeometry LayoutHornStrip(int w, int h, int clockRight) {
  HornStripGeometry g;
  g.view = RECT{2, 27, 2 + std::max(0, w - 4), 27 + std::max(0, h - 29)};
  g.sendButton = RECT{78, 3, 78 + 70, 3 + 20};
  const int titleLeft = w - 51 - 4;
  if (titleLeft >= clockRight + 4) {
    g.scrollButton = RECT{titleLeft, 3, titleLeft + 51, 3 + 22};
  } else {
    // The title bar is full up to the clock: the button stands over the
    // view's top right corner, clear of the view's scroll bar.
    const int left = std::max(g.view.left, g.view.right - 51 - 20);
    g.scrollButton = RECT{left, g.view.top + 2, left + 51, g.view.top + 2 + 22};
    g.scrollOverView = true;
  }
  return g;
}

CBroadWnd::CBroadWnd() { m_view.m_bAutoScroll = TRUE; }

void CBroadWnd::SetOwner(HWND owner) { m_owner = owner; }

HWND CBroadWnd::Room() const { return m_owner && ::IsWindow(m_owner) ? m_owner : nullptr; }

int CBroadWnd::OnCreate(LPCREATESTRUCTW cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  const PaneColours colours = SkinPaneColours();
  // Only our own head and the lines of our builders are written here; the
  // card rules are the page's own (the lines carry classes, and the page's
  // sanitizer strips any style block).
  m_view.m_strStyleSheet = ChatPageStyleSheet(GetSkinFolder());
  m_view.Create(kChildStyle, RECT{0, 0, 0, 0}, this, kViewId);
  m_view.SetOwner(GetSafeHwnd());
  const unsigned v = wcstoul(colours.back.GetString() + (colours.back.GetLength() ? 1 : 0), nullptr, 16);
  m_view.SetBkColor(RGB((v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff));
  m_view.Navigate(L"about:blank");
  WritePageHead();
  m_hasFrame = LoadPooledBitmap(GetSkinFolder() + L"broadbk.bmp", &m_frame) != FALSE;
  m_hasClock = LoadPooledBitmap(GetSkinFolder() + L"broad/time.bmp", &m_clock) != FALSE;
  m_send.Create(L"", kChildStyle | BS_OWNERDRAW, RECT{0, 0, 0, 0}, this, kSendId);
  m_send.SetBitmap(L"broad/sendmsn.bmp", 4);
  m_send.SetToolTipText(L"发送喇叭");
  m_scrollButton.Create(L"", kChildStyle | BS_OWNERDRAW, RECT{0, 0, 0, 0}, this, kScrollId);
  m_scrollButton.SetBitmap(L"ChatRoomH/ScrollScreen1.bmp", 4);
  m_shownScroll = !AutoScroll();  // so that the first update draws it
  UpdateHornScrollButton(this, AutoScroll());
  // The clock and the hover check draw only: they wait while nobody sees
  // the strip.
  platform::SetTimerWhileSeen(m_hWnd, kClockTimer, 1000);
  platform::SetHoverTimer(m_hWnd, kHoverTimer, 200);
  return 0;
}

void CBroadWnd::WritePageHead() {
  if (!m_view.GetSafeHwnd()) return;
  m_view.WriteHtml(HornStripHead(SkinPaneColours()));
  // The view's after-write steps.
  if (m_view.m_bAutoScroll) m_view.ScrollToBottom();
  if (m_view.m_bHideScrollBar) m_view.HideScrollBar();
}

void CBroadWnd::ResetPage() {
  if (!m_view.GetSafeHwnd()) return;
  // Disabled until the room handles WM_ROOM_REENABLE, after this line.
  m_view.EnableWindow(FALSE);
  m_view.ClearDocument();
  WritePageHead();
}

void CBroadWnd::WriteLine(const CString& html) {
  if (!m_view.GetSafeHwnd() || html.IsEmpty()) return;
  m_view.AppendHtml(html);
}

void CBroadWnd::OnSize(UINT type, int w, int h) {
  CWnd::OnSize(type, w, h);
  const HornStripGeometry g = LayoutHornStrip(w, h, ClockRight());
  m_scrollOverView = g.scrollOverView;
  if (m_view.GetSafeHwnd())
    m_view.MoveWindow(g.view.left, g.view.top, g.view.right - g.view.left, g.view.bottom - g.view.top);
  if (m_send.GetSafeHwnd())
    m_send.MoveWindow(g.sendButton.left, g.sendButton.top, g.sendButton.right - g.sendButton.left,
                      g.sendButton.bottom - g.sendButton.top);
  if (m_scrollButton.GetSafeHwnd())
    m_scrollButton.MoveWindow(g.scrollButton.left, g.scrollButton.top, g.scrollButton.right - g.scrollButton.left,
                              g.scrollButton.bottom - g.scrollButton.top);
}

void UpdateHornScrollButton(CBroadWnd* strip, bool autoScroll) {
  if (!strip || !strip->m_scrollButton.GetSafeHwnd()) return;
  if (autoScroll != strip->m_shownScroll) {
    strip->m_shownScroll = autoScroll;
    strip->m_scrollButton.SetBitmap(autoScroll ? L"ChatRoomH/ScrollScreen1.bmp" : L"ChatRoomH/ScrollScreen2.bmp", 4);
    strip->m_scrollButton.Invalidate(FALSE);
  }
  strip->m_scrollTip = autoScroll ? L"停止自动滚屏" : L"启用自动滚屏";
  strip->m_scrollButton.SetToolTipText(strip->m_scrollTip);
}

void CBroadWnd::OnPaint() {
  CPaintDC paint(this);
  RECT rc;
  GetClientRect(&rc);
  const int W = rc.right;
  const int H = rc.bottom;
  // The clock asks for its own rectangle every second: the frame, title and
  // clock picture come from the backdrop drawn once for the strip's size,
  // and only the part asked for is drawn.
  CRect area;
  if (!area.IntersectRect(&rc, &paint.m_ps.rcPaint)) return;
  CMemoryDC dc(&paint, &area);
  m_backdrop.Paint(dc, area, CSize(W, H), nullptr, [this, &rc, W, H](CDC& into) {
    into.FillSolidRect(&rc, RGB(210, 242, 255));
    if (m_hasFrame) {
      const CSize b = m_frame.GetSize();
      const int BW = b.cx;
      const int BH = b.cy;
      m_frame.Draw(&into, 0, 0, 60, 27, 0, 0, 60, 27);
      m_frame.Draw(&into, 60, 0, W - 62, 27, 60, 0, BW - 62, 27);
      m_frame.Draw(&into, W - 2, 0, 2, 27, BW - 2, 0, 2, 27);
      m_frame.Draw(&into, 0, 27, 2, H - 27, 0, 27, 2, BH - 29);
      m_frame.Draw(&into, W - 2, 27, 2, H - 27, BW - 2, 27, 2, BH - 29);
      m_frame.Draw(&into, 2, H - 2, W - 4, 2, 2, BH - 2, BW - 4, 2);
    }
    HGDIOBJ old = into.SelectObject(::GetStockObject(DEFAULT_GUI_FONT));
    into.SetBkMode(TRANSPARENT);
    into.SetTextColor(RGB(0, 0, 0));
    RECT title{20, 8, 50, 23};
    into.DrawText(L"喇叭", &title, DT_SINGLELINE | DT_VCENTER);
    into.SelectObject(old);
    if (m_hasClock) {
      const CSize c = m_clock.GetSize();
      m_clock.Draw(&into, 167, 5, c.cx, c.cy, 0, 0, 0, 0);
    }
  });
  if (m_hasClock) {
    m_clockRect = RECT{172 + m_clock.GetSize().cx, 5, ClockRight(), 5 + m_clock.GetSize().cy};
  } else {
    // Without the picture the clock still shows, where the picture ends.
    m_clockRect = RECT{172, 5, ClockRight(), 23};
  }
  if (CRect both; !both.IntersectRect(&area, &m_clockRect)) return;
  HGDIOBJ old = dc.SelectObject(::GetStockObject(DEFAULT_GUI_FONT));
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(RGB(0, 106, 186));
  const CString clock = HornStripClock(std::time(nullptr), ClockOffset());
  dc.DrawText(clock, &m_clockRect, DT_SINGLELINE | DT_VCENTER);
  dc.SelectObject(old);
}

int CBroadWnd::ClockRight() const { return 222 + (m_hasClock ? m_clock.GetSize().cx : 0); }

void CBroadWnd::OnTimer(UINT_PTR id) {
  if (id == kClockTimer) InvalidateRect(&m_clockRect, TRUE);
  if (id == kHoverTimer && m_scrollButton.GetSafeHwnd()) {
    // Over the view the button shows only while the cursor is on the strip,
    // as the chat panes' buttons do.
    RECT rc;
    GetClientRect(&rc);
    if (m_scrollOverView)
      ShowOverPage(m_scrollButton, CursorIn(this, rc));
    else if (!m_scrollButton.IsWindowVisible())
      m_scrollButton.ShowWindow(SW_SHOWNOACTIVATE);
  }
}

BOOL CBroadWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) == kSendId) {
    if (HWND room = Room()) ::PostMessageW(room, WM_ROOM_OPENHORN, 0, 0);
    return TRUE;
  }
  if (LOWORD(wParam) == kScrollId) {
    // The room flips "bChatBroad", saves it and updates this button.
    if (HWND room = Room()) ::PostMessageW(room, WM_ROOM_OPENHORN, 1, 0);
    return TRUE;
  }
  return CWnd::OnCommand(wParam, lParam);
}

LRESULT CBroadWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_HTML_LINKMENU) {
    // The link's text is an owned copy: it travels on to the room (the
    // horn-link menu) or is freed here.
    std::unique_ptr<CString> text = platform::TakePayload<CString>(lParam);
    if (HWND room = Room(); room && text) platform::PostMessageOwned(room, WM_HTML_LINKMENU, wParam, std::move(text));
    return 0;
  }
  if (message == WM_DESTROY) {
    KillTimer(kClockTimer);
    KillTimer(kHoverTimer);
  }
  return CWnd::WindowProc(message, wParam, lParam);
}

CWnd* MakeHornStrip(int, int layoutKind, int) {
  auto* strip = new CBroadWnd;
  strip->SetLayoutKind(layoutKind);
  return strip;
}

}  // namespace chat
