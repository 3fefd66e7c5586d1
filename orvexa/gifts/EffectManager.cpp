#include "EffectManager.h"

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <sstream>

#include <pthread.h>

#include <platform/codepage.h>
#include <platform/sync.h>
#include <uiskin/Logger.h>

#include "EffectWnd.h"

namespace gifts {

// What the worker thread shares with the manager. A worker that Stop gave
// up on keeps it alive until it ends; the manager may be gone by then.
struct CEffectManger::Worker {
  ~Worker() {
    if (done) ::CloseHandle(done);
    if (mutex) ::CloseHandle(mutex);
  }
  std::mutex lock;  // the queue and the busy flag
  std::deque<EffectRequest> queue;
  bool busy = false;
  std::condition_variable work;  // something queued, an effect ended, or stop
  std::atomic<bool> stop{false};
  std::atomic<int> effectsOn{1};
  HANDLE done = nullptr;   // auto-reset: an effect ended, or the worker is stopped
  HANDLE mutex = nullptr;  // the machine-wide effect lock
  std::mutex playerLock;   // the player may be taken away while the worker runs
  IEffectPlayer* player = nullptr;
  std::mutex endLock;
  std::condition_variable ended;
  bool finished = false;
  std::thread thread;
};

CEffectManger::CEffectManger() = default;

CEffectManger::~CEffectManger() {
  Stop();
  m_wnd.reset();
}

bool CEffectManger::LoadConfig(const std::wstring& path) {
  std::ifstream in(platform::ToUtf8(path), std::ios::binary);
  if (!in) {
    LOGGER_ERROR(L"effect config missing: %ls", path.c_str());
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  const size_t slash = path.find_last_of(L"/\\");
  return LoadConfigText(text.str(), slash == std::wstring::npos ? std::wstring() : path.substr(0, slash));
}

bool CEffectManger::LoadConfigText(const std::string& xml, const std::wstring& folder) {
  std::string error;
  std::lock_guard<std::mutex> guard(m_configLock);
  const bool ok = ApplyEffectConfig(xml, folder, m_layout, &error);
  if (!error.empty()) LOGGER_ERROR("effect config refused: %s", error.c_str());
  return ok;
}

void CEffectManger::CreateEffectWnd() {
  if (m_wnd && m_wnd->GetSafeHwnd()) return;
  m_wnd = std::make_unique<CEffectWnd>(*this);
  if (!m_wnd->CreateWnd()) {
    LOGGER_ERROR("effect window not created");
    m_wnd.reset();
  }
}

bool CEffectManger::Enqueue(int giftId, int index, const std::wstring& sender, const std::wstring& receiver,
                            const std::wstring& quantityText) {
  if (!FindCardPos(index)) return false;
  if (!m_worker) return false;  // no room counted in: nothing plays
  {
    std::lock_guard<std::mutex> guard(m_worker->lock);
    m_worker->queue.push_back({index, giftId, quantityText, sender, receiver});
  }
  m_worker->work.notify_one();
  return true;
}

std::optional<CardPos> CEffectManger::FindCardPos(int index) const {
  std::lock_guard<std::mutex> guard(m_configLock);
  const auto it = m_layout.cards.find(index);
  if (it == m_layout.cards.end()) return std::nullopt;
  return it->second;
}

std::wstring CEffectManger::GetCardImagePath() const {
  std::lock_guard<std::mutex> guard(m_configLock);
  return m_layout.cardImagePath;
}

EffectLayout CEffectManger::Layout() const {
  std::lock_guard<std::mutex> guard(m_configLock);
  return m_layout;
}

void CEffectManger::NotifyEffectDone() {
  if (!m_worker) return;
  {
    std::lock_guard<std::mutex> guard(m_worker->lock);
    m_worker->busy = false;
  }
  m_worker->work.notify_one();
  ::SetEvent(m_worker->done);
}

void CEffectManger::OnRoomCreated(const std::wstring& configPath, HWND mainWindow) {
  LoadConfig(configPath);
  if (m_roomCount == 0) {
    SetMainWindow(mainWindow);
    CreateEffectWnd();
    Start();
  }
  ++m_roomCount;
}

void CEffectManger::OnRoomDestroyed() {
  --m_roomCount;
  if (m_roomCount <= 0) {
    m_roomCount = 0;
    Stop();
  }
}

void CEffectManger::SetEffectsSwitch(int on) {
  m_effectsOn.store(on);
  if (m_worker) m_worker->effectsOn.store(on);
}

void CEffectManger::SetPlayer(IEffectPlayer* player) {
  m_testPlayer = player;
  if (!m_worker) return;
  std::lock_guard<std::mutex> guard(m_worker->playerLock);
  m_worker->player = player ? player : m_wnd.get();
}

bool CEffectManger::Start() {
  if (m_worker) return false;
  auto worker = std::make_shared<Worker>();
  worker->done = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  worker->mutex = ::CreateMutexW(nullptr, FALSE, kEffectMutexName);
  if (!worker->done || !worker->mutex) {
    LOGGER_ERROR("effect worker not started: no event or lock");
    return false;
  }
  worker->effectsOn.store(m_effectsOn.load());
  worker->player = m_testPlayer ? m_testPlayer : m_wnd.get();
  m_worker = worker;
  worker->thread = std::thread(&CEffectManger::WorkerLoop, worker);
  return true;
}

void CEffectManger::Stop() {
  std::shared_ptr<Worker> worker = std::move(m_worker);
  if (!worker) return;
  worker->stop.store(true);
  {
    std::lock_guard<std::mutex> guard(worker->playerLock);
    worker->player = nullptr;  // a late worker plays nothing more
  }
  {
    // Taken, so the stop cannot fall between the worker's look and its wait.
    std::lock_guard<std::mutex> guard(worker->lock);
  }
  worker->work.notify_all();
  ::SetEvent(worker->done);
  std::unique_lock<std::mutex> lock(worker->endLock);
  const bool ended =
      worker->ended.wait_for(lock, std::chrono::milliseconds(kStopWaitMs), [&] { return worker->finished; });
  lock.unlock();
  if (ended) {
    worker->thread.join();
  } else {
    LOGGER_WARN("effect worker still waiting after %u ms; it ends by itself", static_cast<unsigned>(kStopWaitMs));
    worker->thread.detach();
  }
}

bool CEffectManger::IsRunning() const { return m_worker != nullptr; }

size_t CEffectManger::QueuedCount() const {
  if (!m_worker) return 0;
  std::lock_guard<std::mutex> guard(m_worker->lock);
  return m_worker->queue.size();
}

// The worker sleeps until a request is queued, the effect shown ends or it
// is stopped: an idle room wakes it never (it looked at its queue twenty
// times a second).
void CEffectManger::WorkerLoop(std::shared_ptr<Worker> w) {
  pthread_setname_np(pthread_self(), kWorkerThreadName);
  while (!w->stop.load()) {
    bool failed = false;
    for (;;) {
      {
        std::lock_guard<std::mutex> guard(w->lock);
        if (w->queue.empty() || w->busy) break;
      }
      const DWORD wait = ::WaitForSingleObject(w->mutex, kMutexWaitMs);
      if (w->stop.load()) {
        if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) ::ReleaseMutex(w->mutex);
        break;
      }
      if (wait == WAIT_TIMEOUT) {
        // Another client shows its effects for too long: this one is dropped.
        LOGGER_INFO("gift effect dropped: another client held the effects' lock too long");
        std::lock_guard<std::mutex> guard(w->lock);
        if (!w->queue.empty()) w->queue.pop_front();
        continue;
      }
      if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) {
        // The wait itself failed: try again on the next round, not at once.
        LOGGER_ERROR("effect lock wait failed (%u)", static_cast<unsigned>(wait));
        failed = true;
        break;
      }
      // Held (an abandoned lock is held too: its owner ended while holding it).
      std::optional<EffectRequest> request;
      {
        std::lock_guard<std::mutex> guard(w->lock);
        if (!w->queue.empty()) {
          request = std::move(w->queue.front());
          w->queue.pop_front();
        }
      }
      bool started = false;
      if (request) {
        // Stop takes the player away under this lock (Play itself only
        // loads files and hands the effect to the window's thread).
        std::lock_guard<std::mutex> playing(w->playerLock);
        IEffectPlayer* player = w->player;
        const bool show = player && w->effectsOn.load() != 0 && !player->MainWindowMinimised();
        if (!show) LOGGER_INFO("gift effect %d not shown: effects off or the main window minimised", request->index);
        if (show) {
          // Busy before the effect starts: its end may be told at once.
          {
            std::lock_guard<std::mutex> guard(w->lock);
            w->busy = true;
          }
          started = player->Play(*request);
          if (!started) {
            std::lock_guard<std::mutex> guard(w->lock);
            w->busy = false;
          }
        }
      }
      if (started) ::WaitForSingleObject(w->done, kEffectWaitMs);
      ::ReleaseMutex(w->mutex);
    }
    if (failed) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kRetryMs));
      continue;
    }
    std::unique_lock<std::mutex> lock(w->lock);
    w->work.wait(lock, [&] { return w->stop.load() || (!w->queue.empty() && !w->busy); });
  }
  std::lock_guard<std::mutex> guard(w->endLock);
  w->finished = true;
  w->ended.notify_all();
}

}  // namespace gifts
