// A windowless check box. Check states: 0 unchecked, 1 unchecked and
// hovered, 2 checked, 3 checked and hovered, 4 disabled unchecked,
// 5 disabled checked (the owner sets 4 and 5). The picture is a strip of
// four equal frames, one per state 0 to 3; a disabled box shows the frame of
// its check (0 or 2).
#pragma once

#include "GdiPlusButton.h"

class CGdiPlusCheckBox : public CGdiPlusButton {
 public:
  void SetCheck(BOOL checked) { SetCheckState(checked ? 2 : 0); }
  BOOL GetCheck() const { return m_nCheck == 2 || m_nCheck == 3 || m_nCheck == 5; }
  void SetCheckState(int state);
  int GetCheckState() const { return m_nCheck; }
  void Draw(CDC* dc) override;
  BOOL OnMouse(UINT message, UINT flags, const POINT* point) override;

 private:
  int m_nCheck = 0;
};
