/*
 * Hands messages and questions from one thread to another through a queue under one lock. Posting
 * or asking appends an item and then wakes the other side, whose Drain empties the queue in order
 * and counts the boxes shown, which releases the asker.
 */
#include "mailbox.h"

#include <utility>

namespace tarnel {

Mailbox::Mailbox(std::function<void()> wake) : wake_(std::move(wake)) {}

void Mailbox::Post(unsigned message, std::uintptr_t wParam) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    items_.push_back(Item{false, message, wParam, {}});
  }
  if (wake_) wake_();
}

void Mailbox::Ask(const std::string& text) {
  unsigned long ticket = 0;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (closed_) return;
    items_.push_back(Item{true, 0, 0, text});
    // Boxes are answered in the order left, so the third question waits until shown_ reaches 3.
    ticket = ++asked_;
  }
  if (wake_) wake_();
  std::unique_lock<std::mutex> hold(lock_);
  answered_.wait(hold, [&] { return closed_ || shown_ >= ticket; });
}

void Mailbox::Drain(const std::function<void(unsigned, std::uintptr_t)>& onMessage,
                    const std::function<void(const std::string&)>& showBox) {
  std::deque<Item> taken;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Swapping the queue out lets the callbacks run without the lock; what they post waits for the
    // next Drain.
    taken.swap(items_);
  }
  for (const Item& item : taken) {
    if (!item.box) {
      if (onMessage) onMessage(item.message, item.wParam);
      continue;
    }
    if (showBox) showBox(item.text);
    {
      std::lock_guard<std::mutex> hold(lock_);
      ++shown_;
    }
    answered_.notify_all();
  }
}

void Mailbox::Close() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    closed_ = true;
  }
  answered_.notify_all();
}

}  // namespace tarnel
