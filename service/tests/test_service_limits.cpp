// The local service under many connections, over real sockets on 127.0.0.1:
// out of file descriptors it pauses instead of spinning and keeps its log
// small, it caps connections per address and in all, keeps a share for
// sign-in, drops a connection that stops in the middle of a frame, sends
// nothing or falls silent, and junk connections and datagrams cannot grow
// its log.
#include "RawClient.h"
#include "ServiceProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using namespace service_test;
using namespace std::chrono_literals;

namespace {

std::vector<uint8_t> negotiation() {
  MSG_NEGOTIATE_REQ req;
  req.name = u"alice";
  records::FrameHead head;
  head.type = E_MSG_NEGOTIATE_REQ;
  std::vector<uint8_t> out;
  EXPECT_TRUE(records::EncodeFrame(head, &req, out).ok());
  return out;
}

// The service answers a negotiation on this connection.
bool served(RawClient& client) {
  return client.connected() && client.send(negotiation()) && client.nextType() == long(E_MSG_NEGOTIATE_RES);
}

// A whole sign-in (negotiation, then the login with its digest) on a fresh
// connection from 127.0.0.1; the connection when it succeeded.
std::unique_ptr<RawClient> signedIn(uint16_t login) {
  auto client = std::make_unique<RawClient>(login);
  if (!client->connected() || signIn(*client, kAlice.account, kAlice.password).result != 0) return nullptr;
  return client;
}

// Signs the account in on lobby and enters the open room on room.
bool enteredRoom(RawClient& lobby, RawClient& room, const TestAccount& who) {
  const SignIn member = signIn(lobby, who.account, who.password);
  if (member.result != 0) return false;
  const RoomGrant grant = askRoom(lobby, kOpenRoom);
  return !grant.roomKey.empty() &&
         room.ask(E_MSG_KTV_LOGIN_REQ, roomLogin(member, grant, kOpenRoom)).as<MSG_KTV_LOGIN_RES>().result == 0;
}

// That many members, each from a network of its own (127.0.2.0/24 on), sign
// in and enter the open room; their connections are kept in `members`. How
// many entered.
int membersEntered(ServiceProcess& service, int count, std::vector<std::unique_ptr<RawClient>>& members) {
  int entered = 0;
  for (int i = 0; i < count; ++i) {
    const std::string from = "127.0." + std::to_string(2 + i) + ".1";
    members.push_back(std::make_unique<RawClient>(service.port("login"), from.c_str()));
    RawClient& lobby = *members.back();
    members.push_back(std::make_unique<RawClient>(service.port("room.7"), from.c_str()));
    if (enteredRoom(lobby, *members.back(), i % 2 ? kBob : kAlice)) ++entered;
  }
  return entered;
}

constexpr int32_t kBusyAnswer = int32_t(0x80010010);

// Small sign-in guard counts, and places for every guess.
constexpr const char* kGuessedSettings =
    "failed_sign_ins_per_account = 3\nfailed_sign_ins_per_address = 8\n"
    "max_connections_per_address = 1000\nmax_connections = 2000\n";

bool heartbeatAnswered(RawClient& client) {
  return client.send(E_MSG_HEART_BEAT_REQ, MSG_HEART_BEAT_REQ{}) && client.nextType() == long(E_MSG_HEART_BEAT_RES);
}

}  // namespace

TEST(LocalServiceLimits, OutOfDescriptorsItPausesKeepsItsLogSmallAndRecovers) {
  // Few descriptors and caps well above them: accepting runs out of
  // descriptors long before a cap is reached.
  ServiceProcess service({"max_connections = 100000\nmax_connections_per_address = 100000\n", 64});
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < 200; ++i) {
    clients.push_back(std::make_unique<RawClient>(service.port("login")));
    ASSERT_TRUE(clients.back()->connected()) << i;  // waiting in the backlog counts
  }
  // Long enough for a spinning accept loop to write hundreds of thousands of lines.
  std::this_thread::sleep_for(3s);
  ASSERT_TRUE(service.running()) << service.log();
  std::string log = service.log();
  EXPECT_NE(log.find("accept failed"), std::string::npos) << log.substr(0, 2000);
  EXPECT_LT(lineCount(log), 40u) << log.substr(0, 4000);

  clients.clear();
  // Once the descriptors are free again the service serves as before (the
  // backlog of closed peers drains first).
  bool answered = false;
  for (int attempt = 0; attempt < 50 && !answered; ++attempt) {
    RawClient fresh(service.port("login"));
    answered = served(fresh);
    if (!answered) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(answered) << service.log().substr(0, 4000);
  log = service.log();
  EXPECT_LT(lineCount(log), 60u) << log.substr(0, 4000);
  EXPECT_EQ(service.stop(SIGTERM), 0);
}

TEST(LocalServiceLimits, CapsConnectionsPerAddressAndInAll) {
  ServiceProcess service({"max_connections = 5\nmax_connections_per_address = 3\n"});
  const uint16_t login = service.port("login");
  const uint16_t room = service.port("room.7");

  // Login and room servers share the caps. Members signed in (or in their
  // room): none of them is dropped to make room.
  RawClient a1(login), a2(room), a3(login);
  EXPECT_TRUE(enteredRoom(a1, a2, kAlice)) << "the room server keeps a connection within the caps";
  EXPECT_EQ(signIn(a3, kAlice.account, kAlice.password).result, 0);
  // Another address of the same /24 is the same network.
  RawClient a4(login, "127.0.0.9");
  EXPECT_TRUE(a4.closedWithin(5s)) << "a fourth connection from one network is closed";
  // Addresses count by their /24: another network is another address.
  RawClient b1(login, "127.0.2.1"), b2(room, "127.0.2.2");
  EXPECT_TRUE(enteredRoom(b1, b2, kBob));
  RawClient c1(login, "127.0.3.1");
  EXPECT_TRUE(c1.closedWithin(5s)) << "a sixth connection in all is closed";
  // The web pages count too.
  RawClient web(service.port("http"), "127.0.4.1");
  EXPECT_TRUE(web.closedWithin(5s));

  // A closed connection gives its place back.
  a1.close();
  bool answered = false;
  for (int attempt = 0; attempt < 50 && !answered; ++attempt) {
    RawClient again(login);
    answered = served(again);
    if (!answered) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(answered);
  EXPECT_TRUE(served(a3)) << "connections within the caps are untouched";
  const std::string log = service.log();
  EXPECT_NE(log.find("refused: 3 connections open from 127.0.0.0/24 (max_connections_per_address 3)"),
            std::string::npos)
      << log;
}

// A burst of refused connections writes the first refusal of each network
// whole and nothing more meanwhile (the count comes in the next interval's
// summary), so the log keeps what came before it.
TEST(LocalServiceLimits, RefusedConnectionBurstsCostALineANetwork) {
  ServiceProcess service({"max_connections = 100\nmax_connections_per_address = 2\n"});
  const uint16_t login = service.port("login");
  const uint16_t room = service.port("room.7");
  RawClient a1(login), a2(room), b1(login, "127.0.2.1"), b2(room, "127.0.2.2");
  ASSERT_TRUE(enteredRoom(a1, a2, kAlice));
  ASSERT_TRUE(enteredRoom(b1, b2, kBob));
  // The entry's own line may follow its answer: count from after it.
  for (int i = 0; i < 500 && service.log().find("(2 present)") == std::string::npos; ++i)
    std::this_thread::sleep_for(10ms);
  ASSERT_NE(service.log().find("(2 present)"), std::string::npos) << service.log();
  const size_t before = lineCount(service.log());
  for (int i = 0; i < 300; ++i) {
    RawClient refused(login, i % 2 ? "127.0.0.9" : "127.0.2.9");
    EXPECT_TRUE(refused.closedWithin(5s)) << i;
  }
  const std::string log = service.log();
  EXPECT_LE(lineCount(log), before + 2) << log.substr(0, 4000);
  EXPECT_NE(log.find("connection from 127.0.0.9 refused"), std::string::npos) << log;
  EXPECT_NE(log.find("connection from 127.0.2.9 refused"), std::string::npos) << log;
  EXPECT_EQ(service.stop(SIGTERM), 0);
}

TEST(LocalServiceLimits, DropsAConnectionIdleInsideAFrame) {
  ServiceProcess service({"frame_timeout_seconds = 1\n"});
  const std::vector<uint8_t> whole = negotiation();
  const std::vector<uint8_t> half(whole.begin(), whole.begin() + long(whole.size() / 2));

  for (const char* server : {"login", "room.7"}) {
    RawClient stuck(service.port(server));
    ASSERT_TRUE(stuck.send(half));
    EXPECT_TRUE(stuck.closedWithin(10s)) << server;
  }
  // An HTTP request head that never ends is dropped the same way.
  RawClient page(service.port("http"));
  ASSERT_TRUE(page.send({'G', 'E', 'T', ' ', '/', ' ', 'H', 'T', 'T', 'P', '/', '1', '.', '1', '\r', '\n'}));
  EXPECT_TRUE(page.closedWithin(10s));

  // Quiet between frames is fine: the connection stays open.
  RawClient quiet(service.port("login"));
  ASSERT_TRUE(served(quiet));
  std::this_thread::sleep_for(2500ms);
  EXPECT_TRUE(served(quiet));

  const std::string log = service.log();
  EXPECT_NE(log.find("frame not finished: nothing received for 1 s"), std::string::npos) << log;
  EXPECT_EQ(service.stop(SIGTERM), 0);
}

// The lock-out: connections from many networks on every port, more than the
// service takes, each one the service drops made again at once. Silent ones,
// or ones that send one frame that needs no sign-in (a heartbeat): neither
// holds a place. Connections that have not signed in are the first dropped
// when the connections are nearly all taken, and the share kept for sign-in
// only holds members: every sign-in gets through, and so does a room entry,
// while the flood goes on.
void floodCannotLockSignInOut(bool heartbeat) {
  // Sign-in time-outs far beyond the test: only the limits can help.
  ServiceProcess service(
      {"max_connections = 60\nlogin_reserved_connections = 12\nmax_connections_per_address = 3\n"
       "handshake_timeout_seconds = 600\nframe_timeout_seconds = 600\nmax_sessions_per_account = 12\n"});
  const uint16_t ports[] = {service.port("login"), service.port("room.7"), service.port("http")};

  // 30 networks, three connections each on the three ports: 90 for 60 places.
  struct Held {
    uint16_t port;
    std::string from;
    std::unique_ptr<RawClient> client;
  };
  auto open = [&](uint16_t port, const std::string& from) {
    auto client = std::make_unique<RawClient>(port, from.c_str());
    // The web port answers anything with an error and closes: only silence holds it.
    if (heartbeat && port != ports[2]) client->send(E_MSG_HEART_BEAT_REQ, MSG_HEART_BEAT_REQ{});
    return client;
  };
  std::vector<Held> flood;
  for (int a = 0; a < 30; ++a)
    for (int i = 0; i < 3; ++i) {
      const std::string from = "127.0." + std::to_string(10 + a) + "." + std::to_string(1 + i);
      flood.push_back({ports[(a + i) % 3], from, open(ports[(a + i) % 3], from)});
    }
  int reopened = 0;
  // Every connection the service closed is made again.
  auto refill = [&] {
    for (Held& held : flood)
      if (held.client->closedNow()) {
        held.client = open(held.port, held.from);
        ++reopened;
      }
  };
  // The service has taken its fill: 30 connections closed (refused or
  // dropped) in all, made again as they close.
  const auto start = std::chrono::steady_clock::now();
  while (reopened < 30 && std::chrono::steady_clock::now() - start < 30s) {
    refill();
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_GE(reopened, 30) << service.log().substr(0, 4000);

  // Twelve sign-ins, each connection kept, the flood made whole again before each.
  std::vector<std::unique_ptr<RawClient>> members;
  int signedInCount = 0;
  for (int i = 0; i < 12; ++i) {
    refill();
    // Three members per network, as many as one may hold.
    const std::string from = "127.0." + std::to_string(2 + i / 3) + ".1";
    auto client = std::make_unique<RawClient>(ports[0], from.c_str());
    if (client->connected() && signIn(*client, kAlice.account, kAlice.password).result == 0) ++signedInCount;
    members.push_back(std::move(client));
  }
  EXPECT_EQ(signedInCount, 12) << service.log().substr(0, 6000);

  // A room entry gets through too.
  refill();
  RawClient lobby(ports[0], "127.0.6.1");
  const SignIn bob = signIn(lobby, kBob.account, kBob.password);
  ASSERT_EQ(bob.result, 0) << service.log().substr(0, 6000);
  const RoomGrant grant = askRoom(lobby, kOpenRoom);
  ASSERT_FALSE(grant.roomKey.empty());
  refill();
  RawClient room(ports[1], "127.0.6.2");
  EXPECT_EQ(room.ask(E_MSG_KTV_LOGIN_REQ, roomLogin(bob, grant, kOpenRoom)).as<MSG_KTV_LOGIN_RES>().result, 0)
      << service.log().substr(0, 6000);

  // The members stay connected while the flood goes on.
  refill();
  for (auto& member : members) EXPECT_TRUE(heartbeatAnswered(*member));
  EXPECT_NE(service.log().find(heartbeat ? "dropped before signing in" : "dropped before its first frame"),
            std::string::npos);
  EXPECT_EQ(service.stop(SIGTERM), 0);
}

TEST(LocalServiceLimits, SilentConnectionFloodFromManyAddressesCannotLockSignInOut) { floodCannotLockSignInOut(false); }

TEST(LocalServiceLimits, OneFrameConnectionFloodFromManyAddressesCannotLockSignInOut) {
  floodCannotLockSignInOut(true);
}

// Addresses count by their network: many addresses of one /24 hold no more
// connections than one address.
TEST(LocalServiceLimits, AddressesOfOneNetworkShareTheirLimit) {
  ServiceProcess service({"max_connections = 60\nmax_connections_per_address = 3\n"});
  std::vector<std::unique_ptr<RawClient>> held;
  for (int i = 0; i < 10; ++i) {
    held.push_back(std::make_unique<RawClient>(service.port("login"), ("127.0.9." + std::to_string(1 + i)).c_str()));
    ASSERT_TRUE(held.back()->connected());
  }
  int open = 0;
  for (auto& client : held) open += served(*client) ? 1 : 0;
  EXPECT_EQ(open, 3) << service.log();
  RawClient elsewhere(service.port("login"), "127.0.8.1");
  EXPECT_TRUE(served(elsewhere));
  EXPECT_EQ(service.stop(SIGTERM), 0);
}

// Signed-in members keep the share kept for sign-in free of the rooms: a
// room connection is refused while only that share is left, and sign-in
// works. Connections that do not sign in end: one without a first frame
// after the handshake time, one that only heartbeats without signing in
// after the same time, and a member without a frame for the idle time. A
// client that heartbeats stays connected throughout.
TEST(LocalServiceLimits, SilentConnectionsEndWhileSignInGoesOn) {
  ServiceProcess service(
      {"max_connections = 24\nmax_connections_per_address = 6\nlogin_reserved_connections = 6\n"
       "handshake_timeout_seconds = 3\nidle_timeout_seconds = 8\nheartbeat_seconds = 1\n"
       "frame_timeout_seconds = 32\nmax_sessions_per_account = 24\n"});
  const uint16_t login = service.port("login"), room = service.port("room.7");

  // The rooms' share: 18 members from six networks, signed in, then silent
  // (the members' last places are for networks holding fewer than four).
  std::vector<std::unique_ptr<RawClient>> silent;
  for (const char* from : {"127.0.2.1", "127.0.3.1", "127.0.4.1", "127.0.12.1", "127.0.13.1", "127.0.14.1"})
    for (int i = 0; i < 3; ++i) {
      silent.push_back(std::make_unique<RawClient>(login, from));
      ASSERT_EQ(signIn(*silent.back(), kAlice.account, kAlice.password).result, 0) << from << " " << i << "\n"
                                                                                   << service.log();
    }
  RawClient another(room, "127.0.5.1");
  EXPECT_TRUE(another.closedWithin(5s)) << "the rest of the connections is kept for sign-in\n" << service.log();

  // Sign-in through the share kept for it, while the rooms' share is held.
  std::unique_ptr<RawClient> live = signedIn(login);
  ASSERT_TRUE(live) << service.log();
  // Two login connections that never send, two that heartbeat and never sign in.
  for (int i = 0; i < 4; ++i) {
    silent.push_back(std::make_unique<RawClient>(login, "127.0.6.1"));
    ASSERT_TRUE(silent.back()->connected());
  }
  const std::size_t firstHeartbeating = silent.size() - 2;

  // Every silent connection ends; the live client heartbeats meanwhile and
  // is never dropped.
  const auto start = std::chrono::steady_clock::now();
  std::size_t ended = 0;
  std::vector<bool> gone(silent.size(), false);
  while (ended < silent.size() && std::chrono::steady_clock::now() - start < 60s) {
    ASSERT_TRUE(heartbeatAnswered(*live)) << "a live client is never dropped";
    for (std::size_t i = firstHeartbeating; i < silent.size(); ++i)
      if (!gone[i]) silent[i]->send(E_MSG_HEART_BEAT_REQ, MSG_HEART_BEAT_REQ{});
    for (std::size_t i = 0; i < silent.size(); ++i)
      if (!gone[i] && silent[i]->closedNow()) {
        gone[i] = true;
        ++ended;
      }
    std::this_thread::sleep_for(300ms);
  }
  EXPECT_EQ(ended, silent.size()) << service.log();
  // The rooms take connections again.
  RawClient back(room, "127.0.5.1");
  EXPECT_TRUE(heartbeatAnswered(back)) << service.log();
  EXPECT_TRUE(heartbeatAnswered(*live));

  const std::string log = service.log();
  EXPECT_NE(log.find("no first frame: nothing received within 3 s"), std::string::npos) << log;
  EXPECT_NE(log.find("not signed in: no sign-in within 3 s"), std::string::npos) << log;
  EXPECT_NE(log.find("idle: no frame for 8 s"), std::string::npos) << log;
  EXPECT_NE(log.find("the last 6 kept for sign-in"), std::string::npos) << log;
  EXPECT_EQ(service.stop(SIGTERM), 0);
}

// Junk on every port costs a few log lines, not one per connection or
// datagram: the lines of one kind go through once per 5 s and the next says
// how many were held back.
TEST(LocalServiceLimits, JunkConnectionsAndDatagramsKeepTheLogSmall) {
  ServiceProcess service;
  const std::vector<uint8_t> junk = {0xF0, 0xFF, 0xFF, 0xFF, 0x10, 0x00, 0x00, 0x00};  // a huge length
  const int site = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(service.port("site_query"));
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  auto flood = [&](int connections, int datagrams) {
    for (int i = 0; i < connections; ++i) {
      RawClient bad(i % 2 ? service.port("login") : service.port("room.7"));
      ASSERT_TRUE(bad.connected() && bad.send(junk));
      EXPECT_TRUE(bad.closedWithin(5s));
    }
    for (int i = 0; i < datagrams; ++i)
      ::sendto(site, junk.data(), junk.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  };
  flood(1000, 5000);
  std::this_thread::sleep_for(500ms);  // the datagrams read
  std::string log = service.log();
  EXPECT_LT(lineCount(log), 20u) << log.substr(0, 4000);
  EXPECT_NE(log.find("login: connection"), std::string::npos) << log;
  EXPECT_NE(log.find("site query: malformed datagram"), std::string::npos) << log;

  std::this_thread::sleep_for(std::chrono::seconds(5));
  flood(2, 1);
  std::this_thread::sleep_for(500ms);
  ::close(site);
  log = service.log();
  EXPECT_LT(lineCount(log), 30u) << log.substr(0, 4000);
  // Every junk connection is told of, by its own line or in a later line's
  // count, however the floods fell across the 5 s windows.
  auto toldOf = [&](const std::string& kind) {
    const std::regex line(kind + ": connection [^\n]*malformed frame[^\n]*");
    const std::regex held("\\((\\d+) more like this held back\\)");
    std::size_t told = 0;
    for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it) {
      const std::string text = it->str();
      std::smatch count;
      told += 1 + (std::regex_search(text, count, held) ? std::stoul(count[1].str()) : 0);
    }
    return told;
  };
  EXPECT_EQ(toldOf("room server 7"), 501u) << log;
  EXPECT_EQ(toldOf("login"), 501u) << log;
  // Datagrams the socket had no room for never arrived: some number held back.
  EXPECT_TRUE(
      std::regex_search(log, std::regex("site query: malformed datagram .*\\(\\d+ more like this held back\\)")))
      << log;
  EXPECT_EQ(service.stop(SIGTERM), 0);
}

// The crash reports' page takes a POST within its limits and keeps it as a
// file; everything else about a POST gets an error status and stores nothing.
TEST(LocalServiceLimits, CrashReportPageStoresAPostAndRefusesBadOnes) {
  ServiceProcess service;
  const uint16_t web = service.port("http");
  const fs::path stored = service.dir() / "crashreports";
  auto count = [&] {
    std::error_code ec;
    return std::distance(fs::directory_iterator(stored, ec), fs::directory_iterator());
  };
  EXPECT_EQ(httpExchange(web, "POST /dumpreport.aspx HTTP/1.1\r\nHost: x\r\n\r\n").rfind("HTTP/1.1 411", 0), 0u);
  EXPECT_EQ(httpExchange(web, "POST /dumpreport.aspx HTTP/1.1\r\nContent-Length: 12x\r\n\r\n").rfind("HTTP/1.1 400", 0),
            0u);
  EXPECT_EQ(httpExchange(web, "POST /dumpreport.aspx HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\n")
                .rfind("HTTP/1.1 413", 0),
            0u);
  EXPECT_EQ(httpExchange(web, "POST /index.html HTTP/1.1\r\nContent-Length: 2\r\n\r\nhi").rfind("HTTP/1.1 405", 0), 0u);
  // Two lengths, whichever comes last: refused.
  for (const char* lengths : {"Content-Length: 2\r\nContent-Length: 3", "content-length: 3\r\nContent-Length: 2",
                              "Content-Length: 2\r\nContent-Length: 2"})
    EXPECT_EQ(httpExchange(web, std::string("POST /dumpreport.aspx HTTP/1.1\r\n") + lengths + "\r\n\r\nhi")
                  .rfind("HTTP/1.1 400", 0),
              0u)
        << lengths;
  EXPECT_EQ(count(), 0);

  // A body sent after the head, in two pieces.
  RawClient split(web);
  const std::string head = "POST /dumpreport.aspx?pid=7&useridx=20001 HTTP/1.1\r\ncontent-length: 10\r\n\r\nfirst";
  ASSERT_TRUE(split.send(std::vector<uint8_t>(head.begin(), head.end())));
  std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(split.send({'-', 'l', 'a', 's', 't'}));
  const std::string answer = split.readToClose(5s);
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK", 0), 0u) << answer;
  EXPECT_EQ(answer.substr(answer.size() - 1), "1");
  ASSERT_EQ(count(), 1);
  const fs::path file = fs::directory_iterator(stored)->path();
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "/dumpreport.aspx?pid=7&useridx=20001\n\nfirst-last");

  // A body that never comes whole is dropped with the connection.
  RawClient stuck(web);
  const std::string partial = "POST /dumpreport.aspx HTTP/1.1\r\nContent-Length: 100\r\n\r\nonly this";
  ASSERT_TRUE(stuck.send(std::vector<uint8_t>(partial.begin(), partial.end())));
  stuck.close();
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(service.stop(SIGTERM), 0);
}

namespace {

std::size_t residentBytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
  return 0;
}

size_t filesIn(const fs::path& folder) {
  std::error_code ec;
  return size_t(std::distance(fs::directory_iterator(folder, ec), fs::directory_iterator()));
}

}  // namespace

// A POST head costs what has come, not what it announces: 100 heads of
// 4 MiB bodies leave the service's memory about where it was (the room
// picture page refuses them before their bodies, having no session), a
// page without a session refuses a large body outright, and the bodies
// being received at once are bounded in all (503 past it).
TEST(LocalServiceLimits, PostHeadsDoNotReserveTheirBodies) {
  ServiceProcess service(
      {"max_connections = 1000\nmax_connections_per_address = 1000\n"
       "http_pending_body_bytes = 65536\nhttp_pending_body_bytes_per_address = 65536\n"
       "open_post_max_bytes = 102400\n"});
  const uint16_t web = service.port("http");
  const std::size_t before = residentBytes(service.pid());
  std::vector<std::unique_ptr<RawClient>> heads;
  for (int i = 0; i < 100; ++i) {
    heads.push_back(std::make_unique<RawClient>(web, ("127.0." + std::to_string(20 + i % 4) + ".1").c_str()));
    const std::string head = postRequest("/service/uploadRoomPic.php", "x", 4u << 20);
    ASSERT_TRUE(heads.back()->send(std::vector<uint8_t>(head.begin(), head.end())));
  }
  // Each head read (a request behind them all is answered).
  EXPECT_EQ(httpExchange(web, "GET /nothing-here HTTP/1.1\r\n\r\n").rfind("HTTP/1.1 404", 0), 0u);
  const std::size_t after = residentBytes(service.pid());
  EXPECT_LT(after, before + (40u << 20)) << before << " -> " << after;

  // A page without a session takes small bodies only.
  EXPECT_EQ(httpExchange(web, postRequest("/dumpreport.aspx", "x", 1u << 20)).rfind("HTTP/1.1 413", 0), 0u);
  heads.clear();

  // Two bodies of 40 KiB being received at once, from two networks, pass
  // the bound of 64 KiB.
  RawClient first(web), second(web, "127.0.1.1");
  const std::string part(40 * 1024, 'p');
  const std::string one = postRequest("/dumpreport.aspx", part, 100 * 1024);
  ASSERT_TRUE(first.send(std::vector<uint8_t>(one.begin(), one.end())));
  std::this_thread::sleep_for(200ms);
  ASSERT_TRUE(second.send(std::vector<uint8_t>(one.begin(), one.end())));
  // (The answer may be lost to the reset of a close with the body unread.)
  EXPECT_TRUE(second.closedWithin(5s));
  EXPECT_NE(service.log().find("POST bodies past http_pending_body_bytes"), std::string::npos)
      << service.log().substr(0, 4000);
  EXPECT_FALSE(first.closedNow()) << "the first body is still welcome";
  EXPECT_EQ(service.stop(SIGTERM), 0);
}

// The crash reports' folder is bounded in files and bytes, the oldest
// reports dropped, and one network posts a few reports a minute.
TEST(LocalServiceLimits, CrashReportFolderIsBoundedAndRated) {
  ServiceProcess service(
      {"crash_reports_max_files = 5\ncrash_reports_max_bytes = 8192\n"
       "crash_reports_per_address = 6\n"});
  const uint16_t web = service.port("http");
  const fs::path stored = service.dir() / "crashreports";
  // Six large reports from one network: the bytes hold two of them.
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(httpExchange(web, postRequest("/dumpreport.aspx?n=" + std::to_string(i), std::string(3000, 'L')))
                  .rfind("HTTP/1.1 200", 0),
              0u)
        << i;
  EXPECT_LE(filesIn(stored), 2u);
  // The seventh from that network a minute: refused, stores nothing.
  EXPECT_EQ(httpExchange(web, postRequest("/dumpreport.aspx", "seventh"), "127.0.0.7").rfind("HTTP/1.1 429", 0), 0u);
  // Six small ones from another: five files are kept, the newest.
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(httpExchange(web, postRequest("/dumpreport.aspx?small=" + std::to_string(i), "s"), "127.0.1.1")
                  .rfind("HTTP/1.1 200", 0),
              0u)
        << i;
  EXPECT_EQ(filesIn(stored), 5u);
  std::string all;
  for (const auto& entry : fs::directory_iterator(stored)) {
    std::ifstream in(entry.path(), std::ios::binary);
    all += std::string((std::istreambuf_iterator<char>(in)), {});
  }
  EXPECT_NE(all.find("small=5"), std::string::npos);
  EXPECT_EQ(all.find("small=0"), std::string::npos);
  EXPECT_EQ(all.find("LLL"), std::string::npos);
  EXPECT_EQ(all.find("seventh"), std::string::npos);
  EXPECT_EQ(service.stop(SIGTERM), 0);
}

// Registration is rated per network: the account numbers cannot be used up
// from one place.
TEST(LocalServiceLimits, RegistrationsAreRatedPerAddress) {
  ServiceProcess service({"registrations_per_address = 3\n"});
  const uint16_t web = service.port("http");
  auto registered = [&](const std::string& name, const char* from) {
    const std::string answer =
        httpExchange(web, postRequest("/register/create.aspx", "name=" + name + "&pwd=secret1"), from);
    return answer.rfind("HTTP/1.1 200", 0) == 0 && answer.substr(answer.size() - 2) == "ok" ? std::string("ok")
                                                                                            : answer.substr(0, 12);
  };
  for (const char* name : {"first_one", "second_one", "third_one"}) EXPECT_EQ(registered(name, "127.0.0.1"), "ok");
  EXPECT_EQ(registered("fourth_one", "127.0.0.2"), "HTTP/1.1 429");
  EXPECT_EQ(registered("fifth_one", "127.0.1.1"), "ok") << "another network registers";
  RawClient lobby(service.port("login"));
  EXPECT_NE(signIn(lobby, "fourth_one", "secret1").result, 0) << "nothing was made past the rate";
  EXPECT_EQ(service.stop(SIGTERM), 0);
}

// Guests sign in without an account, so a guest costs nothing to make: a
// thousand of them, held with heartbeats from many networks, some in rooms,
// must not lock members out. Guests hold connections of their own share (in
// all and per network); whatever they hold, every member's sign-in and room
// entry gets through, and guests from a network that holds none yet still do.
TEST(LocalServiceLimits, HeldGuestsCannotLockMembersOut) {
  // Guest ids enough for every guest (a wrapped id would replace a guest
  // in the room, giving its place back).
  const std::string seed = seedWithGuestIds(1000);
  ServiceProcess service(
      {"max_connections = 90\nlogin_reserved_connections = 10\nmax_connections_per_address = 6\n"
       "max_sessions_per_account = 8\n"
       "max_guest_connections = 30\nmax_guest_connections_per_address = 2\n"
       "handshake_timeout_seconds = 600\nframe_timeout_seconds = 600\n",
       0, seed});
  const uint16_t login = service.port("login");
  // 30 networks, four guests each, held; each guest in the open room as well.
  struct Guest {
    std::unique_ptr<RawClient> lobby, room;
  };
  std::vector<Guest> guests;
  int signedInGuests = 0, guestsInRooms = 0;
  for (int a = 0; a < 30; ++a)
    for (int i = 0; i < 4; ++i) {
      const std::string from = "127.0." + std::to_string(40 + a) + "." + std::to_string(1 + i);
      Guest g;
      g.lobby = std::make_unique<RawClient>(login, from.c_str());
      const SignIn guest = signIn(*g.lobby, "!", "");
      if (guest.result == 0) {
        ++signedInGuests;
        const RoomGrant grant = askRoom(*g.lobby, kOpenRoom);
        if (!grant.roomKey.empty()) {
          g.room = std::make_unique<RawClient>(grant.server.port, from.c_str());
          if (g.room->ask(E_MSG_KTV_LOGIN_REQ, roomLogin(guest, grant, kOpenRoom)).as<MSG_KTV_LOGIN_RES>().result == 0)
            ++guestsInRooms;
        }
      }
      guests.push_back(std::move(g));
    }
  EXPECT_GT(signedInGuests, 0) << "guests still sign in";
  EXPECT_LE(signedInGuests + guestsInRooms, 30) << "guests hold no more than their share";
  for (Guest& g : guests)
    if (!g.lobby->closedNow()) g.lobby->send(E_MSG_HEART_BEAT_REQ, MSG_HEART_BEAT_REQ{});

  // Ten members from other networks sign in and enter the room, each kept.
  std::vector<std::unique_ptr<RawClient>> members;
  EXPECT_EQ(membersEntered(service, 10, members), 10) << service.log().substr(0, 6000);
  const std::string log = service.log();
  EXPECT_NE(log.find("(max_guest_connections_per_address 2)"), std::string::npos) << log.substr(0, 4000);
  EXPECT_EQ(service.stop(SIGTERM), 0);
}

// Passwords cannot be guessed: failed sign-ins of an account, from one
// network or from many, are answered "system busy" after a few, the right
// password from the guesser's side too, and a flood of them costs a few log
// lines; the member, from the address he signed in from before, signs in at
// once throughout. Names tried from one network over many accounts are
// slowed the same way.
TEST(LocalServiceLimits, FailedSignInsAreSlowedWhileTheMemberSignsIn) {
  constexpr int32_t kBusy = int32_t(0x80010010), kWrong = int32_t(0x800A0002), kUnknown = int32_t(0x800A0003);
  struct Case {
    const char* name;
    std::function<std::string(int)> from;  // the address of the guesser's i-th try
    std::function<std::string(int)> account;
    size_t maxLines;  // the log's lines at the end: a few, and one more per network at most
  };
  const std::vector<Case> cases{
      {"one network", [](int i) { return "127.0.9." + std::to_string(1 + i % 200); },
       [](int) { return std::string(kBob.account); }, 60},
      {"many networks",
       [](int i) { return "127." + std::to_string(10 + i % 200 / 100) + "." + std::to_string(i % 100) + ".7"; },
       [](int) { return std::string(kBob.account); }, 460},
      {"many names from one network", [](int i) { return "127.0.9." + std::to_string(1 + i % 200); },
       [](int i) { return i % 2 ? "nobody" + std::to_string(i) : std::string(kBob.account) + std::to_string(i); }, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServiceProcess service({kGuessedSettings});
    const uint16_t login = service.port("login");
    {
      RawClient own(login, "127.0.0.1");
      ASSERT_EQ(signIn(own, kBob.account, kBob.password).result, 0) << "bob's own address";
    }
    // A few wrong passwords are answered as such, then every try waits.
    int wrong = 0, busy = 0, firstBusy = -1;
    for (int i = 0; i < 400; ++i) {
      RawClient guesser(login, c.from(i).c_str());
      const int32_t result = signIn(guesser, c.account(i), "guess" + std::to_string(i)).result;
      if (result == kWrong || result == kUnknown) ++wrong;
      if (result == kBusy && ++busy == 1) firstBusy = i;
      ASSERT_NE(result, 0) << i;
      // The member signs in at once meanwhile, from his own address.
      if (i % 100 == 50) {
        RawClient own(login, "127.0.0.1");
        EXPECT_EQ(signIn(own, kBob.account, kBob.password).result, 0) << i << "\n" << service.log().substr(0, 4000);
      }
    }
    // A few more may come as the waits (2 s, 4 s, ...) pass during the run.
    EXPECT_LE(wrong, 12) << "slowed after a few";
    EXPECT_GE(busy, 385);
    EXPECT_LE(firstBusy, 8);
    if (c.account(0) == kBob.account) {
      // The right password from the guesser's side waits like the others.
      RawClient lucky(login, c.from(401).c_str());
      EXPECT_EQ(signIn(lucky, kBob.account, kBob.password).result, kBusy);
    }
    RawClient own(login, "127.0.0.1");
    EXPECT_EQ(signIn(own, kBob.account, kBob.password).result, 0);
    // Another member from a network of his own is untouched.
    RawClient alice(login, "127.0.3.1");
    EXPECT_EQ(signIn(alice, kAlice.account, kAlice.password).result, 0);
    // A line a network and a count, not two lines a try.
    const std::string log = service.log();
    EXPECT_LT(lineCount(log), c.maxLines) << log.substr(0, 6000);
    EXPECT_NE(log.find("too many failed tries"), std::string::npos) << log.substr(0, 4000);
    EXPECT_EQ(service.stop(SIGTERM), 0);
  }
}

namespace {

// The next "user notify" (276) on a room connection within a few seconds:
// its kind and the user it names; kind -1 when none came before the close.
std::pair<int, int64_t> nextUserNotice(RawClient& room) {
  records::DecodedFrame frame;
  while (room.nextFrame(frame, 3s))
    if (frame.head.type == E_MSG_KTV_USER_NOTIFY && frame.record) {
      const auto& note = static_cast<const MSG_KTV_USER_NOTIFY&>(*frame.record);
      const bool named = !note.users.empty() && !note.users[0].empty();
      return {int(note.flag), named ? note.users[0][0].userId : 0};
    }
  return {-1, 0};
}

}  // namespace

// Whoever holds a member's password and his sessions (or connections a
// crash left open) cannot keep the member out: past the cap a sign-in with
// the right password ends the account's oldest live session, once, and its
// room is told the account signed in elsewhere (276 kind 3, the client's
// "您的帐号在其它地方登录了"). Sessions that are gone are never counted:
// with one closed, the next sign-in ends nothing.
TEST(LocalServiceLimits, PastItsSessionCapTheRightPasswordEndsTheOldestLiveSessionWithANotice) {
  ServiceProcess service;  // max_sessions_per_account as shipped: 4
  const uint16_t login = service.port("login");
  std::vector<std::unique_ptr<RawClient>> lobbies, rooms;
  auto signInFrom = [&](int network) {
    lobbies.push_back(std::make_unique<RawClient>(login, ("127.0." + std::to_string(20 + network) + ".1").c_str()));
    return signIn(*lobbies.back(), kAlice.account, kAlice.password);
  };
  const SignIn oldest = signInFrom(0);
  ASSERT_EQ(oldest.result, 0);
  ASSERT_EQ(enterRoom(*lobbies[0], oldest, kOpenRoom, rooms, "127.0.20.1"), 0);
  for (int i = 1; i < 4; ++i) ASSERT_EQ(signInFrom(i).result, 0) << i;
  // The fifth: signed in, and the oldest session ends with the notice.
  EXPECT_EQ(signInFrom(4).result, 0) << service.log();
  EXPECT_EQ(nextUserNotice(*rooms[0]), (std::pair<int, int64_t>{3, kAlice.id})) << service.log();
  EXPECT_FALSE(heartbeatAnswered(*lobbies[0])) << "the oldest session's lobby was closed";
  for (int i = 1; i <= 4; ++i) EXPECT_TRUE(heartbeatAnswered(*lobbies[i])) << "a newer session stays: " << i;
  // A session that is gone is not counted: with the second closed, the
  // next sign-in ends nothing.
  lobbies[1]->close();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(signInFrom(5).result, 0);
  for (int i = 2; i <= 5; ++i) EXPECT_TRUE(heartbeatAnswered(*lobbies[i])) << "nothing ended: " << i;
  // Past the cap again: the oldest live one (the third) ends, and only it.
  EXPECT_EQ(signInFrom(6).result, 0);
  EXPECT_FALSE(heartbeatAnswered(*lobbies[2]));
  for (int i = 3; i <= 6; ++i) EXPECT_TRUE(heartbeatAnswered(*lobbies[i])) << "a newer session stays: " << i;
  // Another member is untouched.
  RawClient bob(login, "127.0.2.1");
  EXPECT_EQ(signIn(bob, kBob.account, kBob.password).result, 0);
  EXPECT_NE(service.log().find("signed in elsewhere"), std::string::npos) << service.log().substr(0, 4000);
  EXPECT_EQ(service.stop(SIGTERM), 0);
}

// Guest sign-ins are rated: a few a minute on one connection and per
// network, each past them answered "system busy" without a guest id made.
// The last quarter of the guests' share is kept for networks that hold no
// guest: networks filling their parts cannot shut out guests from elsewhere.
TEST(LocalServiceLimits, GuestSignInsAreRatedAndNewNetworksFindPlaces) {
  constexpr int32_t kBusy = int32_t(0x80010010);
  {
    ServiceProcess service({"guest_sign_ins_per_address = 3\n"});
    const uint16_t login = service.port("login");
    RawClient one(login, "127.0.7.1");
    EXPECT_EQ(signIn(one, "!", "").result, 0);
    EXPECT_EQ(signIn(one, "!", "").result, 0);
    EXPECT_EQ(signIn(one, "!", "").result, kBusy) << "per connection";
    RawClient two(login, "127.0.7.2");
    EXPECT_EQ(signIn(two, "!", "").result, 0);
    EXPECT_EQ(signIn(two, "!", "").result, kBusy) << "per network";
    RawClient elsewhere(login, "127.0.8.1");
    EXPECT_EQ(signIn(elsewhere, "!", "").result, 0);
    EXPECT_EQ(service.stop(SIGTERM), 0);
  }
  ServiceProcess service({"max_guest_connections = 8\nmax_guest_connections_per_address = 4\n"});
  const uint16_t login = service.port("login");
  std::vector<std::unique_ptr<RawClient>> guests;
  auto guest = [&](const std::string& from) {
    guests.push_back(std::make_unique<RawClient>(login, from.c_str()));
    return signIn(*guests.back(), "!", "").result;
  };
  for (int i = 0; i < 4; ++i) EXPECT_EQ(guest("127.0.40." + std::to_string(1 + i)), 0) << i;
  EXPECT_EQ(guest("127.0.41.1"), 0);
  EXPECT_EQ(guest("127.0.41.2"), 0);
  EXPECT_EQ(guest("127.0.41.3"), kBusy) << "the last two are kept for networks holding none";
  EXPECT_EQ(guest("127.0.42.1"), 0) << service.log();
  EXPECT_EQ(guest("127.0.43.1"), 0) << service.log();
  EXPECT_EQ(guest("127.0.44.1"), kBusy) << "the share is full";
  EXPECT_NE(service.log().find("kept for networks holding none"), std::string::npos) << service.log();
  EXPECT_EQ(service.stop(SIGTERM), 0);
}

// Content-Length is plain digits, and a request with both a transfer coding
// and a length could be read two ways: both are refused, nothing stored.
TEST(LocalServiceLimits, AmbiguousPostLengthsAreRefused) {
  ServiceProcess service;
  const uint16_t web = service.port("http");
  for (const char* head : {"Content-Length: +3", "Content-Length: 3x", "Content-Length: -3", "Content-Length: 0x3",
                           "Content-Length:", "Transfer-Encoding: chunked\r\nContent-Length: 3",
                           "Content-Length: 3\r\nTransfer-Encoding: chunked"})
    EXPECT_EQ(httpExchange(web, std::string("POST /dumpreport.aspx HTTP/1.1\r\n") + head + "\r\n\r\nabc")
                  .rfind("HTTP/1.1 400", 0),
              0u)
        << head;
  EXPECT_EQ(filesIn(service.dir() / "crashreports"), 0u);
  EXPECT_EQ(
      httpExchange(web, "POST /dumpreport.aspx HTTP/1.1\r\nContent-Length:  3 \r\n\r\nabc").rfind("HTTP/1.1 200", 0),
      0u);
  EXPECT_EQ(service.stop(SIGTERM), 0);
}

// Uploads held open one byte short of their length cannot shut the forms
// that need no session: the room picture page reads nothing before it has
// checked the session, and a member's held uploads fill no more than his
// network's share of the bodies being received, so registrations and crash
// reports from elsewhere go on.
TEST(LocalServiceLimits, HeldUploadsLeaveRegistrationAndCrashReportsOpen) {
  // The whole bound as shipped; a network's share small enough for two pictures to pass it.
  ServiceProcess service({"http_pending_body_bytes_per_address = 300000\n"});
  const uint16_t web = service.port("http");
  // Two anonymous uploads as large as a POST may be, one byte short.
  RawClient first(web, "127.0.30.1"), second(web, "127.0.31.1");
  const std::size_t most = 4u << 20;
  holdPost(first, "/service/uploadRoomPic.php?rid=5001", most, most - 1);
  holdPost(second, "/service/uploadRoomPic.php?rid=5001", most, most - 1);
  EXPECT_TRUE(first.closedWithin(5s)) << "no session: refused before the body";
  EXPECT_TRUE(second.closedWithin(5s));
  EXPECT_EQ(registered(web, "while_held", "127.0.1.1"), "ok") << service.log().substr(0, 4000);
  EXPECT_EQ(httpExchange(web, postRequest("/dumpreport.aspx", "report"), "127.0.3.1").rfind("HTTP/1.1 200", 0), 0u);

  // A member's two uploads from one network: one is held, the other is past
  // the network's share (on a busy machine the service may read the second
  // before the first has all come, so either may be the one past it); the
  // others' forms are open meanwhile.
  RawClient lobby(service.port("login"));
  const SignIn alice = signIn(lobby, kAlice.account, kAlice.password);
  ASSERT_EQ(alice.result, 0);
  const std::string target = "/service/uploadRoomPic.php?rid=5001&sessionId=" + sessionHex(alice);
  RawClient held(web, "127.0.32.1"), past(web, "127.0.32.2");
  const std::size_t picture = 256 * 1024;
  ASSERT_TRUE(holdPost(held, target, picture, picture - 1));
  holdPost(past, target, picture, picture - 1);
  // The one refused is answered, then closed once its sender has had time
  // to read the answer; so both are read until one of them closes.
  bool pastClosed = false, heldClosed = false;
  for (const auto until = std::chrono::steady_clock::now() + 10s;
       !pastClosed && !heldClosed && std::chrono::steady_clock::now() < until;) {
    pastClosed = past.closedWithin(100ms);
    heldClosed = held.closedWithin(100ms);
  }
  EXPECT_NE(pastClosed, heldClosed) << "one upload past the network's share, the other still welcome";
  EXPECT_EQ(registered(web, "second_one", "127.0.4.1"), "ok");
  EXPECT_EQ(httpExchange(web, postRequest("/dumpreport.aspx", "report"), "127.0.5.1").rfind("HTTP/1.1 200", 0), 0u);
  const std::string log = service.log();
  EXPECT_NE(log.find("POST without a session to /service/uploadRoomPic.php"), std::string::npos) << log;
  EXPECT_NE(log.find("past http_pending_body_bytes_per_address"), std::string::npos) << log;
  EXPECT_EQ(service.stop(SIGTERM), 0);
}

namespace {

// A POST sent the way an uploader sends it: the head, then the whole body,
// then the answer read up to the close. A send that fails, or a reset at the
// end, is a broken connection to such a client, whatever the service had
// answered (a system that takes a reset as the end throws away what it had
// not read yet): nothing then.
std::string uploadThenRead(uint16_t web, const std::string& target, std::size_t size, const char* from) {
  RawClient client(web, from);
  const std::string head = "POST " + target + " HTTP/1.1\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n";
  if (!client.connected() || !client.send(std::vector<uint8_t>(head.begin(), head.end())))
    return "(broken while sending the head)";
  const std::vector<uint8_t> part(64 * 1024, 'u');
  for (std::size_t sent = 0; sent < size; sent += part.size())
    if (!client.send(std::vector<uint8_t>(part.begin(), part.begin() + std::min(part.size(), size - sent))))
      return "(broken after " + std::to_string(sent) + " bytes of the body)";
  const std::string answer = client.readToClose(20s);
  return client.wasReset() ? "(reset after " + std::to_string(answer.size()) + " bytes of the answer)" : answer;
}

}  // namespace

// An upload refused from its head alone (no session) or halfway (past its
// network's share of the bodies) gets its answer whole, every time, while
// its body is still coming: the service reads and drops the rest before it
// closes, so no reset throws the answer away.
TEST(LocalServiceLimits, RefusedUploadsAreAnsweredWhileTheirBodyComes) {
  ServiceProcess service({"http_pending_body_bytes_per_address = 100000\n"});
  const uint16_t web = service.port("http");
  RawClient lobby(service.port("login"));
  const SignIn alice = signIn(lobby, kAlice.account, kAlice.password);
  ASSERT_EQ(alice.result, 0);
  const std::string page = "/service/uploadRoomPic.php?rid=5001";
  const std::string withSession = page + "&sessionId=" + sessionHex(alice);
  struct Case {
    std::string target;
    std::size_t size;
    std::string status;
    std::string text;
  };
  const std::vector<Case> cases = {
      {page, 4u << 20, "HTTP/1.1 200", "参数错误"},                       // no session: from the head
      {withSession, 4u << 20, "HTTP/1.1 413", "请求过大"},                // too large: from the head
      {withSession, 256u << 10, "HTTP/1.1 503", "服务器忙，请稍后再试"},  // past the network's share: halfway
  };
  for (const Case& c : cases)
    for (int i = 0; i < 20; ++i) {
      const std::string from = "127.0.7" + std::to_string(i % 10) + ".1";
      const std::string answer = uploadThenRead(web, c.target, c.size, from.c_str());
      EXPECT_EQ(answer.substr(0, 12), c.status) << c.target << " try " << i << ": " << answer.substr(0, 200);
      // The whole answer: its text, and as many bytes after the head as it announced.
      const auto head = answer.find("\r\n\r\n");
      const auto length = answer.find("Content-Length: ");
      if (head == std::string::npos || length == std::string::npos) {
        ADD_FAILURE() << c.target << " try " << i << ": no whole answer";
        continue;
      }
      EXPECT_EQ(answer.size() - head - 4, std::stoul(answer.substr(length + 16))) << c.target << " try " << i;
      EXPECT_NE(answer.find(c.text, head), std::string::npos) << c.target << " try " << i << ": " << answer;
    }
  EXPECT_EQ(service.stop(SIGTERM), 0);
}

// Files are sent from disk as they are taken, a few per network at once: a
// thousand GETs from many networks whose readers never read leave the
// service's memory near where it was, and a reader that takes nothing for
// the write time-out is dropped (what it gets is cut short).
TEST(LocalServiceLimits, ReadersThatNeverReadAreDroppedAndCostLittle) {
  ServiceProcess service(
      {"max_connections = 1200\nmax_connections_per_address = 40\nlogin_reserved_connections = 50\n"
       "download_root = download\ndownloads_per_address = 2\nhttp_write_timeout_seconds = 2\n"});
  const std::size_t fileBytes = 8u << 20;
  fs::create_directories(service.dir() / "download");
  std::ofstream(service.dir() / "download" / "big.bin", std::ios::binary) << std::string(fileBytes, 'd');
  const uint16_t web = service.port("http");
  // The service's own memory once it has served a file.
  EXPECT_EQ(httpExchange(web, "GET /index.html HTTP/1.1\r\n\r\n").rfind("HTTP/1.1 200", 0), 0u);
  const std::size_t before = residentBytes(service.pid());

  auto first = neverReading(web, "127.0.60.1", "/download/big.bin");
  std::vector<std::unique_ptr<RawClient>> readers;
  for (int i = 0; i < 1000; ++i)
    readers.push_back(neverReading(web, "127.0." + std::to_string(61 + i % 47) + "." + std::to_string(1 + i / 47),
                                   "/download/big.bin"));
  // Every head is read: a request behind them all is answered (on a busy
  // machine perhaps only after a few tries).
  const auto asked = std::chrono::steady_clock::now();
  std::string behind;
  while (behind.rfind("HTTP/1.1 200", 0) != 0 && std::chrono::steady_clock::now() - asked < 30s)
    behind = httpExchange(web, "GET /index.html HTTP/1.1\r\n\r\n", "127.0.200.1");
  EXPECT_EQ(behind.rfind("HTTP/1.1 200", 0), 0u) << service.log().substr(0, 6000);
  const std::size_t held = residentBytes(service.pid());
  EXPECT_LT(held, before + (48u << 20)) << before << " -> " << held;

  // The first reader took nothing: dropped after the write time-out (the
  // first to be, having asked first), so reading now gets a cut file and the
  // end of the stream.
  EXPECT_TRUE(waitForLog(service, "took nothing for 2 s; dropped")) << service.log().substr(0, 4000);
  const std::string got = first->readToClose(10s);
  EXPECT_LT(got.size(), fileBytes) << "the reader was sent the whole file";
  readers.clear();
  EXPECT_EQ(httpExchange(web, "GET /index.html HTTP/1.1\r\n\r\n", "127.0.60.2").rfind("HTTP/1.1 200", 0), 0u);
  EXPECT_EQ(service.stop(SIGTERM), 0);
}

// Pages anyone may ask are rated per network: partner reports (the
// installation's and the partner sign-in's, together) a minute and trial
// accounts an hour (429 past them, nothing made or logged); another network
// is served.
TEST(LocalServiceLimits, PartnerReportsAndTrialAccountsAreRatedPerNetwork) {
  ServiceProcess service({"partner_reports_per_address = 3\ntrial_accounts_per_address = 2\n"});
  const uint16_t web = service.port("http");
  auto status = [&](const std::string& target, const char* from) {
    return httpExchange(web, "GET " + target + " HTTP/1.1\r\n\r\n", from).substr(0, 12);
  };
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(status("/zhuang.aspx?introducer=p" + std::to_string(i), "127.0.0.1"), "HTTP/1.1 200");
  EXPECT_EQ(status("/GetIntroducer/?useridx=nobody1&introducer=c", "127.0.0.1"), "HTTP/1.1 200");
  EXPECT_EQ(status("/zhuang.aspx?introducer=past", "127.0.0.2"), "HTTP/1.1 429");
  EXPECT_EQ(status("/GetIntroducer/?useridx=nobody2&introducer=c", "127.0.0.2"), "HTTP/1.1 429");
  EXPECT_EQ(status("/zhuang.aspx?introducer=elsewhere", "127.0.1.1"), "HTTP/1.1 200");
  EXPECT_EQ(status("/GetIntroducer/?useridx=nobody3&introducer=c", "127.0.1.1"), "HTTP/1.1 200");
  for (int i = 0; i < 2; ++i) EXPECT_EQ(status("/guest_info.aspx?guid=x", "127.0.0.1"), "HTTP/1.1 200");
  EXPECT_EQ(status("/guest_info.aspx?guid=x", "127.0.0.3"), "HTTP/1.1 429");
  EXPECT_EQ(status("/guest_info.aspx?guid=x", "127.0.1.1"), "HTTP/1.1 200");
  const std::string log = service.log();
  EXPECT_EQ(log.find("\"past\""), std::string::npos) << log;
  EXPECT_NE(log.find("\"nobody1\""), std::string::npos) << log;
  EXPECT_EQ(log.find("\"nobody2\""), std::string::npos) << log;
  EXPECT_NE(log.find("\"elsewhere\""), std::string::npos) << log;
  EXPECT_EQ(service.stop(SIGTERM), 0);
}

// Held POST heads on a page that needs a session cannot shut the rooms or
// the pages: a head without a member's session is answered from the head
// alone, without any of its body, and a connection whose body is still
// coming (or whose refusal is being sent) is among the first dropped to
// make room, so members sign in, enter their room and load pages while a
// network's worth of held heads from every network fill all the places the
// rooms and pages have (the web pages' share is as large here).
TEST(LocalServiceLimits, HeldPostHeadsAreAnsweredFromTheHeadAndLeaveTheRoomsOpen) {
  ServiceProcess service(
      {"max_sessions_per_account = 8\n"
       "max_connections = 800\nlogin_reserved_connections = 620\nmax_connections_per_address = 5\n"
       "handshake_timeout_seconds = 600\n"});
  const uint16_t web = service.port("http");
  const uint16_t login = service.port("login");
  RawClient holder(login, "127.0.250.1");
  const SignIn alice = signIn(holder, kAlice.account, kAlice.password);
  ASSERT_EQ(alice.result, 0);
  const std::string page = "/roomweb/vote.html?kfidx=20031&GUID={0A1B2C3D4E5F60718293A4B5C6D7E8F9}";
  struct Case {
    const char* what;
    std::string target;
    bool answered;  // from the head, without a body
  };
  const Case cases[] = {
      {"no session", page, true},
      {"a stale session", page + "&sessionid=00112233445566778899aabbccddeeff", true},
      {"a member's session", page + "&sessionid=" + sessionHex(alice), false},
  };
  // 36 networks, five heads each (the most one network may hold), each
  // announcing 256 bytes of body and sending none.
  std::vector<std::unique_ptr<RawClient>> held;
  for (int network = 0; network < 36; ++network)
    for (int i = 0; i < 5; ++i) {
      const std::string from = "127.0." + std::to_string(100 + network) + "." + std::to_string(1 + i);
      held.push_back(std::make_unique<RawClient>(web, from.c_str()));
      holdPost(*held.back(), cases[network % 3].target, 256, 0);
    }
  // Every head read: the last one without a session is answered.
  const std::string last = held[34 * 5 + 4]->readAnswer(5s);
  EXPECT_EQ(last.rfind("HTTP/1.1 200", 0), 0u) << last;

  // Members sign in and enter the room, pages load, beside them.
  std::vector<std::unique_ptr<RawClient>> members;
  EXPECT_EQ(membersEntered(service, 14, members), 14) << service.log().substr(0, 6000);
  int pages = 0;
  for (int i = 0; i < 14; ++i)
    pages += httpExchange(web, "GET /index.html HTTP/1.1\r\n\r\n", ("127.0.3" + std::to_string(i) + ".1").c_str())
                 .rfind("HTTP/1.1 200", 0) == 0;
  EXPECT_EQ(pages, 14) << service.log().substr(0, 6000);

  // Each head without a member's session got its answer, none of its body sent.
  std::map<std::string, int> answers;
  for (std::size_t i = 0; i < held.size(); ++i) {
    if (!cases[(i / 5) % 3].answered) continue;
    const std::string answer = held[i]->readAnswer(5s);
    ++answers[answer.rfind("HTTP/1.1 200", 0) == 0 && answer.ends_with("请先登录后再评价") ? "answered"
                                                                                           : answer.substr(0, 40)];
  }
  EXPECT_EQ(answers, (std::map<std::string, int>{{"answered", 120}})) << service.log().substr(0, 4000);
  const std::string log = service.log();
  EXPECT_NE(log.find("POST without a session to /roomweb/vote.html"), std::string::npos) << log.substr(0, 4000);
  EXPECT_EQ(service.stop(SIGTERM), 0);
}

// Slow downloads from many networks, each network at its bound of files,
// take no more than half of the web pages' places: pages are answered at
// the first try beside them, and members enter their room.
TEST(LocalServiceLimits, SlowDownloadsFromManyNetworksLeaveThePagesAndRoomsAnswered) {
  ServiceProcess service(
      {"download_root = download\nhttp_write_timeout_seconds = 120\n"
       "handshake_timeout_seconds = 600\n"});
  fs::create_directories(service.dir() / "download");
  std::ofstream(service.dir() / "download" / "big.bin", std::ios::binary) << std::string(8u << 20, 'd');
  const uint16_t web = service.port("http");
  // 120 networks of 40 wide networks, eight readers each
  // (downloads_per_address), none reading.
  std::vector<std::unique_ptr<RawClient>> readers;
  for (int network = 0; network < 120; ++network)
    for (int i = 0; i < 8; ++i)
      readers.push_back(neverReading(
          web,
          "127." + std::to_string(60 + network / 3) + "." + std::to_string(network % 3) + "." + std::to_string(1 + i),
          "/download/big.bin"));
  // The files that are being sent fill what they may: the next is refused.
  ASSERT_TRUE(waitForLog(service, "files being sent at their bound")) << service.log().substr(0, 4000);
  std::map<std::string, int> pages;
  for (int i = 0; i < 10; ++i)
    ++pages[httpExchange(web, "GET /index.html HTTP/1.1\r\n\r\n", ("127.0.20" + std::to_string(i) + ".1").c_str())
                .substr(0, 12)];
  EXPECT_EQ(pages, (std::map<std::string, int>{{"HTTP/1.1 200", 10}})) << service.log().substr(0, 6000);
  RawClient lobby(service.port("login"), "127.0.2.1"), room(service.port("room.7"), "127.0.2.1");
  EXPECT_TRUE(enteredRoom(lobby, room, kBob)) << service.log().substr(0, 6000);
  EXPECT_NE(service.log().find("files being sent at their bound"), std::string::npos) << service.log().substr(0, 4000);
  readers.clear();
  EXPECT_EQ(service.stop(SIGTERM), 0);
}

namespace {

// The connection is still served: its heartbeat is answered (whatever
// notices come before the answer).
bool stillServed(RawClient& client) { return client.ask(E_MSG_HEART_BEAT_REQ, MSG_HEART_BEAT_REQ{}).record != nullptr; }

}  // namespace

// A session ends with its connection, and only then: bob stays signed in on
// one connection while he signs in and out again elsewhere, more often than
// the account keeps sessions; the first connection's session still asks for
// rooms and enters them.
TEST(LocalServiceSessions, SignInsEndedElsewhereLeaveTheSessionInUseWhole) {
  ServiceProcess service;
  const uint16_t login = service.port("login");
  RawClient first(login, "127.0.0.1");
  const SignIn bob = signIn(first, kBob.account, kBob.password);
  ASSERT_EQ(bob.result, 0);
  for (int i = 0; i < 8; ++i) {
    RawClient second(login, "127.0.5.1");
    ASSERT_EQ(signIn(second, kBob.account, kBob.password).result, 0) << i << "\n" << service.log();
    // Changing the user on the same connection ends its session as well.
    ASSERT_EQ(signIn(second, kAlice.account, kAlice.password).result, 0) << i;
  }
  std::vector<std::unique_ptr<RawClient>> rooms;
  EXPECT_EQ(enterRoom(first, bob, kOpenRoom, rooms), 0) << service.log();
  EXPECT_TRUE(stillServed(first));
  EXPECT_EQ(service.stop(SIGTERM), 0);
}

// A cap refuses the one act past it and ends nothing: an account past its
// connections (lobby and rooms) is refused its newest room, again when its
// room tries again, while every connection it holds stays. Once a room is
// left, the refused one enters.
TEST(LocalServiceSessions, PastItsConnectionCapAnAccountsNewestEntryIsRefusedOnce) {
  // One session an account: four connections, its lobby and three rooms.
  ServiceProcess service({"max_sessions_per_account = 1\n", 0, crowdSeed(0, 4)});
  const uint16_t login = service.port("login");
  RawClient lobby(login, "127.0.0.1");
  const SignIn alice = signIn(lobby, kAlice.account, kAlice.password);
  ASSERT_EQ(alice.result, 0);
  std::vector<std::unique_ptr<RawClient>> rooms;
  for (int roomId : {5001, 5003, 5004}) ASSERT_EQ(enterRoom(lobby, alice, roomId, rooms), 0) << roomId;
  const size_t held = rooms.size();
  EXPECT_EQ(enterRoom(lobby, alice, 5005, rooms), kBusyAnswer) << "the entry past the cap";
  // The room logs in again by itself: refused again, and nothing is dropped.
  EXPECT_EQ(enterRoom(lobby, alice, 5005, rooms), kBusyAnswer);
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(stillServed(lobby)) << service.log();
  for (size_t i = 0; i < held; ++i) EXPECT_TRUE(stillServed(*rooms[i])) << "room " << i << "\n" << service.log();
  const std::string log = service.log();
  EXPECT_EQ(log.find("its oldest"), std::string::npos) << log;
  EXPECT_NE(log.find("max_sessions_per_account"), std::string::npos) << log;
  // A room left gives its place back.
  rooms[0]->close();
  int32_t entered = -1;
  for (int i = 0; i < 50 && entered != 0; ++i) {
    std::this_thread::sleep_for(20ms);
    entered = enterRoom(lobby, alice, 5005, rooms);
  }
  EXPECT_EQ(entered, 0) << service.log();
  EXPECT_EQ(service.stop(SIGTERM), 0);
}

// Accounts cost little: many of them, each signed in four times from many
// networks and held, must not take every place. Signed-in connections are
// bounded per network and per wide network, a share of the places stays for
// guests and some for connections that have not signed in yet: a member and
// a guest from elsewhere sign in beside them, and the member enters a room.
TEST(LocalServiceLimits, ManyAccountsHeldFromManyNetworksLeaveSignInOpen) {
  ServiceProcess service(
      {"max_connections = 80\nlogin_reserved_connections = 10\nmax_connections_per_address = 6\n"
       "max_guest_connections = 20\nhandshake_timeout_seconds = 600\nframe_timeout_seconds = 600\n"
       "max_connections_per_wide_network = 20\nmax_guest_connections_per_wide_network = 5\n",
       0, crowdSeed(60, 0)});
  const uint16_t login = service.port("login");
  // 24 networks in two wide networks; every account signs in four times,
  // from four of them.
  std::vector<std::string> networks;
  for (int i = 0; i < 24; ++i) networks.push_back("127." + std::to_string(150 + i / 12) + "." + std::to_string(i % 12));
  std::vector<std::unique_ptr<RawClient>> held;
  int signedIn = 0;
  for (int a = 1; a <= 60; ++a)
    for (int s = 0; s < 4; ++s) {
      const std::string from = networks[(a * 4 + s) % networks.size()] + "." + std::to_string(1 + a % 200);
      auto client = std::make_unique<RawClient>(login, from.c_str());
      if (client->connected() && signIn(*client, "m" + std::to_string(a), "pw").result == 0) ++signedIn;
      held.push_back(std::move(client));
    }
  EXPECT_GT(signedIn, 30) << "the accounts hold their places";
  RawClient member(login, "127.0.3.1");
  const SignIn alice = signIn(member, kAlice.account, kAlice.password);
  EXPECT_EQ(alice.result, 0) << service.log().substr(0, 8000);
  RawClient guest(login, "127.0.4.1");
  EXPECT_EQ(signIn(guest, "!", "").result, 0) << service.log().substr(0, 8000);
  std::vector<std::unique_ptr<RawClient>> rooms;
  EXPECT_EQ(enterRoom(member, alice, kOpenRoom, rooms, "127.0.3.1"), 0);
  EXPECT_EQ(service.stop(SIGTERM), 0);
}

// Whoever guesses a member's password, from many networks, from names made
// up on one network or from the member's own shared address, the member
// with the right password signs in: from his usual address and machine,
// from a new address on a new machine, and from the guessers' network on a
// machine of his own. The guessers wait.
TEST(LocalServiceLimits, TheRightPasswordSignsInWhileItIsGuessed) {
  struct Case {
    const char* name;
    std::function<std::string(int)> from;  // the guesser's i-th try
    std::function<std::string(int)> account;
    const char* memberFrom;  // where the member then signs in from
    const char* machine;     // on which machine ("bob-pc" is his usual one)
  };
  auto bob = [](int) { return std::string(kBob.account); };
  const std::vector<Case> cases{
      {"many networks, a new address", [](int i) { return "127.160." + std::to_string(i % 200) + ".7"; }, bob,
       "127.0.77.1", "friends-pc"},
      {"many networks, his usual address", [](int i) { return "127.160." + std::to_string(i % 200) + ".7"; }, bob,
       "127.0.0.1", "bob-pc"},
      {"his own shared address", [](int) { return std::string("127.0.0.1"); }, bob, "127.0.0.1", "bob-pc"},
      {"made-up names on his new network", [](int) { return std::string("127.0.9.9"); },
       [](int i) { return "nobody" + std::to_string(i); }, "127.0.9.200", "new-pc"},
      {"his name on a network he visits, on his own machine", [](int) { return std::string("127.0.9.9"); }, bob,
       "127.0.9.200", "bob-pc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServiceProcess service({kGuessedSettings});
    const uint16_t login = service.port("login");
    {
      RawClient usual(login, "127.0.0.1");
      ASSERT_EQ(signIn(usual, kBob.account, kBob.password, "bob-pc").result, 0) << "bob's usual address and machine";
    }
    int busy = 0;
    for (int i = 0; i < 400; ++i) {
      RawClient guesser(login, c.from(i).c_str());
      const int32_t result = signIn(guesser, c.account(i), "guess" + std::to_string(i), "guesser-pc").result;
      ASSERT_NE(result, 0) << i;
      if (result == kBusyAnswer) ++busy;
    }
    EXPECT_GE(busy, 150) << "the guessers wait";
    for (int attempt = 0; attempt < 3; ++attempt) {
      RawClient member(login, c.memberFrom);
      EXPECT_EQ(signIn(member, kBob.account, kBob.password, c.machine).result, 0) << attempt << "\n"
                                                                                  << service.log().substr(0, 6000);
    }
    EXPECT_EQ(service.stop(SIGTERM), 0);
  }
}

// One member's uploads held open one byte short, from many networks, fill
// no more than the member's share of the bodies being received: a
// registration from a quiet network goes through beside them.
TEST(LocalServiceLimits, HeldUploadsOfOneMemberOnManyNetworksLeaveRegistrationOpen) {
  ServiceProcess service;  // the bodies' bounds as shipped
  const uint16_t web = service.port("http");
  RawClient lobby(service.port("login"));
  const SignIn alice = signIn(lobby, kAlice.account, kAlice.password);
  ASSERT_EQ(alice.result, 0);
  // Sixteen uploads from eight networks, two each.
  std::vector<std::string> from;
  for (int i = 0; i < 16; ++i) from.push_back("127.0." + std::to_string(90 + i / 2) + "." + std::to_string(1 + i % 2));
  std::vector<std::unique_ptr<RawClient>> uploads;
  holdRoomPictures(web, alice, 512 * 1024, from, uploads);
  int refused = 0;
  for (auto& upload : uploads) refused += upload->closedWithin(2s) ? 1 : 0;
  EXPECT_EQ(refused, 14) << "two pictures fill the member's share";
  EXPECT_EQ(registered(web, "quiet_one", "127.0.1.1"), "ok") << service.log().substr(0, 4000);
  EXPECT_NE(service.log().find("POST bodies of member 20001"), std::string::npos) << service.log().substr(0, 4000);
  EXPECT_EQ(service.stop(SIGTERM), 0);
}

// Bodies that make no progress keep no place another body needs: uploads
// of many members from many networks, each within its shares and all
// together filling the bodies' bound, stop one byte short; a registration
// from a quiet network then takes the place of one of them (answered 503).
TEST(LocalServiceLimits, StalledUploadsGiveTheirPlacesToBodiesThatCome) {
  ServiceProcess service({"", 0, crowdSeed(16, 0)});
  const uint16_t web = service.port("http");
  const std::size_t picture = 512 * 1024;
  std::vector<std::unique_ptr<RawClient>> lobbies, uploads;
  for (int i = 0; i < 16; ++i) {
    lobbies.push_back(std::make_unique<RawClient>(service.port("login")));
    const SignIn member = signIn(*lobbies.back(), "m" + std::to_string(i + 1), "pw");
    ASSERT_EQ(member.result, 0) << i;
    // Two networks of each of eight wide networks.
    const std::string from = "127." + std::to_string(120 + i / 2) + "." + std::to_string(i % 2) + ".1";
    uploads.push_back(std::make_unique<RawClient>(web, from.c_str()));
    ASSERT_TRUE(holdPost(*uploads.back(), "/service/uploadRoomPic.php?rid=5001&sessionId=" + sessionHex(member),
                         picture, picture - 1));
  }
  std::this_thread::sleep_for(11s);
  for (auto& upload : uploads) EXPECT_FALSE(upload->closedNow()) << "every upload is held";
  EXPECT_EQ(registered(web, "quiet_two", "127.0.1.1"), "ok") << service.log().substr(0, 4000);
  int dropped = 0;
  for (auto& upload : uploads) dropped += upload->readAnswer(1s).rfind("HTTP/1.1 503", 0) == 0 ? 1 : 0;
  EXPECT_EQ(dropped, 1);
  EXPECT_NE(service.log().find("its place went to another body"), std::string::npos) << service.log().substr(0, 4000);
  EXPECT_EQ(service.stop(SIGTERM), 0);
}

// Downloads held by readers that take nothing, from many networks each at
// its bound of files: a few networks cannot take every place. Networks of
// one wide network hold a quarter of the downloads at most, and a download
// whose reader has taken nothing for a while gives its place to a new one:
// a quiet network's download is served, whole.
TEST(LocalServiceLimits, HeldDownloadsFromManyNetworksLeaveAQuietNetworksDownloadServed) {
  struct Case {
    const char* what;
    std::function<std::string(int network, int reader)> from;
    std::chrono::seconds wait;  // before the quiet network asks, once the readers are at their bound
  };
  const Case cases[] = {
      {"sixteen networks of one wide network",
       [](int n, int r) { return "127.0." + std::to_string(60 + n) + "." + std::to_string(1 + r); }, 0s},
      {"sixteen networks of eight wide networks",
       [](int n, int r) {
         return "127." + std::to_string(100 + n / 2) + "." + std::to_string(n % 2) + "." + std::to_string(1 + r);
       },
       11s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ServiceProcess service({"download_root = download\n"});  // the downloads' bounds as shipped
    fs::create_directories(service.dir() / "download");
    std::ofstream(service.dir() / "download" / "big.bin", std::ios::binary) << std::string(8u << 20, 'd');
    const std::size_t small = 256 * 1024;
    std::ofstream(service.dir() / "download" / "small.bin", std::ios::binary) << std::string(small, 's');
    const uint16_t web = service.port("http");
    std::vector<std::unique_ptr<RawClient>> readers;
    for (int network = 0; network < 16; ++network)
      for (int r = 0; r < 8; ++r) readers.push_back(neverReading(web, c.from(network, r), "/download/big.bin"));
    // Every request read: some were past a bound.
    ASSERT_TRUE(waitForLog(service, "at their bound")) << service.log().substr(0, 4000);
    std::this_thread::sleep_for(c.wait);
    const std::string got = httpExchange(web, "GET /download/small.bin HTTP/1.1\r\n\r\n", "127.210.0.1");
    EXPECT_EQ(got.rfind("HTTP/1.1 200", 0), 0u) << got.substr(0, 200) << "\n" << service.log().substr(0, 6000);
    EXPECT_EQ(got.size() - got.find("\r\n\r\n") - 4, small);
    readers.clear();
    EXPECT_EQ(service.stop(SIGTERM), 0);
  }
}

// Guests from many networks of a few wide networks, one each, cannot shut
// out guests from quiet networks: the guests' last places are kept for
// networks of wide networks that hold little.
TEST(LocalServiceLimits, GuestsFromManyNetworksLeavePlacesForQuietNetworks) {
  // The guests' bounds as shipped, and guest ids for them all.
  const std::string seed = seedWithGuestIds(400);
  ServiceProcess service(
      {"max_guest_connections = 250\nmax_guest_connections_per_address = 16\n"
       "max_connections_per_wide_network = 250\nmax_guest_connections_per_wide_network = 62\n",
       0, seed});
  const uint16_t login = service.port("login");
  std::vector<std::unique_ptr<RawClient>> guests;
  auto guest = [&](const std::string& from) {
    guests.push_back(std::make_unique<RawClient>(login, from.c_str()));
    return signIn(*guests.back(), "!", "").result;
  };
  // 250 networks of five wide networks.
  int held = 0;
  for (int n = 0; n < 250; ++n)
    held += guest("127." + std::to_string(170 + n / 50) + "." + std::to_string(n % 50) + ".1") == 0 ? 1 : 0;
  EXPECT_GT(held, 150);
  int quiet = 0;
  for (int n = 0; n < 6; ++n) quiet += guest("127.99." + std::to_string(n) + ".1") == 0 ? 1 : 0;
  EXPECT_EQ(quiet, 6) << service.log().substr(0, 6000);
  EXPECT_NE(service.log().find("kept for wide networks holding fewer than"), std::string::npos);
  EXPECT_EQ(service.stop(SIGTERM), 0);
}

// Trial accounts taken from many networks of a few wide networks, each at
// its rate, leave accounts for a quiet network.
TEST(LocalServiceLimits, TrialAccountsTakenFromManyNetworksLeaveSomeForQuietNetworks) {
  ServiceProcess service({"trial_accounts_per_address = 5\n"});  // as shipped
  const uint16_t web = service.port("http");
  auto account = [&](const std::string& from) {
    const std::string answer = httpExchange(web, "GET /guest_info.aspx?guid=x HTTP/1.1\r\n\r\n", from.c_str());
    return answer.rfind("HTTP/1.1 200", 0) == 0 && answer.find("<account id=") != std::string::npos;
  };
  // 44 networks of eleven wide networks, five accounts each.
  int taken = 0;
  for (int n = 0; n < 44; ++n)
    for (int i = 0; i < 5; ++i)
      taken += account("127." + std::to_string(180 + n / 4) + "." + std::to_string(n % 4) + ".1") ? 1 : 0;
  EXPECT_GT(taken, 150);
  EXPECT_TRUE(account("127.99.0.1")) << service.log().substr(0, 4000);
  EXPECT_EQ(service.stop(SIGTERM), 0);
}

// Friend requests: one asked again and again while it waits reaches the
// receiver once, and new ones are rated per asker and per receiver (a
// minute each; "system busy" past them, nothing asked).
TEST(LocalServiceLimits, FriendRequestsAreAskedOnceAndRated) {
  ServiceProcess service(
      {"contact_requests_per_member = 10\ncontact_requests_per_receiver = 10\n", 0, crowdSeed(12, 0)});
  const uint16_t login = service.port("login");
  RawClient alice(login), bob(login);
  ASSERT_EQ(signIn(alice, kAlice.account, kAlice.password).result, 0);
  ASSERT_EQ(signIn(bob, kBob.account, kBob.password).result, 0);
  // The contact-add questions pushed to the client within the time, per asker.
  auto questions = [](RawClient& client, std::chrono::milliseconds within) {
    std::map<uint32_t, int> asked;
    records::DecodedFrame frame;
    while (client.nextFrame(frame, within)) {
      const auto* push = dynamic_cast<const MSG_PUSH_NOTIFY*>(frame.record.get());
      if (push && push->values0[0] == 512u && push->values0[1] == uint32_t(E_MSG_CONTACT_ADD_REQ))
        ++asked[push->values0[2]];
    }
    return asked;
  };
  auto ask = [](RawClient& asker, long long target) {
    MSG_CONTACT_ADD_REQ add;
    add.targetId = target;
    return asker.ask(E_MSG_CONTACT_ADD_REQ, add).as<MSG_CONTACT_ADD_RES>().result;
  };
  // A burst of 300 of alice's requests to bob: all answered, one question.
  MSG_CONTACT_ADD_REQ add;
  add.targetId = kBob.id;
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(alice.send(E_MSG_CONTACT_ADD_REQ, add));
  int answered = 0;
  records::DecodedFrame frame;
  while (answered < 300 && alice.nextFrame(frame, 5s))
    if (frame.head.type == E_MSG_CONTACT_ADD_RES) ++answered;
  EXPECT_EQ(answered, 300);
  EXPECT_EQ(questions(bob, 1s), (std::map<uint32_t, int>{{uint32_t(kAlice.id), 1}}));

  // Twelve members ask bob: nine more fit his rate.
  std::vector<std::unique_ptr<RawClient>> members;
  std::map<int32_t, int> results;
  for (int i = 1; i <= 12; ++i) {
    members.push_back(std::make_unique<RawClient>(login));
    ASSERT_EQ(signIn(*members.back(), "m" + std::to_string(i), "pw").result, 0);
    ++results[ask(*members.back(), kBob.id)];
  }
  EXPECT_EQ(results, (std::map<int32_t, int>{{0, 9}, {kBusyAnswer, 3}}));
  std::map<uint32_t, int> expected;
  for (int i = 1; i <= 9; ++i) expected[uint32_t(30000 + i)] = 1;
  EXPECT_EQ(questions(bob, 1s), expected);
  // Alice asks the twelve: nine more fit her rate.
  results.clear();
  for (int i = 1; i <= 12; ++i) ++results[ask(alice, 30000 + i)];
  EXPECT_EQ(results, (std::map<int32_t, int>{{0, 9}, {kBusyAnswer, 3}}));
  EXPECT_NE(service.log().find("past the friend requests' rate"), std::string::npos) << service.log();
  EXPECT_EQ(service.stop(SIGTERM), 0);
}
