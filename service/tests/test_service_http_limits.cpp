// The web pages' shares over real sockets on 127.0.0.1, with the limits as
// shipped: downloads whose readers take a segment now and then, and uploads
// of one member held one byte short from many networks, beside the
// downloads and registrations of quiet networks.
#include "RawClient.h"
#include "ServiceProcess.h"

#include <gtest/gtest.h>

#include <atomic>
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

// Readers that each take one segment (1460 bytes) now and then, on a thread
// of their own until they are stopped: each download stays "taking
// something", far below any real reader's rate.
class Tricklers {
 public:
  Tricklers(uint16_t web, const std::vector<std::string>& from, const std::string& target,
            std::chrono::milliseconds every) {
    for (const std::string& address : from) {
      m_readers.push_back(std::make_unique<RawClient>(web, address.c_str(), /*smallWindow=*/true, 1460));
      const std::string get = "GET " + target + " HTTP/1.1\r\n\r\n";
      m_readers.back()->send(std::vector<uint8_t>(get.begin(), get.end()));
    }
    m_thread = std::thread([this, every] {
      while (!m_stop) {
        for (auto& reader : m_readers) m_taken += reader->takeSome(1460);
        std::this_thread::sleep_for(every);
      }
    });
  }
  ~Tricklers() {
    m_stop = true;
    m_thread.join();
  }
  std::size_t taken() const { return m_taken; }

 private:
  std::vector<std::unique_ptr<RawClient>> m_readers;
  std::atomic<bool> m_stop{false};
  std::atomic<std::size_t> m_taken{0};
  std::thread m_thread;
};

// The answer's status line and how many bytes of body came after its head.
std::pair<std::string, std::size_t> statusAndBodySize(const std::string& answer) {
  const auto head = answer.find("\r\n\r\n");
  return {answer.substr(0, answer.find("\r\n")), head == std::string::npos ? 0 : answer.size() - head - 4};
}

}  // namespace

// 128 downloads from sixteen networks, each of a wide network of its own and
// each at its bound of files, whose readers take a segment every half second
// (a write of a paced part always finishes within seconds): a quiet
// network's downloads are served whole beside them.
TEST(LocalServiceHttpLimits, TricklingDownloadsFromManyNetworksLeaveQuietNetworksDownloadsServed) {
  ServiceProcess service({kShippedDownloads});
  const std::size_t size = 900 * 1024;  // as large as the game browser's package
  downloadFile(service, "setup.exe", size);
  const uint16_t web = service.port("http");
  std::vector<std::string> from;
  for (int network = 0; network < 16; ++network)
    for (int r = 0; r < 8; ++r) from.push_back("127." + std::to_string(100 + network) + ".0." + std::to_string(1 + r));
  Tricklers held(web, from, "/download/setup.exe", 500ms);
  std::this_thread::sleep_for(12s);
  std::map<std::string, int> served;
  for (int i = 0; i < 4; ++i) {
    const auto [status, bytes] = statusAndBodySize(httpExchange(
        web, "GET /download/setup.exe HTTP/1.1\r\n\r\n", ("127.210." + std::to_string(i) + ".1").c_str()));
    ++served[status + (bytes == size ? " whole" : " cut at " + std::to_string(bytes))];
  }
  EXPECT_EQ(served, (std::map<std::string, int>{{"HTTP/1.1 200 OK whole", 4}})) << service.log().substr(0, 6000);
  EXPECT_GT(held.taken(), 0u);
  EXPECT_EQ(service.stop(SIGTERM), 0);
}

TEST(LocalServiceHttpLimits, Experiment) {
  ServiceProcess service;
  const uint16_t web = service.port("http");
  RawClient lobby(service.port("login"));
  const SignIn alice = signIn(lobby, kAlice.account, kAlice.password);
  ASSERT_EQ(alice.result, 0);
  const std::string target = "/service/uploadRoomPic.php?rid=5001&sessionId=" + sessionHex(alice);
  const std::size_t picture = 512 * 1024;
  std::vector<std::unique_ptr<RawClient>> uploads;
  const auto start = std::chrono::steady_clock::now();
  int round = 0;
  for (int k = 0; k < 14; ++k) {
    if (std::chrono::steady_clock::now() - start >= round * 29s) {
      for (int i = 0; i < 16; ++i) {
        const std::string from = "127." + std::to_string(90 + i / 2) + ".0." + std::to_string(1 + i % 2);
        uploads.push_back(std::make_unique<RawClient>(web, from.c_str()));
        holdPost(*uploads.back(), target, picture, picture - 1);
      }
      ++round;
    }
    std::this_thread::sleep_for(4s);
    std::cerr << "t=" << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count()
              << " registration " << registered(web, "quiet" + std::to_string(k), ("127.20" + std::to_string(k % 10) + ".0.1").c_str()) << "\n";
  }
  std::cerr << service.log();
}
