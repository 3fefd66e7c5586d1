// The entry of the test programs that start the web engine. Their cases
// share one application object that is never destroyed (a case cannot know
// it is the last), so the engine's threads and its profile are still up when
// the program returns from main. Tearing them down from the C++ exit path
// (static destructors and exit handlers racing the engine's own threads)
// once kept a program that had passed all its cases from ending at all.
// Once the results are written there is nothing left to keep: the program
// ends there, with the cases' result as its status, and so do the engine's
// helper processes it started: one that missed its parent's end (seen on a
// busy machine, after "Invalid node channel message") kept the output the
// test runner reads open, and the runner waited for it until its time-out
// although the cases had passed. A sanitizer build first runs the leak check
// that the exit path would have run.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MORVIA_TEST_LEAK_CHECK 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define MORVIA_TEST_LEAK_CHECK 1
#endif
#ifdef MORVIA_TEST_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Every process below this one, from the parents /proc gives: the engine's
// helpers and the processes they started in turn.
std::vector<pid_t> Descendants() {
  std::map<pid_t, std::vector<pid_t>> children;
  if (DIR* proc = ::opendir("/proc")) {
    while (const dirent* entry = ::readdir(proc)) {
      const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
      if (pid <= 0) continue;
      std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
      std::string line;
      if (!std::getline(stat, line)) continue;
      // The parent is the second field after the name in parentheses.
      const std::size_t close = line.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(line.substr(close + 1));
      char state = 0;
      pid_t parent = 0;
      if (rest >> state >> parent) children[parent].push_back(pid);
    }
    ::closedir(proc);
  }
  std::vector<pid_t> found;
  std::set<pid_t> seen;
  std::vector<pid_t> next{::getpid()};
  while (!next.empty()) {
    const pid_t pid = next.back();
    next.pop_back();
    for (const pid_t child : children[pid])
      if (seen.insert(child).second) {
        found.push_back(child);
        next.push_back(child);
      }
  }
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::fflush(nullptr);
#ifdef MORVIA_TEST_LEAK_CHECK
  // Exits with the sanitizer's own status when it finds a leak.
  __lsan_do_leak_check();
#endif
  for (const pid_t pid : Descendants()) ::kill(pid, SIGKILL);
  ::_exit(result);
}
