// The skinned base of every room dialog (CBaseDlg): a drawn caption band
// with the site's icon and the caption, a close button (command 2300), an
// optional body frame, and dragging from anywhere. Also the base of the
// administration dialog's pages (CBaseRoomAdminPage).
#pragma once

#include <memory>

#include "BMPButton.h"
#include "RoomOwner.h"
#include "SkinDlg.h"

#include <platform/dc.h>

class CBaseDlg : public CSkinDlg {
 public:
  static constexpr UINT kCloseCommand = 2300;
  CBaseDlg(CWnd* parent, int width, int height);
  ~CBaseDlg() override;

  void SetCaption(const CString& caption) { m_caption = caption; }
  const CString& GetCaption() const { return m_caption; }
  // 0xFFFFFF: no body frame.
  COLORREF m_bodyColor = 0xFFFFFF;

  virtual void DrawCaption(CDC*) {}
  virtual void DrawBody(CDC*, RECT*) {}
  virtual void OnEnterKey() {}

  BOOL PreTranslateMessage(MSG* msg) override;

  // The close button's rectangle in a client area `clientWidth` wide.
  static CRect CloseButtonRect(int clientWidth) { return CRect(clientWidth - 31 - 2, 2, clientWidth - 2, 32); }
  CBMPButton* CloseButton() { return m_close.get(); }

 protected:
  CSize InitialSize() const override { return CSize(m_width, m_height); }
  DWORD DialogStyle() const override { return WS_POPUP; }
  BOOL OnInitDialog() override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnPaint() override;
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }
  void OnLButtonDown(UINT flags, CPoint point) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  int m_width;
  int m_height;
  CString m_caption;
  CBitmap m_background;
  CBitmap m_icon;
  std::unique_ptr<CBMPButton> m_close;
  HICON m_iconHandle = nullptr;  // the site's logo.ico, big and small icon
};

// A WM_SIZE posted without sizes (0, 0) takes the window's client size.
void FillClientSize(CWnd& wnd, int& cx, int& cy);

class CBaseRoomAdminPage : public CWnd, public IRoomOwner {
 public:
  virtual void DrawPage(CDC*) {}

 protected:
  void OnPaint() override;
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }
};
