// A windowless link: its caption in the text colour, underlined while
// hovered. Link states: 0 normal, 1 hover, 2 disabled, 3 pressed. The host
// opens the target when a press and a release both land on the link.
#pragma once

#include "GdiPlusButton.h"

class CGdiPlusLink : public CGdiPlusButton {
 public:
  CGdiPlusLink();
  void SetTarget(const CString& target) { m_strTarget = target; }
  const CString& GetTarget() const { return m_strTarget; }
  CString GetUrl() const { return m_strTarget; }
  int GetLinkState() const { return m_nLinkState; }
  void SetLinkState(int state);
  void Draw(CDC* dc) override;
  BOOL OnMouse(UINT message, UINT flags, const POINT* point) override;

 private:
  CString m_strTarget;
  int m_nLinkState = 0;
};
