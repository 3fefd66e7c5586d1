#pragma once
// What the media library's tests share: the media relay of the local service
// on its own I/O thread, as the service runs it (the test plays the room
// server's part through its calls), the device list and waiting.
#include "MediaRelay.h"

#include <qncom/qnmedia.h>

#include <QCoreApplication>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace mediatest {

class RelayRunner {
 public:
  RelayRunner() : m_guard(boost::asio::make_work_guard(m_io)) {
    m_relay = std::make_unique<svc::MediaRelay>(m_io, "127.0.0.1", 0);
    m_thread = std::thread([this] { m_io.run(); });
  }
  ~RelayRunner() {
    run([this] {
      m_relay->stop();
      return 0;
    });
    m_guard.reset();
    m_io.stop();
    m_thread.join();
  }
  RelayRunner(const RelayRunner&) = delete;
  RelayRunner& operator=(const RelayRunner&) = delete;

  // Runs f on the relay's thread and returns its result.
  template <class F>
  auto run(F f) -> decltype(f()) {
    std::packaged_task<decltype(f())()> task(std::move(f));
    auto result = task.get_future();
    boost::asio::post(m_io, [&task] { task(); });
    return result.get();
  }
  svc::MediaRelay& relay() { return *m_relay; }
  uint16_t port() {
    return run([this] { return m_relay->port(); });
  }
  qn_guid guid(uint32_t room, int64_t user) {
    auto g = run([this, room, user] { return m_relay->memberGuid(room, user); });
    qn_guid out;
    std::memcpy(out.bytes, g.data(), 16);
    return out;
  }
  // The member on a public microphone: its stream id.
  uint32_t publish(uint32_t room, int64_t user, int channel = 0) {
    return run([this, room, user, channel] {
      const uint32_t s = m_relay->ssrcFor(room, user);
      m_relay->setPublisher(room, user, channel, s, true);
      return s;
    });
  }

 private:
  boost::asio::io_context m_io;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_guard;
  std::unique_ptr<svc::MediaRelay> m_relay;
  std::thread m_thread;
};

struct Device {
  int id = 0;
  std::wstring name;
  bool video = false;
};

// The library's device list (test devices first when enabled).
inline std::vector<Device> ListDevices() {
  std::vector<Device> out;
  qnenc_deviceinfo* list = qnenc_enum_device();
  for (auto* d = list; d && d->id; ++d) out.push_back({d->id, d->name, d->video != 0});
  qnenc_free_deviceinfo(list);
  return out;
}

// The first camera (video) or microphone; 0 when there is none.
inline int FindDevice(bool video) {
  for (const Device& d : ListDevices())
    if (d.video == video) return d.id;
  return 0;
}

// Runs the event loop until done() or the time is up.
inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

}  // namespace mediatest
