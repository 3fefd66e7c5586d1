#include "startup/PartnerReport.h"

#include <chrono>
#include <cwchar>
#include <thread>

#include <platform/profile.h>
#include <platform/shell.h>

#include "core/AppConfig.h"
#include "core/RegisterKey.h"
#include "qncom/qncom.h"
#include "util/Folders.h"
#include "util/HttpFetch.h"
#include "util/TextUtil.h"

namespace {

constexpr int kMaxReports = 4;
constexpr int kRetryWaitMs = 100;

CString SiteUserFolder() { return GetDocumentsFolder(GetAppString(10013), true); }

}  // namespace

void PartnerReport(const PartnerReportIo& io) {
  CRegisterKey key;
  if (key.Create(GetAppString(10021)) != ERROR_SUCCESS) return;

  // Every value that was read is consumed at once, whatever happens next.
  CString partner, setup, bind;
  if (key.ReadString(L"partnername", partner) == ERROR_SUCCESS) key.DeleteValue(L"partnername");
  if (key.ReadString(L"setupname", setup) == ERROR_SUCCESS) key.DeleteValue(L"setupname");
  if (key.ReadString(L"bindname", bind) == ERROR_SUCCESS) key.DeleteValue(L"bindname");

  if (!partner.IsEmpty()) {
    const CString configFile = PathJoin(SiteUserFolder(), L"config.dat");
    WritePrivateProfileStringW(L"Proxy", L"name", partner, configFile);

    CString url;
    url.Format(L"%s%s&mac_dz=%s", static_cast<const wchar_t*>(GetAppString(10018)),
               static_cast<const wchar_t*>(partner),
               static_cast<const wchar_t*>(io.macAddress ? io.macAddress() : CString()));
    if (!setup.IsEmpty()) {
      WritePrivateProfileStringW(L"Proxy", L"setup", setup, configFile);
      url.AppendFormat(L"&setup=%s", static_cast<const wchar_t*>(setup));
    }
    if (!bind.IsEmpty()) {
      WritePrivateProfileStringW(L"Proxy", L"bind", bind, configFile);
      url.AppendFormat(L"&bind=%s", static_cast<const wchar_t*>(bind));
    }

    for (int attempt = 0; attempt < kMaxReports; ++attempt) {
      CString answer = io.httpGet ? io.httpGet(url) : CString();
      AnsiBytesToWide(answer);
      // The answer is read as a decimal number, leading blanks skipped.
      if (std::wcstol(static_cast<const wchar_t*>(answer), nullptr, 10) == 1) break;
      if (io.sleep) io.sleep(kRetryWaitMs);
    }
  }
  key.Close();
}

PartnerReportIo DefaultPartnerReportIo() {
  PartnerReportIo io;
  io.httpGet = [](const CString& url) { return HttpGetText(url); };
  io.macAddress = [] { return CString(qncom_getmac()); };
  io.sleep = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  return io;
}

void PartnerReport() { PartnerReport(DefaultPartnerReportIo()); }

bool HasPartnerProxy() {
  const CString file = PathJoin(GetExeFolder(), L"partner.ini");
  if (!PathFileExistsW(file)) return false;
  wchar_t partner[32] = {};
  GetPrivateProfileStringW(L"proxy", L"partner", L"", partner, 32, file);
  return partner[0] != L'\0';
}

bool HasUpgradeIni() { return PathFileExistsW(PathJoin(SiteUserFolder(), L"upgrade.ini")); }

void RunInstallStep(const CString& commandLine, const PartnerReportIo& io) {
  if (commandLine.Find(L"InstallFinished") >= 0) {
    // upgrade.ini is only looked at when a partner is named.
    const bool firstStart = HasPartnerProxy() && !HasUpgradeIni();
    if (g_pAppConfig) g_pAppConfig->m_bFirstStart = firstStart;
  } else {
    PartnerReport(io);
  }
}
