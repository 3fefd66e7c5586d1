/*
 * Builds a room's panels for its style, owns them by slot number and sends chat lines to the right
 * panes. Creators registered per slot sit in one process-wide table; the factory looks there first
 * and otherwise makes a built-in member window or a placeholder. The store runs the factory for
 * its slots and videos, then passes its room to the panels that accept one. Registration therefore
 * has to come before CreatePanels to have an effect on that room. A chat line goes to the chat
 * view and then to the one target that the routing table names.
 */
#include "UIStore.h"

#include <map>
#include <mutex>

#include "MemberWnd.h"
#include "PlaceholderPanel.h"
#include "RoomConfig.h"
#include "core/AppConfig.h"

#include <platform/window.h>

namespace {

std::mutex g_creatorLock;
// Built on first use with null entries, so a creator may be registered even while other static
// objects are being initialised. Callers hold g_creatorLock while they touch the table.
std::array<PanelCreator, kSlotCount>& Creators() {
  static std::array<PanelCreator, kSlotCount> creators{};
  return creators;
}

// Slots each factory makes, by room style (0 V, 1 H, 2 T, 3 G, 4 H2, 5 C).
bool FactoryMakes(int style, int slot) {
  // The game room is nothing but a web page, so this comes before the rules shared by the other
  // styles.
  if (style == 3) return slot == kSlotWebPage;
  switch (slot) {
    case kSlotChatView:
    case kSlotGameHost:
      return style == 2;
    case kSlotWebPage:
      return style == 2 || style == 4 || style == 5;
    case kSlotReserved:
    case kSlotFactory:
    case kSlotRoom:
      return false;
    default:
      return slot >= kSlotLocalPreview && slot < kSlotCount;
  }
}

// A pane that does not implement IChatLineTarget drops the line silently.
void ShowChatLine(CWnd* pane, const CString& html, int type, BOOL hidden) {
  if (auto* target = dynamic_cast<IChatLineTarget*>(pane)) target->AppendChatHtml(html, type, hidden);
}

}  // namespace

// A later registration replaces the earlier one, and a null creator brings back the built-in
// panel. Panels that already exist are not changed.
void RegisterPanelCreator(int slot, PanelCreator creator) {
  if (slot <= 0 || slot >= kSlotCount) return;
  std::lock_guard<std::mutex> guard(g_creatorLock);
  Creators()[slot] = creator;
}

// Hands out a copy, so the creator runs after the lock is released and may itself use the table
// without a deadlock.
PanelCreator GetPanelCreator(int slot) {
  if (slot <= 0 || slot >= kSlotCount) return nullptr;
  std::lock_guard<std::mutex> guard(g_creatorLock);
  return Creators()[slot];
}

// The member panel is not in this list; CreatePanel makes a CMemberWnd for it when no creator is
// registered.
const std::vector<int>& PartPanelSlots() {
  static const std::vector<int> kSlots = {kSlotHornStrip, kSlotPublicView, kSlotSecondaryPane, kSlotChatView,
                                          kSlotToolBar,   kSlotChatInput,  kSlotFontBar,       kSlotVideo0,
                                          kSlotVideo1,    kSlotVideo2,     kSlotLocalPreview,  kSlotOptionBar,
                                          kSlotGiftPanel, kSlotLuckyStrip, kSlotBigGift,       kSlotLuckyPick,
                                          kSlotWebPage,   kSlotGameHost,   kSlotBottomBar};
  return kSlots;
}

COLORREF RoomBackColor() { return g_pAppConfig ? g_pAppConfig->m_clrRoomBack : RGB(0xFF, 0xD2, 0xE8); }

const wchar_t* PanelSlotName(int slot) {
  static const std::map<int, const wchar_t*> kNames = {
      {kSlotVideo0, L"视频"},          {kSlotLocalPreview, L"本地视频"}, {kSlotLuckyStrip, L"幸运奖励"},
      {kSlotHornStrip, L"喇叭"},       {kSlotToolBar, L"工具栏"},        {kSlotChatInput, L"聊天输入"},
      {kSlotMemberPanel, L"成员列表"}, {kSlotFontBar, L"字体"},          {kSlotGiftPanel, L"礼物"},
      {kSlotOptionBar, L"选项"},       {kSlotLuckyPick, L"幸运抽取"},    {kSlotPublicView, L"公聊"},
      {kSlotSecondaryPane, L"私聊"},   {kSlotChatView, L"聊天"},         {kSlotBigGift, L"大礼物"},
      {kSlotWebPage, L"网页"},         {kSlotGameHost, L"游戏"},         {kSlotBottomBar, L"底栏"},
  };
  auto it = kNames.find(slot);
  return it == kNames.end() ? L"" : it->second;
}

RouteTarget RouteChatLineTarget(int type, bool twoWindowMode, bool webPageForType14) {
  // The cast turns a negative type into a huge number, so one comparison keeps both ends out of
  // the 17-entry tables below.
  if (static_cast<unsigned>(type) > 16u) return RouteTarget::None;
  const RouteTarget P = RouteTarget::PublicView, S = RouteTarget::SecondaryPane, N = RouteTarget::None;
  //                                 0  1  2  3  4  5  6  7  8  9 10 11 12 13 14 15 16
  static const RouteTarget kOn[17] = {P, S, S, P, S, P, S, S, N, P, S, P, P, S, S, N, S};
  // The tables differ only for types 0, 2, 3, 4 and 12: type 0 goes to the public view in
  // two-window mode and to the secondary pane otherwise. Types 8 and 15 have no target in either
  // mode.
  static const RouteTarget kOff[17] = {S, S, P, S, P, P, S, S, N, P, S, P, S, S, S, N, S};
  if (type == 14 && webPageForType14) return RouteTarget::WebPage;
  return (twoWindowMode ? kOn : kOff)[type];
}

UIFactory::UIFactory(int style, CWnd* layoutWnd) : m_style(style), m_layoutWnd(layoutWnd) {}

// Also sets the size of the store's video list, so the game room (style 3) gets no video windows.
// A style outside 0..5 counts as 3 videos.
int UIFactory::GetVideoWndCount() const {
  switch (m_style) {
    case 2:
      return 4;
    case 3:
      return 0;
    case 5:
      return 1;
    default:
      return 3;
  }
}

// Style and kind are different numbers: styles 0, 1 and 2 give kinds 1, 2 and 3, while 4 and 5
// keep theirs. Kind 0 means the game room or an unknown style.
int UIFactory::GetLayoutKind() const {
  static const int kKinds[6] = {1, 2, 3, 0, 4, 5};
  return m_style >= 0 && m_style < 6 ? kKinds[m_style] : 0;
}

bool UIFactory::Creates(int slot) const {
  if (slot >= kSlotVideo0 && slot <= kSlotVideo2) return GetVideoWndCount() > 0;
  return FactoryMakes(m_style, slot);
}

CWnd* UIFactory::CreatePanel(int slot) {
  // Video slots skip the Creates check; the store asks for only as many as GetVideoWndCount
  // allows.
  const bool video = slot >= kSlotVideo0 && slot <= kSlotVideo2;
  if (!video && !Creates(slot)) return nullptr;
  CWnd* panel = nullptr;
  if (PanelCreator creator = GetPanelCreator(slot)) {
    // Video windows take the room type itself; the other panels the kind.
    panel = creator(slot, video ? m_style : GetLayoutKind(), m_style);
  } else if (slot == kSlotMemberPanel) {
    panel = new CMemberWnd();
  } else {
    auto* placeholder = new CPlaceholderPanel(slot);
    placeholder->SetLayoutKind(GetLayoutKind());
    panel = placeholder;
  }
  if (!panel) return nullptr;
  // Set before CreateEx, so the panel already knows its kind when its window is being created.
  if (auto* aware = dynamic_cast<ILayoutKindAware*>(panel); aware && !video) aware->SetLayoutKind(GetLayoutKind());
  const wchar_t* name = nullptr;
  if (m_style == 0 && video) name = L"VideoWnd";
  if (m_style == 0 && slot == kSlotLocalPreview) name = L"myVideo";
  // The counter rises with each panel, so two panels made within the same tick still get different
  // ids.
  const UINT id = static_cast<UINT>(m_panelCounter + GetTickCount());
  panel->CreateEx(0, nullptr, name, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 0, 0,
                  m_layoutWnd ? m_layoutWnd->GetSafeHwnd() : nullptr, id);
  ++m_panelCounter;
  return panel;
}

UIStore::UIStore(std::unique_ptr<UIFactory> factory) : m_factory(std::move(factory)) {
  m_videos.resize(m_factory ? m_factory->GetVideoWndCount() : 0);
}

// Panels go in this fixed order instead of the order of the array. Each reset empties the pointer
// before it deletes the panel, so a panel that asks the store for itself while dying gets null.
UIStore::~UIStore() {
  auto drop = [this](int slot) { m_panels[slot].reset(); };
  drop(kSlotPublicView);
  drop(kSlotSecondaryPane);
  drop(kSlotLocalPreview);
  drop(kSlotFontBar);
  for (auto& video : m_videos) video.reset();
  drop(kSlotToolBar);
  drop(kSlotChatInput);
  drop(kSlotMemberPanel);
  m_factory.reset();
  for (int slot : {kSlotHornStrip, kSlotGiftPanel, kSlotOptionBar, kSlotChatView, kSlotBigGift, kSlotWebPage,
                   kSlotGameHost, kSlotBottomBar, kSlotReserved, kSlotLuckyStrip, kSlotLuckyPick})
    drop(slot);
  m_videos.clear();
}

void UIStore::CreatePanels() {
  if (!m_factory) return;
  auto make = [this](int slot) {
    // Slots the style does not make store null here, which is why the later steps check before
    // they use a panel.
    m_panels[slot].reset(m_factory->CreatePanel(slot));
    return m_panels[slot].get();
  };
  make(kSlotPublicView);
  make(kSlotSecondaryPane);
  make(kSlotChatView);
  make(kSlotLocalPreview);
  if (CWnd* lucky = make(kSlotLuckyStrip); lucky && lucky->GetSafeHwnd()) lucky->ShowWindow(SW_HIDE);
  for (int slot : {kSlotHornStrip, kSlotToolBar, kSlotChatInput, kSlotMemberPanel, kSlotFontBar, kSlotGiftPanel,
                   kSlotOptionBar, kSlotLuckyPick, kSlotBigGift, kSlotWebPage, kSlotGameHost, kSlotBottomBar})
    make(slot);
  // The web page lies under the panels it overlaps: the compere layout gives
  // it more height than its column has above the gift panel.
  if (CWnd* page = GetLivePanel(kSlotWebPage))
    ::SetWindowPos(page->GetSafeHwnd(), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // Every video is made through the kSlotVideo0 creator, whatever its place; only the index in
  // m_videos tells them apart. The room passed on is the one the store holds now, so it has to be
  // set before this call.
  for (auto& video : m_videos) {
    video.reset(m_factory->CreatePanel(kSlotVideo0));
    if (auto* owner = dynamic_cast<IRoomOwner*>(video.get())) owner->SetRoom(m_pRoom);
  }
  // Every panel that is a room part learns its room; the lucky strip, the
  // big-gift banner, the web page, the game host and the local preview are
  // not room parts.
  for (int slot :
       {kSlotOptionBar, kSlotHornStrip, kSlotToolBar, kSlotFontBar, kSlotChatInput, kSlotGiftPanel, kSlotLuckyPick,
        kSlotMemberPanel, kSlotPublicView, kSlotSecondaryPane, kSlotChatView, kSlotBottomBar})
    if (auto* owner = dynamic_cast<IRoomOwner*>(m_panels[slot].get())) owner->SetRoom(m_pRoom);
}

CWnd* UIStore::GetPanel(int slot) const {
  if (slot <= 0 || slot >= kSlotCount) return nullptr;
  return m_panels[slot].get();
}

CWnd* UIStore::GetLivePanel(int slot) const {
  CWnd* panel = GetPanel(slot);
  return panel && ::IsWindow(panel->GetSafeHwnd()) ? panel : nullptr;
}

CWnd* UIStore::GetVideoWnd(int index) const {
  if (index < 0 || index >= static_cast<int>(m_videos.size())) return nullptr;
  return m_videos[index].get();
}

IMemberPanel* UIStore::GetMemberPanel() const { return dynamic_cast<IMemberPanel*>(GetPanel(kSlotMemberPanel)); }

void UIStore::RouteChatLine(const CString& html, int type, BOOL hidden) {
  // Comes before the type is checked, so even a type outside the table, such as 20, reaches the
  // chat view.
  if (CWnd* chatView = GetLivePanel(kSlotChatView)) ShowChatLine(chatView, html, type, hidden);
  const bool twoWindowMode = CRoomConfig::Instance()->bTwoChatWndMode != 0;
  bool h2Page = false;
  if (type == 14 && GetLivePanel(kSlotWebPage)) {
    CWnd* input = GetPanel(kSlotChatInput);
    auto* aware = dynamic_cast<ILayoutKindAware*>(input);
    // The chat input's own kind decides where it has one, else the factory's. Kind 4 is H2; in the
    // other layouts, or with no live web page, type 14 falls back to the secondary pane.
    h2Page = input && (aware ? aware->GetLayoutKind() == 4 : m_factory && m_factory->GetLayoutKind() == 4);
  }
  switch (RouteChatLineTarget(type, twoWindowMode, h2Page)) {
    case RouteTarget::PublicView:
      if (CWnd* view = GetLivePanel(kSlotPublicView)) ShowChatLine(view, html, type, hidden);
      break;
    case RouteTarget::SecondaryPane:
      if (CWnd* pane = GetLivePanel(kSlotSecondaryPane)) ShowChatLine(pane, html, type, hidden);
      break;
    case RouteTarget::WebPage:
      if (CWnd* page = GetLivePanel(kSlotWebPage)) ShowChatLine(page, html, type, hidden);
      break;
    case RouteTarget::None:
      break;
  }
}
