/*
 * Reports a partner installation once and sets the first-start flag after an install.
 * PreparePartnerReport turns the installer's registry values into an address, and
 * SendPartnerReport requests it until the answer is 1. The sending runs on the calling thread or
 * in a PartnerReportTask, whose ownership passes from caller to thread and then to the completion
 * message. RunInstallStep chooses between the flag and the report.
 */
#include "startup/PartnerReport.h"

#include <chrono>
#include <cwchar>
#include <memory>
#include <system_error>
#include <thread>

#include <platform/profile.h>
#include <platform/shell.h>
#include <platform/window.h>

#include "core/AppConfig.h"
#include "core/RegisterKey.h"
#include "proto/LeadingInt.h"
#include "qncom/qncom.h"
#include "uiskin/Logger.h"
#include "util/Folders.h"
#include "util/HttpFetch.h"
#include "util/TextUtil.h"

namespace {

constexpr int kRetryWaitMs = 100;

CString SiteUserFolder() { return GetDocumentsFolder(GetAppString(10013), true); }

}  // namespace

CString PreparePartnerReport(const PartnerReportIo& io) {
  CRegisterKey key;
  if (key.Create(GetAppString(10021)) != ERROR_SUCCESS) return CString();

  // Every value that was read is consumed at once, whatever happens next.
  CString partner, setup, bind;
  // Deleting the value on reading makes the report a single chance: if sending fails later, the
  // next start finds no partner name and reports nothing.
  if (key.ReadString(L"partnername", partner) == ERROR_SUCCESS) key.DeleteValue(L"partnername");
  if (key.ReadString(L"setupname", setup) == ERROR_SUCCESS) key.DeleteValue(L"setupname");
  if (key.ReadString(L"bindname", bind) == ERROR_SUCCESS) key.DeleteValue(L"bindname");
  key.Close();
  // setupname and bindname are already deleted here, so without a partner they are dropped
  // unrecorded.
  if (partner.IsEmpty()) return CString();

  const CString configFile = PathJoin(SiteUserFolder(), L"config.dat");
  WritePrivateProfileStringW(L"Proxy", L"name", partner, configFile);

  CString url;
  url.Format(L"%s%s&mac_dz=%s", static_cast<const wchar_t*>(GetAppString(10018)), static_cast<const wchar_t*>(partner),
             static_cast<const wchar_t*>(io.macAddress ? io.macAddress() : CString()));
  // Optional parts are added just when present: setup "s1" appends "&setup=s1", and an empty one
  // leaves both the file and the address alone.
  if (!setup.IsEmpty()) {
    WritePrivateProfileStringW(L"Proxy", L"setup", setup, configFile);
    url.AppendFormat(L"&setup=%s", static_cast<const wchar_t*>(setup));
  }
  if (!bind.IsEmpty()) {
    WritePrivateProfileStringW(L"Proxy", L"bind", bind, configFile);
    url.AppendFormat(L"&bind=%s", static_cast<const wchar_t*>(bind));
  }
  return url;
}

// An empty address returns false with the request count at 0. Without an httpGet function each
// attempt still counts and reads an empty answer.
bool SendPartnerReport(const CString& url, const PartnerReportIo& io, int* requests, int attempts) {
  if (requests) *requests = 0;
  if (url.IsEmpty()) return false;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    CString answer = io.httpGet ? io.httpGet(url) : CString();
    if (requests) ++*requests;
    AnsiBytesToWide(answer);
    // The answer is read as a decimal number, leading blanks skipped.
    if (LeadingInt(answer.view()) == 1) return true;
    // The wait also follows the last failed attempt, so four failures add 400 ms to the time of
    // the requests.
    if (io.sleep) io.sleep(kRetryWaitMs);
  }
  return false;
}

void PartnerReport(const PartnerReportIo& io) { SendPartnerReport(PreparePartnerReport(io), io); }

PartnerReportTask::PartnerReportTask(const CString& url, const PartnerReportIo& io, HWND window, UINT message,
                                     int attempts)
    : m_url(url), m_io(io), m_hWnd(window), m_message(message), m_attempts(attempts) {}

bool PartnerReportTask::Start() {
  try {
    // A std::thread that cannot start throws, and then nothing has taken the task over. After a
    // successful start the thread may free it at once, so no member may be used from here on.
    std::thread(&PartnerReportTask::ThreadProc, this).detach();
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void PartnerReportTask::ThreadProc(PartnerReportTask* task) {
  // Taken over first, so the task is freed on whichever path the thread leaves.
  std::unique_ptr<PartnerReportTask> owned(task);
  owned->m_accepted = SendPartnerReport(owned->m_url, owned->m_io, &owned->m_requests, owned->m_attempts);
  if (!owned->m_accepted) LOGGER_WARN(L"partner report not accepted after %d requests", owned->m_requests);
  // The completion message owns the task from here on; without a window
  // (or when the window is gone) it is freed here or by the dropped message.
  const HWND window = owned->m_hWnd;
  // Copied out because the task is moved into the same call below, and arguments have no fixed
  // order of evaluation.
  const UINT message = owned->m_message;
  if (window) platform::PostMessageOwnedW(window, message, std::move(owned), 0);
}

bool StartPartnerReport(const PartnerReportIo& io, HWND window, UINT message) {
  const CString url = PreparePartnerReport(io);
  if (url.IsEmpty()) return false;
  auto task = std::make_unique<PartnerReportTask>(url, io, window, message);
  // On failure the unique_ptr still frees the task. On success it may already be gone, and release
  // just gives up the pointer without touching it.
  if (!task->Start()) {
    LOGGER_ERROR(L"partner report: no thread could be started");
    return false;
  }
  task.release();  // the thread's now
  return true;
}

// The functions capture nothing, so the task's copies can outlive the caller.
PartnerReportIo DefaultPartnerReportIo() {
  PartnerReportIo io;
  io.httpGet = [](const CString& url) { return HttpGetText(url); };
  io.macAddress = [] { return CString(qncom_getmac()); };
  io.sleep = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  return io;
}

void PartnerReport() { PartnerReport(DefaultPartnerReportIo()); }

bool HasPartnerProxy() {
  // The same partner.ini the site configuration reads its overrides from.
  const CString folder = g_pAppConfig && !g_pAppConfig->m_strResourceFolder.IsEmpty()
                             ? g_pAppConfig->m_strResourceFolder
                             : CAppConfig::SiteFilesFolder();
  const CString file = PathJoin(folder, L"partner.ini");
  if (!PathFileExistsW(file)) return false;
  // Just the first character is tested, so a name cut to 31 characters still counts.
  wchar_t partner[32] = {};
  GetPrivateProfileStringW(L"proxy", L"partner", L"", partner, 32, file);
  return partner[0] != L'\0';
}

bool HasUpgradeIni() { return PathFileExistsW(PathJoin(SiteUserFolder(), L"upgrade.ini")); }

void RunInstallStep(const CString& commandLine, const PartnerReportIo& io, HWND window, UINT message) {
  // The first-start flag becomes true when a partner is named and upgrade.ini is absent; every
  // other combination sets it to false.
  if (commandLine.Find(L"InstallFinished") >= 0) {
    // upgrade.ini is only looked at when a partner is named.
    const bool firstStart = HasPartnerProxy() && !HasUpgradeIni();
    if (g_pAppConfig) g_pAppConfig->m_bFirstStart = firstStart;
  } else {
    StartPartnerReport(io, window, message);
  }
}
