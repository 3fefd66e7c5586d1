// The two progress dialogs of the downloads: CAppDownloadDlg runs the game
// browser's download thread for a small-app link and then lets its owner
// start the game browser (or, after any failure, show the game in a frame
// of the client); CGameSetupDlg offers a game's installation, runs the game
// download thread and hands the installed program to its owner. Both learn
// of their threads only through posted messages.
#pragma once

#include <memory>

#include "AppDownloadThread.h"
#include "BmpProgressCtrl.h"
#include "LobbyBaseDlg.h"

// What the dialogs ask of the lobby; null means there is no lobby.
class IGameDownloadOwner {
 public:
  virtual ~IGameDownloadOwner() = default;
  // Shows the game in a frame of the client (and closes the app download dialog).
  virtual void OpenGameFrame(int roomId, const CString& url, const CString& name) = 0;
  // Starts the game browser with the game (and closes the app download dialog).
  virtual void LaunchQuillet(const CString& url, const CString& name, int roomId, int useBrowser, int keepDialog) = 0;
  // Posts the close of the app download dialog (message 2232).
  virtual void CloseAppDownload() = 0;
  // The game browser's version on offer, remembered for later links.
  virtual void SetGameBrowserVersion(const CString& version) = 0;
  // Destroys the game setup dialog; with a program path, starts the game.
  virtual void CloseGameSetup(const CString& programPath) = 0;
};

// Stops a download thread for a closing dialog: waits up to 500 ms; a thread
// still working then is kept alive until it ends (its messages go to a
// window that no longer exists and are dropped), never freed under it.
void RetireDownloadThread(std::unique_ptr<CAppDownloadThread> thread);

class CAppDownloadDlg : public CLobbyBaseDlg {
 public:
  CAppDownloadDlg(const CString& url, const CString& name, int roomId, IGameDownloadOwner* owner);
  ~CAppDownloadDlg() override;

  void SetGame(const CString& url, const CString& name, int roomId) {
    m_url = url;
    m_name = name;
    m_roomId = roomId;
  }
  int RoomId() const { return m_roomId; }
  // False when a thread exists already.
  bool StartDownload(AppDownloadPlaces places = AppDownloadPlaces::Default());
  int State() const { return m_state; }
  bool Hidden() const { return m_hidden; }
  int ProgressPosition() const { return m_progress.m_nPos; }
  CBmpProgressCtrl& ProgressBar() { return m_progress; }

  void DrawContent(CDC* dc) override;
  int CanClose() override;

 protected:
  CSize InitialSize() const override { return CSize(522, 150); }
  BOOL OnInitDialog() override;
  void OnSize(UINT type, int cx, int cy) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void OnDownloadState(int state);
  void OnDownloadProgress(int percent);

  IGameDownloadOwner* m_owner;
  CBmpProgressCtrl m_progress;
  int m_state = 0;
  std::unique_ptr<CAppDownloadThread> m_thread;
  CString m_url;
  CString m_name;
  int m_roomId = 0;
  bool m_hidden = false;
};

class CGameSetupDlg : public CLobbyBaseDlg {
 public:
  static constexpr UINT kSetupId = 100;
  static constexpr UINT kCancelId = 101;
  static constexpr UINT kProgressId = 102;
  // Posted to itself by the close button, Escape and WM_CLOSE: the owner
  // then destroys the dialog from a message of its own, never from inside
  // the click that asked for it.
  static constexpr UINT kCloseMessage = 0x400 + 1210;

  explicit CGameSetupDlg(IGameDownloadOwner* owner);
  ~CGameSetupDlg() override;

  void SetApp(const CString& appName, const CString& packageUrl) {
    m_appName = appName;
    m_packageUrl = packageUrl;
  }
  void SetPlaces(AppDownloadPlaces places) { m_places = std::move(places); }
  bool Installing() const { return m_installing; }
  const CString& StatusText() const { return m_status; }
  const CString& PercentText() const { return m_percent; }
  bool HasThread() const { return m_thread != nullptr; }
  CBmpProgressCtrl& ProgressBar() { return m_progress; }
  void OnSetup();

  void DrawContent(CDC* dc) override;

 protected:
  CSize InitialSize() const override { return CSize(426, 251); }
  BOOL OnInitDialog() override;
  void OnSize(UINT type, int cx, int cy) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  // The dialog is closed through the owner, which forgets and destroys it
  // (a dialog only hidden would stay the owner's, shown nowhere).
  void OnCancel() override;

 private:
  void PlaceControls(int cy);

  IGameDownloadOwner* m_owner;
  CBMPButton m_btnSetup;
  CBmpProgressCtrl m_progress;
  CString m_appName;
  CString m_packageUrl;
  bool m_installing = false;
  CString m_status = L"您还未安装该游戏";
  CString m_percent;
  std::unique_ptr<CGameDownloadThread> m_thread;
  AppDownloadPlaces m_places = AppDownloadPlaces::Default();
};
