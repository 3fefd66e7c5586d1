// The chat tests: headless logic, a real web view offscreen, the local
// service. Web views need their schemes before the application object.
#include <QApplication>

#include <gtest/gtest.h>

#include <HtmlCtrl.h>

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libQt6WebEngineCore.so\nleak:libfontconfig.so\nleak:libudev.so\n";
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  RegisterHtmlSchemes();
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
