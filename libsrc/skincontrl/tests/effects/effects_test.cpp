// The effect manager with the real player program of the build (told to
// play a one-frame picture, so each effect lasts a fraction of a second),
// and the machine-wide effect lock between two processes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include <QImage>
#include <QTemporaryDir>

#include <platform/codepage.h>
#include <platform/process.h>
#include <platform/sync.h>

#include "FlashMgr.h"

namespace {

using Clock = std::chrono::steady_clock;

// An unset variable gives an empty string, which is how SetUp tells that no build folder was
// named. A folder that is set comes back with its trailing slash.
std::wstring OutFolder() {
  const char* out = std::getenv("MORVIA_OUT_DIR");
  return out ? platform::FromUtf8(out) + L"/" : std::wstring();
}

// Hands each request to the real player and notes when it ran.
class RecordingPlayer : public IEffectPlayer {
 public:
  struct Run {
    std::wstring file;
    bool started;
    Clock::time_point begin, end;
  };
  explicit RecordingPlayer(std::wstring folder) : real_(std::move(folder)) {}
  // The run is recorded only after the real player returns, so a play still under way is missing
  // from Runs, and runs_ is in order of completion. The lock is taken just for the append: holding
  // it during the play would block a test that polls Runs.
  bool Play(const FlashRequest& r, const std::atomic<bool>& stopping) override {
    Run run{r.flashFile, false, Clock::now(), {}};
    run.started = real_.Play(r, stopping);
    run.end = Clock::now();
    std::lock_guard<std::mutex> g(lock_);
    runs_.push_back(run);
    return run.started;
  }
  // Returns a copy, so a test can go through its snapshot without the lock while the worker
  // appends more.
  std::vector<Run> Runs() {
    std::lock_guard<std::mutex> g(lock_);
    return runs_;
  }
  // Polls every 10 ms for at least n finished plays, failed ones included. The check after the
  // loop catches a play that ended during the last sleep.
  bool WaitFor(size_t n, int ms) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < until) {
      if (Runs().size() >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return Runs().size() >= n;
  }

 private:
  ProcessEffectPlayer real_;
  std::mutex lock_;
  std::vector<Run> runs_;
};

// The counter is atomic because tests read it without the lock; the list of files must be read
// with the lock held, which the tests take themselves.
class RecordingSound : public IEffectSound {
 public:
  void Stop() override { ++stops; }
  void PlayAsync(const std::wstring& file) override {
    std::lock_guard<std::mutex> g(lock);
    played.push_back(file);
  }
  std::atomic<int> stops{0};
  std::mutex lock;
  std::vector<std::wstring> played;
};

class Effects : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT in SetUp keeps the test body from running, so no test starts without a
    // player program.
    ASSERT_FALSE(OutFolder().empty()) << "MORVIA_OUT_DIR must point at the build's output";
    ASSERT_TRUE(dir.isValid());
    // Set before any process is started, so the player and the helper of the lock test inherit the
    // same runtime folder.
    qputenv("MORVIA_RUNTIME_DIR", dir.path().toUtf8() + "/run");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The pictures carry the .swf names that requests use. The format must be named in save, since
    // Qt would otherwise choose it from the suffix and has none for .swf.
    for (const char* name : {"a.swf", "b.swf", "c.swf"}) {
      QImage img(8, 8, QImage::Format_ARGB32);
      img.fill(Qt::red);
      ASSERT_TRUE(img.save(dir.path() + "/" + name, "PNG"));
    }
    // The fixture keeps its own references to both recorders, so a test can read what the manager
    // did with them.
    player = std::make_shared<RecordingPlayer>(OutFolder());
    sound = std::make_shared<RecordingSound>();
    mgr.SetPlayer(player);
    mgr.SetSound(sound);
  }
  std::wstring File(const char* name) const { return platform::FromUtf8((dir.path() + "/" + name).toStdString()); }

  QTemporaryDir dir;
  std::shared_ptr<RecordingPlayer> player;
  std::shared_ptr<RecordingSound> sound;
  // Declared last and therefore destroyed first: the manager goes before the recorders and the
  // folder that holds the pictures.
  CFlashMgr mgr;
};

}  // namespace

TEST_F(Effects, QueuedRequestsPlayOneAfterAnotherInOrder) {
  ASSERT_TRUE(mgr.Start());
  mgr.Play(File("a.swf"), L"a.wav", 50, 50, 0, 0);
  mgr.Play(File("b.swf"), L"b.wav", 50, 50, 0, 0);
  mgr.Play(File("c.swf"), L"", 50, 50, 0, 0);
  ASSERT_TRUE(player->WaitFor(3, 20000));
  const auto runs = player->Runs();
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].file, File("a.swf"));
  EXPECT_EQ(runs[1].file, File("b.swf"));
  EXPECT_EQ(runs[2].file, File("c.swf"));
  // With one play at a time, order of completion is also order of play, so comparing each run with
  // the one before it is enough.
  for (size_t i = 0; i < runs.size(); ++i) {
    EXPECT_TRUE(runs[i].started);
    // The player ended by itself well before the 10 s wait ran out.
    EXPECT_LT(runs[i].end - runs[i].begin, std::chrono::seconds(8));
    if (i) EXPECT_GE(runs[i].begin, runs[i - 1].end);  // never two at once
  }
  // WaitFor returns as soon as the recorder has noted the third play, which happens before control
  // is back in the manager. The pause lets the manager finish that request.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::lock_guard<std::mutex> g(sound->lock);
  // The third request has an empty sound name and must add no entry, so three plays leave two
  // sounds.
  EXPECT_EQ(sound->played, (std::vector<std::wstring>{L"a.wav", L"b.wav"}));
  EXPECT_GE(sound->stops.load(), 3);
  EXPECT_TRUE(mgr.Stop());
}

TEST_F(Effects, MuteSilencesTheSoundButNotTheAnimation) {
  mgr.SetMute(true);
  ASSERT_TRUE(mgr.Start());
  mgr.Play(File("a.swf"), L"a.wav", 40, 40, 0, 0);
  ASSERT_TRUE(player->WaitFor(1, 20000));
  EXPECT_TRUE(player->Runs()[0].started);
  // Unmuted only after the first play is recorded, so the two requests fall on different sides of
  // the switch.
  mgr.SetMute(false);
  mgr.Play(File("b.swf"), L"b.wav", 40, 40, 0, 0);
  ASSERT_TRUE(player->WaitFor(2, 20000));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::lock_guard<std::mutex> g(sound->lock);
  EXPECT_EQ(sound->played, (std::vector<std::wstring>{L"b.wav"}));
}

TEST_F(Effects, MissingFileStartsNoPlayerButTheQueueGoesOn) {
  ASSERT_TRUE(mgr.Start());
  mgr.Play(File("missing.swf"), L"m.wav", 40, 40, 0, 0);
  mgr.Play(File("a.swf"), L"", 40, 40, 0, 0);
  // A play that fails to start is recorded too, so two runs are expected although only one player
  // is started.
  ASSERT_TRUE(player->WaitFor(2, 20000));
  const auto runs = player->Runs();
  EXPECT_FALSE(runs[0].started);
  // A failed start must return at once rather than sit out the wait for a player that does not
  // exist.
  EXPECT_LT(runs[0].end - runs[0].begin, std::chrono::milliseconds(200));
  EXPECT_TRUE(runs[1].started);
  std::lock_guard<std::mutex> g(sound->lock);
  EXPECT_EQ(sound->played, (std::vector<std::wstring>{L"m.wav"}));  // its sound still plays
}

TEST_F(Effects, StopReturnsWithinItsBoundWhileAPlayerRuns) {
  ASSERT_TRUE(mgr.Start());
  mgr.Play(File("a.swf"), L"", 40, 40, 0, 5);  // five seconds
  // Gives the worker time to take the request and enter the play, so that Stop meets a busy
  // worker.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  const auto begin = Clock::now();
  EXPECT_TRUE(mgr.Stop());
  // The play would go on for about 4.6 s more, so a Stop that waited for its natural end would
  // break this bound.
  EXPECT_LT(Clock::now() - begin, std::chrono::milliseconds(2500));
  EXPECT_FALSE(mgr.IsRunning());
  // It can be started again.
  ASSERT_TRUE(mgr.Start());
  mgr.Play(File("b.swf"), L"", 40, 40, 0, 0);
  // Two runs, because the interrupted play is recorded as well once its Play returns.
  EXPECT_TRUE(player->WaitFor(2, 20000));
}

TEST(EffectCommandLine, KeepsTheFormatThePlayerReads) {
  FlashRequest r;
  r.flashFile = L"C:\\res\\gift\\rose.swf";
  r.width = 300;
  r.height = 200;
  r.playTime = 4;
  EXPECT_EQ(ProcessEffectPlayer::CommandLine(r), L"flash file=C:\\res\\gift\\rose.swf&width=300&height=200&playtime=4");
  // Quotes join "a b" into one argument and are dropped, while a backslash before a quote yields a
  // plain quote character.
  const auto args = platform::SplitCommandLine(L"flash \"a b\" c\\\"d");
  EXPECT_EQ(args, (std::vector<std::wstring>{L"flash", L"a b", L"c\"d"}));
  EXPECT_EQ(platform::ProgramFileName(L"dir\\flash.EXE"), L"dir/flash");
}

// Run only as the second process of the lock test: holds the effect lock
// for a while, telling the first process through a marker file.
TEST(EffectLockHelper, HoldsTheLock) {
  // The variable is both the switch that turns this test on and the path of the marker file.
  const char* marker = std::getenv("MORVIA_TEST_HOLD_LOCK");
  if (!marker) GTEST_SKIP() << "helper of EffectLock.IsMachineWide";
  HANDLE m = ::CreateMutexW(nullptr, FALSE, CFlashMgr::kPlayMutexName);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(::WaitForSingleObject(m, 5000), WAIT_OBJECT_0);
  // Written only once the lock is owned. The temporary stream closes at the end of the statement,
  // before the sleep begins.
  std::ofstream(marker) << "held";
  // Must stay well above the 1000 ms that the first process demands, because that process starts
  // its clock a little after the lock is taken.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ::ReleaseMutex(m);
  ::CloseHandle(m);
}

TEST_F(Effects, LockIsMachineWide) {
  const std::string marker = dir.path().toStdString() + "/held";
  ::setenv("MORVIA_TEST_HOLD_LOCK", marker.c_str(), 1);
  char self[4096] = {};
  // readlink adds no terminator; the zeroed buffer and the byte held back supply it.
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof(self) - 1), 0);
  // Starts this same test program with a filter that picks only the helper. The quotes keep a path
  // with spaces in one argument.
  std::wstring line = L"\"" + platform::FromUtf8(self) + L"\" --gtest_filter=EffectLockHelper.HoldsTheLock";
  STARTUPINFOW si{};
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  ::unsetenv("MORVIA_TEST_HOLD_LOCK");
  const auto until = Clock::now() + std::chrono::seconds(10);
  while (!std::ifstream(marker).good() && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(std::ifstream(marker).good()) << "the helper process never took the lock";
  const auto held = Clock::now();
  ASSERT_TRUE(mgr.Start());
  mgr.Play(File("a.swf"), L"", 40, 40, 0, 0);
  ASSERT_TRUE(player->WaitFor(1, 20000));
  // The effect waited for the other process to let go.
  EXPECT_GE(player->Runs()[0].begin - held, std::chrono::milliseconds(1000));
  EXPECT_EQ(::WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
  // Starts as a failure, so an exit code that could not be read does not pass for success.
  DWORD code = 1;
  EXPECT_TRUE(::GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, 0u);
  ::CloseHandle(pi.hProcess);
  ::CloseHandle(pi.hThread);
}

namespace {

// A player that ignores the stop: "long" keeps its worker busy past the
// manager's wait for it. Notes which thread played what, and when.
class StubbornPlayer : public IEffectPlayer {
 public:
  struct Run {
    std::wstring file;
    std::thread::id thread;
    Clock::time_point begin, end;
  };
  bool Play(const FlashRequest& r, const std::atomic<bool>&) override {
    Run run{r.flashFile, std::this_thread::get_id(), Clock::now(), {}};
    // 2600 ms is longer than the 2500 ms the earlier test allows Stop, so "long" is still playing
    // when Stop returns.
    std::this_thread::sleep_for(std::chrono::milliseconds(r.flashFile == L"long" ? 2600 : 300));
    run.end = Clock::now();
    std::lock_guard<std::mutex> g(lock);
    runs.push_back(run);
    return true;
  }
  std::vector<Run> Runs() {
    std::lock_guard<std::mutex> g(lock);
    return runs;
  }
  std::mutex lock;
  std::vector<Run> runs;
};

}  // namespace

// Stop gives up on a worker stuck in a play (after its wait) and leaves it
// to end by itself; a restart then has one worker: the late one takes no
// request of the new run, and no two play at once.
TEST(EffectsRestart, AStopThatGivesUpAndARestartLeaveOneWorker) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  qputenv("MORVIA_RUNTIME_DIR", dir.path().toUtf8() + "/run");
  auto player = std::make_shared<StubbornPlayer>();
  CFlashMgr mgr;
  mgr.SetPlayer(player);
  mgr.SetSound(std::make_shared<RecordingSound>());
  ASSERT_TRUE(mgr.Start());
  mgr.Play(L"long", L"", 10, 10, 0, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(mgr.Stop());
  ASSERT_TRUE(mgr.Start());
  for (const wchar_t* name : {L"n1", L"n2", L"n3", L"n4"}) mgr.Play(name, L"", 10, 10, 0, 0);
  const auto until = Clock::now() + std::chrono::seconds(10);
  while (player->Runs().size() < 5 && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Longer than one 300 ms play, so a request wrongly played twice has time to show up as a sixth
  // run.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  const auto runs = player->Runs();
  ASSERT_EQ(runs.size(), 5u);
  std::thread::id stuck, fresh;
  // The conditional picks the variable to assign. fresh ends up as the thread of the last new run,
  // and the loop below holds the others to it.
  for (const auto& run : runs) (run.file == L"long" ? stuck : fresh) = run.thread;
  for (const auto& run : runs) {
    if (run.file == L"long") continue;
    EXPECT_EQ(run.thread, fresh) << "two workers took requests of the new run";
    // Needed beside the check above: if the old worker had taken all four requests, their threads
    // would agree and only this line would fail.
    EXPECT_NE(run.thread, stuck) << "the stopped worker took a request of the new run";
  }
  for (size_t i = 0; i < runs.size(); ++i)
    for (size_t j = i + 1; j < runs.size(); ++j)
      EXPECT_TRUE(runs[i].end <= runs[j].begin || runs[j].end <= runs[i].begin) << "two effects played at once";
  EXPECT_TRUE(mgr.Stop());
}
