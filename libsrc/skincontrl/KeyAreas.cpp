#include "KeyAreas.h"

#include <algorithm>

#include <QWidget>

void CKeyAreas::SetAreas(std::vector<CRect> areas) {
  m_areas = std::move(areas);
  if (m_focused >= static_cast<int>(m_areas.size())) m_focused = m_areas.empty() ? -1 : 0;
  QWidget* w = m_host && m_host->GetSafeHwnd() ? m_host->GetWidget() : nullptr;
  if (!w || w->window()->windowType() != Qt::Dialog) return;
  w->setFocusPolicy(m_areas.empty() ? Qt::NoFocus : Qt::TabFocus);
}

void CKeyAreas::MoveTo(int index) {
  if (index == m_focused) return;
  m_focused = index;
  if (m_host && m_host->GetSafeHwnd()) m_host->Invalidate(FALSE);
}

void CKeyAreas::Click(int index) {
  if (index < 0 || index >= static_cast<int>(m_areas.size()) || !m_host || !m_host->GetSafeHwnd()) return;
  if (!m_host->IsWindowEnabled()) return;
  const CPoint at = m_areas[static_cast<size_t>(index)].CenterPoint();
  const HWND host = m_host->GetSafeHwnd();
  ::SendMessageW(host, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
  if (::IsWindow(host)) ::SendMessageW(host, WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
}

bool CKeyAreas::OnMessage(UINT message, WPARAM wParam, LPARAM) {
  const int count = static_cast<int>(m_areas.size());
  switch (message) {
    case WM_SETFOCUS:
      // Shift+Tab comes to the last choice, anything else to the first.
      if (count > 0) MoveTo((::GetKeyState(VK_SHIFT) & 0x8000) != 0 ? count - 1 : 0);
      return false;
    case WM_KILLFOCUS:
      m_spaceDown = false;
      MoveTo(-1);
      return false;
    case WM_KEYDOWN: {
      if (m_focused < 0 || count == 0) return false;
      const bool shift = (::GetKeyState(VK_SHIFT) & 0x8000) != 0;
      const bool ctrl = (::GetKeyState(VK_CONTROL) & 0x8000) != 0;
      int step = 0;
      switch (static_cast<int>(wParam)) {
        case VK_TAB:
          if (ctrl) return false;
          step = shift ? -1 : 1;
          // Past the first or the last choice: the dialog's next control.
          if (m_focused + step < 0 || m_focused + step >= count) return false;
          break;
        case VK_UP:
        case VK_LEFT:
          step = -1;
          break;
        case VK_DOWN:
        case VK_RIGHT:
          step = 1;
          break;
        case VK_SPACE:
          m_spaceDown = true;
          return true;
        default:
          return false;
      }
      MoveTo(std::clamp(m_focused + step, 0, count - 1));
      return true;
    }
    case WM_KEYUP:
      if (static_cast<int>(wParam) != VK_SPACE || !m_spaceDown) return false;
      m_spaceDown = false;
      Click(m_focused);
      return true;
    case WM_CHAR:
      return m_focused >= 0 && wParam == L' ';
    default:
      return false;
  }
}

void CKeyAreas::DrawMark(CDC* dc) const {
  if (m_focused < 0 || m_focused >= static_cast<int>(m_areas.size()) || !dc) return;
  if (!m_host || ::GetFocus() != m_host->GetSafeHwnd()) return;
  CRect mark = m_areas[static_cast<size_t>(m_focused)];
  mark.InflateRect(1, 1);
  dc->DrawFocusRect(&mark);
}
