#include "FontBar.h"

#include <MemoryDC.h>
#include <platform/commdlg.h>
#include <platform/dc.h>

#include "ChatMessages.h"

namespace chat {

// The lists' windows are their selection fields; the lists drop below them.
constexpr int kFieldHeight = 20;

int CFontWnd::OnCreate(LPCREATESTRUCTW cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  struct Button {
    CBMPButton* b;
    UINT id;
    const wchar_t* picture;
  } buttons[] = {{&m_bold, 1201, L"font/fontBold.bmp"},
                 {&m_italic, 1202, L"font/fontItalic.bmp"},
                 {&m_underline, 1203, L"font/fontUnderline.bmp"},
                 {&m_colour, 1204, L"font/fontColor.bmp"}};
  // Pictures that are actions: stops of the Tab key where the bar lies on a
  // dialog (the back office's greeter page), never in a room.
  constexpr DWORD kPicture = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW;
  for (const Button& b : buttons) {
    b.b->Create(L"", kPicture, RECT{0, 0, 0, 0}, this, b.id);
    b.b->SetBitmap(b.picture, 4);
  }
  // Drop-down lists: the box shows the chosen entry.
  m_size.Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST, RECT{0, 0, 0, 0}, this, 1205);
  m_face.Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST, RECT{0, 0, 0, 0}, this, 1206);
  // The close button at the right end, last in the Tab order too; only the
  // bars that show it have it as a stop.
  const bool closes = m_kind == 1 || m_kind == 3;
  m_close.Create(L"", closes ? kPicture : kPicture & ~WS_TABSTOP, RECT{0, 0, 0, 0}, this, 1207);
  if (closes) m_close.SetBitmap(L"Common/btnVideoClose.bmp", 4);
  for (CComBoxEx* list : {&m_size, &m_face}) list->SetArrowBitmap(L"controls/combox/default.bmp");
  for (int size = kFontSizeFirst; size <= kFontSizeLast; ++size) m_size.AddString(std::to_wstring(size).c_str());
  m_size.SetCurSel(0);
  for (const CString& f : ChineseFontFamilies(FontFamiliesOfCharset(GB2312_CHARSET))) m_face.AddString(f);
  m_face.SetCurSel(0);
  return 0;
}

void CFontWnd::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  if (cx <= 0 || !m_bold.GetSafeHwnd()) return;
  const int y = m_kind == 0 ? 3 : 6;
  m_bold.MoveWindow(10, y, 20, 19);
  m_italic.MoveWindow(35, y, 20, 19);
  m_underline.MoveWindow(60, y, 20, 19);
  m_colour.MoveWindow(85, y, 20, 19);
  if (m_kind == 1) {
    m_size.ShowWindow(SW_HIDE);
    m_face.MoveWindow(120, y - 1, 85, kFieldHeight);
  } else {
    m_size.MoveWindow(120, y - 1, 50, kFieldHeight);
    m_face.MoveWindow(190, y - 1, 85, kFieldHeight);
  }
  if (m_kind == 1 || m_kind == 3)
    m_close.MoveWindow(cx - 22, 5, 18, 18);
  else
    m_close.MoveWindow(0, 0, 0, 0);
}

void CFontWnd::OnPaint() {
  CPaintDC dc(this);
  RECT rc;
  GetClientRect(&rc);
  CMemoryDC mem(&dc, &rc);
  mem.FillSolidRect(&rc, 0xFDF7F0);
  if (m_kind != 0) mem.Draw3dRect(&rc, 0xBE9A40, 0xBE9A40);
}

void CFontWnd::SetLogFont(const LOGFONTW& font) {
  m_font = font;
  if (!m_bold.GetSafeHwnd()) return;
  m_bold.SetSelected(m_font.lfWeight == 700);
  m_italic.SetSelected(m_font.lfItalic != 0);
  m_underline.SetSelected(m_font.lfUnderline != 0);
  int face = -1;
  for (int i = 0; i < m_face.GetCount() && face < 0; ++i) {
    CString text;
    m_face.GetLBText(i, text);
    if (text == m_font.lfFaceName) face = i;
  }
  m_face.SetCurSel(face);
  m_size.SetCurSel(FontSizeIndexOfHeight(static_cast<int>(m_font.lfHeight)));
}

bool CFontWnd::RunColourDialog(COLORREF* colour) {
  CHOOSECOLORW choose;
  choose.hwndOwner = GetSafeHwnd();
  if (!ChooseColorW(&choose)) return false;
  *colour = choose.rgbResult;
  return true;
}

void CFontWnd::Changed(WPARAM what, LPARAM value) {
  if (m_owner && ::IsWindow(m_owner)) ::PostMessageW(m_owner, WM_ROOM_CHATFONT, what, value);
}

BOOL CFontWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  switch (id) {
    case 1201:
      m_font.lfWeight = ToggleBold(static_cast<int>(m_font.lfWeight));
      m_bold.SetSelected(m_font.lfWeight == 700);
      Changed(0, reinterpret_cast<LPARAM>(&m_font));
      return TRUE;
    case 1202:
    case 1203: {
      BYTE& flag = id == 1202 ? m_font.lfItalic : m_font.lfUnderline;
      flag = flag ? 0 : 1;
      if (m_owner) (id == 1202 ? m_italic : m_underline).SetSelected(flag != 0);
      Changed(0, reinterpret_cast<LPARAM>(&m_font));
      return TRUE;
    }
    case 1204: {
      COLORREF colour = 0;
      if (m_chooseColour && m_chooseColour(&colour)) Changed(1, static_cast<LPARAM>(colour));
      return TRUE;
    }
    case 1205:
      if (HIWORD(wParam) != CBN_SELCHANGE || m_size.GetCurSel() < 0) break;
      m_font.lfHeight = FontHeightOfSizeIndex(m_size.GetCurSel());
      Changed(0, reinterpret_cast<LPARAM>(&m_font));
      return TRUE;
    case 1206: {
      if (HIWORD(wParam) != CBN_SELCHANGE || m_face.GetCurSel() < 0) break;
      CString face;
      m_face.GetLBText(m_face.GetCurSel(), face);
      wcsncpy(m_font.lfFaceName, face.Left(31).GetString(), LF_FACESIZE - 1);
      m_font.lfFaceName[LF_FACESIZE - 1] = 0;
      Changed(0, reinterpret_cast<LPARAM>(&m_font));
      return TRUE;
    }
    case 1207: {
      // Closed by the keys (its close button a stop of the Tab key), the bar
      // tells its parent so (wParam 1), which gives the keyboard back to the
      // text the bar formats instead of leaving it in no control.
      const HWND focus = ::GetFocus();
      const bool keyed = focus && (focus == m_hWnd || ::IsChild(m_hWnd, focus));
      if ((m_kind == 1 || m_kind == 3) && GetParent())
        GetParent()->PostMessage(WM_ROOM_FONTBARCLOSED, keyed ? 1 : 0, 0);
      ShowWindow(SW_HIDE);
      return TRUE;
    }
  }
  return CWnd::OnCommand(wParam, lParam);
}

}  // namespace chat
