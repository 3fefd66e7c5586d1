// The prompt the main frame's close button shows: change user, exit the
// room, exit the hall (quit). It only returns the choice (FrameLogic.h:
// ExitChoiceOf); the main frame carries it out.
#pragma once

#include "BMPButton.h"
#include "LobbyBaseDlg.h"

// Centres a top-level window on the screen.
void CenterOnScreen(CWnd* wnd);

class CExitSettingDlg : public CLobbyBaseDlg {
 public:
  static constexpr UINT kChangeUserId = 1225;
  static constexpr UINT kCloseId = 1226;
  static constexpr UINT kExitRoomId = 1227;
  static constexpr UINT kExitHallId = 1228;

  explicit CExitSettingDlg(int noRoom);
  ~CExitSettingDlg() override;

  CBMPButton& ExitRoomButton() { return m_btnExitRoom; }
  CBMPButton& ChangeUserButton() { return m_btnChangeUser; }
  CBMPButton& ExitHallButton() { return m_btnExitHall; }

  void DrawContent(CDC* dc) override;

 protected:
  CSize InitialSize() const override { return CSize(350, 240); }
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnSize(UINT type, int cx, int cy) override;

 private:
  void PlaceButtons();

  CBMPButton m_btnClose;
  CBMPButton m_btnChangeUser;
  CBMPButton m_btnExitRoom;
  CBMPButton m_btnExitHall;
  bool m_bNoRoom;
};
