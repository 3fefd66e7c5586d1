#pragma once
// The library's one I/O thread and its log.

#include <boost/asio/io_context.hpp>
#include <string>
#include <thread>

namespace qncom_detail {

// Runs every socket of the library. Started on first use, stopped when the
// process ends.
class IoService {
 public:
  static IoService& instance();
  boost::asio::io_context& context() { return io_; }
  bool onIoThread() const { return std::this_thread::get_id() == thread_.get_id(); }
  ~IoService();

 private:
  IoService();
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::thread thread_;
};

enum LogLevel { kInfo = 1, kWarn = 2, kError = 32 };
void Log(int level, const std::string& line);

}  // namespace qncom_detail
