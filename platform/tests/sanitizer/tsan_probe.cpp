// A program of deliberate thread faults, run by tsan_probe_test under the
// thread sanitizer's options: each must be reported although Qt's event loop
// is on its stack (no suppression entry may hide them).
//   tsan_probe race|inversion
#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

int g_shared = 0;
std::mutex g_first, g_second;

// Two threads write one int without a lock, the main thread from inside
// Qt's event loop.
void Race(QCoreApplication& app) {
  QTimer::singleShot(0, &app, [&app] {
    std::thread other([] { ++g_shared; });
    ++g_shared;
    other.join();
    app.quit();
  });
}

// Two of our mutexes taken in both orders, each from a Qt timer's slot.
void Inversion(QCoreApplication& app) {
  QTimer::singleShot(0, &app, [] {
    std::lock_guard a(g_first);
    std::lock_guard b(g_second);
  });
  QTimer::singleShot(1, &app, [&app] {
    {
      std::lock_guard b(g_second);
      std::lock_guard a(g_first);
    }
    app.quit();
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tsan_probe race|inversion\n");
    return 2;
  }
  QCoreApplication app(argc, argv);
  const char* mode = argv[1];
  if (!std::strcmp(mode, "race")) {
    Race(app);
  } else if (!std::strcmp(mode, "inversion")) {
    Inversion(app);
  } else {
    std::fprintf(stderr, "unknown mode %s\n", mode);
    return 2;
  }
  return app.exec();
}
