// The phone-verification page in a skinned pop-up ("手机验证"), shown by the
// lobby over its overlay when a room asks a member to verify the account.
// When the page reports (its command "bindresult=N&") the dialog hides,
// records whether the phone is now bound and tells its notify window (or
// its parent) to take the overlay away; closing it does the same.
#pragma once

#include <platform/window.h>

#include <optional>

#include "login/ui/LobbyPageDlg.h"

// The bind result a page command text carries: the number between
// "bindresult=" and the text's first "&" (both must be there). 1: not
// bound, 2: bound; anything else (or nothing) leaves the flag.
std::optional<bool> PhoneBoundFromCommand(const CString& text);

class CMobileAuth : public CLobbyPageDlg {
 public:
  explicit CMobileAuth(CWnd* parent = nullptr) : CLobbyPageDlg(parent) {}

 protected:
  BOOL OnInitDialog() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  int CanClose() override;
};
