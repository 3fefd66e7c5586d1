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

std::u16string WideToUtf16(const wchar_t* text) {
  std::u16string out;
  if (!text) return out;
  for (; *text; ++text) {
    uint32_t c = uint32_t(*text);
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(char16_t(0xD800 + (c >> 10)));
      out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(char16_t(c));
    }
  }
  return out;
}

}  // namespace qncom_detail

void qncom_set_log(qncom_log_function log) { qncom_detail::g_log.store(log); }

void qncom_init() { qncom_detail::IoService::instance(); }
