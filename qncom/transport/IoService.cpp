/*
 * One thread runs the handlers of the shared io_context, and the work guard keeps run() from
 * returning while nothing is pending. An exception from a handler is logged and run() is entered
 * again. Log lines go to the installed hook; without one, only warnings and errors reach stderr.
 */
#include "IoService.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "qncom/qncom.h"

namespace qncom_detail {

IoService& IoService::instance() {
  static IoService service;
  return service;
}

IoService::IoService() : work_(boost::asio::make_work_guard(io_)) {
  thread_ = std::thread([this] {
    for (;;) {
      try {
        io_.run();
        return;
      } catch (const std::exception& e) {
        Log(kError, std::string("qncom: I/O thread caught: ") + e.what());
      }
    }
  });
}

IoService::~IoService() {
  work_.reset();
  // Pending handlers are not waited for; the join must precede the destruction of io_.
  io_.stop();
  if (thread_.joinable()) thread_.join();
}

namespace {
std::atomic<qncom_log_function> g_log{nullptr};
}

void Log(int level, const std::string& line) {
  if (qncom_log_function f = g_log.load()) {
    f(level, line.c_str());
    return;
  }
  if (level & (kWarn | kError)) {
    static std::mutex m;
    std::lock_guard<std::mutex> lock(m);
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

}  // namespace qncom_detail

void qncom_set_log(qncom_log_function log) { qncom_detail::g_log.store(log); }

void qncom_init() { qncom_detail::IoService::instance(); }
