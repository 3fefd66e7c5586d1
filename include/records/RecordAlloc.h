#pragma once
// Storage of a decoded record's lists.
//
// A decoded record is mostly lists: a room login answer holds a thousand
// members with three short lists each. One heap block per list made the heap
// the larger part of decoding (and of freeing, which may happen on another
// thread). Lists of records therefore take their storage from RecordAlloc:
// while a frame is decoded, the record itself and every list it holds are
// carved from a few blocks of its own (RecordArena); anywhere else, and for a
// list that grows or is copied later, the storage comes from the heap as
// usual.
//
// Every piece of storage, carved or not, is preceded by a word naming the
// block it came from (null for an ordinary heap block), so a list frees its
// storage alike wherever it came from: the allocator carries no state and
// every list can be moved, swapped or freed on any thread. A block counts
// the pieces still alive in it (atomically) and goes back to the heap with
// the last one, so a list moved out of its record stays valid after the
// record is gone. Pieces are counted off per thread in batches, so a block
// whose last lists were freed outside of a record may outlive them until
// that thread frees something else or ends.

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace records {

namespace detail {
// Storage for `bytes` bytes, aligned to 8: carved from the arena open on this
// thread, if any, or taken from the heap.
void* recordAllocate(size_t bytes);
// Gives back storage from recordAllocate, on any thread. What a thread gives
// back of one block is taken from the block's count in one step, when that
// thread gives back a piece of another block, calls recordFlush or ends.
void recordFree(void* p) noexcept;
// Settles what this thread gave back (called as a record is freed).
void recordFlush() noexcept;
// recordFree and recordFlush in one call: a record itself given back, the
// last of its pieces as a record is freed whole.
void recordFreeLast(void* p) noexcept;
}  // namespace detail

template <class T>
struct RecordAlloc {
  static_assert(alignof(T) <= 8, "record storage is aligned to 8 bytes");
  using value_type = T;
  using is_always_equal = std::true_type;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_copy_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;

  RecordAlloc() noexcept = default;
  template <class U>
  RecordAlloc(const RecordAlloc<U>&) noexcept {}

  T* allocate(size_t n) {
    if (n > SIZE_MAX / 2 / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(detail::recordAllocate(n * sizeof(T)));
  }
  void deallocate(T* p, size_t) noexcept { detail::recordFree(p); }

  // A new element of a class type is made by its own constructor, whose
  // member initialisers give every member its value, without first clearing
  // the whole element (what value-initialisation does). The decoder sizes a
  // list and then overwrites each element, so that clearing was pure cost.
  // Numbers and other non-class elements are value-initialised as usual.
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    if constexpr (sizeof...(Args) == 0 && std::is_class_v<U>)
      ::new (static_cast<void*>(p)) U;
    else
      ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }

  template <class U>
  bool operator==(const RecordAlloc<U>&) const noexcept {
    return true;
  }
};

// A list member of a record or element.
template <class T>
using List = std::vector<T, RecordAlloc<T>>;

// Opens an arena on this thread for the life of the object: records created
// and lists sized meanwhile on this thread are carved from it. sizeHint is
// what the first block should hold (a frame's body size is a fair guess);
// later blocks are made as needed. Closing the arena keeps its blocks alive
// for as long as anything carved from them is. Nothing carved may reach
// another thread before the arena is closed (the decoder closes it before it
// hands the record out).
class RecordArena {
 public:
  explicit RecordArena(size_t sizeHint);
  ~RecordArena();
  RecordArena(const RecordArena&) = delete;
  RecordArena& operator=(const RecordArena&) = delete;

  // Internal state, public for the allocation functions only. The arena
  // being carved from lives in a per-thread slot (one load fewer per piece
  // than reaching it through a pointer); an arena keeps here what its
  // opening displaced, put back as it closes.
  struct Block;
  struct State {
    Block* block = nullptr;
    uint8_t* next = nullptr;
    uint8_t* end = nullptr;
    uint64_t carved = 0;  // pieces carved from the current block
    size_t blockSize = 0;
    bool open = false;  // whether an arena is open on the thread
  };
  State outer;
};

}  // namespace records
