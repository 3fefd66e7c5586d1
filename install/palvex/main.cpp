// Palvex: the installation wizard the installer starts from its package. It
// copies the client from the folder beside it into the chosen folder and
// writes a desktop entry and an uninstall script.
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QProcess>

#include <cstdio>
#include <memory>

#include "appearance.h"
#include "installation.h"
#include "setup_options.h"
#include "wizard.h"

namespace {

// The installed files sit beside the wizard, in app/.
QString SourceFolder() { return QCoreApplication::applicationDirPath() + QStringLiteral("/app"); }

// Starts the installed client when it can be seen; otherwise says why not.
void StartClient(const QString& program, const QString& folder, bool showNewFeature) {
  if (!palvex::CanShowWindows(QProcessEnvironment::systemEnvironment())) {
    std::fprintf(stderr, "Palvex: 没有可用的显示，未启动 morvia；请在桌面上运行 %s\n", qPrintable(program));
    return;
  }
  QStringList arguments;
  if (showNewFeature) arguments << QStringLiteral("InstallFinished");
  QProcess::startDetached(program, arguments, folder);
}

QStringList Arguments(int argc, char** argv) {
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  return arguments;
}

int RunSilent(int argc, char** argv, const palvex::SetupOptions& options) {
  QCoreApplication app(argc, argv);
  const QString folder = QDir(options.path.isEmpty() ? palvex::DefaultInstallFolder() : options.path).absolutePath();
  const palvex::InstallResult result = palvex::Install(SourceFolder(), folder, palvex::DesktopEntryFolder());
  if (!result.ok) {
    std::fprintf(stderr, "Palvex: %s\n", qPrintable(result.error));
    return 1;
  }
  if (options.runFinish && !result.program.isEmpty())
    StartClient(result.startProgram(), folder, options.showNewFeature);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const palvex::SetupOptions options = palvex::ParseSetupArguments(Arguments(argc, argv));
  if (options.silent) return RunSilent(argc, argv, options);

  QApplication app(argc, argv);
  palvex::ApplyLook(&app);
  palvex::SetupWizard wizard(options, SourceFolder());
  wizard.exec();
  if (wizard.startClient()) StartClient(wizard.result().startProgram(), wizard.folder(), options.showNewFeature);
  return wizard.result().ok ? 0 : 1;
}
