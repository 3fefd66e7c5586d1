// The library's start-up at load and its three exported calls.
#include "ubo.h"

#include "core/usys_log.h"
#include "qnubo_directory.h"
#include "qnubo_thread.h"

#include <cstring>
#include <semaphore>

namespace {

using namespace qnubo;
using usys::usys_ptr;

// A task whose caller waits until the relay thread has run it.
class ubo_waitable_task : public usys::usys_task {
 public:
  // Blocks the calling thread until run() has called signal(). The semaphore keeps its count, so a
  // signal that comes before the wait is not lost.
  int wait() {
    done_.acquire();
    return 0;
  }

 protected:
  void signal() { done_.release(); }

 private:
  std::counting_semaphore<0x7fffffff> done_{0};
};

// Owns its strings, so run() does not depend on the caller's pointers. The result is stored before
// signal(), so a caller returning from wait() reads the finished value; -1 stands until then.
class ubo_connect_taks : public ubo_waitable_task {
 public:
  ubo_connect_taks(qnubo_thread* t, std::string host, uint16_t port, std::string app)
      : thread_(t), host_(std::move(host)), port_(port), app_(std::move(app)) {}
  void run() override {
    result = thread_->connect(host_, port_, app_);
    signal();
  }
  int32_t result = -1;

 private:
  qnubo_thread* thread_;
  std::string host_;
  uint16_t port_;
  std::string app_;
};

class ubo_getlocaladdr_taks : public ubo_waitable_task {
 public:
  ubo_getlocaladdr_taks(qnubo_thread* t, char* dest) : thread_(t), dest_(dest) {}
  void run() override {
    thread_->copy_local_address(dest_);
    result = 0;
    signal();
  }
  int32_t result = -1;

 private:
  qnubo_thread* thread_;
  // Points at the local buffer of ubo_getlocaladdr, which stays valid because that call waits for
  // signal() before it leaves.
  char* dest_;
};

struct library {
  usys_ptr<qnubo_thread> relay;
  usys_ptr<qnubo_work_thread> directory;
  bool relay_started = false;

  // The relay thread object is made before the directory one because the callback given to the
  // latter keeps a raw pointer to it.
  library() {
    ubo_settings settings = ubo_settings::from_environment();
    usys::log_open_existing(log_path(settings.documents));
    relay = usys::make<qnubo_thread>(settings);
    qnubo_thread* r = relay.get();
    directory =
        usys::make<qnubo_work_thread>(settings.directory_hosts, settings.directory_port, [r](const std::string& list) {
          save_node_list(r->settings().node_store, list);
          // The posted task runs after this callback may have returned, so it carries its own copy
          // of the list and not the reference.
          std::string copy = list;
          r->reactor()->post(usys::make_task([r, copy] { r->apply_node_list(copy); }), true);
        });
    directory->start();
    relay_started = relay->start() == 0;
  }

  template <class T>
  int run_on_relay(const usys_ptr<T>& task) {
    // Without its thread the task would never run: fail instead of waiting.
    if (!relay_started) return -1;
    // A negative answer is taken as a task that was not queued, and waiting for it would never
    // end.
    if (relay->reactor()->post(usys_ptr<usys::usys_task>(task.get()), true) < 0) return -1;
    task->wait();
    return task->result;
  }
};

// Built when the library is loaded, so settings are read and both start() calls made before an
// exported call can use it.
library g_library;

}  // namespace

// Only the low 16 bits of port are used, so 65616 becomes 80. A null app is passed on as an empty
// string.
extern "C" UBO_API int ubo_connect(const char* host, int port, const char* app) {
  if (!host) return -1;
  auto task =
      usys::make<ubo_connect_taks>(g_library.relay.get(), host, uint16_t(unsigned(port) & 0xFFFFu), app ? app : "");
  return g_library.run_on_relay(task);
}

extern "C" UBO_API int ubo_getnodecount(void) { return g_library.relay ? g_library.relay->node_count() : 0; }

extern "C" UBO_API int ubo_getlocaladdr(char* buf) {
  if (!buf) return -1;
  char local[64] = {};
  auto task = usys::make<ubo_getlocaladdr_taks>(g_library.relay.get(), local);
  int rc = g_library.run_on_relay(task);
  // The whole 64 bytes are copied whatever rc says, so buf must have room for them; if the task
  // was not run they are zeros.
  std::memcpy(buf, local, sizeof local);
  return rc;
}
