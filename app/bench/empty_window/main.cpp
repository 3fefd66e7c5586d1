// The yardstick of the start-up benchmark: an empty Qt window of the main
// window's size, with the same first-window probe as the client.
#include <QApplication>
#include <QWidget>

#include "StartupProbe.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  InstallStartupProbe(app);
  QWidget window;
  window.resize(1024, 740);
  window.show();
  return app.exec();
}
