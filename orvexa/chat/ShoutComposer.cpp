/*
 * Runs the shout dialog: an edit box, its buttons, a font bar and a face picker, all made in
 * OnInitDialog. Each change of the text comes back as EN_CHANGE and updates the count of
 * characters left. The publish button, or Return without Ctrl, goes through Publish, which turns
 * the box's content into chat text and hands it to the host. m_font and m_colour tie the parts
 * together: the font bar changes them, the box shows them and Publish sends them.
 */
#include "ShoutComposer.h"

#include <FontCreator.h>
#include <core/AppConfig.h>
#include <proto/ChatRichText.h>

#include <platform/dc.h>

#include "ChatMessages.h"
#include "Faces.h"
#include "HornSending.h"
#include "LinkDialog.h"

namespace chat {
namespace {

constexpr DWORD kShoutButtonStyle = WS_CHILD | WS_VISIBLE | BS_OWNERDRAW;

HFONT MakeCountFont() {
  for (const wchar_t* face : {L"Vani", L"constantia"}) {
    HFONT font =
        ::CreateFontW(28, 0, 0, 0, 600, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, CLEARTYPE_QUALITY, 0, face);
    if (font) return font;
  }
  return ::CreateFontW(14, 0, 0, 0, 400, FALSE, FALSE, FALSE, 134, 0, 0, 0, 0, L"SimSun");
}

}  // namespace

CAdviceDlg::CAdviceDlg() : CBaseDlg(nullptr, 345, 170), m_countFont(MakeCountFont()) {
  SetCaption(GetAppString(10347));
  // The system's GUI font supplies the fields that are not set below; only weight, height and face
  // are replaced.
  const HFONT gui = static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
  ::GetObjectW(gui, sizeof(m_font), &m_font);
  m_font.lfWeight = 400;
  m_font.lfHeight = 14;
  const wchar_t* face = CFontCreator::Instance()->IsFaceFound() ? L"微软雅黑" : L"宋体";
  // Both names are far shorter than LF_FACESIZE, so wcsncpy pads the rest with zeros and nothing
  // of the GUI font's name remains.
  wcsncpy(m_font.lfFaceName, face, LF_FACESIZE - 1);
}

CAdviceDlg::~CAdviceDlg() {
  if (m_countFont) ::DeleteObject(m_countFont);
}

void CAdviceDlg::SetRoom(IChatRoom* room, IShoutComposerHost* host) {
  m_room = room;
  m_host = host;
  m_faces.SetRoom(room);
}

// Works before and after the dialog has a window: the fields keep the values, and OnInitDialog
// gives them to the controls it creates.
void CAdviceDlg::SetStartFont(const LOGFONTW& font, COLORREF colour) {
  m_font = font;
  m_colour = colour;
  if (m_box.GetSafeHwnd()) m_box.SetDefaultFont(m_font, m_colour);
  if (m_fontBar.GetSafeHwnd()) m_fontBar.SetLogFont(m_font);
}

BOOL CAdviceDlg::OnInitDialog() {
  CBaseDlg::OnInitDialog();
  m_box.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE, RECT{13, 40, 333, 130}, this,
               kTextId);
  m_box.m_nMaxLength = kShoutMaxChars;
  m_box.m_bLimitPaste = TRUE;
  m_box.m_bLimitIme = TRUE;
  m_faceButton.Create(L"", kShoutButtonStyle, RECT{0, 0, 24, 22}, this, kFaceId);
  m_faceButton.SetBitmap(L"ToolBar/face.bmp", 4);
  m_faceButton.SetToolTipText(L"插入表情");
  m_fontButton.Create(L"", kShoutButtonStyle, RECT{0, 0, 24, 22}, this, kFontId);
  m_fontButton.SetBitmap(L"ToolBar/font.bmp", 4);
  m_fontButton.SetToolTipText(L"设置字体");
  m_linkButton.Create(L"", kShoutButtonStyle, RECT{0, 0, 21, 21}, this, kLinkId);
  m_linkButton.SetBitmap(L"Common/link.bmp", 4);
  m_linkButton.SetToolTipText(L"设置公告链接");
  m_publish.Create(L"发布", kShoutButtonStyle, RECT{0, 0, 65, 23}, this, kPublishId);
  m_publish.SetBitmap(L"Common/defaultButton.bmp", 4);
  m_faces.SetFiles(FaceFiles::Installed());
  m_faces.Create(2000, this);
  m_faces.SetTargetWindow(GetSafeHwnd());
  // Created without WS_VISIBLE, since there is no link yet; SetLink shows and hides it.
  m_deleteLink.Create(L"", WS_CHILD | BS_OWNERDRAW, RECT{0, 0, 18, 18}, this, kDeleteLinkId);
  m_deleteLink.SetBitmap(L"Common/btnVideoClose.bmp", 4);
  m_deleteLink.SetToolTipText(L"删除链接");
  m_box.SetDefaultFont(m_font, m_colour);
  m_fontBar.SetKind(2);
  m_fontBar.SetOwner(GetSafeHwnd());
  m_fontBar.Create(nullptr, nullptr, WS_CHILD, RECT{0, 0, 0, 0}, this, kFontBarId);
  m_fontBar.SetLogFont(m_font);
  // Posted, so the layout runs after this method has returned. The zero sizes do no harm to the
  // layout, as OnSize measures the client itself.
  PostMessage(WM_SIZE, 0, 0);
  return TRUE;
}

void CAdviceDlg::OnSize(UINT type, int cx, int cy) {
  CBaseDlg::OnSize(type, cx, cy);
  // A size may arrive before OnInitDialog has made the controls.
  if (!m_box.GetSafeHwnd()) return;
  CRect rc;
  GetClientRect(&rc);
  const int bottom = rc.bottom;
  // The font bar takes the lower 30 pixels of the box: the box then ends at 100 and the bar starts
  // at 101. Without the bar the box reaches 130.
  m_box.MoveWindow(13, 40, 320, m_fontBarShown ? 60 : 90);
  m_deleteLink.MoveWindow(13 + 320 - 18, 40 + 90 + 5, 18, 18);
  m_linkButton.MoveWindow(15, bottom - 21 - 10, 21, 21);
  m_faceButton.MoveWindow(40, bottom - 22 - 10, 24, 22);
  m_fontButton.MoveWindow(70, bottom - 22 - 10, 24, 22);
  m_publish.MoveWindow(260, bottom - 23 - 10, 65, 23);
  if (m_fontBarShown)
    m_fontBar.MoveWindow(12, 101, 322, 30);
  else
    m_fontBar.MoveWindow(0, 0, 0, 0);
}

void CAdviceDlg::Publish() {
  if (!m_box.GetSafeHwnd()) return;
  CString faceText;
  m_box.GetFaceText(faceText, FALSE);
  faceText.Remove(L'\t');  // a pasted tab is no character of the shout
  const CString text = ShoutText(faceText, &m_link);
  // With an empty result nothing is sent and the box is not cleared; it only gets the focus back.
  if (!text.IsEmpty()) {
    const CString chatText = BuildChatRichText(text, m_font, m_colour);
    if (m_host) m_host->SendShout(chatText);
    m_box.Clear();
    m_box.SetDefaultFont(m_font, m_colour);
    SetLink(CString());
  }
  m_box.SetFocus();
}

// Every change of the link goes through here, because the dialog's height depends on it: 170
// without a link, 190 with one. The 20 extra pixels hold the link's line and its delete button,
// and OnSize keeps the lower buttons at the bottom edge.
void CAdviceDlg::SetLink(const CString& link) {
  m_link = link;
  CRect r;
  GetWindowRect(&r);
  MoveWindow(r.left, r.top, 345, m_link.IsEmpty() ? 170 : 190);
  if (m_deleteLink.GetSafeHwnd()) m_deleteLink.ShowWindow(m_link.IsEmpty() ? SW_HIDE : SW_SHOW);
  Invalidate(FALSE);
}

void CAdviceDlg::InsertLink() {
  CString link;
  // A callback replaces the dialog entirely. In both ways a cancel keeps the link that was there.
  if (m_askLink) {
    if (m_askLink(&link)) SetLink(link);
    return;
  }
  CInsertLinkDlg dialog(this, L"插入链接地址");
  if (dialog.DoModal() == IDOK) SetLink(dialog.GetLink());
}

void CAdviceDlg::TextChanged() {
  CString text;
  m_box.GetFaceText(text, FALSE);
  // Tabs are left out as in Publish, so the count matches what would be sent: with a limit of 300,
  // 40 characters and 2 tabs leave 260.
  text.Remove(L'\t');
  m_charsLeft = std::max(0, kShoutMaxChars - text.GetLength());
  Invalidate(FALSE);
  m_box.SetFocus();
}

BOOL CAdviceDlg::PreTranslateMessage(MSG* msg) {
  // Caught before the box sees the key, so a plain Return adds no line break. The high bit of
  // GetKeyState means that the key is down; Ctrl+Return goes on to the base.
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN && (::GetKeyState(VK_CONTROL) & 0x8000) == 0) {
    Publish();
    return TRUE;
  }
  // Escape closes the composer as it closes every room dialog (the base).
  return CBaseDlg::PreTranslateMessage(msg);
}

BOOL CAdviceDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  if (id == kTextId && HIWORD(wParam) == EN_CHANGE) {
    TextChanged();
    return TRUE;
  }
  switch (id) {
    case kPublishId:
      Publish();
      return TRUE;
    case kLinkId:
      InsertLink();
      return TRUE;
    case kDeleteLinkId:
      SetLink(CString());
      return TRUE;
    case kFaceId:
      if (m_faces.GetSafeHwnd()) {
        if (m_faces.IsWindowVisible()) {
          m_faces.ShowWindow(SW_HIDE);
        } else {
          CRect r;
          GetWindowRect(&r);
          // Screen coordinates: the picker's lower edge touches the dialog's top edge.
          m_faces.MoveWindow(r.left - 60, r.top - 235, 395, 235);
          m_faces.ShowWindow(SW_SHOW);
        }
      }
      return TRUE;
    case kFontId:
      if (m_fontBar.GetSafeHwnd()) {
        // The window's own visibility decides, and the flag follows it for OnSize. The posted size
        // then makes or takes back the room for the bar.
        m_fontBarShown = !m_fontBar.IsWindowVisible();
        m_fontBar.ShowWindow(m_fontBarShown ? SW_SHOW : SW_HIDE);
        if (m_fontBarShown)
          ::SetWindowPos(m_fontBar.GetSafeHwnd(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        PostMessage(WM_SIZE, 0, 0);
      }
      return TRUE;
    default:
      return CBaseDlg::OnCommand(wParam, lParam);
  }
}

LRESULT CAdviceDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ROOM_INSERTFACE:
      if (lParam && m_box.GetSafeHwnd()) {
        // lParam is the address of a FaceItem, which has to stay valid until this message has been
        // handled.
        const auto& face = *reinterpret_cast<const FaceItem*>(lParam);
        m_box.InsertImage(face.path, face.number);
        m_box.SetFocus();
      }
      return 0;
    case WM_ROOM_CHATFONT:
      ApplyFontBarChange(wParam, lParam, &m_font, &m_colour);
      if (m_box.GetSafeHwnd()) m_box.SetDefaultFont(m_font, m_colour);
      if (m_host) m_host->SaveShoutFont(m_font, m_colour);
      // Beside the count, this redraws the dialog and gives the focus back to the box.
      TextChanged();
      if (m_fontBar.GetSafeHwnd()) m_fontBar.Invalidate(FALSE);
      return 0;
    case WM_ROOM_FONTBARCLOSED:
      m_fontBarShown = false;
      if (m_fontBar.GetSafeHwnd()) m_fontBar.ShowWindow(SW_HIDE);
      PostMessage(WM_SIZE, 0, 0);
      return 0;
    // Closing drops the draft and the link, which also brings the height back to 170, before the
    // base handles the close.
    case WM_CLOSE:
      if (m_box.GetSafeHwnd()) m_box.Clear();
      SetLink(CString());
      break;
    default:
      break;
  }
  return CBaseDlg::WindowProc(message, wParam, lParam);
}

void CAdviceDlg::DrawBody(CDC* dc, RECT*) {
  CRect rc;
  GetClientRect(&rc);
  CPen pen(PS_SOLID, 1, RGB(64, 155, 190));
  HGDIOBJ oldPen = dc->SelectObject(pen.GetSafeHandle());
  HGDIOBJ oldBrush = dc->SelectObject(::GetStockObject(NULL_BRUSH));
  dc->Rectangle(12, 39, 333, 130);
  dc->SelectObject(oldBrush);
  dc->SelectObject(oldPen);
  dc->SetBkMode(TRANSPARENT);
  HGDIOBJ oldFont = dc->SelectObject(::GetStockObject(DEFAULT_GUI_FONT));
  if (!m_link.IsEmpty()) {
    dc->SetTextColor(0);
    // In a client 345 wide the text ends at 305, clear of the delete button at 315.
    RECT at{13, 135, rc.right - 40, 153};
    dc->DrawText(m_link.GetString(), m_link.GetLength(), &at, DT_SINGLELINE | DT_VCENTER | DT_WORD_ELLIPSIS);
  }
  if (m_countFont) dc->SelectObject(m_countFont);
  CString count;
  count.Format(L"%d", m_charsLeft);
  dc->SetTextColor(0);
  // Right-aligned to end at 255, 5 pixels before the publish button, and in the same strip of
  // height.
  RECT at{260 - 60, rc.bottom - 23 - 10, 260 - 5, rc.bottom - 10};
  dc->DrawText(count.GetString(), count.GetLength(), &at, DT_RIGHT | DT_SINGLELINE | DT_VCENTER);
  // oldFont was taken at the first font selection, so this one call undoes both. m_countFont must
  // not stay selected, as the destructor deletes it.
  dc->SelectObject(oldFont);
}

}  // namespace chat
