// QQ and Renren sign-in: reading the outcome from the callback page, the
// watch that polls it every 500 ms and gives up after two minutes, and the
// lobby's decisions on the outcome. No windows here: the sign-in dialogs and
// the lobby drive these.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace oauth {

using ResultMap = std::map<std::wstring, std::wstring>;

// Which provider's markers the callback page carries.
enum class Provider { QQ, Renren };

// The results a watch reports to the lobby (lParam of the result message).
inline constexpr int kResultTimeOut = 1;
inline constexpr int kResultRefused = 2;  // "ret" below 0
inline constexpr int kResultAccepted = 3;

inline constexpr std::int64_t kWatchPeriodMs = 500;
inline constexpr std::int64_t kTimeOutMs = 120000;

// Reads the outcome from the page text. 0 while the page carries no complete
// outcome; 2 or 3 once "<p>loginsuccess" and "<p>loginreturnvalue=<v>&" are
// there (3 when v read as a number is 0 or more). The keys nickname,
// useridx, pwd, msg and srctype are stored when they are followed by "&";
// a key that is missing keeps its earlier value in `values`. `sawSuccess` is
// set when the success marker is present (the dialog then hides).
int ParseLoginResult(Provider provider, const std::wstring& text, ResultMap& values, bool* sawSuccess = nullptr);

// The 500 ms watch of one sign-in dialog. The clock is injected (milliseconds
// of a monotonic clock) so the time-out can be driven without waiting.
class LoginWatch {
 public:
  using Clock = std::function<std::int64_t()>;
  LoginWatch(Provider provider, Clock clock);

  // Navigation started: the two minutes count from now; the watch runs.
  void Start();
  bool Running() const { return m_running; }

  struct Tick {
    // Results to post to the lobby, in order (a time-out comes first when
    // the outcome arrives in the same tick).
    std::vector<int> posts;
    bool hide = false;  // hide the dialog
  };
  // One timer period over the latest page text.
  Tick OnTimer(const std::wstring& pageText);

  const ResultMap& Values() const { return m_values; }

 private:
  Provider m_provider;
  Clock m_clock;
  std::int64_t m_start = 0;
  bool m_running = false;
  ResultMap m_values;
};

// The lobby's decisions on an accepted outcome.
struct SignInDecision {
  bool connect = false;
  std::wstring account;                   // the returned user index
  std::wstring passwordKey;               // "Password": a 32-character digest as given
  std::optional<std::wstring> passBlank;  // the clear password when it was no digest
  std::wstring failureText;               // shown when connect is false
  bool timedOut = false;
  // Address of the introducer report, empty when none is due.
  std::wstring introducerUrl;
};

struct IntroducerContext {
  std::wstring host;  // the provider's "qqloginurl" / "rrloginurl"
  std::wstring channel;
  std::wstring setup;
  std::wstring bind;
};

// Decides what the lobby does with a result (lParam) and the dialog's map.
// `digest` turns a clear password into its 32-character digest.
SignInDecision DecideSignIn(int result, const ResultMap& values, const IntroducerContext& introducer,
                            const std::function<std::wstring(const std::wstring&)>& digest);

// The authorisation addresses the lobby opens.
std::wstring QQAuthorizeUrl(const std::wstring& endpointBase, const std::wstring& clientId,
                            const std::wstring& loginHost);
std::wstring RenrenLoginUrl(const std::wstring& loginPage, const std::wstring& authorizeBase,
                            const std::wstring& clientId, const std::wstring& loginHost);

inline constexpr wchar_t kTimeOutText[] = L"登录超时";
inline constexpr wchar_t kFailureText[] = L"登录失败";
inline constexpr wchar_t kNoticeCaption[] = L"登录提示";

}  // namespace oauth
