/*
 * Reads and writes the INI-style settings files behind the sign-in, builds the site's page
 * addresses and decides when the daily advertisement is due. Loading takes the partner's values
 * from the file first, because the page addresses are then built from them; saving goes through
 * the same address step with the values in memory. The forms without a file name use config.dat in
 * the site's data folder. The partner hand-over prepares its report on the calling thread and
 * leaves the sending to a task with a thread of its own.
 */
#include "lobby/LobbySettings.h"

#include <cwchar>
#include <ctime>
#include <memory>
#include <string>

#include <platform/profile.h>

#include "core/AppConfig.h"
#include "proto/LeadingInt.h"
#include "uiskin/Logger.h"
#include "util/Folders.h"

namespace {

constexpr size_t kValueChars = 128;
constexpr size_t kProxyNameMax = 16;

// The profile call cuts a longer value to chars - 1 characters and ends it with a null, so the
// default 128 holds 127. The optional length lets a caller tell an empty or absent value from one
// that is set.
CString ReadValue(const wchar_t* section, const wchar_t* key, const wchar_t* fallback, const CString& file,
                  size_t chars = kValueChars, DWORD* length = nullptr) {
  std::wstring buffer(chars, L'\0');
  const DWORD n = GetPrivateProfileStringW(section, key, fallback, buffer.data(), static_cast<DWORD>(chars), file);
  if (length) *length = n;
  return CString(buffer.c_str());
}

void WriteInt(const wchar_t* section, const wchar_t* key, int value, const CString& file) {
  WritePrivateProfileStringW(section, key, std::to_wstring(value).c_str(), file);
}

bool LocalParts(std::int64_t seconds, std::tm& out) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  return localtime_r(&t, &out) != nullptr;
}

}  // namespace

CString SiteDataFolder() { return GetDocumentsFolder(GetAppString(10013), true); }

CString UserDataFolder(const CString& idText) { return GetUserDocumentsFolder(idText); }

void LoadSaveConfig(int mode, SysConfig& config, const CString& file) {
  if (mode == kConfigLoad) {
    const CString name = ReadValue(L"Proxy", L"name", L"", file);
    CString trimmed = name;
    trimmed.Trim();
    // The trimmed name is measured but the untrimmed one is kept: up to 16 characters pass, 17 or
    // more are replaced by the fixed name.
    config.agentName = trimmed.GetLength() > static_cast<int>(kProxyNameMax) ? CString(L"morvia") : name;
    DWORD length = 0;
    CString setup = ReadValue(L"Proxy", L"setup", L"", file, kValueChars, &length);
    // An empty or absent value leaves what config already holds; the same goes for bind below.
    if (length > 0) config.agentSetup = setup;
    CString bind = ReadValue(L"Proxy", L"bind", L"", file, kValueChars, &length);
    if (length > 0) config.agentBind = bind;
    config.autoLogin = LeadingInt(ReadValue(L"Sysconfig", L"autologin", L"0", file).GetString());
    config.startWithWindows = LeadingInt(ReadValue(L"Sysconfig", L"startrun", L"0", file).GetString());
    config.openSound = LeadingInt(ReadValue(L"Sysconfig", L"opensound", L"0", file).GetString());
    // The media modes are read but always come out on.
    ReadValue(L"Media", L"send", L"1", file);
    ReadValue(L"Media", L"recv", L"1", file);
    config.mediaSend = 1;
    config.mediaRecv = 1;
  } else if (mode == kConfigSave) {
    WriteInt(L"Sysconfig", L"autologin", config.autoLogin, file);
    WriteInt(L"Sysconfig", L"startrun", config.startWithWindows, file);
    WriteInt(L"Sysconfig", L"opensound", config.openSound, file);
    WriteInt(L"Media", L"send", config.mediaSend, file);
    WriteInt(L"Media", L"recv", config.mediaRecv, file);
  }
  // Reached in both modes. The partner fields must be filled by now, since the "reg" and
  // "loginurl" addresses are put together from them.
  config.loginUrl = GetAppString(10014);
  config.SetValue(L"reg", std::wstring(PartnerPageAddress(config, 10015).GetString()));
  config.SetValue(L"pwd", std::wstring(GetAppString(10016).GetString()));
  config.SetValue(L"loginurl", std::wstring(PartnerPageAddress(config, 10017).GetString()));
  config.SetValue(L"product", std::wstring(GetAppString(10018).GetString()));
  config.SetValue(L"idx", std::wstring(GetAppString(10019).GetString()));
}

void SaveAutoLogin(const SysConfig& config, const CString& file) {
  WriteInt(L"Sysconfig", L"autologin", config.autoLogin, file);
}

void SaveAutoLogin(const SysConfig& config) { SaveAutoLogin(config, PathJoin(SiteDataFolder(), L"config.dat")); }

CString PartnerPageAddress(const SysConfig& config, int appString) {
  // The name follows the address text directly, without a separator: a text ending in "p=" with
  // name n, setup 1 and bind 2 ends in "p=n&setup=1&bind=2".
  return GetAppString(appString) + config.agentName + L"&setup=" + config.agentSetup + L"&bind=" + config.agentBind;
}

void LoadSaveConfig(int mode, SysConfig& config) {
  LoadSaveConfig(mode, config, PathJoin(SiteDataFolder(), L"config.dat"));
}

int ReadManualMic(const CString& roomDatFile) {
  return LeadingInt(ReadValue(L"PriMic", L"manualmic", L"", roomDatFile, 8).GetString());
}

bool IsAdvertisementDue(std::int64_t lastAdTime, std::int64_t now) {
  std::tm last{}, current{};
  // A time that can't be turned into a local date counts as due.
  if (!LocalParts(lastAdTime, last) || !LocalParts(now, current)) return true;
  // From 31 January to 1 February the day falls from 31 to 1, but the month rises from 0 to 1, so
  // the result is true. Two times on one day have no smaller part and give false.
  return last.tm_year < current.tm_year || last.tm_mon < current.tm_mon || last.tm_mday < current.tm_mday;
}

bool CheckAdvertisement(const CString& adDatFile, std::int64_t now, const std::function<void()>& step) {
  const CString text = ReadValue(L"advertisement", L"LastAdTime", L"", adDatFile, 260);
  // A missing or empty entry becomes 0, a time around the start of 1970, so a first run is due.
  const std::int64_t last = std::wcstoll(text.GetString(), nullptr, 10);
  if (!IsAdvertisementDue(last, now)) return false;
  if (step) step();
  WritePrivateProfileStringW(L"advertisement", L"LastAdTime", std::to_wstring(now).c_str(), adDatFile);
  return true;
}

bool ConsumePartnerValues(const PartnerReportIo& io) {
  // The registry half is quick and local; the report never runs on the
  // user-interface thread.
  const CString url = PreparePartnerReport(io);
  if (url.IsEmpty()) return false;
  // The address carries the machine's MAC and the partner's values: only
  // that a report goes out is logged.
  LOGGER_INFO("lobby: partner report started");
  auto task = std::make_unique<PartnerReportTask>(url, io, nullptr, 0, kLobbyPartnerReports);
  // When the thread doesn't start, the unique_ptr still frees the task on return; ownership is
  // given up only after a successful start.
  if (!task->Start()) return false;
  task.release();  // the thread owns it now
  return true;
}
