// The QR-code panel: takes the login dialog's place on the screen with the
// site's QR code for its mobile application, a caption under it and a
// "返回登录" button that puts the login dialog back where the panel was.
#pragma once

#include <platform/window.h>

#include "BitmapEx.h"
#include "GdiPlusButton.h"

class CErWeiDlg : public CDialog {
 public:
  static constexpr int kWidth = 380;
  static constexpr int kHeight = 280;
  static constexpr RECT kBackButton{138, 240, 246, 276};

  CErWeiDlg() = default;
  bool HasPicture() const { return m_bmp.GetSafeHandle() != nullptr; }
  CGdiPlusButton& BackButton() { return m_btnBack; }

  // Hides the panel and shows the parent (the login dialog) on the panel's
  // rectangle.
  void BackToLogin();

 protected:
  CSize InitialSize() const override { return CSize(kWidth, kHeight); }
  DWORD DialogStyle() const override { return WS_POPUP; }
  BOOL OnInitDialog() override;
  void OnPaint() override;
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnLButtonUp(UINT flags, CPoint point) override;
  void OnMouseMove(UINT flags, CPoint point) override;
  void OnMouseLeave() override;
  void OnCancel() override { BackToLogin(); }

 private:
  CBitmapEx m_bmp;
  CGdiPlusButton m_btnBack;
  BOOL m_bTracking = FALSE;
};
