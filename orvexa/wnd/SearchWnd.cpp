/*
 * Shows a one-line search strip and turns the notifications of its edit and button into a posted
 * message to the parent window. OnCreate makes both children with empty rectangles and OnSize
 * places them, while OnPaint draws the frame around the edit, so their coordinates must change
 * together. The typed text stays in this window for the parent to fetch. A small monitor helper
 * follows at the end.
 */
#include "SearchWnd.h"

#include <algorithm>

#include "BMPButton.h"
#include "BitmapPool.h"
#include "MemoryDC.h"
#include "PromptEdit.h"
#include "util/Folders.h"

#include <platform/dc.h>

CSearchWnd::CSearchWnd() = default;
CSearchWnd::~CSearchWnd() = default;

int CSearchWnd::OnCreate(LPCREATESTRUCTW cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  m_findButton = std::make_unique<CBMPButton>();
  m_findButton->Create(L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), this, 300);
  m_findButton->SetToolTipText(L"我在哪里");
  m_findButton->SetBitmap(L"RoomMemberList/Findmyself.bmp", 4);
  m_edit = std::make_unique<CPromptEdit>();
  m_edit->m_strPrompt = L"输入ID号";
  m_edit->CreateEx(0, nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_TABSTOP, CRect(0, 0, 0, 0), this, 301);
  m_edit->ApplyLook();
  const CString skin = GetSkinFolder();
  m_hasBack = LoadPooledBitmap(skin + L"RoomMemberList/search_bg.bmp", &m_back) != FALSE;
  m_hasEdit = LoadPooledBitmap(skin + L"RoomMemberList/search_edit.bmp", &m_editFrame) != FALSE;
  m_hasIcon = LoadPooledBitmap(skin + L"RoomMemberList/search_ico.bmp", &m_icon) != FALSE;
  return 0;
}

void CSearchWnd::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  // A size message can come before the children exist, hence the checks. At a width of 300 the
  // button spans 230 to 295.
  if (m_findButton && m_findButton->GetSafeHwnd()) m_findButton->MoveWindow(cx - 70, 2, 65, 22, TRUE);
  if (m_edit && m_edit->GetSafeHwnd()) m_edit->MoveWindow(14, 3, 120, 17, TRUE);
}

void CSearchWnd::OnPaint() {
  CPaintDC paint(this);
  CRect rc;
  GetClientRect(&rc);
  CMemoryDC dc(&paint, &rc);
  dc.FillSolidRect(&rc, RGB(237, 243, 255));
  if (m_hasBack) {
    const CSize b = m_back.GetSize();
    m_back.Draw(&dc, 0, 0, rc.Width(), rc.Height(), 0, 0, b.cx, b.cy);
  }
  if (m_hasEdit) {
    // The field's frame: its two ends at their size, the middle stretched.
    const CSize e = m_editFrame.GetSize();
    const COLORREF key = RGB(255, 0, 255);
    m_editFrame.DrawTransparentEx(&dc, 8, 2, 10, e.cy, key, 0, 0, 10, e.cy);
    // The parts cover 10 + 140 + 10 pixels, x 8 to 168. A picture 60 wide gives source columns 10
    // to 49 here; max keeps one column for pictures of 20 or less.
    m_editFrame.DrawTransparentEx(&dc, 18, 2, 140, e.cy, key, 10, 0, std::max(1, static_cast<int>(e.cx) - 20), e.cy);
    m_editFrame.DrawTransparentEx(&dc, 158, 2, 10, e.cy, key, e.cx - 10, 0, 10, e.cy);
  } else {
    dc.Draw3dRect(8, 2, 160, 22, RGB(160, 190, 220), RGB(160, 190, 220));
  }
  if (m_hasIcon) {
    const CSize i = m_icon.GetSize();
    m_icon.DrawTransparent(&dc, rc.right - 100, rc.top + 5, i.cx, i.cy, 0);
  }
}

BOOL CSearchWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam), code = HIWORD(wParam);
  HWND parent = ::GetParent(m_hWnd);
  if (id == 301 && (code == EN_CHANGE || code == EN_UPDATE)) {
    // Stored before posting, since the message carries no text and the parent reads it later.
    m_searchText = m_edit->GetWindowText();
    ::PostMessageW(parent, WM_MEMBER_SEARCH, 0, 0);
    return TRUE;
  }
  if (id == 300 && code == BN_CLICKED) {
    ::PostMessageW(parent, WM_MEMBER_SEARCH, 0, 1);
    return TRUE;
  }
  return CWnd::OnCommand(wParam, lParam);
}

// The monitor is looked up once, so a window moved afterwards does not change the handle.
CMonitor::CMonitor(HWND window) : m_monitor(window ? ::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST) : nullptr) {}

CRect CMonitor::GetWorkArea() const {
  MONITORINFO info;
  if (!m_monitor || !::GetMonitorInfoW(m_monitor, &info)) return CRect();
  return CRect(info.rcWork);
}
