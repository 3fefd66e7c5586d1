#pragma once
// A client of the local service as the client program holds one: an
// RvComSession posting to a small owner window, with blocking waits that
// deliver the posted messages on the test thread.

#include <gtest/gtest.h>

#include <QApplication>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <platform/window.h>

#include "QnComSession/RvComSession.h"

namespace service_test {

// One message or event the owner window received.
struct Received {
  bool event = false;
  uint32_t type = 0xFFFFFFFF;  // message type or event code; 0xFFFFFFFF when nothing came
  int result = 0;
  uint64_t cookie = 0;
  uint32_t header0 = 0, header1 = 0;  // the context header, to answer in its context
  std::unique_ptr<records::MsgRecord> record;

  // A copy of the record, so that it outlives this message.
  template <class T>
  T as() const {
    auto* r = dynamic_cast<const T*>(record.get());
    EXPECT_NE(r, nullptr) << "no record " << T::MSG_TYPE << " with message " << type;
    return r ? *r : T{};
  }
};

inline void ensureApplication() {
  static int argc = 1;
  static char name[] = "test_service_protocol";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
      qputenv("QT_QPA_PLATFORM", "offscreen");  // the owner windows are never shown
    new QApplication(argc, argv);
  }
}

// Delivers posted messages until the condition holds; false after 30 s, so a
// fault fails the test instead of hanging it. (A room window's first web
// pages can take more than 10 s on a loaded two-core machine.)
inline bool pumpUntil(const std::function<bool()>& done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    QCoreApplication::processEvents();
    platform::DeliverPostedMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class OwnerWnd : public CWnd {
 public:
  OwnerWnd() { EXPECT_TRUE(CreateEx(0, nullptr, L"owner", WS_POPUP, 0, 0, 10, 10, nullptr, 0)); }
  ~OwnerWnd() override { DestroyWindow(); }

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (!IsRvComMessage(message)) return CWnd::WindowProc(message, wParam, lParam);
    std::unique_ptr<RvComEnvelope> envelope = TakeRvComEnvelope(wParam);
    Received r;
    r.event = envelope->IsEvent();
    r.type = message - WM_RVCOM_MSG;
    r.result = envelope->result;
    r.cookie = reinterpret_cast<uintptr_t>(envelope->cookie);
    r.header0 = envelope->header0;
    r.header1 = envelope->header1;
    r.record = std::move(envelope->record);
    received.push_back(std::move(r));
    return 0;
  }

  std::deque<Received> received;
};

class SessionClient {
 public:
  // A session over one server address on 127.0.0.1.
  explicit SessionClient(uint16_t port, const CString& name = L"test") : m_session(m_owner, name, {address(port)}, 0) {}
  ~SessionClient() { close(); }
  SessionClient(const SessionClient&) = delete;
  SessionClient& operator=(const SessionClient&) = delete;

  static ServerAddr address(uint16_t port) {
    ServerAddr a;
    a.ipclass = 1;
    a.port = port;
    a.host = u"127.0.0.1";
    return a;
  }

  // Dials the next server and waits for the connect event and the type-0
  // message; false when the dial ends in a close event.
  bool connect() {
    m_session.Connect();
    const Received first = next();
    if (!first.event || first.type != RVCOM_EVT_CONNECT) return false;
    const Received none = next();
    return !none.event && none.type == E_MSG_NONE_REQ;
  }

  int send(uint32_t type, const records::MsgRecord& record, uint64_t cookie = 0) {
    qncom* transport = m_session.GetTransport();
    return transport ? transport->send(type, &record, reinterpret_cast<void*>(static_cast<uintptr_t>(cookie))) : -1;
  }

  // A message has arrived and waits to be taken (next() would not wait).
  bool hasPending() const { return !m_owner.received.empty(); }

  Received next() {
    if (!pumpUntil([&] { return !m_owner.received.empty(); })) return Received{};
    Received r = std::move(m_owner.received.front());
    m_owner.received.pop_front();
    return r;
  }

  // The next message of the type; what comes before it is kept for later.
  Received waitFor(uint32_t type) {
    for (auto it = m_skipped.begin(); it != m_skipped.end(); ++it)
      if (!it->event && it->type == type) {
        Received r = std::move(*it);
        m_skipped.erase(it);
        return r;
      }
    for (;;) {
      Received r = next();
      if (r.type == 0xFFFFFFFF) {
        ADD_FAILURE() << "no message of type " << type << " came";
        return r;
      }
      if (!r.event && r.type == type) return r;
      m_skipped.push_back(std::move(r));
    }
  }

  // Takes the messages of the type that came while waitFor waited for
  // another, in their order.
  std::vector<Received> takeKept(uint32_t type) {
    std::vector<Received> taken;
    for (auto it = m_skipped.begin(); it != m_skipped.end();)
      if (!it->event && it->type == type) {
        taken.push_back(std::move(*it));
        it = m_skipped.erase(it);
      } else {
        ++it;
      }
    return taken;
  }

  // Sends a request and waits for its answer (the next odd type).
  Received ask(uint32_t type, const records::MsgRecord& record, uint64_t cookie = 0) {
    EXPECT_EQ(send(type, record, cookie), 0);
    return waitFor(type + 1);
  }

  void close() { m_session.Close(); }
  RvComSession& session() { return m_session; }

 private:
  struct Application {
    Application() { ensureApplication(); }
  } m_application;  // before the first window
  OwnerWnd m_owner;
  RvComSession m_session;
  std::vector<Received> m_skipped;
};

}  // namespace service_test
