// The pages a client fetches beside its sessions, over real sockets: the
// partner install report, the favourite rooms of a signed-in member, the VIP
// payment page, and the paced downloads of the game packages.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "Handshake.h"
#include "HttpGet.h"
#include "ServiceProcess.h"
#include "SessionClient.h"

using namespace service_test;

namespace {

constexpr int kPaceMs = 1200;

class MemberPages : public ::testing::Test {
 protected:
  void TearDown() override {
    if (service.running()) EXPECT_EQ(service.stop(SIGTERM), 0) << service.log();
  }
  // The status line and the body of a GET.
  std::pair<std::string, std::string> Get(const std::string& target) {
    return httpStatusAndBody(service.port("http"), target);
  }
  // The session key of a fresh sign-in, as the client writes it in pages.
  std::string SessionOf(SessionClient& lobby, const TestAccount& who) {
    EXPECT_TRUE(lobby.connect());
    const SignIn signin = signIn(lobby, who.account, who.password);
    EXPECT_EQ(signin.result, 0);
    std::string key;
    for (std::uint8_t b : signin.sessionKey) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", b);
      key += hex;
    }
    return key;
  }
  ServiceProcess service{ServiceOptions{"download_root = download\ndownload_pace_ms = " + std::to_string(kPaceMs)}};
};

TEST_F(MemberPages, ThePartnerReportIsAcceptedAndKept) {
  const auto [status, answer] = Get("/zhuang.aspx?introducer=hz_union&mac_dz=00-1A-2B-3C-4D-5E&setup=s7&bind=b2");
  EXPECT_EQ(status, "HTTP/1.1 200 OK");
  EXPECT_EQ(answer, "1");
  // Kept in the service's log (written before the answer went out) as one
  // short line: the channel.
  const std::string kept = "partner report: channel \"hz_union\"\n";
  bool logged = false;
  for (int i = 0; i < 200 && !logged; ++i) {
    logged = service.log().find(kept) != std::string::npos;
    if (!logged) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(logged) << service.log();
  EXPECT_EQ(service.log().find("00-1A-2B-3C-4D-5E"), std::string::npos) << "the line is the channel's only";
  // Only the partner and the machine, as a report without setup or bind names.
  EXPECT_EQ(Get("/zhuang.aspx?introducer=hz_union&mac_dz=").second, "1");
  // No partner named: not accepted (the client tries again, then gives up).
  EXPECT_EQ(Get("/zhuang.aspx?introducer=&mac_dz=00-1A").second, "0");
}

// The answers the room turns into its tips: 1 done, 2 already so, 3 no such
// room, 0 failed (no signed-in member).
TEST_F(MemberPages, FavouriteRoomsAreAddedListedAndRemovedPerMember) {
  SessionClient aliceLobby(service.port("login"));
  SessionClient bobLobby(service.port("login"));
  const std::string alice = SessionOf(aliceLobby, kAlice);
  const std::string bob = SessionOf(bobLobby, kBob);
  struct Case {
    std::string target;
    std::string answer;
  };
  const Case cases[] = {
      {"/collect.html?rid=5001&sessionId=" + alice, "1"},
      {"/collect.html?rid=5001&sessionId=" + alice, "2"},
      {"/collect.html?rid=5002&sessionId=" + alice, "1"},
      {"/collect.html?rid=9999&sessionId=" + alice, "3"},
      {"/collect.html?rid=abc&sessionId=" + alice, "3"},
      {"/collect.html?rid=5001&sessionId=00112233445566778899aabbccddeeff", "0"},
      {"/collect.html?rid=5001", "0"},
      {"/collect.html?del=1&delrid=5002&sessionId=" + bob + "&usrid=20002", "2"},
      {"/collect.html?del=1&delrid=5002&sessionId=" + alice + "&usrid=20001", "1"},
      {"/collect.html?del=1&delrid=5002&sessionId=" + alice + "&usrid=20001", "2"},
      {"/collect.html?del=1&delrid=9999&sessionId=" + alice + "&usrid=20001", "3"},
  };
  for (const Case& c : cases) {
    const auto [status, answer] = Get(c.target);
    EXPECT_EQ(status, "HTTP/1.1 200 OK") << c.target;
    EXPECT_EQ(answer, c.answer) << c.target;
  }
  // The hall's "我的收藏" page lists the member's own favourites as room links.
  const std::string mine = Get("/collect.html?list=1&sessionId=" + alice + "&guid=x").second;
  EXPECT_NE(mine.find("我的收藏"), std::string::npos) << mine;
  EXPECT_NE(mine.find("roomid=5001&"), std::string::npos) << mine;
  EXPECT_NE(mine.find("星光大道"), std::string::npos) << mine;
  EXPECT_EQ(mine.find("roomid=5002&"), std::string::npos) << "a removed favourite is still listed: " << mine;
  const std::string bobs = Get("/collect.html?list=1&sessionId=" + bob).second;
  EXPECT_EQ(bobs.find("roomid=5001&"), std::string::npos) << "another member's favourites are shown: " << bobs;
  EXPECT_NE(bobs.find("还没有收藏的房间"), std::string::npos) << bobs;
  EXPECT_NE(Get("/collect.html?list=1").second.find("请先登录"), std::string::npos);
}

TEST_F(MemberPages, TheVipPaymentPageIsServed) {
  const auto [status, page] = Get("/Pay/PayVip");
  EXPECT_EQ(status, "HTTP/1.1 200 OK");
  EXPECT_NE(page.find("<title>开通VIP会员</title>"), std::string::npos) << page;
  EXPECT_NE(page.find("会员表情"), std::string::npos) << page;
}

// A file under /download/ comes whole, but spread over the pace; the rest of
// a cut download too; a missing one is 404 at once.
TEST_F(MemberPages, DownloadsArePacedAndComeWhole) {
  std::filesystem::create_directories(service.dir() / "download");
  std::string content;
  for (int i = 0; i < 3000; ++i) content += static_cast<char>('a' + i % 26);
  std::ofstream(service.dir() / "download" / "GameSetup.exe", std::ios::binary) << content;

  const auto started = std::chrono::steady_clock::now();
  const auto [status, body] = Get("/download/GameSetup.exe");
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(status, "HTTP/1.1 200 OK");
  EXPECT_EQ(body, content);
  EXPECT_GE(took, std::chrono::milliseconds(kPaceMs * 8 / 10)) << "the download was not paced";

  const std::string ranged = [&] {
    namespace asio = boost::asio;
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"), service.port("http")});
    asio::write(socket,
                asio::buffer(std::string("GET /download/GameSetup.exe HTTP/1.1\r\nRange: bytes=2990-\r\n\r\n")));
    std::string response;
    std::array<char, 4096> buf{};
    boost::system::error_code ec;
    while (!ec) response.append(buf.data(), socket.read_some(asio::buffer(buf), ec));
    return response;
  }();
  EXPECT_EQ(ranged.substr(0, ranged.find("\r\n")), "HTTP/1.1 206 Partial Content");
  EXPECT_EQ(ranged.substr(ranged.find("\r\n\r\n") + 4), content.substr(2990));

  const auto missingStart = std::chrono::steady_clock::now();
  EXPECT_EQ(Get("/download/none.exe").first, "HTTP/1.1 404 Not Found");
  EXPECT_LT(std::chrono::steady_clock::now() - missingStart, std::chrono::milliseconds(kPaceMs));
}

}  // namespace
