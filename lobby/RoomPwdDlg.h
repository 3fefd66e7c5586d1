// The prompt for the password of a room that refused entry without one: a
// small skinned pop-up with one password edit, OK and Cancel.
#pragma once

#include <platform/window.h>

#include "BMPButton.h"
#include "LobbyBaseDlg.h"

class CRoomPwdDlg : public CLobbyBaseDlg {
 public:
  static constexpr UINT kEditId = 3601;
  static constexpr UINT kOkId = 3602;
  static constexpr UINT kCancelId = 3603;

  explicit CRoomPwdDlg(CWnd* parent = nullptr);
  ~CRoomPwdDlg() override;

  // The text typed when OK was chosen; empty before, and after Cancel.
  CString GetPassword() const { return m_strPassword; }

  // The password edit (valid while the dialog has a window).
  CWnd& PasswordEdit();

 protected:
  CSize InitialSize() const override { return CSize(288, 168); }
  BOOL OnInitDialog() override;
  void OnOK() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnSize(UINT type, int cx, int cy) override;
  void DrawContent(CDC* dc) override;

 private:
  // The edit confirms the dialog with Enter, as the OK button does.
  class PasswordEditCtrl : public CEdit {
   protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  };

  void PlaceControls();

  CString m_strPassword;
  CBMPButton m_btnOk;
  CBMPButton m_btnCancel;
  PasswordEditCtrl m_edit;
};
