#include "usys_data_block.h"

#include "usys_log.h"

#include <cstdlib>
#include <cstring>

namespace usys {

usys_data_block::usys_data_block(size_t size)
    : buf_(static_cast<uint8_t*>(std::malloc(size ? size : 1))), size_(buf_ ? size : 0) {}

usys_data_block::~usys_data_block() { std::free(buf_); }

void usys_data_block::rd_advance(size_t n) {
  rd_pos_ += n;
  USYS_ASSERT_TEXT(rd_pos_ <= wr_pos_, "rd_pos_ <= wr_pos_");
}

void usys_data_block::wr_advance(size_t n) {
  wr_pos_ += n;
  USYS_ASSERT_TEXT(wr_pos_ <= size_, "wr_pos_ <= size_");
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
  auto* nb = static_cast<uint8_t*>(std::malloc(n));
  if (!nb) return false;
  size_t len = length();
  if (len) std::memcpy(nb, buf_ + rd_pos_, len);
  std::free(buf_);
  buf_ = nb;
  rd_pos_ = 0;
  wr_pos_ = len;
  size_ = n;
  return true;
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
