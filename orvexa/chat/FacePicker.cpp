/*
 * Shows pictures of faces in a grid and passes the clicked one on to the room. In the picker,
 * WM_FACE_LOAD reads the catalogue and fills the group strip; the strips' notices then lead
 * through ChooseGroup and ShowFaceSet to the pager, whose current page goes into the grid. A click
 * copies the face into the grid's own slot, hides the dialog and posts the slot's address as
 * WM_FACE_CHOSEN. The second dialog uses the same grid for the recent faces and saves them after
 * each addition. m_lock guards the catalogue, not the windows.
 */
#include "FacePicker.h"

#include <algorithm>

#include <BitmapPool.h>
#include <FontCreator.h>
#include <MemoryDC.h>
#include <core/AppConfig.h>
#include <platform/dc.h>
#include <platform/shell.h>
#include <util/Folders.h>

#include "ChatMessages.h"

namespace chat {

// ---- the grid ----

CFacePage::CFacePage() : CSkinList(FALSE) {
  // The 30 pixels stand as a plain number in DrawBackground and CToolFaceDlg::OnSize too; the
  // three must change together.
  m_nCellWidth = 30;
  m_nItemHeight = 30;
  m_nRowHeight = 30;
  m_bManageBar = 0;
}

CFacePage::~CFacePage() = default;

void CFacePage::AddFace(const FaceItem& face) {
  if (std::any_of(m_faces.begin(), m_faces.end(), [&](const FaceItem& f) { return f.path == face.path; })) return;
  m_faces.push_back(face);
  // The picture and the tried flag share the face's index, so the three vectors must grow and
  // empty together; a second face with the same path is dropped above.
  m_pictures.emplace_back();
  m_tried.push_back(false);
  m_nItemCount = static_cast<int>(m_faces.size());
}

void CFacePage::SetFaces(const std::vector<FaceItem>& faces) {
  ClearFaces();
  for (const FaceItem& f : faces) AddFace(f);
  if (GetSafeHwnd()) Invalidate(FALSE);
}

// Leaves m_chosen alone, since a posted WM_FACE_CHOSEN may still point to it while the list is
// being replaced.
void CFacePage::ClearFaces() {
  m_faces.clear();
  m_pictures.clear();
  m_tried.clear();
  m_nItemCount = 0;
  m_hover = -1;
}

void CFacePage::DrawBackground(CDC* dc) {
  CRect rc;
  GetClientRect(&rc);
  dc->FillSolidRect(&rc, RGB(244, 250, 255));
  const COLORREF line = RGB(144, 186, 227);
  dc->Draw3dRect(&rc, line, line);
  for (int i = 1; i <= rc.Width() / 30 - 1; ++i) dc->FillSolidRect(30 * i, 0, 1, rc.Height(), line);
  for (int i = 1; i <= rc.Height() / 30 - 1; ++i) dc->FillSolidRect(0, 30 * i, rc.Width(), 1, line);
}

void CFacePage::DrawItem(CDC* dc, int index, RECT* itemRect) {
  const size_t i = static_cast<size_t>(index);
  if (i >= m_faces.size()) return;
  // The file is loaded at the first drawing and the flag set before the attempt, so a missing
  // picture is not looked for at every paint.
  if (!m_tried[i]) {
    m_tried[i] = true;
    if (!m_faces[i].path.IsEmpty() && PathFileExistsW(m_faces[i].path.GetString()))
      m_pictures[i] = platform::Picture::FromFile(m_faces[i].path);
  }
  const CRect cell(*itemRect);
  if (const platform::Picture* picture = m_pictures[i].get()) {
    platform::Graphics g(dc->GetSafeHdc());
    const int w = static_cast<int>(picture->GetWidth()), h = static_cast<int>(picture->GetHeight());
    // A picture of 20 by 24 in a 30 by 30 cell is centred with offsets 5 and 3. One too large in
    // either direction is stretched to 24 by 24, without regard to its proportions.
    if (w <= cell.Width() && h <= cell.Height())
      g.DrawImage(picture, cell.left + (cell.Width() - w) / 2, cell.top + (cell.Height() - h) / 2);
    else
      g.DrawImage(picture, cell.left + 3, cell.top + 3, cell.Width() - 6, cell.Height() - 6);
  }
  if (index == m_hover) {
    const CRect frame(cell.left + 1, cell.top + 1, cell.right - 1, cell.bottom - 1);
    dc->Draw3dRect(&frame, RGB(0, 0, 255), RGB(0, 0, 255));
  }
}

void CFacePage::OnMouseMove(UINT flags, CPoint point) {
  // Windows reports a leave once per request, so OnMouseLeave clears the flag and the next move
  // asks again; a failed request is retried the same way.
  if (!m_tracking) {
    TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, m_hWnd, 0};
    m_tracking = ::TrackMouseEvent(&track) != FALSE;
  }
  const int index = HitTest(point.x, point.y);
  if (index != m_hover) {
    m_hover = index;
    Invalidate(FALSE);
    if (index >= 0 && static_cast<size_t>(index) < m_faces.size() && !m_faces[index].tip.IsEmpty()) {
      if (!m_tip.GetSafeHwnd()) m_tip.Create(this);
      CPoint screen = point;
      ClientToScreen(&screen);
      m_tip.ShowNotice(CPoint(screen.x + 12, screen.y + 16), m_faces[index].tip);
    } else if (m_tip.GetSafeHwnd()) {
      m_tip.HideTooltip();
    }
  }
  CSkinList::OnMouseMove(flags, point);
}

void CFacePage::OnMouseLeave() {
  m_tracking = false;
  m_hover = -1;
  Invalidate(FALSE);
  if (m_tip.GetSafeHwnd()) m_tip.HideTooltip();
}

bool CFacePage::ClickAt(CPoint point) {
  m_hover = HitTest(point.x, point.y);
  Invalidate(FALSE);
  if (m_hover < 0 || static_cast<size_t>(m_hover) >= m_faces.size()) return false;
  // The message is read after this returns, and the list may be refilled by then, so it carries
  // the address of this copy. The next click overwrites it, and the page must outlive the message.
  m_chosen = m_faces[static_cast<size_t>(m_hover)];
  if (m_tip.GetSafeHwnd()) m_tip.HideTooltip();
  if (CWnd* parent = GetParent()) {
    parent->ShowWindow(SW_HIDE);
    parent->PostMessage(WM_FACE_CHOSEN, reinterpret_cast<WPARAM>(this), reinterpret_cast<LPARAM>(&m_chosen));
  }
  return true;
}

void CFacePage::OnLButtonDown(UINT flags, CPoint point) {
  ClickAt(point);
  CSkinList::OnLButtonDown(flags, point);
}

void CFacePage::OnDestroy() {
  ClearFaces();
  if (m_tip.GetSafeHwnd()) m_tip.DestroyWindow();
  CSkinList::OnDestroy();
}

// ---- the tab strips ----

void CSubTab::DrawBackground(CDC* dc, RECT* rect) {
  dc->FillSolidRect(rect, m_background);
  // Partitions between the items, centred vertically.
  const int count = static_cast<int>(Items().size());
  CBitmapEx partition;  // the pool keeps it
  BITMAP bm{};
  if (count < 2 || !LoadPooledBitmap(ResolveSkinPath(L"facedlg/Partition.bmp"), &partition) ||
      !partition.GetBitmap(&bm))
    return;
  CDC mem;
  mem.CreateCompatibleDC(dc);
  CBitmap* was = mem.SelectObject(&partition);
  // Each partition ends where a tab ends: at tab width 70 and bitmap width 2 the first starts at
  // 68.
  for (int i = 1; i < count; ++i)
    dc->BitBlt(rect->left + i * m_tabWidth - bm.bmWidth, (rect->bottom - rect->top - bm.bmHeight) / 2, bm.bmWidth,
               bm.bmHeight, &mem, 0, 0, SRCCOPY);
  mem.SelectObject(was);
}

void CSubTab::DrawItem(CDC* dc, int index, int state) {
  CRect rc;
  GetClientRect(&rc);
  // The cell stops 5 pixels short of the tab: at width 70, tab 1 spans 70 to 135 and its fill 78
  // to 127.
  const CRect cell(rc.left + index * m_tabWidth, rc.top, rc.left + (index + 1) * m_tabWidth - 5, rc.bottom);
  const CRect inner(cell.left + 8, cell.top + 4, cell.right - 8, cell.bottom - 4);
  dc->FillSolidRect(&inner, state == 2 ? m_selectedColor : m_background);
  dc->SetBkMode(TRANSPARENT);
  dc->SetTextColor(state == 1 ? m_hotText : m_normalText);
  HGDIOBJ old = ::SelectObject(dc->GetSafeHdc(), CFontCreator::Instance()->Normal12());
  CRect text = cell;
  dc->DrawText(Items()[static_cast<size_t>(index)].text, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  ::SelectObject(dc->GetSafeHdc(), old);
}

// ---- files ----

FaceFiles FaceFiles::Installed() {
  FaceFiles files;
  files.catalogueFolders = {GetResDataFolder() + L"/", GetSiteFolder(), GetKtvResFolder()};
  files.resolve = [](const CString& pic) {
    CString path;
    if (g_pAppConfig) g_pAppConfig->GetFaceResource(path, pic.GetString());
    return path;
  };
  return files;
}

// ---- the picker ----

CToolFaceDlg::CToolFaceDlg() : CDialog(2000, nullptr) {}

CToolFaceDlg::~CToolFaceDlg() { CFaceMgr::Instance().Unregister(this); }

BOOL CToolFaceDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  if (m_files.catalogueFolders.empty()) m_files = FaceFiles::Installed();
  CFaceMgr::Instance().Register(this);
  m_previous.Create(L"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, RECT{0, 0, 0, 0}, this, 1602);
  m_previous.SetBitmap(L"facedlg/PrePage.bmp", 4);
  m_next.Create(L"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, RECT{0, 0, 0, 0}, this, 1603);
  m_next.SetBitmap(L"facedlg/NextPage.bmp", 4);
  m_page.Create(WS_CHILD | WS_VISIBLE, RECT{0, 0, 0, 0}, this, 1601);
  m_groups.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, RECT{0, 0, 0, 0}, this, 1000);
  m_sets.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, RECT{0, 0, 0, 0}, this, 1001);
  m_sets.m_tabWidth = 70;
  m_sets.m_background = RGB(255, 255, 255);
  m_sets.m_normalText = m_sets.m_hotText = RGB(61, 142, 231);
  m_sets.m_selectedColor = RGB(220, 235, 255);
  m_sets.m_notifyMessage = WM_FACE_SET;
  m_groups.m_notifyMessage = WM_FACE_GROUP;
  // Posted, so that the catalogue is read after the dialog is set up; the notify messages must be
  // set by then, as filling the strips selects items.
  PostMessage(WM_FACE_LOAD, 0, 0);
  return TRUE;
}

void CToolFaceDlg::OnFacesChanged() {
  FaceCatalogue catalogue;
  bool read = false;
  for (const CString& folder : m_files.catalogueFolders) {
    const CString path = folder + L"face/face.xml";
    if (!PathFileExistsW(path.GetString())) continue;
    // The first folder that has the file decides: if its load fails, the later folders are not
    // tried.
    read = catalogue.Load(path, m_files.resolve);
    break;
  }
  if (!read) return;  // the previous catalogue stays
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_catalogue = std::move(catalogue);
  }
  m_groups.RemoveAll();
  for (const CString& group : m_catalogue.Groups()) m_groups.AddItem(group);
  // Resets the current group, as ChooseGroup would otherwise ignore a first group of the same name
  // and keep the old sets.
  m_group = L"-1";
  if (!m_groups.Items().empty()) m_groups.SelectFirstItem();
  if (GetSafeHwnd()) PostMessage(WM_SIZE, 0, 0);
}

void CToolFaceDlg::ChooseGroup(int index) {
  if (index < 0 || static_cast<size_t>(index) >= m_groups.Items().size()) return;
  const CString group = m_groups.Items()[static_cast<size_t>(index)].text;
  if (group == m_group) return;
  m_group = group;
  m_sets.RemoveAll();
  std::vector<CString> sets;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    // The names are copied so that the strip is filled after the lock is released; a selection
    // leads to ShowFaceSet, which takes the same mutex.
    sets = m_catalogue.SetsOf(group);
  }
  for (const CString& set : sets) m_sets.AddItem(set);
  if (!m_sets.Items().empty()) m_sets.SelectFirstItem();
}

void CToolFaceDlg::ShowFaceSet(const CString& name) {
  if (!m_page.GetSafeHwnd()) return;
  m_page.ClearFaces();
  {
    std::lock_guard<std::mutex> hold(m_lock);
    const std::vector<FaceItem>* faces = m_catalogue.Set(name);
    if (!faces) {
      m_page.Invalidate(FALSE);
      return;
    }
    // faces points into m_catalogue, which a reload replaces, so it must be used before the lock
    // ends.
    m_pager.Show(*faces);
  }
  ShowPage();
}

void CToolFaceDlg::ShowPage() {
  m_page.SetFaces(m_pager.PageFaces());
  UpdatePageButtons();
  if (GetSafeHwnd()) {
    CRect rc;
    GetClientRect(&rc);
    const CRect bottom(rc.left, rc.bottom - 30, rc.right, rc.bottom);
    InvalidateRect(&bottom, FALSE);
  }
}

void CToolFaceDlg::UpdatePageButtons() {
  m_previous.EnableWindow(m_pager.CanPrevious());
  m_next.EnableWindow(m_pager.CanNext());
}

void CToolFaceDlg::HandOn(const FaceItem& face) {
  const LPARAM slot = reinterpret_cast<LPARAM>(&m_page.Chosen());
  // A target window that still exists takes the place of the room, and the face then does not
  // enter the recent list.
  if (m_target && ::IsWindow(m_target)) {
    ::PostMessageW(m_target, WM_ROOM_INSERTFACE, 0, slot);
    return;
  }
  if (!m_room) return;
  m_room->PostToRoom(WM_ROOM_INSERTFACE, 0, slot);
  if (m_recent) m_recent->AddRecentFace(face);
}

LRESULT CToolFaceDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_FACE_CHOSEN:
      if (wParam == reinterpret_cast<WPARAM>(&m_page) && lParam) HandOn(*reinterpret_cast<const FaceItem*>(lParam));
      return 0;
    case WM_FACE_LOAD:
      OnFacesChanged();
      return 0;
    // The strips' notices carry their item; the strips' own selection is
    // read instead, which a later reload cannot leave dangling.
    case WM_FACE_GROUP:
      ChooseGroup(m_groups.GetSelected());
      return 0;
    case WM_FACE_SET:
      if (m_sets.GetSelected() >= 0) ShowFaceSet(m_sets.SelectedText());
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) Dismiss();
      break;
    case WM_KEYDOWN:
      // Held while shown: Escape pressed over the room or in the picker.
      if (wParam == VK_ESCAPE) {
        Dismiss();
        return 0;
      }
      break;
  }
  return CDialog::WindowProc(message, wParam, lParam);
}

// Hides the window and keeps it, so group and page are still there next time. Hiding a visible
// window brings WM_SHOWWINDOW, where OnShowWindow lets go of Escape and the watch.
void CToolFaceDlg::Dismiss() {
  m_bShown = false;
  if (m_hWnd) ShowWindow(SW_HIDE);
}

BOOL CToolFaceDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  if (id == 1602 || id == 1603) {
    if (id == 1602 ? m_pager.Previous() : m_pager.Next()) ShowPage();
    return TRUE;
  }
  return CDialog::OnCommand(wParam, lParam);
}

void CToolFaceDlg::OnSize(UINT type, int cx, int cy) {
  CDialog::OnSize(type, cx, cy);
  if (!m_page.GetSafeHwnd()) return;
  CRect rc;
  GetClientRect(&rc);
  const int w = rc.Width(), h = rc.Height();
  // Takes whole cells, plus one pixel for the closing line, and centres them. For a client area of
  // 410 by 300: 370 / 30 gives 12 columns, width 361, left (10 + 39) / 2 = 24; 215 / 30 gives 7
  // rows, height 211.
  m_page.MoveWindow(((w - 40) % 30 + 39) / 2, 62, ((w - 40) / 30) * 30 + 1, ((h - 85) / 30) * 30 + 1);
  m_groups.MoveWindow(20, 5, w - 30, 26);
  m_sets.MoveWindow(20, 31, w - 90, 30);
  m_previous.MoveWindow(w - 70, 39, 17, 17);
  m_next.MoveWindow(w - 50, 39, 17, 17);
}

void CToolFaceDlg::OnPaint() {
  CPaintDC paint(this);
  CRect rc;
  GetClientRect(&rc);
  CMemoryDC dc(&paint, &rc);
  dc.FillSolidRect(&rc, RGB(237, 243, 255));
  dc.Draw3dRect(&rc, RGB(79, 107, 160), RGB(79, 107, 160));
  const CRect body(10, 30, rc.right - 10, rc.bottom - 20);
  dc.FillSolidRect(&body, RGB(255, 255, 255));
  const CRect frame(body.left - 1, body.top, body.right + 1, body.bottom + 1);
  dc.Draw3dRect(&frame, RGB(186, 215, 229), RGB(186, 215, 229));
}

void CToolFaceDlg::OnShowWindow(BOOL show, UINT status) {
  if (show) {
    m_page.ResetHover();
    const HWND over = m_opener ? m_opener : ::GetParent(m_hWnd);
    platform::HoldEscape(m_hWnd, over);
    if (!m_watch)
      m_watch =
          std::make_unique<platform::PopupWatch>(m_hWnd, over, std::vector<HWND>{m_opener}, [this] { Dismiss(); });
  } else {
    platform::ReleaseEscape(m_hWnd);
    m_watch.reset();
  }
  CDialog::OnShowWindow(show, status);
}

void CToolFaceDlg::OnDestroy() {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_catalogue = FaceCatalogue();
  }
  CFaceMgr::Instance().Unregister(this);
  // Repeats what hiding does, for a window destroyed while shown.
  platform::ReleaseEscape(m_hWnd);
  m_watch.reset();
  CDialog::OnDestroy();
}

// ---- recently used faces ----

CUsedFaceDlg::CUsedFaceDlg() : CDialog(2000, nullptr) {}

CString CUsedFaceDlg::Path() const {
  // A set path wins; otherwise it is built at each call from the own user's id, with an empty id
  // when there is no user.
  if (!m_path.IsEmpty()) return m_path;
  const TUserData* own = m_room ? m_room->OwnUser() : nullptr;
  return RecentFacesPath(GetDocumentsAppFolder(), GetAppString(10011), own ? CString(own->idText) : CString());
}

void CUsedFaceDlg::LoadRecentFaces() {
  if (!m_resolve) m_resolve = FaceFiles::Installed().resolve;
  m_recent.Load(Path(), m_resolve);
  m_page.SetFaces(m_recent.Items());
}

bool CUsedFaceDlg::SaveRecentFaces() { return m_recent.Save(Path()); }

void CUsedFaceDlg::AddRecentFace(const FaceItem& face) {
  m_recent.Add(face);
  // Refilling the grid leaves its chosen slot as it is, which the room may not have read yet.
  m_page.SetFaces(m_recent.Items());
  SaveRecentFaces();
}

BOOL CUsedFaceDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  LoadRecentFaces();
  m_page.m_bManageBar = 1;
  // Room for 4 columns and 3 rows of 30 pixels, plus the closing line.
  m_page.Create(WS_CHILD | WS_VISIBLE, RECT{0, 0, 121, 91}, this, 0);
  return TRUE;
}

LRESULT CUsedFaceDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_FACE_CHOSEN) {
    if (wParam == reinterpret_cast<WPARAM>(&m_page) && lParam && m_room) {
      // The page's slot changes with its next click only; the room reads it
      // before then, and the recent list takes its own copy.
      const FaceItem chosen = *reinterpret_cast<const FaceItem*>(lParam);
      m_room->PostToRoom(WM_ROOM_INSERTFACE, 0, lParam);
      AddRecentFace(chosen);
    }
    return 0;
  }
  // The popup does not hide itself but asks the room to; the message then goes on to CDialog.
  if (message == WM_ACTIVATE && LOWORD(wParam) == WA_INACTIVE && m_room)
    m_room->PostToRoom(WM_COMMAND, kHideRecentFacesCommand, reinterpret_cast<LPARAM>(m_hWnd));
  // Shown while the pointer rests on the face button, with the keyboard: a
  // pop-up the pointer has left (for neither itself nor the button beneath
  // it) without a click goes, and the keyboard goes back to the chat input.
  if (message == WM_SHOWWINDOW) {
    m_pointerAway = 0;
    m_clicked = false;
    if (wParam)
      SetTimer(kPointerTimer, 250, nullptr);
    else
      KillTimer(kPointerTimer);
  }
  if (message == WM_TIMER && wParam == kPointerTimer) {
    // A negative key state means the button is down. A press seen at any tick, wherever the
    // pointer is, keeps the popup from closing by pointer until it is next shown or hidden.
    if (::GetKeyState(VK_LBUTTON) < 0 || ::GetKeyState(VK_RBUTTON) < 0) m_clicked = true;
    CRect near;
    GetWindowRect(&near);
    near.bottom += kButtonStrip;  // the face button under it
    POINT at{};
    ::GetCursorPos(&at);
    // Two ticks in a row outside are needed, so the popup goes roughly 250 to 500 ms after the
    // pointer leaves, and a return in between starts the count again.
    m_pointerAway = near.PtInRect(at) ? 0 : m_pointerAway + 1;
    if (m_pointerAway >= 2 && !m_clicked && m_room) {
      KillTimer(kPointerTimer);
      m_room->PostToRoom(WM_COMMAND, kHideRecentFacesCommand, reinterpret_cast<LPARAM>(m_hWnd));
    }
    return 0;
  }
  return CDialog::WindowProc(message, wParam, lParam);
}

void CUsedFaceDlg::OnSize(UINT type, int cx, int cy) {
  CDialog::OnSize(type, cx, cy);
  if (!m_page.GetSafeHwnd()) return;
  CRect rc;
  GetClientRect(&rc);
  m_page.MoveWindow(&rc);
}

CString InsertFaceRefusal(const TUserData* own, const FaceItem& face) {
  // An empty text means the face may be used. Type 1 with lobby level index 2 is refused, with
  // index 3 allowed; type 0 is open to all, and a missing user is not refused here.
  if (!own || face.type <= 0 || own->lobbyLevelIndex >= 3) return CString();
  return kVipFaceRefusal;
}

}  // namespace chat
