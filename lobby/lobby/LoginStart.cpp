#include "lobby/LoginStart.h"

#include <cwchar>
#include <string>

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <platform/codepage.h>
#include <platform/profile.h>
#include <platform/sync.h>
#include <platform/window.h>

#include <memory>
#include <thread>

#include "QnComSession/RvComSession.h"
#include "core/AppConfig.h"
#include "core/RegisterKey.h"
#include "core/XmlFile.h"
#include "uiskin/Logger.h"
#include "util/Folders.h"
#include "util/HttpFetch.h"
#include "util/TextUtil.h"

const wchar_t* const kBuiltInLoginAddresses =
    L"127.0.0.1:7101:1:0;localhost:7101:2:0;127.0.0.1:7102:1:0;localhost:7102:2:0;";
const char* const kClassificationHost = "";

CString LoginAddressXmlPath() { return PathJoin(GetExeFolder(), L"LoginAddress.xml"); }

CString LoadLoginAddressXml(const CString& path) {
  CXmlFile xml;
  if (!xml.Load(path.GetString(), CXmlFile::kLoadFile)) return CString();
  TiXmlNode* node = xml.GetNode(L"address/ip/");
  if (!node) return CString();
  return CString(xml.GetTextW(node).c_str());
}

LoginAddressChoice ChooseLoginAddresses(const CString& fileText, const CString& registryText,
                                        const CString& builtInText) {
  LoginAddressChoice choice;
  if (!fileText.IsEmpty()) {
    ParseServerAddrList(choice.list, fileText, 0);
    choice.source = LoginAddressSource::File;
    return choice;
  }
  if (!registryText.IsEmpty()) {
    ParseServerAddrList(choice.list, registryText, 0);
    choice.source = LoginAddressSource::Registry;
  }
  if (choice.list.empty()) {
    ParseServerAddrList(choice.list, builtInText, 0);
    choice.source = LoginAddressSource::BuiltIn;
  }
  return choice;
}

CString ReadRegistryLoginAddresses() {
  CRegisterKey key;
  CString text;
  if (key.Create(GetAppString(10021)) == ERROR_SUCCESS) key.ReadString(L"loginaddr", text);
  return text;
}

Ipv4Resolver SystemIpv4Resolver() {
  return [](const std::string& host) -> std::optional<std::uint32_t> {
    if (host.empty()) return std::nullopt;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* result = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0 || !result) return std::nullopt;
    const auto* in = reinterpret_cast<const sockaddr_in*>(result->ai_addr);
    const std::uint32_t address = ntohl(in->sin_addr.s_addr);
    freeaddrinfo(result);
    return address;
  };
}

int DetectIpClass(const std::vector<ServerAddr>& list, const Ipv4Resolver& resolve, const std::string& host) {
  int ipclass = list.empty() || list.front().ipclass == 0 ? 1 : list.front().ipclass;
  if (resolve && !host.empty()) {
    if (auto address = resolve(host)) ipclass = static_cast<int>(*address & 0xFF);
  }
  return ipclass;
}

LoginAddressesForLogin PrepareLoginAddresses(const std::vector<ServerAddr>& serviceList, const CString& defaultText,
                                             int currentClass, int classOverride,
                                             const std::function<int(const std::vector<ServerAddr>&)>& detect) {
  LoginAddressesForLogin out;
  out.ipclass = currentClass;
  if (serviceList.empty()) {
    ParseServerAddrList(out.list, defaultText, 0);
    if (detect) out.ipclass = detect(out.list);
    LOGGER_DEBUG(
        L" when regedit and service_res's login address is null, reSet Login service ipinfo = %s from config file",
        FormatServerAddrList(out.list).GetString());
  } else {
    out.list = serviceList;
  }
  if (classOverride != 0) out.ipclass = classOverride;
  return out;
}

int CountLogin(const CString& userFolder) {
  const CString file = PathJoin(userFolder, L"login.dat");
  wchar_t text[32] = {};
  GetPrivateProfileStringW(L"LOGIN", L"Count", L"", text, 32, file);
  const long long read = std::wcstoll(text, nullptr, 10);
  const int count = read > 0 && read < 0x7FFFFFFF ? static_cast<int>(read) : 0;
  WritePrivateProfileStringW(L"LOGIN", L"Count", std::to_wstring(count + 1).c_str(), file);
  return count;
}

bool ShouldShowHallGuide(int loginCount, bool alreadyShown, int lobbyState) {
  return loginCount <= 0 && !alreadyShown && (lobbyState == 0 || lobbyState == 1);
}

std::optional<bool> NeedPhoneFromAnswer(bool succeeded, const std::string& body) {
  if (!succeeded) return std::nullopt;
  return body == "true";
}

CString PasswordDigest(const CString& password) {
  return CString(platform::FromAnsi(Md5Hex(WideToAnsi(std::wstring(password.GetString())))).c_str());
}

std::optional<std::pair<CString, CString>> ParseFetchedAccount(const std::string& text) {
  CXmlFile xml;
  xml.Load(text.c_str(), CXmlFile::kLoadText);
  TiXmlNode* root = xml.GetNode(L"root/");
  if (!root) return std::nullopt;
  std::wstring id, pwd;
  for (TiXmlElement* child = CXmlFile::FirstChildElement(root); child; child = CXmlFile::NextSiblingElement(child)) {
    const std::wstring childId = xml.GetAttribute(child, L"id");
    const std::wstring childPwd = xml.GetAttribute(child, L"pwd");
    if (!childId.empty()) id = childId;
    if (!childPwd.empty()) pwd = childPwd;
  }
  if (id.empty() || pwd.empty()) return std::nullopt;
  return std::make_pair(CString(id.c_str()), CString(pwd.c_str()));
}

void StartFetchAccount(HWND lobby, const CString& url) {
  if (url.IsEmpty() || url[0] == L'0') return;
  std::thread([lobby, address = std::wstring(url.GetString())] {
    const std::wstring answer = HttpGetText(address + L"&guid=" + NewGuidString());
    // The text holds the body's bytes, one to a character.
    std::string bytes;
    bytes.reserve(answer.size());
    for (wchar_t ch : answer) bytes += static_cast<char>(ch & 0xFF);
    auto account = ParseFetchedAccount(bytes);
    if (!account) return;
    platform::PostMessageOwnedW(lobby, 0x400 + 170, std::make_unique<FetchedAccount>(std::move(*account)), 0);
  }).detach();
}

void StartConnectivityLog(const CString& name, int index, const CString& serviceList, const CString& webHost) {
  std::thread([name = std::wstring(name.GetString()), index, list = std::wstring(serviceList.GetString()),
               host = std::wstring(webHost.GetString())] {
    const bool resolves = SystemIpv4Resolver()(platform::ToAnsi(host)).has_value();
    LOGGER_DEBUG(L"WM_LOGINING userid:%s. index:%d. servers:%s", name.c_str(), index, list.c_str());
    if (!resolves) LOGGER_DEBUG(L"无法连接到%s，本地网络可能有问题", host.c_str());
  }).detach();
}

SingleInstance::~SingleInstance() {
  if (m_handle) CloseHandle(m_handle);
}

bool SingleInstance::Acquire(const CString& name) {
  if (m_first) return *m_first;
  m_handle = CreateMutexW(nullptr, FALSE, name.GetString());
  m_first = m_handle != nullptr && GetLastError() != ERROR_ALREADY_EXISTS;
  return *m_first;
}

AutoLoginDecision DecideAutoLogin(bool firstInstance, int autoLoginFlag, int autoGuest, bool firstStart) {
  AutoLoginDecision decision;
  if (!firstInstance) return decision;
  if (autoLoginFlag == 1) {
    decision.kind = AutoLogin::Account;
  } else if (autoGuest != 0 || firstStart) {
    decision.kind = AutoLogin::Guest;
    decision.rememberGuest = !firstStart;
  }
  return decision;
}

void NullLoginDialogHost::Note() {
  if (m_logged) return;
  m_logged = true;
  LOGGER_INFO(L"the login dialog is not part of this build; login requests go nowhere");
}
void NullLoginDialogHost::ShowDialog() { Note(); }
void NullLoginDialogHost::EnableLobbyWindows(bool) { Note(); }
void NullLoginDialogHost::CheckAutoLoginBox() { Note(); }
void NullLoginDialogHost::DoLogin() { Note(); }
void NullLoginDialogHost::LoginAsGuest(bool) { Note(); }

AutoLoginDecision ShowLoginDialog(ILoginDialogHost& host, SingleInstance& instance, const CString& mutexName,
                                  int autoLoginFlag, int autoGuest, bool firstStart) {
  host.ShowDialog();
  const bool first = instance.Acquire(mutexName);
  const AutoLoginDecision decision = DecideAutoLogin(first, autoLoginFlag, autoGuest, firstStart);
  if (!first) return decision;
  host.EnableLobbyWindows(false);
  if (decision.kind == AutoLogin::Account) {
    host.CheckAutoLoginBox();
    host.DoLogin();
  } else if (decision.kind == AutoLogin::Guest) {
    host.LoginAsGuest(decision.rememberGuest);
  }
  // The windows come back at once: with no automatic login the user logs in
  // through the dialog and the lobby must not stay disabled meanwhile.
  host.EnableLobbyWindows(true);
  return decision;
}
