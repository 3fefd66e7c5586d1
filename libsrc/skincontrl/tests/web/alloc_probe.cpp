/*
 * Replaces the global operator new and delete so that a test can count live heap blocks of chosen
 * sizes. Allocations pass through Allocate, which records a block's address in a fixed table when
 * its size matches, and Release takes the address out again. Watch sets one exact size and Alive
 * then counts the recorded blocks, while SizeLeftBy records sizes from a minimum up during a
 * single step. Both modes share the table, and each start empties it.
 */
#include "alloc_probe.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// Once all slots are taken, further matching blocks go unrecorded, so Alive never reports more
// than 256.
constexpr int kSlots = 256;
// A null block marks a free slot; size has meaning only while block is set, which is why Clear
// leaves it alone.
struct Slot {
  std::atomic<void*> block{nullptr};
  std::atomic<std::size_t> size{0};
};
// Watch mode: exact size. Learn mode: every size from the minimum up.
std::atomic<std::size_t> g_exact{0};
// Zero turns a mode off.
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

// Every form of operator new and delete of the program comes here, so that
// a block is always freed by the allocator that made it (the web engine
// allocates with some forms and frees with others; an address sanitizer
// reports any mix of ours and the library's).
void* Allocate(std::size_t bytes, std::size_t alignment) {
  // malloc(0) may return null, which AllocateOrThrow would take for a failure.
  if (!bytes) bytes = 1;
  void* p = nullptr;
  if (alignment <= alignof(std::max_align_t)) {
    p = std::malloc(bytes);
  } else if (posix_memalign(&p, alignment, bytes) != 0) {
    p = nullptr;
  }
  if (p && Tracked(bytes)) {
    for (auto& s : g_slots) {
      void* expected = nullptr;
      // The exchange claims a free slot atomically, so two threads cannot take the same one.
      if (s.block.compare_exchange_strong(expected, p)) {
        s.size.store(bytes);
        break;
      }
    }
  }
  return p;
}

void* AllocateOrThrow(std::size_t bytes, std::size_t alignment) {
  for (;;) {
    if (void* p = Allocate(bytes, alignment)) return p;
    std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    // The handler must free memory, throw or end the program; if it merely returns, the loop
    // retries without end.
    handler();
  }
}

void Release(void* p) noexcept {
  if (p && (g_exact.load(std::memory_order_relaxed) || g_minimum.load(std::memory_order_relaxed))) {
    for (auto& s : g_slots) {
      void* expected = p;
      // Cleared before the free: afterwards another thread could get the same address, and its new
      // entry would be erased.
      if (s.block.compare_exchange_strong(expected, nullptr)) break;
    }
  }
  std::free(p);
}

// Below any real alignment, so Allocate takes the malloc path.
constexpr std::size_t kPlain = 0;
std::size_t Align(std::align_val_t a) { return static_cast<std::size_t>(a); }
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
  // With a minimum of 100, leftovers of 64 and 512 bytes give 512; leftovers of 300 and 512 are
  // ambiguous and give 0.
  return alive == 1 ? size : 0;
}
}  // namespace alloc_probe

// clang-format off
void* operator new(std::size_t n) { return AllocateOrThrow(n, kPlain); }
void* operator new[](std::size_t n) { return AllocateOrThrow(n, kPlain); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n, kPlain); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n, kPlain); }
void* operator new(std::size_t n, std::align_val_t a) { return AllocateOrThrow(n, Align(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return AllocateOrThrow(n, Align(a)); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return Allocate(n, Align(a)); }
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return Allocate(n, Align(a)); }

void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { Release(p); }
// clang-format on
