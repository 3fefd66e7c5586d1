// The application object the drawing tests need, made once per process.
#pragma once

#include <QApplication>

inline void EnsureApp() {
  static int argc = 1;
  static char arg0[] = "test_platform_gdi";
  static char* argv[] = {arg0, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
}
