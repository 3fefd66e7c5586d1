// The horn strip (panel slot 7): every horn, broadcast card and winning
// banner of the room, in a web view under a title bar with the server clock
// and a button that opens the horn composer. The lines are written by the
// room's line delivery (types 3 and 8); the strip keeps no line list.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>

#include <BMPButton.h>
#include <BitmapEx.h>
#include <HtmlCtrl.h>
#include <MemoryDC.h>

#include "ChatPanels.h"
#include "PaneModels.h"

namespace chat {

// The strip's page head, written after every clear: the scroll-bar colours
// four times and the page background.
CString HornStripHead(const PaneColours& colours);

// The clock text of the title bar: local calendar time of (now - offset),
// "%H:%M:%S"; `offset` is local minus server seconds.
CString HornStripClock(std::time_t now, std::int64_t offset);

// Where the parts of the strip go in a client of w x h whose clock text
// ends at clockRight.
struct HornStripGeometry {
  RECT view;
  RECT sendButton;
  // The auto-scroll switch: at the title bar's right end when that leaves
  // the clock clear, else over the view's top right corner.
  RECT scrollButton;
  bool scrollOverView = false;
};
HornStripGeometry LayoutHornStrip(int w, int h, int clockRight);

class CBroadWnd : public CWnd, public IHornStrip {
 public:
  static constexpr UINT kViewId = 2500;
  static constexpr UINT kSendId = 2501;
  static constexpr UINT kScrollId = 2502;

  CBroadWnd();
  void SetLayoutKind(int kind) { m_layoutKind = kind; }
  // The room window: it opens the composer and takes the horn links.
  void SetOwner(HWND owner);
  // Local minus server seconds (the login and heartbeat answers): the room
  // hands its source, read at every paint of the clock.
  void SetClockOffsetSource(std::function<std::int64_t()> source) { m_clockOffset = std::move(source); }
  std::int64_t ClockOffset() const { return m_clockOffset ? m_clockOffset() : 0; }
  // The view scrolls to its end after every write while this is set
  // (the room setting "bChatBroad" after the login).
  void SetAutoScroll(bool on) { m_view.m_bAutoScroll = on ? TRUE : FALSE; }
  bool AutoScroll() const { return m_view.m_bAutoScroll != FALSE; }

  // IHornStrip
  void ResetPage() override;
  void WriteLine(const CString& html) override;
  WPARAM Handle() const override { return reinterpret_cast<WPARAM>(m_view.GetSafeHwnd()); }

  void WritePageHead();
  CHtmlCtrl& View() { return m_view; }
  // The auto-scroll button: its picture shows the setting, its tip says what
  // a click does ("停止自动滚屏" / "启用自动滚屏").
  CBMPButton& ScrollButton() { return m_scrollButton; }
  bool ShownScrollSetting() const { return m_shownScroll; }
  CString ScrollButtonTip() const { return m_scrollTip; }

 protected:
  int OnCreate(LPCREATESTRUCTW cs) override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnPaint() override;
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }
  void OnTimer(UINT_PTR id) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  HWND Room() const;
  // Where the clock text ends (its picture's width after 222).
  int ClockRight() const;
  friend void UpdateHornScrollButton(CBroadWnd* strip, bool autoScroll);

  CHtmlCtrl m_view;
  CBMPButton m_send;
  CBMPButton m_scrollButton;
  bool m_shownScroll = true;
  bool m_scrollOverView = false;
  CString m_scrollTip;
  CBitmapEx m_frame;
  CBitmapEx m_clock;
  CBackdrop m_backdrop;  // the frame, title and clock picture at the strip's size
  bool m_hasFrame = false;
  bool m_hasClock = false;
  RECT m_clockRect{0, 0, 0, 0};
  HWND m_owner = nullptr;
  std::function<std::int64_t()> m_clockOffset;
  int m_layoutKind = 1;
};

// The strip's scroll button shows the room setting "bChatBroad" (`autoScroll`):
// redrawn when the setting differs from what it last showed, its tip set for
// the click that would change it. Nothing while the button has no window.
void UpdateHornScrollButton(CBroadWnd* strip, bool autoScroll);

// Panel creator of slot 7, in the panel store's form.
CWnd* MakeHornStrip(int slot, int layoutKind, int roomType);

}  // namespace chat
