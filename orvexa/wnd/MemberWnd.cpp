/*
 * Keeps a room's member window: up to four list pages fed from the same user records, with drawn
 * tabs, a search box and a few buttons. Records come in through direct calls or the kWmMemberUsers
 * message, become rows in Make or SetUsers, go into the page models, and RefreshTabs then repaints
 * the lists and the counts in the tabs. ComputeMemberWndLayout is the one source of geometry for
 * placing children, painting and hit testing, so the three agree as long as they pass the same
 * kind, size and search state. m_kind chooses the arrangement: kind 4 stacks two lists with a tab
 * of their own each, while the other kinds show one list at a time.
 */
#include "MemberWnd.h"

#include "IconDlg.h"

#include <algorithm>

#include "SearchWnd.h"
#include <BMPButton.h>
#include <BitmapPool.h>
#include <platform/image.h>
#include "core/AppConfig.h"
#include "uiskin/Logger.h"

#include <platform/dc.h>

namespace {

// kWmRoomMicAction goes out to the room window, kWmMemberUsers comes in to WindowProc. Both are
// plain offsets from WM_USER, so the other side must use the same numbers.
constexpr UINT kWmRoomMicAction = WM_USER + 300;
constexpr UINT kWmMemberUsers = WM_USER + 113;

// The right and bottom edges are outside, so tabs that touch (2 to 62, then 62 to 122) never both
// claim a point. A box without width holds no point, which keeps controls that a kind does not
// place from being hit.
bool Inside(const PanelBox& b, CPoint p) {
  return b.cx > 0 && p.x >= b.x && p.x < b.x + b.cx && p.y >= b.y && p.y < b.y + b.cy;
}

}  // namespace

// Depends on nothing but its arguments. Boxes a kind does not use are left unset, and callers take
// cx <= 0 as "not there".
MemberWndLayout ComputeMemberWndLayout(int kind, int w, int h, bool searchShown) {
  MemberWndLayout l;
  if (kind == 4) {
    l.usersTab = {2, 5, 60, 25};
    l.managersTab = {62, 5, 60, 25};
    // Keeps the button 10 pixels off the right edge once the window is narrower than 249: at w =
    // 230 it starts at 196 and ends at 220.
    l.legendButton = {std::min(215, w - 34), 4, 24, 22};
    // The part below the upper list has a fixed height, so the upper list takes all growth. At h =
    // 600 the upper list runs from 30 to 319, the search box to 346, the lower tabs start at 352,
    // and the lower list starts at 377 and is 222 high, as it is for every h.
    const int upperBottom = h - 281;
    l.upperList = {1, 30, w - 2, upperBottom - 30};
    l.searchBox = {0, upperBottom, w, 27};
    const int tabs = upperBottom + 27 + 6;
    l.queueTab = {2, tabs, 60, 25};
    l.micUsersTab = {62, tabs, 60, 25};
    l.lowerList = {1, tabs + 25, w - 2, h - 1 - (tabs + 25)};
    return l;
  }
  // The search box fills the 27 pixels from 30 to 57 and pushes the list down by as much. Kind 3
  // has no search box, so its list stays at 30 whatever searchShown says.
  const int top = searchShown && kind != 3 ? 57 : 30;
  if (kind == 3) {
    l.usersTab = {2, 5, 60, 25};
    l.queueTab = {62, 5, 60, 25};
    l.micButton = {(w - 222) / 2, h - 36, 222, 36};
    l.upperList = {1, top, w - 2, h - 36 - top};
    return l;
  }
  l.managersTab = {2, 5, 60, 25};
  l.usersTab = {62, 5, 60, 25};
  l.queueTab = {122, 5, 60, 25};
  l.searchButton = {185, 4, 24, 22};
  l.legendButton = {std::min(215, w - 34), 4, 24, 22};
  if (searchShown) l.searchBox = {0, 30, 245, 27};
  l.upperList = {1, top, w - 2, h - 1 - top};
  return l;
}

CMemberWnd::CMemberWnd() = default;
CMemberWnd::~CMemberWnd() = default;

// Adds the picture and tip stored by SetUserPicture, if the user has them. `heads` may be null; a
// memo only saves repeated level lookups.
MemberInfo CMemberWnd::Make(const TUserData& user, MemberHeadMemo* heads) const {
  auto it = m_pictures.find(user.userId);
  if (it == m_pictures.end()) return MakeMemberInfo(user, CString(), CString(), heads);
  return MakeMemberInfo(user, it->second.first, it->second.second, heads);
}

// Any value without a case of its own gives the all-users page, so this never fails on an unset
// tab.
CMemberPage& CMemberWnd::Page(int tab) {
  switch (tab) {
    case kTabManagers:
      return m_managers;
    case kTabQueue:
      return m_queue;
    case kTabMicUsers:
      return m_micUsers;
    default:
      return m_all;
  }
}
// The cast is harmless because the other overload only picks a member and changes nothing; it
// keeps the tab mapping in one place.
const CMemberPage& CMemberWnd::Page(int tab) const { return const_cast<CMemberWnd*>(this)->Page(tab); }

// Only adds: it takes the user off no page, so a lowered role or microphone state needs
// AddOrUpdateUser. State 6 is also above 1, so such a user lands on both the queue and the
// microphone-users page. On an arrival-order page a user already listed moves to the end.
int CMemberWnd::AddUser(const TUserData& user) {
  MemberInfo m = Make(user);
  m_all.Model().AddOrUpdate(m);
  if (user.roomRole > 0) m_managers.Model().AddOrUpdate(m);
  if (user.micState == 6) m_queue.Model().AddOrUpdate(m);
  if (user.micState > 1) m_micUsers.Model().AddOrUpdate(m);
  RefreshTabs();
  return 0;
}

int CMemberWnd::AddOrUpdateUser(const TUserData& user) {
  MemberInfo m = Make(user);
  // Removed first and put back only while the role is above 0, so a user who lost the role leaves
  // the managers page.
  m_managers.Model().Remove(m.idText);
  m_all.Model().AddOrUpdate(m);
  if (user.roomRole > 0) m_managers.Model().AddOrUpdate(m);
  // UpdateEntry keeps the user's place in the arrival order, where AddOrUpdate would send them to
  // the end. It ignores users not on the page, so this call never makes anyone join the queue or
  // the microphone users.
  if (user.micState == 6)
    m_queue.Model().UpdateEntry(m);
  else
    m_queue.Model().Remove(m.idText);
  if (user.micState > 1)
    m_micUsers.Model().UpdateEntry(m);
  else
    m_micUsers.Model().Remove(m.idText);
  RefreshTabs();
  return 0;
}

// Only the record's id text is used; pages that do not list the user are unaffected.
int CMemberWnd::RemoveUser(const TUserData& user) {
  for (int tab : {kTabAll, kTabManagers, kTabQueue, kTabMicUsers}) Page(tab).Model().Remove(user.idText);
  RefreshTabs();
  return 0;
}

// Merges into the all-users and managers pages but replaces the queue with the state 6 users of
// this batch, in batch order. An empty batch returns -1 and changes no page.
int CMemberWnd::AddUsers(const std::vector<const TUserData*>& users) {
  if (users.empty()) return -1;
  std::vector<MemberInfo> queue;
  for (const TUserData* user : users) {
    if (!user) continue;
    MemberInfo m = Make(*user);
    m_all.Model().AddOrUpdate(m);
    if (user->roomRole > 0)
      m_managers.Model().AddOrUpdate(m);
    else
      m_managers.Model().Remove(m.idText);
    if (user->micState == 6) queue.push_back(m);
  }
  m_queue.Model().SetList(std::move(queue));
  RefreshTabs();
  return 0;
}

// An empty list returns -1 and leaves the pages as they were; emptying them is ClearUsers' work.
int CMemberWnd::SetUsers(const std::vector<const TUserData*>& users) {
  if (users.empty()) return -1;
  // The whole list (entering a room): every row made once, in place, each
  // page set at once and sorted at most once, instead of an ordered insert
  // per member. The same pages come out as from clearing and AddUsers. A
  // row's id text, nickname and level and state pictures are filled in
  // when the row is first read (drawn), from texts and a memo the list's
  // pages share: a room of a thousand members shows a few dozen rows.
  auto share = std::make_shared<MemberListShare>();
  // 16 characters a user is only an estimate to save reallocations. The text may grow past it,
  // because looks keep offsets into it and not pointers.
  share->texts.reserve(users.size() * 16);
  std::vector<MemberInfo> all, managers, queue;
  std::vector<MemberLook> allLooks, managerLooks, queueLooks;
  all.reserve(users.size());
  allLooks.reserve(users.size());
  // A null entry is skipped before either vector grows, so all[i] and allLooks[i] stay the same
  // user. The pass below and SetList rely on that pairing.
  for (const TUserData* user : users) {
    if (!user) continue;
    MemberInfo& m = all.emplace_back();
    MemberLook& look = allLooks.emplace_back(MemberLookOf(*user));
    // The numbers cannot wait as the texts do: the role and microphone state are read below to
    // choose the pages.
    FillMemberFields(m, *user, false);
    share->AddTexts(*user, look);
    auto special = m_pictures.find(user->userId);
    // Roles 3 and 4 do not get the stored picture here; they take the pending path like users
    // without one.
    if (special != m_pictures.end() && !special->second.first.IsEmpty() && user->roomRole != 3 && user->roomRole != 4) {
      // A special picture replaces what the level gives: made now.
      FillMemberPictures(m, look, share->heads);
      // Set after the fill so that the level's own special picture does not overwrite it. The look
      // is not marked pending, so a later read does not fill the pictures again.
      m.specialAnimation = special->second.first;
      m.specialTip = special->second.second;
    } else {
      look.pending = true;
    }
  }
  // Copies must be taken before `all` is moved into its page. A user with role 2 and state 6 ends
  // up on three pages, and the copies keep the order of the incoming list.
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].role > 0) {
      managers.push_back(all[i]);
      managerLooks.push_back(allLooks[i]);
    }
    if (all[i].micState == 6) {
      queue.push_back(all[i]);
      queueLooks.push_back(allLooks[i]);
    }
  }
  // Each page holds the share by shared_ptr, so the texts and the memo outlive this call for as
  // long as a page still needs them.
  m_all.Model().SetList(std::move(all), std::move(allLooks), share);
  m_managers.Model().SetList(std::move(managers), std::move(managerLooks), share);
  m_queue.Model().SetList(std::move(queue), std::move(queueLooks), share);
  RefreshTabs();
  return 0;
}

void CMemberWnd::ClearUsers() {
  for (int tab : {kTabAll, kTabManagers, kTabQueue, kTabMicUsers}) Page(tab).Model().Clear();
  RefreshTabs();
}

void CMemberWnd::SelectUser(std::int64_t userId) {
  // Kind 4 shows two lists at once, so the user is selected in the visible one of each pair.
  if (m_kind == 4) {
    (m_tab == kTabManagers ? m_managers : m_all).SelectById(userId);
    (m_micUsers.IsWindowVisible() ? m_micUsers : m_queue).SelectById(userId);
    return;
  }
  Page(m_tab ? m_tab : kTabAll).SelectById(userId);
}

// The state picks the button's face and what a click posts to the room: an idle user gives 0 and a
// click sends 1, otherwise the state is 1 and a click sends 4.
void CMemberWnd::SetMicButtonState(bool ownIdle) {
  m_micButtonState = ownIdle ? 0 : 1;
  if (GetSafeHwnd()) Invalidate(FALSE);
}

// Only stores the picture. Rows already made keep what they show until the user's record is added,
// updated or set again.
void CMemberWnd::SetUserPicture(std::int64_t userId, const CString& path, const CString& tip) {
  m_pictures[userId] = {path, tip};
}

CString CMemberWnd::GetUserPicture(std::int64_t userId) const {
  auto it = m_pictures.find(userId);
  return it == m_pictures.end() ? CString() : it->second.first;
}

std::vector<MemberInfo> CMemberWnd::GetUserSet(int mode) const { return m_all.Model().CopySet(mode); }

std::vector<MemberInfo> CMemberWnd::GetQueueList() const { return m_queue.Model().CopySet(0); }

// The pages post to the room themselves, so each needs the pointer as well.
void CMemberWnd::SetRoom(CChatRoomWnd* room) {
  IRoomOwner::SetRoom(room);
  for (int tab : {kTabAll, kTabManagers, kTabQueue, kTabMicUsers}) Page(tab).SetRoom(room);
}

CString CMemberWnd::TabCaption(int tab) const {
  CString text;
  // Counts all records of the page, also those the search filter hides.
  const int count = static_cast<int>(Page(tab).Model().Size());
  switch (tab) {
    case kTabManagers:
      text.Format(L"管理/%d", count);
      break;
    case kTabQueue:
      text.Format(L"麦序/%d", count);
      break;
    case kTabMicUsers:
      text.Format(L"私麦/%d", count);
      break;
    default:
      text.Format(m_kind == 4 ? L"用户/%d" : L"成员/%d", count);
      break;
  }
  return text;
}

void CMemberWnd::RefreshTabs() {
  for (int tab : {kTabAll, kTabManagers, kTabQueue, kTabMicUsers}) Page(tab).Refresh();
  // No background erase is needed, since OnPaint fills the whole client area itself; this avoids
  // flicker.
  if (GetSafeHwnd()) Invalidate(FALSE);
}

void CMemberWnd::ShowTab(int tab) {
  if (tab == kTabMicUsers && m_kind != 4) {
    m_tab = tab;
    RefreshTabs();
    return;
  }
  // The two pairs switch independently: m_tab follows the upper list and m_lowerTab the lower one,
  // so a change in one pair leaves the other as it is.
  if (m_kind == 4) {
    if (tab == kTabManagers || tab == kTabAll) {
      m_managers.ShowWindow(tab == kTabManagers ? SW_SHOW : SW_HIDE);
      m_all.ShowWindow(tab == kTabAll ? SW_SHOW : SW_HIDE);
      m_tab = tab;
    } else {
      m_queue.ShowWindow(tab == kTabQueue ? SW_SHOW : SW_HIDE);
      m_micUsers.ShowWindow(tab == kTabMicUsers ? SW_SHOW : SW_HIDE);
      m_lowerTab = tab;
    }
  } else {
    // Because of this return, the first ShowTab in OnCreate shows its page only if m_tab does not
    // already hold that tab.
    if (tab == m_tab) return;
    m_tab = tab;
    for (int t : {kTabAll, kTabManagers, kTabQueue, kTabMicUsers})
      if (Page(t).GetSafeHwnd()) Page(t).ShowWindow(t == tab ? SW_SHOW : SW_HIDE);
  }
  RefreshTabs();
}

int CMemberWnd::OnCreate(LPCREATESTRUCTW cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  // Paired by position with `tabs` below; reordering one array alone gives pages the wrong window
  // ids.
  const UINT ids[] = {2031, 2034, 2032, 2033};
  const int tabs[] = {kTabAll, kTabManagers, kTabQueue, kTabMicUsers};
  for (int i = 0; i < 4; ++i) {
    CMemberPage& page = Page(tabs[i]);
    page.Create(WS_CHILD | WS_CLIPSIBLINGS, CRect(0, 0, 0, 0), this, ids[i]);
    page.ShowWindow(SW_HIDE);  // ShowTab shows the page of the tab
    page.Refresh();
  }
  m_search = std::make_unique<CSearchWnd>();
  m_search->CreateEx(0, nullptr, nullptr, WS_CHILD, CRect(0, 0, 0, 0), this, static_cast<UINT>(GetTickCount()));
  // Buttons start with an empty box and get their place from Relayout. Their ids are the ones
  // OnCommand switches on.
  auto button = [this](UINT id, const wchar_t* picture, const wchar_t* tip) {
    auto b = std::make_unique<CBMPButton>();
    b->Create(L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), this, id);
    b->SetBitmap(picture, 4);
    b->SetToolTipText(tip);
    return b;
  };
  m_searchButton = button(2042, L"RoomMemberList/search.bmp", L"搜索");
  m_legendButton = button(2027, L"RoomMemberList/RoomNote.bmp", L"图标说明");
  // Must follow the creation of the pages: in kind 4 ShowTab calls ShowWindow on them without
  // checking for a window.
  ShowTab(kTabAll);
  if (m_kind == 4) {
    // Kind 4 has its search box open from the start. The flag has to be set as well as the window
    // shown, or the Relayout below would hide the box again. The second ShowTab then picks the
    // page of the lower list.
    m_searchShown = true;
    m_search->ShowWindow(SW_SHOW);
    ShowTab(kTabQueue);
  }
  Relayout();
  return 0;
}

void CMemberWnd::Relayout() {
  if (!GetSafeHwnd()) return;
  CRect rc;
  GetClientRect(&rc);
  const MemberWndLayout l = ComputeMemberWndLayout(m_kind, rc.Width(), rc.Height(), m_searchShown);
  auto place = [](CWnd& wnd, const PanelBox& b) {
    if (wnd.GetSafeHwnd()) wnd.MoveWindow(b.x, b.y, b.cx, b.cy, TRUE);
  };
  if (m_kind == 4) {
    place(m_all, l.upperList);
    place(m_managers, l.upperList);
    place(m_queue, l.lowerList);
    place(m_micUsers, l.lowerList);
  } else {
    for (int t : {kTabAll, kTabManagers, kTabQueue, kTabMicUsers}) place(Page(t), l.upperList);
  }
  if (m_searchButton) place(*m_searchButton, l.searchButton);
  if (m_legendButton) place(*m_legendButton, l.legendButton);
  if (m_search) {
    place(*m_search, l.searchBox);
    // Both conditions count: the flag may be on in a kind whose layout has no search box, and then
    // the window must stay hidden.
    m_search->ShowWindow(m_searchShown && l.searchBox.cx > 0 ? SW_SHOW : SW_HIDE);
  }
  Invalidate(FALSE);
}

void CMemberWnd::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  Relayout();
}

void CMemberWnd::OnPaint() {
  CPaintDC dc(this);
  CRect rc;
  GetClientRect(&rc);
  dc.FillSolidRect(&rc, RoomBackColor());
  dc.FillSolidRect(0, 0, rc.Width(), 30, RGB(220, 234, 250));
  const MemberWndLayout l = ComputeMemberWndLayout(m_kind, rc.Width(), rc.Height(), m_searchShown);
  // Starts 5 pixels above the lower tabs, as the upper band does, and ends where the lower list
  // begins: at height 600, from 347 to 377.
  if (m_kind == 4) dc.FillSolidRect(0, l.queueTab.y - 5, rc.Width(), 30, RGB(220, 234, 250));
  dc.Draw3dRect(&rc, RGB(78, 167, 229), RGB(78, 167, 229));
  dc.SetBkMode(TRANSPARENT);
  // The tab band and the tabs: the skin's pictures (the tab strip's frames:
  // 0 normal, 2 pressed), flat boxes only where a picture is missing.
  platform::Graphics g(dc);
  // Loaded anew on each paint, so a changed skin folder shows with the next repaint.
  const std::unique_ptr<platform::Picture> band =
      platform::Picture::FromFile(GetSkinFolder() + L"RoomMemberList/RoomTabbg.bmp");
  if (band) g.DrawImage(band.get(), 0, 0, rc.Width(), 30);
  const std::unique_ptr<platform::Picture> strip =
      platform::Picture::FromFile(GetSkinFolder() + L"RoomMemberList/membertab.bmp");
  auto tab = [&](const PanelBox& b, int which, bool pressed) {
    if (b.cx <= 0) return;
    CRect r(b.x, b.y, b.x + b.cx, b.y + b.cy);
    // A strip narrower than 4 pixels would give frames of width 0, so it counts as missing. With a
    // strip 240 wide each frame is 60, and the pressed one is cut from x = 120.
    if (strip && strip->GetWidth() >= 4) {
      const int fw = static_cast<int>(strip->GetWidth()) / 4, fh = static_cast<int>(strip->GetHeight());
      g.DrawImage(strip.get(), r.left, r.top, r.Width(), r.Height(), (pressed ? 2 : 0) * fw, 0, fw, fh);
    } else {
      dc.FillSolidRect(&r, pressed ? RGB(255, 255, 255) : RGB(200, 221, 245));
      dc.Draw3dRect(&r, RGB(150, 190, 230), pressed ? RGB(255, 255, 255) : RGB(150, 190, 230));
    }
    dc.SetTextColor(pressed ? RGB(30, 80, 160) : RGB(60, 60, 60));
    dc.DrawText(TabCaption(which), &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  };
  tab(l.managersTab, kTabManagers, m_tab == kTabManagers);
  tab(l.usersTab, kTabAll, m_tab == kTabAll);
  tab(l.queueTab, kTabQueue, m_kind == 4 ? m_lowerTab == kTabQueue : m_tab == kTabQueue);
  // Needs no test of the kind, because only kind 4 gives this tab a box and the lambda skips the
  // others.
  tab(l.micUsersTab, kTabMicUsers, m_lowerTab == kTabMicUsers);
  if (l.micButton.cx > 0) {
    CRect r(l.micButton.x, l.micButton.y, l.micButton.x + l.micButton.cx, l.micButton.y + l.micButton.cy);
    // The skin's picture of the state; a flat box only where it is missing.
    const std::unique_ptr<platform::Picture> face =
        platform::Picture::FromFile(GetSkinFolder() + (m_micButtonState ? L"btnXiaMai.bmp" : L"btnShangMai.bmp"));
    if (face) {
      g.DrawImage(face.get(), r.left, r.top, r.Width(), r.Height());
    } else {
      dc.FillSolidRect(&r, m_micButtonState ? RGB(230, 90, 90) : RGB(80, 170, 90));
      dc.SetTextColor(RGB(255, 255, 255));
      dc.DrawText(m_micButtonState ? L"下麦" : L"上麦", -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
  }
}

void CMemberWnd::OnLButtonDown(UINT flags, CPoint point) {
  CRect rc;
  GetClientRect(&rc);
  // Same inputs as in OnPaint, so a click meets the boxes as they are drawn.
  const MemberWndLayout l = ComputeMemberWndLayout(m_kind, rc.Width(), rc.Height(), m_searchShown);
  if (Inside(l.managersTab, point))
    ShowTab(kTabManagers);
  else if (Inside(l.usersTab, point))
    ShowTab(kTabAll);
  else if (Inside(l.queueTab, point))
    ShowTab(kTabQueue);
  else if (Inside(l.micUsersTab, point))
    ShowTab(kTabMicUsers);
  else if (Inside(l.searchButton, point)) {
    m_searchShown = !m_searchShown;
    // Posted with the unchanged client size, so that OnSize runs Relayout with the new search
    // state after this click is done.
    PostMessage(WM_SIZE, 0, MAKELPARAM(rc.Width(), rc.Height()));
  } else if (Inside(l.legendButton, point)) {
    ShowIconLegend();
  } else if (Inside(l.micButton, point) && HasRoomWindow()) {
    ::PostMessageW(RoomHwndOf(m_pRoom), kWmRoomMicAction, 0, m_micButtonState ? 4 : 1);
  }
  CWnd::OnLButtonDown(flags, point);
}

BOOL CMemberWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  switch (LOWORD(wParam)) {
    case 2042: {
      // The search box comes and goes under the tabs.
      m_searchShown = !m_searchShown;
      CRect rc;
      GetClientRect(&rc);
      PostMessage(WM_SIZE, 0, MAKELPARAM(rc.Width(), rc.Height()));
      return TRUE;
    }
    case 2027:
      ShowIconLegend();
      return TRUE;
    default:
      return CWnd::OnCommand(wParam, lParam);
  }
}

// The dialog is made on first use and then kept. If Create fails the pointer is cleared, so the
// next click tries again instead of showing a dialog without a window.
void CMemberWnd::ShowIconLegend() {
  if (!m_legend) {
    m_legend = std::make_unique<CIconDlg>(this);
    if (!m_legend->Create(2007, this)) {
      m_legend.reset();
      return;
    }
    m_legend->Load();
  }
  m_legend->ShowWindow(SW_SHOWNA);
  // Brings an already open legend to the front without moving, sizing or activating it, so the
  // keyboard focus stays where it was.
  m_legend->SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

LRESULT CMemberWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_MEMBER_SEARCH) {
    if (lParam == 1) {
      // The search asks for the user's own row; without a room or an own user nothing is selected.
      if (m_pRoom && GetOwnUserOf(m_pRoom)) SelectUser(GetOwnUserOf(m_pRoom)->userId);
    } else if (m_search) {
      // In kind 4 m_tab names the upper list, so the search filters that one and leaves the lower
      // list alone.
      const int tab = m_tab ? m_tab : kTabAll;
      Page(tab).SetFilter(m_search->GetSearchText());
    }
    return 0;
  }
  if (message == kWmMemberUsers) {
    // 0: a list to set, 4: a list of records to add (both the sender's, valid
    // during the call); 1 add, 2 update, 3 remove one record, owned here.
    switch (wParam) {
      case 0:
        // This list holds records, while that of case 4 holds pointers. The cast cannot tell them
        // apart, so the sender must match the type to wParam, and must send rather than post
        // because the list is only borrowed.
        if (const auto* list = reinterpret_cast<const std::vector<TUserData>*>(lParam)) {
          std::vector<const TUserData*> users;
          users.reserve(list->size());
          for (const TUserData& u : *list) users.push_back(&u);
          SetUsers(users);
        }
        break;
      case 1:
        if (auto user = platform::TakePayload<TUserData>(lParam)) AddUser(*user);
        break;
      case 2:
        if (auto user = platform::TakePayload<TUserData>(lParam)) AddOrUpdateUser(*user);
        break;
      case 3:
        if (auto user = platform::TakePayload<TUserData>(lParam)) RemoveUser(*user);
        break;
      case 4:
        if (const auto* list = reinterpret_cast<const std::vector<const TUserData*>*>(lParam)) AddUsers(*list);
        break;
      default:
        return 0;
    }
    RefreshTabs();
    return 0;
  }
  return CWnd::WindowProc(message, wParam, lParam);
}
