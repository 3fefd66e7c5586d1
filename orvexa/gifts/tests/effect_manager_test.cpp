// The effect manager's queue and worker with a recording player, and the
// machine-wide effect lock between two processes.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <platform/sync.h>

#include "EffectManager.h"

using gifts::CEffectManger;
using gifts::EffectRequest;

namespace {

using Clock = std::chrono::steady_clock;

// The machine-wide lock lives in the runtime folder: each test process gets
// one of its own (a helper process it starts shares it), so that parallel
// tests never hold up each other's effects.
const bool kOwnRuntimeFolder = [] {
  if (!std::getenv("MORVIA_RUNTIME_DIR")) {
    static const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("morvia-gift-fx-" + std::to_string(getpid()));
    ::setenv("MORVIA_RUNTIME_DIR", dir.c_str(), 1);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
    });
  }
  return true;
}();

const char kConfig[] = R"(<dynamic><labelcard image="card.png"/>
  <effects><effect index="520" cardxpos="1" cardypos="2"/><effect index="666" cardxpos="3" cardypos="4"/>
  <effect index="9999" cardxpos="5" cardypos="6"/></effects></dynamic>)";

// Notes each request it is given; "fails" when told to.
class RecordingPlayer : public gifts::IEffectPlayer {
 public:
  bool Play(const EffectRequest& r) override {
    std::lock_guard<std::mutex> g(lock);
    played.push_back(r);
    if (onPlay) onPlay(r);
    return !fail;
  }
  bool MainWindowMinimised() override {
    ++asked;
    return minimised.load();
  }
  size_t Count() {
    std::lock_guard<std::mutex> g(lock);
    return played.size();
  }
  std::vector<EffectRequest> Played() {
    std::lock_guard<std::mutex> g(lock);
    return played;
  }
  std::mutex lock;
  std::vector<EffectRequest> played;
  std::function<void(const EffectRequest&)> onPlay;
  std::atomic<bool> minimised{false};
  std::atomic<int> asked{0};
  bool fail = false;
};

template <class F>
bool WaitUntil(F done, int ms = 20000) {
  const auto until = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

class EffectQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(manager.LoadConfigText(kConfig, L"/x"));
    manager.SetPlayer(&player);
    ASSERT_TRUE(manager.Start());
  }
  void TearDown() override { manager.Stop(); }
  RecordingPlayer player;
  CEffectManger manager;
};

}  // namespace

TEST_F(EffectQueue, OnlyCountsWithACardQueueAndTheyPlayInOrderOneAtATime) {
  EXPECT_FALSE(manager.Enqueue(406, 99, L"a", L"b", L"99个"));  // no effect for 99
  ASSERT_TRUE(manager.Enqueue(406, 520, L"alice", L"bob", L"520朵玫瑰"));
  ASSERT_TRUE(manager.Enqueue(417, 666, L"carol", L"bob", L"666个"));
  ASSERT_TRUE(WaitUntil([&] { return player.Count() == 1; }));
  // The second waits while the first is on screen.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(player.Count(), 1u);
  EXPECT_EQ(manager.QueuedCount(), 1u);
  manager.NotifyEffectDone();
  ASSERT_TRUE(WaitUntil([&] { return player.Count() == 2; }));
  const auto played = player.Played();
  EXPECT_EQ(played[0].index, 520);
  EXPECT_EQ(played[0].giftId, 406);
  EXPECT_EQ(played[0].sender, L"alice");
  EXPECT_EQ(played[0].quantityText, L"520朵玫瑰");
  EXPECT_EQ(played[1].index, 666);
  manager.NotifyEffectDone();
}

TEST_F(EffectQueue, MinimisedOrSwitchedOffDropsEveryRequestInTurn) {
  player.minimised = true;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(manager.Enqueue(406, 520, L"a", L"b", L"q"));
  ASSERT_TRUE(WaitUntil([&] { return manager.QueuedCount() == 0 && player.asked.load() >= 3; }));
  EXPECT_EQ(player.Count(), 0u);
  player.minimised = false;
  manager.SetEffectsSwitch(0);
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(manager.Enqueue(406, 520, L"a", L"b", L"q"));
  ASSERT_TRUE(WaitUntil([&] { return manager.QueuedCount() == 0; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(player.Count(), 0u);
  // Back on: the next one plays.
  manager.SetEffectsSwitch(1);
  ASSERT_TRUE(manager.Enqueue(406, 9999, L"a", L"b", L"q"));
  ASSERT_TRUE(WaitUntil([&] { return player.Count() == 1; }));
  manager.NotifyEffectDone();
}

TEST_F(EffectQueue, AnEffectThatCannotStartDoesNotHoldUpTheNext) {
  player.fail = true;
  ASSERT_TRUE(manager.Enqueue(406, 520, L"a", L"b", L"q"));
  ASSERT_TRUE(manager.Enqueue(406, 666, L"a", L"b", L"q"));
  ASSERT_TRUE(WaitUntil([&] { return player.Count() == 2; }));  // no done needed in between
}

TEST_F(EffectQueue, StopDropsWhatIsQueuedAndARestartPlaysAgain) {
  ASSERT_TRUE(manager.Enqueue(406, 520, L"a", L"b", L"q"));
  ASSERT_TRUE(WaitUntil([&] { return player.Count() == 1; }));
  ASSERT_TRUE(manager.Enqueue(406, 666, L"a", L"b", L"q"));
  manager.Stop();  // wakes the worker from its wait for the effect's end
  EXPECT_FALSE(manager.IsRunning());
  EXPECT_EQ(manager.QueuedCount(), 0u);
  EXPECT_FALSE(manager.Enqueue(406, 520, L"a", L"b", L"q"));  // nothing runs
  ASSERT_TRUE(manager.Start());
  ASSERT_TRUE(manager.Enqueue(406, 9999, L"a", L"b", L"q"));
  ASSERT_TRUE(WaitUntil([&] { return player.Count() == 2; }));
  EXPECT_EQ(player.Played()[1].index, 9999);
  manager.NotifyEffectDone();
}

// The times the worker gave up the processor by waiting so far (-1 when no
// thread has its name).
long WorkerWakeUps() {
  namespace fs = std::filesystem;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    if (name != CEffectManger::kWorkerThreadName) continue;
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
  }
  return -1;
}

// With nothing queued the worker sleeps until something is: it used to look
// at its queue twenty times a second in every idle room. Its wake-ups are
// counted over twenty of its old rounds; a queued request still plays at once.
TEST_F(EffectQueue, AnIdleWorkerSleepsUntilARequestComes) {
  ASSERT_TRUE(manager.Enqueue(406, 520, L"a", L"b", L"q"));
  ASSERT_TRUE(WaitUntil([&] { return player.Count() == 1; }));
  manager.NotifyEffectDone();
  ASSERT_TRUE(WaitUntil([&] { return manager.QueuedCount() == 0; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(CEffectManger::kRetryMs));  // back in its wait
  const long before = WorkerWakeUps();
  ASSERT_GE(before, 0) << "no thread named " << CEffectManger::kWorkerThreadName;
  for (int round = 0; round < 20; ++round) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_LE(WorkerWakeUps() - before, 2);
  ASSERT_TRUE(manager.Enqueue(406, 666, L"a", L"b", L"q"));
  ASSERT_TRUE(WaitUntil([&] { return player.Count() == 2; }));
  manager.NotifyEffectDone();
}

// Run only as the second process of the lock test: holds the effect lock,
// tells the first process, and notes when it lets go.
TEST(EffectLockHelper, HoldsTheEffectLock) {
  const char* folder = std::getenv("MORVIA_TEST_EFFECT_LOCK");
  if (!folder) GTEST_SKIP() << "helper of EffectLock.KeepsOneEffectAtATimeAcrossProcesses";
  HANDLE m = ::CreateMutexW(nullptr, FALSE, CEffectManger::kEffectMutexName);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(::WaitForSingleObject(m, 5000), WAIT_OBJECT_0);
  std::ofstream(std::string(folder) + "/held") << "held";
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  std::ofstream(std::string(folder) + "/released") << "released";
  ::ReleaseMutex(m);
  ::CloseHandle(m);
}

TEST(EffectLock, KeepsOneEffectAtATimeAcrossProcesses) {
  const auto folder = std::filesystem::temp_directory_path() / ("morvia-effect-lock-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof(self) - 1), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setenv("MORVIA_TEST_EFFECT_LOCK", folder.c_str(), 1);
    execl(self, self, "--gtest_filter=EffectLockHelper.HoldsTheEffectLock", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(folder / "held"); }, 15000))
      << "the helper process never took the lock";
  RecordingPlayer player;
  bool releasedFirst = false;
  player.onPlay = [&](const EffectRequest&) { releasedFirst = std::filesystem::exists(folder / "released"); };
  CEffectManger manager;
  ASSERT_TRUE(manager.LoadConfigText(kConfig, L"/x"));
  manager.SetPlayer(&player);
  ASSERT_TRUE(manager.Start());
  ASSERT_TRUE(manager.Enqueue(406, 520, L"a", L"b", L"q"));
  ASSERT_TRUE(WaitUntil([&] { return player.Count() == 1; }));
  // The effect started only once the other process had let go.
  EXPECT_TRUE(releasedFirst);
  manager.NotifyEffectDone();
  manager.Stop();
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::filesystem::remove_all(folder);
}
