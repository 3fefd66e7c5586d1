// The report of a partner installation to the service, made once at start-up
// from the values the installer left in the registry, and the two checks that
// decide the first-start flag after an installation.
#pragma once

#include <functional>

#include <platform/cstring.h>
#include <platform/types.h>

struct PartnerReportIo {
  // GET of the address; the answer's bytes as HttpGetText gives them.
  std::function<CString(const CString& url)> httpGet;
  // The machine's network address text.
  std::function<CString()> macAddress;
  std::function<void(int milliseconds)> sleep;
};

// The default: HttpGetText, the transport's MAC text and a real sleep.
PartnerReportIo DefaultPartnerReportIo();

// The local half of the report, quick, on the calling thread: reads and
// deletes "partnername", "setupname" and "bindname" under the site key,
// records them in config.dat's [Proxy] and answers the report's address
// (empty when no partner is named: nothing to report).
CString PreparePartnerReport(const PartnerReportIo& io);
// The network half: sends the address until the service answers 1; at most
// four requests, 100 ms after each unsuccessful one. True when accepted.
// Sends up to `attempts` requests until one is accepted.
bool SendPartnerReport(const CString& url, const PartnerReportIo& io, int* requests = nullptr, int attempts = 4);

// Both halves on the calling thread (which then waits on the network).
void PartnerReport(const PartnerReportIo& io);
void PartnerReport();

// The network half on a thread of its own, so that start-up never waits on
// the service. The task keeps its own copies of the address and the I/O
// functions. With a window, its completion message carries the task in
// wParam as an owned payload (lParam 0): the handler takes it with
//   std::unique_ptr<PartnerReportTask> task = platform::TakePayload<PartnerReportTask>(wParam);
// and a completion that is dropped or not taken frees it. Without a window
// the thread frees the task when it ends.
class PartnerReportTask {
 public:
  PartnerReportTask(const CString& url, const PartnerReportIo& io, HWND window, UINT message, int attempts = 4);
  PartnerReportTask(const PartnerReportTask&) = delete;
  PartnerReportTask& operator=(const PartnerReportTask&) = delete;

  // Runs the task on a new detached thread, which owns it from here on.
  // False when no thread could be started (the task stays with the caller).
  bool Start();

  const CString m_url;
  const PartnerReportIo m_io;
  const HWND m_hWnd;
  const UINT m_message;
  const int m_attempts;
  bool m_accepted = false;  // the service answered 1
  int m_requests = 0;       // how many requests were sent

 private:
  static void ThreadProc(PartnerReportTask* task);
};

// The local half here, the network half on a PartnerReportTask (completion
// to window, when given). False when there was nothing to report or no
// thread could be started.
bool StartPartnerReport(const PartnerReportIo& io, HWND window = nullptr, UINT message = 0);

// partner.ini of the installation's site files (the folder the site
// configuration reads it from) names a partner ([proxy] partner).
bool HasPartnerProxy();
// upgrade.ini exists in the site's per-user folder.
bool HasUpgradeIni();

// First step of the main frame's creation: after an installation (the command
// line holds "InstallFinished") the first-start flag is set from the two
// checks above and no report is made; otherwise the partner report starts
// (StartPartnerReport, completion to window when given). Never waits on the
// network.
void RunInstallStep(const CString& commandLine, const PartnerReportIo& io, HWND window = nullptr, UINT message = 0);
