// The lobby's way from a login wish to a connection, as plain logic: the
// login-address sources and the network class, the per-user login counter,
// the single-instance rule and the automatic-login decision, the password
// digest, the account-fetch answer and the first-use guide test.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <platform/cstring.h>
#include <platform/types.h>

#include "records/Elements.h"

// --- Login addresses -------------------------------------------------------
// The address text of LoginAddress.xml ("address" / "ip"); empty when the
// file is missing, does not parse or lacks the node.
CString LoadLoginAddressXml(const CString& path);
// LoginAddress.xml beside the program.
CString LoginAddressXmlPath();

// The built-in list, used when neither the file nor the registry gives one.
// A deployment value: the addresses of the service the client is built for.
extern const wchar_t* const kBuiltInLoginAddresses;

enum class LoginAddressSource { File, Registry, BuiltIn };
struct LoginAddressChoice {
  std::vector<ServerAddr> list;
  LoginAddressSource source = LoginAddressSource::BuiltIn;
};
// The file's text first, then the registry's "loginaddr", then the
// built-in list.
LoginAddressChoice ChooseLoginAddresses(const CString& fileText, const CString& registryText,
                                        const CString& builtInText = kBuiltInLoginAddresses);
// "loginaddr" under the site key; empty when absent.
CString ReadRegistryLoginAddresses();

// Resolves a host to its first IPv4 address (host byte order); nothing when
// it does not resolve.
using Ipv4Resolver = std::function<std::optional<std::uint32_t>(const std::string& host)>;
Ipv4Resolver SystemIpv4Resolver();
// The classification host: a deployment value, empty when none is set.
extern const char* const kClassificationHost;
// The class of the list's first entry (1 for none or 0), replaced by the last
// octet of the classification host's address when that resolves. Blocks on
// the lookup.
int DetectIpClass(const std::vector<ServerAddr>& list, const Ipv4Resolver& resolve,
                  const std::string& host = kClassificationHost);

// The list and class for a login (message 1135): the address service's list
// when it gave one, else the default text parsed and classified (logged);
// a non-zero override then sets the class.
struct LoginAddressesForLogin {
  std::vector<ServerAddr> list;
  int ipclass = 1;
};
LoginAddressesForLogin PrepareLoginAddresses(const std::vector<ServerAddr>& serviceList, const CString& defaultText,
                                             int currentClass, int classOverride,
                                             const std::function<int(const std::vector<ServerAddr>&)>& detect);

// --- login.dat ---------------------------------------------------------------
// Reads [LOGIN] Count of login.dat in the user's folder (0 when missing or
// not a number), writes the count + 1 and returns the count read.
int CountLogin(const CString& userFolder);

// The first-use guide shows only on a user's first login on this machine,
// once a run, in lobby states 0 and 1.
bool ShouldShowHallGuide(int loginCount, bool alreadyShown, int lobbyState);

// The phone requirement answer: "true" sets the flag, any other text clears
// it; a failed query changes nothing.
std::optional<bool> NeedPhoneFromAnswer(bool succeeded, const std::string& body);

// --- The web service's user information ------------------------------------------
struct MemberInfo;
// Fills the member from a user-information answer (JSON: "ResponseCode" 1
// and "DataList"); texts are cut to their fields (nickname 63, id 31,
// province and city 15 characters), a birth date is taken only from a text
// of ten or more characters, an avatar of 0, above 200 or not a number is
// 1. False, with the member unchanged, when the answer does not parse or
// is not a success.
bool ParseUserInfoAnswer(const std::string& text, MemberInfo* member);

// --- Starting a login -----------------------------------------------------------
// "Password": MD5 of the password in the ANSI code page, 32 lower-case hex
// digits.
CString PasswordDigest(const CString& password);

// The fetched-account answer: the last non-empty "id" and "pwd" attributes
// of the children of "root"; nothing unless both are there.
std::optional<std::pair<CString, CString>> ParseFetchedAccount(const std::string& xml);

// The account fetch: on a thread of its own, "<url>&guid=<new guid>" is
// fetched and, when the answer names both an id and a password, they are
// posted to the lobby as 1194 with an owned FetchedAccount in wParam.
// Nothing happens for an empty address or one that starts with '0'.
using FetchedAccount = std::pair<CString, CString>;
void StartFetchAccount(HWND lobby, const CString& url);

// The connectivity log of a login: on a thread of its own the service's web
// host is resolved; the session's name and index and the address service's
// list are logged, and a host that does not resolve is named.
void StartConnectivityLog(const CString& name, int index, const CString& serviceList, const CString& webHost);

// The single-instance rule: the first holder of the named mutex is the
// first instance; the handle is kept for the life of the object.
class SingleInstance {
 public:
  SingleInstance() = default;
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;
  // True when this process holds the name first; asked again, the first
  // answer is kept.
  bool Acquire(const CString& name);

 private:
  HANDLE m_handle = nullptr;
  std::optional<bool> m_first;
};

enum class AutoLogin { None, Account, Guest };
struct AutoLoginDecision {
  AutoLogin kind = AutoLogin::None;
  bool rememberGuest = false;  // for a guest: remember unless first start
};
// A second instance never logs in by itself; otherwise the auto-login flag
// logs in with the dialog's account, else "autoguest" or the first start
// after installation logs in as a guest.
AutoLoginDecision DecideAutoLogin(bool firstInstance, int autoLoginFlag, int autoGuest, bool firstStart);

// What the first showing of the login dialog drives. Parts that come later
// (the dialog itself, the main frame's windows) plug in here; the default
// does nothing and says so once in the log.
class ILoginDialogHost {
 public:
  virtual ~ILoginDialogHost() = default;
  virtual void ShowDialog() = 0;                     // create, load accounts, show on top
  virtual void EnableLobbyWindows(bool enable) = 0;  // the lobby and two main-frame windows
  virtual void CheckAutoLoginBox() = 0;
  virtual void DoLogin() = 0;  // with the dialog's account
  virtual void LoginAsGuest(bool remember) = 0;
};
class NullLoginDialogHost : public ILoginDialogHost {
 public:
  void ShowDialog() override;
  void EnableLobbyWindows(bool enable) override;
  void CheckAutoLoginBox() override;
  void DoLogin() override;
  void LoginAsGuest(bool remember) override;

 private:
  bool m_logged = false;
  void Note();
};

// The first showing: show the dialog; a first instance then starts the
// automatic login the decision gives. Returns the decision taken.
AutoLoginDecision ShowLoginDialog(ILoginDialogHost& host, SingleInstance& instance, const CString& mutexName,
                                  int autoLoginFlag, int autoGuest, bool firstStart);
