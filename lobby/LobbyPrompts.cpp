/*
 * Shows two web-page pop-ups, for registration and phone verification, above a shared overlay. The
 * overlay is raised first so that it can be the pop-up's parent; the pop-up is then created if
 * needed, pointed at the site's address, shown and centred. The m_bShown marks set on showing
 * decide what ReshowPrompts brings back.
 */
#include "LobbyPrompts.h"

#include "AlphaDlg.h"
#include "LobbyWnd.h"
#include "lobby/LobbyPages.h"
#include "login/ui/MobileAuth.h"
#include "login/ui/RegDlg.h"
#include "uiskin/Logger.h"

CLobbyPrompts::CLobbyPrompts(CLobbyWnd& lobby) : m_lobby(lobby) {}

CLobbyPrompts::~CLobbyPrompts() {
  // The pop-ups go before the overlay, which can be their parent; a prompt never used gives a null
  // pointer and is skipped.
  for (CWnd* w :
       {static_cast<CWnd*>(m_phone.get()), static_cast<CWnd*>(m_reg.get()), static_cast<CWnd*>(m_overlay.get())})
    if (w && w->m_hWnd) w->DestroyWindow();
}

void CLobbyPrompts::ShowOverlay() {
  if (!m_overlay) m_overlay = std::make_unique<CAlphaDlg>();
  // After a failed Create the object stays without a window, so callers test m_hWnd and the next
  // call tries again.
  if (!m_overlay->m_hWnd && !m_overlay->Create(100, nullptr)) return;
  // Over the main frame, the lobby's parent.
  const HWND frame = ::GetParent(m_lobby.m_hWnd);
  RECT area{};
  if (frame)
    ::GetWindowRect(frame, &area);
  else
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  m_overlay->ShowOver(area);
  ::SetForegroundWindow(m_overlay->m_hWnd);
}

void CLobbyPrompts::HideOverlay() {
  if (m_overlay && m_overlay->m_hWnd) m_overlay->ShowWindow(SW_HIDE);
}

void CLobbyPrompts::ShowRegistrationPrompt() {
  ShowOverlay();
  PromptVisitorReg(m_overlay && m_overlay->m_hWnd ? m_overlay.get() : nullptr);
}

void CLobbyPrompts::PromptVisitorReg(CWnd* parent) {
  // The parent matters only while the dialog is being made; a later call with another parent
  // reuses the existing window.
  if (!m_reg) {
    m_reg = std::make_unique<CRegDlg>(parent);
    m_reg->SetNotifyWindow(m_lobby.m_hWnd);
  }
  if (!m_reg->m_hWnd && !m_reg->Create(100, parent)) {
    LOGGER_ERROR("lobby: the registration page could not be made");
    return;
  }
  // Without an address the window is still shown, unlike in PromptUserAuth.
  const CString address = m_lobby.Settings().GetValue(L"reg");
  // Navigating loads the page afresh, as a refresh would.
  if (!address.IsEmpty() && m_reg->View().m_hWnd) m_reg->Navigate(address);
  m_reg->ShowWindow(SW_SHOW);
  m_reg->m_bShown = TRUE;
  m_reg->CenterWindow();
  ::SetForegroundWindow(m_reg->m_hWnd);
}

void CLobbyPrompts::PromptUserAuth() {
  ShowOverlay();
  CWnd* parent = m_overlay && m_overlay->m_hWnd ? m_overlay.get() : nullptr;
  if (!m_phone) {
    m_phone = std::make_unique<CMobileAuth>(parent);
    m_phone->SetNotifyWindow(m_lobby.m_hWnd);
  }
  if (!m_phone->m_hWnd && !m_phone->Create(100, parent)) {
    LOGGER_ERROR("lobby: the verification page could not be made");
    return;
  }
  // Without an address and a size the overlay stays until a page, a close
  // or 2235 takes it away.
  const std::optional<PhonePromptPage> page = LobbyPhonePromptPage(m_lobby.PageContext());
  if (!page) {
    LOGGER_WARN("lobby: the site gives no verification page (M_RegPhone)");
    return;
  }
  if (m_phone->View().m_hWnd) m_phone->Navigate(page->address);
  m_phone->ShowWindow(SW_SHOW);
  m_phone->m_bShown = TRUE;
  // Sized first, because CenterWindow works from the current size; 0, 0 is only a passing
  // position.
  m_phone->MoveWindow(0, 0, page->width, page->height);
  m_phone->CenterWindow();
  ::SetForegroundWindow(m_phone->m_hWnd);
}

// Restores the pop-ups only; the overlay is not shown again here.
void CLobbyPrompts::ReshowPrompts() {
  if (m_reg && m_reg->m_hWnd && m_reg->m_bShown) m_reg->ShowWindow(SW_SHOW);
  if (m_phone && m_phone->m_hWnd && m_phone->m_bShown) m_phone->ShowWindow(SW_SHOW);
}
