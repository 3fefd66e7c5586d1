#include "login/ui/MobileAuth.h"

#include "core/AppConfig.h"
#include "proto/LeadingInt.h"
#include "lobby/LobbyRouter.h"
#include "web/PageCommand.h"

std::optional<bool> PhoneBoundFromCommand(const CString& text) {
  static constexpr wchar_t kKey[] = L"bindresult=";
  const int key = text.Find(kKey);
  const int amp = text.Find(L'&');
  if (key < 0 || amp < 0) return std::nullopt;
  const int start = key + static_cast<int>(std::size(kKey)) - 1;
  // The first "&" of the text may come before the key: the value is empty.
  const CString value = amp > start ? text.Mid(start, amp - start) : CString();
  switch (LeadingInt(value.GetString())) {
    case 1:
      return false;
    case 2:
      return true;
    default:
      return std::nullopt;
  }
}

BOOL CMobileAuth::OnInitDialog() {
  InitPage(L"手机验证");
  // The lobby sizes it from the site's settings.
  CRect rc;
  GetClientRect(&rc);
  OnSize(0, rc.Width(), rc.Height());
  return TRUE;
}

int CMobileAuth::CanClose() {
  if (m_notify && ::IsWindow(m_notify)) ::PostMessage(m_notify, lobbymsg::WM_LOBBY_HIDEOVERLAY, 0, 0);
  m_bShown = FALSE;
  return 1;
}

BOOL CMobileAuth::PreTranslateMessage(MSG* msg) {
  // Escape would hide the page and leave the overlay over the lobby.
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE) return TRUE;
  return CLobbyPageDlg::PreTranslateMessage(msg);
}

LRESULT CMobileAuth::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_HTML_COMMAND && wParam == skin::web::kPageBindResult) {
    const std::unique_ptr<CString> text = platform::TakePayload<CString>(lParam);
    ShowWindow(SW_HIDE);
    m_bShown = FALSE;
    if (text && g_pAppConfig)
      if (const std::optional<bool> bound = PhoneBoundFromCommand(*text)) {
        g_pAppConfig->m_bPhoneBound = *bound;
        // A bound phone ends the requirement for the rest of the sign-in.
        if (*bound) g_pAppConfig->m_bMustBindPhone = false;
      }
    const HWND target = Target();
    if (target) ::SendMessage(target, lobbymsg::WM_LOBBY_HIDEOVERLAY, 0, 0);
    return 0;
  }
  return CLobbyPageDlg::WindowProc(message, wParam, lParam);
}
