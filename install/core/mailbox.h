// The worker's messages on their way to the user-interface thread. The
// worker posts and asks; the user-interface thread takes what waits when it
// is woken. What is handed over passes through this mailbox's own lock, so
// the order between the two threads is one that every tool checking threads
// sees (Qt's event queue is not built with such tools); the wake-up itself
// carries nothing.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace tarnel {

class Mailbox {
 public:
  // wake is called on the posting thread after each post or question,
  // outside the lock: it should make the user-interface thread call Drain.
  explicit Mailbox(std::function<void()> wake);
  Mailbox(const Mailbox&) = delete;
  Mailbox& operator=(const Mailbox&) = delete;

  // Leaves a message (a window message and its wParam) for the other side.
  void Post(unsigned message, std::uintptr_t wParam);
  // Leaves a text to be shown in a box and waits until it has been shown
  // and dismissed, or until the mailbox is closed.
  void Ask(const std::string& text);

  // On the user-interface thread: hands what waits to onMessage and showBox,
  // in the order it was left; the worker asking is released once its box
  // has been shown.
  void Drain(const std::function<void(unsigned message, std::uintptr_t wParam)>& onMessage,
             const std::function<void(const std::string& text)>& showBox);
  // Nobody will drain any more: a question waiting, or asked later, returns
  // at once.
  void Close();

 private:
  struct Item {
    bool box = false;
    unsigned message = 0;
    std::uintptr_t wParam = 0;
    std::string text;
  };

  std::function<void()> wake_;
  std::mutex lock_;
  std::condition_variable answered_;
  std::deque<Item> items_;
  unsigned long asked_ = 0;  // boxes left so far
  unsigned long shown_ = 0;  // of those, the ones shown and dismissed
  bool closed_ = false;
};

}  // namespace tarnel
