#include "alloc_probe.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
constexpr int kSlots = 256;
struct Slot {
  std::atomic<void*> block{nullptr};
  std::atomic<std::size_t> size{0};
};
// Watch mode: exact size. Learn mode: every size from the minimum up.
std::atomic<std::size_t> g_exact{0};
std::atomic<std::size_t> g_minimum{0};
Slot g_slots[kSlots];

bool Tracked(std::size_t bytes) {
  const std::size_t exact = g_exact.load(std::memory_order_relaxed);
  const std::size_t minimum = g_minimum.load(std::memory_order_relaxed);
  return (exact && bytes == exact) || (minimum && bytes >= minimum);
}

void Clear() {
  for (auto& s : g_slots) s.block.store(nullptr);
}
}  // namespace

namespace alloc_probe {
void Watch(std::size_t bytes) {
  Clear();
  g_exact.store(bytes);
}
int Alive() {
  int n = 0;
  for (auto& s : g_slots) n += s.block.load() != nullptr;
  return n;
}
std::size_t SizeLeftBy(std::size_t minimum, const std::function<void()>& step) {
  Clear();
  g_minimum.store(minimum);
  step();
  g_minimum.store(0);
  std::size_t size = 0;
  int alive = 0;
  for (auto& s : g_slots)
    if (s.block.load()) {
      ++alive;
      size = s.size.load();
    }
  Clear();
  return alive == 1 ? size : 0;
}
}  // namespace alloc_probe

void* operator new(std::size_t bytes) {
  void* p = std::malloc(bytes ? bytes : 1);
  if (!p) throw std::bad_alloc();
  if (Tracked(bytes)) {
    for (auto& s : g_slots) {
      void* expected = nullptr;
      if (s.block.compare_exchange_strong(expected, p)) {
        s.size.store(bytes);
        break;
      }
    }
  }
  return p;
}
void operator delete(void* p) noexcept {
  if (p && (g_exact.load(std::memory_order_relaxed) || g_minimum.load(std::memory_order_relaxed))) {
    for (auto& s : g_slots) {
      void* expected = p;
      if (s.block.compare_exchange_strong(expected, nullptr)) break;
    }
  }
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
