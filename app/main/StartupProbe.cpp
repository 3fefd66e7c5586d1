#include "StartupProbe.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

double MillisecondsSince(const char* t0Text) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const long long nowNs = static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
  const long long t0 = t0Text ? std::atoll(t0Text) : 0;
  return t0 > 0 ? double(nowNs - t0) / 1e6 : -1.0;
}

// Processor time of the whole process (every thread) since it began: on a
// busy machine the wall time to the first window moves with the load, the
// work done to reach it much less.
double ProcessCpuMilliseconds() {
  timespec cpu{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
  return double(cpu.tv_sec) * 1e3 + double(cpu.tv_nsec) / 1e6;
}

class FirstExposeProbe final : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Expose) {
      auto* window = qobject_cast<QWindow*>(watched);
      if (window && window->isExposed() && !window->transientParent()) {
        std::printf("first-window-ms=%.1f\nfirst-window-cpu-ms=%.1f\n",
                    MillisecondsSince(std::getenv("MORVIA_PROBE_T0_NS")), ProcessCpuMilliseconds());
        std::fflush(stdout);
        // For profiling the start alone (perf record, strace): leave at once,
        // so that the recording ends at the first window.
        if (const char* leave = std::getenv("MORVIA_STARTUP_PROBE_EXIT"); leave && *leave == '1') std::_Exit(0);
        QCoreApplication::instance()->removeEventFilter(this);
        deleteLater();
      }
    }
    return false;
  }
};

}  // namespace

void InstallStartupProbe(QCoreApplication& app) {
  const char* on = std::getenv("MORVIA_STARTUP_PROBE");
  if (!on || *on != '1') return;
  app.installEventFilter(new FirstExposeProbe(&app));
}
