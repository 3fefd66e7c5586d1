// The lobby window: the main frame's content while no room or page is shown.
#pragma once

#include <platform/window.h>

#include "proto/UserData.h"

class CLobbyWnd : public CWnd {
 public:
  CLobbyWnd();
  ~CLobbyWnd() override;

  // The process-wide lobby; null while there is none.
  static CLobbyWnd* Instance() { return s_instance; }

  // The signed-in user; its id text is empty until a sign-in completes.
  TUserData m_userData;

 protected:
  QWidget* CreateWidget(QWidget* parent) override;

 private:
  static CLobbyWnd* s_instance;
};
