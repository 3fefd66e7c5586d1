// The fonts read ahead. Reading the font configuration (its XML files and
// the font caches) is most of what the first font of the program costs,
// and two threads reading it at once would each read it whole: so the
// worker's first step is waited for before Qt's font database can ask for
// it. Its second step fills Qt's font database with the installed families,
// which the program's font factory asks for first; Qt's font database takes
// a lock for it, so a font the main thread makes meanwhile waits for that
// step rather than doing it again. (Loading a font's engine there too was
// slower: engines are kept per thread, and the main thread waited for the
// worker's one under that lock.)
#include <fontconfig/fontconfig.h>

#include <QFontDatabase>
#include <QGuiApplication>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <platform/fonts_ahead.h>

namespace platform {

namespace {

enum class Step { Reading, ConfigurationRead, FillDatabase, Leave };

struct FontsAhead {
  std::mutex mutex;
  std::condition_variable changed;
  std::thread worker;
  bool started = false;
  Step step = Step::Reading;

  // Also at the exit of a program that leaves without FinishFontsAhead.
  ~FontsAhead() { Finish(); }

  // Waits until the worker has read the configuration, then sends it on to
  // `next` if it is still waiting there; false when no worker runs.
  bool WaitThenSend(std::unique_lock<std::mutex>& lock, Step next) {
    if (!worker.joinable()) return false;
    changed.wait(lock, [this] { return step != Step::Reading; });
    if (step == Step::ConfigurationRead) {
      step = next;
      changed.notify_all();
    }
    return true;
  }

  void Finish() {
    std::unique_lock lock(mutex);
    if (!WaitThenSend(lock, Step::Leave)) return;
    std::thread ending = std::move(worker);
    lock.unlock();
    ending.join();
  }
};

FontsAhead& Ahead() {
  static FontsAhead ahead;
  return ahead;
}

void FillFontDatabase() { QFontDatabase::families(); }

}  // namespace

void ReadFontsAhead() {
  FontsAhead& a = Ahead();
  std::lock_guard lock(a.mutex);
  if (a.started) return;
  a.started = true;
  a.worker = std::thread([&a] {
    FcInit();
    std::unique_lock lock(a.mutex);
    a.step = Step::ConfigurationRead;
    a.changed.notify_all();
    a.changed.wait(lock, [&a] { return a.step == Step::FillDatabase || a.step == Step::Leave; });
    if (a.step != Step::FillDatabase) return;
    lock.unlock();
    FillFontDatabase();
  });
}

void WaitForFontsAhead() {
  FontsAhead& a = Ahead();
  std::unique_lock lock(a.mutex);
  a.WaitThenSend(lock, QGuiApplication::instance() ? Step::FillDatabase : Step::Leave);
}

void FinishFontsAhead() { Ahead().Finish(); }

}  // namespace platform
