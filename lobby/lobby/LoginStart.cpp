/*
 * Gathers the steps around a login: finding the login servers and the network class, counting
 * logins, reading the web service's answers and deciding on an automatic login. Address texts
 * become ServerAddr lists, and an empty text or list makes the choice move on to the next source.
 * The account fetch and the connectivity check run on detached threads with their own copies of
 * the input; the first reports back by a posted message, the second only to the log. The automatic
 * login depends on a named mutex, so that only the first running instance signs in by itself.
 */
#include "lobby/LoginStart.h"

#include <cstdlib>
#include <cwchar>
#include <memory>
#include <string>
#include <thread>

#include <QFileInfo>
#include <QString>
#include <json/json.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <platform/codepage.h>
#include <platform/profile.h>
#include <platform/sync.h>
#include <platform/window.h>

#include "QnComSession/RvComSession.h"
#include "core/AppConfig.h"
#include "core/RegisterKey.h"
#include "core/XmlFile.h"
#include "proto/MemberInfo.h"
#include "uiskin/Logger.h"
#include "util/Folders.h"
#include "util/HttpFetch.h"
#include "util/TextUtil.h"

// The last resort: four login servers on port 5540 with the network classes
// 1, 2, 1 and 3. The local service and the site files name where the login
// server really is (the site query's answer, [site] loginaddr).
const wchar_t* const kBuiltInLoginAddresses =
    L"127.0.0.1:5540:1:0;localhost:5540:2:0;127.0.0.2:5540:1:0;127.0.0.3:5540:3:0;";
const char* const kClassificationHost = "";

CString LoginAddressXmlPath() { return PathJoin(GetExeFolder(), L"LoginAddress.xml"); }

// A missing file, one that fails to load and one without the address/ip node all give an empty
// text, which ChooseLoginAddresses takes as "no file".
CString LoadLoginAddressXml(const CString& path) {
  // The file is optional (an installation that fixes its login servers
  // ships it); without it the site query names them, which is no error.
  if (!QFileInfo::exists(QString::fromWCharArray(path.GetString(), path.GetLength()))) {
    LOGGER_INFO(L"lobby: no %s, the login servers come from the site", path.GetString());
    return CString();
  }
  CXmlFile xml;
  if (!xml.Load(path.GetString(), CXmlFile::kLoadFile)) return CString();
  TiXmlNode* node = xml.GetNode(L"address/ip/");
  if (!node) return CString();
  return CString(xml.GetTextW(node).c_str());
}

// File text ends the choice as soon as it is not empty, even if it parses to no entry. Registry
// text has to yield at least one entry; otherwise the built-in list is parsed and the source
// changes to BuiltIn.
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

// Failure is not reported separately: if the key or value cannot be read, the text stays empty and
// the built-in list gets its turn.
CString ReadRegistryLoginAddresses() {
  CRegisterKey key;
  CString text;
  if (key.Create(GetAppString(10021)) == ERROR_SUCCESS) key.ReadString(L"loginaddr", text);
  return text;
}

// Blocks while the name is looked up. Only the first IPv4 result counts.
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

// The current class survives only with a service list and no override. Default text lets detect
// set the class from the list just parsed, and a non-zero override is applied last so that it
// beats both.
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

// Returns the number of earlier logins and stores one more: a missing file returns 0 and writes 1,
// a stored 5 returns 5 and writes 6.
int CountLogin(const CString& userFolder) {
  const CString file = PathJoin(userFolder, L"login.dat");
  wchar_t text[32] = {};
  GetPrivateProfileStringW(L"LOGIN", L"Count", L"", text, 32, file);
  const long long read = std::wcstoll(text, nullptr, 10);
  // Text that is no number, a negative one or 0x7FFFFFFF and above restarts at 0, which also keeps
  // count + 1 within int.
  const int count = read > 0 && read < 0x7FFFFFFF ? static_cast<int>(read) : 0;
  WritePrivateProfileStringW(L"LOGIN", L"Count", std::to_wstring(count + 1).c_str(), file);
  return count;
}

// Expects CountLogin's result, which is 0 at a user's first login.
bool ShouldShowHallGuide(int loginCount, bool alreadyShown, int lobbyState) {
  return loginCount <= 0 && !alreadyShown && (lobbyState == 0 || lobbyState == 1);
}

// No value means the request failed, so the requirement is unknown. The comparison is exact:
// "True" or a trailing line break counts as false.
std::optional<bool> NeedPhoneFromAnswer(bool succeeded, const std::string& body) {
  if (!succeeded) return std::nullopt;
  return body == "true";
}

// The MD5 runs over the password's ANSI bytes; hashing the wide characters would give a different
// digest.
CString PasswordDigest(const CString& password) {
  return CString(platform::FromAnsi(Md5Hex(WideToAnsi(std::wstring(password.GetString())))).c_str());
}

// The id and pwd attributes may sit on different children of the root; for each, the last
// non-empty one wins. Both are needed for a result.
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

namespace {

// Cuts the text to at most chars characters; a missing or non-string value becomes empty.
CString FieldText(const Json::Value& value, size_t chars) {
  if (!value.isString()) return CString();
  std::wstring text = platform::FromUtf8(value.asString());
  if (text.size() > chars) text.resize(chars);
  return CString(text.c_str());
}

// A number sent as a string also gives 0.
int FieldInt(const Json::Value& value) { return value.isInt() ? value.asInt() : 0; }

}  // namespace

// The member is untouched when this returns false, since the checks come before the first write.
// After that, missing texts and numbers overwrite the old values with empty or 0, while the birth
// date and notFriend keep theirs.
bool ParseUserInfoAnswer(const std::string& text, MemberInfo* member) {
  if (!member) return false;
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::string errors;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors) || !root.isObject()) return false;
  if (!root["ResponseCode"].isInt() || root["ResponseCode"].asInt() != 1) return false;
  const Json::Value& data = root["DataList"];
  if (!data.isObject()) return false;
  member->nickname = FieldText(data["NickName"], 63);
  member->idText = FieldText(data["_UserId"], 31);
  member->userId = FieldInt(data["_Idx"]);
  member->gender = FieldInt(data["SexId"]);
  const std::string birth = data["Birth"].isString() ? data["Birth"].asString() : std::string();
  // The fixed offsets need ten characters: "1990-05-17" gives 1990, 5 and 17.
  if (birth.size() > 9) {
    member->birthYear = std::atoi(birth.substr(0, 4).c_str());
    member->birthMonth = std::atoi(birth.substr(5, 2).c_str());
    member->birthDay = std::atoi(birth.substr(8, 2).c_str());
  }
  const int avatar = data["HeadImg"].isString() ? std::atoi(data["HeadImg"].asString().c_str()) : 0;
  // Indexes outside 1 to 200 fall back to 1, as does a missing or non-numeric HeadImg.
  member->avatarIndex = avatar <= 0 || avatar > 200 ? 1 : avatar;
  member->province = FieldText(data["Prov"], 15);
  member->city = FieldText(data["City"], 15);
  member->levelCode = FieldInt(data["_Level"]);
  if (data["IsFriend"].isString() && data["IsFriend"].asString() == "true") member->notFriend = 0;
  member->LoadIcons();
  return true;
}

// Failures end the thread silently, so the window hears only of a complete account. The address
// must already carry a query, because the guid is appended with "&".
void StartFetchAccount(HWND lobby, const CString& url) {
  if (url.IsEmpty() || url[0] == L'0') return;
  std::thread([lobby, address = std::wstring(url.GetString())] {
    const HttpResult answer = HttpFetch(platform::ToAnsi(address + L"&guid=" + NewGuidString()));
    if (answer.status < 200 || answer.status >= 300) return;
    auto account = ParseFetchedAccount(answer.body);
    if (!account) return;
    // Message 1194 carries the account as an owned object in wParam.
    platform::PostMessageOwnedW(lobby, 0x400 + 170, std::make_unique<FetchedAccount>(std::move(*account)), 0);
  }).detach();
}

void StartConnectivityLog(const CString& name, int index, const CString& serviceList, const CString& webHost) {
  std::thread([name = std::wstring(name.GetString()), index, list = std::wstring(serviceList.GetString()),
               host = std::wstring(webHost.GetString())] {
    // The web domain may name a port after the host.
    const bool resolves = SystemIpv4Resolver()(platform::ToAnsi(host.substr(0, host.find(L':')))).has_value();
    LOGGER_DEBUG(L"WM_LOGINING userid:%s. index:%d. servers:%s", name.c_str(), index, list.c_str());
    if (!resolves) LOGGER_DEBUG(L"无法连接到%s，本地网络可能有问题", host.c_str());
  }).detach();
}

SingleInstance::~SingleInstance() {
  if (m_handle) CloseHandle(m_handle);
}

// The first answer is kept and later calls ignore the name. Creating the mutex again would find
// this object's own one and wrongly report another instance. The handle stays open until
// destruction, which keeps the name taken.
bool SingleInstance::Acquire(const CString& name) {
  if (m_first) return *m_first;
  m_handle = CreateMutexW(nullptr, FALSE, name.GetString());
  m_first = m_handle != nullptr && GetLastError() != ERROR_ALREADY_EXISTS;
  return *m_first;
}

// The account login beats the guest login. A first start also enters as a guest, but without
// remembering that choice, even when autoGuest is set.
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

// The dialog appears in later instances too, but they return before any automatic login or window
// switching.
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
