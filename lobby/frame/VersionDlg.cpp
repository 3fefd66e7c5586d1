/*
 * Paints the about box by hand and treats two fixed rectangles as its links. Drawing, clicks and
 * the cursor shape all use those rectangles, which OnSize sets, so no link reacts before the first
 * size message. The agreement link passes the scheme check of OpenInSystemBrowser and then goes to
 * a replaceable launcher. The home link is only posted to the lobby window, and it is neither
 * drawn nor clickable until SetLobbyWindow has supplied one.
 */
#include "frame/VersionDlg.h"

#include <QUrl>

#include <platform/dc.h>

#include "BitmapPool.h"
#include "FontCreator.h"
#include "WebPageWnd.h"
#include "core/AppConfig.h"
#include "frame/ExitSettingDlg.h"
#include "frame/HostCommands.h"

namespace {

// The reference lets SetBrowserLauncherForTests replace the stored function, and a replacement
// stays until the next call or the end of the process.
std::function<bool(const CString&)>& Launcher() {
  // The system's browser, or a window of the client when there is none.
  static std::function<bool(const CString&)> launcher = [](const CString& url) { return OpenWebPage(url) != FALSE; };
  return launcher;
}

}  // namespace

bool OpenInSystemBrowser(const CString& url) {
  CString trimmed = url;
  trimmed.Trim();
  if (trimmed.IsEmpty()) return false;
  const QUrl target(QString::fromWCharArray(trimmed.GetString(), trimmed.GetLength()));
  const QString scheme = target.scheme().toLower();
  // An address without a scheme, such as one that begins with www, has an empty scheme and is
  // refused.
  if (!target.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) return false;
  return Launcher()(trimmed);
}

void SetBrowserLauncherForTests(std::function<bool(const CString&)> launcher) { Launcher() = std::move(launcher); }

CVersionDlg::CVersionDlg() : CLobbyBaseDlg(nullptr) {}

CVersionDlg::~CVersionDlg() = default;

CString CVersionDlg::VersionText() const {
  CString text;
  const CString site = g_pAppConfig ? g_pAppConfig->m_strSiteName : CString(L"morvia");
  AppVersion v;
  if (g_pAppConfig) v = g_pAppConfig->m_version;
  // Each part is cut to a signed 8-bit value before printing: a revision of 0x12C shows as 44.
  text.Format(L"%s%d.%d.%d.%d", site.GetString(), static_cast<signed char>(v.major), static_cast<signed char>(v.minor),
              static_cast<signed char>(v.build), static_cast<signed char>(v.revision & 0xFF));
  return text;
}

BOOL CVersionDlg::OnInitDialog() {
  CLobbyBaseDlg::OnInitDialog();
  SetCaption(g_pAppConfig ? g_pAppConfig->m_strSiteName : CString(L"关于软件"));
  SetWindowText(GetCaption());
  const CString site = g_pAppConfig ? g_pAppConfig->m_strSiteId : CString();
  LoadPooledBitmap(GetSkinFolder() + site + L"/version_back.bmp", &m_bmpBack);
  CenterOnScreen(this);
  return TRUE;
}

void CVersionDlg::OnSize(UINT type, int cx, int cy) {
  CLobbyBaseDlg::OnSize(type, cx, cy);
  // The two rectangles do not overlap (145 to 206, 215 to 276), so a click hits one link at most.
  m_rcLink = CRect(145, 210, 206, 230);
  m_rcHome = CRect(215, 210, 276, 230);
}

void CVersionDlg::DrawContent(CDC* dc) {
  if (m_bmpBack.GetSafeHandle()) {
    const CSize s = m_bmpBack.GetSize();
    m_bmpBack.Draw(dc, 3, 32, s.cx, s.cy, 0, 0, 0, 0);
  }
  dc->SetBkMode(TRANSPARENT);
  dc->SetTextColor(RGB(0x6B, 0xBB, 0x00));
  HGDIOBJ old = dc->SelectObject(CFontCreator::Instance()->Normal12());
  dc->TextOut(122, 150, VersionText());
  LOGFONTW lf{};
  ::GetObjectW(CFontCreator::Instance()->Normal12(), sizeof(lf), &lf);
  lf.lfUnderline = TRUE;
  HFONT underlined = ::CreateFontIndirectW(&lf);
  dc->SelectObject(underlined);
  dc->SetTextColor(RGB(0xFF, 0x90, 0x00));
  CRect link = m_rcLink;
  dc->DrawText(GetAppString(10663), &link, DT_SINGLELINE | DT_VCENTER);
  if (m_lobby) {
    CRect home = m_rcHome;
    dc->DrawText(L"官方网站", &home, DT_SINGLELINE | DT_VCENTER);
  }
  // The first font goes back before the underlined one is deleted, because a font must not be
  // deleted while a dc has it selected.
  dc->SelectObject(old);
  ::DeleteObject(underlined);
}

void CVersionDlg::OnLButtonDown(UINT flags, CPoint point) {
  if (m_rcLink.PtInRect(point)) OpenInSystemBrowser(m_strAgreement);
  if (m_lobby && m_rcHome.PtInRect(point)) ::PostMessageW(m_lobby, framemsg::WM_LOBBY_HOMEPAGE, 0, 0);
  // The press is passed on as one on the caption, so the box can be dragged by any point.
  PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(point.x, point.y));
  (void)flags;
}

BOOL CVersionDlg::OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) {
  POINT cursor;
  ::GetCursorPos(&cursor);
  // The cursor position comes in screen coordinates, while the link rectangles are in client
  // coordinates.
  ScreenToClient(&cursor);
  const bool onLink = m_rcLink.PtInRect(cursor) || (m_lobby && m_rcHome.PtInRect(cursor));
  ::SetCursor(::LoadCursorW(nullptr, onLink ? IDC_HAND : IDC_ARROW));
  (void)wnd;
  (void)hitTest;
  (void)message;
  return TRUE;
}
