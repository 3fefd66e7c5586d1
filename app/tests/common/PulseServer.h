#pragma once
// A private PulseAudio daemon for tests: a null sink and a null source in a
// temporary runtime folder, reached through PULSE_SERVER, so the mixer and the
// sound player run against a real sound server on any machine (root included:
// the daemon only warns there). Stop() (or the destructor) ends it and removes
// the folder.

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

class PulseServer {
 public:
  static constexpr const char* kSinkName = "morvia_test_sink";
  static constexpr const char* kSourceName = "morvia_test_source";

  PulseServer() = default;
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;
  ~PulseServer() { Stop(); }

  // Starts the daemon and waits (up to 10 s) until its socket accepts. Sets
  // PULSE_SERVER for this process. False when pulseaudio is missing or fails.
  bool Start() {
    char pattern[] = "/tmp/morvia-pulse-XXXXXX";
    if (!mkdtemp(pattern)) return false;
    m_dir = pattern;
    m_socket = m_dir + "/native";
    {
      std::ofstream script(m_dir + "/test.pa");
      script << "load-module module-null-sink sink_name=" << kSinkName << "\n"
             << "load-module module-null-source source_name=" << kSourceName << "\n"
             << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << m_socket << "\n"
             << "set-default-sink " << kSinkName << "\n"
             << "set-default-source " << kSourceName << "\n";
    }
    const std::string script = m_dir + "/test.pa";
    const std::string logFile = m_dir + "/daemon.log";
    // The daemon's own environment: its home and runtime folder are ours.
    std::string home = "HOME=" + m_dir, runtime = "XDG_RUNTIME_DIR=" + m_dir, config = "XDG_CONFIG_HOME=" + m_dir;
    std::string path = std::string("PATH=") + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
    char* envp[] = {home.data(), runtime.data(), config.data(), path.data(), nullptr};
    std::string scriptArg = "--file=" + script;
    const char* argv[] = {"pulseaudio",
                          "-n",
                          "--daemonize=no",
                          "--exit-idle-time=-1",
                          "--use-pid-file=no",
                          "--disable-shm=yes",
                          "--log-target=stderr",
                          "--log-level=error",
                          "--system=no",
                          scriptArg.c_str(),
                          nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawnp(&m_pid, "pulseaudio", &actions, nullptr, const_cast<char**>(argv), envp);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
      m_pid = 0;
      return false;
    }
    for (int i = 0; i < 200; ++i) {
      if (Accepts()) {
        setenv("PULSE_SERVER", ("unix:" + m_socket).c_str(), 1);
        return true;
      }
      int status = 0;
      if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = 0;
        return false;
      }
      usleep(50 * 1000);
    }
    return false;
  }

  void Stop() {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      int status = 0;
      for (int i = 0; i < 100 && waitpid(m_pid, &status, WNOHANG) != m_pid; ++i) usleep(20 * 1000);
      if (waitpid(m_pid, &status, WNOHANG) == 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, &status, 0);
      }
      m_pid = 0;
      unsetenv("PULSE_SERVER");
    }
    if (!m_dir.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(m_dir, ignored);
      m_dir.clear();
    }
  }

  std::string Log() const {
    std::ifstream in(m_dir + "/daemon.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  bool Accepts() const {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    m_socket.copy(addr.sun_path, sizeof(addr.sun_path) - 1);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    close(fd);
    return ok;
  }

  pid_t m_pid = 0;
  std::string m_dir;
  std::string m_socket;
};

}  // namespace testsupport
