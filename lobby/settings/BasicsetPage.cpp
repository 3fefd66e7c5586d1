/*
 * Shows four check boxes and acts on a click at once, except for automatic sign-in, which only
 * changes its field. LoadSettings fills the four values from the dialog and the autostart entry,
 * DrawPage paints them, and OnLButtonDown flips them. m_hit ties these together: OnSize fills it
 * from kLayout, and both painting and hit testing read it, so it must be set before either works.
 */
#include "settings/BasicsetPage.h"

#include <QDir>
#include <QFileInfo>

#include <platform/autostart.h>
#include <platform/dc.h>

#include "FontCreator.h"
#include "MemoryDC.h"
#include "core/AppConfig.h"
#include "lobby/LobbyRouter.h"
#include "settings/OptionList.h"
#include "settings/SysSettingDlg.h"
#include "uiskin/Logger.h"

// The rows must stay in the order of the Option enum, as painting and hit testing look a row up by
// its option value.
const CBasicsetPage::Layout CBasicsetPage::kLayout[kOptionCount] = {
    {30, 20, 100, 22, L"开机启动"},
    {150, 20, 100, 22, L"自动登录"},
    {30, 50, 100, 22, L"自动打开私麦"},
    {150, 50, 120, 22, L"关闭客户端时出现提示"},
};

int CBasicsetPage::OnCreate(LPCREATESTRUCTW cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  LoadSkinPicture(m_check, L"checkMulti.bmp");
  std::vector<CRect> checks;
  for (const Layout& l : kLayout) checks.emplace_back(CPoint(l.x, l.y), CSize(l.width, l.height));
  SetKeyAreas(std::move(checks));
  return 0;
}

void CBasicsetPage::LoadSettings() {
  const SysConfig* settings = m_dialog.LobbySettings();
  // Without settings the fields keep what they held, and nothing is repainted.
  if (!settings) return;
  manualMic = settings->manualMic;
  autoLogin = settings->autoLogin != 0 ? 1 : 0;
  closePrompt = m_dialog.ShowAgain();
  // Read from the system's entry rather than from the settings, so a change made outside the
  // client shows up at the next load.
  startRun = platform::IsAutostartEnabled(kAutostartName) ? 1 : 0;
  // Greyed, it is no stop of the keys either.
  SetKeyAreaEnabled(kManualMic, manualMic != 2);
  if (m_hWnd) Invalidate(FALSE);
}

void CBasicsetPage::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  for (int i = 0; i < kOptionCount; ++i)
    m_hit[i] = CRect(CPoint(kLayout[i].x, kLayout[i].y), CSize(kLayout[i].width, kLayout[i].height));
}

void CBasicsetPage::DrawPage(CDC& dc) {
  // manualMic runs against its box: 0 ticks it, while 1 and 2 leave it empty. The order follows
  // Option, since the index also picks the rectangle in m_hit.
  const int checked[kOptionCount] = {startRun, autoLogin, manualMic == 0 ? 1 : 0, closePrompt};
  for (int i = 0; i < kOptionCount; ++i)
    m_check.DrawTransparent(&dc, m_hit[i].left, m_hit[i].top, 22, 22, checked[i] ? 22 : 0);
  const int down = CFontCreator::Instance()->IsFaceFound() ? 2 : 5;
  for (Option o : {kClosePrompt, kAutoLogin, kStartRun, kManualMic}) {
    dc.SetTextColor(o == kManualMic && manualMic == 2 ? RGB(128, 128, 128) : RGB(0, 0, 0));
    dc.TextOut(m_hit[o].left + 22, m_hit[o].top + down, kLayout[o].label);
  }
}

CString CBasicsetPage::AutostartProgram(const CString& clientPath) {
  if (clientPath.IsEmpty()) return clientPath;
  // For a client at /opt/app/client this looks for /opt/app/morvia-local, and takes it only when
  // it is an executable file.
  const QFileInfo launcher(QFileInfo(clientPath.ToQString()).dir(), QStringLiteral("morvia-local"));
  if (launcher.isFile() && launcher.isExecutable()) return CString(launcher.filePath().toStdWString().c_str());
  return clientPath;
}

void CBasicsetPage::OnLButtonDown(UINT flags, CPoint point) {
  HWND lobby = m_dialog.LobbyWindow();
  if (m_hit[kAutoLogin].PtInRect(point)) autoLogin = autoLogin ? 0 : 1;
  if (m_hit[kStartRun].PtInRect(point)) {
    startRun = startRun ? 0 : 1;
    // The box shows the click; the next load shows what the entry holds.
    if (!platform::SetAutostart(kAutostartName, AutostartProgram(m_dialog.ProgramPath()).GetString(), startRun != 0))
      LOGGER_WARN("settings: the autostart entry could not be %s", startRun ? "written" : "removed");
  }
  // Value 2 is locked: a click passes it by, so the toggle between 0 and 1 cannot overwrite it.
  if (m_hit[kManualMic].PtInRect(point) && manualMic != 2) {
    manualMic = manualMic == 0 ? 1 : 0;
    // The lobby gets the field's value, not the tick: clearing the box sends 1.
    if (lobby && ::IsWindow(lobby)) ::PostMessage(lobby, lobbymsg::WM_LOBBY_SETMANUALMIC, 0, manualMic);
  }
  if (m_hit[kClosePrompt].PtInRect(point)) {
    closePrompt = closePrompt ? 0 : 1;
    if (lobby && ::IsWindow(lobby)) ::PostMessage(lobby, lobbymsg::WM_LOBBY_SETUSEROPTION, 2, closePrompt);
  }
  Invalidate(FALSE);
  CWnd::OnLButtonDown(flags, point);
}
