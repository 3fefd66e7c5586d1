// Shared base of every object of the agent library: an intrusive, thread-safe
// reference count, the smart pointer over it, tasks, socket handlers and timer
// callbacks.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

namespace usys {

// Every class derives virtually from this, so an object reached along several
// inheritance paths has one count. Objects start at 0 and are handed straight
// to a smart pointer, which destroys them when the last reference goes.
class usys_smartptr_mtbase {
 public:
  usys_smartptr_mtbase() = default;
  usys_smartptr_mtbase(const usys_smartptr_mtbase&) = delete;
  usys_smartptr_mtbase& operator=(const usys_smartptr_mtbase&) = delete;
  virtual ~usys_smartptr_mtbase() = default;

  void add_ref() const { refs_.fetch_add(1, std::memory_order_relaxed); }
  void drop_ref() const {
    // The last reference needs no atomic decrement: no other thread holds
    // one from which to make another. Blocks of a tunnel are made and
    // dropped by the thousand per second, each atomic step a bus lock.
    if (refs_.load(std::memory_order_acquire) == 1 || refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  int32_t ref_count() const { return refs_.load(std::memory_order_acquire); }
  // The first reference of an object just made, which no other thread can
  // see yet: a plain store rather than an atomic increment (unless its
  // constructor already handed out a reference).
  void first_ref() const {
    if (refs_.load(std::memory_order_relaxed) == 0)
      refs_.store(1, std::memory_order_relaxed);
    else
      add_ref();
  }

 private:
  mutable std::atomic<int32_t> refs_{0};
};

template <class T>
class usys_ptr {
 public:
  usys_ptr() = default;
  usys_ptr(std::nullptr_t) {}
  // Takes an object just made (see first_ref).
  struct fresh_tag {};
  usys_ptr(T* p, fresh_tag) : p_(p) {
    if (p_) p_->first_ref();
  }
  usys_ptr(T* p) : p_(p) {
    if (p_) p_->add_ref();
  }
  usys_ptr(const usys_ptr& o) : p_(o.p_) {
    if (p_) p_->add_ref();
  }
  usys_ptr(usys_ptr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <class U>
  usys_ptr(const usys_ptr<U>& o) : p_(o.get()) {
    if (p_) p_->add_ref();
  }
  ~usys_ptr() {
    if (p_) p_->drop_ref();
  }
  usys_ptr& operator=(usys_ptr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void reset() { usys_ptr().swap(*this); }
  void swap(usys_ptr& o) noexcept { std::swap(p_, o.p_); }
  friend bool operator==(const usys_ptr& a, const usys_ptr& b) { return a.p_ == b.p_; }

 private:
  T* p_ = nullptr;
};

template <class T, class... A>
usys_ptr<T> make(A&&... a) {
  return usys_ptr<T>(new T(std::forward<A>(a)...), typename usys_ptr<T>::fresh_tag{});
}

template <class T, class U>
usys_ptr<T> ptr_cast(const usys_ptr<U>& p) {
  return usys_ptr<T>(dynamic_cast<T*>(p.get()));
}

class usys_task : public virtual usys_smartptr_mtbase {
 public:
  explicit usys_task(const char* name = "") : name_(name) {}
  virtual void run() = 0;
  const char* name() const { return name_; }

 private:
  const char* name_;
};

// A task made of a callable, for posting work to a reactor's thread.
template <class F>
class usys_fn_task : public usys_task {
 public:
  explicit usys_fn_task(F f) : fn_(std::move(f)) {}
  void run() override { fn_(); }

 private:
  F fn_;
};

template <class F>
usys_ptr<usys_task> make_task(F f) {
  return usys_ptr<usys_task>(new usys_fn_task<F>(std::move(f)));
}

class usys_handler : public virtual usys_smartptr_mtbase {};

class usys_socket_handler : public usys_handler {
 public:
  explicit usys_socket_handler(const char* name = "") : name_(name) {}
  virtual bool wants_read() { return false; }
  virtual bool wants_write() { return false; }
  virtual bool wants_except() { return false; }
  virtual void on_read() {}
  virtual void on_write() {}
  virtual void on_except() {}
  int socket() const { return sock_; }
  const char* name() const { return name_; }

 protected:
  const char* name_;
  int sock_ = -1;
};

class usys_timer_doozer : public virtual usys_smartptr_mtbase {
 public:
  virtual void on_timer(int32_t arg) = 0;
};

}  // namespace usys
