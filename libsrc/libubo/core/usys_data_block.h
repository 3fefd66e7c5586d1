// The byte block in which all data of the library travels: a buffer with a
// read and a write position; the readable data lies between them.
#pragma once

#include "usys_base.h"

#include <cstddef>
#include <cstdint>

namespace usys {

class usys_data_block : public virtual usys_smartptr_mtbase {
 public:
  explicit usys_data_block(size_t size);
  ~usys_data_block() override;
  // Block objects are kept per thread and reused (see the .cpp).
  static void* operator new(size_t size);
  static void operator delete(void* p, size_t size);

  bool valid() const { return buf_ != nullptr || size_ == 0; }
  void rd_advance(size_t n);
  uint8_t* rd_ptr() const { return buf_ + rd_pos_; }
  void wr_advance(size_t n);
  uint8_t* wr_ptr() const { return buf_ + wr_pos_; }
  void reset() { rd_pos_ = wr_pos_ = 0; }
  // Appends n bytes; refused (with an assertion line) when they do not fit.
  bool write(const void* bytes, size_t n);
  void compact();
  size_t length() const { return wr_pos_ - rd_pos_; }
  size_t space() const { return size_ - wr_pos_; }
  size_t capacity() const { return size_; }
  // Grows the buffer to n bytes, keeping the readable data at its start.
  bool reserve(size_t n);
  uint8_t* base() const { return buf_; }

  // A block may carry a tail: bytes of another block that leave right after
  // its own when it is written to a socket (a frame's header and record
  // before the chunk they carry, which is thus never copied). The tail is
  // only read; what of it has been written is counted here.
  void set_tail(usys_ptr<usys_data_block> tail) {
    tail_ = std::move(tail);
    tail_done_ = 0;
  }
  const usys_ptr<usys_data_block>& tail() const { return tail_; }
  size_t tail_length() const { return tail_ ? tail_->length() - tail_done_ : 0; }
  const uint8_t* tail_ptr() const { return tail_->rd_ptr() + tail_done_; }
  // What is still to be written: its own readable bytes and the rest of the tail.
  size_t wire_length() const { return length() + tail_length(); }
  // Counts n bytes as written: its own first, then the tail's.
  void wire_advance(size_t n);

 private:
  friend usys_ptr<usys_data_block> make_view(const usys_ptr<usys_data_block>& parent, size_t at, size_t n);
  struct view_tag {};
  usys_data_block(view_tag, const usys_ptr<usys_data_block>& parent, size_t at, size_t n);

  // Set for a view: the block whose buffer this one reads.
  usys_ptr<usys_data_block> parent_;
  uint8_t* buf_;
  size_t size_;
  size_t rd_pos_ = 0;
  size_t wr_pos_ = 0;
  usys_ptr<usys_data_block> tail_;
  size_t tail_done_ = 0;
};

using block_ptr = usys_ptr<usys_data_block>;

// A block holding a copy of the given bytes; null when memory is short.
block_ptr make_block(const void* bytes, size_t n, size_t room_before = 0);
// A full block that reads the `n` bytes at offset `at` of `parent`'s buffer
// without copying them; the parent lives as long as the view. The parent's
// bytes must not change meanwhile. A view that grows gets a buffer of its own.
block_ptr make_view(const block_ptr& parent, size_t at, size_t n);

}  // namespace usys
