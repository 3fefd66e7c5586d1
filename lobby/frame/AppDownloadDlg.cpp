/*
 * Each dialog owns one worker thread and reacts to the messages that thread posts to its window:
 * they land in WindowProc, which stores state or percentage, repaints, and calls the owner when an
 * outcome is reached. The dialog's window must exist before a download starts, because the thread
 * is given its handle at construction. Threads leave a dialog through RetireDownloadThread, so
 * destroying a dialog waits a bounded time and does not free a thread that is still running. Calls
 * that may destroy a dialog come last in their handlers.
 */
#include "frame/AppDownloadDlg.h"

#include <mutex>
#include <vector>

#include <platform/dc.h>

#include "BitmapPool.h"
#include "FontCreator.h"
#include "core/AppConfig.h"
#include "frame/ExitSettingDlg.h"

namespace {

// The text ends at y = 60 + 30 = 90, five pixels above the bar, and the bar ends at x = 20 + 490 =
// 510 in a dialog 522 wide.
constexpr int kStateLeft = 20, kStateTop = 60, kStateWidth = 200, kStateHeight = 30;
constexpr int kBarLeft = 20, kBarTop = 95, kBarWidth = 490, kBarHeight = 12;

bool IsFailure(int state) {
  return state == kDownloadXmlFailed || state == kDownloadXmlParseFailed || state == kDownloadSetupFailed ||
         state == kDownloadCheckFailed || state == kDownloadUnpackFailed || state == kDownloadInstallFailed;
}

}  // namespace

void RetireDownloadThread(std::unique_ptr<CAppDownloadThread> thread) {
  // A thread that stops within the wait is freed here, as the by-value parameter goes out of
  // scope.
  if (!thread || thread->Stop(500)) return;
  // Still transferring: kept until it ends; reaped by the next retirement.
  static std::mutex lock;
  static std::vector<std::unique_ptr<CAppDownloadThread>> retired;
  std::lock_guard<std::mutex> guard(lock);
  // Ended threads are freed before the new one is added. erase returns the following iterator, so
  // no entry is skipped.
  for (auto it = retired.begin(); it != retired.end();) it = (*it)->Running() ? it + 1 : retired.erase(it);
  retired.push_back(std::move(thread));
}

// ---- CAppDownloadDlg ----

CAppDownloadDlg::CAppDownloadDlg(const CString& url, const CString& name, int roomId, IGameDownloadOwner* owner)
    : CLobbyBaseDlg(nullptr), m_owner(owner), m_url(url), m_name(name), m_roomId(roomId) {
  m_nButtonStyle = 1;
}

CAppDownloadDlg::~CAppDownloadDlg() {
  // The thread goes first, while the bar and the other members still exist.
  RetireDownloadThread(std::move(m_thread));
  if (m_progress.GetSafeHwnd()) m_progress.DestroyWindow();
}

bool CAppDownloadDlg::StartDownload(AppDownloadPlaces places) {
  // A finished thread still counts: m_thread stays set until WM_CLOSE moves it out, and only then
  // can a second download start.
  if (m_thread) return false;
  m_thread = std::make_unique<CAppDownloadThread>(L"QuilletVer", m_hWnd, std::move(places));
  m_thread->Start();
  return true;
}

BOOL CAppDownloadDlg::OnInitDialog() {
  CLobbyBaseDlg::OnInitDialog();
  SetCaption(g_pAppConfig ? g_pAppConfig->m_strSiteName : CString());
  SetWindowText(GetCaption());
  m_progress.Create(nullptr, L"", WS_CHILD | WS_VISIBLE,
                    CRect(kBarLeft, kBarTop, kBarLeft + kBarWidth, kBarTop + kBarHeight), this, 0);
  // The bar's pictures are as tall as its place in the layout: a shorter
  // one would leave a band of the bar unpainted under it.
  m_progress.SetBitmaps(GetSkinFolder() + L"Common/Progressbar.bmp", GetSkinFolder() + L"Common/Progressbarbg.bmp");
  MoveWindow(0, 0, 522, 150);
  return TRUE;
}

void CAppDownloadDlg::OnSize(UINT type, int cx, int cy) {
  CLobbyBaseDlg::OnSize(type, cx, cy);
  // WM_SIZE can arrive while the window is being created, before OnInitDialog has made the bar.
  if (m_progress.GetSafeHwnd()) m_progress.MoveWindow(kBarLeft, kBarTop, kBarWidth, kBarHeight);
}

void CAppDownloadDlg::DrawContent(CDC* dc) {
  HGDIOBJ old = dc->SelectObject(CFontCreator::Instance()->Normal12());
  dc->SetBkMode(TRANSPARENT);
  dc->SetTextColor(RGB(0, 0, 0));
  CRect rc(kStateLeft, kStateTop, kStateLeft + kStateWidth, kStateTop + kStateHeight);
  dc->DrawText(GetDownloadStateText(m_state), -1, &rc, DT_LEFT | DT_TOP | DT_END_ELLIPSIS);
  // The font is shared through CFontCreator, so the DC must not keep it selected after drawing.
  dc->SelectObject(old);
}

int CAppDownloadDlg::CanClose() {
  // The close button only hides the dialog; the download goes on.
  m_hidden = true;
  ShowWindow(SW_HIDE);
  // FALSE refuses the close, so the window and its thread stay alive to receive further messages.
  return FALSE;
}

LRESULT CAppDownloadDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_APPDOWNLOAD_STATE:
      OnDownloadState(static_cast<int>(wParam));
      return 0;
    case WM_APPDOWNLOAD_PROGRESS:
      OnDownloadProgress(static_cast<int>(wParam));
      return 0;
    case WM_APPDOWNLOAD_VERSION:
      // The message carries ownership of the string. Taking it into a unique_ptr before looking at
      // m_owner frees it even when there is no lobby.
      if (std::unique_ptr<std::wstring> version =
              platform::TakePayload<std::wstring>(static_cast<std::uintptr_t>(wParam)))
        if (m_owner) m_owner->SetGameBrowserVersion(CString(version->c_str()));
      return 0;
    case WM_SHOWWINDOW:
      // wParam is zero when the window is being hidden. Following the message keeps m_hidden right
      // for any ShowWindow call, and the base class still gets the message.
      m_hidden = wParam == 0;
      break;
    case WM_CLOSE:
      // Alt+F4 ends the download (bounded wait); the window stays.
      RetireDownloadThread(std::move(m_thread));
      return 0;
    default:
      break;
  }
  return CLobbyBaseDlg::WindowProc(message, wParam, lParam);
}

void CAppDownloadDlg::OnDownloadState(int state) {
  m_state = state;
  Invalidate(FALSE);
  if (!m_owner) return;
  if (IsFailure(state)) {
    // The owner's close is only posted, so m_roomId, m_url and m_name are still valid for the
    // OpenGameFrame call that follows.
    if (m_hidden) m_owner->CloseAppDownload();
    m_owner->OpenGameFrame(m_roomId, m_url, m_name);
  } else if (state == kDownloadSameVersion || state == kDownloadUpdated) {
    // The bar is filled whatever percentage came last. A hidden dialog passes keepDialog as 0, a
    // visible one as 1.
    m_progress.m_nPos = 100;
    m_progress.Invalidate(TRUE);
    m_owner->LaunchQuillet(m_url, m_name, m_roomId, 1, m_hidden ? 0 : 1);
  }
}

void CAppDownloadDlg::OnDownloadProgress(int percent) {
  m_progress.m_nPos = percent;
  m_progress.Invalidate(TRUE);
}

// ---- CGameSetupDlg ----

CGameSetupDlg::CGameSetupDlg(IGameDownloadOwner* owner) : CLobbyBaseDlg(nullptr), m_owner(owner) { m_nButtonStyle = 1; }

CGameSetupDlg::~CGameSetupDlg() {
  RetireDownloadThread(std::move(m_thread));
  for (CWnd* w : {static_cast<CWnd*>(&m_btnSetup), static_cast<CWnd*>(&m_progress)})
    if (w->GetSafeHwnd()) w->DestroyWindow();
}

BOOL CGameSetupDlg::OnInitDialog() {
  CLobbyBaseDlg::OnInitDialog();
  SetCaption(m_appName);
  SetWindowText(L"游戏安装");
  m_btnSetup.Create(nullptr, L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 94, 30), this, kSetupId);
  m_btnSetup.SetBitmap(L"gamesetup/setup.bmp", 4);
  // Created without WS_VISIBLE: the bar takes the button's place only once OnSetup has started the
  // thread.
  m_progress.Create(nullptr, L"", WS_CHILD, CRect(0, 0, 300, 16), this, kProgressId);
  // Pictures as tall as the bar's 16-pixel place (see the app dialog's).
  m_progress.SetBitmaps(GetSkinFolder() + L"gamesetup/progressfront.bmp", GetSkinFolder() + L"gamesetup/processbk.bmp");
  MoveWindow(0, 0, 426, 251);
  CRect rc;
  // Controls hang from the bottom of the client area, so its real height is used rather than the
  // window's 251.
  GetClientRect(&rc);
  PlaceControls(rc.Height());
  return TRUE;
}

void CGameSetupDlg::OnSize(UINT type, int cx, int cy) {
  CLobbyBaseDlg::OnSize(type, cx, cy);
  PlaceControls(cy);
}

void CGameSetupDlg::PlaceControls(int cy) {
  // Centred in the 426-pixel width: 166 + 94 / 2 = 213. Button and bar share the top edge cy - 45,
  // as only one of them is shown at a time.
  if (m_btnSetup.GetSafeHwnd()) m_btnSetup.MoveWindow(166, cy - 45, 94, 30);
  if (m_progress.GetSafeHwnd()) m_progress.MoveWindow(62, cy - 45, 300, 16);
}

void CGameSetupDlg::OnSetup() {
  // The name, package address and places are read at the first click, so SetApp and SetPlaces must
  // come before it. Later clicks keep the same thread and only reset the status text.
  if (!m_thread) {
    m_thread = std::make_unique<CGameDownloadThread>(std::wstring(m_appName.GetString()) + L"setup", m_hWnd,
                                                     m_packageUrl.GetString(), m_appName.GetString(), m_places);
    m_thread->Start();
    if (m_btnSetup.GetSafeHwnd()) m_btnSetup.ShowWindow(SW_HIDE);
    if (m_progress.GetSafeHwnd()) m_progress.ShowWindow(SW_SHOW);
  }
  m_installing = true;
  m_status = L"正在更新，请稍后.......";
  Invalidate(FALSE);
}

BOOL CGameSetupDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  switch (LOWORD(wParam)) {
    case kSetupId:
      OnSetup();
      return TRUE;
    case kCancelId:
      OnCancel();
      return TRUE;
    default:
      return CLobbyBaseDlg::OnCommand(wParam, lParam);
  }
}

void CGameSetupDlg::OnCancel() {
  // With no owner to destroy the dialog, the base class has to end it.
  if (!m_owner) {
    CLobbyBaseDlg::OnCancel();
    return;
  }
  PostMessage(kCloseMessage, 0, 0);
}

LRESULT CGameSetupDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kCloseMessage:
      // The owner destroys this dialog: nothing of it is touched after.
      if (IGameDownloadOwner* owner = m_owner) owner->CloseGameSetup(CString());
      return 0;
    case WM_APPDOWNLOAD_PROGRESS:
      m_progress.m_nPos = static_cast<int>(wParam);
      m_progress.Invalidate(TRUE);
      m_percent.Format(L"%d%%", static_cast<int>(wParam));
      Invalidate(FALSE);
      return 0;
    case WM_APPDOWNLOAD_STATE: {
      m_status = GetDownloadStateText(static_cast<int>(wParam));
      Invalidate(FALSE);
      // The payload is taken for every state, not just the installed one, so a string sent with
      // another state is freed too. The local pointer also keeps the path alive while the owner
      // destroys the dialog.
      std::unique_ptr<std::wstring> path = platform::TakePayload<std::wstring>(lParam);
      if (wParam == kDownloadGameInstalled && path && m_owner) {
        // The owner destroys this dialog: nothing of it is touched after.
        IGameDownloadOwner* owner = m_owner;
        owner->CloseGameSetup(CString(path->c_str()));
      }
      return 0;
    }
    default:
      return CLobbyBaseDlg::WindowProc(message, wParam, lParam);
  }
}

void CGameSetupDlg::DrawContent(CDC* dc) {
  CRect rc;
  GetClientRect(&rc);
  dc->FillSolidRect(CRect(rc.left + 3, rc.top + 33, rc.right - 3, rc.bottom - 3), RGB(0x2B, 0x6C, 0xB0));
  HGDIOBJ old = dc->SelectObject(CFontCreator::Instance()->Normal12());
  dc->SetBkMode(TRANSPARENT);
  dc->SetTextColor(RGB(255, 255, 255));
  if (m_installing) {
    // The percentage starts at x = 368, six pixels right of the bar's end at 62 + 300 = 362. The
    // status band begins five pixels below the bar, whose foot is at bottom - 29.
    CRect percent(rc.left + 368, rc.bottom - 45, rc.right - 5, rc.bottom - 5);
    if (!m_percent.IsEmpty()) dc->DrawText(m_percent, -1, &percent, DT_LEFT | DT_TOP);
    CRect band(rc.left, rc.bottom - 24, rc.right, rc.bottom - 4);
    dc->DrawText(m_status, -1, &band, DT_CENTER | DT_TOP | DT_END_ELLIPSIS);
  } else {
    // Before installation the text stops at x = 110, clear of the button at 166.
    CRect status(rc.left + 5, rc.bottom - 27, 110, rc.bottom - 5);
    dc->DrawText(m_status, -1, &status, DT_LEFT | DT_TOP | DT_END_ELLIPSIS);
  }
  dc->SelectObject(old);
}
