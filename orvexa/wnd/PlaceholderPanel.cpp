#include "PlaceholderPanel.h"

#include <platform/dc.h>

void CPlaceholderPanel::AppendChatHtml(const CString& html, int, BOOL) {
  m_lines.push_back(html);
  if (m_lines.size() > 200) m_lines.pop_front();
  if (GetSafeHwnd()) Invalidate(FALSE);
}

void CPlaceholderPanel::OnPaint() {
  CPaintDC dc(this);
  CRect rc;
  GetClientRect(&rc);
  dc.FillSolidRect(&rc, RGB(250, 251, 253));
  dc.Draw3dRect(&rc, RGB(188, 205, 224), RGB(188, 205, 224));
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(RGB(120, 130, 150));
  CRect title(rc.left + 6, rc.top + 4, rc.right - 6, rc.top + 22);
  dc.DrawText(CString(PanelSlotName(m_slot)), &title, DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
  // The latest lines, newest at the bottom, as plain text.
  int y = rc.bottom - 18;
  dc.SetTextColor(RGB(40, 40, 40));
  for (auto it = m_lines.rbegin(); it != m_lines.rend() && y > rc.top + 22; ++it, y -= 16) {
    CString line = *it;
    // The style sheet the room line template carries is not text.
    if (int close = line.Find(L"</style>"); close >= 0) line = line.Mid(close + 8);
    CString text;
    bool inTag = false;
    for (int i = 0; i < line.GetLength(); ++i) {
      const wchar_t c = line.GetAt(i);
      if (c == L'<')
        inTag = true;
      else if (c == L'>')
        inTag = false;
      else if (!inTag)
        text += c;
    }
    CRect row(rc.left + 6, y, rc.right - 6, y + 16);
    dc.DrawText(text, &row, DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
  }
}
