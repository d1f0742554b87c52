#pragma once
// The bytes accepted for one client that its socket has not taken yet. They
// are held in fixed-size blocks, so adding never moves what is already held;
// blocks are freed from the front, in order, as the socket takes their
// bytes, and the total held never passes the limit given at construction.

#include <cstddef>
#include <deque>
#include <memory>
#include <string_view>

namespace quillon::dbc {

class output_queue {
 public:
  static constexpr std::size_t kBlockSize = 16 * 1024;

  explicit output_queue(std::size_t limit) noexcept : limit_(limit) {}

  // Adds data behind what is held. False, with nothing added, when the total
  // would pass the limit.
  bool append(std::string_view data);
  // The oldest bytes held, as far as they lie in one block; empty when nothing is held.
  std::string_view front() const noexcept;
  // Forgets the oldest count bytes (all of them when count passes size()).
  void consume(std::size_t count) noexcept;

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  std::size_t block_count() const noexcept { return blocks_.size(); }

 private:
  struct block {
    char bytes[kBlockSize];
  };

  const std::size_t limit_;
  std::deque<std::unique_ptr<block>> blocks_;  // empty exactly when nothing is held
  std::size_t read_at_ = 0;                    // in the first block
  std::size_t write_at_ = 0;                   // in the last block
  std::size_t size_ = 0;
};

}  // namespace quillon::dbc
