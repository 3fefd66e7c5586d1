/*
 * Draws the song manager with its lists and two small dialogs, and turns clicks into calls on the
 * song feature. The lists don't call the feature themselves: they post messages to the manager,
 * whose WindowProc shows another user's songs, asks for a removal or opens the request dialog.
 * Rows are copies taken from the feature's book by ShowUserSongs, which also decides whether the
 * own list or the other list is visible in their shared place. Both small dialogs are created once
 * with the manager, then only shown and hidden. The feature must outlive the manager, whose
 * destructor still calls it.
 */
#include "SongManagerDlg.h"

#include <FontCreator.h>
#include <UMessageBox.h>
#include <platform/dc.h>
#include <platform/messages.h>

namespace songs {

namespace {
constexpr COLORREF kSelectedRow = RGB(199, 227, 248);
constexpr COLORREF kPromptFrame = RGB(240, 134, 178);
constexpr int kRowHeight = 20;

// The words are read as signed, because a point left of or above the client area has negative
// coordinates: 0xFFFF must give -1, not 65535.
CPoint PointOf(LPARAM lParam) { return CPoint(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))); }

// Draws in the font the caller has selected. DT_NOPREFIX keeps an "&" in a name as a character
// instead of underlining the next one.
void DrawLabel(CDC* dc, const CString& text, CRect rect, COLORREF colour, UINT format) {
  dc->SetTextColor(colour);
  dc->DrawText(text, &rect, format | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
}

// Centres a dialog over another window (the screen's coordinates).
void CentreOver(CWnd& dialog, CWnd& over) {
  CRect outer, own;
  // Half of the difference in size is the offset: a 280 by 130 dialog over a 400 by 400 window
  // lands 60 pixels right of and 135 below its corner.
  over.GetWindowRect(&outer);
  dialog.GetWindowRect(&own);
  dialog.MoveWindow(outer.left + (outer.Width() - own.Width()) / 2, outer.top + (outer.Height() - own.Height()) / 2,
                    own.Width(), own.Height());
}

// Counted in wchar_t units; the label in CSendSongDlg::DrawBody tells the user the same limit.
constexpr std::size_t kMaxBlessing = 20;
}  // namespace

// ------------------------------------------------------------------ rows --

CSongRowList::CSongRowList() {
  m_nRowHeight = kRowHeight;
  m_nItemHeight = kRowHeight;
}

// Works before the window exists: the index is kept and the first paint uses it. The background
// needs no erasing, since DrawItem fills the whole row.
void CSongRowList::Select(int index) {
  m_selection = index;
  if (GetSafeHwnd()) Invalidate(FALSE);
}

// DrawItem and WindowProc work out the same 50 and 25 pixel edges for themselves, so a change here
// must be made there too. In a client area 245 wide the zone runs from x 195 up to, but not
// including, 220.
CRect CSongRowList::LinkZone(int index) {
  CRect row = GetItemRect(index);
  CRect client;
  GetClientRect(&client);
  return CRect(client.right - 50, row.top, client.right - 25, row.bottom);
}

void CSongRowList::DrawItem(CDC* dc, int index, RECT* rect) {
  CRect row(*rect);
  dc->FillSolidRect(&row, index == m_selection ? kSelectedRow : RGB(255, 255, 255));
  HGDIOBJ old = dc->SelectObject(CFontCreator::Instance()->Normal12());
  dc->SetBkMode(TRANSPARENT);
  CRect client;
  GetClientRect(&client);
  // The text stops two pixels before the link zone, and a longer one ends in an ellipsis.
  CRect text(row.left + 5, row.top, client.right - 52, row.bottom);
  dc->SetTextColor(RGB(0, 0, 0));
  dc->DrawText(RowText(index), &text, DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_WORD_ELLIPSIS);
  const CString link = RowLink(index);
  if (!link.IsEmpty()) {
    CRect zone(client.right - 50, row.top, client.right - 25, row.bottom);
    DrawLabel(dc, link, zone, LinkColour(), DT_CENTER);
  }
  // The font belongs to CFontCreator, so the device context gets its former one back before it is
  // released.
  dc->SelectObject(old);
}

LRESULT CSongRowList::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN) {
    const CPoint at = PointOf(lParam);
    const int index = HitTest(at.x, at.y);
    // A click on a row ends here and the base list doesn't see it; a click elsewhere falls through
    // to the base.
    if (index >= 0 && index < m_nItemCount) {
      CRect client;
      GetClientRect(&client);
      // Tests the position alone, even for a row without link text; each OnRowClick decides what
      // the zone means to it.
      const bool inLink = at.x >= client.right - 50 && at.x < client.right - 25;
      OnRowClick(index, message == WM_LBUTTONDOWN, inLink);
      return 0;
    }
  } else if (message == WM_MOUSEMOVE) {
    const CPoint at = PointOf(lParam);
    CRect client;
    GetClientRect(&client);
    const int index = HitTest(at.x, at.y);
    // The hand appears only where there is link text, so the user list keeps the arrow. The move
    // still goes on to the base list.
    const bool inLink =
        index >= 0 && !RowLink(index).IsEmpty() && at.x >= client.right - 50 && at.x < client.right - 25;
    ::SetCursor(::LoadCursorW(nullptr, inLink ? IDC_HAND : IDC_ARROW));
  }
  return CSkinList::WindowProc(message, wParam, lParam);
}

// The count is stored even without a window, so a list can be filled before it is created;
// scrolling and painting need the handle.
void CSongRowList::RowsChanged(int count) {
  m_nItemCount = count;
  if (!GetSafeHwnd()) return;
  UpdateScrollRange();
  Invalidate(FALSE);
}

// The selection is an index and is not adjusted to the new rows here, so ShowUserSongs calls
// SelectUser afterwards.
void CUserList::SetSingers(const std::vector<SingerItem>& singers) {
  m_rows = singers;
  RowsChanged(static_cast<int>(m_rows.size()));
}

// An id without a row leaves the selection unchanged.
void CUserList::SelectUser(std::int32_t userId) {
  for (int i = 0; i < static_cast<int>(m_rows.size()); ++i)
    if (m_rows[i].userId == userId) Select(i);
}

CString CUserList::RowText(int index) const {
  if (index < 0 || index >= static_cast<int>(m_rows.size())) return CString();
  CString text;
  text.Format(L"%d(%ls)", m_rows[index].userId, m_rows[index].name.c_str());
  return text;
}

void CUserList::OnRowClick(int index, bool, bool) {
  // Clicking the selected user again does not reload the list.
  if (index == m_selection) return;
  Select(index);
  SetFocus();
  // Posted, not sent: ShowUserSongs replaces m_rows, and this way it runs after the click handler
  // has returned. The id travels as 32 unsigned bits and the manager casts it back, so a negative
  // id survives.
  if (CWnd* parent = GetParent())
    parent->PostMessage(WM_SONG_SHOWUSER, static_cast<WPARAM>(static_cast<std::uint32_t>(m_rows[index].userId)), 0);
}

void CSongTitleList::SetSongs(std::int32_t userId, const std::vector<SongItem>& songs) {
  m_userId = userId;
  m_rows = songs;
  // An old index would mark an unrelated song in the new list.
  m_selection = -1;
  RowsChanged(static_cast<int>(m_rows.size()));
}

CString CSongTitleList::RowText(int index) const {
  if (index < 0 || index >= static_cast<int>(m_rows.size())) return CString();
  CString text;
  // Rows count from 0 and titles from 1, so the first row reads "1." and the name.
  text.Format(L"%d.%ls", index + 1, m_rows[index].name.c_str());
  return text;
}

CString CSingerSongList::RowText(int index) const {
  const CString text = CSongTitleList::RowText(index);
  // The empty text for an index out of range stays empty and gets no leading space.
  return text.IsEmpty() ? text : CString(L" ") + text;
}

void CSingerSongList::OnRowClick(int index, bool left, bool inLink) {
  // Comes before the selection test, so the link also works on the row that is already selected. A
  // right click in the zone only selects.
  if (left && inLink)
    if (CWnd* parent = GetParent())
      parent->PostMessage(WM_SONG_REQUEST, static_cast<WPARAM>(static_cast<std::uint32_t>(m_userId)),
                          static_cast<LPARAM>(m_rows[index].id));
  if (index != m_selection) {
    Select(index);
    if (left) SetFocus();
  }
}

// -------------------------------------------------------------- add song --

CAddSongDlg::CAddSongDlg(CWnd* parent) : CBaseDlg(parent, 280, 130) { SetCaption(L"新增歌曲"); }

BOOL CAddSongDlg::OnInitDialog() {
  CBaseDlg::OnInitDialog();
  SetWindowText(GetCaption());
  m_name.m_strPrompt = L"输入歌曲名...";
  m_name.m_crFrame = kPromptFrame;
  m_name.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_TABSTOP, RECT{70, 50, 260, 72}, this, 2005);
  ::SendMessageW(m_name.GetSafeHwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(CFontCreator::Instance()->Normal12()),
                 TRUE);
  m_ok.Create(L"确定", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, RECT{60, 92, 125, 115}, this, IDOK);
  m_ok.SetBitmap(L"Common/defaultButton.bmp", 4);
  m_cancel.Create(L"取消", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, RECT{155, 92, 220, 115}, this, IDCANCEL);
  m_cancel.SetBitmap(L"Common/defaultButton.bmp", 4);
  return TRUE;
}

void CAddSongDlg::DrawBody(CDC* dc, RECT*) {
  HGDIOBJ old = dc->SelectObject(CFontCreator::Instance()->Normal12());
  DrawLabel(dc, L"歌曲名：", CRect(14, 50, 70, 72), RGB(0, 0, 0), DT_LEFT);
  dc->SelectObject(old);
}

// Takes the name from the box, refuses it when nothing is left after trimming, and otherwise hands
// it to the feature and hides. A duplicate is found later, in RequestAddSong, which reports it in
// the chat; the dialog is hidden by then or soon after.
bool CAddSongDlg::Accept() {
  CString text;
  // While the prompt is shown the box counts as empty, so the prompt text can't become a song
  // name.
  if (m_name.GetSafeHwnd() && !m_name.IsPromptShown()) m_name.GetWindowText(text);
  const std::wstring name = TrimSongText(text.GetString());
  if (name.empty()) {
    UMessageBox(this, L"歌曲名不能为空", L"", MB_OK);
    return false;
  }
  m_lastName = name.c_str();
  if (m_feature) m_feature->RequestAddSong(m_feature->Book().OwnListUser(), name);
  ShowWindow(SW_HIDE);
  return true;
}

BOOL CAddSongDlg::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN) {
    // The key is used up even when Accept refuses the name, and the dialog then stays open.
    Accept();
    return TRUE;
  }
  return CBaseDlg::PreTranslateMessage(msg);
}

BOOL CAddSongDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) == IDOK) {
    Accept();
    return TRUE;
  }
  if (LOWORD(wParam) == IDCANCEL) {
    // Only hides: the manager shows this same window again the next time.
    ShowWindow(SW_HIDE);
    return TRUE;
  }
  return CBaseDlg::OnCommand(wParam, lParam);
}

// --------------------------------------------------------- song request --

CSendSongDlg::CSendSongDlg(CWnd* parent) : CBaseDlg(parent, 270, 206) { SetCaption(L"给她/他点歌"); }

BOOL CSendSongDlg::OnInitDialog() {
  CBaseDlg::OnInitDialog();
  SetWindowText(GetCaption());
  m_send.Create(L"发送", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, RECT{0, 0, 65, 23}, this, IDOK);
  m_send.SetBitmap(L"Common/defaultButton.bmp", 4);
  m_cancel.Create(L"取消", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, RECT{0, 0, 65, 23}, this, IDCANCEL);
  m_cancel.SetBitmap(L"Common/defaultButton.bmp", 4);
  m_blessing.m_strPrompt = L"输入点歌内容...";
  m_blessing.m_crFrame = kPromptFrame;
  m_blessing.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_TABSTOP, RECT{10, 125, 260, 145}, this, 11);
  ::SendMessageW(m_blessing.GetSafeHwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(CFontCreator::Instance()->Normal12()),
                 TRUE);
  // The buttons were created at 0,0; this runs OnSize at once, which puts them in place. At 270 by
  // 206 they land at y 171, with x 30 and 175.
  SendMessage(WM_SIZE, 0, MAKELPARAM(270, 206));
  return TRUE;
}

void CSendSongDlg::OnSize(UINT type, int cx, int cy) {
  CBaseDlg::OnSize(type, cx, cy);
  // A size message can arrive before the children exist, hence the handle tests.
  if (m_send.GetSafeHwnd()) m_send.MoveWindow(30, cy - 35, 65, 23);
  if (m_cancel.GetSafeHwnd()) m_cancel.MoveWindow(cx - 95, cy - 35, 65, 23);
  if (m_blessing.GetSafeHwnd()) m_blessing.MoveWindow(10, 125, cx - 20, 20);
}

// Keeps copies, so a later change of the book doesn't alter an open request. The repaint is needed
// because DrawBody draws these values itself.
void CSendSongDlg::SetSong(const SingerItem& recipient, std::int32_t songId, const CString& songName) {
  m_recipient = SingerItem{CutSongName(recipient.name), recipient.userId};
  m_songId = songId;
  m_song = songName;
  if (GetSafeHwnd()) Invalidate(FALSE);
}

void CSendSongDlg::DrawBody(CDC* dc, RECT*) {
  CRect rc;
  GetClientRect(&rc);
  HGDIOBJ old = dc->SelectObject(CFontCreator::Instance()->Normal12());
  const COLORREF black = RGB(0, 0, 0), red = RGB(255, 0, 0);
  CString id;
  id.Format(L"%d", m_recipient.userId);
  DrawLabel(dc, L"赠予用户：", CRect(10, 30, 80, 50), black, DT_LEFT);
  DrawLabel(dc, id, CRect(100, 30, rc.right - 10, 50), black, DT_LEFT);
  DrawLabel(dc, L"用户昵称：", CRect(10, 55, 80, 75), black, DT_LEFT);
  DrawLabel(dc, m_recipient.name.c_str(), CRect(100, 55, rc.right - 10, 75), red, DT_LEFT);
  DrawLabel(dc, L"点播歌曲：", CRect(10, 80, 80, 100), black, DT_LEFT);
  DrawLabel(dc, m_song, CRect(100, 80, rc.right - 10, 100), red, DT_LEFT);
  // The fixed rows leave y 125 to 145 free for the blessing box, which OnSize puts there; the note
  // below it ends at 165, above the buttons.
  DrawLabel(dc, L"添加祝福内容：(限20个字)", CRect(10, 105, rc.right - 10, 125), black, DT_LEFT);
  DrawLabel(dc, L"注：此次操作将消耗一个点歌娃娃", CRect(10, 145, rc.right - 10, 165), red, DT_LEFT);
  dc->SelectObject(old);
}

void CSendSongDlg::Send() {
  CString blessing;
  if (m_blessing.GetSafeHwnd() && !m_blessing.IsPromptShown()) m_blessing.GetWindowText(blessing);
  std::wstring words = TrimSongText(blessing.GetString());
  // Cut after trimming, so outer blanks don't use up the limit: of 25 characters left, the first
  // 20 are sent.
  if (words.size() > kMaxBlessing) words.resize(kMaxBlessing);
  // Uses the name stored by SetSong, with no new look into the book. If the recipient has left,
  // SendWordsProp adds a prompt line instead, and the dialog hides all the same.
  if (m_feature) m_feature->SendWordsProp(m_recipient.userId, BuildSongRequestText(m_song.GetString(), words));
  ShowWindow(SW_HIDE);
}

BOOL CSendSongDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) == IDOK) {
    Send();
    return TRUE;
  }
  if (LOWORD(wParam) == IDCANCEL) {
    ShowWindow(SW_HIDE);
    return TRUE;
  }
  return CBaseDlg::OnCommand(wParam, lParam);
}

// --------------------------------------------------------------- manager --

CSongManagerDlg::CSongManagerDlg(CWnd* parent, SongFeature& feature) : CBaseDlg(parent, 400, 400), m_feature(feature) {
  SetCaption(L"点歌单");
}

// The order matters: the feature first forgets this window, so no answer can reach it while it is
// being taken down. The two dialogs go next, while their parent window still exists, and the
// manager's own window goes last.
CSongManagerDlg::~CSongManagerDlg() {
  m_feature.SetWindow(nullptr);
  m_addDlg.reset();
  m_sendDlg.reset();
  if (m_hWnd) DestroyWindow();
}

BOOL CSongManagerDlg::OnInitDialog() {
  CBaseDlg::OnInitDialog();
  const DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  m_users.Create(style, CRect(0, 0, 0, 0), this, 1025);
  m_own.Create(style, CRect(0, 0, 0, 0), this, 1026);
  m_other.Create(style, CRect(0, 0, 0, 0), this, 1027);
  m_add.Create(L"添加歌曲", WS_CHILD | BS_OWNERDRAW, RECT{0, 0, 65, 23}, this, kAddSongCommand);
  m_add.SetBitmap(L"Common/defaultButton.bmp", 4);
  // Stays hidden until ShowUserSongs shows the own list.
  m_add.ShowWindow(SW_HIDE);
  m_addDlg = std::make_unique<CAddSongDlg>(this);
  m_addDlg->Create(2007, this);
  m_addDlg->SetRoom(&m_feature);
  m_addDlg->ShowWindow(SW_HIDE);
  m_sendDlg = std::make_unique<CSendSongDlg>(this);
  m_sendDlg->Create(2007, this);
  m_sendDlg->SetRoom(&m_feature);
  m_sendDlg->ShowWindow(SW_HIDE);
  SetWindowText(GetCaption());
  CRect rc;
  GetClientRect(&rc);
  // Posted so that OnSize runs after the initialisation, when every child exists; the lists have
  // no size until then.
  PostMessage(WM_SIZE, 0, MAKELPARAM(rc.Width(), rc.Height()));
  return TRUE;
}

// Both song lists get the same rectangle, as only one is shown at a time. At 400 by 400 they cover
// x 151 to 396 and y 55 to 330, beside the users at 4 to 150, and the add button sits at 321, 335.
void CSongManagerDlg::OnSize(UINT type, int cx, int cy) {
  CBaseDlg::OnSize(type, cx, cy);
  if (m_users.GetSafeHwnd()) m_users.MoveWindow(4, 55, 146, cy - 70 - 55);
  if (m_own.GetSafeHwnd()) m_own.MoveWindow(151, 55, cx - 155, cy - 70 - 55);
  if (m_other.GetSafeHwnd()) m_other.MoveWindow(151, 55, cx - 155, cy - 70 - 55);
  if (m_add.GetSafeHwnd()) m_add.MoveWindow(cx - 79, cy - 65, 65, 23);
}

void CSongManagerDlg::DrawBody(CDC* dc, RECT*) {
  CRect rc;
  GetClientRect(&rc);
  HGDIOBJ old = dc->SelectObject(CFontCreator::Instance()->Normal12());
  dc->SetBkMode(TRANSPARENT);
  DrawLabel(dc, L"点歌单列表", CRect(0, 30, 150, 55), RGB(0, 0, 0), DT_CENTER);
  DrawLabel(dc, L"歌曲列表", CRect(150, 30, rc.right, 55), RGB(0, 0, 0), DT_CENTER);
  const wchar_t* notes[] = {L"点歌说明:", L"1.每点一首歌,默认送出1个点歌娃娃", L"2.成功发送以后,系统将扣除1个点歌娃娃"};
  // At 400 by 400 the lines start at y 335, 355 and 375 and end at x 310, short of the add button.
  for (int i = 0; i < 3; ++i)
    DrawLabel(dc, notes[i], CRect(15, rc.bottom - 65 + i * 20, rc.right - 90, rc.bottom - 45 + i * 20),
              RGB(0x55, 0x55, 0x55), DT_LEFT);
  dc->SelectObject(old);
}

// Fills the lists from the book and switches between the own and the other list; bringing up the
// dialog is left to ShowManager. A user without a list in the book gets an empty one.
void CSongManagerDlg::ShowUserSongs(std::int32_t userId) {
  static const std::vector<SongItem> kNone;
  const std::vector<SongItem>* songs = m_feature.Book().Songs(userId);
  m_users.SetSingers(m_feature.Book().Singers());
  if (userId == m_feature.Book().OwnListUser()) {
    // The own list control takes the global SongItem with a CString name, not the songs one, so
    // each entry is converted.
    std::vector<::SongItem> own;
    for (const SongItem& song : songs ? *songs : kNone) own.push_back({CString(song.name.c_str()), song.id});
    // The control's messages carry this tag as the user id, which WM_SONG_REMOVE passes on to
    // RequestRemoveSong.
    m_own.m_ownerTag = userId;
    m_own.SetSongs(std::move(own));
    if (m_own.GetSafeHwnd()) m_own.ShowList(SW_SHOW);
    if (m_other.GetSafeHwnd()) m_other.ShowList(SW_HIDE);
    if (m_add.GetSafeHwnd()) m_add.ShowWindow(SW_SHOW);
  } else {
    m_other.SetSongs(userId, songs ? *songs : kNone);
    if (m_other.GetSafeHwnd()) m_other.ShowList(SW_SHOW);
    if (m_own.GetSafeHwnd()) m_own.ShowList(SW_HIDE);
    if (m_add.GetSafeHwnd()) m_add.ShowWindow(SW_HIDE);
  }
  m_feature.Book().SetShownUser(userId);
  // Must follow SetSingers, since it looks for the user among the new rows.
  m_users.SelectUser(userId);
}

// Changes the control alone; OnEditSongRes has already put the song in the book.
void CSongManagerDlg::AppendOwnSong(const SongItem& song) { m_own.AddSong(CString(song.name.c_str()), song.id); }

void CSongManagerDlg::RemoveOwnSong(std::int32_t songId) { m_own.RemoveSong(songId); }

void CSongManagerDlg::ShowManager() {
  // RequestSongList may call this before the list's answer is in, so the dialog shows its former
  // rows until ShowUserSongs runs.
  if (!GetSafeHwnd()) return;
  ShowWindow(SW_SHOW);
  ::SetForegroundWindow(GetSafeHwnd());
}

void CSongManagerDlg::OpenRequest(std::int32_t userId, std::int32_t songId) {
  if (!m_sendDlg || !m_sendDlg->GetSafeHwnd()) return;
  // The click was posted, so the book may have changed since: a song that is gone gives an empty
  // title, and an unknown singer keeps the id with an empty name.
  const SongItem* song = m_feature.Book().FindSong(userId, songId);
  const SingerItem* singer = m_feature.Book().Singer(userId);
  m_sendDlg->SetSong(singer ? *singer : SingerItem{L"", userId}, songId,
                     song ? CString(song->name.c_str()) : CString());
  CentreOver(*m_sendDlg, *this);
  m_sendDlg->ShowWindow(SW_SHOW);
  ::SetForegroundWindow(m_sendDlg->GetSafeHwnd());
}

LRESULT CSongManagerDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SONG_SHOWUSER:
      ShowUserSongs(static_cast<std::int32_t>(wParam));
      return 0;
    // Only asks the server; the row disappears when the answer leads to RemoveOwnSong.
    case WM_SONG_REMOVE:
      m_feature.RequestRemoveSong(static_cast<std::int32_t>(wParam), static_cast<std::int32_t>(lParam));
      return 0;
    case WM_SONG_REQUEST:
      OpenRequest(static_cast<std::int32_t>(wParam), static_cast<std::int32_t>(lParam));
      return 0;
    default:
      return CBaseDlg::WindowProc(message, wParam, lParam);
  }
}

BOOL CSongManagerDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) == kAddSongCommand && m_addDlg && m_addDlg->GetSafeHwnd()) {
    // Centred at each opening, as the manager may have been moved since the last one.
    CentreOver(*m_addDlg, *this);
    m_addDlg->ShowWindow(SW_SHOW);
    ::SetForegroundWindow(m_addDlg->GetSafeHwnd());
    return TRUE;
  }
  return CBaseDlg::OnCommand(wParam, lParam);
}

}  // namespace songs
