// tarnel: the self-extracting installer. Unpacks the package it carries into
// a fresh temporary folder, starts the installation wizard from there, waits
// for it and removes the folder.
#include <QApplication>
#include <QMessageBox>
#include <QPointer>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "mailbox.h"
#include "options.h"
#include "progress_window.h"
#include "resources.h"
#include "system.h"
#include "worker.h"

namespace {

bool HasDisplay() {
  const QString platform = QGuiApplication::platformName();
  return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

// Carries the worker's messages to the user-interface thread through a
// mailbox of our own: the worker leaves them there, and a queued call that
// carries nothing (made by name, so no object of ours goes through Qt's
// queue) has the user-interface thread take them.
class Host : public QObject, public tarnel::InstallerHost {
  Q_OBJECT

 public:
  Host()
      : hasDisplay_(HasDisplay()),
        mailbox_([this] { QMetaObject::invokeMethod(this, "Drain", Qt::QueuedConnection); }) {}
  ~Host() override { mailbox_.Close(); }

  void SetWindow(tarnel::ProgressWindow* window) { window_ = window; }
  // Nothing is taken any more: a worker asking goes on at once.
  void Close() { mailbox_.Close(); }

  void Post(unsigned message, std::uintptr_t wParam) override { mailbox_.Post(message, wParam); }

  void ShowMessage(const std::string& text) override {
    std::fprintf(stderr, "%s: %s\n", tarnel::kTitle, text.c_str());
    if (!hasDisplay_) return;  // nobody could close the box
    mailbox_.Ask(text);
  }

  Q_INVOKABLE void Drain() {
    mailbox_.Drain(
        [this](unsigned message, std::uintptr_t wParam) {
          if (window_) window_->HandleMessage(message, wParam);
          if (message == tarnel::kEndWindow) QApplication::quit();
        },
        [](const std::string& text) {
          QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(tarnel::kTitle), QString::fromStdString(text),
                          QMessageBox::Ok);
          box.exec();
        });
  }

 private:
  const bool hasDisplay_;
  QPointer<tarnel::ProgressWindow> window_;
  tarnel::Mailbox mailbox_;
};

}  // namespace

int main(int argc, char** argv) {
  tarnel::InstanceLock lock;
  // One installer at a time; the second leaves without a word, but not with
  // success, since it installed nothing.
  if (!lock.first()) return tarnel::kExitAlreadyRunning;

  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const tarnel::Options options = arguments.empty() ? tarnel::Options{} : tarnel::ParseArguments(arguments);
  const bool silent = !arguments.empty() && options.silent;
  // A silent run needs no screen; without one, messages go to standard error.
  const bool ownPlatform = silent && qEnvironmentVariableIsEmpty("DISPLAY") &&
                           qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
                           qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
  if (ownPlatform) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // The setting was the installer's own: the wizard and what it starts get
  // the user's environment as it was.
  if (ownPlatform) qunsetenv("QT_QPA_PLATFORM");
  QApplication::setQuitOnLastWindowClosed(false);

  tarnel::WorkerSettings settings;
  settings.installerPath = tarnel::OwnProgramPath();
  settings.options = options;
  settings.tempRoot = tarnel::SystemTempFolder();
  settings.newGuidText = tarnel::NewFolderGuid;

  Host host;
  std::thread worker;
  int exitCode = tarnel::kExitExtractFailed;  // until the worker says otherwise
  auto startWorker = [&] {
    worker = std::thread([&] {
      const tarnel::WorkerOutcome outcome = tarnel::InstallWorker(settings, host);
      if (!outcome.reason.empty()) std::fprintf(stderr, "tarnel: %s\n", outcome.reason.c_str());
      exitCode = tarnel::ExitCode(outcome);
    });
  };

  if (silent) {
    startWorker();
    app.exec();
  } else {
    tarnel::ResourceFile resources;
    resources.Open(settings.installerPath);
    tarnel::ProgressWindow window(&resources, startWorker);
    host.SetWindow(&window);
    window.show();
    app.exec();
    // The window goes only after the worker has finished with it.
    host.Close();
    if (worker.joinable()) worker.join();
    host.SetWindow(nullptr);
  }
  host.Close();
  if (worker.joinable()) worker.join();
  return exitCode;
}

#include "main.moc"
