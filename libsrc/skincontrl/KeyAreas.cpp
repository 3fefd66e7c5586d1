/*
 * Turns the focus and key messages of one window into a focused index over a list of rectangles,
 * and a choice made by key into mouse messages for that window. Watch sees the toolkit's events
 * ahead of the window and leaves the direction and the Ctrl state in m_backward and m_ctrl, which
 * OnMessage then reads. NextStop and StopOf decide where the keyboard may rest, MoveTo records it
 * and repaints, and DrawMark shows it. Areas must be set before the focus arrives, since
 * WM_SETFOCUS picks no choice from an empty list.
 */
#include "KeyAreas.h"

#include <algorithm>

#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

// Which way the keyboard goes: the key of a Tab (Tab or Shift+Tab) and the
// reason the window got the keyboard, seen before the window's messages.
class CKeyAreas::Watch : public QObject {
 public:
  Watch(CKeyAreas& areas, QWidget* host) : m_areas(areas), m_widget(host) { host->installEventFilter(this); }
  ~Watch() override {
    // The widget may be destroyed before the watch; the QPointer is null then.
    if (m_widget) m_widget->removeEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::KeyPress) {
      const auto* k = static_cast<QKeyEvent*>(e);
      if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
        m_areas.m_backward = k->key() == Qt::Key_Backtab || (k->modifiers() & Qt::ShiftModifier);
        m_areas.m_ctrl = (k->modifiers() & Qt::ControlModifier) != 0;
      }
    } else if (e->type() == QEvent::FocusIn) {
      m_areas.m_backward = static_cast<QFocusEvent*>(e)->reason() == Qt::BacktabFocusReason;
    }
    // Nothing is swallowed: the event goes on to the window after its direction is noted.
    return false;
  }
  QWidget* Widget() const { return m_widget; }

 private:
  CKeyAreas& m_areas;
  QPointer<QWidget> m_widget;
};

CKeyAreas::CKeyAreas(CWnd* host) : m_host(host) {}

CKeyAreas::~CKeyAreas() = default;

void CKeyAreas::SetAreas(std::vector<CRect> areas) {
  m_areas = std::move(areas);
  // A shorter list can leave the index past its end: focus 4 with three areas becomes 0, with no
  // areas -1.
  if (m_focused >= static_cast<int>(m_areas.size())) m_focused = m_areas.empty() ? -1 : 0;
  UpdateStop();
}

void CKeyAreas::SetEnabled(int index, bool enabled) {
  const bool listed = std::find(m_disabled.begin(), m_disabled.end(), index) != m_disabled.end();
  // Already in the wanted state; this also keeps an index from being listed twice.
  if (listed == !enabled) return;
  if (enabled)
    std::erase(m_disabled, index);
  else
    m_disabled.push_back(index);
  // The index is already in m_disabled here, so the search cannot return it. A later stop is
  // preferred, then an earlier one, then none.
  if (!enabled && m_focused == index) MoveTo(NextStop(index, 1) >= 0 ? NextStop(index, 1) : NextStop(index, -1));
  UpdateStop();
}

void CKeyAreas::SetGroup(int first, int count, std::function<int()> chosen) {
  // A group is known by its first index: setting it again replaces it, and a count of 0 just
  // removes it.
  std::erase_if(m_groups, [first](const Group& g) { return g.first == first; });
  if (count > 0) m_groups.push_back(Group{first, count, std::move(chosen)});
}

// The host is a stop of its dialog's Tab key while one of its choices can be
// chosen.
void CKeyAreas::UpdateStop() {
  if (!m_host || !m_host->GetSafeHwnd()) return;
  bool any = false;
  for (int i = 0; i < static_cast<int>(m_areas.size()) && !any; ++i) any = Usable(i);
  if (!platform::SetDialogTabStop(m_host->GetSafeHwnd(), any)) return;
  QWidget* w = m_host->GetWidget();
  // The filter sits on one widget, so a host whose widget has changed needs a new watch.
  if (!m_watch || m_watch->Widget() != w) m_watch = std::make_unique<Watch>(*this, w);
}

void CKeyAreas::StopAfter(CWnd* control) {
  QWidget* host = m_host && m_host->GetSafeHwnd() ? m_host->GetWidget() : nullptr;
  QWidget* before = control && control->GetSafeHwnd() ? control->GetWidget() : nullptr;
  if (host && before && host->isAncestorOf(before)) QWidget::setTabOrder(before, host);
}

bool CKeyAreas::Usable(int index) const {
  return index >= 0 && index < static_cast<int>(m_areas.size()) &&
         std::find(m_disabled.begin(), m_disabled.end(), index) == m_disabled.end();
}

const CKeyAreas::Group* CKeyAreas::GroupOf(int index) const {
  for (const Group& g : m_groups)
    if (index >= g.first && index < g.first + g.count) return &g;
  return nullptr;
}

int CKeyAreas::StopOf(int index) const {
  const Group* group = GroupOf(index);
  if (!group) return index;
  // The callback's answer counts only if it is usable and inside this group; otherwise the group's
  // first usable option is the stop.
  if (const int chosen = group->chosen ? group->chosen() : -1; Usable(chosen) && GroupOf(chosen) == group)
    return chosen;
  for (int i = group->first; i < group->first + group->count; ++i)
    if (Usable(i)) return i;
  return index;
}

int CKeyAreas::NextStop(int from, int step) const {
  const Group* own = GroupOf(from);
  // `from` may lie just outside the list: -1 going up starts at 0, the count going down starts at
  // the last. With five areas, 1 to 3 grouped and 2 chosen, going up from 0 gives 2, and from 2
  // gives 4.
  for (int i = from + step; i >= 0 && i < static_cast<int>(m_areas.size()); i += step)
    if (Usable(i) && (!own || GroupOf(i) != own)) return StopOf(i);
  return -1;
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
  // The press is handled before SendMessageW returns and may have destroyed the host.
  if (::IsWindow(host)) ::SendMessageW(host, WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
}

bool CKeyAreas::OnMessage(UINT message, WPARAM wParam, LPARAM) {
  const int count = static_cast<int>(m_areas.size());
  switch (message) {
    case WM_SETFOCUS:
      // Shift+Tab comes to the last choice, anything else to the first.
      if (count > 0) MoveTo(m_backward ? NextStop(count, -1) : NextStop(-1, 1));
      return false;
    case WM_KILLFOCUS:
      // A Space held while the focus leaves must not click when it is released.
      m_spaceDown = false;
      MoveTo(-1);
      return false;
    case WM_KEYDOWN: {
      if (m_focused < 0 || count == 0) return false;
      int step = 0;
      switch (static_cast<int>(wParam)) {
        case VK_TAB: {
          if (m_ctrl) return false;
          // Past the first or the last choice: the dialog's next control.
          const int next = NextStop(m_focused, m_backward ? -1 : 1);
          // Unused, the key goes on to the dialog.
          if (next < 0) return false;
          MoveTo(next);
          return true;
        }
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
      if (const Group* group = GroupOf(m_focused)) {
        // Round the group, choosing as it goes.
        for (int i = 1; i < group->count; ++i) {
          // The second modulo is needed because % keeps the sign: in a group of three from 2,
          // going back from 2 gives -1, then 2, so index 4.
          const int next =
              group->first + ((m_focused - group->first + step * i) % group->count + group->count) % group->count;
          if (!Usable(next)) continue;
          MoveTo(next);
          Click(next);
          // Leaving at once matters: the click ran the host's handlers, which may have changed the
          // groups `group` points into.
          break;
        }
        return true;
      }
      // Outside a group the arrows move without clicking; at either end the key is still used up.
      if (const int next = NextStop(m_focused, step); next >= 0) MoveTo(next);
      return true;
    }
    case WM_KEYUP:
      // A Space pressed in another window and released here does nothing.
      if (static_cast<int>(wParam) != VK_SPACE || !m_spaceDown) return false;
      m_spaceDown = false;
      Click(m_focused);
      return true;
    case WM_CHAR:
      // The character of a Space already taken as a key press is kept from the host too.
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
