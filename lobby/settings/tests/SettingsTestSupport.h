// What the settings dialogs' tests share: a pump of events and posted
// messages, and a window standing for the lobby that records what the
// dialogs post to it.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>

#include <tuple>
#include <vector>

#include <platform/window.h>

#include "Devices.h"
#include "core/AppConfig.h"
#include "lobby/LobbyRouter.h"
#include "tests/common/QtTestApp.h"

namespace settingstest {

inline void Pump() {
  for (int i = 0; i < 10; ++i) {
    QCoreApplication::processEvents();
    platform::DeliverPostedMessages();
  }
}

// The control that had the keyboard last: a drop-down list shown over the
// window takes the window system's focus on the offscreen platform (a
// desktop leaves it with the window below), and the keys still go there.
inline QPointer<QWidget>& LastKeyed() {
  static QPointer<QWidget> last;
  if (QWidget* now = QApplication::focusWidget()) last = now;
  return last;
}

// A key as the user presses and releases it, at the control that has the
// keyboard.
inline void PressKey(Qt::Key key, const QString& text = QString(), Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QWidget* at = LastKeyed();
  ASSERT_NE(at, nullptr) << "no control has the keyboard";
  QKeyEvent press(QEvent::KeyPress, key, mods, text);
  QApplication::sendEvent(at, &press);
  if (QWidget* now = LastKeyed()) {
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(now, &release);
  }
  Pump();
}

// Activates the window of a dialog, as a click on it does.
inline bool Activate(CWnd& dialog) {
  QWidget* w = dialog.GetWidget();
  w->activateWindow();
  for (int i = 0; i < 200 && !w->isActiveWindow(); ++i) {
    Pump();
    QThread::msleep(5);
  }
  return w->isActiveWindow();
}

// Tab pressed until the control has the keyboard (at most 30 times); false
// when Tab never reaches it.
inline bool TabTo(HWND control) {
  QWidget* target = platform::WidgetFromHandle(control);
  for (int i = 0; i < 30 && LastKeyed() != target; ++i) PressKey(Qt::Key_Tab, QStringLiteral("\t"));
  return target && LastKeyed() == target;
}

using Posted = std::tuple<UINT, WPARAM, LPARAM>;

class RecordingLobby : public CWnd {
 public:
  std::vector<Posted> posted;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_COMMAND || message == lobbymsg::WM_LOBBY_SETMANUALMIC ||
        message == lobbymsg::WM_LOBBY_SETUSEROPTION || message == lobbymsg::WM_LOBBY_SAVEPROFILE ||
        message == lobbymsg::WM_LOBBY_SETMEDIA)
      posted.emplace_back(message, wParam, lParam);
    return CWnd::WindowProc(message, wParam, lParam);
  }
};

// A home of its own (MORVIA_HOME), the built skin, and the lobby's stand-in.
class SettingsFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testsupport::EnsureQtApp("test_lobby_settings"); }
  void SetUp() override {
    ASSERT_TRUE(m_home.isValid());
    qputenv("MORVIA_HOME", m_home.path().toUtf8());
    m_config.m_strSkinFolder = CString(qEnvironmentVariable("MORVIA_OUT_DIR") + "/resources/skin/skin_blue/");
    m_config.m_strSiteId = L"local";
    g_pAppConfig = &m_config;
    // The test-pattern camera and the tone microphone stand in for devices.
    qnmedia::SetOption("testdevices", "1");
    m_lobby.CreateEx(0, nullptr, L"lobby", WS_POPUP, 0, 0, 10, 10, nullptr, 0);
  }
  void TearDown() override {
    m_lobby.DestroyWindow();
    g_pAppConfig = nullptr;
  }

  QTemporaryDir m_home;
  CAppConfig m_config;
  RecordingLobby m_lobby;
};

}  // namespace settingstest
