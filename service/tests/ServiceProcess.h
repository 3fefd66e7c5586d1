#pragma once
// Starts local-service as a child process on free ports with a temporary
// database and a test seed, for tests that talk to it over real sockets.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "Handshake.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace service_test {

namespace fs = std::filesystem;

// The accounts of the test seed, with the passwords they sign in with.
struct TestAccount {
  long long id;
  const char* account;
  const char* password;
};
inline constexpr TestAccount kAlice{20001, "alice", "wonderland"};
inline constexpr TestAccount kBob{20002, "bob", "builder"};
inline constexpr int kOpenRoom = 5001;
inline constexpr int kLockedRoom = 5002;
inline constexpr const char* kLockedRoomPassword = "8888";
inline constexpr long long kFirstGuest = 700000;

inline std::string testSeed() {
  std::ostringstream s;
  s << R"({"accounts": [)"
    << R"({"id": 20001, "account": "alice", "nickname": "爱丽丝", "coins": 1200, "points": 30, "level": 300, "password_md5": ")"
    << md5Hex(kAlice.password) << R"("},)"
    << R"({"id": 20002, "account": "bob", "nickname": "小波", "password_md5": ")" << md5Hex(kBob.password) << R"("}],
  "guests": {"first_id": 700000, "count": 10},
  "room_servers": [7],
  "categories": [{"id": 50, "name": "热门", "rooms": [
    {"id": 5001, "name": "星光大道", "server": 7, "style": 2, "flags": 32},
    {"id": 5002, "name": "私人包厢", "server": 7, "password": "8888"}]}],
  "games": [{"name": "lucky", "title": "幸运转盘", "url": "{web}/lucky.html"}],
  "site_values": {"lobby": "{web}/lobby.html"}
})";
  return s.str();
}

// The test seed with `accounts` more members ("m1", "m2", ... signing in
// with "pw", from id 30001) and `rooms` more open rooms (5003, 5004, ...).
inline std::string crowdSeed(int accounts, int rooms) {
  std::string seed = testSeed();
  std::string members;
  for (int i = 1; i <= accounts; ++i)
    members += R"({"id": )" + std::to_string(30000 + i) + R"(, "account": "m)" + std::to_string(i) +
               R"(", "nickname": "m)" + std::to_string(i) + R"(", "password_md5": ")" + md5Hex("pw") + R"("},)";
  const std::string accountsOpen = R"({"accounts": [)";
  seed.insert(seed.find(accountsOpen) + accountsOpen.size(), members);
  std::string more;
  for (int i = 0; i < rooms; ++i)
    more += R"({"id": )" + std::to_string(5003 + i) + R"(, "name": "房间)" + std::to_string(i) + R"(", "server": 7},)";
  const std::string firstRoom = R"({"id": 5001, "name": "星光大道", "server": 7, "style": 2, "flags": 32},)";
  seed.insert(seed.find(firstRoom) + firstRoom.size(), more);
  return seed;
}

// What a test may change about the service it starts.
struct ServiceOptions {
  std::string extraConfig;  // "key = value" lines added to the settings file
  rlim_t openFiles = 0;     // RLIMIT_NOFILE of the service process; 0 leaves it
  std::string seed;         // the seed file's text; empty: testSeed()
};

// The lines of a text (a service's log).
inline std::size_t lineCount(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

class ServiceProcess {
 public:
  explicit ServiceProcess(ServiceOptions options = {}) : m_options(std::move(options)) {
    std::string pattern = (fs::temp_directory_path() / "local-service-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    m_dir = pattern;
    std::ofstream(m_dir / "seed.json") << (m_options.seed.empty() ? testSeed() : m_options.seed);
    fs::create_directory(m_dir / "web");
    std::ofstream(m_dir / "web" / "index.html") << "<p>index</p>";
    std::ofstream(m_dir / "web" / "page.html") << "<p>页面</p>";
    std::ofstream(m_dir / "web" / "index.aspx") << "<p>大厅</p>";
    fs::create_symlink(m_dir / "seed.json", m_dir / "web" / "link.json");
    std::ofstream(m_dir / "test.conf") << "bind = 127.0.0.1\nsite_query_port = 0\nlogin_port = 0\n"
                                          "room_port_base = 0\nhttp_port = 0\nweb_root = web\ndatabase = state.db\n"
                                          "seed = seed.json\nweb_domain = web.test\nheartbeat_seconds = 45\n"
                                          "max_frame_bytes = 65536\n"
                                       << m_options.extraConfig << "\n";
    start();
  }

  ~ServiceProcess() {
    stop(SIGKILL);
    std::error_code ignored;
    fs::remove_all(m_dir, ignored);
  }

  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  uint16_t port(const std::string& name) const {
    const auto it = m_ports.find(name);
    return it == m_ports.end() ? 0 : it->second;
  }
  bool running() {
    if (m_pid <= 0) return false;
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
      m_pid = -1;
      return false;
    }
    return true;
  }
  // Ends the child with the signal and waits for it (killing it when it
  // has not ended within 10 s). Returns its exit code; -1 when it ended by
  // a signal or was not running.
  pid_t pid() const { return m_pid; }
  // The service's folder: its web pages are served from "web" in it; the
  // crash reports it stores are kept in "crashreports".
  const fs::path& dir() const { return m_dir; }
  int stop(int signal = SIGTERM) {
    if (m_pid <= 0) return -1;
    kill(m_pid, signal);
    int status = 0;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (waitpid(m_pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > limit) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string log() const {
    std::ifstream in(m_dir / "service.log");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  void start() {
    const std::string config = (m_dir / "test.conf").string();
    const std::string ports = (m_dir / "ports.txt").string();
    const std::string logFile = (m_dir / "service.log").string();
    const std::string program = LOCAL_SERVICE_PATH;
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--config"),
                    const_cast<char*>(config.c_str()),  const_cast<char*>("--ports-file"),
                    const_cast<char*>(ports.c_str()),   nullptr};
    // Prepared before the fork: the child only calls async-signal-safe functions.
    const pid_t parent = getpid();
    m_pid = fork();
    if (m_pid < 0) throw std::runtime_error("cannot start " + program);
    if (m_pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);  // a crashed test leaves no service behind
      if (getppid() != parent) _exit(127);
      if (m_options.openFiles > 0) {
        const rlimit limit{m_options.openFiles, m_options.openFiles};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
      }
      const int fd = open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) {
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
      }
      execv(program.c_str(), argv);
      _exit(127);
    }
    // The ports file appears once every socket listens.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(ports)) {
      if (!running() || std::chrono::steady_clock::now() > deadline)
        throw std::runtime_error("local-service did not start:\n" + log());
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::ifstream in(ports);
    std::string line;
    while (std::getline(in, line)) {
      const auto eq = line.find('=');
      if (eq != std::string::npos) m_ports[line.substr(0, eq)] = static_cast<uint16_t>(std::stoi(line.substr(eq + 1)));
    }
  }

  ServiceOptions m_options;
  fs::path m_dir;
  pid_t m_pid = -1;
  std::map<std::string, uint16_t> m_ports;
};

// Waits until the service's log has the text (at most 30 s).
inline bool waitForLog(ServiceProcess& service, const std::string& text) {
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(std::chrono::milliseconds(50)))
    if (service.log().find(text) != std::string::npos) return true;
  return false;
}

}  // namespace service_test
