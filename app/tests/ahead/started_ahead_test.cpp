// The work the program starts on workers while its application object is
// made, started as the program starts it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QObject>
#include <QString>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include <platform/fonts_ahead.h>

#include "DefaultStartupServices.h"

namespace {

class CountingFilter : public QObject {
 public:
  int seen = 0;

  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::User) ++seen;
    return false;
  }
};

}  // namespace

// The configuration's worker opens its files through Qt before the
// application object exists. Whichever thread comes to Qt first, the
// application's event filters still see the events of the program's objects.
// Nothing before StartAhead touches Qt on this thread, as in the program.
TEST(StartedAhead, AWorkerUsingQtFirstLeavesTheCallerQtsMainThread) {
  std::string home = (std::filesystem::temp_directory_path() / "started-ahead-XXXXXX").string();
  ASSERT_NE(::mkdtemp(home.data()), nullptr);
  ::setenv("MORVIA_HOME", home.c_str(), 1);
  static char program[] = "morvia";
  static char* argv[] = {program, nullptr};
  int argc = 1;

  DefaultStartupServices::StartAhead(argc, argv);
  // A worker that reaches Qt before the application object is made and
  // lives on while it is made, as the configuration's worker does (Qt
  // forgets a main thread of its own choosing once that thread ends).
  std::promise<void> reached, checked;
  std::thread worker([&] {
    { QFile file(QString::fromStdString(home + "/none")); }
    reached.set_value();
    checked.get_future().wait();
  });
  reached.get_future().wait();

  QApplication app(argc, argv);
  DefaultStartupServices::JoinStartedAhead();
  platform::WaitForFontsAhead();
  CountingFilter filter;
  app.installEventFilter(&filter);
  QObject target;
  QEvent event(QEvent::User);
  QCoreApplication::sendEvent(&target, &event);
  app.removeEventFilter(&filter);
  checked.set_value();
  worker.join();
  EXPECT_EQ(filter.seen, 1) << "the application's event filter did not see an event sent on the main thread: "
                               "Qt took a worker for the program's main thread";

  DefaultStartupServices services(argc, argv);
  services.CreateConfig();
  services.DestroyConfig();
  platform::FinishFontsAhead();
  std::filesystem::remove_all(home);
}
