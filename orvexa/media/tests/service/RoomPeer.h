#pragma once
// A member of the local service's open room for the media tests: a lobby
// session for the sign-in, a room session whose every message goes to the
// member's RoomMedia (and the user table), and the fakes around it. The
// derived test member builds `media` on the library it owns, and resets it
// in its destructor (before that library goes).
#include "Handshake.h"
#include "MediaFakes.h"
#include "RoomMedia.h"
#include "ServiceProcess.h"
#include "SessionClient.h"

#include <platform/unicode.h>
#include <records/Records.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <thread>

namespace mediatest {

// The tests' seed with Alice (site-wide) and Bob (in the rooms) as VIPs
// (level 200): members who may take a public microphone themselves, the
// only ones the service puts on one at their own request or from the queue.
inline std::string PublicMicSeed() {
  std::string seed = service_test::testSeed();
  const std::string alice = R"("nickname": "爱丽丝", )";
  seed.insert(seed.find(alice) + alice.size(), R"("level2": 200, )");
  const std::string bob = R"("nickname": "小波", )";
  seed.insert(seed.find(bob) + bob.size(), R"("level": 200, )");
  return seed;
}

class RoomPeer : public FakeHost {
 public:
  // Another part of the room that hears the messages after the media.
  std::function<void(std::uint32_t, const RvComEnvelope&)> alsoDeliver;
  RoomPeer(service_test::ServiceProcess& service, const service_test::TestAccount& who)
      : RoomPeer(service.port("login"), who.account, who.password, service_test::kOpenRoom) {}
  // A member of any room of a service whose login port is known (the
  // end-to-end runs name it).
  RoomPeer(std::uint16_t loginPort, const char* account, const char* password, int roomId)
      : m_lobby(loginPort, CString(account)) {
    using namespace service_test;
    EXPECT_TRUE(m_lobby.connect());
    m_signin = signIn(m_lobby, account, password);
    EXPECT_EQ(m_signin.result, 0);
    const RoomGrant grant = askRoom(m_lobby, roomId);
    m_room = std::make_unique<SessionClient>(grant.server.port);
    EXPECT_TRUE(m_room->connect());
    const auto entered = m_room->ask(E_MSG_KTV_LOGIN_REQ, roomLogin(m_signin, grant, roomId)).as<MSG_KTV_LOGIN_RES>();
    EXPECT_EQ(entered.result, 0);
    ownId = m_signin.userId;
    if (!entered.userGroups.empty())
      for (const IE_USER& u : entered.userGroups[0]) Add(u);
  }

  void Add(const IE_USER& u) {
    TUserData& user = AddUser(u.userId, platform::FromU16(u.nickname).c_str(), 15, 5);
    user.roomLevelCode = static_cast<int>(u.roomLevelCode);
  }
  int SendRoomRequest(std::uint32_t type, const records::MsgRecord& body, void* cookie,
                      const qncom_context_header* header) override {
    FakeHost::SendRoomRequest(type, body, cookie, header);
    qncom* transport = m_room->session().GetTransport();
    return transport ? transport->send(type, &body, cookie, header) : -1;
  }
  // Delivers the room session's messages to RoomMedia (and the user table)
  // until the condition holds; false after 10 s.
  bool FeedUntil(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      Deliver(m_room->next());
    }
    return true;
  }
  // Runs the windows' messages and delivers what the room session has
  // received, without waiting for it, until the condition holds; false
  // after the limit. For conditions on other windows of the process.
  bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      platform::DeliverPostedMessages();
      while (m_room->hasPending()) Deliver(m_room->next());
      if (done()) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  void Leave() { m_room->close(); }
  int State(std::int64_t id) {
    TUserData* u = FindUser(id);
    return u ? u->micState : -100;
  }

  FakePanels panels{3};
  std::unique_ptr<media::RoomMedia> media;
  std::map<std::uint32_t, int> delivered;
  std::vector<std::uint32_t> history;  // the types delivered, in order

 private:
  void Deliver(service_test::Received r) {
    if (r.type == 0xFFFFFFFF || r.event) return;
    if (auto* note = dynamic_cast<MSG_KTV_USER_NOTIFY*>(r.record.get()); note && note->flag == 0)
      for (const auto& list : note->users)
        for (const IE_USER& u : list) Add(u);
    RvComEnvelope envelope;
    envelope.type = r.type;
    envelope.result = r.result;
    envelope.cookie = reinterpret_cast<void*>(static_cast<std::uintptr_t>(r.cookie));
    envelope.header0 = r.header0;
    envelope.header1 = r.header1;
    envelope.record = std::move(r.record);
    media->OnServerMessage(r.type, envelope);
    if (alsoDeliver) alsoDeliver(r.type, envelope);
    ++delivered[r.type];
    history.push_back(r.type);
  }

  service_test::SessionClient m_lobby;
  std::unique_ptr<service_test::SessionClient> m_room;
  service_test::SignIn m_signin;
};

}  // namespace mediatest
