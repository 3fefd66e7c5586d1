#include "PlaceholderPanel.h"

#include <platform/dc.h>

void CPlaceholderPanel::AppendChatHtml(const CString& html, int, BOOL) {
  m_lines.push_back(html);
  if (m_lines.size() > 200) m_lines.pop_front();
}

void CPlaceholderPanel::OnPaint() {
  // A slot whose part has not come yet is part of the room's background:
  // the user sees no box, no slot name and no text.
  CPaintDC dc(this);
  CRect rc;
  GetClientRect(&rc);
  dc.FillSolidRect(&rc, RoomBackColor());
}
