// Posted and sent messages, timers and registered message numbers.
#include "kernel.h"
#include "walk.h"

#include "handover.h"

#include <platform/onscreen.h>
#include <platform/outside.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cwctype>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>

namespace platform::detail {

namespace {

const QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

struct Posted {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  std::unique_ptr<PayloadBase> payload;
};

struct Sent {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  LRESULT result = 0;
  bool done = false;
};

class Dispatcher;

// The process's one message queue. Posting threads append under the mutex;
// the UI thread moves everything waiting into its own queue (`taken`) in one
// step and delivers from the front of that without the lock, so a burst of
// posts costs the posting threads one short lock each and the UI thread one
// lock a batch. Nested event loops deliver from the same front, so the order
// of posting is the order of delivery even across them.
//
// Both queues are vectors that trade places at each batch: the posting side
// appends into room the previous batches left, so a steady stream of posts
// allocates nothing and holds the lock only for the copy of one message.
struct Queue {
  std::mutex mutex;
  std::condition_variable sentDone;
  std::vector<Posted> posted;
  std::deque<Sent*> sent;
  // How many senders wait: read without the lock between posted messages.
  std::atomic<size_t> sentWaiting{0};
  std::vector<Posted> taken;  // UI thread only; delivered up to takenHead
  size_t takenHead = 0;
  bool wakePending = false;
  Dispatcher* dispatcher = nullptr;  // lives in the UI thread
  bool appWatched = false;
};

Queue& GetQueue() {
  static Queue* q = new Queue;
  return *q;
}

// A burst leaves its room behind for the next one, up to this many messages.
constexpr size_t kKeptRoom = 16384;

void DeliverPosted(Posted& p) {
  WindowEntry* e = HandleTable::Get().Find(p.hwnd);
  if (!e || e->destroying) return;  // dropped
  MSG msg{p.hwnd, p.message, p.wParam, p.lParam, p.time, {}};
  if (PreTranslate(msg)) return;
  Frame frame;
  frame.payload = &p.payload;
  CallWindow(msg.hwnd, msg.message, msg.wParam, msg.lParam, &frame);
  // Whatever the handler did not take dies with p.
}

void PostWakeLocked(Queue& q);

// Delivers sent messages first, then at most the posted messages that were
// waiting when it started; asks to be woken again when more wait.
void DeliverBatch() {
  Queue& q = GetQueue();
  {
    std::lock_guard lock(q.mutex);
    q.wakePending = false;
    if (q.takenHead == q.taken.size()) {
      q.taken.clear();
      q.takenHead = 0;
      if (q.taken.capacity() > kKeptRoom) q.taken.shrink_to_fit();
      q.taken.swap(q.posted);
    } else {
      for (Posted& p : q.posted) q.taken.push_back(std::move(p));
      q.posted.clear();
    }
  }
  size_t budget = q.taken.size() - q.takenHead;
  for (;;) {
    if (q.sentWaiting.load(std::memory_order_acquire) != 0) {
      Sent* s = nullptr;
      {
        std::lock_guard lock(q.mutex);
        if (!q.sent.empty()) {
          s = q.sent.front();
          q.sent.pop_front();
          q.sentWaiting.store(q.sent.size(), std::memory_order_relaxed);
        }
      }
      if (s) {
        LRESULT r = 0;
        if (HandleTable::Get().Find(s->hwnd)) r = CallWindow(s->hwnd, s->message, s->wParam, s->lParam);
        std::lock_guard lock(q.mutex);
        s->result = r;
        s->done = true;
        q.sentDone.notify_all();
        continue;
      }
    }
    // A handler's nested loop may have delivered from the same queue.
    if (budget == 0 || q.takenHead == q.taken.size()) break;
    // Moved out first: a nested loop inside the handler may append to `taken`.
    Posted p = std::move(q.taken[q.takenHead++]);
    --budget;
    DeliverPosted(p);
  }
  if (q.takenHead != q.taken.size()) {
    // Left for the next batch (the budget ran out): ask to be woken for it.
    std::lock_guard lock(q.mutex);
    PostWakeLocked(q);
  }
  EnsureDispatcher();
}

class Dispatcher : public QObject {
 public:
  bool event(QEvent* e) override {
    TakenOver(e);
    if (e->type() != kWakeEvent) return QObject::event(e);
    DeliverBatch();
    return true;
  }
};

// Caller holds q.mutex.
void PostWakeLocked(Queue& q) {
  if (!q.dispatcher || q.wakePending) return;
  q.wakePending = true;
  auto* wake = new QEvent(kWakeEvent);
  HandedOver(wake);
  QCoreApplication::postEvent(q.dispatcher, wake);
}

// Caller holds q.mutex.
void WakeLocked(Queue& q) {
  if (q.posted.empty() && q.sent.empty()) return;
  PostWakeLocked(q);
}

// Releases waiting senders and forgets the dispatcher when the application
// object goes away.
void StopQueue() {
  Queue& q = GetQueue();
  std::vector<Posted> dropped, droppedTaken;  // their payloads are freed outside the lock
  std::lock_guard lock(q.mutex);
  dropped.swap(q.posted);
  droppedTaken.swap(q.taken);
  q.takenHead = 0;
  for (Sent* s : q.sent) s->done = true;
  q.sent.clear();
  q.sentWaiting.store(0, std::memory_order_relaxed);
  q.dispatcher = nullptr;  // deleted with the application's objects
  q.wakePending = false;
  q.appWatched = false;
  q.sentDone.notify_all();
}

}  // namespace

void EnsureDispatcher() {
  Queue& q = GetQueue();
  QCoreApplication* app = QCoreApplication::instance();
  std::lock_guard lock(q.mutex);
  if (!app) return;
  if (!q.dispatcher) {
    auto* d = new Dispatcher;
    if (d->thread() != app->thread()) d->moveToThread(app->thread());
    q.dispatcher = d;
    QObject::connect(
        app, &QObject::destroyed, d,
        [d] {
          StopQueue();
          delete d;
        },
        Qt::DirectConnection);
  }
  WakeLocked(q);
}

// ---- timers -----------------------------------------------------------------------

namespace {
struct TimerKey {
  std::uintptr_t hwnd;
  UINT_PTR id;
  bool operator<(const TimerKey& o) const { return hwnd != o.hwnd ? hwnd < o.hwnd : id < o.id; }
};
std::map<TimerKey, QTimer*>& Timers() {
  static auto* t = new std::map<TimerKey, QTimer*>;
  return *t;
}
UINT_PTR g_nextFreeTimer = 1;

void Fire(HWND hwnd, UINT_PTR id, TIMERPROC proc);

// Timers that only draw or follow the pointer (SetTimerWhileSeen). Those of
// one period tick together, on one clock: a room's hover checks, badge and
// clock wake the program once per tick, not once each. A timer whose window
// cannot be seen is parked (after the tick that found it so) until the
// window can be seen again, and a clock with no timer left to tick stops: a
// window minimised, hidden or wholly covered wakes the program for none of
// them.
//
// A hover check (SetHoverTimer) also rests while the pointer does: its
// answer depends on where the pointer is and where its window lies, so a
// tick with no news of either since the one before would only repeat it.
// It goes on at the next move, entry or leave the program's windows hear, or
// when its window is shown, moved or resized.
class SeenTimers final : public QObject {
 public:
  static SeenTimers& Get() {
    if (!s_timers) s_timers = new SeenTimers;  // lives as long as the program
    return *s_timers;
  }
  // Null until the first such timer: the other timers pay nothing for them.
  static SeenTimers* IfAny() { return s_timers; }

  void Add(const TimerKey& key, UINT period, bool hover, TIMERPROC proc) {
    m_timers[key] = period;
    if (proc)
      m_procs[key] = proc;
    else
      m_procs.erase(key);
    m_parked.erase(key);
    m_resting.erase(key);
    if (hover) {
      m_hover[key] = kNoTick;
      if (QWidget* widget = WidgetFromHandle(reinterpret_cast<HWND>(key.hwnd))) Watch(widget);
    } else {
      m_hover.erase(key);
    }
    Run(period);
  }
  void Forget(const TimerKey& key) {
    m_timers.erase(key);
    m_procs.erase(key);
    m_parked.erase(key);
    m_resting.erase(key);
    m_hover.erase(key);
  }
  void ForgetWindow(std::uintptr_t hwnd) {
    const auto of = [hwnd](const TimerKey& k) { return k.hwnd == hwnd; };
    std::erase_if(m_timers, [&](const auto& t) { return of(t.first); });
    std::erase_if(m_hover, [&](const auto& t) { return of(t.first); });
    std::erase_if(m_procs, [&](const auto& t) { return of(t.first); });
    std::erase_if(m_parked, of);
    std::erase_if(m_resting, of);
  }

  // The pointer moved, entered or left one of the program's windows.
  void PointerNews() {
    ++m_news;
    if (!m_resting.empty()) WakeResting();
  }

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Show:  // shown again, with its window or by itself
      case QEvent::Hide:  // a check of the pointer over it ends
      case QEvent::Move:  // what lies under a resting pointer changed
      case QEvent::Resize:
        if (!m_wakeQueued) {
          m_wakeQueued = true;
          QMetaObject::invokeMethod(
              this,
              [this] {
                m_wakeQueued = false;
                Wake();
                WakeResting();
              },
              Qt::QueuedConnection);
        }
        break;
      default:
        break;
    }
    return QObject::eventFilter(object, event);
  }

 private:
  static constexpr std::uint64_t kNoTick = ~std::uint64_t{0};

  SeenTimers() {
    // A window brought back or uncovered.
    platform::WatchOnScreen(this, [this](QWidget*) { Wake(); });
  }

  void Run(UINT period) {
    QTimer*& clock = m_clocks[period];
    if (!clock) {
      clock = new QTimer(this);
      clock->setTimerType(period < 50 ? Qt::PreciseTimer : Qt::CoarseTimer);
      clock->setInterval(static_cast<int>(std::min<UINT>(std::max<UINT>(period, 1), 0x7FFFFFFF)));
      connect(clock, &QTimer::timeout, this, [this, period] { Tick(period); });
    }
    if (!clock->isActive()) clock->start();
  }

  bool Waiting(const TimerKey& key) const { return m_parked.count(key) || m_resting.count(key); }

  void Tick(UINT period) {
    std::vector<TimerKey> due;
    for (const auto& [key, p] : m_timers)
      if (p == period && !Waiting(key)) due.push_back(key);
    if (due.empty()) {
      m_clocks[period]->stop();
      return;
    }
    for (const TimerKey& key : due) {
      // A handler before it may have ended it or its window.
      if (!m_timers.count(key) || Waiting(key)) continue;
      QWidget* widget = WidgetFromHandle(reinterpret_cast<HWND>(key.hwnd));
      if (widget && !platform::IsOnScreen(widget)) {
        Park(key, widget);
      } else if (const auto hover = m_hover.find(key); hover != m_hover.end()) {
        if (hover->second == m_news) {
          m_resting.insert(key);
          continue;
        }
        hover->second = m_news;
      }
      // The tick that finds the window unseen still comes, so that what
      // follows the pointer puts itself to rest (a pane's buttons go).
      const auto proc = m_procs.find(key);
      Fire(reinterpret_cast<HWND>(key.hwnd), key.id, proc == m_procs.end() ? nullptr : proc->second);
    }
  }

  void Watch(QWidget* widget) {
    if (m_watched.insert(widget).second) {
      widget->installEventFilter(this);
      connect(widget, &QObject::destroyed, this, [this, widget] { m_watched.erase(widget); });
    }
  }

  void Park(const TimerKey& key, QWidget* widget) {
    m_parked.insert(key);
    Watch(widget);
  }

  void Wake() {
    for (auto it = m_parked.begin(); it != m_parked.end();) {
      QWidget* widget = WidgetFromHandle(reinterpret_cast<HWND>(it->hwnd));
      const auto timer = m_timers.find(*it);
      if (timer == m_timers.end() || !widget) {
        it = m_parked.erase(it);
      } else if (platform::IsOnScreen(widget)) {
        if (const auto hover = m_hover.find(*it); hover != m_hover.end()) hover->second = kNoTick;
        Run(timer->second);
        it = m_parked.erase(it);
      } else {
        ++it;
      }
    }
  }

  void WakeResting() {
    for (const TimerKey& key : m_resting) {
      const auto timer = m_timers.find(key);
      if (timer == m_timers.end()) continue;
      // Its next tick comes, even where the news was of its window only.
      if (const auto hover = m_hover.find(key); hover != m_hover.end()) hover->second = kNoTick;
      Run(timer->second);
    }
    m_resting.clear();
  }

  static inline SeenTimers* s_timers = nullptr;
  std::map<TimerKey, UINT> m_timers;          // and their periods
  std::map<TimerKey, std::uint64_t> m_hover;  // the hover checks, and the news their last tick had
  std::map<TimerKey, TIMERPROC> m_procs;      // those called, not told by WM_TIMER
  std::set<TimerKey> m_parked;                // their window unseen
  std::set<TimerKey> m_resting;               // hover checks while the pointer rests
  std::set<QWidget*> m_watched;
  std::map<UINT, QTimer*> m_clocks;  // one per period
  std::uint64_t m_news = 0;          // the pointer's moves, entries and leaves so far
  bool m_wakeQueued = false;
};

void Fire(HWND hwnd, UINT_PTR id, TIMERPROC proc) {
  if (proc) {
    proc(hwnd, WM_TIMER, id, GetTickCount());
    return;
  }
  WindowEntry* e = HandleTable::Get().Find(hwnd);
  if (!e || e->destroying) {
    ::KillTimer(hwnd, id);
    return;
  }
  MSG msg{hwnd, WM_TIMER, id, 0, GetTickCount(), {}};
  if (PreTranslate(msg)) return;
  CallWindow(msg.hwnd, msg.message, msg.wParam, msg.lParam);
}
}  // namespace

void KillTimersOf(HWND hwnd) {
  auto& timers = Timers();
  auto key = reinterpret_cast<std::uintptr_t>(hwnd);
  if (SeenTimers* seen = SeenTimers::IfAny()) seen->ForgetWindow(key);
  for (auto it = timers.lower_bound(TimerKey{key, 0}); it != timers.end() && it->first.hwnd == key;) {
    it->second->stop();
    it->second->deleteLater();
    it = timers.erase(it);
  }
}

}  // namespace platform::detail

using namespace platform::detail;

BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (platform::detail::WalkLedgerOn()) platform::detail::WalkPosted(hwnd, message, wParam, lParam);
  return platform::detail::PostOwned(hwnd, message, wParam, lParam, nullptr);
}

namespace platform::detail {
BOOL PostOwned(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, std::unique_ptr<PayloadBase> payload) {
  if (hwnd == HWND_BROADCAST) {
    // An owned payload cannot go to several windows.
    if (payload) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    return BroadcastMessage(message, wParam, lParam);
  }
  if (hwnd && platform::IsOutsideHandle(hwnd)) {
    // Another program's window: only plain numbers cross (platform/outside.h).
    if (payload) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    return platform::detail::PostOutside(hwnd, message, wParam, lParam);
  }
  if (!hwnd || !HandleTable::Get().IsValid(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;  // the payload is freed here
  }
  Queue& q = GetQueue();
  bool needDispatcher;
  Posted p{hwnd, message, wParam, lParam, GetTickCount(), std::move(payload)};
  {
    std::lock_guard lock(q.mutex);
    q.posted.push_back(std::move(p));
    needDispatcher = !q.dispatcher;
    WakeLocked(q);
  }
  if (needDispatcher) EnsureDispatcher();
  return TRUE;
}

std::unique_ptr<PayloadBase> TakeCurrentPayload(std::uintptr_t value, const std::type_info& type) {
  // The innermost message first; a handler called by SendMessage from the
  // handler of a posted message may take that message's payload too.
  const auto& frames = ActiveFrames();
  for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
    Frame* f = *it;
    if (!f->payload || !*f->payload) continue;
    PayloadBase* p = f->payload->get();
    if (reinterpret_cast<std::uintptr_t>(p->Get()) != value) continue;
    if (p->Type() != type) return nullptr;
    return std::move(*f->payload);
  }
  return nullptr;
}
}  // namespace platform::detail

LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (hwnd == HWND_BROADCAST) {
    for (HWND h : HandleTable::Get().TopLevels()) ::SendMessageW(h, message, wParam, lParam);
    return 0;
  }
  // Another program's window gets the message posted: no program waits on
  // another's handling.
  if (hwnd && platform::IsOutsideHandle(hwnd)) {
    platform::detail::PostOutside(hwnd, message, wParam, lParam);
    return 0;
  }
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (platform::IsUiThread()) return CallWindow(hwnd, message, wParam, lParam);
  EnsureDispatcher();
  Queue& q = GetQueue();
  Sent s{hwnd, message, wParam, lParam};
  std::unique_lock lock(q.mutex);
  if (!q.dispatcher) return 0;  // no UI thread to handle it
  q.sent.push_back(&s);
  q.sentWaiting.store(q.sent.size(), std::memory_order_release);
  WakeLocked(q);
  q.sentDone.wait(lock, [&] { return s.done; });
  return s.result;
}

BOOL BroadcastMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  BOOL ok = TRUE;
  for (HWND h : HandleTable::Get().TopLevels())
    if (!::PostMessageW(h, message, wParam, lParam)) ok = FALSE;
  return ok;
}

UINT RegisterWindowMessageW(LPCWSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  static std::mutex m;
  static std::map<std::wstring, UINT> names;
  std::wstring key(name);
  for (auto& c : key) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  std::lock_guard lock(m);
  auto it = names.find(key);
  if (it != names.end()) return it->second;
  if (names.size() >= 0x4000) return 0;
  UINT v = 0xC000 + static_cast<UINT>(names.size());
  names.emplace(key, v);
  return v;
}

void PostQuitMessage(int exitCode) {
  if (QCoreApplication::instance()) QCoreApplication::exit(exitCode);
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
  if (!platform::IsUiThread()) {
    SetLastError(ERROR_ACCESS_DENIED);  // timers belong to the window's thread
    return 0;
  }
  if (hwnd) {
    WindowEntry* e = HandleTable::Get().Find(hwnd);
    if (!e || e->destroying) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
  } else {
    id = g_nextFreeTimer++;
  }
  auto& timers = Timers();
  TimerKey key{reinterpret_cast<std::uintptr_t>(hwnd), id};
  if (SeenTimers* seen = SeenTimers::IfAny()) seen->Forget(key);  // SetTimerWhileSeen marks it again
  QTimer*& t = timers[key];
  if (!t) t = new QTimer;
  t->disconnect();
  QObject::connect(t, &QTimer::timeout, t, [hwnd, id, proc] { Fire(hwnd, id, proc); });
  t->setTimerType(elapseMs < 50 ? Qt::PreciseTimer : Qt::CoarseTimer);
  t->start(static_cast<int>(std::min<UINT>(std::max<UINT>(elapseMs, 1), 0x7FFFFFFF)));
  return id ? id : 1;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  auto& timers = Timers();
  auto it = timers.find(TimerKey{reinterpret_cast<std::uintptr_t>(hwnd), id});
  if (it == timers.end()) return FALSE;
  if (SeenTimers* seen = SeenTimers::IfAny()) seen->Forget(it->first);
  it->second->stop();
  it->second->deleteLater();  // may be inside its own timeout
  timers.erase(it);
  return TRUE;
}

namespace platform {
void DeliverPostedMessages() {
  if (!IsUiThread()) return;
  EnsureDispatcher();
  DeliverBatch();
}
}  // namespace platform

namespace platform::detail {
namespace {
UINT_PTR SetSeenTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, bool hover, TIMERPROC proc) {
  if (!hwnd) return 0;
  // An entry of its own, so that KillTimer and the window's end find it;
  // the ticks come from the clock of its period.
  const UINT_PTR set = ::SetTimer(hwnd, id, elapseMs, nullptr);
  if (!set) return 0;
  const TimerKey key{reinterpret_cast<std::uintptr_t>(hwnd), id};
  Timers()[key]->stop();
  if (hover) WatchPointer();  // its news wake the check
  SeenTimers::Get().Add(key, elapseMs, hover, proc);
  return set;
}
}  // namespace

void PointerNewsHeard() {
  if (SeenTimers* seen = SeenTimers::IfAny()) seen->PointerNews();
}
}  // namespace platform::detail

namespace platform {
UINT_PTR SetTimerWhileSeen(HWND hwnd, UINT_PTR id, UINT elapseMs) {
  return detail::SetSeenTimer(hwnd, id, elapseMs, false, nullptr);
}

UINT_PTR SetHoverTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
  return detail::SetSeenTimer(hwnd, id, elapseMs, true, proc);
}
}  // namespace platform
