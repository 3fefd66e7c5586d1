// The window kernel: handles, posting, payload ownership, timers, sending
// across threads, event translation, destruction, dialogs and controls.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <platform/dc.h>
#include <platform/kernel_widget.h>
#include <platform/outside.h>

#include <sys/wait.h>
#include <unistd.h>
#include <platform/system.h>
#include <platform/videosurface.h>
#include <platform/escape.h>
#include <platform/onscreen.h>
#include <platform/owner.h>
#include <platform/window.h>

namespace {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "test_platform_window";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
  }
  void TearDown() override { delete app_; }

 private:
  QApplication* app_ = nullptr;
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Runs the event loop until the condition holds (bounded so a failure
// cannot hang the run).
bool PumpUntil(const std::function<bool()>& done) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > 5000) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

struct Received {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// A window that records what it is sent and lets a test hook messages.
class RecordingWnd : public CWnd {
 public:
  std::vector<Received> log;
  std::function<bool(UINT, WPARAM, LPARAM, LRESULT*)> hook;
  std::vector<UINT>* order = nullptr;

  BOOL Make(CWnd* parent = nullptr, DWORD style = WS_CHILD | WS_VISIBLE, UINT id = 0) {
    RECT r{10, 20, 110, 70};
    if (!parent) style = WS_POPUP | WS_VISIBLE;
    return CreateEx(0, L"test", L"title", style, r, parent, id);
  }

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    log.push_back({m_hWnd, message, wParam, lParam});
    if (order && (message == WM_DESTROY || message == WM_NCDESTROY)) order->push_back(message);
    LRESULT r = 0;
    if (hook && hook(message, wParam, lParam, &r)) return r;
    return CWnd::WindowProc(message, wParam, lParam);
  }
  size_t Count(UINT message) const {
    size_t n = 0;
    for (const auto& r : log) n += r.message == message;
    return n;
  }
  const Received* Last(UINT message) const {
    for (auto it = log.rbegin(); it != log.rend(); ++it)
      if (it->message == message) return &*it;
    return nullptr;
  }
};

struct Counted {
  static std::atomic<int> alive;
  int value;
  explicit Counted(int v) : value(v) { ++alive; }
  ~Counted() { --alive; }
};
std::atomic<int> Counted::alive{0};

constexpr UINT WM_TEST = WM_USER + 7;

}  // namespace

TEST(Window, PostedMessagesKeepTheirOrderAcrossThreads) {
  RecordingWnd w;
  ASSERT_TRUE(w.Make());
  HWND h = w.m_hWnd;
  constexpr int kThreads = 4, kPerThread = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([h, t] {
      for (int i = 0; i < kPerThread; ++i) ASSERT_TRUE(PostMessageW(h, WM_TEST, static_cast<WPARAM>(t), i));
    });
  // The UI thread posts too, interleaved with handling.
  for (int i = 0; i < kPerThread; ++i) PostMessageW(h, WM_TEST, kThreads, i);
  for (auto& th : threads) th.join();
  ASSERT_TRUE(PumpUntil([&] { return w.Count(WM_TEST) == (kThreads + 1) * kPerThread; }));
  std::map<WPARAM, LPARAM> next;
  for (const auto& r : w.log) {
    if (r.message != WM_TEST) continue;
    EXPECT_EQ(r.lParam, next[r.wParam]) << "sender " << r.wParam;
    next[r.wParam] = r.lParam + 1;
  }
}

// A message posted from another thread wakes the UI thread through an event
// made on the posting thread. The application's event filters read every
// event before its receiver does; in a thread-sanitizer build the hand-over
// is known to them too, so reading it is no race (the run would fail).
TEST(Window, MessagesPostedFromAnotherThreadPassTheApplicationsFilters) {
  class TypeReader : public QObject {
   public:
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() >= QEvent::User) ++seen;
      return false;
    }
    int seen = 0;
  } reader;
  qApp->installEventFilter(&reader);
  RecordingWnd w;
  ASSERT_TRUE(w.Make());
  const HWND h = w.m_hWnd;
  // The thread runs on while its posts are delivered, as a network thread
  // does, and is told when to post without anything that would order its
  // work before the UI thread's (a relaxed atomic): only the hand-over can.
  std::atomic<int> round{0};
  std::atomic<bool> posted{true};
  std::thread poster([&] {
    for (int done = 0;;) {
      const int now = round.load(std::memory_order_relaxed);
      if (now < 0) return;
      if (now == done) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      done = now;
      // The queue is empty and no wake-up is pending: this post makes one.
      if (!PostMessageW(h, WM_TEST, 0, now)) posted.store(false, std::memory_order_relaxed);
    }
  });
  for (int r = 1; r <= 5; ++r) {
    round.store(r, std::memory_order_relaxed);
    EXPECT_TRUE(PumpUntil([&] { return w.Count(WM_TEST) == static_cast<size_t>(r); })) << r;
  }
  round.store(-1, std::memory_order_relaxed);
  poster.join();
  qApp->removeEventFilter(&reader);
  EXPECT_TRUE(posted);
  EXPECT_GE(reader.seen, 5);
}

// A handler that runs a nested loop gets the messages behind its own from
// that loop, each once and in order; a window that posts to itself from its
// handler gets one message per delivery round, not an endless round.
TEST(Window, NestedLoopsDeliverFromTheSameFrontAndSelfPostsWaitForTheNextRound) {
  RecordingWnd w;
  ASSERT_TRUE(w.Make());
  HWND h = w.m_hWnd;
  std::vector<LPARAM> seen;
  w.hook = [&](UINT m, WPARAM wp, LPARAM lp, LRESULT*) {
    if (m != WM_TEST) return false;
    seen.push_back(lp);
    if (wp == 1 && lp == 0) platform::DeliverPostedMessages();  // nested: delivers 1 and 2
    if (wp == 2 && lp < 1000) PostMessageW(h, WM_TEST, 2, lp + 1);
    return true;
  };
  for (LPARAM i = 0; i < 3; ++i) ASSERT_TRUE(PostMessageW(h, WM_TEST, 1, i));
  platform::DeliverPostedMessages();
  EXPECT_EQ(seen, (std::vector<LPARAM>{0, 1, 2}));
  platform::DeliverPostedMessages();  // nothing left: no message twice
  EXPECT_EQ(seen.size(), 3u);

  seen.clear();
  ASSERT_TRUE(PostMessageW(h, WM_TEST, 2, 0));
  for (int round = 0; round < 3; ++round) platform::DeliverPostedMessages();
  EXPECT_EQ(seen, (std::vector<LPARAM>{0, 1, 2}));
  // The chain goes on through the event loop, interleaved with other work.
  ASSERT_TRUE(PumpUntil([&] { return seen.size() == 1001; }));
  for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], LPARAM(i));
}

TEST(Window, OwnedPayloadsAreFreedUnlessTaken) {
  RecordingWnd w;
  ASSERT_TRUE(w.Make());
  std::unique_ptr<Counted> kept;
  w.hook = [&](UINT m, WPARAM wp, LPARAM lp, LRESULT*) {
    if (m == WM_TEST && wp == 1) kept = platform::TakePayload<Counted>(lp);
    if (m == WM_TEST && wp == 3) EXPECT_EQ(platform::TakePayload<int>(lp), nullptr);  // wrong type
    return m == WM_TEST;
  };
  Counted::alive = 0;
  ASSERT_TRUE(platform::PostMessageOwned(w.m_hWnd, WM_TEST, 1, std::make_unique<Counted>(1)));  // taken
  ASSERT_TRUE(platform::PostMessageOwned(w.m_hWnd, WM_TEST, 2, std::make_unique<Counted>(2)));  // ignored
  ASSERT_TRUE(platform::PostMessageOwned(w.m_hWnd, WM_TEST, 3, std::make_unique<Counted>(3)));  // wrong type
  EXPECT_EQ(Counted::alive, 3);
  platform::DeliverPostedMessages();
  EXPECT_EQ(Counted::alive, 1);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->value, 1);
  kept.reset();

  // Posted to a window destroyed before delivery, and to one already gone.
  HWND h = w.m_hWnd;
  ASSERT_TRUE(platform::PostMessageOwned(h, WM_TEST, 1, std::make_unique<Counted>(4)));
  std::thread([h] { platform::PostMessageOwned(h, WM_TEST, 1, std::make_unique<Counted>(5)); }).join();
  EXPECT_EQ(Counted::alive, 2);
  w.DestroyWindow();
  platform::DeliverPostedMessages();
  EXPECT_EQ(Counted::alive, 0);
  EXPECT_FALSE(platform::PostMessageOwned(h, WM_TEST, 1, std::make_unique<Counted>(6)));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_EQ(Counted::alive, 0);
  EXPECT_EQ(w.Count(WM_TEST), 3u);
}

TEST(Window, HandlesStayValidOrNull) {
  auto* parent = new RecordingWnd;
  RecordingWnd child;
  std::vector<UINT> order;
  ASSERT_TRUE(parent->Make());
  ASSERT_TRUE(child.Make(parent, WS_CHILD | WS_VISIBLE, 42));
  parent->order = child.order = &order;
  HWND ph = parent->m_hWnd, ch = child.m_hWnd;
  EXPECT_NE(ph, ch);
  EXPECT_EQ(GetParent(ch), ph);
  EXPECT_EQ(GetDlgItem(ph, 42), ch);
  EXPECT_EQ(GetDlgCtrlID(ch), 42);
  EXPECT_EQ(CWnd::FromHandle(ch), &child);
  EXPECT_EQ(parent->Count(WM_CREATE), 1u);
  EXPECT_EQ(parent->Count(WM_SIZE), 1u);
  EXPECT_EQ(LOWORD(parent->Last(WM_SIZE)->lParam), 100);

  // The widget deleted by Qt directly: the window is destroyed properly,
  // parents' WM_DESTROY first, children's WM_NCDESTROY first.
  delete parent->GetWidget();
  EXPECT_EQ(order, (std::vector<UINT>{WM_DESTROY, WM_DESTROY, WM_NCDESTROY, WM_NCDESTROY}));
  EXPECT_EQ(parent->log.back().message, WM_NCDESTROY);
  EXPECT_FALSE(IsWindow(ph));
  EXPECT_FALSE(IsWindow(ch));
  EXPECT_EQ(CWnd::FromHandle(ch), nullptr);
  EXPECT_EQ(child.m_hWnd, nullptr);
  EXPECT_EQ(platform::WidgetFromHandle(ph), nullptr);
  EXPECT_FALSE(PostMessageW(ph, WM_TEST, 0, 0));
  EXPECT_EQ(SendMessageW(ch, WM_TEST, 0, 0), 0);
  delete parent;

  // A new window never gets an old handle back.
  RecordingWnd again;
  ASSERT_TRUE(again.Make());
  EXPECT_NE(again.m_hWnd, ph);
  EXPECT_NE(again.m_hWnd, ch);
}

TEST(Window, ChildrenKeepTheirOwnVisibilityAndChildDialogsStayInside) {
  // A parent shown after its children were made: a child made without
  // WS_VISIBLE stays hidden, and a dialog made as a child is a part of its
  // parent, placed in the parent's coordinates, not a window of its own.
  class ChildDialog : public CDialog {
   public:
    ChildDialog() : CDialog(1u) {}
    DWORD DialogStyle() const override { return WS_CHILD; }
  };
  RecordingWnd parent, shown, hidden;
  ASSERT_TRUE(parent.CreateEx(0, L"test", L"title", WS_POPUP, RECT{10, 20, 310, 220}, nullptr, 0));
  ASSERT_TRUE(shown.Make(&parent, WS_CHILD | WS_VISIBLE, 1));
  ASSERT_TRUE(hidden.Make(&parent, WS_CHILD, 2));
  ChildDialog panel;
  ASSERT_TRUE(panel.Create(1u, &parent));
  parent.ShowWindow(SW_SHOW);
  EXPECT_TRUE(shown.IsWindowVisible());
  EXPECT_FALSE(hidden.IsWindowVisible());
  EXPECT_FALSE(panel.IsWindowVisible());

  QWidget* w = panel.GetWidget();
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(w->isWindow());
  EXPECT_EQ(w->parentWidget(), parent.GetWidget());
  EXPECT_EQ(GetParent(panel.m_hWnd), parent.m_hWnd);
  panel.MoveWindow(5, 6, 43, 12, TRUE);
  panel.ShowWindow(SW_SHOW);
  EXPECT_TRUE(panel.IsWindowVisible());
  EXPECT_EQ(w->geometry(), QRect(5, 6, 43, 12));
  hidden.ShowWindow(SW_SHOW);
  EXPECT_TRUE(hidden.IsWindowVisible());
}

// A window showing video is covered by its pictures: a new picture repaints
// that window only, not the windows beneath it (each of which would redraw
// its whole double buffer for every picture).
TEST(Window, ANewVideoPictureRepaintsOnlyItsOwnWindow) {
  RecordingWnd parent, video;
  ASSERT_TRUE(parent.CreateEx(0, L"test", L"title", WS_POPUP, RECT{10, 20, 330, 260}, nullptr, 0));
  ASSERT_TRUE(video.Make(&parent, WS_CHILD | WS_VISIBLE, 1));
  parent.ShowWindow(SW_SHOW);
  const auto pumpUntil = [](const std::function<bool()>& done) {
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 5000) {
      QCoreApplication::processEvents();
      platform::DeliverPostedMessages();
    }
    return done();
  };
  QImage picture(64, 48, QImage::Format_RGB32);
  picture.fill(Qt::darkGreen);
  platform::VideoSurfacePresent(video.m_hWnd, picture);
  ASSERT_TRUE(pumpUntil([&] { return video.Count(WM_PAINT) > 0; })) << "the first picture was never painted";
  ASSERT_TRUE(pumpUntil([&] { return parent.Count(WM_PAINT) > 0; }));
  const size_t parentPaints = parent.Count(WM_PAINT);
  for (int i = 0; i < 3; ++i) {
    const size_t before = video.Count(WM_PAINT);
    picture.fill(i % 2 ? Qt::darkBlue : Qt::darkRed);
    platform::VideoSurfacePresent(video.m_hWnd, picture);
    ASSERT_TRUE(pumpUntil([&] { return video.Count(WM_PAINT) > before; })) << "picture " << i;
  }
  EXPECT_EQ(parent.Count(WM_PAINT), parentPaints) << "the window beneath the video was repainted";
  // Without a surface the window is painted as any other again.
  platform::VideoSurfaceSetState(video.m_hWnd, platform::VideoSurfaceState::None);
  ASSERT_TRUE(pumpUntil([&] { return !video.GetWidget()->testAttribute(Qt::WA_OpaquePaintEvent); }));
}

TEST(Window, ChildObjectDeletedByItsParentsOnDestroy) {
  // A common pattern: the parent deletes a child window object while its
  // own window is being destroyed, before the child hears WM_DESTROY.
  RecordingWnd parent;
  ASSERT_TRUE(parent.Make());
  auto* child = new RecordingWnd;
  ASSERT_TRUE(child->Make(&parent));
  HWND ch = child->m_hWnd;
  parent.hook = [&](UINT m, WPARAM, LPARAM, LRESULT*) {
    if (m == WM_DESTROY) delete std::exchange(child, nullptr);
    return false;
  };
  parent.DestroyWindow();
  EXPECT_EQ(child, nullptr);
  EXPECT_FALSE(IsWindow(ch));
  EXPECT_EQ(parent.log.back().message, WM_NCDESTROY);
}

TEST(Window, DestructionUnderWayOnlyWhileItsMessagesRun) {
  RecordingWnd parent;
  ASSERT_TRUE(parent.Make());
  RecordingWnd child;
  ASSERT_TRUE(child.Make(&parent));
  std::vector<bool> during;
  child.hook = [&](UINT m, WPARAM, LPARAM, LRESULT*) {
    if (m == WM_DESTROY || m == WM_NCDESTROY) during.push_back(platform::WindowDestructionUnderWay());
    return false;
  };
  EXPECT_FALSE(platform::WindowDestructionUnderWay());
  parent.DestroyWindow();  // the child goes with its parent
  EXPECT_EQ(during, (std::vector<bool>{true, true}));
  EXPECT_FALSE(platform::WindowDestructionUnderWay());
}

TEST(Window, TimersById) {
  RecordingWnd w;
  ASSERT_TRUE(w.Make());
  std::map<WPARAM, int> fired;
  w.hook = [&](UINT m, WPARAM wp, LPARAM, LRESULT*) {
    if (m == WM_TIMER) ++fired[wp];
    return m == WM_TIMER;
  };
  EXPECT_EQ(w.SetTimer(1, 5, nullptr), 1u);
  EXPECT_EQ(w.SetTimer(2, 5, nullptr), 2u);
  ASSERT_TRUE(PumpUntil([&] { return fired[1] >= 2 && fired[2] >= 2; }));
  EXPECT_TRUE(w.KillTimer(2));
  EXPECT_FALSE(w.KillTimer(2));
  // Setting id 1 again restarts it with the new (long) interval.
  w.SetTimer(1, 600000, nullptr);
  int before1 = fired[1], before2 = fired[2];
  w.SetTimer(3, 5, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return fired[3] >= 3; }));
  EXPECT_EQ(fired[1], before1);
  EXPECT_EQ(fired[2], before2);
  // A window's timers end with it.
  w.SetTimer(4, 1, nullptr);
  w.DestroyWindow();
  EXPECT_FALSE(KillTimer(w.m_hWnd, 4));
}

// A shown child window of a shown window, counting its timers' ticks by id.
struct TimedChild {
  RecordingWnd top, child;
  std::map<WPARAM, int> fired;
  bool Make() {
    if (!top.Make() || !child.Make(&top)) return false;
    child.hook = [this](UINT m, WPARAM wp, LPARAM, LRESULT*) {
      if (m == WM_TIMER) ++fired[wp];
      return m == WM_TIMER;
    };
    return PumpUntil([&] { return platform::IsOnScreen(child.GetWidget()); });
  }
};

// A timer that only draws waits while its window cannot be seen (after one
// tick that finds it so), goes on once it can, and an ordinary timer beside
// it never waits.
TEST(Window, ATimerWhileSeenWaitsForItsWindowToBeSeen) {
  TimedChild t;
  ASSERT_TRUE(t.Make());
  RecordingWnd& top = t.top;
  RecordingWnd& child = t.child;
  std::map<WPARAM, int>& fired = t.fired;
  EXPECT_EQ(platform::SetTimerWhileSeen(child.m_hWnd, 1, 5), 1u);
  child.SetTimer(2, 5, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return fired[1] >= 2; }));
  struct Case {
    const char* how;
    std::function<void()> away, back;
  } cases[] = {
      {"minimised", [&] { top.ShowWindow(SW_MINIMIZE); }, [&] { top.ShowWindow(SW_RESTORE); }},
      {"hidden with its window", [&] { top.ShowWindow(SW_HIDE); }, [&] { top.ShowWindow(SW_SHOW); }},
      {"hidden itself", [&] { child.ShowWindow(SW_HIDE); }, [&] { child.ShowWindow(SW_SHOW); }},
  };
  for (const Case& c : cases) {
    c.away();
    const int ordinary = fired[2];
    ASSERT_TRUE(PumpUntil([&] { return fired[2] >= ordinary + 10; })) << c.how;
    const int parked = fired[1];
    ASSERT_TRUE(PumpUntil([&] { return fired[2] >= ordinary + 20; })) << c.how;
    EXPECT_EQ(fired[1], parked) << c.how << ": no tick while nobody sees it";
    c.back();
    ASSERT_TRUE(PumpUntil([&] { return fired[1] >= parked + 2; })) << c.how << ": on again";
  }
  // Killed while parked, it stays killed.
  top.ShowWindow(SW_MINIMIZE);
  ASSERT_TRUE(PumpUntil([&] { return !platform::IsOnScreen(child.GetWidget()); }));
  const int before = fired[2];
  ASSERT_TRUE(PumpUntil([&] { return fired[2] >= before + 5; }));
  EXPECT_TRUE(child.KillTimer(1));
  const int killed = fired[1];
  top.ShowWindow(SW_RESTORE);
  ASSERT_TRUE(PumpUntil([&] { return fired[2] >= before + 15; }));
  EXPECT_EQ(fired[1], killed);
  top.DestroyWindow();
}

// A hover check rests while the pointer does: it ticks after news of the
// pointer (a move heard by one of the program's windows) or of its window
// (moved, resized), and stops again once a tick would find nothing new.
TEST(Window, AHoverTimerRestsWhileThePointerDoes) {
  TimedChild t;
  ASSERT_TRUE(t.Make());
  RecordingWnd& top = t.top;
  RecordingWnd& child = t.child;
  std::map<WPARAM, int>& fired = t.fired;
  EXPECT_EQ(platform::SetHoverTimer(child.m_hWnd, 1, 5), 1u);
  // One with a procedure (a button's look at whether the pointer left it).
  static int called = 0;
  called = 0;
  EXPECT_EQ(platform::SetHoverTimer(child.m_hWnd, 3, 5, [](HWND, UINT, UINT_PTR id, DWORD) { called += id == 3; }), 3u);
  child.SetTimer(2, 5, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return fired[1] >= 1 && called >= 1; })) << "the first check comes";
  EXPECT_EQ(fired[3], 0) << "a procedure's ticks are not told to the window";
  const auto rests = [&](const char* after) {
    // Twenty of the ordinary timer's ticks with no news: the check is quiet.
    int ordinary = fired[2];
    ASSERT_TRUE(PumpUntil([&] { return fired[2] >= ordinary + 5; })) << after;
    const int quiet = fired[1], quietProc = called;
    ordinary = fired[2];
    ASSERT_TRUE(PumpUntil([&] { return fired[2] >= ordinary + 20; })) << after;
    EXPECT_EQ(fired[1], quiet) << after << ": no tick while nothing moves";
    EXPECT_EQ(called, quietProc) << after << ": no call while nothing moves";
  };
  rests("at the start");
  struct Case {
    const char* news;
    std::function<void()> make;
  } cases[] = {
      {"a move of the pointer",
       [&] {
         QWindow* window = top.GetWidget()->windowHandle();
         static int x = 10;
         x += 3;
         QMouseEvent move(QEvent::MouseMove, QPointF(x, 12), window->mapToGlobal(QPointF(x, 12)), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
         QCoreApplication::sendEvent(window, &move);
       }},
      {"its window resized", [&] { child.MoveWindow(0, 0, 90, 70); }},
      {"its window moved", [&] { child.MoveWindow(5, 5, 90, 70); }},
  };
  for (const Case& c : cases) {
    const int before = fired[1], beforeProc = called;
    c.make();
    ASSERT_TRUE(PumpUntil([&] { return fired[1] > before && called > beforeProc; })) << c.news << " wakes the check";
    rests(c.news);
  }
  // Killed while resting, it stays killed.
  EXPECT_TRUE(child.KillTimer(1));
  const int killed = fired[1];
  cases[0].make();
  const int ordinary = fired[2];
  ASSERT_TRUE(PumpUntil([&] { return fired[2] >= ordinary + 10; }));
  EXPECT_EQ(fired[1], killed);
  top.DestroyWindow();
}

TEST(Window, SendMessageFromAnotherThreadWaitsForTheAnswer) {
  RecordingWnd w;
  ASSERT_TRUE(w.Make());
  std::thread::id handledOn;
  w.hook = [&](UINT m, WPARAM wp, LPARAM lp, LRESULT* r) {
    if (m != WM_TEST) return false;
    handledOn = std::this_thread::get_id();
    *r = static_cast<LRESULT>(wp) * 10 + lp;
    return true;
  };
  std::atomic<LRESULT> result{-1};
  std::thread t([&] { result = SendMessageW(w.m_hWnd, WM_TEST, 4, 2); });
  ASSERT_TRUE(PumpUntil([&] { return result != -1; }));
  t.join();
  EXPECT_EQ(result, 42);
  EXPECT_EQ(handledOn, std::this_thread::get_id());
  EXPECT_EQ(SendMessageW(w.m_hWnd, WM_TEST, 1, 1), 11);  // same thread: direct
}

TEST(Window, QtEventsBecomeMessages) {
  RecordingWnd w;
  ASSERT_TRUE(w.Make());
  QWidget* widget = w.GetWidget();
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(12, 34), widget->mapToGlobal(QPointF(12, 34)), Qt::LeftButton,
                    Qt::LeftButton, Qt::ControlModifier);
  QApplication::sendEvent(widget, &press);
  const Received* r = w.Last(WM_LBUTTONDOWN);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(GET_X_LPARAM(r->lParam), 12);
  EXPECT_EQ(GET_Y_LPARAM(r->lParam), 34);
  EXPECT_EQ(r->wParam, MK_LBUTTON | MK_CONTROL);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(-3, 5), widget->mapToGlobal(QPointF(-3, 5)), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &release);
  ASSERT_NE(w.Last(WM_LBUTTONUP), nullptr);
  EXPECT_EQ(GET_X_LPARAM(w.Last(WM_LBUTTONUP)->lParam), -3);  // signed coordinates
  EXPECT_EQ(w.Last(WM_LBUTTONUP)->wParam, 0u);

  // The context menu request and window activation.
  QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(3, 4), widget->mapToGlobal(QPoint(3, 4)));
  QApplication::sendEvent(widget, &menu);
  ASSERT_NE(w.Last(WM_CONTEXTMENU), nullptr);
  EXPECT_EQ(w.Last(WM_CONTEXTMENU)->lParam,
            MAKELPARAM(widget->mapToGlobal(QPoint(3, 4)).x(), widget->mapToGlobal(QPoint(3, 4)).y()));
  QEvent activate(QEvent::WindowActivate);
  QApplication::sendEvent(widget, &activate);
  ASSERT_NE(w.Last(WM_ACTIVATE), nullptr);
  EXPECT_EQ(w.Last(WM_ACTIVATE)->wParam, WA_ACTIVE);

  // Resizing gives WM_SIZE with the client size.
  MoveWindow(w.m_hWnd, 0, 0, 200, 150, TRUE);
  ASSERT_NE(w.Last(WM_SIZE), nullptr);
  EXPECT_EQ(w.Last(WM_SIZE)->lParam, MAKELPARAM(200, 150));
  RECT rc;
  GetClientRect(w.m_hWnd, &rc);
  EXPECT_EQ(rc.right, 200);

  // Redrawing switched off and on again.
  SendMessageW(w.m_hWnd, WM_SETREDRAW, FALSE, 0);
  EXPECT_FALSE(widget->updatesEnabled());
  SendMessageW(w.m_hWnd, WM_SETREDRAW, TRUE, 0);
  EXPECT_TRUE(widget->updatesEnabled());

  // Hiding and showing.
  ShowWindow(w.m_hWnd, SW_HIDE);
  ASSERT_NE(w.Last(WM_SHOWWINDOW), nullptr);
  EXPECT_EQ(w.Last(WM_SHOWWINDOW)->wParam, static_cast<WPARAM>(FALSE));
  EXPECT_FALSE(IsWindowVisible(w.m_hWnd));

  // WM_CLOSE's default destroys the window.
  HWND h = w.m_hWnd;
  widget->close();
  EXPECT_FALSE(IsWindow(h));
}

// A resting mouse's hover comes to the window under it, but not while a
// pop-up (an open menu) holds the mouse: a row's tip would cover the menu's
// entries. The hover waits and comes once the pop-up has closed, when the
// mouse still rests on the window.
TEST(Window, NoHoverFromUnderAnOpenPopUp) {
  RecordingWnd w;
  ASSERT_TRUE(w.Make());
  QWidget* widget = w.GetWidget();
  // The mouse rests on the window (as the toolkit marks it on entering).
  widget->setAttribute(Qt::WA_UnderMouse, true);
  const auto track = [&] {
    TRACKMOUSEEVENT t{sizeof(TRACKMOUSEEVENT), TME_HOVER, w.m_hWnd, 10};
    ASSERT_TRUE(::TrackMouseEvent(&t));
  };
  track();
  ASSERT_TRUE(PumpUntil([&] { return w.Count(WM_MOUSEHOVER) == 1; })) << "no hover without a pop-up";

  QWidget menu(nullptr, Qt::Popup | Qt::FramelessWindowHint);
  menu.setGeometry(200, 200, 80, 60);
  menu.show();
  ASSERT_TRUE(PumpUntil([&] { return QApplication::activePopupWidget() == &menu; }));
  widget->setAttribute(Qt::WA_UnderMouse, true);
  track();
  QElapsedTimer waited;
  waited.start();
  PumpUntil([&] { return waited.elapsed() > 200; });
  EXPECT_EQ(w.Count(WM_MOUSEHOVER), 1u) << "a hover came from under the open pop-up";
  menu.hide();
  widget->setAttribute(Qt::WA_UnderMouse, true);
  EXPECT_TRUE(PumpUntil([&] { return w.Count(WM_MOUSEHOVER) == 2; })) << "the hover did not come after the pop-up";
}

TEST(Window, KeysAndTheDefaultBehaviour) {
  // An edit control: its WM_CHAR default inserts the character; a handler
  // that swallows digits keeps them out.
  class DigitlessEdit : public CEdit {
   public:
    std::vector<UINT> keys;
    LRESULT WindowProc(UINT m, WPARAM wp, LPARAM lp) override {
      if (m == WM_KEYDOWN) keys.push_back(static_cast<UINT>(wp));
      if (m == WM_CHAR && wp >= L'0' && wp <= L'9') return 0;
      return CEdit::WindowProc(m, wp, lp);
    }
  };
  RecordingWnd parent;
  ASSERT_TRUE(parent.Make());
  DigitlessEdit edit;
  ASSERT_TRUE(edit.CreateEx(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE, RECT{0, 0, 80, 20}, &parent, 7));
  QWidget* ew = edit.GetWidget();
  auto type = [&](Qt::Key key, const QString& text) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(ew, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(ew, &up);
  };
  type(Qt::Key_A, "a");
  type(Qt::Key_1, "1");
  type(Qt::Key_B, "b");
  EXPECT_EQ(edit.GetWindowText(), L"ab");
  EXPECT_EQ(edit.keys, (std::vector<UINT>{'A', '1', 'B'}));
  // EN_CHANGE reached the parent as WM_COMMAND with the control's id.
  const Received* cmd = parent.Last(WM_COMMAND);
  ASSERT_NE(cmd, nullptr);
  EXPECT_EQ(LOWORD(cmd->wParam), 7);
  EXPECT_EQ(HIWORD(cmd->wParam), EN_CHANGE);
  EXPECT_EQ(cmd->lParam, reinterpret_cast<LPARAM>(edit.m_hWnd));

  // SetWindowText goes through WM_SETTEXT to the control.
  edit.SetWindowText(L"中文");
  EXPECT_EQ(static_cast<QLineEdit*>(ew)->text(), QString::fromUtf8("中文"));
  EXPECT_EQ(GetWindowTextLengthW(edit.m_hWnd), 2);
}

// A focused edit's blinking caret repaints the caret's few pixels: the
// window beneath the edit is asked for them as well (the edit is not opaque),
// and its paint DC is bounded to them, as a paint DC is bounded to the
// update region, so the window draws into no more than that.
TEST(Window, ACaretBlinkRepaintsTheWindowBeneathOnlyWhereTheCaretIs) {
  struct Painted {
    RECT rcPaint;
    RECT clip;
  };
  std::vector<Painted> painted;
  RecordingWnd parent;
  parent.hook = [&](UINT m, WPARAM, LPARAM, LRESULT* r) {
    if (m != WM_PAINT) return false;
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(parent.m_hWnd, &ps);
    RECT clip{};
    GetClipBox(dc, &clip);
    painted.push_back({ps.rcPaint, clip});
    RECT all{0, 0, 320, 240};
    HBRUSH brush = CreateSolidBrush(RGB(40, 90, 160));
    FillRect(dc, &all, brush);
    DeleteObject(brush);
    EndPaint(parent.m_hWnd, &ps);
    *r = 0;
    return true;
  };
  ASSERT_TRUE(parent.CreateEx(0, L"test", L"title", WS_POPUP, RECT{10, 20, 330, 260}, nullptr, 0));
  CEdit edit;
  const RECT box{20, 100, 220, 124};
  ASSERT_TRUE(edit.CreateEx(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE, box, &parent, 9));
  parent.ShowWindow(SW_SHOW);
  QWidget* ew = edit.GetWidget();
  ew->window()->activateWindow();
  ew->setFocus();
  edit.SetWindowText(L"caret");
  struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      paints += e->type() == QEvent::Paint;
      return false;
    }
  } counter;
  ew->installEventFilter(&counter);
  ASSERT_TRUE(PumpUntil([&] { return counter.paints > 0 && !painted.empty(); }));
  ASSERT_TRUE(ew->hasFocus());
  // Whole paints of the parent are over once the edit has blinked once.
  const int settled = counter.paints;
  ASSERT_TRUE(PumpUntil([&] { return counter.paints > settled; })) << "the caret did not blink";
  const size_t from = painted.size();
  const int blinksFrom = counter.paints;
  constexpr int kBlinks = 4;
  ASSERT_TRUE(PumpUntil([&] { return counter.paints >= blinksFrom + kBlinks; })) << "the caret did not blink";
  const long boxArea = long(box.right - box.left) * (box.bottom - box.top);
  for (size_t i = from; i < painted.size(); ++i) {
    const Painted& p = painted[i];
    SCOPED_TRACE(testing::Message() << "paint " << i << " rcPaint " << p.rcPaint.left << "," << p.rcPaint.top << " "
                                    << p.rcPaint.right << "," << p.rcPaint.bottom);
    // The area the window was asked to draw, in pixels: within the edit's box.
    EXPECT_LE(long(p.rcPaint.right - p.rcPaint.left) * (p.rcPaint.bottom - p.rcPaint.top), boxArea);
    EXPECT_GE(p.rcPaint.left, box.left);
    EXPECT_LE(p.rcPaint.right, box.right);
    EXPECT_GE(p.rcPaint.top, box.top);
    EXPECT_LE(p.rcPaint.bottom, box.bottom);
    EXPECT_EQ(p.clip.left, p.rcPaint.left);
    EXPECT_EQ(p.clip.right, p.rcPaint.right);
    EXPECT_EQ(p.clip.top, p.rcPaint.top);
    EXPECT_EQ(p.clip.bottom, p.rcPaint.bottom);
  }
  ew->removeEventFilter(&counter);
}

TEST(Window, ScrollAreaViewportInputReachesTheControl) {
  class RecordingEdit : public CEdit {
   public:
    std::vector<Received> log;
    LRESULT WindowProc(UINT m, WPARAM wp, LPARAM lp) override {
      log.push_back({m_hWnd, m, wp, lp});
      return CEdit::WindowProc(m, wp, lp);
    }
  };
  RecordingWnd parent;
  ASSERT_TRUE(parent.Make());
  RecordingEdit edit;
  ASSERT_TRUE(edit.CreateEx(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_MULTILINE, RECT{0, 0, 120, 60}, &parent, 8));
  auto* te = static_cast<QTextEdit*>(edit.GetWidget());
  QWidget* vp = te->viewport();
  QPoint inViewport(5, 6);
  QMouseEvent press(QEvent::MouseButtonPress, inViewport, vp->mapToGlobal(QPointF(inViewport)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(vp, &press);
  const Received* down = nullptr;
  for (const auto& r : edit.log)
    if (r.message == WM_LBUTTONDOWN) down = &r;
  ASSERT_NE(down, nullptr);
  QPoint expected = vp->mapTo(te, inViewport);
  EXPECT_EQ(GET_X_LPARAM(down->lParam), expected.x());
  EXPECT_EQ(GET_Y_LPARAM(down->lParam), expected.y());
  // The control's own behaviour still runs: typed text lands in it.
  edit.SetWindowText(L"line");
  EXPECT_EQ(te->toPlainText(), QString("line"));
  EXPECT_EQ(HIWORD(parent.Last(WM_COMMAND)->wParam), EN_CHANGE);
}

TEST(Window, ButtonsNotifyTheirParent) {
  RecordingWnd parent;
  ASSERT_TRUE(parent.Make());
  CButton button;
  ASSERT_TRUE(button.CreateEx(0, L"BUTTON", L"OK", WS_CHILD | WS_VISIBLE, RECT{0, 0, 60, 24}, &parent, 1001));
  static_cast<QPushButton*>(button.GetWidget())->click();
  const Received* cmd = parent.Last(WM_COMMAND);
  ASSERT_NE(cmd, nullptr);
  EXPECT_EQ(cmd->wParam, MAKEWPARAM(1001, BN_CLICKED));
  EXPECT_EQ(button.GetWindowText(), L"OK");
  // Disabled: no clicks, WM_ENABLE to the button.
  EXPECT_FALSE(button.EnableWindow(FALSE));
  EXPECT_FALSE(button.IsWindowEnabled());
  EXPECT_TRUE(button.EnableWindow(TRUE));
}

TEST(Window, DisablingAWindowLeavesItsPopUpsEnabled) {
  // A login dialog owned by a frame that is disabled while it is up still
  // takes typing; its own child controls follow the dialog.
  RecordingWnd frame;
  ASSERT_TRUE(frame.Make());
  CWnd popup;
  ASSERT_TRUE(popup.CreateEx(0, nullptr, L"popup", WS_POPUP, RECT{0, 0, 100, 80}, &frame, 0));
  CButton inside;
  ASSERT_TRUE(inside.CreateEx(0, L"BUTTON", L"OK", WS_CHILD | WS_VISIBLE, RECT{0, 0, 60, 24}, &popup, 1));
  CButton control;
  ASSERT_TRUE(control.CreateEx(0, L"BUTTON", L"x", WS_CHILD | WS_VISIBLE, RECT{0, 0, 60, 24}, &frame, 2));
  frame.EnableWindow(FALSE);
  EXPECT_FALSE(frame.IsWindowEnabled());
  EXPECT_FALSE(control.GetWidget()->isEnabled());
  EXPECT_TRUE(popup.GetWidget()->isEnabled());
  EXPECT_TRUE(inside.GetWidget()->isEnabled());
  // A pop-up disabled on its own stays disabled.
  frame.EnableWindow(TRUE);
  popup.EnableWindow(FALSE);
  frame.EnableWindow(FALSE);
  EXPECT_FALSE(popup.GetWidget()->isEnabled());
  frame.EnableWindow(TRUE);
  EXPECT_TRUE(control.GetWidget()->isEnabled());
}

// Small windows go with their owner. A tool window made with an owner (a
// tip, a logo over a video) hears WM_SHOWWINDOW with SW_PARENTCLOSING and
// goes while its owner is not seen: a window the owner lies in hidden (a
// room's tab left) or the owner shrunk to nothing; it
// hears SW_PARENTOPENING and comes back with the owner, once each way.
// One the program hid meanwhile stays hidden; one it showed meanwhile waits
// for the owner; one that does not pass the return on stays hidden; it is
// destroyed with its owner.
TEST(Window, SmallWindowsGoAndComeWithTheirOwner) {
  RecordingWnd frame, page, owner, tip;
  ASSERT_TRUE(frame.CreateEx(0, L"test", L"frame", WS_POPUP | WS_VISIBLE, RECT{10, 10, 410, 310}, nullptr, 0));
  ASSERT_TRUE(page.Make(&frame, WS_CHILD | WS_VISIBLE, 1));
  ASSERT_TRUE(owner.Make(&page, WS_CHILD | WS_VISIBLE, 2));
  ASSERT_TRUE(tip.CreateEx(WS_EX_TOOLWINDOW, L"test", L"", WS_POPUP, RECT{50, 60, 94, 78}, &owner, 0));
  tip.ShowWindow(SW_SHOWNOACTIVATE);
  ASSERT_TRUE(tip.IsWindowVisible());
  auto shows = [&] { return tip.Count(WM_SHOWWINDOW); };
  auto lastShow = [&] {
    const Received* r = tip.Last(WM_SHOWWINDOW);
    return r ? std::make_pair(r->wParam, r->lParam) : std::make_pair(WPARAM(99), LPARAM(99));
  };

  struct Way {
    const char* name;
    std::function<void()> leave, back;
  };
  const Way ways[] = {
      {"the window the owner lies in hidden", [&] { page.ShowWindow(SW_HIDE); }, [&] { page.ShowWindow(SW_SHOW); }},
      {"the owner shrunk to nothing",
       [&] { owner.SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE); },
       [&] { owner.SetWindowPos(nullptr, 0, 0, 100, 50, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    const size_t before = shows();
    way.leave();
    ASSERT_TRUE(PumpUntil([&] { return !tip.IsWindowVisible(); })) << "the small window stays without its owner";
    EXPECT_EQ(shows(), before + 1) << "told once";
    EXPECT_EQ(lastShow(), std::make_pair(WPARAM(FALSE), LPARAM(SW_PARENTCLOSING)));
    way.back();
    ASSERT_TRUE(PumpUntil([&] { return tip.IsWindowVisible() != FALSE; })) << "it does not come back with its owner";
    EXPECT_EQ(shows(), before + 2);
    EXPECT_EQ(lastShow(), std::make_pair(WPARAM(TRUE), LPARAM(SW_PARENTOPENING)));
  }

  // Hidden by the program while the owner was away: it stays hidden.
  page.ShowWindow(SW_HIDE);
  ASSERT_TRUE(PumpUntil([&] { return !tip.IsWindowVisible(); }));
  tip.ShowWindow(SW_HIDE);
  page.ShowWindow(SW_SHOW);
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  EXPECT_FALSE(tip.IsWindowVisible());

  // Shown by the program while the owner is away: it waits for the owner.
  page.ShowWindow(SW_HIDE);
  tip.ShowWindow(SW_SHOWNOACTIVATE);
  ASSERT_TRUE(PumpUntil([&] { return !tip.IsWindowVisible(); }));
  page.ShowWindow(SW_SHOW);
  ASSERT_TRUE(PumpUntil([&] { return tip.IsWindowVisible() != FALSE; }));

  // A window that keeps the return to itself stays hidden.
  tip.hook = [](UINT message, WPARAM wParam, LPARAM lParam, LRESULT* r) {
    *r = 0;
    return message == WM_SHOWWINDOW && wParam && lParam == SW_PARENTOPENING;
  };
  page.ShowWindow(SW_HIDE);
  ASSERT_TRUE(PumpUntil([&] { return !tip.IsWindowVisible(); }));
  page.ShowWindow(SW_SHOW);
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  EXPECT_FALSE(tip.IsWindowVisible());
  EXPECT_EQ(lastShow(), std::make_pair(WPARAM(TRUE), LPARAM(SW_PARENTOPENING)));
  tip.hook = nullptr;

  // The owner destroyed: the small window goes with it.
  const HWND small = tip.m_hWnd;
  owner.DestroyWindow();
  EXPECT_FALSE(::IsWindow(small));
  EXPECT_EQ(tip.m_hWnd, nullptr);
}

// A dialog made to go with its owner (a room's dialog over its room) goes
// as the owner leaves the screen (the window it lies in hidden: its tab left)
// and comes back with it, told as a small window is; but one the program
// shows while the owner is away is shown and stays (a question the room asks
// as it closes), whatever the owner does meanwhile, until the owner has come
// back and leaves again. One the program hid meanwhile stays hidden.
TEST(Window, ADialogMadeToGoWithItsOwnerGoesAndComesButIsShownWhenAsked) {
  RecordingWnd frame, page, owner, dialog;
  ASSERT_TRUE(frame.CreateEx(0, L"test", L"frame", WS_POPUP | WS_VISIBLE, RECT{10, 10, 410, 310}, nullptr, 0));
  ASSERT_TRUE(page.Make(&frame, WS_CHILD | WS_VISIBLE, 1));
  ASSERT_TRUE(owner.Make(&page, WS_CHILD | WS_VISIBLE, 2));
  ASSERT_TRUE(dialog.CreateEx(0, L"test", L"dialog", WS_POPUP, RECT{60, 60, 260, 200}, &owner, 0));
  platform::GoWithOwner(dialog.m_hWnd);
  dialog.ShowWindow(SW_SHOWNOACTIVATE);
  auto lastShow = [&] {
    const Received* r = dialog.Last(WM_SHOWWINDOW);
    return r ? std::make_pair(r->wParam, r->lParam) : std::make_pair(WPARAM(99), LPARAM(99));
  };
  auto settle = [] {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
  };

  page.ShowWindow(SW_HIDE);
  ASSERT_TRUE(PumpUntil([&] { return !dialog.IsWindowVisible(); })) << "the dialog stays over another tab";
  EXPECT_EQ(lastShow(), std::make_pair(WPARAM(FALSE), LPARAM(SW_PARENTCLOSING)));
  page.ShowWindow(SW_SHOW);
  ASSERT_TRUE(PumpUntil([&] { return dialog.IsWindowVisible() != FALSE; })) << "it does not come back with its tab";
  EXPECT_EQ(lastShow(), std::make_pair(WPARAM(TRUE), LPARAM(SW_PARENTOPENING)));

  // Shown by the program while the owner is away: shown, also through the
  // owner's changes while it stays away.
  page.ShowWindow(SW_HIDE);
  ASSERT_TRUE(PumpUntil([&] { return !dialog.IsWindowVisible(); }));
  dialog.ShowWindow(SW_SHOWNOACTIVATE);
  settle();
  owner.SetWindowPos(nullptr, 0, 0, 90, 40, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  page.ShowWindow(SW_HIDE);
  settle();
  EXPECT_TRUE(dialog.IsWindowVisible()) << "a dialog asked for while its owner is away waits unseen";
  page.ShowWindow(SW_SHOW);
  settle();
  EXPECT_TRUE(dialog.IsWindowVisible());
  page.ShowWindow(SW_HIDE);
  ASSERT_TRUE(PumpUntil([&] { return !dialog.IsWindowVisible(); })) << "it no longer goes with its owner";

  // Hidden by the program while the owner was away: it stays hidden.
  dialog.ShowWindow(SW_HIDE);
  page.ShowWindow(SW_SHOW);
  settle();
  EXPECT_FALSE(dialog.IsWindowVisible());
}

// A window destroyed leaves the screen at once with every window below it,
// its small windows and dialogs among them, though their widgets go only
// when control is back in the event loop (a notice run modally right after
// puts that off).
TEST(Window, ADestroyedWindowLeavesTheScreenAtOnceWithTheWindowsItOwns) {
  RecordingWnd frame, page, owner, tip, dialog;
  ASSERT_TRUE(frame.CreateEx(0, L"test", L"frame", WS_POPUP | WS_VISIBLE, RECT{10, 10, 410, 310}, nullptr, 0));
  ASSERT_TRUE(page.Make(&frame, WS_CHILD | WS_VISIBLE, 1));
  ASSERT_TRUE(owner.Make(&page, WS_CHILD | WS_VISIBLE, 2));
  ASSERT_TRUE(
      tip.CreateEx(WS_EX_LAYERED | WS_EX_TOOLWINDOW, L"AlphaWnd", L"", WS_POPUP, RECT{50, 60, 94, 78}, &owner, 0));
  ASSERT_TRUE(dialog.CreateEx(0, L"test", L"dialog", WS_POPUP, RECT{60, 60, 260, 160}, &page, 0));
  tip.ShowWindow(SW_SHOWNOACTIVATE);
  dialog.ShowWindow(SW_SHOWNOACTIVATE);
  QPointer<QWidget> tipWidget = tip.GetWidget();
  QPointer<QWidget> dialogWidget = dialog.GetWidget();
  ASSERT_TRUE(tipWidget && tipWidget->isVisible());
  ASSERT_TRUE(dialogWidget && dialogWidget->isVisible());
  // The owner of the small window destroys it itself while it goes, as a
  // video window does with its logo.
  owner.hook = [&](UINT message, WPARAM, LPARAM, LRESULT*) {
    if (message == WM_DESTROY) tip.DestroyWindow();
    return false;
  };
  page.DestroyWindow();
  EXPECT_FALSE(tipWidget && tipWidget->isVisible()) << "the small window stays on the screen until its widget goes";
  EXPECT_FALSE(dialogWidget && dialogWidget->isVisible())
      << "the owned window stays on the screen until its widget goes";
  EXPECT_EQ(tip.m_hWnd, nullptr);
  EXPECT_EQ(dialog.m_hWnd, nullptr);
  EXPECT_TRUE(frame.IsWindowVisible());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(tipWidget);
  EXPECT_FALSE(dialogWidget);
  frame.DestroyWindow();
}

TEST(Window, SubclassingAndFilters) {
  static RecordingWnd* target;
  static WNDPROC previous;
  RecordingWnd w;
  ASSERT_TRUE(w.Make());
  target = &w;
  previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
      w.m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_TEST) return 99;  // the subclass answers first
        return CallWindowProcW(previous, h, m, wp, lp);
      })));
  EXPECT_EQ(SendMessageW(w.m_hWnd, WM_TEST, 0, 0), 99);
  EXPECT_EQ(w.Count(WM_TEST), 0u);
  SetWindowLongPtrW(w.m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
  SendMessageW(w.m_hWnd, WM_TEST, 0, 0);
  EXPECT_EQ(w.Count(WM_TEST), 1u);

  // The process filter may rewrite a posted message or swallow it.
  platform::SetMessageFilter([](MSG& m) {
    if (m.message == WM_TEST && m.wParam == 1) m.message = WM_TEST + 1;
    return m.message == WM_TEST && m.wParam == 2;
  });
  PostMessageW(w.m_hWnd, WM_TEST, 1, 0);
  PostMessageW(w.m_hWnd, WM_TEST, 2, 0);
  platform::DeliverPostedMessages();
  platform::SetMessageFilter(nullptr);
  EXPECT_EQ(w.Count(WM_TEST + 1), 1u);
  EXPECT_EQ(w.Count(WM_TEST), 1u);
}

TEST(Window, RegisteredMessagesAndBroadcast) {
  UINT a = RegisterWindowMessageW(L"MorviaResourceUpdateSucced");
  EXPECT_GE(a, 0xC000u);
  EXPECT_LE(a, 0xFFFFu);
  EXPECT_EQ(RegisterWindowMessageW(L"morviaresourceupdatesucced"), a);
  EXPECT_NE(RegisterWindowMessageW(L"MYVIDEO_WND_CLICKED"), a);

  RecordingWnd top1, top2, child;
  ASSERT_TRUE(top1.Make());
  ASSERT_TRUE(top2.Make());
  ASSERT_TRUE(child.Make(&top1));
  ASSERT_TRUE(PostMessageW(HWND_BROADCAST, a, 5, 6));
  platform::DeliverPostedMessages();
  EXPECT_EQ(top1.Count(a), 1u);
  EXPECT_EQ(top2.Count(a), 1u);
  EXPECT_EQ(child.Count(a), 0u);
}

TEST(Window, SystemCommandsAct) {
  RecordingWnd w;
  ASSERT_TRUE(w.Make());
  HWND h = w.m_hWnd;
  SendMessageW(h, WM_NCLBUTTONDOWN, HTCAPTION, 0);  // no button held: nothing to drag
  SendMessageW(h, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  EXPECT_TRUE(IsIconic(h));
  ASSERT_TRUE(PumpUntil([&] { return w.Last(WM_SIZE)->wParam == SIZE_MINIMIZED; }));
  SendMessageW(h, WM_SYSCOMMAND, SC_RESTORE, 0);
  EXPECT_FALSE(IsIconic(h));
  ASSERT_TRUE(PumpUntil([&] { return w.Last(WM_SIZE)->wParam == SIZE_RESTORED; }));
  EXPECT_EQ(w.Last(WM_SIZE)->lParam, MAKELPARAM(100, 50));
  SendMessageW(h, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(w.Count(WM_CLOSE), 1u);
  EXPECT_FALSE(IsWindow(h));
}

// A window brought back from its minimise is told so through the on-screen
// watch, once its state says it is back: its widgets' show may have come
// (with the display's expose) while it still counted as minimised, and a
// web page that asked then would stay hidden in the restored window.
TEST(Window, AWindowBroughtBackFromItsMinimiseIsToldItIsOnTheScreenAgain) {
  QWidget top;
  top.resize(200, 100);
  auto* page = new QWidget(&top);
  page->setGeometry(0, 0, 200, 100);
  top.show();
  ASSERT_TRUE(PumpUntil([&] { return platform::IsOnScreen(page); }));
  QObject context;
  std::vector<bool> told;  // whether the page was on the screen, at each call
  platform::WatchOnScreen(&context, [&](QWidget* window) {
    if (window == &top) told.push_back(platform::IsOnScreen(page));
  });
  top.showMinimized();
  ASSERT_TRUE(PumpUntil([&] { return !told.empty(); })) << "the minimise was not told";
  EXPECT_FALSE(told.back());
  told.clear();
  top.showNormal();
  ASSERT_TRUE(PumpUntil([&] { return !told.empty(); })) << "the restore was not told";
  EXPECT_TRUE(told.back());
}

// A maximised window comes back, restored, to the place it had before it
// was maximised, also when it moved itself over the work area while it was
// maximised (the room's own frame does): by the system command, and by
// ShowWindow.
TEST(Window, ARestoredWindowComesBackToItsPlaceFromBeforeItsMaximise) {
  struct Way {
    const char* name;
    std::function<void(HWND)> maximise, restore;
  };
  const Way ways[] = {
      {"system commands", [](HWND h) { SendMessageW(h, WM_SYSCOMMAND, SC_MAXIMIZE, 0); },
       [](HWND h) { SendMessageW(h, WM_SYSCOMMAND, SC_RESTORE, 0); }},
      {"ShowWindow", [](HWND h) { ShowWindow(h, SW_MAXIMIZE); }, [](HWND h) { ShowWindow(h, SW_RESTORE); }},
  };
  RECT work{};
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    RecordingWnd w;
    bool movesItself = true;
    w.hook = [&](UINT message, WPARAM wParam, LPARAM, LRESULT*) {
      if (message == WM_SIZE && wParam == SIZE_MAXIMIZED && movesItself)
        MoveWindow(w.m_hWnd, work.left, work.top, work.right - work.left, work.bottom - work.top, TRUE);
      return false;
    };
    ASSERT_TRUE(w.CreateEx(0, L"test", L"frame", WS_POPUP | WS_MINIMIZEBOX | WS_MAXIMIZEBOX,
                           RECT{40, 30, 40 + 300, 30 + 200}, nullptr, 0));
    way.maximise(w.m_hWnd);
    ASSERT_TRUE(PumpUntil([&] { return w.Last(WM_SIZE) && w.Last(WM_SIZE)->wParam == SIZE_MAXIMIZED; }));
    EXPECT_TRUE(IsZoomed(w.m_hWnd));
    way.restore(w.m_hWnd);
    EXPECT_FALSE(IsZoomed(w.m_hWnd));
    RECT r{};
    ASSERT_TRUE(PumpUntil([&] {
      GetWindowRect(w.m_hWnd, &r);
      return r.right - r.left == 300 && r.bottom - r.top == 200;
    })) << "restored at "
        << r.right - r.left << " x " << r.bottom - r.top;
    EXPECT_EQ(r.left, 40);
    EXPECT_EQ(r.top, 30);
    EXPECT_EQ(w.Last(WM_SIZE)->wParam, WPARAM(SIZE_RESTORED));
    // Restored once, its place is its own again: a window moved while
    // restored and maximised again comes back to the new place.
    movesItself = false;
    MoveWindow(w.m_hWnd, 60, 50, 320, 210, TRUE);
    way.maximise(w.m_hWnd);
    way.restore(w.m_hWnd);
    ASSERT_TRUE(PumpUntil([&] {
      GetWindowRect(w.m_hWnd, &r);
      return r.left == 60 && r.top == 50 && r.right - r.left == 320 && r.bottom - r.top == 210;
    }));
    w.DestroyWindow();
  }
}

// The window system knows an owned window's owner: a dialog made over a
// window (or over a child of it) is its transient, minimise box or not,
// and stays a dialog; one made over the desktop has no owner, and one with
// a minimise box is then an application window of its own.
TEST(Window, AnOwnedDialogIsTheTransientOfItsOwnersWindowAndOneOverTheDesktopOfNobody) {
  class BoxDialog : public CDialog {
   public:
    explicit BoxDialog(DWORD style) : m_style(style) {}
    DWORD DialogStyle() const override { return m_style; }
    CSize InitialSize() const override { return CSize(200, 100); }

   private:
    DWORD m_style;
  };
  RecordingWnd frame, page;
  ASSERT_TRUE(frame.CreateEx(0, L"test", L"frame", WS_POPUP | WS_VISIBLE, RECT{10, 10, 410, 310}, nullptr, 0));
  ASSERT_TRUE(page.Make(&frame, WS_CHILD | WS_VISIBLE, 1));
  struct Case {
    const char* name;
    DWORD style;
    CWnd* parent;
    bool owned;
    Qt::WindowType type;
  };
  const Case cases[] = {
      {"a plain dialog over a child", WS_POPUP, &page, true, Qt::Dialog},
      {"a dialog with a minimise box over a child", WS_POPUP | WS_MINIMIZEBOX | WS_SYSMENU, &page, true, Qt::Dialog},
      {"a dialog with both boxes over the window", WS_POPUP | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, &frame, true,
       Qt::Dialog},
      {"a frame of its own over the desktop", WS_POPUP | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, platform::DesktopWindow(),
       false, Qt::Window},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoxDialog dialog(c.style);
    ASSERT_TRUE(dialog.Create(0u, c.parent));
    dialog.ShowWindow(SW_SHOWNOACTIVATE);
    QWidget* w = dialog.GetWidget();
    ASSERT_TRUE(w && w->isWindow());
    EXPECT_EQ(w->windowType(), c.type);
    ASSERT_TRUE(w->windowHandle());
    EXPECT_EQ(w->windowHandle()->transientParent(), c.owned ? frame.GetWidget()->windowHandle() : nullptr);
    EXPECT_EQ(::GetParent(dialog.m_hWnd) != nullptr, c.owned);
    dialog.DestroyWindow();
  }
  frame.DestroyWindow();
}

TEST(Window, WorkAreaLiesOnTheScreen) {
  RECT work{};
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  EXPECT_GT(work.right - work.left, 0);
  EXPECT_LE(work.right - work.left, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_LE(work.bottom - work.top, GetSystemMetrics(SM_CYSCREEN));
  EXPECT_FALSE(SystemParametersInfoW(SPI_GETWORKAREA, 0, nullptr, 0));
}

// Centring keeps the size: over a visible owner, over the work area when
// the owner is hidden, and inside the parent's client area for a child.
TEST(Window, CenterWindowOverOwnerScreenOrParent) {
  CWnd owner, popup, child;
  ASSERT_TRUE(owner.CreateEx(0, L"o", L"o", WS_POPUP | WS_VISIBLE, RECT{100, 100, 500, 400}, nullptr, 0));
  ASSERT_TRUE(popup.CreateEx(0, L"p", L"p", WS_POPUP, RECT{0, 0, 200, 100}, &owner, 0));
  popup.CenterWindow();
  RECT r{};
  popup.GetWindowRect(&r);
  RECT o{};
  owner.GetWindowRect(&o);
  EXPECT_EQ(r.right - r.left, 200);
  EXPECT_EQ(r.bottom - r.top, 100);
  EXPECT_EQ((r.left + r.right) / 2, (o.left + o.right) / 2);
  EXPECT_EQ((r.top + r.bottom) / 2, (o.top + o.bottom) / 2);

  owner.ShowWindow(SW_HIDE);
  popup.CenterWindow();
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  popup.GetWindowRect(&r);
  EXPECT_EQ(r.left, work.left + (work.right - work.left - 200) / 2);
  EXPECT_EQ(r.top, work.top + (work.bottom - work.top - 100) / 2);

  ASSERT_TRUE(child.CreateEx(0, L"c", L"c", WS_CHILD, RECT{0, 0, 40, 20}, &owner, 1));
  child.CenterWindow();
  RECT client{};
  owner.GetClientRect(&client);
  POINT at{0, 0};
  ::MapWindowPoints(child.m_hWnd, owner.m_hWnd, &at, 1);
  EXPECT_EQ(at.x, (client.right - 40) / 2);
  EXPECT_EQ(at.y, (client.bottom - 20) / 2);
  owner.DestroyWindow();
}

TEST(Window, ModalDialogRunsUntilEndDialog) {
  class TestDialog : public CDialog {
   public:
    bool initialised = false;
    BOOL OnInitDialog() override {
      initialised = true;
      SetTimer(1, 1, nullptr);
      return TRUE;
    }
    LRESULT WindowProc(UINT m, WPARAM wp, LPARAM lp) override {
      if (m == WM_TIMER) {
        KillTimer(1);
        PostMessage(WM_COMMAND, IDOK, 0);  // delivered inside the modal loop
        return 0;
      }
      return CDialog::WindowProc(m, wp, lp);
    }
  };
  TestDialog dlg;
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_TRUE(dlg.initialised);
  EXPECT_EQ(dlg.m_hWnd, nullptr);

  // Escape in a modeless dialog means IDCANCEL; the dialog then hides.
  CDialog modeless;
  ASSERT_TRUE(modeless.Create(0u, nullptr));
  modeless.ShowWindow(SW_SHOW);
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(modeless.GetWidget(), &esc);
  EXPECT_FALSE(modeless.IsWindowVisible());
  EXPECT_TRUE(modeless.IsWindow());
}

// A key is the message of the window that has the keyboard only: a key its
// control leaves (Enter in a one-line edit) reaches no window above it as a
// message of its own, and the dialog's PreTranslateMessage sees it once. A
// button drawn by its owner never becomes the default button Enter clicks:
// Enter there, as in the edit, is the dialog's IDOK, once.
TEST(Window, AKeyIsTheMessageOfTheWindowThatHasItOnly) {
  class CountingDialog : public CDialog {
   public:
    int translated = 0, keyDowns = 0, clicks = 0, oks = 0;
    BOOL PreTranslateMessage(MSG* msg) override {
      translated += msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN;
      return FALSE;
    }
    LRESULT WindowProc(UINT m, WPARAM wp, LPARAM lp) override {
      keyDowns += m == WM_KEYDOWN;
      if (m == WM_COMMAND && LOWORD(wp) == 12) ++clicks;
      if (m == WM_COMMAND && LOWORD(wp) == IDOK) ++oks;
      if (m == WM_COMMAND && (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL)) return 0;  // stays open
      return CDialog::WindowProc(m, wp, lp);
    }
  };
  CountingDialog dialog;
  ASSERT_TRUE(dialog.Create(0u, nullptr));
  CEdit edit;
  ASSERT_TRUE(edit.CreateEx(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE, RECT{10, 10, 110, 30}, &dialog, 11));
  CButton drawn;
  ASSERT_TRUE(
      drawn.CreateEx(0, L"BUTTON", L"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, RECT{10, 40, 80, 60}, &dialog, 12));
  dialog.ShowWindow(SW_SHOW);
  for (CWnd* at : {static_cast<CWnd*>(&edit), static_cast<CWnd*>(&drawn)}) {
    dialog.translated = dialog.keyDowns = dialog.clicks = dialog.oks = 0;
    at->GetWidget()->setFocus();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(at->GetWidget(), &enter);
    platform::DeliverPostedMessages();
    EXPECT_EQ(dialog.translated, 1) << "the keyboard on control " << at->GetDlgCtrlID();
    EXPECT_EQ(dialog.keyDowns, 0);
    EXPECT_EQ(dialog.clicks, 0);
    EXPECT_EQ(dialog.oks, 1) << "Enter on control " << at->GetDlgCtrlID() << " is the dialog's IDOK";
  }
  EXPECT_FALSE(static_cast<QPushButton*>(drawn.GetWidget())->autoDefault());
}

// Enter that no control takes is a dialog's IDOK: a dialog with an OK
// button (drawn, so no default button of the toolkit's) is ended by it as
// by a click on the button; one without stays up (its code does what Enter
// asks, an amount refused with a note among it, or nothing).
TEST(Window, EnterEndsOnlyADialogWithAnOkButton) {
  for (const bool withOk : {false, true}) {
    CDialog dialog;
    ASSERT_TRUE(dialog.Create(0u, nullptr));
    CEdit edit;
    ASSERT_TRUE(edit.CreateEx(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE, RECT{10, 10, 110, 30}, &dialog, 11));
    CButton ok;
    if (withOk)
      ASSERT_TRUE(ok.CreateEx(0, L"BUTTON", L"确定", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, RECT{10, 40, 80, 60},
                              &dialog, IDOK));
    dialog.ShowWindow(SW_SHOW);
    edit.GetWidget()->setFocus();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(edit.GetWidget(), &enter);
    platform::DeliverPostedMessages();
    EXPECT_EQ(dialog.IsWindowVisible() != FALSE, !withOk) << (withOk ? "with" : "without") << " an OK button";
    dialog.DestroyWindow();
  }
}

// A hidden window never keeps the keyboard. Two panes of a frame, as rooms
// behind the frame's tabs: the pane hidden with the keyboard in its edit
// hands it to the frame, and the pane shown takes it: the control that had
// it when that pane was hidden, else the pane itself, which hands it to its
// edit in WM_SETFOCUS (as a room gives it to its chat input). A key typed
// then is the shown pane's.
TEST(Window, AHiddenWindowKeepsNoKeyboardAndTheShownOneTakesIt) {
  CDialog frame;
  ASSERT_TRUE(frame.Create(0u, nullptr));
  frame.ShowWindow(SW_SHOW);
  frame.GetWidget()->activateWindow();
  ASSERT_TRUE(PumpUntil([&] { return frame.GetWidget()->isActiveWindow(); }));
  class PaneWnd : public CWnd {
   public:
    HWND edit = nullptr;
    LRESULT WindowProc(UINT m, WPARAM wp, LPARAM lp) override {
      if (m == WM_SETFOCUS && ::IsWindow(edit)) ::SetFocus(edit);
      return CWnd::WindowProc(m, wp, lp);
    }
  };
  struct Pane {
    PaneWnd window;
    CButton button;
    CEdit edit;
  } panes[2];
  for (int i = 0; i < 2; ++i) {
    Pane& p = panes[i];
    ASSERT_TRUE(p.window.CreateEx(0, L"pane", L"", WS_CHILD | WS_VISIBLE, RECT{0, 0, 200, 100}, &frame, 10 + i));
    // A button first: the pane, not the tab order, says where the keys go.
    ASSERT_TRUE(p.button.CreateEx(0, L"BUTTON", L"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, RECT{0, 0, 20, 20},
                                  &p.window, 20 + i));
    ASSERT_TRUE(p.edit.CreateEx(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE, RECT{10, 30, 110, 50}, &p.window, 30 + i));
    p.window.edit = p.edit.m_hWnd;
  }
  auto show = [&](int shown) {
    ::SetWindowPos(panes[1 - shown].window.m_hWnd, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOZORDER);
    ::SetWindowPos(panes[shown].window.m_hWnd, nullptr, 0, 0, 200, 100, SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOZORDER);
  };
  show(0);
  ::SetFocus(panes[0].edit.m_hWnd);
  ASSERT_EQ(::GetFocus(), panes[0].edit.m_hWnd);
  const struct Case {
    int shown;
    HWND expected;
  } cases[] = {
      {1, panes[1].edit.m_hWnd},  // never had it: the pane's choice
      {0, panes[0].edit.m_hWnd},  // had it when hidden: back there
      {1, panes[1].edit.m_hWnd},
  };
  for (const Case& c : cases) {
    show(c.shown);
    EXPECT_EQ(::GetFocus(), c.expected) << "pane " << c.shown << " shown";
    EXPECT_TRUE(QApplication::focusWidget() && QApplication::focusWidget()->isVisible());
    QWidget* typedInto = QApplication::focusWidget();
    ASSERT_NE(typedInto, nullptr);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(typedInto, &key);
    EXPECT_EQ(panes[c.shown].edit.GetWindowText().Right(1), CString(L"a"));
  }
  EXPECT_EQ(panes[0].edit.GetWindowText(), CString(L"a"));
  EXPECT_EQ(panes[1].edit.GetWindowText(), CString(L"aa"));
  // A pane destroyed with the keyboard (a room closed) leaves it with the
  // frame, and the one shown then takes it.
  panes[1].window.DestroyWindow();
  ::SetWindowPos(panes[0].window.m_hWnd, nullptr, 0, 0, 200, 100, SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOZORDER);
  EXPECT_EQ(::GetFocus(), panes[0].edit.m_hWnd);
}

// A window that closes gives the keyboard back to the window it came from,
// not to their common owner: a box opened from a bag, both owned by the
// frame; the bag gets the keyboard again. A dialog made without a parent is
// owned by the application's main window, and a window shown without
// activation takes the keyboard when it is brought to the top.
TEST(Window, AClosingWindowGivesTheKeyboardBackToTheWindowItCameFrom) {
  CDialog frame;
  ASSERT_TRUE(frame.Create(0u, nullptr));
  frame.ShowWindow(SW_SHOW);
  frame.GetWidget()->activateWindow();
  ASSERT_TRUE(PumpUntil([&] { return frame.GetWidget()->isActiveWindow(); }));
  platform::SetMainWindow(frame.m_hWnd);
  CDialog bag;
  ASSERT_TRUE(bag.Create(0u, nullptr));
  EXPECT_EQ(::GetParent(bag.m_hWnd), frame.m_hWnd);
  bag.ShowWindow(SW_SHOW);
  ASSERT_TRUE(PumpUntil([&] { return bag.GetWidget()->isActiveWindow(); }));
  for (bool destroy : {false, true}) {
    CDialog box;
    ASSERT_TRUE(box.Create(0u, &frame));
    box.ShowWindow(SW_SHOW);
    ASSERT_TRUE(PumpUntil([&] { return box.GetWidget()->isActiveWindow(); }));
    if (destroy)
      box.DestroyWindow();
    else
      box.ShowWindow(SW_HIDE);
    EXPECT_TRUE(PumpUntil([&] { return bag.GetWidget()->isActiveWindow(); }))
        << (destroy ? "destroyed" : "hidden") << ": the keyboard is at "
        << (QApplication::activeWindow() == frame.GetWidget() ? "the frame" : "another window");
  }
  // Shown without activation, then brought to the top: it takes the keyboard.
  CDialog composer;
  ASSERT_TRUE(composer.Create(0u, nullptr));
  composer.ShowWindow(SW_SHOWNOACTIVATE);
  // (The offscreen platform activates what it shows: the bag takes it back.)
  bag.GetWidget()->activateWindow();
  ASSERT_TRUE(PumpUntil([&] { return bag.GetWidget()->isActiveWindow(); }));
  ::BringWindowToTop(composer.m_hWnd);
  EXPECT_TRUE(PumpUntil([&] { return composer.GetWidget()->isActiveWindow(); }));
  composer.DestroyWindow();
  bag.DestroyWindow();
  platform::SetMainWindow(nullptr);
}

namespace {

// A button drawn by its owner on a plain surface, as the skin's are: no stop
// of the Tab key, it takes the keyboard only when its press gives it.
class DrawnButton : public CButton {
 protected:
  QWidget* CreateWidget(QWidget* parent) override { return CWnd::CreateWidget(parent); }
};

// Types one character into whatever has the keyboard now.
void TypeWhereTheKeyboardIs(QChar c) {
  QWidget* at = QApplication::focusWidget();
  ASSERT_NE(at, nullptr) << "no control has the keyboard";
  QKeyEvent key(QEvent::KeyPress, Qt::Key_A + (c.toLower().unicode() - 'a'), Qt::NoModifier, QString(c));
  QApplication::sendEvent(at, &key);
}

// A top-level frame (a main frame, not a dialog).
BOOL MakeFrame(CWnd& frame) {
  return frame.CreateEx(0, L"frame", L"frame", WS_POPUP | WS_VISIBLE, RECT{0, 0, 400, 300}, nullptr, 0);
}

bool Activate(CWnd& w) {
  w.GetWidget()->activateWindow();
  return PumpUntil([&] { return w.GetWidget()->isActiveWindow(); });
}

}  // namespace

// A dialog shown takes the keyboard in the control its code gave it before
// the show, else in its first box (a button made before it in the order of
// the Tab key notwithstanding), else in its first stop of the Tab key. Shown
// again after the button that ended it had the keyboard, it starts at its
// first box again, the text there selected: what is typed replaces it.
TEST(Window, ADialogShownTakesTheKeyboardInTheControlItsCodeNamedElseItsFirstBox) {
  CWnd frame;
  ASSERT_TRUE(MakeFrame(frame));
  ASSERT_TRUE(Activate(frame));
  const struct Case {
    const char* what;
    int boxes;
    int named;     // the box its code gives the keyboard, -1 for none
    int expected;  // the box that takes it, -1 for the button
  } cases[] = {
      {"no control named", 2, -1, 0},
      {"the second box named", 2, 1, 1},
      {"no box", 0, -1, -1},
  };
  for (const Case& c : cases) {
    CDialog dialog;
    ASSERT_TRUE(dialog.Create(0u, &frame));
    CButton ok;
    ASSERT_TRUE(
        ok.CreateEx(0, L"BUTTON", L"确定", WS_CHILD | WS_VISIBLE | WS_TABSTOP, RECT{10, 100, 80, 120}, &dialog, IDOK));
    CEdit boxes[2];
    for (int i = 0; i < c.boxes; ++i)
      ASSERT_TRUE(boxes[i].CreateEx(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP,
                                    RECT{10, 10 + 30 * i, 110, 30 + 30 * i}, &dialog, 11 + i));
    if (c.named >= 0) boxes[c.named].SetFocus();
    dialog.ShowWindow(SW_SHOW);
    ASSERT_TRUE(PumpUntil([&] { return dialog.GetWidget()->isActiveWindow(); })) << c.what;
    const HWND expected = c.expected < 0 ? ok.m_hWnd : boxes[c.expected].m_hWnd;
    EXPECT_EQ(::GetFocus(), expected) << c.what;
    if (c.expected >= 0) {
      TypeWhereTheKeyboardIs(QLatin1Char('a'));
      EXPECT_EQ(boxes[c.expected].GetWindowText(), CString(L"a")) << c.what;
    }
    dialog.DestroyWindow();
  }
  // Kept and shown again: the amount box prefilled, the button that ended
  // it last had the keyboard.
  CDialog exchange;
  ASSERT_TRUE(exchange.Create(0u, &frame));
  CEdit amount;
  ASSERT_TRUE(
      amount.CreateEx(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, RECT{10, 10, 110, 30}, &exchange, 11));
  CButton done;
  ASSERT_TRUE(
      done.CreateEx(0, L"BUTTON", L"兑换", WS_CHILD | WS_VISIBLE | WS_TABSTOP, RECT{10, 100, 80, 120}, &exchange, 12));
  for (int round = 0; round < 2; ++round) {
    amount.SetWindowText(L"22000");
    exchange.ShowWindow(SW_SHOW);
    ASSERT_TRUE(PumpUntil([&] { return exchange.GetWidget()->isActiveWindow(); }));
    EXPECT_EQ(::GetFocus(), amount.m_hWnd) << "shown " << round + 1 << " times";
    TypeWhereTheKeyboardIs(QLatin1Char('b'));
    EXPECT_EQ(amount.GetWindowText(), CString(L"b")) << "shown " << round + 1 << " times";
    done.SetFocus();  // pressed: it ends the dialog
    exchange.ShowWindow(SW_HIDE);
    ASSERT_TRUE(PumpUntil([&] { return frame.GetWidget()->isActiveWindow(); }));
  }
  exchange.DestroyWindow();
  frame.DestroyWindow();
}

// A control's notification is no command of its dialog, whatever the
// control's id: a count box with the id of IDCANCEL (or IDOK) telling its
// change leaves the dialog up; Escape, a key of the user's, ends it.
TEST(Window, AControlsNotificationIsNoCommandOfItsDialog) {
  CWnd frame;
  ASSERT_TRUE(MakeFrame(frame));
  ASSERT_TRUE(Activate(frame));
  for (const UINT id : {UINT(IDCANCEL), UINT(IDOK)}) {
    CDialog dialog;
    ASSERT_TRUE(dialog.Create(0u, &frame));
    CEdit count;
    ASSERT_TRUE(
        count.CreateEx(0, L"EDIT", L"1", WS_CHILD | WS_VISIBLE | WS_TABSTOP, RECT{10, 10, 110, 30}, &dialog, id));
    dialog.ShowWindow(SW_SHOW);
    ASSERT_TRUE(PumpUntil([&] { return dialog.GetWidget()->isActiveWindow(); })) << id;
    ASSERT_EQ(::GetFocus(), count.m_hWnd) << id;
    TypeWhereTheKeyboardIs(QLatin1Char('a'));
    EXPECT_EQ(count.GetWindowText(), CString(L"a")) << "the count box's 1, given the keyboard, is replaced";
    EXPECT_TRUE(dialog.IsWindowVisible()) << "the box's change notification (id " << id << ") ended the dialog";
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(QApplication::focusWidget(), &escape);
    EXPECT_FALSE(dialog.IsWindowVisible()) << "Escape left the dialog up";
    dialog.DestroyWindow();
  }
  frame.DestroyWindow();
}

// The keyboard that comes back to a window (its activation after a dialog
// went, a pop-up closed over it) goes to the control that had it before a
// drawn button took it by a press: the chat input, where the user types on.
TEST(Window, AWindowGivenTheKeyboardBackGivesItToTheControlThatHadIt) {
  CWnd frame;
  ASSERT_TRUE(MakeFrame(frame));
  CEdit input;
  ASSERT_TRUE(input.CreateEx(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE, RECT{10, 200, 300, 230}, &frame, 11));
  DrawnButton horn;
  ASSERT_TRUE(
      horn.CreateEx(0, L"BUTTON", L"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, RECT{310, 200, 390, 230}, &frame, 12));
  ASSERT_EQ(horn.GetWidget()->focusPolicy(), Qt::NoFocus);
  for (const char* opened : {"a dialog", "a pop-up"}) {
    ASSERT_TRUE(Activate(frame));
    input.SetFocus();
    horn.SetFocus();  // its press
    ASSERT_EQ(::GetFocus(), horn.m_hWnd);
    if (std::string(opened) == "a dialog") {
      CDialog dialog;
      ASSERT_TRUE(dialog.Create(0u, &frame));
      dialog.ShowWindow(SW_SHOW);
      ASSERT_TRUE(PumpUntil([&] { return dialog.GetWidget()->isActiveWindow(); }));
      dialog.DestroyWindow();
    } else {
      // Closed, and gone at the next turn of the loop (as a menu's window).
      auto* popup = new QWidget(frame.GetWidget(), Qt::Popup);
      popup->setGeometry(10, 10, 50, 50);
      popup->show();
      ASSERT_TRUE(PumpUntil([&] { return QApplication::activePopupWidget() == popup; }));
      popup->close();
      popup->deleteLater();
    }
    EXPECT_TRUE(PumpUntil([&] { return ::GetFocus() == input.m_hWnd; }))
        << "after " << opened << " the keyboard is at " << ::GetFocus() << ", not in the input";
    TypeWhereTheKeyboardIs(QLatin1Char('c'));
  }
  EXPECT_EQ(input.GetWindowText(), CString(L"cc"));
  frame.DestroyWindow();
}

namespace {

// A drawn button of the skin's kind: its press takes the keyboard.
class PressedButton : public DrawnButton {
 public:
  std::function<void()> clicked;

 protected:
  LRESULT WindowProc(UINT m, WPARAM wp, LPARAM lp) override {
    if (m == WM_LBUTTONDOWN) ::SetFocus(m_hWnd);
    if (m == WM_LBUTTONUP && clicked) clicked();
    return DrawnButton::WindowProc(m, wp, lp);
  }
};

void Press(QWidget* w, QEvent::Type type = QEvent::MouseButtonPress) {
  const QPointF at(5, 5);
  QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton,
                type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

void Click(QWidget* w) {
  Press(w);
  Press(w, QEvent::MouseButtonRelease);
}

}  // namespace

// A click on a drawn button of a window whose keyboard lives in a box gives
// it back to the box once the click is done, whatever the click did; a
// click that moved the keyboard on itself keeps it there.
TEST(Window, ADrawnButtonClickedGivesTheKeyboardBackToTheBox) {
  CWnd frame;
  ASSERT_TRUE(MakeFrame(frame));
  ASSERT_TRUE(Activate(frame));
  CEdit input, other;
  ASSERT_TRUE(input.CreateEx(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE, RECT{10, 200, 300, 230}, &frame, 11));
  ASSERT_TRUE(other.CreateEx(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE, RECT{10, 240, 300, 270}, &frame, 13));
  PressedButton button;
  ASSERT_TRUE(
      button.CreateEx(0, L"BUTTON", L"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, RECT{310, 200, 390, 230}, &frame, 12));
  RecordingWnd bar;
  ASSERT_TRUE(bar.Make(&frame, WS_CHILD, 14));
  const struct Case {
    const char* what;
    std::function<void()> click;
    HWND expected;
  } cases[] = {
      {"a click that does nothing (a line refused, a caption button)", nullptr, input.m_hWnd},
      {"a click that opens a bar", [&] { bar.ShowWindow(SW_SHOW); }, input.m_hWnd},
      {"a click that closes it", [&] { bar.ShowWindow(SW_HIDE); }, input.m_hWnd},
      {"a click that gives the keyboard to another box", [&] { other.SetFocus(); }, other.m_hWnd},
  };
  for (const Case& c : cases) {
    input.SetWindowText(L"");
    other.SetWindowText(L"");
    input.SetFocus();
    TypeWhereTheKeyboardIs(QLatin1Char('p'));
    button.clicked = c.click;
    Click(button.GetWidget());
    EXPECT_TRUE(PumpUntil([&] { return ::GetFocus() == c.expected; }))
        << c.what << ": the keyboard is at " << ::GetFocus();
    TypeWhereTheKeyboardIs(QLatin1Char('q'));
    EXPECT_EQ(input.GetWindowText(), CString(c.expected == input.m_hWnd ? L"pq" : L"p")) << c.what;
  }
  frame.DestroyWindow();
}

// A child window shown in the place of another takes the keyboard when no
// control keeps it: shown before the one it replaces is hidden (a room
// entered from the lobby's page), or after a drawn button took the keyboard
// by a press (the tab clicked that shows it).
TEST(Window, AChildWindowShownInThePlaceOfAnotherTakesTheKeyboard) {
  CWnd frame;
  ASSERT_TRUE(MakeFrame(frame));
  ASSERT_TRUE(Activate(frame));
  class PaneWnd : public CWnd {
   public:
    HWND edit = nullptr;
    LRESULT WindowProc(UINT m, WPARAM wp, LPARAM lp) override {
      if (m == WM_SETFOCUS && ::IsWindow(edit)) ::SetFocus(edit);
      return CWnd::WindowProc(m, wp, lp);
    }
  };
  struct Pane {
    PaneWnd window;
    CEdit edit;
  } panes[2];
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(panes[i].window.CreateEx(0, L"pane", L"", WS_CHILD | (i == 0 ? WS_VISIBLE : 0), RECT{0, 40, 400, 300},
                                         &frame, 10 + i));
    ASSERT_TRUE(panes[i].edit.CreateEx(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE, RECT{10, 200, 300, 230},
                                       &panes[i].window, 30 + i));
    panes[i].window.edit = panes[i].edit.m_hWnd;
  }
  DrawnButton tab;
  ASSERT_TRUE(tab.CreateEx(0, L"BUTTON", L"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, RECT{0, 0, 80, 30}, &frame, 12));
  panes[0].edit.SetFocus();
  // Shown first, then the other hidden.
  panes[1].window.ShowWindow(SW_SHOWNA);
  panes[0].window.ShowWindow(SW_HIDE);
  EXPECT_EQ(::GetFocus(), panes[1].edit.m_hWnd) << "shown before the other was hidden";
  // A press on the tab, then the switch.
  tab.SetFocus();
  panes[0].window.ShowWindow(SW_SHOWNA);
  panes[1].window.ShowWindow(SW_HIDE);
  EXPECT_EQ(::GetFocus(), panes[0].edit.m_hWnd) << "shown after a press on the tab";
  TypeWhereTheKeyboardIs(QLatin1Char('d'));
  EXPECT_EQ(panes[0].edit.GetWindowText(), CString(L"d"));
  // A pane made shown and without a size (a room just made), put in the
  // place of the one hidden with the keyboard.
  PaneWnd made;
  ASSERT_TRUE(made.CreateEx(0, L"pane", L"", WS_CHILD | WS_VISIBLE, RECT{0, 0, 0, 0}, &frame, 13));
  CEdit madeEdit;
  ASSERT_TRUE(madeEdit.CreateEx(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE, RECT{10, 200, 300, 230}, &made, 33));
  made.edit = madeEdit.m_hWnd;
  ::SetWindowPos(panes[0].window.m_hWnd, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOZORDER);
  ::SetWindowPos(made.m_hWnd, nullptr, 0, 40, 400, 260, SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOZORDER);
  EXPECT_EQ(::GetFocus(), madeEdit.m_hWnd) << "a pane made shown, then put in the place of the other";
  // A tab that is a stop of the Tab key (a dialog's, reached by Tab and
  // pressed by Space) keeps the keyboard through the switch, hidden first
  // or shown first: the next Tab goes on from it.
  tab.GetWidget()->setFocusPolicy(Qt::TabFocus);
  ::SetWindowPos(made.m_hWnd, nullptr, 0, 40, 400, 260, SWP_NOACTIVATE | SWP_NOZORDER);
  for (bool hideFirst : {true, false}) {
    PaneWnd& from = hideFirst ? made : panes[1].window;
    PaneWnd& to = hideFirst ? panes[1].window : made;
    tab.SetFocus();
    if (hideFirst) from.ShowWindow(SW_HIDE);
    to.ShowWindow(SW_SHOWNA);
    if (!hideFirst) from.ShowWindow(SW_HIDE);
    QCoreApplication::processEvents();
    EXPECT_EQ(::GetFocus(), tab.m_hWnd)
        << "a tab that is a stop lost the keyboard to the pane it showed (hidden first: " << hideFirst << ")";
  }
  frame.DestroyWindow();
}

// A double click whose first press opened a window: its second press lands
// on the window clicked (a row of the room tree), which the window system
// activates; the window the first press opened takes the keyboard back.
TEST(Window, TheSecondPressOfADoubleClickLeavesTheKeyboardInTheWindowTheFirstOpened) {
  CWnd frame;
  ASSERT_TRUE(MakeFrame(frame));
  ASSERT_TRUE(Activate(frame));
  CDialog opened;
  ASSERT_TRUE(opened.Create(0u, &frame));
  RecordingWnd tree;
  ASSERT_TRUE(tree.Make(&frame));
  tree.hook = [&](UINT m, WPARAM, LPARAM, LRESULT*) {
    if (m == WM_LBUTTONDOWN) opened.ShowWindow(SW_SHOW);
    return false;
  };
  const QPointF at(20, 20);
  QMouseEvent press(QEvent::MouseButtonPress, at, tree.GetWidget()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(tree.GetWidget(), &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, tree.GetWidget()->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(tree.GetWidget(), &release);
  ASSERT_TRUE(PumpUntil([&] { return opened.GetWidget()->isActiveWindow(); }));
  // The second press: the window system activates the frame under it.
  ASSERT_TRUE(Activate(frame));
  QMouseEvent twice(QEvent::MouseButtonDblClick, at, tree.GetWidget()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(tree.GetWidget(), &twice);
  QApplication::sendEvent(tree.GetWidget(), &release);
  EXPECT_TRUE(PumpUntil([&] { return opened.GetWidget()->isActiveWindow(); }))
      << "the keyboard stayed with the frame the second press landed on";
  opened.DestroyWindow();
  frame.DestroyWindow();
}

// A program that another one is in front of takes no keyboard: its
// SetForegroundWindow and SetActiveWindow leave the keyboard where it is,
// and a window it shows is shown without activation. A window that is no
// widget of ours stands for the other program's.
TEST(Window, AProgramNotInFrontTakesNoKeyboard) {
  CWnd frame;
  ASSERT_TRUE(MakeFrame(frame));
  ASSERT_TRUE(Activate(frame));
  class ShownDialog : public CDialog {
   public:
    int shownWithoutActivation = -1;
    LRESULT WindowProc(UINT m, WPARAM wp, LPARAM lp) override {
      if (m == WM_SHOWWINDOW && wp) shownWithoutActivation = GetWidget()->testAttribute(Qt::WA_ShowWithoutActivating);
      return CDialog::WindowProc(m, wp, lp);
    }
  } box;
  ASSERT_TRUE(box.Create(0u, &frame));
  box.ShowWindow(SW_SHOWNA);
  QWindow other;  // the other program's text window
  other.setGeometry(500, 0, 100, 100);
  other.show();
  other.requestActivate();
  ASSERT_TRUE(PumpUntil([&] { return QGuiApplication::focusWindow() == &other; }));
  const struct Call {
    const char* what;
    std::function<void()> call;
  } calls[] = {
      {"SetForegroundWindow", [&] { ::SetForegroundWindow(box.m_hWnd); }},
      {"SetActiveWindow", [&] { ::SetActiveWindow(box.m_hWnd); }},
      {"BringWindowToTop", [&] { ::BringWindowToTop(box.m_hWnd); }},
  };
  for (const Call& c : calls) {
    c.call();
    for (int i = 0; i < 20; ++i) QApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(QGuiApplication::focusWindow(), &other) << c.what << " took the keyboard from the other program";
  }
  box.ShowWindow(SW_HIDE);
  box.shownWithoutActivation = -1;
  box.ShowWindow(SW_SHOW);
  EXPECT_EQ(box.shownWithoutActivation, 1) << "shown with activation while another program is in front";
  other.hide();
  box.DestroyWindow();
  frame.DestroyWindow();
}

// A modal dialog shown while another program has the keyboard is shown
// without its modality on the window system's side (whose platform would
// activate it): the layer keeps the modality itself, so the program's
// other windows take no input while it is up, and take it again once it
// has ended.
TEST(Window, AModalDialogShownWhileAnotherProgramIsInFrontStillBlocksTheProgram) {
  CWnd frame;
  ASSERT_TRUE(MakeFrame(frame));
  ASSERT_TRUE(Activate(frame));
  RecordingWnd child;
  ASSERT_TRUE(child.Make(&frame));
  QWindow other;  // the other program's text window
  other.setGeometry(500, 0, 100, 100);
  other.show();
  other.requestActivate();
  ASSERT_TRUE(PumpUntil([&] { return QGuiApplication::focusWindow() == &other; }));
  const auto clicked = [&] {
    const size_t before = child.Count(WM_LBUTTONDOWN);
    const QPoint at(5, 5);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent e(type, at, child.GetWidget()->mapToGlobal(at), Qt::LeftButton,
                    type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(child.GetWidget(), &e);
    }
    return child.Count(WM_LBUTTONDOWN) > before;
  };
  CDialog dialog(0u, &frame);
  Qt::WindowModality shownAs = Qt::ApplicationModal;
  bool clickedDuring = true;
  QTimer::singleShot(0, qApp, [&] {
    QWidget* w = dialog.GetWidget();
    if (w && w->windowHandle()) shownAs = w->windowHandle()->modality();
    clickedDuring = clicked();
    dialog.EndDialog(IDCANCEL);
  });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(shownAs, Qt::NonModal) << "shown modal to the window system, which activates it";
  EXPECT_FALSE(clickedDuring) << "the program's frame took a click while its modal dialog was up";
  EXPECT_TRUE(clicked()) << "the program's frame takes no click after its modal dialog ended";
  other.hide();
  frame.DestroyWindow();
}

// The user comes back to the program by a press into a window its modal
// dialog blocks (the room's chat pane, clicked while a question came up):
// the application moves the window's keyboard to the control pressed (a
// page that takes no text) before the press is dropped. The window keeps
// the control it had, and once the dialog has gone and the window has the
// keyboard again, what is typed lands in its box, whether the window was
// in front at the press or not.
TEST(Window, APressIntoAWindowItsModalDialogBlocksLeavesItsKeyboardInTheBox) {
  for (const bool inFront : {false, true}) {
    SCOPED_TRACE(inFront ? "the frame in front at the press" : "another program in front at the press");
    CWnd frame;
    ASSERT_TRUE(MakeFrame(frame));
    ASSERT_TRUE(Activate(frame));
    CEdit input;
    ASSERT_TRUE(input.CreateEx(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE, RECT{10, 200, 300, 230}, &frame, 11));
    auto* pane = new QWidget(frame.GetWidget());  // a page: no window of ours
    pane->setGeometry(10, 10, 300, 180);
    pane->setFocusPolicy(Qt::StrongFocus);
    pane->show();
    input.SetFocus();
    ASSERT_TRUE(PumpUntil([&] { return ::GetFocus() == input.m_hWnd; }));
    QWindow other;  // the other program's text window
    other.setGeometry(500, 0, 100, 100);
    other.show();
    other.requestActivate();
    ASSERT_TRUE(PumpUntil([&] { return QGuiApplication::focusWindow() == &other; }));
    CDialog dialog(0u, &frame);
    QWidget* heldAfterPress = nullptr;
    QTimer::singleShot(0, qApp, [&] {
      if (inFront) {
        frame.GetWidget()->activateWindow();
        PumpUntil([&] { return frame.GetWidget()->isActiveWindow(); });
      }
      // The application's own move for a press, before any filter sees it.
      pane->setFocus(Qt::MouseFocusReason);
      Click(pane);
      heldAfterPress = frame.GetWidget()->focusWidget();
      dialog.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(heldAfterPress, input.GetWidget())
        << "the press the dialog blocked left the frame's keyboard in the pane";
    other.hide();
    ASSERT_TRUE(Activate(frame));
    EXPECT_TRUE(PumpUntil([&] { return ::GetFocus() == input.m_hWnd; }))
        << "with the dialog gone the keyboard is not in the box (the pane has it: " << pane->hasFocus() << ")";
    TypeWhereTheKeyboardIs(QLatin1Char('k'));
    EXPECT_EQ(input.GetWindowText(), CString(L"k"));
    frame.DestroyWindow();
  }
}

// An open drop-down list takes the keys of a list also from a widget that
// is no window of ours inside the window it lies over (a web page).
TEST(Window, AnOpenDropDownTakesItsKeysFromAPageInsideTheWindow) {
  CWnd frame;
  ASSERT_TRUE(MakeFrame(frame));
  ASSERT_TRUE(Activate(frame));
  auto* page = new QLineEdit(frame.GetWidget());  // no window of ours
  page->setGeometry(10, 10, 200, 30);
  page->show();
  int pageEnters = 0;
  QObject::connect(page, &QLineEdit::returnPressed, [&] { ++pageEnters; });
  page->setFocus();
  ASSERT_TRUE(PumpUntil([&] { return page->hasFocus(); }));
  RecordingWnd list;
  ASSERT_TRUE(list.CreateEx(0, L"list", L"", WS_POPUP, RECT{10, 40, 110, 140}, &frame, 0));
  list.ShowWindow(SW_SHOWNA);
  platform::HoldListKeys(list.m_hWnd, frame.m_hWnd);
  for (Qt::Key key : {Qt::Key_Down, Qt::Key_Return}) {
    QKeyEvent k(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_Return ? QStringLiteral("\r") : QString());
    QApplication::sendEvent(page, &k);
  }
  ASSERT_EQ(list.Count(WM_KEYDOWN), 2u);
  EXPECT_EQ(list.Last(WM_KEYDOWN)->wParam, static_cast<WPARAM>(VK_RETURN));
  EXPECT_EQ(pageEnters, 0) << "Enter went to the page under the open list";
  // Closed: the page has its keys again.
  platform::ReleaseEscape(list.m_hWnd);
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  QApplication::sendEvent(page, &enter);
  EXPECT_EQ(pageEnters, 1);
  list.DestroyWindow();
  frame.DestroyWindow();
}

// Escape in a page inside a dialog (a widget of no window of ours that
// takes every key, as a web view does) is the dialog's IDCANCEL, as from a
// control of its own: a dialog that shows a page closes by Escape.
TEST(Window, EscapeInAPageInsideADialogClosesIt) {
  class Page : public QWidget {
   public:
    using QWidget::QWidget;
    int keys = 0;

   protected:
    void keyPressEvent(QKeyEvent* e) override {
      ++keys;
      e->accept();
    }
  };
  CDialog dialog;
  ASSERT_TRUE(dialog.Create(0u, nullptr));
  auto* page = new Page(dialog.GetWidget());
  page->setFocusPolicy(Qt::StrongFocus);
  page->setGeometry(0, 0, 100, 100);
  page->show();
  dialog.ShowWindow(SW_SHOW);
  ASSERT_TRUE(PumpUntil([&] { return dialog.GetWidget()->isActiveWindow(); }));
  page->setFocus();
  ASSERT_TRUE(PumpUntil([&] { return page->hasFocus(); }));
  QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
  QApplication::sendEvent(page, &a);
  EXPECT_EQ(page->keys, 1);
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(page, &escape);
  EXPECT_FALSE(dialog.IsWindowVisible()) << "Escape in the page left the dialog open";
  dialog.DestroyWindow();
}

// Another program of the user reaches a window only through the messages it
// accepts, with plain numbers, a wParam window only of its own, and asks
// whether the window is still there; a program that ended has no windows.
TEST(OutsideMessages, AnotherProgramPostsOnlyWhatTheWindowAccepts) {
  constexpr UINT kNumber = WM_USER + 901, kWindow = WM_USER + 902, kRefused = WM_USER + 903;
  RecordingWnd w;
  ASSERT_TRUE(w.Make());
  platform::AcceptOutsideMessage(w.m_hWnd, kNumber);
  platform::AcceptOutsideMessage(w.m_hWnd, kWindow, platform::OutsideWParam::SendersWindow);
  const std::uint64_t handle = platform::OutsideHandle(w.m_hWnd);
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(handle & 0xffffffffu, reinterpret_cast<std::uintptr_t>(w.m_hWnd));
  EXPECT_FALSE(platform::IsOutsideHandle(w.m_hWnd));
  // Published names live in a runtime folder of the test's own.
  char runtime[] = "/tmp/morvia-outside-XXXXXX";
  ASSERT_NE(mkdtemp(runtime), nullptr);
  setenv("MORVIA_RUNTIME_DIR", runtime, 1);
  ASSERT_TRUE(platform::PublishWindow(w.m_hWnd, L"probe"));
  EXPECT_EQ(platform::FindPublishedWindow(L"probe"), w.m_hWnd);
  EXPECT_EQ(platform::FindPublishedWindow(L"../probe"), nullptr);

  // The other program: a child process using only the posting calls. Its
  // exit code has one bit per expectation that failed.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const HWND target = platform::OutsideHandleFromNumber(handle);
    const std::uint64_t mine = (static_cast<std::uint64_t>(getpid()) << 32) | 0x20000;
    const std::uint64_t notMine = (static_cast<std::uint64_t>(getppid()) << 32) | 0x20004;
    int failed = 0;
    if (!platform::IsOutsideHandle(target) || !::IsWindow(target)) failed |= 1;
    if (!::PostMessageW(target, kNumber, 7, 2)) failed |= 2;
    if (::PostMessageW(target, kRefused, 7, 2)) failed |= 4;
    if (!::PostMessageW(target, kWindow, static_cast<WPARAM>(mine), 0)) failed |= 8;
    if (::PostMessageW(target, kWindow, static_cast<WPARAM>(notMine), 0)) failed |= 16;
    if (::IsWindow(platform::OutsideHandleFromNumber(handle + 4))) failed |= 32;  // no such window
    if (platform::FindPublishedWindow(L"probe") != target) failed |= 64;
    _exit(failed);
  }
  int status = 0;
  ASSERT_TRUE(PumpUntil([&] { return waitpid(child, &status, WNOHANG) == child; }));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ASSERT_TRUE(PumpUntil([&] { return w.Count(kNumber) == 1 && w.Count(kWindow) == 1; }));
  QApplication::processEvents();
  EXPECT_EQ(w.Last(kNumber)->wParam, 7u);
  EXPECT_EQ(w.Last(kNumber)->lParam, 2);
  EXPECT_EQ(w.Count(kRefused), 0u);
  EXPECT_EQ(w.Count(kWindow), 1u);
  // The ended program's windows are gone; this process's own handle never
  // counts as another program's.
  const HWND ended = platform::OutsideHandleFromNumber((static_cast<std::uint64_t>(child) << 32) | 0x20000);
  EXPECT_FALSE(::IsWindow(ended));
  EXPECT_FALSE(::PostMessageW(ended, kNumber, 0, 0));
  unsetenv("MORVIA_RUNTIME_DIR");
  std::filesystem::remove_all(runtime);
}

// Another program brings a minimised window of ours to the front through
// its handle: the request is heard on the listener's thread and carried
// out on the window's own.
TEST(OutsideMessages, AnotherProgramRaisesAMinimisedWindow) {
  RecordingWnd w;
  ASSERT_TRUE(w.Make(nullptr, WS_OVERLAPPEDWINDOW | WS_VISIBLE));
  SendMessageW(w.m_hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  ASSERT_TRUE(IsIconic(w.m_hWnd));
  const std::uint64_t handle = platform::OutsideHandle(w.m_hWnd);
  ASSERT_NE(handle, 0u);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const HWND target = platform::OutsideHandleFromNumber(handle);
    _exit(::SetWindowPos(target, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE) ? 0 : 1);
  }
  int status = 0;
  ASSERT_TRUE(PumpUntil([&] { return waitpid(child, &status, WNOHANG) == child; }));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(PumpUntil([&] { return !IsIconic(w.m_hWnd); }));
}
