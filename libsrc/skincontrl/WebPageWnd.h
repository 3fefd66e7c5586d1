// A web page opened "in the user's browser": the system's browser when the
// desktop has one, otherwise a browser window of our own, so that a link or
// a menu command never does nothing.
#pragma once

#include <memory>

#include <platform/window.h>

class CHtmlCtrl;

// A top-level window with a web view that fills it; it deletes itself when
// closed.
class CWebPageWnd : public CWnd {
 public:
  CWebPageWnd();
  ~CWebPageWnd() override;
  // Creates the window (once) and shows the page in it.
  BOOL Open(const CString& url);
  CHtmlCtrl* View() { return m_view.get(); }
  // The windows open now (for tests).
  static int OpenCount();
  static CWebPageWnd* Last();

 protected:
  void OnSize(UINT type, int cx, int cy) override;
  void OnClose() override;
  void PostNcDestroy() override;

 private:
  std::unique_ptr<CHtmlCtrl> m_view;
};

// Opens a web address (http or https; anything else is refused: FALSE) with
// the system's browser, or in a CWebPageWnd when the system has none.
BOOL OpenWebPage(const CString& url);
