// What the settings dialogs' tests share: a pump of events and posted
// messages, and a window standing for the lobby that records what the
// dialogs post to it.
#pragma once

#include <tuple>
#include <vector>

#include <platform/window.h>

#include "lobby/LobbyRouter.h"
#include "tests/common/QtTestApp.h"

namespace settingstest {

inline void Pump() {
  for (int i = 0; i < 10; ++i) {
    QCoreApplication::processEvents();
    platform::DeliverPostedMessages();
  }
}

using Posted = std::tuple<UINT, WPARAM, LPARAM>;

class RecordingLobby : public CWnd {
 public:
  std::vector<Posted> posted;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_COMMAND || message == lobbymsg::WM_LOBBY_SETMANUALMIC ||
        message == lobbymsg::WM_LOBBY_SETUSEROPTION || message == lobbymsg::WM_LOBBY_SAVEPROFILE)
      posted.emplace_back(message, wParam, lParam);
    return CWnd::WindowProc(message, wParam, lParam);
  }
};

}  // namespace settingstest
