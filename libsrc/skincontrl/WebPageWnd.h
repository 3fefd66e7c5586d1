// A web page opened "in the user's browser": the system's browser when the
// desktop has one, otherwise a browser window of our own, so that a link or
// a menu command never does nothing.
#pragma once

#include <memory>

#include <platform/window.h>

#include "BMPButton.h"

class CHtmlCtrl;

// A top-level window with its own caption band (the page's title and a
// close button: there may be no window manager to draw one) over a web view
// that fills the rest; it deletes itself when closed. Escape closes it, as
// it closes a dialog.
class CWebPageWnd : public CDialog {
 public:
  static constexpr int kCaptionHeight = 32;
  static constexpr UINT kCloseId = 1126;

  CWebPageWnd();
  ~CWebPageWnd() override;
  // Creates the window (once) and shows the page in it.
  BOOL Open(const CString& url);
  CHtmlCtrl* View() { return m_view.get(); }
  CBMPButton& CloseButton() { return m_close; }
  // Closes every page window: the signed-in user's pages do not outlive her
  // (更换用户), and none outlives the program's web engine.
  static void CloseAll();
  // The windows open now (for tests).
  static int OpenCount();
  static CWebPageWnd* Last();

 protected:
  CSize InitialSize() const override { return CSize(1000, 700); }
  // No caption of the window system; an application window of its own.
  DWORD DialogStyle() const override { return WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX; }
  void OnSize(UINT type, int cx, int cy) override;
  void OnPaint() override;
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnLButtonDblClk(UINT flags, CPoint point) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  // Escape anywhere in the window (its page keeps no key it did not use)
  // closes it, as in a dialog; Enter belongs to the page's forms.
  BOOL PreTranslateMessage(MSG* msg) override;
  void OnOK() override {}
  void OnCancel() override;
  void PostNcDestroy() override;

 private:
  std::unique_ptr<CHtmlCtrl> m_view;
  CBMPButton m_close;
};

// Opens a web address (http or https; anything else is refused: FALSE) with
// the system's browser, or in a CWebPageWnd when the system has none.
BOOL OpenWebPage(const CString& url);
