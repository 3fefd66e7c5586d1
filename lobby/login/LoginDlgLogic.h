// The login dialog's decisions, apart from its windows: which saved account
// a typed text names, what a registration result carries, how high the
// saved-account drop-down opens and where the dialog's controls sit.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <platform/types.h>

#include "login/SavedAccounts.h"

// Message between the account list, the combo and the login dialog:
// wParam 0 delete, 1 picked or typed, 2 no saved account; lParam an owned
// copy of the account text (none with 2).
inline constexpr UINT WM_LOGIN_ACCOUNT = 0x400 + 198;  // 1222
BOOL PostAccount(HWND to, WPARAM code, const std::wstring& account);
// The account text of the WM_LOGIN_ACCOUNT being handled; null without one.
std::unique_ptr<std::wstring> TakeAccount(LPARAM lParam);
// The lobby's login message: lParam 0 cancel, 1 log in, 2 connect again.
inline constexpr UINT WM_LOBBY_LOGIN = 0x400 + 111;  // 1135
inline constexpr UINT WM_LOBBY_QQLOGIN = 0x400 + 364;
inline constexpr UINT WM_LOBBY_RENRENLOGIN = 0x400 + 380;
inline constexpr UINT WM_LOBBY_REGRESULT = 0x400 + 178;

// What typing or picking the text A shows: the first saved account whose
// account field (when not empty) or user index text equals A.
struct AccountMatch {
  std::wstring loginName;  // the account field, or the user index text when empty
  std::wstring account;    // the user index text
  std::wstring password;   // empty unless the record keeps it
  int headIndex = 1;
  bool remember = false;
};
std::optional<AccountMatch> MatchSavedAccount(const std::vector<SavedAccount>& accounts, const std::wstring& typed);

// "name=...&" and "pwd=...&" of a registration page's result; nothing when
// a mark or its "&" is missing.
std::optional<std::pair<std::wstring, std::wstring>> ParseRegistrationResult(const std::wstring& text);

// The drop-down under the combo: rows of 48 pixels and a 2-pixel frame, at
// most 146 pixels; the list scrolls above that.
struct DropDownSize {
  int height = 0;
  bool scrollBar = false;
};
DropDownSize DropDownSizeFor(int rows);

// A check box counts as ticked in states 2, 3 and 5.
inline bool IsTickedState(int state) { return state == 2 || state == 3 || state == 5; }

// The dialog's fixed layout.
namespace login_layout {
inline constexpr int kWidth = 380;
inline constexpr int kHeight = 305;
inline constexpr RECT kAccountBox{93, 133, 93 + 185, 133 + 26};
inline constexpr RECT kPasswordBox{93, 170, 93 + 185, 170 + 26};
inline constexpr RECT kHeadArea{25, 136, 83, 194};
inline constexpr int kNetworkY = 230;
inline constexpr int kNetworkX[4] = {75, 135, 195, 255};
inline constexpr int kNetworkCx = 55;
inline constexpr int kNetworkCy = 22;
// The login button moves right when guests are not allowed.
RECT LoginButtonRect(bool guestAllowed);
inline constexpr RECT kGuestButton{200, 265, 308, 301};
inline constexpr RECT kQrButton{330, 265, 364, 300};
inline constexpr RECT kQqButton{4, 270, 86, 294};
inline constexpr RECT kRenrenButton{100, 242, 182, 266};
inline constexpr RECT kRememberBox{92, 206, 162, 221};
inline constexpr RECT kAutoLoginBox{192, 206, 262, 221};
inline constexpr RECT kRegisterLink{285, 140, 340, 155};
inline constexpr RECT kFindPasswordLink{285, 177, 340, 192};
RECT CloseButtonRect();
RECT MinimiseButtonRect();
// The network choice under a point, or -1.
int NetworkChoiceAt(int x, int y);
}  // namespace login_layout
