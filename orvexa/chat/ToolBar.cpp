/*
 * Runs the chat toolbar and its overflow strip: buttons made from a table, the chat target box,
 * the whisper check box and the face windows. OnSize asks LayoutToolbar for the places and hands
 * its overflow flags to the strip, CToolBarWndEx. Commands become messages posted to the room or
 * calls on the features object; the strip sends its own commands back to the toolbar or straight
 * to the room. The room may be set after the window is created, so the code tests m_room, and
 * timer 501 waits for it before making the face windows. Layout kind 3 goes without the buy-VIP
 * badge and the tips.
 */
#include "ToolBar.h"

#include <algorithm>
#include <atomic>

#include <BitmapPool.h>
#include <MemoryDC.h>
#include <core/AppConfig.h>
#include <platform/dc.h>
#include <platform/onscreen.h>
#include <uiskin/Logger.h>

#include "ChatMessages.h"

namespace chat {
namespace {

constexpr int kComboFieldHeight = 20;

// Adds nothing of its own: the interface's default bodies are the behaviour.
class NullFeatures : public IToolBarFeatures {};

// The id is at once the button's command id, its key in the button maps and its key in the layout.
struct ToolButtonInfo {
  int id;
  const wchar_t* picture;
  const wchar_t* tip;
  int width;
};

// The row's buttons with their pictures and tooltips (the overflow panel
// carries copies of all but the font button).
constexpr ToolButtonInfo kToolButtons[] = {
    {1503, L"ToolBar/font.bmp", L"字体", 24},          {1506, L"ToolBar/face.bmp", L"表情", 24},
    {1510, L"ToolBar/ColorText.bmp", L"发送彩条", 24}, {1511, L"ToolBar/dropMenu.bmp", L"彩条设置", 12},
    {1509, L"ToolBar/tempBulletin.bmp", L"喊话", 24},  {1507, L"ToolBar/clear.bmp", L"防骚扰设置", 24},
    {1513, L"ToolBar/luckyhand.bmp", L"幸运之手", 24}, {1518, L"ToolBar/rank.bmp", L"排行榜", 24},
    {1519, L"ToolBar/phone.bmp", L"手机", 24},         {1520, L"ToolBar/hongbao.bmp", L"红包", 24},
    {1521, L"ToolBar/appcenter.bmp", L"互动应用", 24}, {1517, L"ToolBar/stamp.bmp", L"给他人盖个章", 24},
};

std::unique_ptr<CBMPButton> MakeButton(CWnd* parent, const ToolButtonInfo& info) {
  std::unique_ptr<CBMPButton> button;
  // The face button is a switch button: the parents' WindowProc methods receive WM_SWITCH messages
  // for it beside the ordinary commands. The empty rectangle of every button is filled in later by
  // the layout.
  if (info.id == 1506) {
    auto face = std::make_unique<CSwitchButton>();
    face->Create(L"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, RECT{0, 0, 0, 0}, parent, info.id);
    const CString picture = ResolveSkinPath(info.picture);  // the off picture is taken as given
    face->SetBitmaps(picture, picture);
    button = std::move(face);
  } else {
    button = std::make_unique<CBMPButton>();
    button->Create(L"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, RECT{0, 0, 0, 0}, parent, info.id);
    button->SetBitmap(info.picture, 4);
  }
  button->SetToolTipText(info.tip);
  return button;
}

// The settings menu each colour, shout, anti-harassment, lucky-hand and
// stamp command asks the room for: wParam, lParam.
bool SettingsMenuOf(int id, WPARAM* w, LPARAM* l) {
  // For example, 1510 gives 1 and 3. On false *w and *l are untouched, and the callers pass the
  // command on to their base class.
  switch (id) {
    case 1510:
      *w = 1, *l = 3;
      return true;
    case 1511:
      *w = 2, *l = 3;
      return true;
    case 1509:
      *w = 0, *l = 2;
      return true;
    case 1507:
      *w = 0, *l = 1;
      return true;
    case 1513:
      *w = 0, *l = 4;
      return true;
    case 1517:
      *w = 0, *l = 7;
      return true;
  }
  return false;
}

// The band picture stretched over the client; a plain band without it.
// The whisper check box with its caption.
constexpr RECT kWhisperBox{97, 7, 97 + 66, 7 + 15};

void DrawToolBarBackground(CDC& dc, const CRect& rc) {
  CBitmapEx back;  // the pool keeps it
  BITMAP bm{};
  // Both steps have to succeed, because the stretch needs the picture's real width and height.
  if (LoadPooledBitmap(ResolveSkinPath(L"ToolBar/toolBarBG.bmp"), &back) && back.GetBitmap(&bm)) {
    CDC mem;
    mem.CreateCompatibleDC(&dc);
    CBitmap* was = mem.SelectObject(&back);
    dc.StretchBlt(0, 0, rc.Width(), rc.Height(), &mem, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
    // The bitmap belongs to the pool and is used again, so it must not stay selected in a DC that
    // is about to go.
    mem.SelectObject(was);
  } else {
    dc.FillSolidRect(&rc, RGB(0xF3, 0xF7, 0xFC));
  }
}

}  // namespace

void IToolBarFeatures::OpenRedPackets() {
  // Each function has a flag of its own, so one unavailable feature does not silence the message
  // of another.
  static std::atomic<bool> logged{false};
  LogUnavailableOnce(logged, "the red-packet page");
}
void IToolBarFeatures::OpenInteractiveApps() {
  static std::atomic<bool> logged{false};
  LogUnavailableOnce(logged, "the interactive-apps page");
}
void IToolBarFeatures::ShowRankList(const RECT&) {
  static std::atomic<bool> logged{false};
  LogUnavailableOnce(logged, "the rank pop-up");
}
void IToolBarFeatures::OpenPhonePage() {
  static std::atomic<bool> logged{false};
  LogUnavailableOnce(logged, "the phone page");
}

void IToolBarFeatures::OpenGetRedPacket(const CString&) {
  static std::atomic<bool> logged{false};
  LogUnavailableOnce(logged, "the red packet of a link");
}
void IToolBarFeatures::OpenSendRedPacket() {
  static std::atomic<bool> logged{false};
  LogUnavailableOnce(logged, "the red-packet gift's page");
}
IToolBarFeatures& NullToolBarFeatures() {
  // Made at the first call and kept until the process ends, so a toolbar may hold its address for
  // its whole life.
  static NullFeatures features;
  return features;
}

// A level of 23 in either the lobby or the room is enough. Null gives false, so a caller that got
// true may use the pointer.
bool IsHighLevel(const TUserData* own) { return own && (own->lobbyLevelIndex >= 23 || own->roomLevelIndex >= 23); }

// ---- the overflow panel ----

CToolBarWndEx::CToolBarWndEx() : CDialog(2007, nullptr) { ResetOverflow(); }

void CToolBarWndEx::ResetOverflow() {
  // Every button starts as overflowed until a layout says otherwise. 1511 has a button on the
  // strip but gets no entry here.
  for (int key : {1506, 1510, 1509, 1507, 1513, 1518, 1519, 1520, 1521, 1517}) m_inOverflow[key] = 1;
}

// A key without an entry counts as not overflowed.
int CToolBarWndEx::IsInOverflow(int key) const {
  const auto it = m_inOverflow.find(key);
  return it == m_inOverflow.end() ? 0 : it->second;
}

CBMPButton* CToolBarWndEx::Button(int id) {
  const auto it = m_buttons.find(id);
  return it == m_buttons.end() ? nullptr : it->second.get();
}

BOOL CToolBarWndEx::OnInitDialog() {
  CDialog::OnInitDialog();
  for (const ToolButtonInfo& info : kToolButtons)
    if (info.id != 1503) m_buttons[info.id] = MakeButton(this, info);
  ResetOverflow();
  return TRUE;
}

void CToolBarWndEx::Relayout() {
  // The MoveWindow below sends a size back to this window, and OnSize calls Relayout again;
  // m_laying ends that inner call.
  if (!GetSafeHwnd() || m_laying) return;
  m_laying = true;
  // All buttons shrink to nothing first, so one that has no place in the new layout disappears.
  for (auto& [id, button] : m_buttons) button->MoveWindow(0, 0, 0, 0);
  int width = 0;
  CRect rc;
  GetClientRect(&rc);
  // This pass only measures: its places are ignored and width is what counts.
  LayoutOverflowPanel(m_inOverflow, rc.right, &width);
  // Once more at the strip's final width: a 4-pixel margin on both sides.
  for (const ToolButtonPlace& p : LayoutOverflowPanel(m_inOverflow, width, nullptr))
    if (CBMPButton* b = Button(p.id)) b->MoveWindow(p.x, p.y, p.width, p.height);
  CRect wr;
  GetWindowRect(&wr);
  // Only the width is fitted; the left edge stays, so the strip grows or shrinks to the right.
  if (wr.Width() != width) MoveWindow(wr.left, wr.top, width, wr.Height());
  m_laying = false;
  Invalidate(FALSE);
}

void CToolBarWndEx::OnSize(UINT type, int cx, int cy) {
  CDialog::OnSize(type, cx, cy);
  Relayout();
}

void CToolBarWndEx::OnPaint() {
  CPaintDC paint(this);
  CRect rc;
  GetClientRect(&rc);
  CMemoryDC dc(&paint, &rc);
  DrawToolBarBackground(dc, rc);
  const COLORREF border = g_pAppConfig ? g_pAppConfig->m_clrRoomBorder : 12617983;
  dc.Draw3dRect(&rc, border, border);
}

BOOL CToolBarWndEx::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  switch (id) {
    case 1506:
    case 1517:  // the stamp names the toolbar's chosen member
    case 1518:
    case 1519:
    case 1520:
    case 1521:
      // These commands need something the toolbar has: its face windows, its chat target or its
      // features object. They are posted, so this handler returns before the toolbar acts.
      if (m_toolbar && m_toolbar->GetSafeHwnd()) m_toolbar->PostMessage(WM_COMMAND, static_cast<WPARAM>(id), 0);
      return TRUE;
    default: {
      WPARAM w = 0;
      LPARAM l = 0;
      // The settings menus need no state of the toolbar, so they go straight to the room.
      if (SettingsMenuOf(id, &w, &l)) {
        if (m_room) m_room->PostToRoom(WM_ROOM_SETTINGSMENU, w, l);
        return TRUE;
      }
    }
  }
  return CDialog::OnCommand(wParam, lParam);
}

LRESULT CToolBarWndEx::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SWITCH_HOVER) {
    // The id travels in wParam because the strip's face button is a different window from the
    // toolbar's; the toolbar accepts either its own button's handle or this id.
    if (m_toolbar && m_toolbar->GetSafeHwnd()) m_toolbar->PostMessage(WM_SWITCH_HOVER, 1506, 0);
    return 0;
  }
  if (message == WM_SWITCH_DOWN) {
    // A press arrives at the toolbar as an ordinary click on 1506 and opens the face picker.
    if (m_toolbar && m_toolbar->GetSafeHwnd()) m_toolbar->PostMessage(WM_COMMAND, 1506, 0);
    return 0;
  }
  // The strip behaves like a pop-up: activating another window hides it.
  if (message == WM_ACTIVATE && LOWORD(wParam) == WA_INACTIVE) ShowWindow(SW_HIDE);
  return CDialog::WindowProc(message, wParam, lParam);
}

// ---- the toolbar ----

CToolBarWnd::CToolBarWnd() : m_features(&NullToolBarFeatures()) {}

CToolBarWnd::~CToolBarWnd() = default;

void CToolBarWnd::SetRoom(IChatRoom* room) {
  // Null is ignored, so a room once set can be replaced but not taken away.
  if (!room) return;
  m_room = room;
  m_faces.SetRoom(room);
  m_recent.SetRoom(room);
  m_ex.SetRoom(room);
}

void CToolBarWnd::SetFaceFiles(FaceFiles files, const CString& recentPath) {
  // The resolver has to be taken out of files before the last line moves files away.
  m_recent.SetResolver(files.resolve);
  m_recent.SetPath(recentPath);
  m_faces.SetFiles(std::move(files));
}

CBMPButton* CToolBarWnd::Button(int id) {
  const auto it = m_buttons.find(id);
  return it == m_buttons.end() ? nullptr : it->second.get();
}

int CToolBarWnd::ChargeWidth() const {
  return (m_layoutKind == 1 || m_layoutKind == 2 || m_layoutKind == 4 || m_layoutKind == 5) ? 92 : 161;
}

CRect CToolBarWnd::BuyVipRect() const {
  CRect rc;
  GetClientRect(&rc);
  // The badge is 90 x 20 and keeps its distance from the right edge. In a client 600 wide it spans
  // 508 to 598 for kind 1 and 439 to 529 for kind 3.
  return CRect(rc.right - ChargeWidth(), 5, rc.right - ChargeWidth() + 90, 25);
}

int CToolBarWnd::OnCreate(LPCREATESTRUCTW cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  m_targetBox.Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST, RECT{2, 4, 92, 4 + kComboFieldHeight}, this,
                     1501);
  m_check.SetImage(L"login/ckeckbox.png", 4);
  m_check.SetHost(this);
  m_check.SetCaption(L"悄悄话");
  m_check.SetRect(kWhisperBox.left, kWhisperBox.top, kWhisperBox.right, kWhisperBox.bottom);
  m_check.SetCheckState(m_whisper ? 2 : 0);
  for (const ToolButtonInfo& info : kToolButtons) m_buttons[info.id] = MakeButton(this, info);
  // These three are not in the table because the overflow strip must not get copies of them.
  m_buttons[1127] = MakeButton(this, {1127, L"ToolBar/btnExtend.bmp", L"缩略按钮", 16});
  m_buttons[1522] = MakeButton(this, {1522, L"ToolBar/hide.bmp", L"开启隐身", 50});
  m_buttons[1523] = MakeButton(this, {1523, L"ToolBar/visible.bmp", L"取消隐身", 50});
  // Both stay hidden until UpdateInvisibleButtons shows one of them to a high-level user.
  m_buttons[1522]->ShowWindow(SW_HIDE);
  m_buttons[1523]->ShowWindow(SW_HIDE);
  m_targetBox.SetArrowBitmap(L"controls/combox/default.bmp");
  SyncTargetBox();
  m_tip.Create(this);
  const CRect buyVip = BuyVipRect();
  // The tool's id 1 is how OnSize finds this area again when the badge moves with the right edge.
  m_tip.AddTool(this, L"充值、购买VIP", &buyVip, 1);
  // The private-chat button may have been set before this window existed; SetPrivateChatButton
  // registers one that comes later.
  if (m_privateButton) m_tip.AddTool(m_privateButton, CString(), nullptr, 0);
  // The strip needs its way back to the toolbar before it can forward a command.
  m_ex.SetToolBar(this);
  m_ex.Create(2007, this);
  m_ex.ShowWindow(SW_HIDE);
  // Looks for the room twice a second; OnTimer stops it once the face windows can be made.
  SetTimer(501, 500, nullptr);
  // The badge's animation and its tip's check: nothing to do while nobody
  // sees the bar.
  platform::SetTimerWhileSeen(m_hWnd, 504, 500);
  return 0;
}

void CToolBarWnd::OnDestroy() {
  KillTimer(501);
  KillTimer(504);
  // The face windows are normally created under the top-level window, so they do not go away with
  // the toolbar and are destroyed here.
  if (m_faces.GetSafeHwnd()) m_faces.DestroyWindow();
  if (m_recent.GetSafeHwnd()) m_recent.DestroyWindow();
  if (m_ex.GetSafeHwnd()) m_ex.DestroyWindow();
  if (m_tip.GetSafeHwnd()) m_tip.DestroyWindow();
  CWnd::OnDestroy();
}

void CToolBarWnd::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  // Sizes can arrive before OnCreate has made the box, and an empty client has nothing to lay out.
  if (cx <= 0 || cy <= 0 || !m_targetBox.GetSafeHwnd()) return;
  // The box's window is its selection field; its list drops below by itself.
  m_targetBox.MoveWindow(2, 4, 90, kComboFieldHeight);
  m_targetBox.Invalidate(FALSE);
  std::vector<int> present;
  for (int id : kToolRowOrder)
    if (Button(id)) present.push_back(id);
  const TUserData* own = m_room ? m_room->OwnUser() : nullptr;
  m_layout = LayoutToolbar(m_layoutKind, cx, IsHighLevel(own), present);
  // Everything shrinks to nothing first, so buttons without a place in the layout vanish. The two
  // visibility buttons are left out because they get a fixed place below.
  for (auto& [id, button] : m_buttons)
    if (id != 1522 && id != 1523) button->MoveWindow(0, 0, 0, 0);
  for (const ToolButtonPlace& p : m_layout.buttons)
    if (CBMPButton* b = Button(p.id)) b->MoveWindow(p.x, p.width ? p.y : 0, p.width, p.height);
  if (m_layoutKind != 3) {
    // Puts the visibility buttons 5 pixels before the badge: in a client 600 wide with kind 1, x
    // is 453, the button ends at 503 and the badge starts at 508. Both share the place, as only
    // one shows at a time.
    const int x = cx - (ChargeWidth() + 55);
    Button(1522)->MoveWindow(x, 4, 50, 22);
    Button(1523)->MoveWindow(x, 4, 50, 22);
    // The order matters: reset to the defaults, then apply this layout's flags, and only then let
    // the strip arrange itself from them.
    m_ex.ResetOverflow();
    for (const auto& [key, flag] : m_layout.inOverflow) m_ex.SetInOverflow(key, flag);
    // The extend button was shrunk above, so it appears only when the layout reports an overflow.
    if (m_layout.overflowShown) Button(1127)->MoveWindow(m_layout.overflowX, 4, 16, 22);
    m_ex.Relayout();
    // The tip's area has to follow the badge, and a tip already open would stand at the old place.
    m_tip.SetToolRect(this, 1, BuyVipRect());
    if (m_tip.GetSafeHwnd()) m_tip.HideTooltip();
  }
  Invalidate(FALSE);
}

void CToolBarWnd::OnPaint() {
  CPaintDC paint(this);
  CRect rc;
  GetClientRect(&rc);
  // Only the part asked for is drawn: the buy-VIP badge repaints its own
  // rectangle at each step of its animation, twice a second.
  CRect area;
  // Nothing of the client needs drawing.
  if (!area.IntersectRect(&rc, &paint.m_ps.rcPaint)) return;
  CMemoryDC dc(&paint, &area);
  CBitmapEx back;  // the pool keeps it
  const bool skinned = LoadPooledBitmap(ResolveSkinPath(L"ToolBar/toolBarBG.bmp"), &back);
  // Without the skin's picture the handle is null and the callback fills a plain band.
  m_backdrop.Paint(dc, area, rc.Size(), skinned ? back.GetSafeHandle() : nullptr,
                   [&rc](CDC& into) { DrawToolBarBackground(into, rc); });
  CRect check(kWhisperBox);
  check.InflateRect(0, 4);  // the caption's line reaches past the box
  if (CRect both; both.IntersectRect(&area, &check)) m_check.Draw(&dc);
  if (m_layoutKind == 3) return;
  if (!m_buyVipTried) {
    // Set before loading, so a skin without the badge is searched once and not at every paint.
    m_buyVipTried = true;
    // The skin may carry the badge as a still picture instead of the GIF.
    m_buyVip.Load(ResolveSkinPath(L"ToolBar/buyVip.gif"));
    if (!m_buyVip.IsLoaded()) m_buyVip.Load(ResolveSkinPath(L"ToolBar/buyVip.png"));
  }
  CRect vip = BuyVipRect();
  if (CRect both; m_buyVip.IsLoaded() && both.IntersectRect(&area, &vip)) m_buyVip.DrawFrame(dc.GetSafeHdc(), &vip);
}

void CToolBarWnd::OnTimer(UINT_PTR id) {
  if (id == 501) {
    if (m_room) {
      // Until a room is set the timer keeps running; stopped here, the face windows are made once.
      KillTimer(501);
      CreateFaceWindows();
    }
    return;
  }
  if (id == 504) {
    // A cursor that left the bar straight from the VIP button moved over no
    // other point of it: the tip goes once the cursor is elsewhere.
    if (m_overBuyVip) {
      POINT cursor{};
      ::GetCursorPos(&cursor);
      ScreenToClient(&cursor);
      if (!BuyVipRect().PtInRect(cursor)) {
        m_overBuyVip = false;
        if (m_tip.IsTipVisible()) m_tip.HideTooltip();
      }
    }
    // A still picture has a single frame and causes no repaints.
    if (m_buyVip.IsLoaded() && m_buyVip.GetFrameCount() > 1) {
      m_buyVip.NextFrame();
      CRect vip = BuyVipRect();
      InvalidateRect(&vip, FALSE);
    }
    return;
  }
  CWnd::OnTimer(id);
}

void CToolBarWnd::CreateFaceWindows() {
  // As children of the top-level window the face windows can open above the toolbar's own area;
  // the toolbar itself is the fallback.
  CWnd* top = GetTopLevelParent();
  if (!m_faces.GetSafeHwnd()) {
    m_faces.SetRoom(m_room);
    m_faces.Create(2000, top ? top : this);
  }
  if (!m_recent.GetSafeHwnd()) {
    m_recent.SetRoom(m_room);
    m_recent.Create(2000, top ? top : this);
  }
  m_faces.SetRecentFaces(&m_recent);
}

void CToolBarWnd::OpenFacePicker() {
  if (!m_faces.GetSafeHwnd() || !m_faces.IsLoaded()) {
    // Before timer 501 has made the picker, or while its faces are still loading, the room is told
    // instead of an empty picker opening.
    Post(WM_ROOM_RESOURCEBUSY, 0, 0);
    return;
  }
  if (m_recent.GetSafeHwnd()) m_recent.ShowWindow(SW_HIDE);
  // The two m_bShown flags keep the face windows apart: the picker clears this one here, and
  // ShowRecentFaces does nothing while the picker's is set.
  m_recent.m_bShown = false;
  if (m_faces.IsWindowVisible()) return;
  CRect face;
  Button(1506)->GetWindowRect(&face);
  // The picker's lower edge meets the button's top edge. With the button's left edge at 100 it
  // opens at 40; in kind 3 it is measured from the button's right edge and reaches further left.
  const int x = m_layoutKind == 3 ? face.right - 300 : face.left - 60;
  m_faces.MoveWindow(x, face.top - 235, 395, 235);
  m_faces.SetOpener(Button(1506)->GetSafeHwnd());
  m_faces.m_bShown = true;
  m_faces.ShowWindow(SW_SHOW);
  m_faces.SetFocus();
}

void CToolBarWnd::ShowRecentFaces() {
  if (m_faces.m_bShown || !m_recent.GetSafeHwnd()) return;
  CRect face;
  Button(1506)->GetWindowRect(&face);
  // Ends one pixel above the button: 92 up and 91 high.
  m_recent.MoveWindow(face.left - 45, face.top - 92, 121, 91);
  m_recent.m_bShown = true;
  m_recent.ShowWindow(SW_SHOW);
  m_recent.SetFocus();
}

void CToolBarWnd::ToggleOverflowPanel() {
  if (!m_ex.GetSafeHwnd()) return;
  if (m_ex.IsWindowVisible()) {
    m_ex.ShowWindow(SW_HIDE);
    return;
  }
  CRect button, bar;
  Button(1127)->GetWindowRect(&button);
  GetWindowRect(&bar);
  const RECT place = OverflowPanelPlace(button.left, button.top, bar.right);
  // The width given here is provisional, as Relayout fits it to the buttons; the height stays 31.
  m_ex.MoveWindow(place.left, place.top, place.right - place.left, 31);
  m_ex.Relayout();
  // The strip fits itself to its buttons from its left edge; one that grew
  // past the toolbar's right edge moves back inside it.
  CRect strip;
  m_ex.GetWindowRect(&strip);
  // A strip 130 wide at 700 with the bar ending at 800 moves to 670. It is never moved further
  // left than the bar's own left edge.
  if (strip.right > bar.right)
    m_ex.MoveWindow(std::max(bar.left, bar.right - strip.Width()), strip.top, strip.Width(), strip.Height());
  m_ex.ShowWindow(SW_SHOW);
}

void CToolBarWnd::Post(UINT message, WPARAM wParam, LPARAM lParam) {
  if (m_room) m_room->PostToRoom(message, wParam, lParam);
}

void CToolBarWnd::SyncTargetBox() {
  if (!m_targetBox.GetSafeHwnd()) return;
  m_targetBox.ResetContent();
  for (const ChatTargetList::Item& item : m_targets.Items()) m_targetBox.AddString(item.text);
  // Setting the selection from code sends no CBN_SELCHANGE, so refilling the box does not change
  // the targets in m_targets, which stay the source. With no text to show, -1 leaves the field
  // empty.
  m_targetBox.SetCurSel(m_targets.ShownText().IsEmpty() ? -1 : m_targets.Selected());
  m_targetBox.Invalidate(FALSE);
}

void CToolBarWnd::ShowWhisperState() {
  // m_whisper holds the truth and the check box only mirrors it, 2 for ticked and 0 for not.
  m_check.SetCheckState(m_whisper ? 2 : 0);
  if (GetSafeHwnd()) {
    const CRect r = m_check.GetRect();
    InvalidateRect(&r, FALSE);
  }
}

void CToolBarWnd::UpdateChatTarget(const TUserData& user, bool add, bool select) {
  m_targets.UpdateChatTarget(user, add, select);
  SyncTargetBox();
}

void CToolBarWnd::ChatTargetReturned(const TUserData& user) {
  // The box is refilled only when the list reports a change.
  if (m_targets.TargetReturned(user)) SyncTargetBox();
}

void CToolBarWnd::SetPublicChatDisabled(bool disabled) {
  // The call gets the address of m_whisper and may change it, so the check box is refreshed as
  // well as the target box.
  m_targets.SetPublicChatDisabled(disabled, &m_whisper);
  SyncTargetBox();
  ShowWhisperState();
}

void CToolBarWnd::UpdateInvisibleButtons() {
  const TUserData* own = m_room ? m_room->OwnUser() : nullptr;
  if (!IsHighLevel(own) || !Button(1522)) return;
  // One of the two shows: a visible user is offered 1522 to hide, any other 1523 to appear again.
  // own is not null here, since IsHighLevel would have refused it.
  Button(1522)->ShowWindow(own->visible == 1 ? SW_SHOW : SW_HIDE);
  Button(1523)->ShowWindow(own->visible == 1 ? SW_HIDE : SW_SHOW);
}

POINT CToolBarWnd::GetInviteAnchor() const {
  const auto it = m_buttons.find(1127);
  // Before the buttons exist the anchor is the screen's origin; otherwise it is the middle of the
  // extend button's top edge, in screen coordinates.
  if (it == m_buttons.end() || !it->second->GetSafeHwnd()) return POINT{0, 0};
  CRect r;
  it->second->GetWindowRect(&r);
  return POINT{(r.left + r.right) / 2, r.top};
}

void CToolBarWnd::OnMouseMove(UINT flags, CPoint point) {
  if (m_check.OnMouse(WM_MOUSEMOVE, flags, &point)) {
    const CRect r = m_check.GetRect();
    InvalidateRect(&r, FALSE);
  }
  if (m_layoutKind != 3) {
    // The tip itself comes from the relayed moves (500 ms of rest over the
    // registered buy-VIP area); here only the hand cursor's flag.
    m_overBuyVip = BuyVipRect().PtInRect(point) != FALSE;
  }
  CWnd::OnMouseMove(flags, point);
}

void CToolBarWnd::OnLButtonDown(UINT flags, CPoint point) {
  m_check.OnMouse(WM_LBUTTONDOWN, flags, &point);
  // m_room is tested here although Post tests it too, because the room's id is read before Post is
  // entered.
  if (m_layoutKind != 3 && BuyVipRect().PtInRect(point) && m_room)
    Post(WM_ROOM_OPENURL, static_cast<WPARAM>(m_room->RoomId()), 3);
  CWnd::OnLButtonDown(flags, point);
}

void CToolBarWnd::OnLButtonUp(UINT flags, CPoint point) {
  if (m_check.OnMouse(WM_LBUTTONUP, flags, &point)) {
    // The flag is flipped first, and ShowWhisperState then sets the check box from it, so the two
    // cannot drift apart.
    m_whisper = m_whisper ? 0 : 1;
    ShowWhisperState();
  }
  CWnd::OnLButtonUp(flags, point);
}

BOOL CToolBarWnd::OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) {
  if (m_overBuyVip) {
    ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
    // TRUE ends the cursor handling; the base would otherwise put its own cursor back.
    return TRUE;
  }
  return CWnd::OnSetCursor(wnd, hitTest, message);
}

BOOL CToolBarWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  WPARAM w = 0;
  LPARAM l = 0;
  switch (id) {
    case 1501:
      // The box's other notifications are taken without effect.
      if (HIWORD(wParam) == CBN_SELCHANGE) m_targets.Select(m_targetBox.GetCurSel());
      return TRUE;
    case 1503:
      Post(WM_ROOM_TOGGLEFONTBAR, 0, 0);
      m_fontLatched = !m_fontLatched;
      // The room shows and hides the font bar; the latch only gives the button its pressed look.
      Button(1503)->SetSelected(m_fontLatched);
      return TRUE;
    case 1506:
      OpenFacePicker();
      return TRUE;
    case 1517: {
      // The stamp names the chosen target (everybody: -1, nothing shown: -2).
      Post(WM_ROOM_SETTINGSMENU, static_cast<WPARAM>(GetChatTarget()), 7);
      return TRUE;
    }
    case 1518: {
      CRect r;
      Button(1518)->GetWindowRect(&r);
      m_features->ShowRankList(r);
      return TRUE;
    }
    case 1519:
      m_features->OpenPhonePage();
      return TRUE;
    case 1520:
      m_features->OpenRedPackets();
      return TRUE;
    case 1521:
      m_features->OpenInteractiveApps();
      return TRUE;
    case 1522:
    case 1523:
      // 1522 asks for state 2 and 1523 for state 1. The level is checked again here, as a command
      // can arrive without its button being visible.
      if (IsHighLevel(m_room ? m_room->OwnUser() : nullptr)) Post(WM_ROOM_SETONLINESTATE, id == 1522 ? 2 : 1, 0);
      return TRUE;
    case 1127:
      ToggleOverflowPanel();
      return TRUE;
    default:
      if (SettingsMenuOf(id, &w, &l)) {
        Post(WM_ROOM_SETTINGSMENU, w, l);
        return TRUE;
      }
  }
  return CWnd::OnCommand(wParam, lParam);
}

void CToolBarWnd::SetPrivateChatButton(CWnd* button) {
  m_privateButton = button;
  // Before OnCreate there is no tip window to register with; OnCreate then adds the button.
  if (button && m_tip.GetSafeHwnd()) m_tip.AddTool(button, CString(), nullptr, 0);
}

void CToolBarWnd::ShowNewWhisperNotice() {
  if (m_layoutKind == 3 || !m_privateButton || !m_privateButton->GetSafeHwnd()) return;
  CRect r;
  m_privateButton->GetWindowRect(&r);
  // Opened at once, just inside the button's top left corner, without waiting for the cursor to
  // rest there.
  m_tip.ShowNotice(CPoint(r.left + 8, r.top + 8), L"您有新的悄悄话，点击查看");
}

void CToolBarWnd::HideNewWhisperNotice() {
  if (m_tip.GetSafeHwnd()) m_tip.HideTooltip();
}

BOOL CToolBarWnd::PreTranslateMessage(MSG* msg) {
  // The tip gets each message before it is dispatched, so it also learns of moves over child
  // windows.
  if (m_layoutKind != 3 && m_tip.GetSafeHwnd()) m_tip.RelayEvent(msg);
  return CWnd::PreTranslateMessage(msg);
}

LRESULT CToolBarWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  const CBMPButton* face = Button(1506);
  // lParam names the sending switch button; only the toolbar's own face button counts.
  const bool fromFace = face && reinterpret_cast<HWND>(lParam) == face->GetSafeHwnd();
  switch (message) {
    case WM_SWITCH_DOWN:
      if (fromFace) OpenFacePicker();
      return 0;
    case WM_SWITCH_HOVER:
      // The id in wParam marks a hover passed on by the overflow strip, whose button has another
      // handle.
      if (fromFace || wParam == 1506) ShowRecentFaces();
      return 0;
    case WM_SWITCH_LEAVE:
      if (fromFace && m_recent.m_bShown && m_recent.GetSafeHwnd()) m_recent.SetFocus();
      return 0;
  }
  return CWnd::WindowProc(message, wParam, lParam);
}

}  // namespace chat
