// The room server's microphones and the media relay of one local service,
// over real sockets on 127.0.0.1: members with room sessions of the client's
// own transport take and leave microphones and ask to watch, and talk to the
// relay over UDP with the guids the room server's answers give them. Only
// the member the room server put on a microphone may publish, and only the
// members it allows receive a private microphone.
#include "Handshake.h"
#include "MediaProtocol.h"
#include "RoomMember.h"
#include "ServiceProcess.h"
#include "SessionClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

using namespace service_test;
using namespace std::chrono_literals;

namespace {

constexpr int32_t kOnMicAlready = int32_t(0x8014000D);
constexpr int32_t kNotOnMic = int32_t(0x8014000E);

// A member of the open room: lobby and room sessions, and the media address
// the room server gave it (286 -> 287).
struct Member {
  std::unique_ptr<SessionClient> lobby;
  std::unique_ptr<SessionClient> room;
  SignIn signin;
  int64_t id = 0;
  IE_MEDIAADDR media;
  qnmedia::Guid guid{};
};

void enter(ServiceProcess& service, Member& m, const std::string& account, const std::string& password) {
  m.lobby = std::make_unique<SessionClient>(service.port("login"), CString(account.c_str()));
  ASSERT_TRUE(m.lobby->connect());
  m.signin = signIn(*m.lobby, account, password);
  ASSERT_EQ(m.signin.result, 0);
  const RoomGrant grant = askRoom(*m.lobby, kOpenRoom);
  ASSERT_EQ(grant.answer.result, 0);
  m.room = std::make_unique<SessionClient>(grant.server.port);
  ASSERT_TRUE(m.room->connect());
  const auto entered = m.room->ask(E_MSG_KTV_LOGIN_REQ, roomLogin(m.signin, grant, kOpenRoom)).as<MSG_KTV_LOGIN_RES>();
  ASSERT_EQ(entered.result, 0);
  m.id = m.signin.userId;
}

MSG_KTV_REOPENSCHEDULE_RES reopen(Member& m) {
  return m.room->ask(E_MSG_KTV_REOPENSCHEDULE_REQ, MSG_KTV_REOPENSCHEDULE_REQ{}).as<MSG_KTV_REOPENSCHEDULE_RES>();
}

int32_t takeMic(Member& m, uint32_t kind) { return takeMicOn(*m.room, m.id, kind); }

int32_t leaveMic(Member& m) {
  MSG_KTV_DOWNMIC_REQ req;
  req.targetid = m.id;
  req.sourceid = m.id;
  return m.room->ask(E_MSG_KTV_DOWNMIC_REQ, req).as<MSG_KTV_DOWNMIC_RES>().result;
}

// The 278 notice a member gets when `who` goes on a microphone: channel and ssrc.
std::pair<int, uint32_t> micNotice(Member& m, int64_t who) {
  for (int i = 0; i < 4; ++i) {
    const auto note = m.room->waitFor(E_MSG_KTV_UPMIC_REQ).as<MSG_KTV_UPMIC_REQ>();
    if (note.mics.empty() || note.mics[0].userId != who) continue;
    EXPECT_EQ(note.list48.size(), 1u);
    if (!note.list48.empty()) EXPECT_EQ(note.list48[0].words[2], note.mics[0].ssrc) << "both elements name the stream";
    return {note.ie_index, note.mics[0].ssrc};
  }
  ADD_FAILURE() << "no 278 for " << who;
  return {-1, 0};
}

// A UDP endpoint speaking the media protocol to the relay.
class MediaSocket {
 public:
  explicit MediaSocket(uint16_t relayPort, const char* from = "127.0.0.1") {
    m_fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = inet_addr(from);
    EXPECT_EQ(bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    m_relay.sin_family = AF_INET;
    m_relay.sin_port = htons(relayPort);
    m_relay.sin_addr.s_addr = inet_addr("127.0.0.1");
  }
  ~MediaSocket() { close(m_fd); }

  void send(const qnmedia::Packet& p) {
    const auto bytes = qnmedia::BuildPacket(p);
    ASSERT_FALSE(bytes.empty());
    sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&m_relay), sizeof m_relay);
  }
  // role: the socket the control packet speaks for (Hello, KeepAlive, Bye).
  void control(const qnmedia::Guid& guid, qnmedia::PacketType type, uint32_t value = 0,
               uint8_t role = qnmedia::kRoleSubscriber) {
    qnmedia::Packet p;
    p.type = type;
    p.guid = guid;
    p.flags = role;
    p.value = value;
    send(p);
  }
  // Makes this socket the member's publishing and watching socket: the
  // relay's challenges are answered from here. True when both were taken.
  bool join(const qnmedia::Guid& guid) {
    return prove(guid, qnmedia::kRolePublisher) && prove(guid, qnmedia::kRoleSubscriber);
  }
  // Makes this socket the member's socket of the role (a Hello, the
  // challenge answered). True when the relay took it.
  bool prove(const qnmedia::Guid& guid, uint8_t role) {
    control(guid, qnmedia::PacketType::Hello, 0, role);
    for (const Got& g : collect(300ms))
      if (g.type == qnmedia::PacketType::Ack && g.flags == uint8_t(qnmedia::PacketType::Challenge)) return g.value == 0;
    return false;
  }
  // A socket whose sender never sees the relay's answers (a forged source
  // address) does not answer challenges.
  void answerChallenges(bool answer) { m_answerChallenges = answer; }
  // One sound packet whose payload names its sender.
  void media(const qnmedia::Guid& guid, uint8_t tag, uint16_t seq) {
    qnmedia::Packet p;
    p.type = qnmedia::PacketType::Media;
    p.guid = guid;
    p.media.kind = qnmedia::MediaKind::Audio;
    p.media.seq = seq;
    p.media.frameId = seq * 960u;
    const uint8_t payload[4] = {tag, tag, tag, tag};
    p.payload = payload;
    p.payloadSize = sizeof payload;
    send(p);
  }

  struct Got {
    qnmedia::PacketType type;
    uint8_t flags;
    qnmedia::Guid guid;
    uint32_t value, value2, ssrc;
    uint8_t tag;
  };
  // Everything that arrives within the time.
  std::vector<Got> collect(std::chrono::milliseconds within) {
    std::vector<Got> out;
    const auto end = std::chrono::steady_clock::now() + within;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd pfd{m_fd, POLLIN, 0};
      if (poll(&pfd, 1, int(left.count())) <= 0) break;
      uint8_t buffer[2048];
      const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
      if (n <= 0) continue;
      auto p = qnmedia::ParsePacket(buffer, size_t(n));
      EXPECT_TRUE(p.has_value()) << "the relay sent a malformed packet";
      if (!p) continue;
      if (p->type == qnmedia::PacketType::Challenge && m_answerChallenges)
        sendto(m_fd, buffer, size_t(n), 0, reinterpret_cast<const sockaddr*>(&m_relay), sizeof m_relay);
      out.push_back({p->type, p->flags, p->guid, p->value, p->value2, p->media.ssrc,
                     p->payloadSize ? p->payload[0] : uint8_t(0)});
    }
    return out;
  }
  // The relay's answer to one request of the type (status), -1 without one.
  int64_t ask(const qnmedia::Guid& guid, qnmedia::PacketType type, uint32_t value = 0) {
    control(guid, type, value);
    for (const Got& g : collect(500ms))
      if (g.type == qnmedia::PacketType::Ack && g.flags == uint8_t(type)) return g.value;
    return -1;
  }
  // The nonces of the challenges that reached this socket within the time.
  std::vector<std::pair<uint32_t, uint32_t>> challenges(std::chrono::milliseconds within) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const Got& g : collect(within))
      if (g.type == qnmedia::PacketType::Challenge) out.emplace_back(g.value, g.value2);
    return out;
  }

 private:
  int m_fd = -1;
  bool m_answerChallenges = true;
  sockaddr_in m_relay{};
};

// Media with the tag that reached a socket within the time.
size_t mediaTagged(const std::vector<MediaSocket::Got>& got, uint8_t tag, uint32_t ssrc = 0) {
  return size_t(std::count_if(got.begin(), got.end(), [&](const MediaSocket::Got& g) {
    return g.type == qnmedia::PacketType::Media && g.tag == tag && (ssrc == 0 || g.ssrc == ssrc);
  }));
}

void publish(MediaSocket& socket, const qnmedia::Guid& guid, uint8_t tag, int count) {
  for (int i = 0; i < count; ++i) socket.media(guid, tag, uint16_t(i));
}

class MediaService : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureApplication();
    for (auto [m, account, password] :
         {std::tuple{&alice, "alice", "wonderland"}, std::tuple{&bob, "bob", "builder"}, std::tuple{&carol, "!", ""}}) {
      enter(service, *m, account, password);
      if (HasFatalFailure()) return;
      const auto res = reopen(*m);
      ASSERT_EQ(res.result, 0);
      ASSERT_EQ(res.addrs.size(), 1u);
      m->media = res.addrs[0];
      ASSERT_EQ(m->media.extra.size(), 16u);
      std::copy_n(m->media.extra.begin(), 16, m->guid.begin());
    }
  }
  void TearDown() override {
    if (service.running()) EXPECT_EQ(service.stop(SIGTERM), 0) << service.log();
  }

  // Bob is a VIP (level 200): he may take a public microphone himself.
  static std::string mediaSeed() {
    std::string seed = testSeed();
    const std::string bob = R"("nickname": "小波",)";
    seed.replace(seed.find(bob), bob.size(), R"("nickname": "小波", "level": 200,)");
    return seed;
  }
  ServiceProcess service{ServiceOptions{"", 0, mediaSeed()}};
  Member alice, bob, carol;
};

TEST_F(MediaService, AddressesNameTheRelayAndEachMembersOwnGuid) {
  ASSERT_NE(service.port("media"), 0);
  for (Member* m : {&alice, &bob, &carol}) {
    EXPECT_EQ(m->media.translayer, 1);
    EXPECT_EQ(m->media.port, service.port("media")) << "the relay's port";
    EXPECT_EQ(ascii(m->media.ip), "127.0.0.1");
    EXPECT_NE(m->guid, qnmedia::Guid{});
  }
  EXPECT_NE(alice.guid, bob.guid);
  EXPECT_NE(bob.guid, carol.guid);
  EXPECT_EQ(reopen(alice).addrs.at(0).extra, alice.media.extra) << "a member keeps its guid";

  // The relay knows every guid it handed out, and no other.
  MediaSocket socket(service.port("media"));
  for (Member* m : {&alice, &bob, &carol}) {
    EXPECT_TRUE(socket.join(m->guid));
    EXPECT_EQ(socket.ask(m->guid, qnmedia::PacketType::Hello), 0);
  }
  qnmedia::Guid made;
  made.fill(0x5A);
  EXPECT_EQ(socket.ask(made, qnmedia::PacketType::Hello), qnmedia::kAckUnknownGuid);

  // Going on a microphone: the stream id in the notices, in 287's list and
  // the publisher's 270 with the same guid.
  ASSERT_EQ(takeMic(alice, 0), 0);
  const auto [channel, ssrc] = micNotice(bob, alice.id);
  EXPECT_EQ(channel, 0);
  EXPECT_NE(ssrc, 0u);
  const auto schedule = alice.room->waitFor(E_MSG_KTV_RESCHEDULE_REQ).as<MSG_KTV_RESCHEDULE_REQ>();
  ASSERT_EQ(schedule.addrs.size(), 1u);
  EXPECT_EQ(schedule.addrs[0].extra, alice.media.extra);
  EXPECT_EQ(schedule.addrs[0].port, service.port("media"));
  const auto listed = reopen(carol);
  ASSERT_EQ(listed.list16.size(), 1u);
  EXPECT_EQ(int64_t(listed.list16[0].words[0]) | int64_t(listed.list16[0].words[1]) << 32, alice.id);
  EXPECT_EQ(listed.list16[0].words[2], ssrc);
  EXPECT_EQ(takeMic(alice, 0), kOnMicAlready);
}

TEST_F(MediaService, OnlyTheMemberOnAMicrophonePublishesAndLeavingEndsTheStream) {
  const uint16_t relay = service.port("media");
  MediaSocket aliceMedia(relay), bobMedia(relay), carolMedia(relay);
  ASSERT_TRUE(aliceMedia.join(alice.guid));
  ASSERT_TRUE(bobMedia.join(bob.guid));
  ASSERT_TRUE(carolMedia.join(carol.guid));

  // Nobody is on a microphone: nothing is published, there is no stream.
  publish(aliceMedia, alice.guid, 'A', 5);
  ASSERT_EQ(takeMic(alice, 0), 0);
  const auto [channel, ssrc] = micNotice(bob, alice.id);
  ASSERT_NE(ssrc, 0u);
  EXPECT_EQ(bobMedia.ask(bob.guid, qnmedia::PacketType::Subscribe, ssrc), qnmedia::kAckOk);
  EXPECT_EQ(bobMedia.ask(bob.guid, qnmedia::PacketType::Subscribe, ssrc + 1000), qnmedia::kAckNoStream);

  // Alice's packets reach Bob under her stream id, without her guid; Carol's
  // (a member on no microphone) reach nobody.
  publish(aliceMedia, alice.guid, 'A', 20);
  publish(carolMedia, carol.guid, 'C', 20);
  const auto got = bobMedia.collect(400ms);
  EXPECT_EQ(mediaTagged(got, 'A', ssrc), 20u);
  EXPECT_EQ(mediaTagged(got, 'C'), 0u) << "a member on no microphone published";
  for (const auto& g : got)
    if (g.type == qnmedia::PacketType::Media) EXPECT_EQ(g.guid, qnmedia::Guid{}) << "the publisher's guid leaked";
  EXPECT_EQ(mediaTagged(aliceMedia.collect(100ms), 'A'), 0u) << "nobody receives their own stream";

  // Alice leaves the microphone: Bob's stream ends, her packets go nowhere.
  ASSERT_EQ(leaveMic(alice), 0);
  EXPECT_EQ(bob.room->waitFor(E_MSG_KTV_DOWNMIC_REQ).as<MSG_KTV_DOWNMIC_REQ>().targetid, alice.id);
  publish(aliceMedia, alice.guid, 'A', 20);
  EXPECT_EQ(mediaTagged(bobMedia.collect(300ms), 'A'), 0u) << "published after leaving the microphone";
  EXPECT_EQ(bobMedia.ask(bob.guid, qnmedia::PacketType::Subscribe, ssrc), qnmedia::kAckNoStream);
  EXPECT_EQ(leaveMic(alice), kNotOnMic);

  // Carol takes the freed microphone: now she publishes, under her own stream id.
  ASSERT_EQ(takeMic(carol, 0), 0);
  const auto [carolChannel, carolSsrc] = micNotice(bob, carol.id);
  EXPECT_EQ(carolChannel, 0);
  EXPECT_NE(carolSsrc, ssrc);
  EXPECT_EQ(bobMedia.ask(bob.guid, qnmedia::PacketType::Subscribe, carolSsrc), qnmedia::kAckOk);
  publish(carolMedia, carol.guid, 'C', 10);
  publish(aliceMedia, alice.guid, 'A', 10);
  const auto after = bobMedia.collect(300ms);
  EXPECT_EQ(mediaTagged(after, 'C', carolSsrc), 10u);
  EXPECT_EQ(mediaTagged(after, 'A'), 0u);

  // Leaving the room ends the stream and the guid with it.
  carol.room->close();
  EXPECT_EQ(bob.room->waitFor(E_MSG_KTV_DOWNMIC_REQ).as<MSG_KTV_DOWNMIC_REQ>().targetid, carol.id);
  publish(carolMedia, carol.guid, 'C', 10);
  EXPECT_EQ(mediaTagged(bobMedia.collect(300ms), 'C'), 0u);
  EXPECT_EQ(carolMedia.ask(carol.guid, qnmedia::PacketType::Hello), qnmedia::kAckUnknownGuid);
}

TEST_F(MediaService, APrivateMicrophoneIsWatchedOnlyWithItsOwnersConsent) {
  const uint16_t relay = service.port("media");
  MediaSocket aliceMedia(relay), bobMedia(relay), carolMedia(relay);
  ASSERT_TRUE(aliceMedia.join(alice.guid));
  ASSERT_TRUE(bobMedia.join(bob.guid));
  ASSERT_TRUE(carolMedia.join(carol.guid));
  ASSERT_EQ(takeMic(alice, 1), 0);
  const auto [channel, ssrc] = micNotice(bob, alice.id);
  ASSERT_GE(channel, 3);
  ASSERT_LE(channel, 12);
  EXPECT_EQ(bobMedia.ask(bob.guid, qnmedia::PacketType::Subscribe, ssrc), qnmedia::kAckNotAllowed);

  // Asks the owner (288); the owner answers (289) with the routing header of the request.
  auto askToWatch = [&](Member& watcher, uint32_t flags) {
    MSG_KTV_WATCHMIC_REQ req;
    req.srcid = watcher.id;
    req.targetid = alice.id;
    req.micidx = uint32_t(channel);
    req.closedMedia = flags;
    EXPECT_EQ(watcher.room->send(E_MSG_KTV_WATCHMIC_REQ, req, uint64_t(alice.id)), 0);
  };
  // `from` answers with the routing header of the request Alice got
  // (anyone but Alice forges it: the tokens are small numbers).
  auto answer = [&](int32_t result, Member* from = nullptr) {
    Received request = alice.room->waitFor(E_MSG_KTV_WATCHMIC_REQ);
    while (request.record && request.as<MSG_KTV_WATCHMIC_REQ>().closedMedia & 0x01)  // an ending notice
      request = alice.room->waitFor(E_MSG_KTV_WATCHMIC_REQ);
    qncom_context_header header;
    header.tag = uint16_t(request.header0 & 0xFFFF);
    header.reserved = uint16_t(request.header0 >> 16);
    header.value = request.header1;
    MSG_KTV_WATCHMIC_RES res;
    res.result = result;
    Member& sender = from ? *from : alice;
    ASSERT_EQ(sender.room->session().GetTransport()->send(E_MSG_KTV_WATCHMIC_RES, &res, nullptr, &header), 0);
    if (from) {  // Alice still has the request to answer
      MSG_KTV_WATCHMIC_RES own;
      own.result = -1;
      ASSERT_EQ(alice.room->session().GetTransport()->send(E_MSG_KTV_WATCHMIC_RES, &own, nullptr, &header), 0);
    }
  };

  // Carol is refused: she still may not watch.
  askToWatch(carol, 0);
  answer(-1);
  EXPECT_EQ(carol.room->waitFor(E_MSG_KTV_WATCHMIC_RES).result, -1);
  EXPECT_EQ(carolMedia.ask(carol.guid, qnmedia::PacketType::Subscribe, ssrc), qnmedia::kAckNotAllowed);

  // Carol asks again and grants it herself with the request's token: her
  // answer is dropped and Alice's refusal is the one that arrives.
  askToWatch(carol, 0);
  answer(0, &carol);
  EXPECT_EQ(carol.room->waitFor(E_MSG_KTV_WATCHMIC_RES).result, -1);
  EXPECT_EQ(carolMedia.ask(carol.guid, qnmedia::PacketType::Subscribe, ssrc), qnmedia::kAckNotAllowed);

  // Bob is granted: he receives Alice's stream, Carol does not.
  askToWatch(bob, 0);
  answer(0);
  const Received granted = bob.room->waitFor(E_MSG_KTV_WATCHMIC_RES);
  EXPECT_EQ(granted.result, 0);
  EXPECT_EQ(granted.cookie, uint64_t(alice.id));
  EXPECT_EQ(bobMedia.ask(bob.guid, qnmedia::PacketType::Subscribe, ssrc), qnmedia::kAckOk);
  publish(aliceMedia, alice.guid, 'A', 10);
  EXPECT_EQ(mediaTagged(bobMedia.collect(300ms), 'A', ssrc), 10u);
  EXPECT_EQ(mediaTagged(carolMedia.collect(50ms), 'A'), 0u);

  // Bob ends the connection (288 with 0x01): the stream stops reaching him.
  askToWatch(bob, 0x07);
  ASSERT_TRUE(pumpUntil(
      [&] { return bobMedia.ask(bob.guid, qnmedia::PacketType::Subscribe, ssrc) == qnmedia::kAckNotAllowed; }));
  publish(aliceMedia, alice.guid, 'A', 10);
  EXPECT_EQ(mediaTagged(bobMedia.collect(300ms), 'A'), 0u);

  // Granted again, then Alice leaves and takes a private microphone anew:
  // the old consent does not carry over.
  askToWatch(bob, 0);
  answer(0);
  EXPECT_EQ(bob.room->waitFor(E_MSG_KTV_WATCHMIC_RES).result, 0);
  EXPECT_EQ(bobMedia.ask(bob.guid, qnmedia::PacketType::Subscribe, ssrc), qnmedia::kAckOk);
  ASSERT_EQ(leaveMic(alice), 0);
  ASSERT_EQ(takeMic(alice, 1), 0);
  const auto again = micNotice(bob, alice.id);
  EXPECT_EQ(again.second, ssrc) << "a member keeps its stream id";
  EXPECT_EQ(bobMedia.ask(bob.guid, qnmedia::PacketType::Subscribe, ssrc), qnmedia::kAckNotAllowed);
  publish(aliceMedia, alice.guid, 'A', 10);
  EXPECT_EQ(mediaTagged(bobMedia.collect(300ms), 'A'), 0u);
}

// An open private microphone is open to every member: the server grants a
// watch itself (its owner answers no watch requests) and
// lets the watcher have the stream until he closes both its media.
TEST_F(MediaService, TheServerGrantsTheWatchOfAnOpenPrivateMicrophone) {
  const uint16_t relay = service.port("media");
  MediaSocket aliceMedia(relay), bobMedia(relay);
  ASSERT_TRUE(aliceMedia.join(alice.guid));
  ASSERT_TRUE(bobMedia.join(bob.guid));
  ASSERT_EQ(takeMic(alice, 2), 0);
  const auto [channel, ssrc] = micNotice(bob, alice.id);
  ASSERT_GE(channel, 3);
  EXPECT_EQ(bobMedia.ask(bob.guid, qnmedia::PacketType::Subscribe, ssrc), qnmedia::kAckNotAllowed);
  auto watch = [&](uint32_t flags) {
    MSG_KTV_WATCHMIC_REQ req;
    req.srcid = bob.id;
    req.targetid = alice.id;
    req.micidx = uint32_t(channel);
    req.closedMedia = flags;
    EXPECT_EQ(bob.room->send(E_MSG_KTV_WATCHMIC_REQ, req, uint64_t(alice.id)), 0);
    return bob.room->waitFor(E_MSG_KTV_WATCHMIC_RES);
  };
  const Received granted = watch(0);
  EXPECT_EQ(granted.result, 0);
  EXPECT_EQ(granted.cookie, uint64_t(alice.id));
  EXPECT_EQ(bobMedia.ask(bob.guid, qnmedia::PacketType::Subscribe, ssrc), qnmedia::kAckOk);
  publish(aliceMedia, alice.guid, 'A', 10);
  EXPECT_EQ(mediaTagged(bobMedia.collect(300ms), 'A', ssrc), 10u);
  // Video and sound closed by the watcher: the stream stops reaching him.
  EXPECT_EQ(watch(0x06).result, 0);
  EXPECT_EQ(bobMedia.ask(bob.guid, qnmedia::PacketType::Subscribe, ssrc), qnmedia::kAckNotAllowed);
  // A request for a channel the owner is not on is refused, as for any microphone.
  MSG_KTV_WATCHMIC_REQ wrong;
  wrong.srcid = bob.id;
  wrong.targetid = alice.id;
  wrong.micidx = uint32_t(channel + 1);
  EXPECT_EQ(bob.room->send(E_MSG_KTV_WATCHMIC_REQ, wrong, uint64_t(alice.id)), 0);
  EXPECT_EQ(bob.room->waitFor(E_MSG_KTV_WATCHMIC_RES).result, -2);
}

// The owner of a private microphone cuts a watcher (290): the watcher is
// told by an ending watch notice from the owner and the stream stops
// reaching him. Nobody cuts in another's name or without a private
// microphone of his own.
TEST_F(MediaService, TheOwnerOfAPrivateMicrophoneCutsAWatcher) {
  const uint16_t relay = service.port("media");
  MediaSocket aliceMedia(relay), bobMedia(relay);
  ASSERT_TRUE(aliceMedia.join(alice.guid));
  ASSERT_TRUE(bobMedia.join(bob.guid));
  ASSERT_EQ(takeMic(alice, 1), 0);
  const auto [channel, ssrc] = micNotice(bob, alice.id);
  MSG_KTV_WATCHMIC_REQ ask;
  ask.srcid = bob.id;
  ask.targetid = alice.id;
  ask.micidx = uint32_t(channel);
  ASSERT_EQ(bob.room->send(E_MSG_KTV_WATCHMIC_REQ, ask, uint64_t(alice.id)), 0);
  const Received request = alice.room->waitFor(E_MSG_KTV_WATCHMIC_REQ);
  qncom_context_header header;
  header.tag = uint16_t(request.header0 & 0xFFFF);
  header.reserved = uint16_t(request.header0 >> 16);
  header.value = request.header1;
  MSG_KTV_WATCHMIC_RES grant;
  ASSERT_EQ(alice.room->session().GetTransport()->send(E_MSG_KTV_WATCHMIC_RES, &grant, nullptr, &header), 0);
  ASSERT_EQ(bob.room->waitFor(E_MSG_KTV_WATCHMIC_RES).result, 0);
  ASSERT_EQ(bobMedia.ask(bob.guid, qnmedia::PacketType::Subscribe, ssrc), qnmedia::kAckOk);

  auto cut = [&](Member& from, int64_t ownId, int64_t targetId) {
    MSG_KTV_CLOSEMIC_REQ req;
    req.ownId = ownId;
    req.targetId = targetId;
    return from.room->ask(E_MSG_KTV_CLOSEMIC_REQ, req).as<MSG_KTV_CLOSEMIC_RES>().result;
  };
  EXPECT_NE(cut(carol, alice.id, bob.id), 0) << "in another's name";
  EXPECT_NE(cut(carol, carol.id, bob.id), 0) << "with no private microphone";
  EXPECT_EQ(bobMedia.ask(bob.guid, qnmedia::PacketType::Subscribe, ssrc), qnmedia::kAckOk);

  EXPECT_EQ(cut(alice, alice.id, bob.id), 0);
  const auto notice = bob.room->waitFor(E_MSG_KTV_WATCHMIC_REQ).as<MSG_KTV_WATCHMIC_REQ>();
  EXPECT_EQ(notice.srcid, alice.id);
  EXPECT_EQ(notice.targetid, bob.id);
  EXPECT_EQ(int(notice.micidx), channel);
  EXPECT_EQ(notice.closedMedia, 0x07u);
  EXPECT_EQ(bobMedia.ask(bob.guid, qnmedia::PacketType::Subscribe, ssrc), qnmedia::kAckNotAllowed);
}

// A member publishes from one socket and watches from another, as the
// client's encoder and decoder do, both with the member's guid: each socket
// keeps its own address, whatever the other sends in between.
// Watch requests are rated per member: a flood from one reaches the owner
// only up to the rate (30 a minute), the rest is answered with the server's
// time-out, and another member's open request is still answered.
TEST_F(MediaService, AFloodOfWatchRequestsIsRatedAndLeavesOthersRequestsOpen) {
  ASSERT_EQ(takeMic(alice, 1), 0);
  const auto [channel, ssrc] = micNotice(bob, alice.id);
  auto ask = [&](Member& watcher) {
    MSG_KTV_WATCHMIC_REQ req;
    req.srcid = watcher.id;
    req.targetid = alice.id;
    req.micidx = uint32_t(channel);
    EXPECT_EQ(watcher.room->send(E_MSG_KTV_WATCHMIC_REQ, req, uint64_t(alice.id)), 0);
  };
  ask(bob);
  const Received bobsRequest = alice.room->waitFor(E_MSG_KTV_WATCHMIC_REQ);
  constexpr int kFlood = 200;
  for (int i = 0; i < kFlood; ++i) ask(carol);
  for (int i = 0; i < kFlood - 30; ++i)
    ASSERT_EQ(carol.room->waitFor(E_MSG_KTV_WATCHMIC_RES).result, int32_t(0x80010012)) << i;
  // Bob's second request comes after the whole flood: what reached Alice
  // before it is what the flood cost her.
  ask(bob);
  int fromCarol = 0;
  for (;;) {
    const Received r = alice.room->waitFor(E_MSG_KTV_WATCHMIC_REQ);
    ASSERT_TRUE(r.record);
    if (r.as<MSG_KTV_WATCHMIC_REQ>().srcid == bob.id) break;
    ++fromCarol;
  }
  EXPECT_EQ(fromCarol, 30);
  // Bob's first request is still open: Alice's grant reaches him.
  qncom_context_header header;
  header.tag = uint16_t(bobsRequest.header0 & 0xFFFF);
  header.reserved = uint16_t(bobsRequest.header0 >> 16);
  header.value = bobsRequest.header1;
  MSG_KTV_WATCHMIC_RES grant;
  ASSERT_EQ(alice.room->session().GetTransport()->send(E_MSG_KTV_WATCHMIC_RES, &grant, nullptr, &header), 0);
  EXPECT_EQ(bob.room->waitFor(E_MSG_KTV_WATCHMIC_RES).result, 0);
}

TEST_F(MediaService, AMemberPublishingAndWatchingGetsEveryPacketOnItsWatchingSocket) {
  using qnmedia::kRolePublisher;
  using qnmedia::kRoleSubscriber;
  using qnmedia::PacketType;
  const uint16_t relay = service.port("media");
  MediaSocket alicePub(relay), aliceWatch(relay), bobPub(relay), bobWatch(relay);
  ASSERT_TRUE(alicePub.prove(alice.guid, kRolePublisher));
  ASSERT_TRUE(aliceWatch.prove(alice.guid, kRoleSubscriber));
  ASSERT_TRUE(bobPub.prove(bob.guid, kRolePublisher));
  ASSERT_TRUE(bobWatch.prove(bob.guid, kRoleSubscriber));
  ASSERT_EQ(takeMic(alice, 0), 0);
  const uint32_t aliceSsrc = micNotice(bob, alice.id).second;
  ASSERT_EQ(takeMic(bob, 0), 0);
  const uint32_t bobSsrc = micNotice(alice, bob.id).second;
  ASSERT_NE(aliceSsrc, bobSsrc);
  EXPECT_EQ(aliceWatch.ask(alice.guid, PacketType::Subscribe, bobSsrc), qnmedia::kAckOk);
  EXPECT_EQ(bobWatch.ask(bob.guid, PacketType::Subscribe, aliceSsrc), qnmedia::kAckOk);

  // Keep-alives from all four sockets between the packets.
  constexpr int kPackets = 40;
  for (int i = 0; i < kPackets; ++i) {
    alicePub.control(alice.guid, PacketType::KeepAlive, 0, kRolePublisher);
    aliceWatch.control(alice.guid, PacketType::KeepAlive, 0, kRoleSubscriber);
    bobPub.control(bob.guid, PacketType::KeepAlive, 0, kRolePublisher);
    bobWatch.control(bob.guid, PacketType::KeepAlive, 0, kRoleSubscriber);
    alicePub.media(alice.guid, 'A', uint16_t(i));
    bobPub.media(bob.guid, 'B', uint16_t(i));
  }
  EXPECT_EQ(mediaTagged(bobWatch.collect(400ms), 'A', aliceSsrc), size_t(kPackets));
  EXPECT_EQ(mediaTagged(aliceWatch.collect(100ms), 'B', bobSsrc), size_t(kPackets));
  const auto toAlicePub = alicePub.collect(50ms);
  EXPECT_EQ(std::count_if(toAlicePub.begin(), toAlicePub.end(),
                          [](const MediaSocket::Got& g) {
                            return g.type == PacketType::Ack && g.flags == uint8_t(PacketType::KeepAlive);
                          }),
            kPackets)
      << "the publishing socket gets its own keep-alive answers";
  EXPECT_EQ(mediaTagged(toAlicePub, 'B'), 0u);
  EXPECT_EQ(mediaTagged(bobPub.collect(50ms), 'A'), 0u);

  // Alice's encoder says goodbye: she still watches Bob. Her watching
  // socket's goodbye ends that.
  alicePub.control(alice.guid, PacketType::Bye, 0, kRolePublisher);
  publish(bobPub, bob.guid, 'B', 10);
  EXPECT_EQ(mediaTagged(aliceWatch.collect(300ms), 'B', bobSsrc), 10u);
  aliceWatch.control(alice.guid, PacketType::Bye, 0, kRoleSubscriber);
  publish(bobPub, bob.guid, 'B', 10);
  EXPECT_EQ(mediaTagged(aliceWatch.collect(300ms), 'B'), 0u);
}

// A packet with a member's guid from another address moves nothing until
// that address answers the relay's challenge: a forged source never sees it.
TEST_F(MediaService, AForgedKeepAliveDoesNotRedirectAStream) {
  using qnmedia::kRolePublisher;
  using qnmedia::kRoleSubscriber;
  using qnmedia::PacketType;
  const uint16_t relay = service.port("media");
  MediaSocket alicePub(relay), bobWatch(relay), forged(relay), elsewhere(relay), bobMoved(relay);
  ASSERT_TRUE(alicePub.prove(alice.guid, kRolePublisher));
  ASSERT_TRUE(bobWatch.prove(bob.guid, kRoleSubscriber));
  ASSERT_EQ(takeMic(alice, 0), 0);
  const uint32_t ssrc = micNotice(bob, alice.id).second;
  ASSERT_EQ(bobWatch.ask(bob.guid, PacketType::Subscribe, ssrc), qnmedia::kAckOk);

  // Bob's guid from another address: a keep-alive, an unsubscription and a
  // goodbye. The address is challenged, and nothing else happens.
  forged.answerChallenges(false);
  forged.control(bob.guid, PacketType::KeepAlive, 0, kRoleSubscriber);
  const auto nonces = forged.challenges(300ms);
  ASSERT_EQ(nonces.size(), 1u) << "one challenge, no acknowledgement";
  forged.control(bob.guid, PacketType::Unsubscribe, ssrc);
  forged.control(bob.guid, PacketType::Bye, 0, kRoleSubscriber);
  forged.control(alice.guid, PacketType::KeepAlive, 0, kRolePublisher);
  // The nonce sent back from another address, and a made-up one, prove nothing.
  qnmedia::Packet answer;
  answer.type = PacketType::Challenge;
  answer.guid = bob.guid;
  answer.flags = kRoleSubscriber;
  answer.value = nonces[0].first;
  answer.value2 = nonces[0].second;
  elsewhere.send(answer);
  answer.value ^= 1;
  forged.send(answer);
  for (const auto& g : elsewhere.collect(100ms)) EXPECT_NE(g.type, PacketType::Ack);

  publish(alicePub, alice.guid, 'A', 20);
  EXPECT_EQ(mediaTagged(bobWatch.collect(300ms), 'A', ssrc), 20u) << "the stream was redirected";
  EXPECT_EQ(mediaTagged(forged.collect(50ms), 'A'), 0u);
  EXPECT_EQ(mediaTagged(elsewhere.collect(50ms), 'A'), 0u);
  EXPECT_EQ(bobWatch.ask(bob.guid, PacketType::KeepAlive), qnmedia::kAckOk);

  // Bob's watching socket at a new address answers its challenge: the
  // stream follows it there.
  bobMoved.control(bob.guid, PacketType::KeepAlive, 0, kRoleSubscriber);
  bobMoved.collect(200ms);
  publish(alicePub, alice.guid, 'A', 20);
  EXPECT_EQ(mediaTagged(bobMoved.collect(300ms), 'A', ssrc), 20u);
  EXPECT_EQ(mediaTagged(bobWatch.collect(50ms), 'A'), 0u);
}

// Joining the queue while a public microphone is free: the room hears the
// queue, and the system puts the member on the microphone at once instead
// of leaving it queued. (Bob, a VIP here, may take a public microphone
// himself, as the queue asks.)
TEST_F(MediaService, JoiningTheQueueWithAFreePublicMicrophoneTakesItAtOnce) {
  ASSERT_EQ(takeMic(alice, 0), 0);
  micNotice(carol, alice.id);
  MSG_KTV_WAITMIC_REQ queue;
  queue.userId = bob.id;
  EXPECT_EQ(bob.room->ask(E_MSG_KTV_WAITMIC_REQ, queue).result, 0);
  const auto queued = carol.room->waitFor(E_MSG_KTV_WAITMIC_REQ).as<MSG_KTV_WAITMIC_REQ>();
  EXPECT_EQ(queued.queue, (records::List<records::List<int64_t>>{{bob.id}}));
  const auto [channel, ssrc] = micNotice(carol, bob.id);
  EXPECT_EQ(channel, 1);
  EXPECT_NE(ssrc, 0u);
  const auto schedule = bob.room->waitFor(E_MSG_KTV_RESCHEDULE_REQ).as<MSG_KTV_RESCHEDULE_REQ>();
  EXPECT_EQ(schedule.addrs.at(0).extra, bob.media.extra) << "his upload starts";
}

// A flood of datagrams from one address, as fast as it can send them (the
// publisher's guid from an address that never answers a challenge), while a
// live stream goes through the relay: the stream keeps nearly all its
// packets. The relay reads in batches into a large buffer and drops what an
// address sends past its share before any other work.
TEST_F(MediaService, AFloodFromOneAddressCostsALiveStreamNearlyNothing) {
  using qnmedia::kRolePublisher;
  using qnmedia::kRoleSubscriber;
  using qnmedia::PacketType;
  const uint16_t relay = service.port("media");
  MediaSocket alicePub(relay), bobWatch(relay);
  ASSERT_TRUE(alicePub.prove(alice.guid, kRolePublisher));
  ASSERT_TRUE(bobWatch.prove(bob.guid, kRoleSubscriber));
  ASSERT_EQ(takeMic(alice, 0), 0);
  const uint32_t ssrc = micNotice(bob, alice.id).second;
  ASSERT_EQ(bobWatch.ask(bob.guid, PacketType::Subscribe, ssrc), qnmedia::kAckOk);

  std::atomic<bool> flooding{true};
  std::atomic<uint64_t> flooded{0};
  std::thread flood([&] {
    MediaSocket flooder(relay, "127.0.0.2");
    flooder.answerChallenges(false);
    // Bursts of 256, a millisecond apart: as many as the machine sends.
    while (flooding) {
      for (int i = 0; i < 256; ++i) flooder.media(alice.guid, 'F', uint16_t(i));
      flooded += 256;
      std::this_thread::sleep_for(1ms);
    }
  });
  // Bob reads all along, from before the stream starts until after it ends.
  std::atomic<bool> streaming{true};
  size_t received = 0;
  std::thread watch([&] {
    while (streaming) received += mediaTagged(bobWatch.collect(100ms), 'A', ssrc);
    received += mediaTagged(bobWatch.collect(500ms), 'A', ssrc);
  });
  // The flood well under way before the stream starts.
  while (flooded < 20000) std::this_thread::sleep_for(1ms);
  // A live stream: a packet a millisecond or so.
  constexpr int kPackets = 600;
  for (int i = 0; i < kPackets; ++i) {
    alicePub.media(alice.guid, 'A', uint16_t(i));
    std::this_thread::sleep_for(1ms);
  }
  flooding = false;
  flood.join();
  streaming = false;
  watch.join();
  EXPECT_GE(received, size_t(kPackets) * 95 / 100) << "of " << kPackets << " while " << flooded << " were flooded";
  EXPECT_LE(received, size_t(kPackets));
  // The relay is as responsive as before.
  EXPECT_EQ(bobWatch.ask(bob.guid, PacketType::KeepAlive), qnmedia::kAckOk);
  EXPECT_NE(service.log().find("media relay: packets from 127.0.0.2 dropped"), std::string::npos) << service.log();
}

}  // namespace
