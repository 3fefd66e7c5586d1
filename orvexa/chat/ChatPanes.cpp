/*
 * Puts the chat on screen as three windows, each owning web view panes, buttons and a model built
 * over those panes. Button commands arrive in OnCommand, which calls the model or posts a message
 * to the owner window. OnSize places the children from the model's current state, so code that
 * changes that state without a resize has to run it again. In two of the windows a timer shows the
 * hover buttons while the pointer is inside. OnCreate builds the panes ahead of the model's first
 * reset.
 */
#include "ChatPanes.h"

#include <proto/UserData.h>

#include <BitmapPool.h>
#include <MemoryDC.h>
#include <core/AppConfig.h>
#include <platform/dc.h>
#include <platform/onscreen.h>

#include "ChatMessages.h"

namespace chat {
namespace {

constexpr UINT kPaneStyle = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

// The fallback applies while there is no configuration. A COLORREF holds blue in its high byte:
// 15259135 is 0xE8D5FF, that is red 255, green 213, blue 232.
COLORREF RoomBack() { return g_pAppConfig ? g_pAppConfig->m_clrRoomBack : 15259135; }
COLORREF RoomBorder() { return g_pAppConfig ? g_pAppConfig->m_clrRoomBorder : 12617983; }

// For paint handlers only, as CPaintDC validates the window. The order of the declarations
// matters: mem is destroyed before dc, while the DC it draws for still exists.
void PaintFrame(CWnd* wnd, int inset = 0) {
  CPaintDC dc(wnd);
  RECT rc;
  wnd->GetClientRect(&rc);
  CMemoryDC mem(&dc, &rc);
  mem.FillSolidRect(&rc, RoomBack());
  RECT frame{rc.left + inset, rc.top + inset, rc.right - inset, rc.bottom - inset};
  mem.Draw3dRect(&frame, RoomBorder(), RoomBorder());
}

void MakeButton(CBMPButton& b, CWnd* parent, UINT id, const wchar_t* picture, const wchar_t* tip, bool visible = true) {
  b.Create(L"", WS_CHILD | (visible ? WS_VISIBLE : 0) | BS_OWNERDRAW, RECT{0, 0, 0, 0}, parent, id);
  if (picture && *picture) b.SetBitmap(picture, 4);
  if (tip) b.SetToolTipText(tip);
}

}  // namespace

bool CursorIn(CWnd* wnd, const RECT& area) {
  // No pointer rests on a window nobody sees (hidden, minimised, wholly
  // covered): the hover checks of such a window ask the display nothing.
  // Once the pointer has left the program's windows each question is a
  // round trip to the display, several a second from every pane.
  if (!platform::IsOnScreen(platform::WidgetFromHandle(wnd->GetSafeHwnd()))) return false;
  POINT p;
  ::GetCursorPos(&p);
  ::ScreenToClient(wnd->GetSafeHwnd(), &p);
  // Takes client coordinates. Right and bottom lie outside: with right 300, x 299 is in and 300 is
  // not, and an empty rectangle holds no point.
  return p.x >= area.left && p.x < area.right && p.y >= area.top && p.y < area.bottom;
}

// Tests the button's own style bit, not IsWindowVisible, which is also false under a hidden parent
// and would repeat the work at each tick.
void ShowOverPage(CBMPButton& b, bool show) {
  // Asked again at every hover tick: a button already as asked is left be.
  if (((b.GetStyle() & WS_VISIBLE) != 0) == show) return;
  // Raised before it is shown, so that it does not first appear beneath the page; neither call
  // activates it, which leaves the typing focus alone.
  if (show && !b.IsWindowVisible())
    ::SetWindowPos(b.GetSafeHwnd(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  b.ShowWindow(show ? SW_SHOWNOACTIVATE : SW_HIDE);
}

// ---- pane ----

CChatPane::CChatPane() { m_bAutoScroll = TRUE; }

BOOL CChatPane::CreatePane(CWnd* parent, UINT id, bool visible, const CString& background) {
  m_strStyleSheet = ChatPageStyleSheet(GetSkinFolder());
  if (!CHtmlCtrl::Create(kPaneStyle | (visible ? WS_VISIBLE : 0), RECT{0, 0, 0, 0}, parent, id)) return FALSE;
  // The colour is text such as #FFE8D0: the first character is skipped and the rest read as hex,
  // giving RGB(255, 232, 208). The bytes are taken apart because a COLORREF keeps them in the
  // opposite order. An empty string has nothing to skip and reads as 0, black.
  const unsigned v = wcstoul(background.GetString() + (background.GetLength() ? 1 : 0), nullptr, 16);
  SetBkColor(RGB((v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff));
  Navigate(L"about:blank");
  return TRUE;
}

void CChatPane::Show(bool show) {
  if (HasWindow()) ShowWindow(show ? SW_SHOWNOACTIVATE : SW_HIDE);
}

void CChatPane::Write(const CString& html) { AppendHtml(html, TRUE); }

void CChatPane::Clear() { ClearDocument(); }

void CChatPane::Enable(bool enable) {
  if (HasWindow()) EnableWindow(enable);
}

// ---- public view ----

CHtmlFilterlWndH::CHtmlFilterlWndH() {
  // The panes have no window yet at this point. m_model is declared after them in the class and so
  // is destroyed before them; keep that order.
  m_model = std::make_unique<PublicViewModel>(m_public, m_gift, m_second, SkinPaneColours());
  m_model->SetOwner([this](UINT m, WPARAM w, LPARAM l) { PostOwner(m, w, l); });
}

CHtmlFilterlWndH::~CHtmlFilterlWndH() = default;

// The model's messages and the window's own both pass through here. WM_ROOM_LUCKYSTRIP also lays
// the panes out again before it is forwarded. Posting does not wait, so the owner acts after the
// current handler; a destroyed owner is skipped.
void CHtmlFilterlWndH::PostOwner(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ROOM_LUCKYSTRIP && GetSafeHwnd()) Relayout();
  if (m_owner && ::IsWindow(m_owner)) ::PostMessageW(m_owner, message, wParam, lParam);
}

void CHtmlFilterlWndH::SetOwner(HWND owner) {
  m_owner = owner;
  for (CChatPane* pane : {&m_public, &m_gift, &m_second}) pane->SetOwner(owner);
  m_registTip.SetReceiver(owner);
}

// One index at 0 is enough: lobby 0 with room 5 shows the tip, 3 with 5 leaves it as it is.
void CHtmlFilterlWndH::ShowRegisterTip(const TUserData* own) {
  if (!own || !m_registTip.GetSafeHwnd()) return;
  if (own->lobbyLevelIndex == 0 || own->roomLevelIndex == 0) m_registTip.ShowWindow(SW_SHOWNOACTIVATE);
}

int CHtmlFilterlWndH::OnCreate(LPCREATESTRUCTW cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  // The split display's divider between the public and the gift pane.
  m_splitter.m_bMovable = TRUE;
  LoadPooledBitmap(GetSkinFolder() + L"controls/spliter/sliderDown.bmp", &m_splitter.m_bmpGrip);
  m_splitter.Create(WS_CHILD, RECT{0, 0, 0, 0}, this, 7309);
  m_splitter.m_crBack = RoomBack();
  MakeButton(m_clear, this, 7301, L"ChatRoomH/ClearScreen.bmp", L"清屏", false);
  MakeButton(m_scroll, this, 7305, L"ChatRoomH/ScrollScreen1.bmp", L"滚屏", false);
  MakeButton(m_zoom, this, 7303, nullptr, L"扩大礼物显示区域", false);
  MakeButton(m_nobility, this, 7310, L"ChatRoomH/Nobility.bmp", L"贵族礼物", false);
  MakeButton(m_roomMenu, this, 7302, L"ChatRoomH/RoomMenu.bmp", L"房间菜单", false);
  MakeButton(m_manage, this, 1124, L"ChatRoomH/roomManager.bmp", L"房间管理", false);
  m_registTip.SetReceiver(m_owner);
  m_registTip.CreateEx(0, nullptr, nullptr, WS_CHILD, 0, 0, CRegistTipWnd::kWidth, CRegistTipWnd::kHeight, m_hWnd,
                       static_cast<UINT>(::GetTickCount() + 2));
  const PaneColours colours = SkinPaneColours();
  for (CChatPane* pane : {&m_public, &m_gift, &m_second}) pane->SetOwner(m_owner);
  m_public.CreatePane(this, 7306, true, colours.back);
  m_gift.CreatePane(this, 7308, false, colours.back);
  m_second.CreatePane(this, 7307, false, colours.back);
  MakeButton(m_visibility, this, 1126, L"ChatRoomH/Visible.bmp", nullptr, false);
  // These ids are what TrackPopupMenu returns to UpdateRoomMenu. The menu is filled once; later
  // calls only change its checks, greying and the text of 1133.
  m_menu.AppendText(1130, L"公聊区分栏显示");
  m_menu.AppendText(1131, L"双屏聊天模式 ");
  m_menu.AppendText(1132, L"收藏房间");
  m_menu.AppendSeparator();
  m_menu.AppendText(1133, L"隐身进入");
  m_menu.AppendSeparator();
  m_menu.AppendText(1134, L"房间管理设置");
  m_menu.AppendSeparator();
  m_menu.AppendText(1135, L"娱乐中心");
  m_model->ResetPanes(3);
  platform::SetHoverTimer(m_hWnd, 200, 200);  // the hover check
  return 0;
}

// Runs OnSize by hand with the present client size, for changes of the model's state that bring no
// size message.
void CHtmlFilterlWndH::Relayout() {
  RECT rc;
  GetClientRect(&rc);
  OnSize(0, rc.right, rc.bottom);
}

void CHtmlFilterlWndH::OnSize(UINT type, int w, int h) {
  CWnd::OnSize(type, w, h);
  if (w <= 0 || h <= 0 || !m_public.HasWindow()) return;
  const int gift = m_model->GiftHeight();
  // With w 400, h 500 and a gift height of 120, the gift pane covers y 1 to 121, the divider 121
  // to 123 and the second pane 126 to 499, which leaves a pixel for the frame.
  if (m_model->Split()) {
    m_public.Show(false);
    m_gift.MoveWindow(1, 1, w - 2, gift);
    m_gift.Show(true);
    m_second.MoveWindow(1, gift + 6, w - 2, h - gift - 7);
    m_second.Show(true);
    m_splitter.MoveWindow(1, gift + 1, w - 1, 2);
    m_splitter.m_nMin = 100;
    m_splitter.m_nMax = h - 100;
    m_splitter.ShowWindow(SW_SHOW);
  } else {
    m_public.MoveWindow(1, 1, w - 2, h - 2);
    m_public.Show(true);
    m_gift.Show(false);
    m_second.Show(false);
    m_splitter.ShowWindow(SW_HIDE);
  }
  // The row is built from the right edge with gaps of 2. For w 400 the scroll button covers x 334
  // to 385, clear 281 to 332, nobility 228 to 279, the menu 175 to 226 and management 122 to 173.
  m_scroll.MoveWindow(w - 51 - 15, 2, 51, 22);
  m_clear.MoveWindow(w - 51 - 51 - 17, 2, 51, 22);
  m_nobility.MoveWindow(w - 51 - 51 - 51 - 19, 2, 51, 22);
  m_roomMenu.MoveWindow(w - 4 * 51 - 21, 2, 51, 22);
  m_manage.MoveWindow(w - 5 * 51 - 23, 2, 51, 22);
  if (m_registTip.GetSafeHwnd()) {
    m_registTip.MoveWindow(w - CRegistTipWnd::kWidth - 20, h - CRegistTipWnd::kHeight - 5, CRegistTipWnd::kWidth,
                           CRegistTipWnd::kHeight);
    ::SetWindowPos(m_registTip.GetSafeHwnd(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
}

void CHtmlFilterlWndH::OnPaint() { PaintFrame(this); }

// The panes cover the view and receive the mouse messages, so the pointer is polled instead. Other
// methods call this directly with 200 to have the check made at once.
void CHtmlFilterlWndH::OnTimer(UINT_PTR id) {
  if (id != 200) return CWnd::OnTimer(id);
  RECT rc;
  GetClientRect(&rc);
  const bool inside = CursorIn(this, rc);
  for (CBMPButton* b : {&m_scroll, &m_clear, &m_roomMenu, &m_manage}) ShowOverPage(*b, inside);
  ShowOverPage(m_nobility, inside && m_showNobilityBar);
  if (m_model->Split()) {
    const RECT strip{1, 0, rc.right, m_model->GiftHeight()};
    ShowOverPage(m_zoom, CursorIn(this, strip));
  }
}

BOOL CHtmlFilterlWndH::OnCommand(WPARAM wParam, LPARAM lParam) {
  switch (LOWORD(wParam)) {
    case 7301:
      m_model->ClearPanes(3);
      return TRUE;
    case 7305:
      m_model->ToggleScroll();
      m_scroll.SetBitmap(m_model->ScrollOn() ? L"ChatRoomH/ScrollScreen1.bmp" : L"ChatRoomH/ScrollScreen2.bmp", 4);
      return TRUE;
    case 7303:
      if (!m_model->Split()) return TRUE;
      m_model->Zoom();
      // Read after Zoom, so the tip names what the next click will do: enlarge at the minimum,
      // shrink otherwise.
      if (m_model->AtMinimum()) {
        m_zoom.UpdateToolTipText(L"扩大礼物显示区域");
      } else {
        m_zoom.SetBitmap(L"ChatRoomH/ZoomInArea_Btn.bmp", 4);
        m_zoom.UpdateToolTipText(L"缩小礼物显示区域");
      }
      return TRUE;
    case 7312:
      m_model->ToggleSplit(true);
      OnTimer(200);  // the hover check rests with the pointer: the zoom button follows the layout now
      return TRUE;
    case 7302:
      UpdateRoomMenu();
      return TRUE;
    case 7304:
      PostOwner(WM_ROOM_SETTINGSMENU, 0, 2);
      return TRUE;
    case 7310:
      // The room's nobility bar hangs from the view's bottom-right corner.
      if (m_showNobilityBar) {
        RECT view;
        GetWindowRect(&view);
        m_showNobilityBar(POINT{view.right, view.bottom});
      }
      return TRUE;
    // A control's WM_COMMAND carries its handle in lParam, while UpdateRoomMenu passes 0. The test
    // against 0 is needed because GetSafeHwnd gives null for a button without a window, which
    // would match the menu's 0.
    case 1124:
      // The button: the room checks the own level first (its own refusal
      // line); the room menu's entry goes straight to the owner functions.
      if (reinterpret_cast<HWND>(lParam) == m_manage.GetSafeHwnd() && lParam != 0)
        PostOwner(WM_ROOM_OWNERCMD, 0, 0);
      else
        PostOwner(WM_COMMAND, 32828, 0);
      return TRUE;
    case 1125:
      PostOwner(WM_COMMAND, 52829, 1);
      return TRUE;
    // States 1 and 2 ask for each other, and 0 posts nothing. The field stays unchanged until
    // UpdateVisibilityButton is called, so a second click before that posts the same request.
    case 1126:
      if (m_level == 0) return TRUE;
      if (m_visibilityState == 1) PostOwner(WM_ROOM_SETONLINESTATE, 2, 0);
      if (m_visibilityState == 2) PostOwner(WM_ROOM_SETONLINESTATE, 1, 0);
      return TRUE;
  }
  return CWnd::OnCommand(wParam, lParam);
}

// The delta goes into the model first; OnSize computes the positions from the model's gift height,
// so the layout has to follow it.
BOOL CHtmlFilterlWndH::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (LOWORD(wParam) == 7309 && lParam && m_model->Split()) {
    m_model->SplitterMoved(reinterpret_cast<const SplitterMoveNotify*>(lParam)->delta);
    Relayout();
    return TRUE;
  }
  return CWnd::OnNotify(wParam, lParam, result);
}

void CHtmlFilterlWndH::UpdateVisibilityButton(int state, int level) {
  m_visibilityState = state;
  m_level = level;
  if (!m_visibility.GetSafeHwnd()) return;
  // Level 23 with state 1 shows the button; level 22 or state 0 hides it. The text names the
  // switch on offer: going invisible in state 1, going online otherwise.
  if (level > 22 && state != 0) {
    m_visibility.SetWindowText(state == 1 ? L"隐身" : L"上线");
    m_visibility.UpdateToolTipText(state == 1 ? L"隐身" : L"上线");
    m_visibility.EnableWindow(TRUE);
    m_visibility.ShowWindow(SW_SHOW);
  } else {
    m_visibility.ShowWindow(SW_HIDE);
    m_visibility.EnableWindow(FALSE);
  }
}

UINT CHtmlFilterlWndH::UpdateRoomMenu(const std::function<UINT(CMenuXP&)>& choose) {
  if (m_level > 22) {
    m_menu.SetItemText(1133, m_visibilityState == 1 ? L"隐身进入" : L"上线");
    m_menu.EnableMenuItem(1133, 0u);
  } else {
    m_menu.EnableMenuItem(1133, MF_GRAYED);
  }
  // A reference, so that flipping it below changes the room's own flag when one was given.
  bool& two = m_twoWindowMode ? *m_twoWindowMode : m_ownTwoWindowMode;
  m_menu.CheckMenuItem(1130, m_model->Split() ? MF_CHECKED : 0u);
  m_menu.CheckMenuItem(1131, two ? MF_CHECKED : 0u);
  UINT chosen = 0;
  if (choose) {
    chosen = choose(m_menu);
  } else {
    POINT p;
    ::GetCursorPos(&p);
    // TPM_RETURNCMD makes the call wait and return the chosen id; a dismissed menu gives 0, which
    // matches no case below.
    chosen = m_menu.TrackPopupMenu(TPM_RETURNCMD | TPM_NONOTIFY, p.x, p.y, this);
  }
  switch (chosen) {
    case 1130:
      m_model->ToggleSplit(false);
      OnTimer(200);
      break;
    case 1131:
      two = !two;
      PostOwner(WM_ROOM_CHATTABS, 0, 0);
      break;
    case 1132:
      OnCommand(1125, 0);
      break;
    case 1133:
      OnCommand(1126, 0);
      break;
    case 1134:
      // The 0 in lParam selects the menu's branch in OnCommand: WM_COMMAND 32828 is posted, not
      // WM_ROOM_OWNERCMD.
      OnCommand(1124, 0);
      break;
    case 1135:
      PostOwner(WM_ROOM_OPENGAMECENTER, 0, 0);
      break;
  }
  return chosen;
}

// WM_DESTROY reaches a parent before its children are destroyed, so the panes still have windows
// to clear. The timer is stopped first, ahead of that teardown.
void CHtmlFilterlWndH::OnDestroy() {
  KillTimer(200);
  for (CChatPane* pane : {&m_public, &m_gift, &m_second})
    if (pane->HasWindow()) pane->Clear();
  CWnd::OnDestroy();
}

// ---- secondary pane ----

CWndChatBottom::CWndChatBottom() {
  m_model = std::make_unique<SecondaryPaneModel>(m_full, m_private, SkinPaneColours());
  m_model->SetOwner([this](UINT m, WPARAM w, LPARAM l) {
    if (m_owner && ::IsWindow(m_owner)) ::PostMessageW(m_owner, m, w, l);
  });
}

void CWndChatBottom::SetOwner(HWND owner) {
  m_owner = owner;
  m_full.SetOwner(owner);
  m_private.SetOwner(owner);
}

int CWndChatBottom::OnCreate(LPCREATESTRUCTW cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  MakeButton(m_clearPublic, this, 7301, L"ChatRoomH/ClearScreen.bmp", L"清除公屏");
  MakeButton(m_scroll, this, 7307, L"ChatRoomH/ScrollScreen1.bmp", L"滚屏");
  MakeButton(m_aboutMe, this, 7311, L"ChatRoomH/aboutme.bmp", L"显示与我相关的信息");
  MakeButton(m_showPrivate, this, 7302, L"ChatRoomH/Shielded.bmp", L"显示私聊信息");
  const PaneColours colours = SkinPaneColours();
  m_full.SetOwner(m_owner);
  m_private.SetOwner(m_owner);
  m_private.CreatePane(this, 7304, m_model->AboutMe(), colours.back);
  m_full.CreatePane(this, 7303, true, colours.back);
  MakeButton(m_clearPrivate, this, 7305, L"ChatRoomH/ClearScreen.bmp", L"清除私屏");
  MakeButton(m_whisperStrip, this, 7306, L"ChatRoomH/Whisper.bmp", L"显示悄悄话");
  m_model->ResetViews(3);
  platform::SetHoverTimer(m_hWnd, 7310, 200);  // the hover check
  return 0;
}

void CWndChatBottom::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  if (cx <= 0 || cy <= 0 || !m_full.HasWindow()) return;
  // Both panes get the same rectangle in this mode, so their visibility decides which one is seen.
  if (TwoWindowMode()) {
    m_clearPublic.UpdateToolTipText(L"清屏");
    m_full.MoveWindow(1, 1, cx - 2, cy - 3);
    m_private.MoveWindow(1, 1, cx - 2, cy - 3);
    m_scroll.MoveWindow(cx - 51 - 15, 2, 51, 22);
    m_clearPublic.MoveWindow(cx - 51 - 51 - 17, 2, 51, 22);
    // The right edge stays put while the width changes: for cx 400 the button runs from 228 to 279
    // with 51, and from 206 to 279 with 73.
    const int bw = m_model->AboutMe() ? 51 : 73;
    m_aboutMe.MoveWindow(cx - 51 - 51 - bw - 19, 2, bw, 22);
    m_clearPrivate.ShowWindow(SW_HIDE);
    m_whisperStrip.ShowWindow(SW_HIDE);
    return;
  }
  m_clearPublic.UpdateToolTipText(L"清除公屏");
  m_aboutMe.ShowWindow(SW_HIDE);
  if (m_model->PrivateShown()) {
    // The private view takes 40 percent. For cx 500, f is 200: the full pane covers x 1 to 294,
    // the strip 294 to 300 and the private pane 301 to 499. The public buttons are placed from the
    // full pane's width, 293.
    const int f = static_cast<int>(cx * 0.4);
    m_full.MoveWindow(1, 1, cx - f - 7, cy - 3);
    m_private.MoveWindow(cx - f + 1, 1, f - 2, cy - 3);
    const int fw = cx - f - 7;
    m_clearPublic.MoveWindow(fw - 51 - 51 - 17, 2, 51, 22);
    m_scroll.MoveWindow(fw - 51 - 15, 2, 51, 22);
    m_clearPrivate.MoveWindow(cx - 54, 2, 51, 22);
    m_clearPrivate.ShowWindow(SW_SHOW);
    m_whisperStrip.MoveWindow(cx - f - 6, 1, 6, cy - 3);
    m_whisperStrip.UpdateToolTipText(L"隐藏悄悄话");
  } else {
    m_full.MoveWindow(1, 1, cx - 7, cy - 3);
    m_private.MoveWindow(1, 1, cx - 7, cy - 3);
    m_clearPublic.MoveWindow(cx - 54, 2, 51, 22);
    m_scroll.MoveWindow(cx - 112, 2, 51, 22);
    m_clearPrivate.ShowWindow(SW_HIDE);
    m_whisperStrip.MoveWindow(cx - 6, 1, 6, cy - 3);
    m_whisperStrip.UpdateToolTipText(L"显示悄悄话");
  }
  // Needed in both single-window cases, since an earlier two-window layout may have hidden the
  // strip.
  m_whisperStrip.ShowWindow(SW_SHOW);
}

void CWndChatBottom::OnPaint() { PaintFrame(this); }

void CWndChatBottom::OnTimer(UINT_PTR id) {
  if (id != 7310) return CWnd::OnTimer(id);
  RECT rc;
  GetClientRect(&rc);
  const bool show = CursorIn(this, rc);
  ShowOverPage(m_scroll, show);
  ShowOverPage(m_clearPublic, show);
  // OnSize hides this button in the single-window mode, and the timer must not bring it back
  // there.
  if (TwoWindowMode()) ShowOverPage(m_aboutMe, show);
}

// The mode is read through a pointer and can change without notice to this window; running the
// layout here picks it up. Without a window the picture is only stored.
void CWndChatBottom::SetTabPicture(const CString& picture) {
  m_tabPicture = picture;
  if (!m_hWnd) return;
  CRect rc;
  GetClientRect(&rc);
  OnSize(0, rc.Width(), rc.Height());
  Invalidate(FALSE);
}

void CWndChatBottom::ClearAllViews() {
  m_model->ClearAllViews();
  RECT rc;
  GetClientRect(&rc);
  OnSize(0, rc.right, rc.bottom);
  Invalidate();
}

BOOL CWndChatBottom::TogglePrivateView() {
  const bool shown = m_model->TogglePrivateView();
  m_showPrivate.SetBitmap(shown ? L"ChatRoomH/Shielded.bmp" : L"ChatRoomH/CancelShielded.bmp", 4);
  m_showPrivate.UpdateToolTipText(shown ? L"隐藏私聊" : L"显示私聊");
  RECT rc;
  GetClientRect(&rc);
  OnSize(0, rc.right, rc.bottom);
  Invalidate();
  return shown;
}

BOOL CWndChatBottom::OnCommand(WPARAM wParam, LPARAM lParam) {
  RECT rc;
  GetClientRect(&rc);
  switch (LOWORD(wParam)) {
    case 7301:
      m_model->ClearPublic(TwoWindowMode(), m_layoutKind);
      return TRUE;
    case 7305:
      m_model->ClearViews(2);
      return TRUE;
    case 7306:
      if (m_owner && ::IsWindow(m_owner)) ::PostMessageW(m_owner, WM_ROOM_SETTINGSMENU, 0, 8);
      return TRUE;
    case 7307:
      m_model->ToggleScroll();
      m_scroll.SetBitmap(m_model->ScrollOn() ? L"ChatRoomH/ScrollScreen1.bmp" : L"ChatRoomH/ScrollScreen2.bmp", 4);
      return TRUE;
    case 7311: {
      const bool about = m_model->ToggleAboutMe();
      m_aboutMe.SetBitmap(about ? L"ChatRoomH/full.bmp" : L"ChatRoomH/aboutme.bmp", 4);
      m_aboutMe.UpdateToolTipText(about ? L"显示完整信息" : L"显示与我相关的信息");
      const int bw = about ? 51 : 73;
      m_aboutMe.MoveWindow(rc.right - 51 - 51 - bw - 19, 2, bw, 22);
      return TRUE;
    }
  }
  return CWnd::OnCommand(wParam, lParam);
}

void CWndChatBottom::OnDestroy() {
  KillTimer(7310);
  for (CChatPane* pane : {&m_full, &m_private})
    if (pane->HasWindow()) pane->Clear();
  CWnd::OnDestroy();
}

// ---- chat view ----

CHtmlChatWnd::CHtmlChatWnd() { m_model = std::make_unique<ChatViewModel>(m_all, m_mine, SkinPaneColours()); }

void CHtmlChatWnd::SetOwner(HWND owner) {
  m_owner = owner;
  m_all.SetOwner(owner);
  m_mine.SetOwner(owner);
}

int CHtmlChatWnd::OnCreate(LPCREATESTRUCTW cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  MakeButton(m_tabAll, this, 7001, L"ChatRoomE/button_tab.bmp", L"全部消息");
  MakeButton(m_tabMine, this, 7002, L"ChatRoomE/button_tab.bmp", L"我的消息");
  MakeButton(m_clear, this, 7003, L"ChatRoomE/clear_btn.bmp", nullptr);
  const PaneColours colours = SkinPaneColours();
  m_all.SetOwner(m_owner);
  m_mine.SetOwner(m_owner);
  m_all.CreatePane(this, 7005, true, colours.back);
  m_mine.CreatePane(this, 7006, false, colours.back);
  m_tabAll.SetSelected(TRUE);
  m_model->ResetViews(3);
  return 0;
}

void CHtmlChatWnd::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  if (cx <= 0 || cy <= 0 || !m_all.HasWindow()) return;
  // Kind 3 uses just m_all, inside a one-pixel margin; m_mine and the buttons are not placed.
  if (m_layoutKind == 3) {
    m_all.MoveWindow(1, 1, cx - 2, cy - 2);
    return;
  }
  m_all.MoveWindow(0, 30, cx, cy - 30);
  m_mine.MoveWindow(0, 30, cx, cy - 30);
  m_tabAll.MoveWindow(0, 1, 124, 0);
  m_tabMine.MoveWindow(124, 1, 124, 0);
  m_clear.MoveWindow(cx - 120, 4, 52, 20);
}

void CHtmlChatWnd::OnPaint() {
  CPaintDC dc(this);
  RECT rc;
  GetClientRect(&rc);
  CMemoryDC mem(&dc, &rc);
  mem.FillSolidRect(&rc, 0xF5DAB8);
  // The line starts at x 248, where the two 124-pixel tabs end, and lies at y 29, directly above
  // the panes at 30.
  mem.FillSolidRect(248, 29, rc.right - 248, 1, 0xFEC899);
}

BOOL CHtmlChatWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  switch (LOWORD(wParam)) {
    // One comparison drives both tabs and both panes, so that one of each is on and the other off.
    case 7001:
    case 7002: {
      const bool all = LOWORD(wParam) == 7001;
      m_tabAll.SetSelected(all);
      m_tabMine.SetSelected(!all);
      m_all.Show(all);
      m_mine.Show(!all);
      return TRUE;
    }
    case 7003:
      m_model->ClearViews(3);
      return TRUE;
  }
  return CWnd::OnCommand(wParam, lParam);
}

void CHtmlChatWnd::OnDestroy() {
  for (CChatPane* pane : {&m_all, &m_mine})
    if (pane->HasWindow()) pane->Clear();
  CWnd::OnDestroy();
}

}  // namespace chat
