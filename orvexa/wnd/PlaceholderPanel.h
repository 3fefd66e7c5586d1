// The panel a slot gets while no part of the room has registered its own:
// it paints the room's background and nothing else. Chat-pane slots keep
// the lines routed to them (for the room's own checks), never drawn.
#pragma once

#include <deque>

#include "RoomOwner.h"
#include "RoomPanels.h"

#include <platform/window.h>

class CPlaceholderPanel : public CWnd, public IRoomOwner, public IChatLineTarget, public ILayoutKindAware {
 public:
  explicit CPlaceholderPanel(int slot) : m_slot(slot) {}
  void AppendChatHtml(const CString& html, int lineType, BOOL hidden) override;
  void SetLayoutKind(int kind) override { m_layoutKind = kind; }
  int GetLayoutKind() const override { return m_layoutKind; }
  int GetSlot() const { return m_slot; }
  const std::deque<CString>& Lines() const { return m_lines; }

 protected:
  void OnPaint() override;
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }

 private:
  int m_slot;
  int m_layoutKind = 0;
  std::deque<CString> m_lines;
};
