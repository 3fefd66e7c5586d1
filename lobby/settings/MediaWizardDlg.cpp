/*
 * Runs a dialog that tests the microphone and then the speakers. Both pages are child windows
 * created up front on the same rectangle; m_step decides which one is shown, what the two buttons
 * say and whether the level meter may run. A device choice travels from a page's drop-down to the
 * dialog as WM_SETTINGS_DEVICE, and the dialog passes it to its own parent. Closing puts the
 * dialog back on the microphone step, ready for the next Open.
 */
#include "settings/MediaWizardDlg.h"
#include "MediaDevices.h"

#include <platform/system.h>

#include <QFile>

#include <platform/dc.h>

#include "Devices.h"
#include "FontCreator.h"
#include "core/AppConfig.h"
#include "uiskin/Logger.h"

// ---- device pages -------------------------------------------------------------------

int CWizardDevicePage::OnCreate(LPCREATESTRUCTW cs) {
  // A result of -1 makes the creation of the window fail, so no child is made on a page whose base
  // set-up failed.
  if (CSettingsPage::OnCreate(cs) == -1) return -1;
  m_list.Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST, CRect(CPoint(24, 78), CSize(320, 20)), this,
                m_listId);
  m_list.SetArrowBitmap(L"controls/combox/default.bmp");
  return 0;
}

// A name already listed returns before the selection is touched. Otherwise m_choice goes to 0
// together with the list, so the next change is compared with the entry really shown.
void CWizardDevicePage::AddDevice(const CString& name) {
  for (int i = 0; i < m_list.GetCount(); ++i) {
    CString text;
    m_list.GetLBText(i, text);
    if (text == name) return;
  }
  m_list.AddString(name);
  m_list.SetCurSel(0);
  m_choice = 0;
}

BOOL CWizardDevicePage::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) == m_listId && HIWORD(wParam) == CBN_SELCHANGE) {
    const int position = m_list.GetCurSel();
    // Only a real change is reported: going from 0 to 2 sends 2, picking 2 again sends nothing.
    // The parent has handled the message before m_choice takes the new position.
    if (position != m_choice) {
      GetParent()->SendMessage(WM_SETTINGS_DEVICE, m_kind, position);
      m_choice = position;
    }
    return TRUE;
  }
  return CSettingsPage::OnCommand(wParam, lParam);
}

int CMicWizardPage::OnCreate(LPCREATESTRUCTW cs) {
  if (CWizardDevicePage::OnCreate(cs) == -1) return -1;
  m_meter.Create(L"testGress.bmp", CRect(CPoint(24, 125), CSize(195, 19)), this);
  LoadSkinPicture(m_ok, L"testOk.bmp");
  return 0;
}

// CSettingsPage::OnPaint has set the font and the transparent text mode. Each label is placed from
// the control beneath it: 78 - 15 - 4 puts the first at y 59, above the list at 78.
void CMicWizardPage::DrawPage(CDC& dc) {
  dc.SetTextColor(RGB(6, 32, 47));
  dc.TextOut(24, 78 - 15 - 4, L"您正在使用的声音输入设备是：");
  dc.TextOut(24, 125 - 15 - 4, L"请您对着麦克风讲话，以便开始检测");
  m_ok.DrawTransparent(&dc, 24, 155, 14, 14, 0);
  dc.TextOut(24 + 14 + 5, 156, L"系统成功检测到声音输入，您可以正常语音");
}

// The body runs before the members are destroyed, so m_player still exists when the sound is
// stopped.
CSoundWizardPage::~CSoundWizardPage() { StopTestSound(); }

int CSoundWizardPage::OnCreate(LPCREATESTRUCTW cs) {
  if (CWizardDevicePage::OnCreate(cs) == -1) return -1;
  m_play.Create(nullptr, L"播放测试音", WS_CHILD | WS_VISIBLE, CRect(CPoint(24, 126), CSize(77, 21)), this, kPlayId);
  m_play.SetBitmap(L"btnPlaySound.bmp", 4);
  LoadSkinPicture(m_hint, L"testError.bmp");
  return 0;
}

void CSoundWizardPage::DrawPage(CDC& dc) {
  dc.SetTextColor(RGB(6, 32, 47));
  dc.TextOut(24, 78 - 15 - 4, L"您正在使用的声音输出设备是：");
  dc.TextOut(24, 126 - 15 - 4, L"请点击“播放测试音”按钮试听");
  m_hint.DrawTransparent(&dc, 24, 158, 14, 14, 0);
  dc.TextOut(24 + 14 + 5, 159, L"如果您未听到声音，可能存在以下原因：");
  dc.TextOut(43, 177, L"1、扬声器或耳机未插好。");
  dc.TextOut(43, 195, L"2、选择了错误的扬声器插孔，扬声器插孔通常为绿色。");
  dc.TextOut(43, 213, L"3、扬声器未打开，或音量调节过小。");
}

BOOL CSoundWizardPage::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) == kPlayId) {
    PlayTestSound();
    return TRUE;
  }
  return CWizardDevicePage::OnCommand(wParam, lParam);
}

bool CSoundWizardPage::PlayTestSound() {
  StopTestSound();
  CString path;
  if (g_pAppConfig)
    for (const CString& folder : {g_pAppConfig->m_strSiteFolder, g_pAppConfig->m_strKtvResFolder}) {
      const CString candidate = folder + L"/Sound/sound.wav";
      if (QFile::exists(QString::fromWCharArray(candidate.GetString()))) {
        path = candidate;
        break;
      }
    }
  // The path is empty both without a configuration and when neither folder holds the file.
  if (path.IsEmpty()) {
    LOGGER_WARN("settings: no test sound to play");
    return false;
  }
  // The player is set up on the first play, with this page's window, so the page must have been
  // created by then.
  if (!m_player.IsInitialised()) m_player.Init(m_hWnd);
  return m_player.Play(path) == 1;
}

void CSoundWizardPage::StopTestSound() {
  if (m_player.IsInitialised()) m_player.StopAll();
}

// ---- the wizard ---------------------------------------------------------------------

CMediaWizardDlg::~CMediaWizardDlg() {
  // The windows go while their objects are still whole, since members are destroyed after this
  // body. The handle test covers a dialog that was never initialised.
  for (CWnd* w : std::initializer_list<CWnd*>{&m_first, &m_second, &m_mic, &m_sound})
    if (w->GetSafeHwnd()) w->DestroyWindow();
}

BOOL CMediaWizardDlg::OnInitDialog() {
  CLobbyBaseDlg::OnInitDialog();
  LoadSkinPicture(m_bottom, L"mediabottom.bmp");
  m_first.Create(nullptr, L"", WS_CHILD | WS_VISIBLE, CRect(CPoint(245, 273), CSize(65, 23)), this, kFirstId);
  m_second.Create(nullptr, L"", WS_CHILD | WS_VISIBLE, CRect(CPoint(320, 273), CSize(65, 23)), this, kSecondId);
  for (CBMPButton* b : {&m_first, &m_second}) b->SetBitmap(L"Common/defaultButton.bmp", 4);
  // The pages must exist before the devices are added, because AddDevice works on the list that
  // the page's OnCreate makes.
  m_mic.Create(nullptr, L"", WS_CHILD | WS_VISIBLE, CRect(CPoint(2, 32), CSize(396, 236)), this, 4403);
  m_sound.Create(nullptr, L"", WS_CHILD | WS_VISIBLE, CRect(CPoint(2, 32), CSize(396, 236)), this, 4404);
  // The lists hold the media library's microphones and, for output, the
  // sound server's default.
  for (const qnmedia::DeviceEntry& entry : lobbymedia::Api().enumerateDevices())
    if (!entry.video) m_mic.AddDevice(CString(entry.name.c_str()));
  m_sound.AddDevice(L"默认声音输出设备");
  m_step = 2;
  ApplyStepTexts();
  // Both pages were created visible, so the speaker page is hidden to match step 2.
  m_sound.ShowWindow(SW_HIDE);
  SetCaption(L"语言测试向导");
  SetWindowText(GetCaption());
  MoveWindow(0, 0, 400, 300);
  // Centred on the screen.
  CRect box;
  GetWindowRect(&box);
  // A 400 x 300 box on a 1920 x 1080 screen gets its corner at (760, 390).
  MoveWindow((::GetSystemMetrics(SM_CXSCREEN) - box.Width()) / 2, (::GetSystemMetrics(SM_CYSCREEN) - box.Height()) / 2,
             box.Width(), box.Height());
  return TRUE;
}

// m_step counts down: 2 is what the user reads as the first step, 1 as the second.
void CMediaWizardDlg::ApplyStepTexts() {
  const bool mic = m_step == 2;
  m_first.SetWindowText(mic ? L"下一步" : L"上一步");
  m_second.SetWindowText(mic ? L"取消" : L"完成");
  m_stepText = mic ? L"共2步，第1步：检测麦克风" : L"共2步，第2步：检测扬声器";
  if (m_hWnd) Invalidate(FALSE);
}

void CMediaWizardDlg::SwitchStep() {
  m_step = m_step == 2 ? 1 : 2;
  ApplyStepTexts();
  m_mic.ShowWindow(SW_HIDE);
  m_sound.ShowWindow(SW_HIDE);
  // Stopped in both directions, so the test sound does not play on after the speaker page is left.
  m_sound.StopTestSound();
  if (m_step == 1) {
    m_sound.ShowWindow(SW_SHOW);
    m_mic.Meter().Stop();
  } else {
    m_mic.ShowWindow(SW_SHOW);
    // The closing paths also come through here; the visibility test keeps the meter from starting
    // for a dialog no longer on screen.
    if (IsWindowVisible()) m_mic.Meter().Start();
  }
}

void CMediaWizardDlg::Open() {
  ShowWindow(SW_SHOW);
  if (m_step == 2) m_mic.Meter().Start();
}

void CMediaWizardDlg::DrawContent(CDC* dc) {
  CRect rc;
  GetClientRect(&rc);
  const CSize size = m_bottom.GetSize();
  if (size.cx > 0)
    m_bottom.Draw(dc, 2, 268, rc.Width() - 4, 30, 0, 0, 1, size.cy);
  else
    dc->FillSolidRect(CRect(CPoint(2, 268), CSize(rc.Width() - 4, 30)), RGB(235, 241, 247));
  HGDIOBJ oldFont = dc->SelectObject(CFontCreator::Instance()->Normal12());
  dc->SetBkMode(TRANSPARENT);
  dc->SetTextColor(RGB(86, 103, 121));
  dc->TextOut(12, 278, m_stepText);
  dc->SelectObject(oldFont);
}

BOOL CMediaWizardDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  switch (LOWORD(wParam)) {
    case kFirstId:
      SwitchStep();
      return TRUE;
    case kSecondId:
      EndDialog(IDCANCEL);
      // With 1 set first, the toggle in SwitchStep lands on 2 whichever step was showing, which
      // resets pages, texts and test sound together.
      m_step = 1;
      SwitchStep();
      return TRUE;
    default:
      return CLobbyBaseDlg::OnCommand(wParam, lParam);
  }
}

LRESULT CMediaWizardDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SETTINGS_DEVICE:
      if (CWnd* parent = GetParent()) return parent->SendMessage(message, wParam, lParam);
      return 0;
    case WM_CLOSE:
      EndDialog(IDCANCEL);
      m_step = 1;
      SwitchStep();
      return 0;
    case WM_SHOWWINDOW:
      // Hiding the dialog is what stops the meter on closing, as the switch back to step 2 does
      // not stop it. Showing never starts it here; Open does that.
      if (!(wParam && m_step == 2)) m_mic.Meter().Stop();
      break;
    default:
      break;
  }
  return CLobbyBaseDlg::WindowProc(message, wParam, lParam);
}
