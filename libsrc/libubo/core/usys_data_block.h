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

 private:
  uint8_t* buf_;
  size_t size_;
  size_t rd_pos_ = 0;
  size_t wr_pos_ = 0;
};

using block_ptr = usys_ptr<usys_data_block>;

// A block holding a copy of the given bytes; null when memory is short.
block_ptr make_block(const void* bytes, size_t n, size_t room_before = 0);

}  // namespace usys
