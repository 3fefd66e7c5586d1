/*
 * Plays flash effects one after another on a worker thread, each through an external program and
 * followed by an optional sound. Play puts a request in the queue and signals; the worker wakes,
 * empties the queue and takes a named mutex for each request, so that processes sharing that name
 * take turns. Queue, flags and thread live in one shared block held by both manager and worker.
 * Stop waits a limited time for the worker and, if it is late, leaves the old block to it and goes
 * on with a new one.
 */
#include "FlashMgr.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <platform/cstring.h>
#include <platform/process.h>
#include <platform/shell.h>
#include <platform/sync.h>

#include "util/Folders.h"
#include <audio/WavSoundPlayer.h>
#include "util/Machine.h"

namespace {

// Waits for a process or thread handle in short slices so that a stop is
// seen at once; WAIT_OBJECT_0 when it ended.
DWORD WaitWhileRunning(HANDLE handle, DWORD limitMs, const std::atomic<bool>& stopping) {
  // The steady clock keeps the limit right when the system time is changed. A stop and an expired
  // limit both return WAIT_TIMEOUT, so the caller cannot tell them apart.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  for (;;) {
    const DWORD r = ::WaitForSingleObject(handle, 50);
    if (r != WAIT_TIMEOUT) return r;
    if (stopping || std::chrono::steady_clock::now() >= deadline) return WAIT_TIMEOUT;
  }
}

}  // namespace

std::wstring ProcessEffectPlayer::CommandLine(const FlashRequest& r) {
  CString line;
  // The first word stands where a program expects its own name; the parameters follow it.
  line.Format(L"flash file=%s&width=%d&height=%d&playtime=%d", r.flashFile.c_str(), r.width, r.height, r.playTime);
  return std::wstring(line.GetString());
}

bool ProcessEffectPlayer::Play(const FlashRequest& request, const std::atomic<bool>& stopping) {
  if (!::PathFileExistsW(request.flashFile.c_str())) return false;
  const std::wstring program = m_folder + L"flash.exe";
  // CreateProcessW may write into the command line it is given, so it gets a string of its own and
  // not a constant.
  std::wstring line = CommandLine(request);
  STARTUPINFOW si{};
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return false;
  // Each wait has its own limit of 10 seconds, so a program that keeps running holds the worker
  // for up to 20. It is not ended here; the worker calls KillProcessByName before the next
  // request.
  WaitWhileRunning(pi.hProcess, 10000, stopping);
  WaitWhileRunning(pi.hThread, 10000, stopping);
  ::CloseHandle(pi.hProcess);
  ::CloseHandle(pi.hThread);
  return true;
}

WavEffectSound::WavEffectSound() = default;
WavEffectSound::~WavEffectSound() = default;

void WavEffectSound::Stop() {
  std::lock_guard<std::mutex> g(m_lock);
  if (m_player) m_player->StopAll();
}

void WavEffectSound::PlayAsync(const std::wstring& file) {
  if (!::PathFileExistsW(file.c_str())) return;
  std::lock_guard<std::mutex> g(m_lock);
  if (!m_player) {
    // Kept in a local until Init succeeds, so m_player is either null or ready for use.
    auto player = std::make_unique<WavSoundPlayer>();
    if (!player->Init(nullptr)) return;  // no sound server: silence, asked again next time
    m_player = std::move(player);
  }
  m_player->Play(file.c_str());  // the sound server plays it on; this returns at once
}

// What the worker shares with the manager: kept alive by both, so a worker
// that outlives its manager's stop bound never touches freed memory. The
// last owner closes the lock's handle.
struct CFlashMgr::Shared {
  ~Shared() {
    if (playMutex) ::CloseHandle(playMutex);
  }
  std::mutex queueLock;
  std::condition_variable wake;
  // Remembers a signal sent while the worker is busy and not waiting, which the condition variable
  // alone would lose. Guarded by queueLock.
  bool woken = false;
  std::deque<FlashRequest> queue;
  std::atomic<bool> stopping{false};
  std::mutex muteLock;
  bool mute = false;
  HANDLE playMutex = nullptr;
  std::shared_ptr<IEffectPlayer> player;
  std::shared_ptr<IEffectSound> sound = std::make_shared<WavEffectSound>();
  std::thread worker;
  std::mutex doneLock;
  std::condition_variable doneSignal;
  // True while no worker has been started; Start lowers it and the worker raises it as its last
  // act on the state.
  bool done = true;

  void Signal() {
    {
      std::lock_guard<std::mutex> g(queueLock);
      woken = true;
    }
    wake.notify_one();
  }
  bool Stopping() const { return stopping; }
};

CFlashMgr::CFlashMgr() : m_shared(std::make_shared<Shared>()) {}

CFlashMgr::~CFlashMgr() {
  Stop();
  // Taken after Stop, because Stop may have replaced m_shared.
  std::lock_guard<std::mutex> g(m_shared->queueLock);
  m_shared->queue.clear();
}

// No lock guards this pointer, which the worker reads for each request, so it has to be set before
// Start.
void CFlashMgr::SetPlayer(std::shared_ptr<IEffectPlayer> player) { m_shared->player = std::move(player); }

void CFlashMgr::SetSound(std::shared_ptr<IEffectSound> sound) {
  m_shared->sound = sound ? std::move(sound) : std::make_shared<WavEffectSound>();
}

bool CFlashMgr::IsRunning() const { return m_shared->worker.joinable(); }

bool CFlashMgr::Start() {
  if (m_shared->worker.joinable()) return true;
  Shared& s = *m_shared;
  {
    std::lock_guard<std::mutex> g(s.queueLock);
    s.stopping = false;
    s.woken = false;
  }
  if (!s.player) s.player = std::make_shared<ProcessEffectPlayer>(std::wstring(GetExeFolder().GetString()));
  // Created without taking ownership. When the name already exists, the call opens that same
  // mutex, which is what makes processes wait for each other.
  s.playMutex = ::CreateMutexW(nullptr, FALSE, kPlayMutexName);
  if (!s.playMutex) return false;
  s.done = false;
  std::shared_ptr<Shared> shared = m_shared;
  s.worker = std::thread([shared] {
    Shared& w = *shared;
    for (;;) {
      bool signalled = false;
      {
        std::unique_lock<std::mutex> lock(w.queueLock);
        w.wake.wait_for(lock, std::chrono::milliseconds(1000), [&] { return w.woken || w.stopping; });
        signalled = w.woken;
        // One signal may stand for several requests, since the inner loop runs until the queue is
        // empty.
        w.woken = false;
        if (w.stopping) break;
      }
      if (!signalled) continue;
      for (;;) {
        {
          std::lock_guard<std::mutex> g(w.queueLock);
          if (w.queue.empty() || w.stopping) break;
        }
        // The machine-wide lock, waited for in slices so a stop is seen.
        DWORD got = WAIT_TIMEOUT;
        // Taken and released per request, so another process can get its turn between two of ours.
        // A mutex belongs to the thread that took it, so the release has to happen on this thread
        // too.
        while ((got = ::WaitForSingleObject(w.playMutex, 100)) == WAIT_TIMEOUT && !w.Stopping()) {
        }
        if (got != WAIT_OBJECT_0) break;
        FlashRequest request;
        bool have = false;
        {
          std::lock_guard<std::mutex> g(w.queueLock);
          if (!w.queue.empty()) {
            // Copied out under the lock, which is then let go, so callers of Play are not held up
            // while an effect runs.
            request = w.queue.front();
            w.queue.pop_front();
            have = true;
          }
        }
        if (have) {
          std::this_thread::yield();
          KillProcessByName(L"flash.exe", true);
          // The previous effect's sound may still be running, as PlayAsync does not wait for its
          // end.
          w.sound->Stop();
          w.player->Play(request, w.stopping);
          // Read after the effect has run, so a change made by SetMute meanwhile still counts for
          // this request's sound.
          bool mute = false;
          {
            std::lock_guard<std::mutex> g(w.muteLock);
            mute = w.mute;
          }
          if (!mute && !request.soundFile.empty()) w.sound->PlayAsync(request.soundFile);
        }
        ::ReleaseMutex(w.playMutex);
      }
    }
    {
      std::lock_guard<std::mutex> g(w.doneLock);
      w.done = true;
    }
    w.doneSignal.notify_all();
  });
  return true;
}

bool CFlashMgr::Stop() {
  Shared& s = *m_shared;
  {
    std::lock_guard<std::mutex> g(s.queueLock);
    s.stopping = true;
  }
  s.Signal();
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (s.worker.joinable()) {
    std::unique_lock<std::mutex> lock(s.doneLock);
    // A thread's join has no time limit, so the worker's done flag is awaited first and join
    // follows only when it is up.
    const bool ended = s.doneSignal.wait_for(lock, std::chrono::milliseconds(2000), [&] { return s.done; });
    lock.unlock();
    if (ended) {
      s.worker.join();
    } else {
      // It holds its own share of the state, which stays stopped: a restart
      // gets a new share, so the late worker never takes a request again.
      s.worker.detach();
      // Player, sound and mute setting are carried over; requests still in the old queue are not.
      auto fresh = std::make_shared<Shared>();
      fresh->player = s.player;
      fresh->sound = s.sound;
      {
        std::lock_guard<std::mutex> g(s.muteLock);
        fresh->mute = s.mute;
      }
      // s refers to the old block, which this assignment may free if the worker has just let go of
      // it, so the method returns at once.
      m_shared = std::move(fresh);
      return true;
    }
  }
  // No worker is running at this point, so nothing is waiting on the handle. Start creates a new
  // one.
  if (s.playMutex) {
    ::CloseHandle(s.playMutex);
    s.playMutex = nullptr;
  }
  return true;
}

// Returns 1 as soon as the request is queued; it says nothing about whether the effect will play.
int CFlashMgr::Play(const std::wstring& flashFile, const std::wstring& soundFile, int width, int height, int ignored,
                    int playTime) {
  FlashRequest r;
  r.width = width;
  r.height = height;
  r.ignored = ignored;
  r.playTime = playTime;
  r.flashFile = flashFile;
  r.soundFile = soundFile;
  {
    std::lock_guard<std::mutex> g(m_shared->queueLock);
    m_shared->queue.push_back(std::move(r));
  }
  m_shared->Signal();
  return 1;
}

void CFlashMgr::SetMute(bool mute) {
  std::lock_guard<std::mutex> g(m_shared->muteLock);
  // Applies to sounds started from now on; one already playing is not stopped.
  m_shared->mute = mute;
}
