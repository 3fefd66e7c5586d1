/*
 * Runs an event loop over poll, together with its timer queue, its task queue and the thread
 * class. A turn of the loop fires due timers, runs the queued tasks and, only when there were
 * none, sleeps in poll until a socket is ready or the next deadline comes. Other threads reach the
 * loop by changing state under a mutex and then sending a datagram to the trigger socket, which
 * ends the sleep. Timers, tasks and handlers are called with the queue mutexes released, so they
 * may call back into the reactor.
 */
#include "usys_reactor.h"

#include "usys_log.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace usys {

// ---- timer queue ------------------------------------------------------------

usys_ptr<timer_doozee> reactor_timer_queue::schedule(uint64_t now, uint32_t interval_ms, bool repeat,
                                                     usys_ptr<usys_timer_doozer> doozer, int32_t arg, bool exact) {
  usys_ptr<timer_doozee> e = make<timer_doozee>();
  e->deadline = now + interval_ms;
  // An interval of 0 is the one-shot mark, so a repeating timer asked for with 0 ms also fires
  // only once.
  e->interval = repeat ? interval_ms : 0;
  e->doozer = std::move(doozer);
  e->arg = arg;
  e->lateness = exact ? timer_doozee::exact_mark : 0;
  std::lock_guard lk(mu_);
  insert_locked(e);
  return e;
}

// The caller holds mu_. The stored position stays valid until this entry is erased, which lets
// cancel remove it without a search.
void reactor_timer_queue::insert_locked(const usys_ptr<timer_doozee>& e) {
  e->pos_ = queue_.emplace(e->deadline, e);
  e->queued_ = true;
}

// The doozer doubles as the mark of a live timer: a second cancel, or one after a one-shot has
// fired, finds it empty and returns -1. An entry already taken by expire but not yet fired is
// stopped too, because expire looks at the doozer again before the call.
int reactor_timer_queue::cancel(const usys_ptr<timer_doozee>& entry) {
  if (!entry) return -1;
  std::lock_guard lk(mu_);
  if (!entry->doozer) return -1;
  entry->doozer.reset();
  // A cancelled entry would fire nothing; leaving it queued only costs memory.
  if (entry->queued_) {
    entry->queued_ = false;
    queue_.erase(entry->pos_);
  }
  return 0;
}

void reactor_timer_queue::expire(uint64_t now) {
  std::vector<usys_ptr<timer_doozee>> taken;
  {
    std::lock_guard lk(mu_);
    // Nothing is taken until the earliest timer is really due; only then do those up to 10 ms
    // ahead join it, which saves separate wake-ups.
    if (queue_.empty() || queue_.begin()->first > now) return;
    for (auto it = queue_.begin(); it != queue_.end() && it->first <= now + 10;) {
      timer_doozee& e = *it->second;
      bool exact = e.lateness == timer_doozee::exact_mark;
      if (e.deadline > now && exact) {
        ++it;
        continue;
      }
      if (!exact) e.lateness = int32_t(int64_t(now) - int64_t(e.deadline));
      e.queued_ = false;
      taken.push_back(it->second);
      it = queue_.erase(it);
    }
    // Repeating timers go back into the queue before they fire, so on_timer can cancel its own
    // entry.
    for (auto& e : taken) {
      if (e->interval == 0 || !e->doozer) continue;
      int64_t late = e->lateness == timer_doozee::exact_mark ? 0 : e->lateness;
      uint64_t d = uint64_t(late < 0 ? -late : late);
      // Lateness of up to 10 ms is taken off the next interval: due at 995, fired at 1000 with an
      // interval of 100, the next deadline is 1095. A longer delay is not made up, and the
      // interval counts from now.
      if (d > 10) d = 0;
      e->deadline = now + e->interval - d;
      insert_locked(e);
    }
  }
  for (auto& e : taken) {
    usys_ptr<usys_timer_doozer> dz;
    {
      std::lock_guard lk(mu_);
      dz = e->doozer;
      // A spent one-shot entry lets go of its doozer, which may hold the entry.
      if (e->interval == 0) e->doozer.reset();
    }
    // Called without the lock, so the doozer may schedule or cancel timers; dz keeps it alive even
    // if the entry lets go of it meanwhile.
    if (dz) dz->on_timer(e->arg);
  }
}

std::optional<uint64_t> reactor_timer_queue::wait_limit(uint64_t now) {
  std::lock_guard lk(mu_);
  if (queue_.empty()) return std::nullopt;
  uint64_t first = queue_.begin()->first;
  return first > now ? first - now : 100;
}

void reactor_timer_queue::clear() {
  std::lock_guard lk(mu_);
  // Clearing the flag keeps a later cancel from erasing through a position that no longer exists.
  for (auto& [when, e] : queue_) e->queued_ = false;
  queue_.clear();
}

size_t reactor_timer_queue::size() {
  std::lock_guard lk(mu_);
  return queue_.size();
}

// ---- tasks ------------------------------------------------------------------

reactor_terminate_task::reactor_terminate_task(usys_reactor* r) : usys_task("reactor_terminate_task"), reactor_(r) {}
void reactor_terminate_task::run() { reactor_->stop(); }

// ---- trigger ----------------------------------------------------------------

reactor_trigger::reactor_trigger(usys_reactor* r) : usys_socket_handler("reactor_trigger"), reactor_(r) {}

reactor_trigger::~reactor_trigger() {
  if (sock_ >= 0) ::close(sock_);
}

bool reactor_trigger::open() {
  sock_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (sock_ < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // Binding to port 0 lets the system pick a port, getsockname reads it back, and connecting to
  // that same address lets send work without a destination.
  if (::bind(sock_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(sock_, reinterpret_cast<sockaddr*>(&a), &len) != 0 ||
      ::connect(sock_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(sock_);
    sock_ = -1;
    return false;
  }
  return true;
}

void reactor_trigger::on_read() {
  char buf[4];
  // Empties the socket until the non-blocking recv fails; a datagram left behind would make the
  // next poll return at once.
  while (::recv(sock_, buf, sizeof buf, 0) >= 0) {
  }
  reactor_->run_tasks();
}

void reactor_trigger::send_wake() {
  if (sock_ >= 0) (void)::send(sock_, "dmy", 4, MSG_NOSIGNAL);
}

// ---- reactor ----------------------------------------------------------------

usys_reactor::usys_reactor() : timers_(make<reactor_timer_queue>()) {
  usys_ptr<reactor_trigger> t = make<reactor_trigger>(this);
  if (t->open()) {
    trigger_ = t;
    std::lock_guard lk(handler_mu_);
    handlers_.push_back(usys_ptr<usys_socket_handler>(t.get()));
  }
}

usys_reactor::~usys_reactor() = default;

bool usys_reactor::in_own_thread() const { return thread_id_.load() == std::this_thread::get_id(); }

// Does not interrupt a sleeping poll. Other threads use post_stop, whose task runs this on the
// loop's own thread.
void usys_reactor::stop() {
  stop_flag_ = true;
  timers_->clear();
}

bool usys_reactor::run_tasks() {
  std::deque<usys_ptr<usys_task>> batch;
  {
    std::lock_guard lk(task_mu_);
    // Swapping the queue out lets tasks post further tasks without deadlock; those land in the
    // next batch.
    batch.swap(tasks_);
  }
  for (auto& t : batch) {
    t->run();
    t.reset();
  }
  // Resetting the pointers leaves the batch's size unchanged, so this still tells whether there
  // were tasks.
  return batch.empty();
}

void usys_reactor::run() {
  thread_id_ = std::this_thread::get_id();
  while (!stop_flag_) {
    uint64_t now = tick();
    loop_now_.store(now, std::memory_order_relaxed);
    timers_->expire(now);
    // A post from the loop's own thread sends no wake-up, so the loop must turn again until no
    // task is left before it may sleep.
    if (!run_tasks()) continue;
    if (stop_flag_) break;
    if (wait(timers_->wait_limit(tick())) < 0) break;
  }
}

void usys_reactor::post_stop() { post(usys_ptr<usys_task>(new reactor_terminate_task(this)), true); }

void usys_reactor::add_handler(const usys_ptr<usys_socket_handler>& h) {
  {
    std::lock_guard lk(handler_mu_);
    for (auto& x : handlers_)
      if (x == h) return;
    handlers_.push_back(h);
  }
  wake();
}

int usys_reactor::remove_handler(usys_socket_handler* h) {
  // Declared before the lock guard and so destroyed after it: the handler's destructor may run
  // with the mutex free.
  usys_ptr<usys_socket_handler> dropped;
  std::lock_guard lk(handler_mu_);
  for (auto it = handlers_.begin(); it != handlers_.end(); ++it) {
    if (it->get() == h) {
      dropped = std::move(*it);  // released after the lock
      handlers_.erase(it);
      return 0;
    }
  }
  return -1;
}

size_t usys_reactor::handler_count() {
  std::lock_guard lk(handler_mu_);
  return handlers_.size();
}

bool usys_reactor::has_handler(usys_socket_handler* h) {
  std::lock_guard lk(handler_mu_);
  for (auto& x : handlers_)
    if (x.get() == h) return true;
  return false;
}

usys_ptr<timer_doozee> usys_reactor::schedule_timer(uint32_t interval_ms, bool repeat,
                                                    usys_ptr<usys_timer_doozer> doozer, int32_t arg, bool exact) {
  auto e = timers_->schedule(tick(), interval_ms, repeat, std::move(doozer), arg, exact);
  // The new deadline may be earlier than the one the loop is sleeping towards, so its wait has to
  // be worked out again.
  wake();
  return e;
}

int usys_reactor::cancel_timer(const usys_ptr<timer_doozee>& entry) { return timers_->cancel(entry); }

int usys_reactor::post(usys_ptr<usys_task> task, bool run_at_once) {
  if (!task) {
    USYS_ASSERT_TEXT(false, "task_ptr != 0");
    return -1;
  }
  // On the loop's thread such a task overtakes those already queued.
  if (run_at_once && in_own_thread()) {
    task->run();
    return 0;
  }
  bool was_empty;
  {
    std::lock_guard lk(task_mu_);
    was_empty = tasks_.empty();
    tasks_.push_back(std::move(task));
  }
  // Only the first task in an empty queue needs a datagram, since the loop then takes the whole
  // queue. The datagram stays in the socket until read, so a post that falls between the last
  // run_tasks and poll still ends the wait.
  if (was_empty) wake();
  return 0;
}

void usys_reactor::wake() {
  // The loop's own thread rebuilds its wait before it sleeps again: only
  // other threads need to interrupt it.
  if (trigger_ && !in_own_thread()) trigger_->send_wake();
}

std::vector<usys_ptr<usys_socket_handler>> usys_reactor::snapshot() {
  std::lock_guard lk(handler_mu_);
  return handlers_;
}

int usys_reactor::wait(std::optional<uint64_t> limit_ms) {
  std::vector<pollfd> fds;
  // Runs parallel to fds, index by index, and holds references so that a handler removed by
  // another's callback lives until the pass is over.
  std::vector<usys_ptr<usys_socket_handler>> polled;
  {
    std::lock_guard lk(handler_mu_);
    fds.reserve(handlers_.size());
    polled.reserve(handlers_.size());
    for (auto& h : handlers_) {
      short ev = 0;
      if (h->wants_read()) ev |= POLLIN;
      if (h->wants_write()) ev |= POLLOUT;
      if (h->wants_except()) ev |= POLLPRI;
      if (ev == 0 || h->socket() < 0) continue;
      fds.push_back(pollfd{h->socket(), ev, 0});
      polled.push_back(h);
    }
  }
  int timeout = -1;
  // Without a limit the timeout stays -1 and poll waits indefinitely; longer limits are cut to the
  // largest int.
  if (limit_ms) timeout = *limit_ms > 0x7fffffffu ? 0x7fffffff : int(*limit_ms);
  int n = ::poll(fds.data(), fds.size(), timeout);
  if (n < 0) {
    int err = errno;
    USYS_LOG("select return: retval = %d, errno = %u", n, unsigned(err));
    return err == EINTR || err == EAGAIN ? 0 : -1;
  }
  if (n == 0) return 0;
  loop_now_.store(tick(), std::memory_order_relaxed);
  bool bad = false;
  for (size_t i = 0; i < fds.size(); ++i) {
    short re = fds[i].revents;
    if (!re) continue;
    usys_socket_handler* h = polled[i].get();
    if (re & POLLNVAL) {
      bad = true;
      continue;
    }
    // An error or hang-up is reported to whichever side the handler waits on,
    // whose own call then meets the error.
    bool failed = re & (POLLERR | POLLHUP);
    if ((fds[i].events & POLLIN) && (re & POLLIN || failed)) h->on_read();
    // on_read may have closed or replaced the socket, so the remaining events count only while the
    // handler still has the descriptor that was polled.
    if ((fds[i].events & POLLOUT) && (re & POLLOUT || failed) && h->socket() == fds[i].fd) h->on_write();
    if ((fds[i].events & POLLPRI) && (re & POLLPRI || failed) && h->socket() == fds[i].fd) h->on_except();
  }
  if (bad) check_handles();
  return 0;
}

void usys_reactor::check_handles() {
  // Works on a copy because remove_handler takes handler_mu_ itself. One bad handler is dropped
  // per call; a further invalid descriptor is reported again by the next poll.
  for (auto& h : snapshot()) {
    if (h->socket() < 0 || ::fcntl(h->socket(), F_GETFD) == -1) {
      USYS_LOG("check_handle, bad sock, 0x%p", static_cast<void*>(h.get()));
      remove_handler(h.get());
      return;
    }
  }
}

void usys_reactor::shutdown() {
  stop_flag_ = true;
  // The contents move into locals that are destroyed on return, after the locks are released, so
  // destructors may call back into the reactor.
  std::vector<usys_ptr<usys_socket_handler>> hs;
  std::deque<usys_ptr<usys_task>> ts;
  {
    std::lock_guard lk(handler_mu_);
    hs.swap(handlers_);
  }
  {
    std::lock_guard lk(task_mu_);
    ts.swap(tasks_);
  }
  timers_->clear();
  trigger_.reset();
}

// ---- thread -----------------------------------------------------------------

int usys_thread::start() {
  std::lock_guard lk(mu_);
  if (started_) return 0;
  // This reference belongs to the new thread and is dropped at the end of body, or below if the
  // thread cannot be made.
  add_ref();
  try {
    std::thread(&usys_thread::body, this).detach();
  } catch (...) {
    drop_ref();
    return -1;
  }
  started_ = true;
  return 0;
}

bool usys_thread::started() {
  std::lock_guard lk(mu_);
  return started_;
}

void usys_thread::body(usys_thread* self) {
  USYS_LOG("usys_thread_start_hook");
  self->running_ = true;
  self->run();  // an exception leaving run ends the process
  self->running_ = false;
  {
    // Setting the flag under the mutex keeps join from missing the notification. The lock must be
    // gone before drop_ref, which may destroy the object.
    std::lock_guard lk(self->mu_);
    self->finished_ = true;
    self->done_cv_.notify_all();
  }
  self->drop_ref();
}

// Returns at once if the thread was never started or has already finished. Called from within run
// it would wait forever.
void usys_thread::join() {
  std::unique_lock lk(mu_);
  if (!started_) return;
  done_cv_.wait(lk, [this] { return finished_; });
}

}  // namespace usys
