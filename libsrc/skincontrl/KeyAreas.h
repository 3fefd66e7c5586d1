// The choices a window draws itself (check boxes and options a settings
// page paints, no windows of their own), reached by the keyboard as a
// dialog's check boxes are. On a dialog the window becomes a stop of the Tab
// key while it has choices: Tab brings the keyboard to its first choice
// (Shift+Tab to its last), Tab and Shift+Tab (and the arrow keys) move it
// from choice to choice and on to the next control after the last; the
// choice with the keyboard shows a dotted mark, and Space, released, clicks
// it: the window hears the press and the release at the choice's centre, as
// from the mouse. Enter stays the dialog's. A choice drawn greyed is no
// stop. Options of which one is chosen (radio buttons, the rows of a page
// list) form a group: one stop of the Tab key, at the chosen option, inside
// which the arrow keys move round and choose as they go, as a dialog's
// radio buttons do.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <platform/dc.h>
#include <platform/window.h>

class CKeyAreas {
 public:
  explicit CKeyAreas(CWnd* host);
  ~CKeyAreas();
  CKeyAreas(const CKeyAreas&) = delete;
  CKeyAreas& operator=(const CKeyAreas&) = delete;

  // The choices in the host's client coordinates, in the order of the Tab
  // key; the host calls it once it has a window and whenever they move.
  void SetAreas(std::vector<CRect> areas);
  const std::vector<CRect>& Areas() const { return m_areas; }
  // A choice that cannot be chosen now (drawn greyed) is passed by the keys.
  void SetEnabled(int index, bool enabled);
  // The `count` choices from `first` on are one group of options;
  // `chosen` tells which of them is chosen (its index, -1 for none).
  void SetGroup(int first, int count, std::function<int()> chosen);
  // The choice that has the keyboard (-1: none).
  int Focused() const { return m_focused; }
  // The host's stop comes in the Tab key's order right after `control`, a
  // control inside the host that lies above the choices on the screen (the
  // host, their parent, would otherwise come before all of its controls).
  // Called once both have their windows and the choices are set.
  void StopAfter(CWnd* control);

  // Called first by the host's window procedure: true when the message was
  // used and must go no further.
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
  // The dotted mark around the choice with the keyboard; the host calls it
  // last in its painting.
  void DrawMark(CDC* dc) const;

 private:
  struct Group {
    int first = 0;
    int count = 0;
    std::function<int()> chosen;
  };
  void MoveTo(int index);
  void Click(int index);
  bool Usable(int index) const;
  const Group* GroupOf(int index) const;
  // Where the keyboard stops for a choice: in a group, at its chosen one.
  int StopOf(int index) const;
  // The next stop from `from` in the direction of `step` (-1: none left).
  int NextStop(int from, int step) const;
  void UpdateStop();

  class Watch;
  CWnd* m_host;
  std::vector<CRect> m_areas;
  std::vector<int> m_disabled;
  std::vector<Group> m_groups;
  int m_focused = -1;
  bool m_spaceDown = false;
  // How the last Tab went (Shift+Tab: backwards), as the toolkit told it.
  bool m_backward = false;
  bool m_ctrl = false;
  std::unique_ptr<Watch> m_watch;
};
