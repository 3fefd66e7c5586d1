/*
 * Asks for a link in a small dialog and closes with OK just when the text passes IsAcceptableLink.
 * Accept reads the field, then either shows a hint and stays open or stores the link and ends the
 * dialog.
 */
#include "LinkDialog.h"

#include <FontCreator.h>
#include <platform/dc.h>

namespace chat {

// An empty text is accepted and means no link.
bool IsAcceptableLink(const CString& text) {
  if (text.IsEmpty()) return true;
  CString lower = text;
  lower.MakeLower();
  // The scheme is compared in lower case, which keeps the length, so the offset also fits the text
  // as typed.
  int start = 0;
  if (lower.Left(7) == L"http://")
    start = 7;
  else if (lower.Left(8) == L"https://")
    start = 8;
  else
    return false;
  if (text.GetLength() <= start) return false;  // a scheme without a host
  if (text[start] == L'/' || text[start] == L'?' || text[start] == L'#') return false;
  for (int i = 0; i < text.GetLength(); ++i) {
    const wchar_t c = text[i];
    // Blanks, control characters and those that could end an HTML attribute or tag refuse the
    // whole text.
    if (c <= 0x20 || c == 0x7F || c == L'"' || c == L'\'' || c == L'<' || c == L'>' || c == L'`' || c == L'\\')
      return false;
  }
  return true;
}

CInsertLinkDlg::CInsertLinkDlg(CWnd* parent, const CString& title) : CBaseDlg(parent, 300, 127) { SetCaption(title); }

BOOL CInsertLinkDlg::OnInitDialog() {
  CBaseDlg::OnInitDialog();
  if (!m_edit.GetSafeHwnd()) {
    m_edit.m_strPrompt = L"http://";
    m_edit.m_crFrame = 0xBE9A40;
    m_edit.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_TABSTOP, RECT{10, 50, 290, 70}, this, 11);
    ::SendMessageW(m_edit.GetSafeHwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(CFontCreator::Instance()->Normal12()),
                   TRUE);
  }
  m_ok.Create(L"确定", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, RECT{200, 100, 265, 123}, this, IDOK);
  m_ok.SetBitmap(L"Common/defaultButton.bmp", 4);
  // Runs OnSize once the controls exist, so they get their places.
  SendMessage(WM_SIZE, 0, MAKELPARAM(300, 127));
  return TRUE;
}

void CInsertLinkDlg::OnSize(UINT type, int cx, int cy) {
  CBaseDlg::OnSize(type, cx, cy);
  if (m_edit.GetSafeHwnd()) m_edit.MoveWindow(10, 50, 280, 20);
  if (m_ok.GetSafeHwnd()) m_ok.MoveWindow(200, 100, 65, 23);
}

void CInsertLinkDlg::DrawBody(CDC* dc, RECT*) {
  if (m_hint.IsEmpty()) return;
  HGDIOBJ old = dc->SelectObject(CFontCreator::Instance()->Normal12());
  dc->SetBkMode(TRANSPARENT);
  dc->SetTextColor(RGB(0xE5, 0x48, 0x4D));
  dc->TextOut(10, 76, m_hint.GetString(), m_hint.GetLength());
  dc->SelectObject(old);
}

bool CInsertLinkDlg::Accept() {
  CString text;
  // While the prompt shows, the field counts as empty; its bare scheme would otherwise be refused.
  if (m_edit.GetSafeHwnd() && !m_edit.IsPromptShown()) m_edit.GetWindowText(text);
  if (!IsAcceptableLink(text)) {
    m_hint = kBadLinkText;
    Invalidate(FALSE);
    return false;
  }
  m_hint.Empty();
  m_link = text;
  EndDialog(IDOK);
  return true;
}

BOOL CInsertLinkDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) == IDOK) {
    // OK is not passed to the base class, so a refused link keeps the dialog open.
    Accept();
    return TRUE;
  }
  return CBaseDlg::OnCommand(wParam, lParam);
}

}  // namespace chat
