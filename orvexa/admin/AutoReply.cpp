/*
 * Runs a small editor for one short text with faces, shared by the automatic reply and the welcome
 * text. The kind given at construction picks the captions, the default text and the configuration
 * that stores the result. A face chosen in the picker arrives as a window message and goes into
 * the box as a picture; saving reads the box back as text, checks its length and writes it. Both a
 * successful save and the close button hide the window instead of destroying it, so it can be
 * shown again.
 */
#include "AutoReply.h"

#include "AutoReplyConfig.h"
#include "BackOffice.h"
#include "chat/ChatMessages.h"
#include "core/AppConfig.h"
#include "util/Folders.h"

#include <FontCreator.h>
#include <platform/shell.h>

namespace admin {

namespace {

// The face pictures: the first of the resource folders that holds the
// catalogue; without one, the room resources' folder.
CString FacePattern() {
  if (!g_pAppConfig) return CString();
  const CString folders[] = {g_pAppConfig->m_strKtvResFolder, g_pAppConfig->m_strInstallRoot};
  // The trim takes off a trailing slash, so that adding /face does not double it. The %d stays in
  // the result as the place of the face number.
  for (CString folder : folders) {
    folder.TrimRight(L"/\\");
    if (!folder.IsEmpty() && PathFileExistsW(folder + L"/face/face.xml")) return folder + L"/face/%d.gif";
  }
  CString folder = g_pAppConfig->m_strKtvResFolder;
  folder.TrimRight(L"/\\");
  return folder + L"/face/%d.gif";
}

}  // namespace

bool FitsReplyLimit(const CString& faceText) { return faceText.GetLength() <= kMaxReplyLength; }

// Without an own record the caller passes level 0: a face of type 0 still goes in, one of type 1
// is refused.
bool MayInsertReplyFace(int ownRoomLevelIndex, int faceType) { return ownRoomLevelIndex >= 2 || faceType < 1; }

CTextReplyDlg::CTextReplyDlg(CWnd* parent, Kind kind, IBackOfficeRoom& room)
    : CBaseDlg(parent, 350, 180), m_kind(kind), m_room(room) {
  SetCaption(kind == kAutoReply ? GetAppString(10453) : CString(L"编辑欢迎词"));
}

BOOL CTextReplyDlg::OnInitDialog() {
  CBaseDlg::OnInitDialog();
  SetWindowText(GetCaption());
  m_faces.Create(GetAppString(10452), WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, RECT{15, 150, 80, 173}, this, 5001);
  m_faces.SetBitmap(L"Common/defaultButton.bmp", 4);
  m_ok.Create(GetAppString(10048), WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, RECT{265, 150, 330, 173}, this, 5002);
  m_ok.SetBitmap(L"Common/defaultButton.bmp", 4);
  m_box.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE, RECT{15, 60, 335, 140}, this, 5003);
  LOGFONTW font{};
  if (g_pAppConfig) g_pAppConfig->GetDefaultFont(font);
  font.lfHeight = 14;
  font.lfWeight = 400;
  m_box.SetDefaultFont(font, 0);
  // The face picker: a child pop-up whose choices come to this editor.
  m_picker.SetTargetWindow(GetSafeHwnd());
  m_picker.SetFiles(chat::FaceFiles::Installed());
  m_picker.Create(2000, this);
  return TRUE;
}

void CTextReplyDlg::ToggleFaces() {
  if (!m_picker.GetSafeHwnd()) return;
  if (m_picker.IsWindowVisible()) {
    m_picker.ShowWindow(SW_HIDE);
    return;
  }
  CRect mine;
  GetWindowRect(&mine);
  // The picker's lower edge meets the dialog's upper edge: for a dialog at (400, 500) it lies at
  // (340, 265) and is 235 high.
  m_picker.MoveWindow(mine.left - 60, mine.top - 235, 395, 235);
  m_picker.ShowWindow(SW_SHOW);
}

void CTextReplyDlg::InsertChosenFace(const chat::FaceItem* face) {
  if (!face || !m_box.GetSafeHwnd()) return;
  const TUserData* own = m_room.OwnUser();
  if (!MayInsertReplyFace(own ? own->roomLevelIndex : 0, face->type)) {
    m_room.AddChatLine(GetAppString(10455), 13);
    return;
  }
  m_box.InsertImage(face->path, face->number);
  m_box.SetFocus();
}

LRESULT CTextReplyDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == chat::WM_ROOM_INSERTFACE) {
    InsertChosenFace(reinterpret_cast<const chat::FaceItem*>(lParam));
    return 0;
  }
  // The picker goes first, while its parent window still exists.
  if (message == WM_DESTROY && m_picker.GetSafeHwnd()) m_picker.DestroyWindow();
  return CBaseDlg::WindowProc(message, wParam, lParam);
}

void CTextReplyDlg::SetText(const CString& text) {
  m_text = text;
  if (m_text.IsEmpty()) m_text = m_kind == kAutoReply ? GetAppString(10451) : GetAppString(10736);
  // Before the window exists the text is kept in m_text alone, so a call after creation is needed
  // to fill the box.
  if (m_box.GetSafeHwnd()) m_box.SetFaceText(m_text, FacePattern());
}

bool CTextReplyDlg::Save() {
  CString text;
  m_box.GetFaceText(text, FALSE);
  text.Remove(L'\t');  // a pasted tab is not stored
  m_warning.Empty();
  // Tabs are already out and do not count: 106 characters pass, 107 are refused and stay in the
  // box for the user to shorten.
  if (!FitsReplyLimit(text)) {
    m_warning = GetAppString(10456);
    Invalidate(FALSE);
    return false;
  }
  m_text = text;
  const bool saved = m_kind == kAutoReply ? CAutoReplyConfig::Instance()->SaveReplyText(text)
                                          : CWelcomeNewsConfig::Instance()->SaveWelcomeText(text);
  if (!saved) {
    // The text stays in use for this run; the file could not take it.
    m_warning = L"保存失败，内容没有写入文件";
    Invalidate(FALSE);
    return false;
  }
  ShowWindow(SW_HIDE);
  return true;
}

BOOL CTextReplyDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  switch (LOWORD(wParam)) {
    case 5001:
      ToggleFaces();
      return TRUE;
    case 5002:
      Save();
      return TRUE;
    case CBaseDlg::kCloseCommand:
      ShowWindow(SW_HIDE);
      return TRUE;
  }
  return CBaseDlg::OnCommand(wParam, lParam);
}

void CTextReplyDlg::DrawBody(CDC* dc, RECT*) {
  // One pixel outside the box on each side, so the line frames it. The colour value is in
  // blue-green-red order: red 0x40, green 0x9A, blue 0xBE.
  const CRect frame(14, 59, 336, 141);
  dc->Draw3dRect(&frame, 0xBE9A40, 0xBE9A40);
  HGDIOBJ old = dc->SelectObject(CFontCreator::Instance()->Normal12());
  dc->SetBkMode(TRANSPARENT);
  dc->SetTextColor(RGB(0, 0, 0));
  const CString label = m_kind == kAutoReply ? GetAppString(10454) : CString(L"设置欢迎词内容（50字以内）");
  dc->TextOut(15, 40, label.GetString(), label.GetLength());
  if (!m_warning.IsEmpty()) {
    dc->SetTextColor(RGB(255, 0, 0));
    dc->TextOut(185, 40, m_warning.GetString(), m_warning.GetLength());
  }
  dc->SelectObject(old);
}

}  // namespace admin
