/*
 * Paints the upgrade notice onto a layered picture and turns clicks on its two text links into
 * opening a page or closing. OnDrawLayer fixes both link rectangles while it lays out the text,
 * and the click and cursor handlers test the same rectangles, so they depend on a drawing having
 * taken place. Either link ends by destroying the window.
 */
#include "frame/PromptWhatNew.h"

#include <platform/dc.h>

#include "BitmapPool.h"
#include "FontCreator.h"
#include "LayeredBits.h"
#include "WebPageWnd.h"
#include "core/AppConfig.h"

CPromptWhatNew::CPromptWhatNew() {
  if (g_pAppConfig) m_strUrl = g_pAppConfig->GetValue(L"whatsnew");
  m_opener = [](const CString& url) { OpenWebPage(url); };
}

CPromptWhatNew::~CPromptWhatNew() {
  if (m_hWnd) DestroyWindow();
}

BOOL CPromptWhatNew::CreatePrompt(CWnd* owner) {
  // The icon is optional: the load result is not checked, and OnDrawLayer leaves the icon out when
  // the bitmap has no handle.
  LoadPooledBitmap(ResolveSkinPath(L"lobby/Prompt_Ico.bmp"), &m_bmpIcon);
  if (!Create(owner, ResolveSkinPath(L"lobby/PromptWhatNew_backgroud.png"), CString(), -1, -1, CRect(0, 0, 0, 0)))
    return FALSE;
  ShowWindow(SW_HIDE);
  return TRUE;
}

void CPromptWhatNew::OnDrawLayer(CDC* dc, HBITMAP layer) {
  if (!dc || !layer) return;
  if (m_bmpIcon.GetSafeHandle()) {
    const CSize s = m_bmpIcon.GetSize();
    m_bmpIcon.DrawTransparent(dc, 30, 15, s.cx, s.cy, 0);
  }
  const int oldMode = dc->SetBkMode(TRANSPARENT);
  HGDIOBJ oldFont = dc->SelectObject(CFontCreator::Instance()->Normal12());
  const COLORREF oldColour = dc->SetTextColor(kTextColour);
  dc->TextOut(85, 40, L"升级完成，欢迎体验！");
  dc->TextOut(28, 65, L"升级了什么？点击查看，即可了解详情");
  const CString site = g_pAppConfig ? g_pAppConfig->m_strSiteName : CString();
  dc->TextOut(28, 90, site + L"的更多乐趣和体验。");
  dc->SetTextColor(kLinkColour);
  // Both rectangles hang from the bottom edge in client coordinates; a height of 130 puts them at
  // y 105 to 122.
  m_rcDetail = CRect(85, m_nHeight - 25, 135, m_nHeight - 8);
  m_rcDismiss = CRect(150, m_nHeight - 25, m_nWidth - 10, m_nHeight - 8);
  dc->DrawText(L"查看详情", &m_rcDetail, DT_SINGLELINE | DT_NOPREFIX);
  dc->DrawText(L"我知道了", &m_rcDismiss, DT_SINGLELINE | DT_NOPREFIX);
  dc->SetTextColor(oldColour);
  dc->SelectObject(oldFont);
  dc->SetBkMode(oldMode);
  // Text drawn on the layered picture keeps its colours fully opaque.
  const RECT whole{0, 0, m_nWidth, m_nHeight};
  MakeColorOpaque(layer, &whole, kTextColour);
  MakeColorOpaque(layer, &whole, kLinkColour);
}

void CPromptWhatNew::Close() {
  ShowWindow(SW_HIDE);
  DestroyWindow();
}

void CPromptWhatNew::OnLButtonDown(UINT flags, CPoint point) {
  if (m_rcDetail.PtInRect(point)) {
    CString url = m_strUrl;
    // Trimming a copy makes an address of blanks count as none; the click then just closes the
    // prompt.
    url.Trim();
    if (!url.IsEmpty() && m_opener) m_opener(url);
    Close();
    return;
  }
  if (m_rcDismiss.PtInRect(point)) {
    Close();
    return;
  }
  CAlphaWnd::OnLButtonDown(flags, point);
}

BOOL CPromptWhatNew::OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) {
  POINT cursor;
  ::GetCursorPos(&cursor);
  // GetCursorPos gives screen coordinates, while the link rectangles are in client coordinates.
  ScreenToClient(&cursor);
  if (m_rcDetail.PtInRect(cursor) || m_rcDismiss.PtInRect(cursor)) {
    ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
    return TRUE;
  }
  return CAlphaWnd::OnSetCursor(wnd, hitTest, message);
}
