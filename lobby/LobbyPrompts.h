// The lobby's registration and phone-verification prompts: web pages in
// pop-ups shown over a translucent overlay that covers the main window.
// Each is made on first use and kept (hidden and shown, never destroyed)
// until the lobby ends.
#pragma once

#include <platform/window.h>

#include <memory>

class CAlphaDlg;
class CRegDlg;
class CMobileAuth;
class CLobbyWnd;

class CLobbyPrompts {
 public:
  explicit CLobbyPrompts(CLobbyWnd& lobby);
  ~CLobbyPrompts();

  // Timer 704 and PROMPT_USER_AUTH for a visitor: the overlay, then the
  // registration page over it.
  void ShowRegistrationPrompt();
  // The registration page (site value "reg") with this parent.
  void PromptVisitorReg(CWnd* parent);
  // PROMPT_USER_AUTH for a member: the overlay and the verification page
  // ("M_RegPhone": address;width;height) over it.
  void PromptUserAuth();
  void HideOverlay();
  // The main frame is shown again: the prompts marked shown come back.
  void ReshowPrompts();

  CAlphaDlg* Overlay() { return m_overlay.get(); }
  CRegDlg* RegistrationDialog() { return m_reg.get(); }
  CMobileAuth* VerificationDialog() { return m_phone.get(); }

 private:
  void ShowOverlay();

  CLobbyWnd& m_lobby;
  std::unique_ptr<CAlphaDlg> m_overlay;
  std::unique_ptr<CRegDlg> m_reg;
  std::unique_ptr<CMobileAuth> m_phone;
};
