// The web views need their URL schemes registered before the application
// object exists, so this binary brings its own main().
#include <QApplication>

#include <gtest/gtest.h>

#include "HtmlCtrl.h"

// Under the address sanitizer: the web engine, fontconfig and udev keep
// blocks for the life of the process on purpose and never free them; the
// leak check at exit reports only what the rest of the program leaks.
// (A stack that passes through the web engine is not reported either; the
// tests count their own payloads with the allocation probe.)
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libQt6WebEngineCore.so\nleak:libfontconfig.so\nleak:libudev.so\n";
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  RegisterHtmlSchemes();
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
