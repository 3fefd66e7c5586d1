// The web pages' shares over real sockets on 127.0.0.1, with the limits as
// shipped: downloads whose readers take a segment now and then, and uploads
// of one member held one byte short from many networks, beside the
// downloads and registrations of quiet networks.
#include "RawClient.h"
#include "ServiceProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace service_test;
using namespace std::chrono_literals;

namespace {

// The downloads as local.conf ships them: each file spread over 2.5 s.
constexpr const char* kShippedDownloads = "download_root = download\ndownload_pace_ms = 2500\n";

// A file of the download folder, of that many bytes.
void downloadFile(ServiceProcess& service, const std::string& name, std::size_t bytes) {
  fs::create_directories(service.dir() / "download");
  std::ofstream(service.dir() / "download" / name, std::ios::binary) << std::string(bytes, 'd');
}

// Readers that each take one segment (1460 bytes, or `bytes`) every `every`, on a
// thread of their own until they are stopped, each asking again at once when
// it is refused or cut off: each download stays "taking something", far
// below any real reader's rate, and every place one of them leaves is asked
// for again.
class Tricklers {
 public:
  Tricklers(uint16_t web, std::vector<std::string> from, std::string target, std::chrono::milliseconds every,
            std::size_t bytes = 1460)
      : m_web(web), m_from(std::move(from)), m_target(std::move(target)) {
    for (const std::string& address : m_from) m_readers.push_back(ask(address));
    m_thread = std::thread([this, every, bytes] {
      while (!m_stop) {
        for (std::size_t i = 0; i < m_readers.size(); ++i) {
          const long n = m_readers[i]->takeSome(bytes);
          if (n > 0) m_taken += std::size_t(n);
          if (n < 0) {
            m_readers[i] = ask(m_from[i]);
            ++m_asked;
          }
        }
        std::this_thread::sleep_for(every);
      }
    });
  }
  ~Tricklers() {
    m_stop = true;
    m_thread.join();
  }
  std::size_t taken() const { return m_taken; }
  std::size_t askedAgain() const { return m_asked; }

 private:
  std::unique_ptr<RawClient> ask(const std::string& from) const {
    auto reader = std::make_unique<RawClient>(m_web, from.c_str(), /*smallWindow=*/true, 1460);
    const std::string get = "GET " + m_target + " HTTP/1.1\r\n\r\n";
    reader->send(std::vector<uint8_t>(get.begin(), get.end()));
    return reader;
  }

  uint16_t m_web;
  std::vector<std::string> m_from;
  std::string m_target;
  std::vector<std::unique_ptr<RawClient>> m_readers;
  std::atomic<bool> m_stop{false};
  std::atomic<std::size_t> m_taken{0}, m_asked{0};
  std::thread m_thread;
};

// The answer's status line and how many bytes of body came after its head.
std::pair<std::string, std::size_t> statusAndBodySize(const std::string& answer) {
  const auto head = answer.find("\r\n\r\n");
  return {answer.substr(0, answer.find("\r\n")), head == std::string::npos ? 0 : answer.size() - head - 4};
}

}  // namespace

// Downloads from many networks, each of a wide network of its own and each
// at its bound of files, whose readers take one segment every half second
// (each paced part of the file is taken within seconds, so a reader is
// never "idle") and ask again whenever they are refused or cut off: a quiet
// network's downloads are served whole beside them, at the first try. The
// networks that hold some leave an eighth of the places to networks that
// hold none; when networks that hold one each have taken those too, the
// readers below the least rate give theirs up (and the quiet downloads,
// taken as they come, keep theirs while the others ask again).
TEST(LocalServiceHttpLimits, TricklingDownloadsFromManyNetworksLeaveQuietNetworksDownloadsServed) {
  struct Case {
    const char* what;
    int single;                 // networks that hold one download each, besides the sixteen that hold eight
    std::chrono::seconds wait;  // before the quiet networks ask
  };
  // A trickling reader's first allowance (3 s of the least rate, 4096
  // bytes a second) lasts about 12 s at the 2920 bytes a second it takes.
  for (const Case& c :
       {Case{"sixteen networks at their bound", 0, 0s}, Case{"and forty networks of one download each", 40, 15s}}) {
    SCOPED_TRACE(c.what);
    ServiceProcess service({kShippedDownloads});
    const std::size_t size = 900 * 1024;  // as large as the game browser's package
    downloadFile(service, "setup.exe", size);
    const uint16_t web = service.port("http");
    std::vector<std::string> from;
    for (int network = 0; network < 16; ++network)
      for (int r = 0; r < 8; ++r)
        from.push_back("127." + std::to_string(100 + network) + ".0." + std::to_string(1 + r));
    for (int network = 0; network < c.single; ++network)
      from.push_back("127." + std::to_string(130 + network) + ".0.1");
    Tricklers held(web, from, "/download/setup.exe", 500ms);
    // Every request read: the places are at their bound.
    ASSERT_TRUE(waitForLog(service, "files being sent at their bound")) << service.log().substr(0, 6000);
    std::this_thread::sleep_for(c.wait);
    std::map<std::string, int> served;
    for (int i = 0; i < 4; ++i) {
      const auto [status, bytes] = statusAndBodySize(httpExchange(web, "GET /download/setup.exe HTTP/1.1\r\n\r\n",
                                                                  ("127.210." + std::to_string(i) + ".1").c_str()));
      ++served[status + (bytes == size ? " whole" : " cut at " + std::to_string(bytes))];
    }
    EXPECT_EQ(served, (std::map<std::string, int>{{"HTTP/1.1 200 OK whole", 4}})) << service.log().substr(0, 6000);
    if (c.single > 0)
      EXPECT_NE(service.log().find("bytes a second of its file; its place went to another download"), std::string::npos)
          << service.log().substr(0, 6000);
    EXPECT_GT(held.taken(), 0u);
    EXPECT_GT(held.askedAgain(), 0u) << "some were refused and asked again";
    EXPECT_EQ(service.stop(SIGTERM), 0);
  }
}

// Readers from 125 networks of five wide networks, one download each, that
// keep above the least rate (5,000 bytes a second against 4,096): they
// lose no place to the least rate, yet the eighth of the downloads kept
// for networks that hold none stays for quiet ones, whose downloads are
// served whole at the first try.
TEST(LocalServiceHttpLimits, ReadersKeepingTheLeastRateLeaveQuietNetworksTheirDownloads) {
  ServiceProcess service({kShippedDownloads});
  const std::size_t size = 900 * 1024;
  downloadFile(service, "setup.exe", size);
  const uint16_t web = service.port("http");
  std::vector<std::string> from;
  for (int n = 0; n < 125; ++n)
    from.push_back("127." + std::to_string(100 + n % 5) + "." + std::to_string(n / 5) + ".1");
  // 250 bytes every 50 ms: 5,000 bytes a second each.
  Tricklers held(web, from, "/download/setup.exe", 50ms, 250);
  const auto started = std::chrono::steady_clock::now();
  while (held.taken() < 125u * 5000 && std::chrono::steady_clock::now() - started < 30s)
    std::this_thread::sleep_for(100ms);
  std::map<std::string, int> served;
  for (int i = 0; i < 4; ++i) {
    const auto [status, bytes] = statusAndBodySize(
        httpExchange(web, "GET /download/setup.exe HTTP/1.1\r\n\r\n", ("127.210." + std::to_string(i) + ".1").c_str()));
    ++served[status + (bytes == size ? " whole" : " cut at " + std::to_string(bytes))];
  }
  EXPECT_EQ(served, (std::map<std::string, int>{{"HTTP/1.1 200 OK whole", 4}})) << service.log().substr(0, 6000);
  EXPECT_EQ(service.log().find("its place went to another download"), std::string::npos)
      << "the readers kept the least rate: " << service.log().substr(0, 6000);
  EXPECT_EQ(service.stop(SIGTERM), 0);
}

// One member's session uploads room pictures from eight networks, two each,
// announcing 512 KiB and sending all but the last byte, then sends them all
// again: what they hold is bounded by the session's and the member's share,
// and registrations from quiet networks go through beside them.
TEST(LocalServiceHttpLimits, HeldUploadsOfOneSessionOnManyNetworksLeaveRegistrationsOpen) {
  ServiceProcess service;  // the bodies' bounds as shipped
  const uint16_t web = service.port("http");
  RawClient lobby(service.port("login"));
  const SignIn alice = signIn(lobby, kAlice.account, kAlice.password);
  ASSERT_EQ(alice.result, 0);
  std::vector<std::unique_ptr<RawClient>> uploads;
  std::map<std::string, int> registrations;
  for (int wave = 0; wave < 2; ++wave) {
    std::vector<std::string> from;
    for (int i = 0; i < 16; ++i)
      from.push_back("127." + std::to_string(90 + i / 2) + ".0." + std::to_string(1 + i % 2 + 2 * wave));
    holdRoomPictures(web, alice, 512 * 1024, from, uploads);
    // Every body read: the last upload is held or answered.
    for (auto& upload : uploads) upload->closedWithin(100ms);
    for (int i = 0; i < 6; ++i)
      ++registrations[registered(web, "quiet" + std::to_string(wave) + std::to_string(i),
                                 ("127.20" + std::to_string(i) + ".0.1").c_str())];
  }
  EXPECT_EQ(registrations, (std::map<std::string, int>{{"ok", 12}})) << service.log().substr(0, 6000);
  EXPECT_NE(service.log().find("POST bodies of member 20001"), std::string::npos) << service.log().substr(0, 4000);
  EXPECT_EQ(service.stop(SIGTERM), 0);
}

// Bodies that keep coming, but slower than the least rate, keep no place a
// body that comes needs: sixteen members' uploads from sixteen networks fill
// the bodies' bound all but 64 KiB and then send 100 bytes a second each
// (never idle); a crash report of 60 KiB from a quiet network takes the
// place of one of them, which is answered 503.
TEST(LocalServiceHttpLimits, TricklingUploadsGiveTheirPlacesToBodiesThatCome) {
  ServiceProcess service({"", 0, crowdSeed(16, 0)});  // the bodies' bounds as shipped: 8 MiB in all
  const uint16_t web = service.port("http");
  const std::size_t picture = 512 * 1024, first = picture - 4 * 1024;
  std::vector<std::unique_ptr<RawClient>> lobbies, uploads;
  for (int i = 0; i < 16; ++i) {
    lobbies.push_back(std::make_unique<RawClient>(service.port("login")));
    const SignIn member = signIn(*lobbies.back(), "m" + std::to_string(i + 1), "pw");
    ASSERT_EQ(member.result, 0) << i;
    const std::string from = "127." + std::to_string(120 + i / 2) + "." + std::to_string(i % 2) + ".1";
    uploads.push_back(std::make_unique<RawClient>(web, from.c_str()));
    ASSERT_TRUE(holdPost(*uploads.back(), "/service/uploadRoomPic.php?rid=5001&sessionId=" + sessionHex(member),
                         picture, first));
  }
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    while (!stop) {
      for (auto& upload : uploads) upload->send(std::vector<uint8_t>(100, 't'));
      std::this_thread::sleep_for(1s);
    }
  });
  // Long enough for what came at first to be worth no more than the window
  // of the least rate, and for that to be used up at 100 bytes a second.
  std::this_thread::sleep_for(10s);
  const std::string report =
      httpExchange(web, postRequest("/dumpreport.aspx", std::string(60 * 1024, 'r')), "127.0.1.1");
  stop = true;
  trickle.join();
  EXPECT_EQ(report.rfind("HTTP/1.1 200", 0), 0u) << report.substr(0, 200) << "\n" << service.log().substr(0, 6000);
  int dropped = 0;
  for (auto& upload : uploads) dropped += upload->readAnswer(100ms).rfind("HTTP/1.1 503", 0) == 0 ? 1 : 0;
  EXPECT_GE(dropped, 1);
  EXPECT_NE(service.log().find("bytes a second; its place went to another body"), std::string::npos)
      << service.log().substr(0, 6000);
  EXPECT_EQ(service.stop(SIGTERM), 0);
}
