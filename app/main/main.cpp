// The program: builds the Qt application object, then runs the client's
// start-up, message loop and shutdown through CMorviaApp.
#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTimer>
#include <QTranslator>

#include <cstdlib>

#include "BrowserHost.h"
#include "DefaultStartupServices.h"
#include "HtmlCtrl.h"
#include "StartupProbe.h"
#include "startup/MorviaApp.h"

#include <platform/fonts_ahead.h>
#include <platform/tray.h>
#include <platform/window.h>

int main(int argc, char** argv) {
  // The web engine's switches go into the environment before any thread
  // starts: a thread reading the environment while it changes can crash.
  PrepareBrowserEnvironment(CMorviaApp::BrowserSwitches());
  // The lobby module, the site configuration and the font configuration are
  // read on workers while the application object connects to the display.
  DefaultStartupServices::StartAhead(argc, argv);
  // The web views' own URL schemes and the shared GL context must be set up
  // before the application object exists.
  RegisterHtmlSchemes();
  QApplication qtApp(argc, argv);
  // The fonts' worker fills Qt's font database: it ends before the
  // application object goes.
  struct FontsAheadEnd {
    ~FontsAheadEnd() { platform::FinishFontsAhead(); }
  } fontsAheadEnd;
  DefaultStartupServices::JoinStartedAhead();
  platform::WaitForFontsAhead();
  platform::ConnectSessionBusAhead();
  qtApp.setApplicationName(QStringLiteral("morvia"));
  // The main window's destruction ends the loop (the lobby's main frame
  // posts the quit); a closed dialog never does.
  qtApp.setQuitOnLastWindowClosed(false);
  // Qt's own dialogs and messages in the interface's language, Chinese.
  QTranslator qtTexts;
  if (qtTexts.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                   QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    qtApp.installTranslator(&qtTexts);
  InstallStartupProbe(qtApp);

  platform::SetMessageFilter(&MorviaPreTranslateMessage);

  DefaultStartupServices services(argc, argv);
  CMorviaApp app(services);
  const CMorviaApp::StartResult started = app.InitInstance(argc);
  if (!started.run) {
    app.ExitInstance();
    return started.exitCode;
  }

  // For scripted checks (installer tests, the run script): leave once the
  // main window has been shown and the event loop has turned.
  if (const char* exitAfter = std::getenv("MORVIA_EXIT_AFTER_START"); exitAfter && *exitAfter == '1')
    QTimer::singleShot(500, &qtApp, [] { QCoreApplication::quit(); });

  const int code = qtApp.exec();
  app.ExitInstance();
  return code;
}
