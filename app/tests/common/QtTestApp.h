// What the tests that need windows and posted messages share: one Qt
// application object (without a display, however the binary is started)
// and a bounded pump of the event loop and the posted messages.
#pragma once

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <platform/window.h>

#include <chrono>
#include <functional>

namespace testsupport {

// Makes the process's application object once; name is argv[0].
inline void EnsureQtApp(const char* name) {
  static int argc = 1;
  static char arg0[64] = {};
  static char* argv[] = {arg0, nullptr};
  if (QCoreApplication::instance()) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qstrncpy(arg0, name, sizeof arg0);
  new QApplication(argc, argv);
}

// Runs the event loop and delivers posted messages until the condition
// holds; false when it still does not after the limit (so that a fault fails
// the test instead of hanging it).
inline bool PumpUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return condition();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    platform::DeliverPostedMessages();
    QThread::msleep(1);
  }
  return true;
}

// The folder of the review pictures: "shots" beside the build's output
// folder (MORVIA_OUT_DIR), else under the current folder; made when missing.
inline QString ShotsFolder() {
  const QString out = qEnvironmentVariable("MORVIA_OUT_DIR");
  const QString folder = (out.isEmpty() ? QDir::currentPath() : QFileInfo(out).absolutePath()) + "/shots";
  QDir().mkpath(folder);
  return folder;
}

// While it lives, answers every modal dialog that shows: `before` runs
// first (while the dialog is up), then the dialog ends with `result`.
// Counts the dialogs it answered.
class ModalAnswerer {
 public:
  explicit ModalAnswerer(int result, std::function<void()> before = {}) {
    m_timer.setInterval(10);
    QObject::connect(&m_timer, &QTimer::timeout, [this, result, before = std::move(before)] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal || !modal->isVisible()) return;
      ++answered;
      if (before) before();
      if (auto* dialog = dynamic_cast<CDialog*>(CWnd::FromHandlePermanent(platform::HandleFromWidget(modal))))
        dialog->EndDialog(result);
    });
    m_timer.start();
  }
  int answered = 0;

 private:
  QTimer m_timer;
};

}  // namespace testsupport
