// The client's own modal message box (340 x 150): a title line, a system
// icon, a word-wrapped text, up to three answer buttons laid out by the
// MB_ button-set code, a close button and an optional link. It answers with
// the standard result ids, so callers use it like the system message box.
#pragma once

#include "BitmapEx.h"
#include "GdiPlusButton.h"
#include "GdiPlusLink.h"
#include "SkinDlg.h"

constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_OKCANCEL = 0x00000001;
constexpr UINT MB_ABORTRETRYIGNORE = 0x00000002;
constexpr UINT MB_YESNOCANCEL = 0x00000003;
constexpr UINT MB_YESNO = 0x00000004;
constexpr UINT MB_RETRYCANCEL = 0x00000005;
constexpr UINT MB_TYPEMASK = 0x0000000F;
constexpr UINT MB_ICONHAND = 0x00000010;
constexpr UINT MB_ICONERROR = MB_ICONHAND;
constexpr UINT MB_ICONQUESTION = 0x00000020;
constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr UINT MB_ICONASTERISK = 0x00000040;
constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
constexpr UINT MB_ICONMASK = 0x000000F0;

class UMessageBox : public CSkinDlg {
 public:
  static constexpr int kWidth = 340;
  static constexpr int kHeight = 150;

  // With a text the box is shown at once (that answer is not kept).
  explicit UMessageBox(CWnd* parent = nullptr, LPCWSTR text = nullptr, LPCWSTR caption = nullptr, UINT type = MB_OK);
  ~UMessageBox() override;

  INT_PTR Show(LPCWSTR text, LPCWSTR caption, UINT type);
  // Shows a link under the text; clicking it opens the url.
  void SetLink(const CString& text, const CString& url);

  // The layout of the current type (valid after initialisation); index 0
  // is the left slot.
  const CGdiPlusButton& AnswerButton(int index) const { return m_btnAnswer[index]; }
  int AnswerResult(int index) const { return m_nAnswerResult[index]; }
  const CGdiPlusButton& CloseButton() const { return m_btnClose; }
  int EscResult() const { return m_nEscResult; }
  // The answer slot that has the keyboard (Space presses it): the first
  // button shown, until Tab or an arrow key moves it; -1 without buttons.
  int FocusedAnswer() const { return m_nFocus; }
  const CGdiPlusLink& Link() const { return m_link; }
  const CString& Text() const { return m_strText; }

  // The label of a result id ("确定", "取消" ...).
  static LPCWSTR Label(int resultId);

 protected:
  CSize InitialSize() const override { return CSize(kWidth, kHeight); }
  BOOL OnInitDialog() override;
  void OnOK() override {}
  void OnCancel() override;
  void OnPaint() override;
  BOOL OnEraseBkgnd(HDC) override { return FALSE; }
  void OnMouseMove(UINT flags, CPoint point) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnLButtonUp(UINT flags, CPoint point) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void Layout();
  void MoveFocus(int step);
  CGdiPlusButton* Control(int index);  // 0 close, 1-3 answers, 4 link
  static void OpenLink(const CString& url);

  CString m_strText;
  CString m_strCaption;
  UINT m_nType = MB_OK;
  CBitmapEx m_bmpBody;
  CBitmapEx m_bmpFrame;
  CBitmapEx m_bmpTitleIcon;
  CRect m_rcIcon{5, 5, 25, 25};
  HICON m_hSysIcon = nullptr;
  // The skin's drawing of the same icon (pooled, with its 2x twin); the
  // system icon is drawn only when the skin has none.
  platform::Picture* m_pSkinIcon = nullptr;
  CGdiPlusButton m_btnClose;
  CGdiPlusButton m_btnAnswer[3];
  CGdiPlusLink m_link;
  int m_nAnswerResult[3] = {-1, -1, -1};
  int m_nEscResult = 0;
  int m_nPressed = -1;
  int m_nFocus = -1;
  BOOL m_bRgnPending = TRUE;
};
