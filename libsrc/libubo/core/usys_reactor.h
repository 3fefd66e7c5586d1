// The event loop of each library thread: sockets polled for readiness, tasks
// posted from any thread, and timers on the tick source.
#pragma once

#include "usys_base.h"
#include "usys_log.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace usys {

class usys_reactor;

// One scheduled timer.
class timer_doozee : public virtual usys_smartptr_mtbase {
 public:
  static constexpr int32_t exact_mark = 0x7fffffff;
  uint64_t deadline = 0;
  uint32_t interval = 0;  // 0: one-shot
  int32_t arg = 0;
  usys_ptr<usys_timer_doozer> doozer;  // cleared by cancel
  int32_t lateness = 0;

 private:
  friend class reactor_timer_queue;
  bool queued_ = false;
  std::multimap<uint64_t, usys_ptr<timer_doozee>>::iterator pos_;
};

// Timers ordered by deadline, earliest first.
class reactor_timer_queue : public virtual usys_smartptr_mtbase {
 public:
  usys_ptr<timer_doozee> schedule(uint64_t now, uint32_t interval_ms, bool repeat, usys_ptr<usys_timer_doozer> doozer,
                                  int32_t arg, bool exact);
  int cancel(const usys_ptr<timer_doozee>& entry);
  // Fires every timer due at `now` (and those due within 10 ms unless exact),
  // re-arming repeating ones.
  void expire(uint64_t now);
  // Milliseconds until the earliest deadline: none when empty, 100 when due.
  std::optional<uint64_t> wait_limit(uint64_t now);
  void clear();
  size_t size();

 private:
  void insert_locked(const usys_ptr<timer_doozee>& e);
  std::mutex mu_;
  std::multimap<uint64_t, usys_ptr<timer_doozee>> queue_;
};

// Runs a reactor's stop on the reactor's thread.
class reactor_terminate_task : public usys_task {
 public:
  explicit reactor_terminate_task(usys_reactor* r);
  void run() override;

 private:
  usys_ptr<usys_reactor> reactor_;
};

class reactor_trigger;

class usys_reactor : public virtual usys_smartptr_mtbase {
 public:
  usys_reactor();
  ~usys_reactor() override;

  // Waits for socket events for at most `limit_ms` (none: no limit) and
  // dispatches them; a negative result ends the loop.
  int wait(std::optional<uint64_t> limit_ms);
  void stop();
  // Runs every queued task; true when there was none.
  bool run_tasks();
  void run();
  void post_stop();
  void add_handler(const usys_ptr<usys_socket_handler>& h);
  int remove_handler(usys_socket_handler* h);
  usys_ptr<timer_doozee> schedule_timer(uint32_t interval_ms, bool repeat, usys_ptr<usys_timer_doozer> doozer,
                                        int32_t arg, bool exact = false);
  int cancel_timer(const usys_ptr<timer_doozee>& entry);
  int post(usys_ptr<usys_task> task, bool run_at_once);
  void wake();

  bool in_own_thread() const;
  // The tick read when the loop last woke (before its timers, and after its
  // wait), on the loop's own thread; elsewhere, or before the loop has run,
  // the tick itself. Work done for every chunk reads the clock through this
  // once per turn of the loop rather than once per chunk.
  uint64_t now() const {
    uint64_t t = loop_now_.load(std::memory_order_relaxed);
    return t && in_own_thread() ? t : tick();
  }
  bool stopped() const { return stop_flag_.load(); }
  size_t handler_count();
  bool has_handler(usys_socket_handler* h);
  reactor_timer_queue& timers() { return *timers_; }
  // Drops handlers, tasks and timers once the loop has ended, breaking the
  // reference cycles between the reactor and what it holds.
  void shutdown();

 private:
  void check_handles();
  std::vector<usys_ptr<usys_socket_handler>> snapshot();

  std::atomic<bool> stop_flag_{false};
  std::atomic<uint64_t> loop_now_{0};
  std::atomic<std::thread::id> thread_id_{};
  usys_ptr<reactor_timer_queue> timers_;
  std::mutex task_mu_;
  std::deque<usys_ptr<usys_task>> tasks_;
  usys_ptr<reactor_trigger> trigger_;
  std::mutex handler_mu_;
  std::vector<usys_ptr<usys_socket_handler>> handlers_;
};

// A UDP socket connected to itself: a datagram sent to it ends the loop's wait.
class reactor_trigger : public usys_socket_handler {
 public:
  explicit reactor_trigger(usys_reactor* r);
  ~reactor_trigger() override;
  bool open();
  bool wants_read() override { return true; }
  void on_read() override;
  void send_wake();

 private:
  usys_reactor* reactor_;
};

// A thread running `run` once started; holds a reference to itself while it runs.
class usys_thread : public virtual usys_smartptr_mtbase {
 public:
  explicit usys_thread(const char* name) : name_(name) {}
  virtual void run() = 0;
  // 0 when started now or earlier, -1 when the thread cannot be made.
  int start();
  bool started();
  bool running() const { return running_.load(); }
  // Waits until the thread's body has returned (for tests and tools).
  void join();
  const char* name() const { return name_; }

 private:
  static void body(usys_thread* self);
  const char* name_;
  std::mutex mu_;
  std::condition_variable done_cv_;
  bool started_ = false;
  bool finished_ = false;
  std::atomic<bool> running_{false};
};

}  // namespace usys
