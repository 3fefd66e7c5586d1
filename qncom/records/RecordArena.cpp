#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

#include "records/RecordAlloc.h"

namespace records {

// A block of carved pieces. While the arena carves from it, nothing carved
// has left the decoding thread, so pieces given back meanwhile (a record that
// failed to decode) are counted without atomics in `freedOpen`. Closing the
// block sets `live` to the pieces still out; from then on any thread may give
// one back, and the last one frees the block.
struct RecordArena::Block {
  std::atomic<uint64_t> live;
  uint32_t freedOpen;
  uint16_t sizeKiB;  // the block's size in KiB when it is a multiple of it
  bool open;
};

namespace {

static_assert(sizeof(RecordArena::Block) % 8 == 0);

// Each piece is preceded by the block it came from (null: a heap piece).
constexpr size_t kTag = 8;
constexpr size_t kMinBlock = 256;
// Blocks stay small enough for the heap to serve them from its free lists;
// a piece above a quarter of this gets a heap block of its own.
constexpr size_t kMaxBlock = 32 * 1024;
constexpr size_t kLargePiece = kMaxBlock / 4;

thread_local RecordArena::State tArena __attribute__((tls_model("initial-exec")));

// Pieces of one block given back on this thread and not yet taken from its
// count. The count is settled when a piece of another block is given back,
// when a record is freed, and when the thread ends; until then the block
// (at most kMaxBlock bytes) stays allocated.
struct Pending {
  RecordArena::Block* block;
  uint64_t count;
};
thread_local Pending tPending __attribute__((tls_model("initial-exec"))) = {nullptr, 0};

// Blocks are made in whole KiB, and the largest one a thread gives back is
// kept for the next arena opened on that thread: a record decoded and freed
// over and over then costs no heap call for its first block. Keeping large
// ones too (up to the largest block) also keeps the heap from giving its top
// back to the system and taking it again on every large answer freed and
// decoded (one call and a page fault per page, about fifteen times the
// decode). The thread's spare is freed as the thread ends.
constexpr size_t kSpareMax = kMaxBlock;
thread_local RecordArena::Block* tSpare __attribute__((tls_model("initial-exec"))) = nullptr;
thread_local bool tEnding __attribute__((tls_model("initial-exec"))) = false;

void registerFlushAtExit() noexcept;

void releaseBlock(RecordArena::Block* b) noexcept {
  const size_t size = size_t(b->sizeKiB) * 1024;
  if (size == 0 || tEnding || (tSpare && tSpare->sizeKiB >= b->sizeKiB)) {
    std::free(b);
    return;
  }
  registerFlushAtExit();  // so that the spare goes as the thread ends
  if (tSpare) std::free(tSpare);
  tSpare = b;
}

void flushPending() noexcept {
  RecordArena::Block* b = tPending.block;
  if (!b) return;
  const uint64_t n = tPending.count;
  tPending.block = nullptr;
  tPending.count = 0;
  // When every piece still counted is one of these, no other thread holds a
  // piece of the block and none can change the count: it goes without a
  // locked operation (the common case: a record freed whole). The acquire
  // load orders the frees of other threads' pieces before it.
  if (b->live.load(std::memory_order_acquire) == n || b->live.fetch_sub(n, std::memory_order_acq_rel) == n)
    releaseBlock(b);
}

struct FlushAtExit {
  ~FlushAtExit() {
    tEnding = true;
    flushPending();
    std::free(tSpare);
    tSpare = nullptr;
  }
};

thread_local bool tFlushRegistered __attribute__((tls_model("initial-exec"))) = false;

void registerFlushAtExit() noexcept {
  // Touching it once registers its destructor for this thread. (A variable
  // with a destructor is reached through a call in a shared library; the
  // flag spares that call on every record freed.)
  if (tFlushRegistered) [[likely]]
    return;
  tFlushRegistered = true;
  static thread_local FlushAtExit flusher;
  (void)flusher;
}

void* heapPiece(size_t need) {
  auto* p = static_cast<uint8_t*>(::operator new(need));
  *reinterpret_cast<RecordArena::Block**>(p) = nullptr;
  return p + kTag;
}

void closeBlock(RecordArena::State& a) {
  RecordArena::Block* b = a.block;
  if (!b) return;
  a.block = nullptr;
  a.next = a.end = nullptr;
  const uint64_t out = a.carved - b->freedOpen;
  a.carved = 0;
  b->open = false;
  if (out == 0) {
    releaseBlock(b);
    return;
  }
  // Whoever takes the record from this thread synchronises with it.
  b->live.store(out, std::memory_order_relaxed);
}

bool openBlock(RecordArena::State& a, size_t need) {
  size_t size = std::min(std::max({a.blockSize, need + sizeof(RecordArena::Block), kMinBlock}), kMaxBlock);
  if (size <= kSpareMax) size = (size + 1023) & ~size_t(1023);
  void* raw;
  uint16_t sizeKiB = 0;
  if (tSpare && size_t(tSpare->sizeKiB) * 1024 >= size) {
    raw = tSpare;
    size = size_t(tSpare->sizeKiB) * 1024;
    sizeKiB = tSpare->sizeKiB;
    tSpare = nullptr;
  } else {
    raw = std::malloc(size);
    if (!raw) return false;
    if (size <= kSpareMax) sizeKiB = uint16_t(size / 1024);
  }
  auto* b = ::new (raw) RecordArena::Block{};
  b->freedOpen = 0;
  b->sizeKiB = sizeKiB;
  b->open = true;
  a.block = b;
  a.next = static_cast<uint8_t*>(raw) + sizeof(RecordArena::Block);
  a.end = static_cast<uint8_t*>(raw) + size;
  a.carved = 0;
  // Each further block is larger, up to the cap.
  a.blockSize = std::min(size * 2, kMaxBlock);
  return true;
}

}  // namespace

RecordArena::RecordArena(size_t sizeHint) : outer(tArena) {
  tArena = State{};
  tArena.blockSize = std::clamp(sizeHint, kMinBlock, kMaxBlock);
  tArena.open = true;
}

RecordArena::~RecordArena() {
  closeBlock(tArena);
  tArena = outer;
}

namespace detail {

void* recordAllocate(size_t bytes) {
  const size_t need = kTag + ((bytes + 7) & ~size_t(7));
  if (need < bytes) throw std::bad_array_new_length();
  RecordArena::State& a = tArena;
  if (!a.open || need > kLargePiece) return heapPiece(need);
  if (size_t(a.end - a.next) < need) {
    closeBlock(a);
    if (!openBlock(a, need)) return heapPiece(need);
  }
  uint8_t* p = a.next;
  a.next += need;
  ++a.carved;
  *reinterpret_cast<RecordArena::Block**>(p) = a.block;
  return p + kTag;
}

[[gnu::always_inline]] inline void freePiece(void* p) noexcept {
  if (!p) return;
  uint8_t* piece = static_cast<uint8_t*>(p) - kTag;
  RecordArena::Block* b = *reinterpret_cast<RecordArena::Block**>(piece);
  if (!b) {
    ::operator delete(piece);
    return;
  }
  if (b->open) {
    ++b->freedOpen;  // on the decoding thread, see Block
    return;
  }
  // Pieces of one block are mostly given back together (a record's lists
  // as it is freed): counted here and taken from the block in one step.
  if (tPending.block == b) {
    ++tPending.count;
    return;
  }
  flushPending();
  tPending.block = b;
  tPending.count = 1;
  registerFlushAtExit();
}

void recordFree(void* p) noexcept { freePiece(p); }

void recordFlush() noexcept { flushPending(); }

void recordFreeLast(void* p) noexcept {
  freePiece(p);
  flushPending();
}

}  // namespace detail

}  // namespace records
