#include "frame/LobbyListWnd.h"

#include <algorithm>

#include <platform/dc.h>
#include <platform/shell.h>
#include <platform/unicode.h>

#include "BitmapPool.h"
#include "FontCreator.h"
#include "core/AppConfig.h"
#include "core/XmlFile.h"
#include "proto/LeadingInt.h"
#include "uiskin/Logger.h"
#include "util/Folders.h"

namespace {

void LogOnce(bool& logged, const char* what) {
  if (logged) return;
  logged = true;
  LOGGER_WRITE(LOG_LEVEL_WARN, "hall list: %s has no lobby to go to yet", what);
}

bool g_blinkToggle = false;

}  // namespace

void NullLobbyListOwner::OpenTreeNode(int, const CString&, int, const CString&) {
  static bool logged = false;
  LogOnce(logged, "OpenTreeNode");
}
void NullLobbyListOwner::SearchRooms(const CString&) {
  static bool logged = false;
  LogOnce(logged, "SearchRooms");
}
void NullLobbyListOwner::ShowLobbyHome(const CString&) {
  static bool logged = false;
  LogOnce(logged, "ShowLobbyHome");
}

void NullLobbyListOwner::EnterRoomNode(int) {
  static bool logged = false;
  LogOnce(logged, "EnterRoomNode");
}

CString NormalizeSearchText(const CString& text) {
  CString out = text;
  out.Trim();
  out.Remove(L' ');
  return out;
}

CLobbyListWnd::CLobbyListWnd() : m_pOwner(&m_defaultOwner) { m_strLocalNodeFile = GetExeFolder() + L"LocalNode.xml"; }

CLobbyListWnd::~CLobbyListWnd() {
  if (m_hWnd) DestroyWindow();
}

int CLobbyListWnd::OnCreate(LPCREATESTRUCTW cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  LoadPooledBitmap(ResolveSkinPath(L"lobby/search_backgroud.bmp"), &m_bmpSearchFrame);
  LoadPooledBitmap(ResolveSkinPath(L"lobby/search_txt_bg.bmp"), &m_bmpSearchText);
  LoadPooledBitmap(ResolveSkinPath(L"lobby/hall_ico.bmp"), &m_bmpHallIcon);
  LoadPooledBitmap(ResolveSkinPath(L"lobby/list_room_bg.bmp"), &m_bmpListBack);

  if (m_tree.CreateEx(0, nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), this,
                      static_cast<UINT>(::GetTickCount()))) {
    m_tree.GetClientRect(&m_tree.m_rcClient);
    m_tree.UpdateScrollBars();
  }
  LOGFONTW lf{};
  lf.lfHeight = 12;
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  wcscpy(lf.lfFaceName, L"SimSun");
  CFont font;
  font.CreateFontIndirect(&lf);
  m_tree.SetTreeFont(&font);
  m_tree.GetRootItem()->m_uStyle |= TIS_SORTCHILDREN;
  m_tree.m_nDefaultRowHeight = 24;
  m_tree.m_bRgnDirty = 1;
  m_tree.UpdateWindowRgn();
  if (!m_tree.m_bLayoutSuspended) {
    m_tree.Invalidate(TRUE);
    m_tree.UpdateWindow();
  }
  m_tree.CreateScrollBar(0, ResolveSkinPath(L"controls/scrollbar/ScrollBarEx.bmp"));

  m_btnSearch.Create(nullptr, L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), this, kSearchButtonId);
  m_btnSearch.SetBitmap(L"lobby/search_btn.bmp", 4);
  // The search box comes once the list has painted (CreateSearchBox).
  m_btnFriends.Create(nullptr, L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), this, kFriendsButtonId);
  m_btnFriends.SetBitmap(L"lobby/btnFriends1.bmp", 4);
  return 0;
}

// The search box is the one text field of the first window: making it lays
// out its text, which loads the process's first font engine (a couple of
// milliseconds). It is made right after the list's first paint, so that the
// first window does not wait for it, or at once when asked for earlier.
void CLobbyListWnd::CreateSearchBox() {
  if (m_edit.m_hWnd || !m_hWnd) return;
  if (!m_edit.Create(nullptr, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, CRect(0, 0, 0, 0), this, kSearchEditId)) return;
  m_edit.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(CFontCreator::Instance()->Normal14()), TRUE);
  m_edit.m_strPrompt = L"频道号/主播名";
  m_edit.m_pBkBitmap = &m_bmpSearchText;
  m_edit.ApplyLook();
  PlaceSearchBox();
}

void CLobbyListWnd::PlaceSearchBox() {
  CRect rc;
  GetClientRect(&rc);
  if (m_edit.m_hWnd) m_edit.MoveWindow(rc.left + 14, rc.top + 43, 189, 20);
}

CPromptEdit& CLobbyListWnd::SearchBox() {
  CreateSearchBox();
  return m_edit;
}

void CLobbyListWnd::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  CRect rc;
  GetClientRect(&rc);
  PlaceSearchBox();
  if (m_btnSearch.m_hWnd) m_btnSearch.MoveWindow(rc.right - 36, rc.top + 36, 30, 36);
  if (m_pContactPanel && m_pContactPanel->m_hWnd) m_pContactPanel->ShowWindow(SW_HIDE);
  if (m_bContactsShown && m_pContactPanel && m_pContactPanel->m_hWnd) {
    if (m_btnFriends.m_hWnd) {
      m_btnFriends.MoveWindow(0, rc.top + 76, 240, 35);
      m_btnFriends.SetBitmap(L"lobby/btnFriends2.bmp", 4);
    }
    m_pContactPanel->MoveWindow(0, rc.top + 111, rc.Width(), rc.Height() - 111);
    m_pContactPanel->ShowWindow(SW_SHOW);
    if (m_tree.m_hWnd) m_tree.ShowTree(SW_HIDE);
  } else if (m_tree.m_hWnd) {
    // Without a contact panel the tree stays, whatever the friends button
    // says.
    m_tree.ShowTree(SW_SHOW);
    m_tree.MoveTree(0, 75, rc.Width(), rc.Height() - 116, 0);
    // The friends button stands in the free band under the tree.
    if (m_btnFriends.m_hWnd) {
      m_btnFriends.SetBitmap(L"lobby/btnFriends1.bmp", 4);
      m_btnFriends.MoveWindow(0, rc.bottom - 38, std::min(240, rc.Width()), 35);
    }
  }
}

bool CLobbyListWnd::ContactsVisible() const {
  return m_bContactsShown && m_pContactPanel && m_pContactPanel->m_hWnd && ::IsWindowVisible(m_pContactPanel->m_hWnd);
}

void CLobbyListWnd::OnPaint() {
  if (!m_edit.m_hWnd && !m_bSearchBoxPosted) {
    m_bSearchBoxPosted = true;
    PostMessage(kMakeSearchBoxMessage);
  }
  CPaintDC dc(this);
  CRect rc;
  GetClientRect(&rc);
  {
    // The paint DC is already a back buffer put on the window at the end of
    // the paint: drawing into it directly spares a second buffer and its
    // copy on every paint (the list is painted under its tree's scroll bar
    // at each scroll step).
    CDC& mem = dc;
    mem.FillSolidRect(&rc, g_pAppConfig ? g_pAppConfig->m_clrLobbyBack : RGB(0xEB, 0xEA, 0xEF));
    if (m_bmpListBack.GetSafeHandle()) {
      const CSize s = m_bmpListBack.GetSize();
      m_bmpListBack.Draw(&mem, 0, 0, s.cx, s.cy, 0, 0, 0, 0);
    }
    if (m_bmpSearchFrame.GetSafeHandle()) {
      const CSize s = m_bmpSearchFrame.GetSize();
      const int y = rc.top + 35;
      m_bmpSearchFrame.Draw(&mem, rc.left + 4, y, 10, s.cy, 0, 0, 0, 0);
      m_bmpSearchFrame.Draw(&mem, rc.left + 226, y, 10, s.cy, s.cx - 10, 0, 0, 0);
      m_bmpSearchFrame.Draw(&mem, rc.left + 14, y, 212, s.cy, 10, 0, 1, s.cy);
    }
    mem.FillSolidRect(0, 77, rc.Width(), 1, RGB(255, 255, 255));
    mem.SetBkMode(TRANSPARENT);
    HGDIOBJ old = mem.SelectObject(CFontCreator::Instance()->Normal13());
    int iconWidth = 0;
    if (m_bmpHallIcon.GetSafeHandle()) {
      const CSize s = m_bmpHallIcon.GetSize();
      iconWidth = s.cx;
      m_bmpHallIcon.DrawTransparent(&mem, 15, (35 - s.cy) / 2, s.cx, s.cy, 0);
    }
    mem.SetTextColor(RGB(0xEF, 0x91, 0x09));
    CRect caption(iconWidth + 20, 0, rc.Width(), 35);
    mem.DrawText(L"大厅列表", &caption, DT_VCENTER | DT_SINGLELINE);
    mem.SelectObject(CFontCreator::Instance()->Normal12());
    mem.SetTextColor(RGB(0, 0, 0));
    CRect label(rc.Width() / 2 + 20, 0, rc.Width(), 35);
    mem.DrawText(L"当前在线:", &label, DT_VCENTER | DT_SINGLELINE);
    int online = 0;
    {
      CSingleLock lock(&m_lock, TRUE);
      online = m_tree.TotalCount();
    }
    CString count;
    count.Format(L"%d", online);
    mem.SetTextColor(RGB(0x7A, 0x7C, 0x7B));
    CRect value(rc.Width() / 2 + 75, 0, rc.Width(), 35);
    mem.DrawText(count, &value, DT_VCENTER | DT_SINGLELINE);
    mem.SelectObject(old);
  }
  // The tree is a child window: it is repainted after this window by the
  // window system. Invalidating it from here would make every paint of the
  // list paint the tree again, and the tree's paint asks the list to paint
  // again: an endless round of paints while the tree is large.
}

void CLobbyListWnd::ClearTree() {
  CSingleLock lock(&m_lock, TRUE);
  m_nodeMap.clear();
  m_tree.ResetNodes();
}

void CLobbyListWnd::EnterNode(int id, const std::u16string& link) {
  // An existing key keeps its first link.
  const auto at = m_nodeMap.lower_bound(id);
  if (at == m_nodeMap.end() || at->first != id) m_nodeMap.emplace_hint(at, id, platform::FromU16(link));
}

void CLobbyListWnd::FillTree(const RoomTreeNode& root) {
  if (m_hallNode.id == 0 || m_hallNode.link.empty()) {
    for (const RoomCategoryNode& category : root.children) {
      if (category.name == u"返回大厅") {
        m_hallNode = static_cast<const RoomListNode&>(category);
        break;
      }
    }
  }
  CSingleLock lock(&m_lock, TRUE);
  if (root.id != 0) return;
  // One layout for the whole list, not one per row.
  m_tree.SetLayoutSuspended(TRUE);
  int i = 0;
  for (const RoomCategoryNode& category : root.children) {
    CRoomListCtrlTree::CCommonItem* row = m_tree.AddOrUpdateNode(category, i++, nullptr);
    if (!row) continue;
    EnterNode(category.id, category.link);
    int j = 0;
    for (const RoomListNode& room : category.children)
      if (m_tree.AddOrUpdateNode(room, j++, row)) EnterNode(room.id, room.link);
  }
  AddLocalNodes(i);
  m_tree.SetLayoutSuspended(FALSE);
  // New counts show at once: the caption's total and the tree's rows.
  if (m_hWnd) Invalidate(FALSE);
  if (m_tree.m_hWnd) m_tree.Invalidate(FALSE);
}

void CLobbyListWnd::AddLocalNodes(int& position) {
  // The file is optional: an installation without it adds nothing, quietly.
  if (!PathFileExistsW(m_strLocalNodeFile)) return;
  CXmlFile xml;
  if (!xml.Load(m_strLocalNodeFile.GetString(), CXmlFile::kLoadFile)) return;
  for (const TiXmlNode* items = xml.GetNode(L"TreeNode/items/"); items; items = CXmlFile::NextSiblingElement(items)) {
    RoomListNode node;  // reset for every items element: local nodes have id 0
    for (const TiXmlNode* child = CXmlFile::FirstChildElement(items); child;
         child = CXmlFile::NextSiblingElement(child)) {
      node.name = platform::ToU16(xml.GetAttribute(child, L"name"));
      node.kind = LeadingInt(xml.GetAttribute(child, L"type"));
      node.link = platform::ToU16(xml.GetAttribute(child, L"url"));
      if (m_tree.AddOrUpdateNode(node, position++, nullptr)) EnterNode(node.id, node.link);
    }
  }
}

void CLobbyListWnd::StartFriendBlink() {
  if (!m_bContactsShown && m_hWnd) SetTimer(kBlinkTimer, 500, nullptr);
}

void CLobbyListWnd::ShowHallHome(const CString& sessionKeyText) { m_pOwner->ShowLobbyHome(sessionKeyText); }

void CLobbyListWnd::RunSearch() {
  if (!m_edit.m_hWnd) return;
  CString text;
  m_edit.GetWindowText(text);
  if (text.IsEmpty()) return;
  m_pOwner->SearchRooms(NormalizeSearchText(text));
}

void CLobbyListWnd::OnTimer(UINT_PTR id) {
  if (id == kBlinkTimer) {
    if (m_bContactsShown) {
      m_btnFriends.SetSelected(FALSE);
      KillTimer(kBlinkTimer);
    } else {
      m_btnFriends.SetSelected(g_blinkToggle);
      g_blinkToggle = !g_blinkToggle;
      m_btnFriends.Invalidate();
    }
  }
  CWnd::OnTimer(id);
}

BOOL CLobbyListWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  switch (LOWORD(wParam)) {
    case kSearchButtonId:
      RunSearch();
      return TRUE;
    case kFriendsButtonId:
      m_bContactsShown = !m_bContactsShown;
      if (!m_pContactPanel) LOGGER_INFO("hall list: no contact panel yet; the room tree stays");
      PostMessage(WM_SIZE, 0, 0);
      return TRUE;
    default:
      return CWnd::OnCommand(wParam, lParam);
  }
}

LRESULT CLobbyListWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kMakeSearchBoxMessage) {
    CreateSearchBox();
    return 0;
  }
  if (message == WM_LOBBYLIST_ROOMENTER) {
    // Only a room the tree still shows.
    const int id = static_cast<int>(lParam);
    if (id > 0 && m_tree.FindNode(id)) m_pOwner->EnterRoomNode(id);
    return 0;
  }
  if (message == WM_LOBBYLIST_NODECLICK) {
    const int id = static_cast<int>(lParam);
    const auto it = m_nodeMap.find(id);
    if (it == m_nodeMap.end()) return 0;
    CString name;
    if (auto* row = m_tree.FindNode(id)) name = row->GetText();
    m_pOwner->OpenTreeNode(id, CString(it->second.c_str()), static_cast<int>(wParam), name);
    return 0;
  }
  return CWnd::WindowProc(message, wParam, lParam);
}

BOOL CLobbyListWnd::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN) {
    const HWND focus = ::GetFocus();
    if (focus && ::GetDlgCtrlID(focus) == static_cast<int>(kSearchEditId) && ::GetParent(focus) == m_hWnd) {
      RunSearch();
      return TRUE;
    }
  }
  return CWnd::PreTranslateMessage(msg);
}
