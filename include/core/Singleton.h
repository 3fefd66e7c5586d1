// The template behind the client's process-wide managers (fonts, the image
// cache, the main frame, the room's managers...).
//
//   class CFontCreator : public Singleton<CFontCreator> { ... };
//   CFontCreator* fonts = Singleton<CFontCreator>::Instance();
//   Singleton<CFontCreator>::Destroy();   // by the owner of its lifetime
//
// An instance is created on first use under its type's own lock, with a
// second test under the lock, and destroyed explicitly by its owner. The
// instance pointer and the lock of each type live in the core library, keyed
// by the type, so the program and every module it loads share one instance.
#pragma once

#include <atomic>
#include <mutex>
#include <typeinfo>

class SingletonBase {
 public:
  virtual ~SingletonBase();
};

namespace singleton_detail {

struct Slot {
  std::atomic<SingletonBase*> instance{nullptr};
  std::recursive_mutex lock;  // the singleton lock of one type
};

// The process-wide slot of a type (by its mangled name); never freed, so it
// outlives every module and static destructor.
Slot& SlotFor(const char* typeName);

}  // namespace singleton_detail

template <class T>
class Singleton : public SingletonBase {
 public:
  // The instance, created when there is none. Any thread may call it.
  static T* Instance() {
    singleton_detail::Slot& slot = GetSlot();
    if (SingletonBase* existing = slot.instance.load(std::memory_order_acquire)) return static_cast<T*>(existing);
    std::lock_guard<std::recursive_mutex> guard(slot.lock);
    SingletonBase* existing = slot.instance.load(std::memory_order_relaxed);
    if (!existing) {
      T* created = new T();  // a throwing constructor leaves the slot empty
      existing = created;
      slot.instance.store(existing, std::memory_order_release);
    }
    return static_cast<T*>(existing);
  }

  // The instance when there is one, else null; never creates.
  static T* Peek() { return static_cast<T*>(GetSlot().instance.load(std::memory_order_acquire)); }

  // Deletes the instance under the type's lock; nothing when there is none.
  static void Destroy() {
    singleton_detail::Slot& slot = GetSlot();
    std::lock_guard<std::recursive_mutex> guard(slot.lock);
    if (SingletonBase* existing = slot.instance.load(std::memory_order_relaxed)) {
      delete existing;  // the destructor clears the slot
      slot.instance.store(nullptr, std::memory_order_release);
    }
  }

  // The type's singleton lock, for owners that must act under it.
  static std::recursive_mutex& Lock() { return GetSlot().lock; }

 protected:
  Singleton() = default;
  // Clears the pointer whichever path deletes the instance.
  ~Singleton() override {
    SingletonBase* self = this;
    GetSlot().instance.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
  }

 private:
  static singleton_detail::Slot& GetSlot() {
    static singleton_detail::Slot& slot = singleton_detail::SlotFor(typeid(T).name());
    return slot;
  }
};
