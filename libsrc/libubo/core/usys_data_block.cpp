#include "usys_data_block.h"

#include "usys_log.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace usys {

namespace {

// Buffers of chunks and their frames are made and freed tens of thousands of
// times a second while a tunnel runs, and megabytes of them are in flight at
// once. Handed straight back to the allocator, that memory keeps being
// returned to the system and faulted in again page by page, which costs more
// than the bytes' own copies. Each thread keeps a bounded store of such
// buffers instead.
constexpr size_t small_buffer = 2304;  // a 2 KiB chunk with its frame header and record
constexpr size_t kept_buffers = 2048;  // at most 4.5 MiB kept per thread
// A frame's header and record before the chunk it carries: thousands of
// them in flight, each in a buffer of its own size rather than a chunk's,
// so that they share cache lines and pages.
constexpr size_t tiny_buffer = 128;
constexpr size_t kept_tiny_buffers = 8192;  // at most 1 MiB kept per thread
// The read blocks of a tunnel's sockets: the chunks cut from one read keep it
// until the far end has acknowledged them all, so a fresh one is taken for
// nearly every read. Made anew each time, such blocks are large enough that
// the allocator sweeps its free lists for them and hands their pages back to
// the system; a few are kept instead.
constexpr size_t read_buffer = 65536;
constexpr size_t kept_read_buffers = 64;  // at most 4 MiB kept per thread
// The block objects themselves (a chunk's view, a frame's header block) come
// and go at the same pace: two or three per chunk, each a trip through the
// allocator. They are kept the same way.
constexpr size_t kept_objects = 8192;  // at most about 1 MiB kept per thread

// Set once the thread's store is gone: blocks freed later in the thread's
// (or the process's) end go straight back to the allocator.
thread_local bool store_gone = false;

struct buffer_store {
  std::vector<void*> free_tiny, free, free_read, free_objects;
  ~buffer_store() {
    store_gone = true;
    for (void* p : free_tiny) std::free(p);
    for (void* p : free) std::free(p);
    for (void* p : free_read) std::free(p);
    for (void* p : free_objects) ::operator delete(p);
  }
};

buffer_store& store() {
  static thread_local buffer_store s;
  return s;
}

// The store's list for buffers of `size` bytes with its bound, or null when
// buffers of that size are not kept.
std::vector<void*>* kept_list(size_t size, size_t& bound) {
  if (store_gone) return nullptr;
  if (size <= tiny_buffer) {
    bound = kept_tiny_buffers;
    return &store().free_tiny;
  }
  if (size <= small_buffer) {
    bound = kept_buffers;
    return &store().free;
  }
  if (size == read_buffer) {
    bound = kept_read_buffers;
    return &store().free_read;
  }
  return nullptr;
}

// What is allocated for `size` bytes: a kept class's full size, so that any
// buffer of the class can serve the next block of it.
size_t class_size(size_t size) {
  return size <= tiny_buffer ? tiny_buffer : size <= small_buffer ? small_buffer : size;
}

uint8_t* take_buffer(size_t size) {
  size_t bound = 0;
  std::vector<void*>* list = kept_list(size, bound);
  if (!list) return static_cast<uint8_t*>(std::malloc(class_size(size)));
  if (!list->empty()) {
    void* p = list->back();
    list->pop_back();
    return static_cast<uint8_t*>(p);
  }
  return static_cast<uint8_t*>(std::malloc(class_size(size)));
}

void give_buffer(uint8_t* p, size_t size) {
  if (!p) return;
  size_t bound = 0;
  std::vector<void*>* list = kept_list(size, bound);
  if (list && list->size() < bound) {
    if (list->capacity() == 0) list->reserve(bound);
    list->push_back(p);
    return;
  }
  std::free(p);
}

}  // namespace

void* usys_data_block::operator new(size_t size) {
  if (size == sizeof(usys_data_block) && !store_gone) {
    std::vector<void*>& list = store().free_objects;
    if (!list.empty()) {
      void* p = list.back();
      list.pop_back();
      return p;
    }
  }
  return ::operator new(size);
}

void usys_data_block::operator delete(void* p, size_t size) {
  if (p && size == sizeof(usys_data_block) && !store_gone) {
    std::vector<void*>& list = store().free_objects;
    if (list.size() < kept_objects) {
      if (list.capacity() == 0) list.reserve(kept_objects);
      list.push_back(p);
      return;
    }
  }
  ::operator delete(p);
}

usys_data_block::usys_data_block(size_t size) : buf_(take_buffer(size ? size : 1)), size_(buf_ ? size : 0) {}

usys_data_block::usys_data_block(view_tag, const usys_ptr<usys_data_block>& parent, size_t at, size_t n)
    : parent_(parent), buf_(parent->base() + at), size_(n), wr_pos_(n) {}

usys_data_block::~usys_data_block() {
  if (!parent_) give_buffer(buf_, size_ ? size_ : 1);
}

void usys_data_block::rd_advance(size_t n) {
  rd_pos_ += n;
  USYS_ASSERT_TEXT(rd_pos_ <= wr_pos_, "rd_pos_ <= wr_pos_");
}

void usys_data_block::wr_advance(size_t n) {
  wr_pos_ += n;
  USYS_ASSERT_TEXT(wr_pos_ <= size_, "wr_pos_ <= size_");
}

void usys_data_block::wire_advance(size_t n) {
  size_t own = n < length() ? n : length();
  rd_advance(own);
  tail_done_ += n - own;
  USYS_ASSERT_TEXT(!tail_ || tail_done_ <= tail_->length(), "tail_done_ <= tail_->length()");
}

bool usys_data_block::write(const void* bytes, size_t n) {
  if (wr_pos_ + n > size_) {
    USYS_ASSERT_TEXT(false, "wr_pos_ + len <= size_");
    return false;
  }
  if (n) std::memcpy(buf_ + wr_pos_, bytes, n);
  wr_pos_ += n;
  return true;
}

void usys_data_block::compact() {
  if (rd_pos_ == 0) return;
  size_t len = length();
  if (len) std::memmove(buf_, buf_ + rd_pos_, len);
  wr_pos_ = len;
  rd_pos_ = 0;
}

bool usys_data_block::reserve(size_t n) {
  if (size_ >= n) return true;
  uint8_t* nb = take_buffer(n);
  if (!nb) return false;
  size_t len = length();
  if (len) std::memcpy(nb, buf_ + rd_pos_, len);
  if (parent_)
    parent_.reset();
  else
    give_buffer(buf_, size_ ? size_ : 1);
  buf_ = nb;
  rd_pos_ = 0;
  wr_pos_ = len;
  size_ = n;
  return true;
}

block_ptr make_view(const block_ptr& parent, size_t at, size_t n) {
  if (!parent || at + n > parent->capacity()) return nullptr;
  return block_ptr(new usys_data_block(usys_data_block::view_tag{}, parent, at, n), block_ptr::fresh_tag{});
}

block_ptr make_block(const void* bytes, size_t n, size_t room_before) {
  block_ptr b = make<usys_data_block>(room_before + n);
  if (b->capacity() < room_before + n) return nullptr;
  b->wr_advance(room_before);
  b->rd_advance(room_before);
  b->write(bytes, n);
  return b;
}

}  // namespace usys
