// The one application object the drawing tests of this program share.
#pragma once

#include <QApplication>

inline void EnsureApp() {
  static int argc = 1;
  static char arg0[] = "test_skin_draw";
  static char* argv[] = {arg0, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
}
