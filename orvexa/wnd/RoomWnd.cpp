/*
 * Runs a chat room's window: a child layout window places the panels, and a room logic object,
 * made by a registered factory, handles what the window itself does not. Host data enters through
 * SetData, and Connect then starts the session. Apart from the basic window messages and a few
 * handled on the spot, a message meets the room message table, then the logic, then the default
 * procedure. Sizes flow down through MoveLayout to RecalcLayout, which derives the positions from
 * stored flags, while page links and button clicks travel up as posted messages. The window has to
 * be destroyed while layout and logic still live.
 */
#include "RoomWnd.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "BitmapPool.h"
#include "BMPButton.h"
#include "WndText.h"
#include "HtmlCtrl.h"
#include "MenuXP.h"
#include "MemberPages.h"
#include "GuideWnd.h"
#include "MemberWnd.h"
#include "RoomConfig.h"
#include "RoomMessageTable.h"
#include "SplitterControl.h"
#include "TipsWnd.h"
#include "core/AppConfig.h"
#include "core/ModuleLog.h"
#include "proto/UserData.h"
#include "uiskin/Logger.h"
#include "util/Folders.h"
#include "util/TextUtil.h"

#include <platform/dc.h>
#include <platform/nineslice.h>
#include <platform/profile.h>
#include <platform/shell.h>

namespace {

// Holds one factory for the whole process; registering again replaces the earlier one, and rooms
// already made keep the logic they have.
std::atomic<RoomLogicFactory> g_logicFactory{nullptr};
// One lock guards both hook lists, the last-frame hooks and the resource update hooks.
std::mutex g_hookLock;
// The list is a function static, so it is built on first use and a hook may be registered from
// another unit's static initialiser. Callers hold g_hookLock while they touch the returned
// reference.
std::vector<void (*)()>& LastFrameHooks() {
  static std::vector<void (*)()> hooks;
  return hooks;
}

// The logic of a room whose logic part is not built in: takes everything,
// does nothing, says so once.
class NullRoomLogic : public IRoomLogic {
 public:
  void SetData(const CString&, void*) override { Once(); }
  void Connect() override { Once(); }
  // False means not handled, so the room's WindowProc goes on to the default window procedure.
  bool OnWindowMessage(UINT, WPARAM, LPARAM, LRESULT*) override { return false; }
  void OnFrameClosing() override {}
  void OnDestroy() override {}
  void OnRoomSettingChanged(UINT) override {}
  void OnRoomSized() override {}

 private:
  // The flag is shared by all instances, so a second room without a logic adds no further log
  // line.
  static void Once() {
    static std::once_flag once;
    std::call_once(once, [] { LOGGER_ERROR(L"room logic not registered: the room window runs without a session"); });
  }
};

// SetData's whole numbers travel in the pointer value itself and are not addresses to read from;
// on a 64-bit build only the low 32 bits are kept.
int PointerInt(void* value) { return static_cast<int>(reinterpret_cast<std::intptr_t>(value)); }

// A null value becomes an empty string, so a key handed over without text clears its member.
CString TextOf(void* value) { return value ? CString(static_cast<const wchar_t*>(value)) : CString(); }

}  // namespace

// ---------------------------------------------------------------- helpers --

void RegisterRoomLogicFactory(RoomLogicFactory factory) { g_logicFactory.store(factory); }
bool HasRoomLogicFactory() { return g_logicFactory.load() != nullptr; }

// Collects the gaps by name so that a caller can report them together; an empty result means every
// registration checked here is in place.
std::vector<std::string> MissingRoomRegistrations() {
  std::vector<std::string> missing;
  if (!HasRoomLogicFactory()) missing.push_back("room logic");
  for (int slot : PartPanelSlots())
    if (!GetPanelCreator(slot)) missing.push_back("panel creator of slot " + std::to_string(slot));
  if (!HasMemberOrder()) missing.push_back("member order");
  if (!HasMemberHeadLookup()) missing.push_back("member head look-up");
  return missing;
}

// Never returns null: with no factory, or a factory that returns null, the room gets the
// do-nothing logic. The factory pointer is loaded once, so the pointer tested is the pointer
// called.
std::unique_ptr<IRoomLogic> CreateRoomLogic(IRoomWindow& window, int style) {
  if (RoomLogicFactory factory = g_logicFactory.load())
    if (auto logic = factory(window, style)) return logic;
  return std::make_unique<NullRoomLogic>();
}

// Duplicates are kept, so a hook added twice runs twice, unlike in AddResourceUpdateHook.
void AddLastFrameHook(void (*hook)()) {
  std::lock_guard<std::mutex> guard(g_hookLock);
  LastFrameHooks().push_back(hook);
}

// The list is copied under the lock and run outside it. A hook may therefore add another hook
// without deadlocking on the non-recursive mutex; the addition first runs in the next round.
void RunLastFrameHooks() {
  std::vector<void (*)()> hooks;
  {
    std::lock_guard<std::mutex> guard(g_hookLock);
    hooks = LastFrameHooks();
  }
  for (auto hook : hooks) hook();
}

// Windows gives every program that registers this same string the same number, so the text must
// stay letter for letter what the sender uses. The number is known only at run time and cannot be
// a case label.
UINT ResourceUpdateMessage() {
  static const UINT message = ::RegisterWindowMessageW(L"MorviaResourceUpdateSucced");
  return message;
}

// As with the last-frame list, the reference may be used only while g_hookLock is held.
std::vector<void (*)()>& ResourceUpdateHooks() {
  static std::vector<void (*)()> hooks;
  return hooks;
}

// The same function is stored once however often it is registered, so it runs once per update.
void AddResourceUpdateHook(void (*hook)()) {
  std::lock_guard<std::mutex> guard(g_hookLock);
  auto& hooks = ResourceUpdateHooks();
  if (std::find(hooks.begin(), hooks.end(), hook) == hooks.end()) hooks.push_back(hook);
}

// Works on a copy taken under the lock, so hooks are free to register others while they run.
void RunResourceUpdateHooks() {
  std::vector<void (*)()> hooks;
  {
    std::lock_guard<std::mutex> guard(g_hookLock);
    hooks = ResourceUpdateHooks();
  }
  for (auto hook : hooks) hook();
}

// These wrappers accept a null room and answer with null, FALSE or 0, so owners need no check of
// their own.
HWND RoomHwndOf(CChatRoomWnd* room) { return room ? room->GetRoomHwnd() : nullptr; }
const TUserData* GetOwnUserOf(CChatRoomWnd* room) { return room ? room->GetOwnUser() : nullptr; }
BOOL CanExchangeScoreOf(CChatRoomWnd* room) { return room ? room->CanExchangeScore() : FALSE; }
int RoomIdOf(CChatRoomWnd* room) { return room ? room->GetRoomId() : 0; }
// Both tests are needed: a room object exists before its window is created and can outlive it.
BOOL IRoomOwner::HasRoomWindow() const { return m_pRoom && ::IsWindow(m_pRoom->GetRoomHwnd()); }

// The line goes in as a format argument, not as the format, so percent signs in chat text stay as
// they are. The style lets a long unbroken word wrap inside the pane.
CString WrapRoomLine(const CString& html) {
  CString line;
  line.Format(
      L"<style type=\"text/css\">.STYLE1 {word-wrap:break-word;}</style><span class=\"STYLE1\">%s</span></body>",
      html.GetString());
  return line;
}

// The name is cut to 10 characters before it is escaped, so the cut cannot split an entity. "Tom &
// Jerry Smith" is first cut to "Tom & Jerr", and only then does the ampersand become an entity.
CString MakeNickHtml(const CString& name) {
  CString trimmed = name;
  trimmed.Trim();
  return CString(HtmlEscape(std::wstring(trimmed.Left(10).GetString())).c_str());
}

// Both ranges include their ends: 10000 and 19999 are not ordinary, 9999 and 20000 are.
bool IsOrdinaryRoomId(int id) { return !((id >= 10000 && id <= 19999) || (id >= 40000 && id <= 49999)); }

// Skips the first six characters and reads the rest as key=value items joined by ampersands. From
// "game:?a=1&rid=205" it reads "a=1" and "rid=205" and returns 205. The key is compared with case,
// the last rid wins, and a text without one gives 0.
std::int64_t ParseGameLinkRoomId(const CString& text) {
  std::int64_t id = 0;
  if (text.GetLength() <= 6) return 0;
  const CString params = text.Mid(6);
  int start = 0;
  // The last item has no ampersand after it, so its end becomes the text's length; start then
  // moves one past the length and the loop ends.
  while (start <= params.GetLength()) {
    int end = params.Find(L'&', start);
    if (end < 0) end = params.GetLength();
    const CString item = params.Mid(start, end - start);
    const int eq = item.Find(L'=');
    if (eq >= 0 && item.Left(eq) == L"rid") id = static_cast<std::int64_t>(TextToInt(item.Mid(eq + 1)));
    start = end + 1;
  }
  return id;
}

// ----------------------------------------------------------------- layout --

UILayoutWnd::UILayoutWnd(int style)
    : m_style(style), m_store(std::make_unique<UIStore>(std::make_unique<UIFactory>(style, this))) {
  if (style == 2) m_luckyStrip = TRUE;
}

UILayoutWnd::~UILayoutWnd() {
  // The panels and the factory go first, then the layout's own controls.
  m_store.reset();
  m_activeVideo.reset();
  m_tabMembers.reset();
  m_tabGifts.reset();
  m_splitter.reset();
  m_tips.reset();
}

// Returning -1 makes the window's creation fail, which in turn fails the creation of the room
// window.
int UILayoutWnd::OnCreate(LPCREATESTRUCTW cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  // The store learns the room before CreatePanels, so the room is already known while the panels
  // are being made.
  m_store->SetRoom(m_pRoom);
  m_store->CreatePanels();
  if (HasSplitter()) {
    // The tips window is a popup, not a child: it is placed in screen coordinates and does not
    // move or hide along with the room by itself. RecalcLayout and the WM_ROOM_SHOWFRAME branch do
    // that for it.
    m_tips = std::make_unique<CTipsWnd>();
    m_tips->CreateEx(WS_EX_TOOLWINDOW, nullptr, nullptr, WS_POPUP, CRect(0, 0, 0, 0), this, 0);
    // The divider between the two chat panes: dragged to share the height
    // between them, with the skin's grip in its middle.
    m_splitter = std::make_unique<CSplitterControl>();
    m_splitter->m_bMovable = TRUE;
    LoadPooledBitmap(GetSkinFolder() + L"controls/spliter/sliderDown.bmp", &m_splitter->m_bmpGrip);
    m_splitter->Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), this, kCtlSplitter);
    m_activeVideo = std::make_unique<CBMPButton>();
    // The button's id depends on the style, 102 for style 0 and 104 otherwise; OnCommand tests for
    // the same pair, so the two places must change together.
    m_activeVideo->Create(L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), this, m_style == 0 ? 102 : 104);
    m_activeVideo->SetBitmap(L"PVideo/btnActiveVideo.bmp", 4);
    // Stays hidden until ShowActiveVideoButton asks for it.
    m_activeVideo->ShowWindow(SW_HIDE);
  }
  if (m_style == 2) {
    // The member list and gift tabs, the member list first.
    auto tab = [&](UINT id, const wchar_t* text) {
      auto button = std::make_unique<CBMPButton>();
      button->Create(text, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, CRect(0, 0, 0, 0), this, id);
      button->SetBitmap(L"ChatRoomE/button_tab.bmp", 4);
      return button;
    };
    // The ids 100 and 101 are what OnCommand recognises as the two tabs.
    m_tabMembers = tab(100, L"成员列表");
    m_tabGifts = tab(101, L"发送礼物");
    // Calls the handler directly to select the member tab. It has to follow the panels and both
    // tabs, because it shows or hides the first and marks the second.
    OnCommand(100, 0);
  }
  return 0;
}

void UILayoutWnd::ShowFontBar(BOOL show) {
  if (m_style == 3) return;
  // Only the flag is stored here; ComputePlacement hands it to the layout calculation, which makes
  // or removes the room for the bar.
  m_fontBar = show;
  RecalcLayout();
}

void UILayoutWnd::ShowCheckWnd(BOOL show) {
  if (m_style == 3) return;
  // Works like the font bar: the flag feeds ComputePlacement and the new layout follows at once.
  m_luckyPick = show;
  RecalcLayout();
}

void UILayoutWnd::ShowLuckyReward(BOOL show) {
  // The window follows every call: the ten-seat layout counts its strip as
  // shown from the start while the panel store made it hidden.
  if (m_style == 3) return;
  // The flag is kept as well as applied, because RecalcLayout sets the strip's visibility from it
  // again in the styles other than 2 and 3.
  m_luckyStrip = show;
  if (CWnd* strip = m_store->GetLivePanel(kSlotLuckyStrip)) strip->ShowWindow(show ? SW_SHOWNA : SW_HIDE);
}

void UILayoutWnd::ShowTips(BOOL show, CString text) {
  // Hiding tips that are already hidden does nothing, but showing them while shown goes through,
  // which is how a new text replaces the old one.
  if (!m_tips || !m_tips->GetSafeHwnd() || (!m_tipsShown && !show)) return;
  m_tipsShown = show;
  m_tips->ShowWindow(show ? SW_SHOWNA : SW_HIDE);
  m_tips->SetNameText(text);
  CRect rc;
  m_tips->GetClientRect(&rc);
  m_tips->Render(rc.Width());
}

CString UILayoutWnd::GetTipsText() const { return m_tips ? m_tips->GetNameText() : CString(); }

void UILayoutWnd::ShowLayout(BOOL show) {
  // Styles 2 and 3 ignore the request and their layout window stays as it is.
  if (m_style != 2 && m_style != 3) ::ShowWindow(m_hWnd, show ? SW_SHOW : SW_HIDE);
}

void UILayoutWnd::MoveLayout(int x, int y, int width, int height) {
  if (GetSafeHwnd()) MoveWindow(x, y, width, height, TRUE);
}

void UILayoutWnd::AddSplitterOffset(int delta) {
  // Drags add up: +20 followed by -5 leaves 15. The sum is stored, so later resizes still start
  // from the divider place the user chose.
  m_splitterOffset += delta;
  RecalcLayout();
}

// Gathers size, flags and present panels and leaves the arithmetic to ComputeLayout. It moves
// nothing, so OnPaint can call it to find the coordinates the last layout pass used.
LayoutPlacement UILayoutWnd::ComputePlacement() const {
  LayoutInput in;
  CRect rc;
  if (GetSafeHwnd()) GetClientRect(&rc);
  in.width = rc.Width();
  in.height = rc.Height();
  in.fontBar = m_fontBar;
  in.luckyPick = m_luckyPick;
  in.splitterOffset = m_splitterOffset;
  // Starts after the video slots, since videos are reached through GetVideoWnd. A panel counts as
  // present once its object exists, even if it has no window.
  for (int slot = kSlotLocalPreview; slot < kSlotCount; ++slot) in.present[slot] = m_store->GetPanel(slot) != nullptr;
  // The cast gives null when there is no first video or it has no picture size; the input's own
  // defaults then stand.
  if (auto* video = dynamic_cast<IVideoPictureSize*>(m_store->GetVideoWnd(0))) {
    const SIZE size = video->GetPictureSize();
    in.videoPictureWidth = size.cx;
    in.videoPictureHeight = size.cy;
  }
  return ComputeLayout(m_style, in);
}

void UILayoutWnd::ShowActiveVideoButton(BOOL show) {
  if (m_activeVideo && m_activeVideo->GetSafeHwnd()) m_activeVideo->ShowWindow(show ? SW_SHOWNA : SW_HIDE);
}

CWnd* UILayoutWnd::GetActiveVideoButton() const { return m_activeVideo.get(); }

void UILayoutWnd::RecalcLayout() {
  // Setters may call this before the window exists. Their flags are stored already, so the first
  // pass with a window picks them up.
  if (!m_store || !GetSafeHwnd()) return;
  const LayoutPlacement p = ComputePlacement();
  for (const auto& [slot, box] : p.panels) {
    CWnd* wnd = nullptr;
    // The placement list mixes panel slots with control ids, so the control ids are sorted out
    // first and the rest is looked up in the store.
    if (slot == kCtlSplitter)
      wnd = m_splitter.get();
    else if (slot == kCtlActiveVideo)
      wnd = m_activeVideo.get();
    else if (slot == kCtlTabMembers)
      wnd = m_tabMembers.get();
    else if (slot == kCtlTabGifts)
      wnd = m_tabGifts.get();
    else
      wnd = m_store->GetPanel(slot);
    // Controls that this style never made are null here and their boxes are passed over.
    if (wnd && wnd->GetSafeHwnd()) wnd->MoveWindow(box.x, box.y, box.cx, box.cy, TRUE);
    // Placed chat panels show their last lines again (a splitter drag
    // shrinks or grows them under their readers).
    if (auto* views = dynamic_cast<IScrollsToEnd*>(wnd); views && wnd->GetSafeHwnd()) views->ScrollViewsToEnd();
  }
  // Bounded by both counts, as the placement and the store need not hold the same number of
  // videos.
  for (int i = 0; i < static_cast<int>(p.videos.size()) && i < m_store->GetVideoCount(); ++i) {
    CWnd* video = m_store->GetVideoWnd(i);
    if (!video || !video->GetSafeHwnd()) continue;
    auto* overlays = dynamic_cast<IVideoPictureSize*>(video);
    // The corner is set before the move and the overlays are updated after it, when the video
    // already stands at its new place.
    if (overlays && i < static_cast<int>(p.videoCorners.size())) overlays->SetPopOutCorner(p.videoCorners[i]);
    video->MoveWindow(p.videos[i].x, p.videos[i].y, p.videos[i].cx, p.videos[i].cy, TRUE);
    if (overlays) overlays->UpdateOverlayPositions();
  }
  if (m_style == 2)
    if (CWnd* gifts = m_store->GetLivePanel(kSlotGiftPanel)) gifts->ShowWindow(SW_SHOW);
  // Styles 2 and 3 end here; the divider's range, the strip's visibility and the tips banner below
  // concern only the other styles.
  if (m_style == 3 || m_style == 2) return;
  if (m_splitter && m_splitter->GetSafeHwnd()) {
    // The range the divider may be dragged in belongs to the current window size, so it is renewed
    // in each pass.
    m_splitter->m_nMin = p.splitterMin;
    m_splitter->m_nMax = p.splitterMax;
  }
  if (CWnd* strip = m_store->GetLivePanel(kSlotLuckyStrip)) strip->ShowWindow(m_luckyStrip ? SW_SHOWNA : SW_HIDE);
  if (const PanelBox* view = p.Find(kSlotPublicView); view && m_tips && m_tips->GetSafeHwnd()) {
    // The view's box is in client coordinates while the popup needs screen coordinates, hence the
    // conversion before the banner box is worked out.
    POINT origin{view->x, view->y};
    ::ClientToScreen(m_hWnd, &origin);
    const PanelBox b = TipsBannerBox({origin.x, origin.y, view->cx, view->cy});
    m_tips->MoveWindow(b.x, b.y, b.cx, b.cy, TRUE);
  }
}

// Hides and shows each live pane to have it come up afresh. Afterwards the pane is shown even if
// it was hidden before.
void UILayoutWnd::ReshowChatPanes() {
  for (int slot : {kSlotPublicView, kSlotSecondaryPane})
    if (CWnd* pane = m_store->GetLivePanel(slot)) {
      pane->ShowWindow(SW_HIDE);
      pane->ShowWindow(SW_SHOW);
    }
}

void UILayoutWnd::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  // The panes are placed first and shown again afterwards, so they reappear at their new size.
  RecalcLayout();
  if (HasSplitter()) ReshowChatPanes();
  if (m_style == 3) Invalidate(TRUE);
}

void UILayoutWnd::PaintVideoRowFrame(CDC& dc, int x0) {
  // The picture's size is measured once a process and used for every room.
  static SIZE measured{-1, -1};
  // A failed load leaves the flag false: no frame is drawn this time and the next paint tries
  // again.
  if (!m_videoRowFrameLoaded)
    m_videoRowFrameLoaded = LoadPooledBitmap(GetSkinFolder() + L"ChatRoomH/video_bg.bmp", &m_videoRowFrame) != FALSE;
  if (!m_videoRowFrameLoaded) return;
  // A negative width marks the size as not yet measured.
  if (measured.cx < 0) {
    const CSize size = m_videoRowFrame.GetSize();
    measured = SIZE{size.cx, size.cy};
  }
  // From (x0 - 15, 63) to (x0 + 841, 315); borders 5 left, 7 right, 5 at the
  // top and 21 at the bottom keep their size, the rest stretches.
  const int left = x0 - 15, top = 63;
  for (const platform::FramePiece& p :
       platform::NinePieces(measured, SIZE{856, 252}, platform::NinePieceInsets{5, 5, 7, 21}))
    m_videoRowFrame.Draw(&dc, left + p.target.left, top + p.target.top, p.target.right - p.target.left,
                         p.target.bottom - p.target.top, p.source.left, p.source.top, p.source.right - p.source.left,
                         p.source.bottom - p.source.top);
}

void UILayoutWnd::OnPaint() {
  // Constructed even for style 3, which draws nothing: beginning and ending the paint validates
  // the update region, and without that Windows would keep sending WM_PAINT.
  CPaintDC dc(this);
  if (m_style == 3) return;
  CRect rc;
  GetClientRect(&rc);
  dc.FillSolidRect(&rc, RoomBackColor());
  if (m_style == 4) {
    // White block of 250 by 55 in the bottom left corner; the caption box below it in the code is
    // the top right strip, 242 wide and 25 high.
    dc.FillSolidRect(0, rc.Height() - 55, 250, 55, RGB(255, 255, 255));
    CRect caption(rc.Width() - 242, 0, rc.Width(), 25);
    dc.SetBkMode(TRANSPARENT);
    dc.DrawText(L"房间主题", -1, &caption, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_WORD_ELLIPSIS);
  }
  // The frame hangs on the video row's x, which is computed anew here because no placement is
  // stored between passes.
  if (m_style == 1) PaintVideoRowFrame(dc, ComputePlacement().videoRowX);
  if (m_style == 0) {
    const LayoutPlacement p = ComputePlacement();
    if (!p.videos.empty()) {
      // Fills white from one pixel under the third video down to the window's bottom. With that
      // video at y 400 and 180 high, the fill starts at 581.
      const int top = p.videos[2].y + p.videos[2].cy + 1;
      dc.FillSolidRect(0, top, p.videos[0].cx + 1, rc.Height() - top, RGB(255, 255, 255));
    }
  }
}

BOOL UILayoutWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  if (m_style == 2 && (id == 100 || id == 101)) {
    // Both panels share the tab area, so one is shown as the other is hidden. Either may be
    // missing, and the tab buttons are marked all the same.
    m_selectedTab = static_cast<int>(id);
    CWnd* members = m_store->GetLivePanel(kSlotMemberPanel);
    CWnd* gifts = m_store->GetLivePanel(kSlotGiftPanel);
    if (members) members->ShowWindow(id == 100 ? SW_SHOWNA : SW_HIDE);
    if (gifts) gifts->ShowWindow(id == 101 ? SW_SHOW : SW_HIDE);
    // The chosen tab is drawn pressed.
    if (m_tabMembers) m_tabMembers->SetSelected(id == 100);
    if (m_tabGifts) m_tabGifts->SetSelected(id == 101);
    return TRUE;
  }
  if (HasSplitter() && id == static_cast<UINT>(m_style == 0 ? 102 : 104)) {
    // The click is posted on to the room under the same id, where the logic gets it; without a
    // room window it is dropped, yet still counts as handled.
    if (HasRoomWindow()) ::PostMessageW(RoomHwndOf(m_pRoom), WM_COMMAND, MAKEWPARAM(id, 0), 0);
    return TRUE;
  }
  return CWnd::OnCommand(wParam, lParam);
}

BOOL UILayoutWnd::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  // The control id is checked first because lParam may be read as a SplitterMoveNotify only when
  // the divider sent the message.
  if (HasSplitter() && LOWORD(wParam) == kCtlSplitter && lParam) {
    const auto* notify = reinterpret_cast<const SplitterMoveNotify*>(lParam);
    if (notify->hdr.code == SPLITTER_MOVED) AddSplitterOffset(notify->delta);
  }
  return CWnd::OnNotify(wParam, lParam, result);
}

LRESULT UILayoutWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Here wParam is a ShowWindow command. It reaches the tips only if they are meant to be shown,
  // so a returning frame does not bring up tips that were hidden.
  if (m_style != 3 && message == WM_ROOM_SHOWFRAME) {
    if (HasSplitter()) ReshowChatPanes();
    if (m_tipsShown && m_tips && m_tips->GetSafeHwnd()) m_tips->ShowWindow(static_cast<int>(wParam));
    for (int i = 0; i < m_store->GetVideoCount(); ++i)
      if (CWnd* video = m_store->GetVideoWnd(i); video && video->GetSafeHwnd())
        video->PostMessage(WM_ROOM_SHOWFRAME, wParam, lParam);
    return 0;
  }
  // Windows sends a child no WM_MOVE when only its ancestor moves, so the videos are told by hand.
  // The layout pass then brings the tips popup to the new screen position.
  if (m_style != 3 && message == WM_ROOM_MOVED) {
    for (int i = 0; i < m_store->GetVideoCount(); ++i)
      if (CWnd* video = m_store->GetVideoWnd(i); video && video->GetSafeHwnd())
        video->PostMessage(WM_MOVE, wParam, lParam);
    RecalcLayout();
    return 1;
  }
  // Taking the payload makes this branch the owner of the text, so lParam must not be used again;
  // the calls to the base class below pass 0 in its place.
  if (m_style != 3 && message == WM_ROOM_CHATLINK) {
    // A page command: its owned text (lParam) travels on with it.
    std::unique_ptr<CString> text = platform::TakePayload<CString>(lParam);
    if (m_style == 2 && wParam == 42) {
      // Fewer than four characters cannot hold the "game" prefix tested next, so the command ends
      // here; the text is freed on return.
      if (!text || text->GetLength() <= 3) return 0;
      if (text->Left(4) != L"game") return CWnd::WindowProc(message, wParam, 0);
      const std::int64_t gameRoom = ParseGameLinkRoomId(*text);
      if (auto* host = dynamic_cast<IGameHost*>(m_store->GetPanel(kSlotGameHost))) {
        host->OpenGame(gameRoom);
      } else {
        // A layout without the game panel (its plug-in) opens no game.
        static std::once_flag once;
        std::call_once(once, [] { LOGGER_WARN(L"room: no game panel in this room: game links are not opened"); });
      }
      return 1;
    }
    // Ownership moves to the posted message when there is a text. If the room window is gone, the
    // text is freed when this function returns.
    if (HasRoomWindow()) {
      if (text)
        platform::PostMessageOwned(RoomHwndOf(m_pRoom), message, wParam, std::move(text));
      else
        ::PostMessageW(RoomHwndOf(m_pRoom), message, wParam, 0);
    }
    return CWnd::WindowProc(message, wParam, 0);
  }
  return CWnd::WindowProc(message, wParam, lParam);
}

// ------------------------------------------------------------ room window --

CChatRoomWnd::CChatRoomWnd(int style) : m_style(style) {
  GetDocumentsFolder(L"/morvia/", true);
  switch (style) {
    case 0:
      m_layout = std::make_unique<UILayoutWndV>();
      break;
    case 1:
      m_layout = std::make_unique<UILayoutWndH>();
      break;
    case 2:
      m_layout = std::make_unique<UILayoutWndT>();
      break;
    case 3:
      m_layout = std::make_unique<UILayoutWndG>();
      break;
    case 4:
      m_layout = std::make_unique<UILayoutWndH2>();
      break;
    case 5:
      m_layout = std::make_unique<UILayoutWndC>();
      break;
    // An unknown style leaves the room without a layout; the object still exists, but OnCreate
    // then refuses to make the window.
    default:
      break;
  }
  // Must happen before the layout window is created, since its OnCreate passes the room on to the
  // panel store.
  if (m_layout) m_layout->SetRoom(this);
  CRoomConfig::Instance();
  // Made after the layout, so the panel store can already be reached through the window, though no
  // panel has a window yet.
  m_logic = CreateRoomLogic(*this, style);
  m_videoSlots = InitialVideoSlots();
}

CChatRoomWnd::~CChatRoomWnd() {
  // Destroyed here, while layout and logic still exist, because OnDestroy uses both. In this
  // destructor's body the virtual handlers of this class are still the ones called.
  if (m_hWnd) DestroyWindow();
  CString rank;
  // The rank page is kept per room id, so only this room's copy is deleted.
  rank.Format(L"%s/room_%d_rank.html", GetResDataFolder().GetString(), m_roomId);
  DeleteFileW(rank);
  // The panels go before the logic, so the logic is still there while they are torn down.
  m_layout.reset();
  m_logic.reset();
}

const AppModuleEntry* CChatRoomWnd::GetEntryTable() { return RoomModuleEntry(); }

// Null when the style gave no layout, which is why callers test the store first.
UIStore* CChatRoomWnd::GetUIStore() { return m_layout ? m_layout->GetStore() : nullptr; }
ILayoutBase* CChatRoomWnd::GetLayout() { return m_layout.get(); }

int CChatRoomWnd::OnCreate(LPCREATESTRUCTW cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  // From here on the log is the room's: its day files "chatroom<date>.log",
  // its levels from the room's version file (the program's when missing).
  ApplyModuleLog(L"chatroom", {GetKtvResFolder() + L"ver.xml", GetExeFolder() + L"ver.xml"});
  if (!m_layout) return -1;
  if (!m_layout->CreateEx(0, nullptr, L"Layoutwnd", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                          CRect(0, 0, 0, 0), this, static_cast<UINT>(GetTickCount())))
    return -1;
  m_videoSlots = InitialVideoSlots();
  // The layout's CreateEx ran its OnCreate before returning, so the panels exist by the time the
  // logic is told.
  if (m_logic) m_logic->OnPanelsCreated();
  if (m_style != 3) NavigateWebPage(L"about:blank");
  LOGGER_DEBUG(L"CChatRoomWnd::OnCreate End");
  return 0;
}

// Without a live web panel, or with one that is no HTML control, the address is dropped silently.
void CChatRoomWnd::NavigateWebPage(const CString& url) {
  UIStore* store = GetUIStore();
  if (auto* page = dynamic_cast<CHtmlCtrl*>(store ? store->GetLivePanel(kSlotWebPage) : nullptr)) page->Navigate(url);
}

bool CChatRoomWnd::IsInWebPage(HWND hwnd) {
  UIStore* store = GetUIStore();
  CWnd* page = store ? store->GetLivePanel(kSlotWebPage) : nullptr;
  // IsChild matches windows at any depth, so the windows nested inside the web control count as
  // the page too.
  return page && hwnd && (hwnd == page->GetSafeHwnd() || ::IsChild(page->GetSafeHwnd(), hwnd));
}

// The room id is appended straight to the configured base, which therefore has to end where the id
// belongs. A base ending in "rid=" gives "rid=123&sessionId=abc" for room 123 and session "abc". A
// missing setting gives an empty string, and Connect then loads nothing.
CString CChatRoomWnd::GameRoomPageUrl() const {
  const CString base = g_pAppConfig ? g_pAppConfig->GetValue(L"roomgame") : CString();
  if (base.IsEmpty()) return CString();
  CString url;
  url.Format(L"%s%d&sessionId=%s", base.GetString(), m_roomId, m_sessionId.GetString());
  return url;
}

// The key decides how the value is read: as a number held in the pointer, as text or as a record.
// Texts and the game list are copied, but the user record, the system configuration and the
// keyword filter are kept as plain pointers and must outlive their use here.
void CChatRoomWnd::SetData(CString key, void* value) {
  if (key == L"ROOM_ID") {
    m_roomId = PointerInt(value);
  } else if (key == L"INIT_USERDATA") {
    // OnDestroy still reads this record to save the settings, so it has to stay valid until the
    // window is destroyed.
    m_ownUser = static_cast<const TUserData*>(value);
    if (m_ownUser) {
      m_ownText = m_ownUser->userData;
      m_ownPoints = m_ownUser->points;
      m_ownCoins = m_ownUser->coins;
      // Posted rather than sent, so the message is handled after this call, including the logic's
      // own SetData, has returned.
      if (LoadRoomConfig(m_ownUser->idText)) PostMessage(WM_USER + 371, 0, 0);
    }
  } else if (key == L"Session_ID") {
    m_sessionId = TextOf(value);
  } else if (key == L"ROOM_TYPE") {
    m_roomType = PointerInt(value);
  } else if (key == L"VOTESCORE_URL") {
    m_voteScoreUrl = TextOf(value);
  } else if (key == L"inroom_msg") {
    m_inRoomMsg = TextOf(value);
  } else if (key == L"roompic") {
    m_roomPic = TextOf(value);
  } else if (key == L"uploadroompic") {
    m_uploadRoomPic = TextOf(value);
  } else if (key == L"grade_Info") {
    m_gradeInfo = TextOf(value);
  } else if (key == L"sysconfig") {
    m_sysConfig = static_cast<const SysConfig*>(value);
  } else if (key == L"keyword_filter") {
    m_keywordFilter = value;
  } else if (key == L"LOBBY_HWND") {
    m_lobbyHwnd = static_cast<HWND>(value);
  } else if (key == L"msgauthurl") {
    m_msgAuthUrl = TextOf(value);
  } else if (key == L"AJUST_TOOLBAR_AND_CHARM") {
    if (UIStore* store = GetUIStore(); store && m_hWnd)
      for (int i = 0; i < 3; ++i)
        if (auto* video = dynamic_cast<IVideoPictureSize*>(store->GetVideoWnd(i))) video->UpdateOverlayPositions();
  } else if (key == L"GAME_INFO") {
    // A null value leaves the earlier list as it was.
    if (value) m_games = *static_cast<const std::map<CString, IE_GAMEINFO>*>(value);
  } else if (key == L"GAME_URL") {
    m_gameUrl = TextOf(value);
    if (!m_gameUrl.IsEmpty()) NavigateWebPage(m_gameUrl);
  }
  // Every key goes on to the logic, known or not, and only after the window has stored it, so the
  // logic finds the new value in place.
  if (m_logic) m_logic->SetData(key, value);
}

void CChatRoomWnd::Connect() {
  // The game room's page and the ten-seat room's game page (which gives the
  // game command that loads the plug-in) carry the room id and session id,
  // so their address is built here, once the host has handed both over.
  // A game frame given its own page (GAME_URL) keeps it.
  if (!m_connected && (m_style == 2 || (m_style == 3 && m_gameUrl.IsEmpty()))) {
    const CString url = GameRoomPageUrl();
    if (!url.IsEmpty()) NavigateWebPage(url);
  }
  m_connected = true;
  if (m_logic) m_logic->Connect();
}

void CChatRoomWnd::AddChatLine(const CString& html, int lineType) {
  if (UIStore* store = GetUIStore()) store->RouteChatLine(WrapRoomLine(html), lineType, IsRoomHidden());
}

void CChatRoomWnd::HostCommand(const CString& command, std::intptr_t param) {
  // The room id goes along as the third value, so the host can tell which room is calling.
  if (m_host) m_host(command, param, m_roomId);
}

void CChatRoomWnd::SetTabText(const CString& text) {
  if (m_frameDialog) {
    if (auto* dialog = dynamic_cast<CChatRoomDlg*>(GetParent()))
      dialog->SetData(L"room_title", const_cast<wchar_t*>(text.GetString()));
    // In a frame dialog the host is not asked for a tab, even when the parent turns out to be
    // another kind of window.
    return;
  }
  // The host copies the text during the call; the handle fits the host's
  // third value (window handles are small numbers).
  if (m_host)
    m_host(L"ADD_APP_TAB_ITEM", reinterpret_cast<std::intptr_t>(text.GetString()),
           static_cast<int>(reinterpret_cast<std::intptr_t>(m_hWnd)));
}

BOOL CChatRoomWnd::IsRoomHidden() {
  // A room without a window counts as hidden. A minimised parent still carries the visible style,
  // so it has to be tested separately.
  if (!m_hWnd) return TRUE;
  HWND parent = ::GetParent(m_hWnd);
  return !::IsWindowVisible(m_hWnd) || (parent && ::IsIconic(parent));
}

BOOL CChatRoomWnd::RequireVip(const CString& refusalText) {
  // Passes from level 3 upwards. Without a user record the answer is a refusal, and an empty text
  // refuses without a chat line.
  if (m_ownUser && m_ownUser->GetRoomLevel() > 2) return TRUE;
  if (!refusalText.IsEmpty()) AddChatLine(refusalText, 13);
  return FALSE;
}

// The record's first level (index and raw code) is its room level pair
// (roomLevelIndex, roomLevelCode), the second its lobby pair.
BOOL CChatRoomWnd::CanExchangeScore() const {
  // The order matters: code 210 passes in any room and the listed codes fail in any room, before
  // room and level are looked at. With another code and a lobby index of 7, room 12345 gives TRUE,
  // while room 20000, being ordinary, gives FALSE.
  if (!m_ownUser) return FALSE;
  const int code = m_ownUser->lobbyLevelCode;
  if (code == 210) return TRUE;
  if (code == 310 || code == 410 || code == 510 || code == 610 || code == 710 || code == 810) return FALSE;
  if (IsOrdinaryRoomId(m_roomId)) return FALSE;
  const int role = m_ownUser->GetRoleLevel(), index = m_ownUser->lobbyLevelIndex;
  return (role >= 6 && role <= 12) || (index >= 6 && index <= 12);
}

BOOL CChatRoomWnd::IsOfficialUser(const TUserData* user) {
  // Either the level code or one of the three levels is enough.
  if (!user) return FALSE;
  const int level = user->GetRoomLevel();
  return user->roomLevelCode == 1830 || level == 20 || level == 21 || level == 27;
}

void CChatRoomWnd::BeforeFrameCloses() {
  // Without a window the frame's closing is not reported to the logic.
  if (m_logic && m_hWnd) m_logic->OnFrameClosing();
}

namespace {
// The room guide is shown once a process: the lobby marks it as shown when
// the first room sends "SHOW_ROOM_GUIDE", and rooms are its only senders.
bool g_roomGuideShown = false;

// The lobby's sign-in count of the user before this sign-in (the lobby has
// already counted this one in login.dat).
int EarlierSignIns(const CString& idText) {
  // The folder the lobby counts in (one place names it for both).
  const CString file = PathJoin(GetUserDocumentsFolder(idText), L"login.dat");
  const int count = static_cast<int>(::GetPrivateProfileIntW(L"LOGIN", L"Count", 0, file));
  // A count of 1 gives 0, and so does a missing file, whose default of 0 would otherwise give -1.
  return std::max(0, count - 1);
}
}  // namespace

// Checks the conditions, makes the guide window on first use and stretches it over the main
// window. The shown flag is set only once the window is up, so a failed creation can be tried
// again later.
bool CChatRoomWnd::ShowRoomGuide() {
  if (!m_hWnd ||
      !ShouldShowRoomGuide(m_ownUser != nullptr, m_host != nullptr, m_ownUser ? EarlierSignIns(m_ownUser->idText) : 1,
                           g_roomGuideShown, m_ownUser ? m_ownUser->lobbyLevelIndex : 0))
    return false;
  if (!m_guide) {
    m_guide = std::make_unique<CRoomGuideWnd>();
    m_guide->SetRoom(this);
  }
  // The guide object is reused between calls, so it is put back to its first step.
  m_guide->m_step = 0;
  CRect main;
  ::GetWindowRect(::GetAncestorTopLevel(m_hWnd), &main);
  if (!m_guide->GetSafeHwnd() &&
      !m_guide->Create(this, GetSkinFolder() + L"guide/black_bg.png", CString(), main.Width(), main.Height(), main))
    return false;
  // A window kept from an earlier call still has its old place, so the main window's rectangle is
  // applied in either case, and the size fields are set before the redraw.
  m_guide->MoveWindow(main.left, main.top, main.Width(), main.Height(), TRUE);
  m_guide->m_nWidth = main.Width();
  m_guide->m_nHeight = main.Height();
  m_guide->UpdateLayered();
  m_guide->ShowWindow(SW_SHOWNA);
  g_roomGuideShown = true;
  if (m_host) m_host(L"SHOW_ROOM_GUIDE", 0, m_roomId);
  return true;
}

void CChatRoomWnd::FlashFrameWindow() {
  // Climbs to the outermost window, as only a top-level one has a caption or taskbar button to
  // flash.
  HWND top = m_hWnd;
  while (top && ::GetParent(top)) top = ::GetParent(top);
  if (top) ::FlashWindow(top, TRUE);
}

// Only writes to the log and changes nothing. The second line also appears when the record is
// there but the store or the chat input is missing, so its pointer need not be null.
void CChatRoomWnd::CheckOwnUserData(const TUserData* tableRecord) {
  if (!m_ownUser) {
    LOGGER_ERROR("m_puserdata is null");
    return;
  }
  UIStore* store = GetUIStore();
  if (!tableRecord || !store || !store->GetLivePanel(kSlotChatInput))
    LOGGER_ERROR("pdata=%p", static_cast<const void*>(tableRecord));
}

UINT CChatRoomWnd::ShowChatSettingsMenu() {
  CRoomConfig* config = CRoomConfig::Instance();
  CMenuXP menu;
  auto* props = new CMenuXP();
  int count = 0;
  const RoomSettingItem* items = RoomSettingItems(&count);
  for (int i = 0; i < count; ++i) {
    CMenuXP& target = items[i].inPropsMenu ? *props : menu;
    target.AppendText(items[i].command, items[i].caption);
    // Each table row points to the settings field it stands for, so the tick always shows the
    // current value.
    if (config->*(items[i].field)) target.CheckMenuItem(items[i].command, MF_CHECKED);
    // The separators are tied to command ids, not to positions, so they move along if the table is
    // reordered.
    if (items[i].command == 32811) menu.AppendSeparator();
    if (items[i].command == 32953) menu.AppendSeparator();
  }
  // The props sub-menu ends the menu, after the separator that follows the
  // horn sound.
  menu.AppendPopup(props, new CMenuXPText(0, L"屏蔽道具..."));
  const UINT chosen = TrackMenu(menu);
  // 0 means the menu was closed without a choice. A flipped setting reaches the logic at once but
  // is saved only for a known user, as the file goes by the user's id.
  if (chosen && FlipRoomSetting(*config, chosen)) {
    if (m_logic) m_logic->OnRoomSettingChanged(chosen);
    if (m_ownUser) SaveRoomConfig(m_ownUser->idText);
  }
  return chosen;
}

UINT CChatRoomWnd::TrackMenu(CMenuXP& menu) {
  // A chooser, when set, decides in place of the menu on screen.
  if (m_menuChooser) return m_menuChooser(menu);
  POINT at{0, 0};
  ::GetCursorPos(&at);
  // TPM_RETURNCMD makes the call return the chosen command instead of posting a WM_COMMAND, which
  // is why the caller can act on the result.
  return menu.TrackPopupMenu(TPM_RETURNCMD | TPM_NONOTIFY, at.x, at.y, this);
}

void CChatRoomWnd::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  // The layout covers the whole client area, whatever size the message
  // carries: the frame shown again after a restore posts a WM_SIZE of
  // 0 x 0 only to have the room laid out anew.
  CRect client;
  GetClientRect(&client);
  if (m_layout) m_layout->MoveLayout(0, 0, client.Width(), client.Height());
  UIStore* store = GetUIStore();
  if (auto* video = dynamic_cast<IVideoPictureSize*>(store ? store->GetVideoWnd(0) : nullptr))
    m_videoSlots = FloatingVideoSlots(video->GetPictureSize().cx);
  // Told last, when the layout and the floating slots already have their new places.
  if (m_logic) m_logic->OnRoomSized();
  // The guide over the main window takes its new size and places again.
  if (m_guide && m_guide->GetSafeHwnd()) {
    CRect main;
    ::GetWindowRect(::GetAncestorTopLevel(m_hWnd), &main);
    m_guide->MoveWindow(main.left, main.top, main.Width(), main.Height(), TRUE);
    m_guide->m_nWidth = main.Width();
    m_guide->m_nHeight = main.Height();
    m_guide->UpdateLayered();
  }
}

POINT CChatRoomWnd::FloatSlotPlace(int index) const {
  POINT at{0, 0};
  // Slots are stored relative to the room's client area. With its origin at screen point (100,
  // 50), slot (20, 30) lands at (120, 80); an index out of range gives the origin itself.
  if (m_hWnd) ::ClientToScreen(m_hWnd, &at);
  if (index < 0 || index >= static_cast<int>(m_videoSlots.size())) return at;
  return POINT{at.x + m_videoSlots[index].x, at.y + m_videoSlots[index].y};
}

void CChatRoomWnd::OnMove(int x, int y) {
  CWnd::OnMove(x, y);
  // Posted, so the layout places its windows after the move has been dealt with.
  if (m_layout && m_layout->GetSafeHwnd()) m_layout->PostMessage(WM_ROOM_MOVED, x, y);
}

void CChatRoomWnd::OnPaint() {
  CPaintDC dc(this);
  CRect rc;
  GetClientRect(&rc);
  dc.FillSolidRect(&rc, RoomBackColor());
}

void CChatRoomWnd::OnDestroy() {
  // WM_DESTROY reaches a parent before its children, so the panels still have their windows while
  // the logic shuts down and the member list is cleared.
  if (m_logic) m_logic->OnDestroy();
  if (m_ownUser && !m_ownUser->idText.IsEmpty()) SaveRoomConfig(m_ownUser->idText);
  if (UIStore* store = GetUIStore())
    if (IMemberPanel* members = store->GetMemberPanel()) members->ClearUsers();
  CWnd::OnDestroy();
  // Sent last, when the room has finished its own part of the teardown.
  HostCommand(L"ROOM_CLOSE", 0);
}

LRESULT CChatRoomWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // These go straight to the base class, which calls the On... handlers; the table and the logic
  // do not see them here. The logic hears of resizing and destruction through OnRoomSized and
  // OnDestroy instead.
  switch (message) {
    case WM_CREATE:
    case WM_DESTROY:
    case WM_SIZE:
    case WM_MOVE:
    case WM_PAINT:
    case WM_ERASEBKGND:
      return CWnd::WindowProc(message, wParam, lParam);
    default:
      break;
  }
  if (message == ResourceUpdateMessage()) {
    RunResourceUpdateHooks();
    return 1;
  }
  // The room tab's star and the chat pane's favourite button (lParam 1 add,
  // 0 remove): the lobby keeps the favourites and answers with the result.
  if (message == WM_COMMAND && LOWORD(wParam) == kCollectRoomCommand) {
    // Handled before the table and the logic, so neither sees this command; other commands, such
    // as the layout's forwarded button clicks, go on below.
    HostCommand(L"Collect_ROOM", lParam);
    return 0;
  }
  // Counts nested calls, since a handler can run a menu loop or send a message back to this
  // window. The guard lowers the count on every way out and writes to the room in doing so, so the
  // room must not be deleted while the depth is above zero.
  ++m_depth;
  struct DepthGuard {
    int& depth;
    ~DepthGuard() { --depth; }
  } depthGuard{m_depth};
  LRESULT result = 0;
  // First taker wins: the table, then the logic, then the default handling.
  if (DispatchRoomMessage(message, wParam, lParam, &result)) return result;
  if (m_logic && m_logic->OnWindowMessage(message, wParam, lParam, &result)) return result;
  return CWnd::WindowProc(message, wParam, lParam);
}

// ------------------------------------------------------- room messages --

bool CChatRoomWnd::HandleWindowRoomMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  *result = 0;
  // True ends the handling, while false lets DispatchRoomMessage offer the message to the logic.
  switch (message) {
    case WM_ROOM_SHOWFRAME:
      // The floating videos follow the frame (the logic owns them); the
      // layout passes it on to its own windows.
      if (m_logic) m_logic->OnWindowMessage(message, wParam, lParam, result);
      if (m_layout && m_layout->GetSafeHwnd()) m_layout->PostMessage(message, wParam, lParam);
      return true;
    case WM_ROOM_TOOLMENU:
      if (lParam != 1) return false;  // the other tool menus are the logic's
      ShowChatSettingsMenu();
      return true;
    case WM_ROOM_IPLOCATION:
      // One line per lookup: the text in its own block.
      if (auto text = platform::TakePayload<CString>(lParam)) {
        CString line;
        line.Format(L"<dt><font style=\"font-size:13px\">%s</font></dt>", text->GetString());
        AddChatLine(line, 13);
      }
      return true;
    case WM_USER + 131:  // a media option: the tool bar and the option bar hear of it
      if (UIStore* store = GetUIStore())
        for (int slot : {kSlotToolBar, kSlotOptionBar})
          if (CWnd* panel = store->GetLivePanel(slot)) panel->PostMessage(message, wParam, lParam);
      return true;
    case WM_USER + 150:  // a web page the lobby opens
      // The third value is the message's lParam and not the room id, so HostCommand cannot be used
      // here.
      if (m_host) m_host(L"OPEN_HTML_URL", static_cast<std::intptr_t>(wParam), static_cast<int>(lParam));
      return true;
    default:
      return false;
  }
}

bool CChatRoomWnd::DispatchRoomMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  // Messages outside the table return false at once, and WindowProc offers them to the logic
  // itself.
  const RoomMessageRow* row = FindRoomMessage(message);
  if (!row) return false;
  if (row->owner == RoomMessageOwner::kWindow && HandleWindowRoomMessage(message, wParam, lParam, result)) return true;
  if (m_logic && m_logic->OnWindowMessage(message, wParam, lParam, result)) return true;
  // Such messages are swallowed with 0 once the logic has declined them, so they never reach the
  // default procedure.
  if (row->owner == RoomMessageOwner::kNotRoom) {
    *result = 0;
    return true;
  }
  return false;
}
