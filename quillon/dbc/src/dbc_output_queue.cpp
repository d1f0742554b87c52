/*
 * Keeps bytes in a deque of fixed blocks. append fills the last block and opens new ones, while
 * front and consume read from the first block and pop each block once it is read. touch_ahead runs
 * before every copy.
 */
#include "dbc_output_queue.h"

#include <algorithm>
#include <cstring>

namespace quillon::dbc {

bool output_queue::append(std::string_view data) {
  // Written as a subtraction because size_ never passes limit_, so a huge data size cannot
  // overflow.
  if (data.size() > limit_ - size_) return false;
  touch_ahead(data.size());
  while (!data.empty()) {
    if (blocks_.empty() || write_at_ == kBlockSize) {
      // make_unique would zero the block first.
      blocks_.push_back(next_ ? std::move(next_) : std::unique_ptr<block>(new block));
      write_at_ = 0;
    }
    const std::size_t n = std::min(data.size(), kBlockSize - write_at_);
    std::memcpy(blocks_.back()->bytes + write_at_, data.data(), n);
    write_at_ += n;
    size_ += n;
    data.remove_prefix(n);
  }
  return true;
}

std::string_view output_queue::front() const noexcept {
  if (blocks_.empty()) return {};
  const std::size_t end = blocks_.size() == 1 ? write_at_ : kBlockSize;
  return {blocks_.front()->bytes + read_at_, end - read_at_};
}

void output_queue::consume(std::size_t count) noexcept {
  count = std::min(count, size_);
  while (count > 0) {
    const std::size_t n = std::min(count, front().size());
    read_at_ += n;
    size_ -= n;
    count -= n;
    if (front().empty()) {
      blocks_.pop_front();
      read_at_ = 0;
    }
  }
  if (blocks_.empty()) {
    write_at_ = 0;
    next_.reset();  // an idle client holds no memory
  }
}

void output_queue::touch_ahead(std::size_t adding) {
  if (blocks_.empty()) return;  // a first block is written at once anyway
  // With write_at_ 16000, adding 500 and lead 100, this gives 16600, which is byte 216 of next_.
  // Two blocks or more ahead, nothing is touched.
  const std::size_t at = write_at_ + adding + lead_;
  if (at < kBlockSize) {
    blocks_.back()->bytes[at] = 0;
  } else if (at < 2 * kBlockSize) {
    if (!next_) next_.reset(new block);
    next_->bytes[at - kBlockSize] = 0;
  }
}

}  // namespace quillon::dbc
