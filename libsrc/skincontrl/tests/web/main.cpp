// The web views need their URL schemes registered before the application
// object exists, so this binary brings its own main().
#include <QApplication>

#include <gtest/gtest.h>

#include "HtmlCtrl.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  RegisterHtmlSchemes();
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
