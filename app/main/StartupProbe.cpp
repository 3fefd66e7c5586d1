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

class FirstExposeProbe final : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Expose) {
      auto* window = qobject_cast<QWindow*>(watched);
      if (window && window->isExposed() && !window->transientParent()) {
        std::printf("first-window-ms=%.1f\n", MillisecondsSince(std::getenv("MORVIA_PROBE_T0_NS")));
        std::fflush(stdout);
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
