/*
 * Holds the login dialog's rules as plain functions over text, counts and coordinates, without
 * state of their own. Lookups answer with an empty optional or -1 when nothing fits, so a caller
 * has to test the result before using it. The last two functions are a pair: PostAccount hands a
 * heap copy of the text to the message, and TakeAccount gets it back as an owning pointer in the
 * handler.
 */
#include "login/LoginDlgLogic.h"

#include <algorithm>
#include <cwchar>

#include <platform/window.h>

std::optional<AccountMatch> MatchSavedAccount(const std::vector<SavedAccount>& accounts, const std::wstring& typed) {
  if (typed.empty()) return std::nullopt;
  for (const SavedAccount& a : accounts) {
    const bool byAccount = !a.account.empty() && a.account == typed;
    if (!byAccount && a.userIdx != typed) continue;
    AccountMatch m;
    m.loginName = a.account.empty() ? a.userIdx : a.account;
    m.account = a.userIdx;
    m.remember = a.rememberPassword != 0;
    if (m.remember) m.password = a.password;
    // Records may carry a head index of 0 or less; avatar indexes start at 1.
    m.headIndex = std::max(a.headIndex, 1);
    return m;
  }
  return std::nullopt;
}

std::optional<std::pair<std::wstring, std::wstring>> ParseRegistrationResult(const std::wstring& text) {
  auto between = [&](const wchar_t* mark) -> std::optional<std::wstring> {
    const size_t start = text.find(mark);
    if (start == std::wstring::npos) return std::nullopt;
    const size_t from = start + std::wcslen(mark);
    // The closing "&" is required even for the last value: "name=ann&pwd=x1&" gives ann and x1,
    // while "name=ann&pwd=x1" gives nothing.
    const size_t end = text.find(L'&', from);
    if (end == std::wstring::npos) return std::nullopt;
    return text.substr(from, end - from);
  };
  const auto name = between(L"name=");
  const auto pwd = between(L"pwd=");
  if (!name || !pwd) return std::nullopt;
  return std::make_pair(*name, *pwd);
}

DropDownSize DropDownSizeFor(int rows) {
  DropDownSize s;
  if (rows <= 0) return s;
  // Three rows come to 48 * 3 + 2 = 146 and just fit; four come to 194, so the height stays 146
  // and the scroll bar appears.
  const int h = 48 * rows + 2;
  s.scrollBar = h > 146;
  s.height = std::min(h, 146);
  return s;
}

namespace login_layout {

// Without guests the button takes exactly the place of kGuestButton.
RECT LoginButtonRect(bool guestAllowed) { return guestAllowed ? RECT{86, 265, 194, 301} : RECT{200, 265, 308, 301}; }
RECT CloseButtonRect() { return RECT{kWidth - 40, 2, kWidth - 3, 20}; }
RECT MinimiseButtonRect() { return RECT{kWidth - 73, 2, kWidth - 40, 20}; }

int NetworkChoiceAt(int x, int y) {
  for (int i = 0; i < 4; ++i) {
    // Right and bottom edges are exclusive: x from 75 to 129 is choice 0, and 130 to 134 is a gap
    // that gives -1.
    if (x >= kNetworkX[i] && x < kNetworkX[i] + kNetworkCx && y >= kNetworkY && y < kNetworkY + kNetworkCy) return i;
  }
  return -1;
}

}  // namespace login_layout

BOOL PostAccount(HWND to, WPARAM code, const std::wstring& account) {
  return platform::PostMessageOwned(to, WM_LOGIN_ACCOUNT, code, std::make_unique<std::wstring>(account));
}

std::unique_ptr<std::wstring> TakeAccount(LPARAM lParam) { return platform::TakePayload<std::wstring>(lParam); }
