#pragma once
// The window a LobbySignIn's sessions post to in tests and benchmarks: it
// hands every session message to the sign-in, as the lobby window does, and
// then takes the sign-in's record into the shared one when there is one.

#include <platform/window.h>

#include "lobby/LobbySignIn.h"
#include "lobby/SharedOwnUser.h"

class SignInOwnerWnd : public CWnd {
 public:
  SignInOwnerWnd() { CreateEx(0, nullptr, L"lobby", WS_POPUP, 0, 0, 10, 10, nullptr, 0); }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (IsRvComMessage(message) && signIn) {
      signIn->OnServerMessage(message, wParam, lParam);
      if (shared) shared->Sync(signIn->OwnUser());
      return 0;
    }
    if (message == WM_LOBBY_SERIALREADY && signIn) {
      signIn->OnSerialReady();
      return 0;
    }
    if (message == WM_LOBBY_NEEDPHONEREADY && signIn) {
      signIn->OnNeedPhoneAnswer(wParam);
      return 0;
    }
    return CWnd::WindowProc(message, wParam, lParam);
  }
  LobbySignIn* signIn = nullptr;
  SharedOwnUser* shared = nullptr;
};
