/*
 * Follows a QQ or Renren sign-in from the addresses to open to the decision on its outcome. After
 * Start, each OnTimer call scans the latest page text with ParseLoginResult, gathers the values in
 * the watch's map and returns the result codes to post. DecideSignIn then turns a posted code and
 * that map into either a connection with account and password key or a text to show. Time comes
 * only from the injected clock, and nothing here touches a window or the network.
 */
#include "login/OAuthLogin.h"

#include <cwchar>
#include <cwctype>

#include "util/TextUtil.h"

namespace oauth {
namespace {

std::wstring Trim(const std::wstring& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && std::iswspace(text[begin])) ++begin;
  while (end > begin && std::iswspace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// The text between "<key>=" and the first "&" after the key; nothing when
// either is missing.
std::optional<std::wstring> ValueOf(const std::wstring& text, const std::wstring& key) {
  const std::size_t at = text.find(key + L"=");
  if (at == std::wstring::npos) return std::nullopt;
  const std::size_t amp = text.find(L'&', at);
  if (amp == std::wstring::npos) return std::nullopt;
  const std::size_t begin = at + key.size() + 1;
  if (amp < begin) return std::nullopt;
  return text.substr(begin, amp - begin);
}

// Whole text read as a decimal number (leading blanks and a sign allowed, as
// the outcome's writer formats it); anything unreadable counts as 0.
long ReadInt(const std::wstring& text) { return std::wcstol(text.c_str(), nullptr, 10); }

}  // namespace

int ParseLoginResult(Provider provider, const std::wstring& text, ResultMap& values, bool* sawSuccess) {
  const wchar_t* prefix = provider == Provider::QQ ? L"qq" : L"rr";
  if (sawSuccess) *sawSuccess = false;
  if (text.find(std::wstring(prefix) + L"loginsuccess") == std::wstring::npos) return 0;
  if (sawSuccess) *sawSuccess = true;
  const std::wstring retKey = std::wstring(prefix) + L"loginreturnvalue";
  // Up to this point the map is untouched; once the return value's key is present, the values
  // below are stored even if the result is still 0.
  if (text.find(retKey + L"=") == std::wstring::npos) return 0;
  int result = 0;  // stays 0 without the "&" that ends the value
  if (const std::optional<std::wstring> ret = ValueOf(text, retKey)) {
    const std::wstring value = Trim(*ret);
    values[L"ret"] = value;
    result = ReadInt(value) >= 0 ? kResultAccepted : kResultRefused;
  }
  if (auto v = ValueOf(text, L"nickname")) values[L"nickname"] = HtmlUnescape(Trim(*v));
  if (auto v = ValueOf(text, L"useridx")) values[L"useridx"] = Trim(*v);
  // Stored untrimmed, unlike the other values, so blanks stay part of the password and count in
  // the 32-character test of DecideSignIn.
  if (auto v = ValueOf(text, L"pwd")) values[L"pwd"] = *v;
  if (auto v = ValueOf(text, L"msg")) values[L"msg"] = Trim(*v);
  if (auto v = ValueOf(text, L"srctype")) values[L"srctype"] = Trim(*v);
  return result;
}

LoginWatch::LoginWatch(Provider provider, Clock clock) : m_provider(provider), m_clock(std::move(clock)) {}

void LoginWatch::Start() {
  m_start = m_clock();
  m_running = true;
}

LoginWatch::Tick LoginWatch::OnTimer(const std::wstring& pageText) {
  Tick tick;
  if (!m_running) return tick;
  // With a start at 1000 the first tick at 121000 or later times out. The page is still read in
  // that tick, so an outcome arriving just then gives the posts 1 and 3, or 1 and 2.
  if (m_clock() - m_start >= kTimeOutMs) {
    tick.posts.push_back(kResultTimeOut);
    tick.hide = true;
    m_running = false;
  }
  bool sawSuccess = false;
  const int result = ParseLoginResult(m_provider, pageText, m_values, &sawSuccess);
  // The success marker alone hides the dialog, while the watch keeps running until the return
  // value is complete.
  if (sawSuccess) tick.hide = true;
  // ParseLoginResult gives 0, 2 or 3, so this means a complete outcome. Stopping the watch makes
  // later ticks return empty, and the outcome is posted once.
  if (result > 1) {
    tick.posts.push_back(result);
    m_running = false;
  }
  return tick;
}

SignInDecision DecideSignIn(int result, const ResultMap& values, const IntroducerContext& introducer,
                            const std::function<std::wstring(const std::wstring&)>& digest) {
  SignInDecision d;
  if (result == kResultTimeOut) {
    d.timedOut = true;
    d.failureText = kTimeOutText;
    return d;
  }
  const auto ret = values.find(L"ret");
  const auto user = values.find(L"useridx");
  // Apart from the time-out the code in `result` is not consulted: the stored "ret" is read again,
  // and an outcome without a user index fails even when "ret" is 0 or more.
  if (ret == values.end() || ReadInt(ret->second) < 0 || user == values.end()) {
    const auto msg = values.find(L"msg");
    d.failureText = msg != values.end() && !msg->second.empty() ? msg->second : std::wstring(kFailureText);
    return d;
  }
  d.connect = true;
  d.account = user->second;
  const auto pwd = values.find(L"pwd");
  const std::wstring password = pwd != values.end() ? pwd->second : std::wstring();
  // Length alone marks a digest. Any other length, an empty password included, goes through
  // `digest`, and passBlank is set only on that path.
  if (password.size() == 32) {
    d.passwordKey = password;  // a digest already
  } else {
    d.passBlank = password;
    d.passwordKey = digest(password);
  }
  const auto src = values.find(L"srctype");
  if (src != values.end() && ReadInt(src->second) > 0) {
    d.introducerUrl = L"http://" + introducer.host + L"/GetIntroducer/?useridx=" + d.account + L"&introducer=" +
                      introducer.channel + L"&setup=" + introducer.setup + L"&bind=" + introducer.bind;
  }
  return d;
}

std::wstring QQAuthorizeUrl(const std::wstring& endpointBase, const std::wstring& clientId,
                            const std::wstring& loginHost) {
  // "oauth2.0/" is appended directly, so endpointBase has to end with its own slash. The redirect
  // address is percent-encoded because it is itself a query value.
  return endpointBase + L"oauth2.0/authorize?response_type=code&client_id=" + clientId +
         L"&redirect_uri=http%3A%2F%2F" + loginHost + L"%2F&scope=get_user_info";
}

std::wstring RenrenLoginUrl(const std::wstring& loginPage, const std::wstring& authorizeBase,
                            const std::wstring& clientId, const std::wstring& loginHost) {
  // Three addresses are nested, each level encoded once more: the callback's colon is %253A, which
  // decodes to %3A and then to ":". The parameters are inserted as given, so any encoding they
  // need is the caller's. The literals join across the split "%" and "26origin" into %26origin,
  // which belongs to the inner address, while the final "&origin" belongs to the outer one.
  return loginPage + L"?redirect_uri=" + authorizeBase + L"%2Foauth%2Fauthorize%3Fclient_id%3D" + clientId +
         L"%26redirect_uri%3Dhttp%253A%252F%252F" + loginHost +
         L"%252Fcallback.aspx%26response_type%3Dcode%26display%3Dpage%26state%3DRenRen%26secure%3Dtrue%26pp%3D1%"
         L"26origin%3D00000&origin=80000";
}

}  // namespace oauth
