// The what's-new prompt: a layered pop-up that announces a completed
// upgrade, with a link "查看详情" to the service's what's-new page and a
// link "我知道了" that closes it. The main frame makes it at start when the
// client version changed since the last run and shows it once the user has
// signed in.
#pragma once

#include <functional>

#include "AlphaWnd.h"
#include "BitmapEx.h"

class CPromptWhatNew : public CAlphaWnd {
 public:
  static constexpr COLORREF kTextColour = RGB(0x64, 0x64, 0x64);
  static constexpr COLORREF kLinkColour = RGB(0x34, 0x84, 0xC6);

  CPromptWhatNew();
  ~CPromptWhatNew() override;

  // Creates the hidden pop-up from the skin's picture; FALSE when it cannot.
  BOOL CreatePrompt(CWnd* owner);
  // Message 1384 replaces the address of "查看详情".
  void SetLinkUrl(const CString& url) { m_strUrl = url; }
  const CString& LinkUrl() const { return m_strUrl; }
  const CRect& DetailRect() const { return m_rcDetail; }
  const CRect& DismissRect() const { return m_rcDismiss; }
  // Where "查看详情" goes (the user's browser by default; tests record).
  void SetOpener(std::function<void(const CString&)> opener) { m_opener = std::move(opener); }

 protected:
  void OnDrawLayer(CDC* dc, HBITMAP layer) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) override;

 private:
  void Close();

  CRect m_rcDetail;
  CRect m_rcDismiss;
  CBitmapEx m_bmpIcon;
  CString m_strUrl;
  std::function<void(const CString&)> m_opener;
};
