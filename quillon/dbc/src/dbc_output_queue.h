#pragma once
// The bytes accepted for one client that its socket has not taken yet. They
// are held in fixed-size blocks, so adding never moves what is already held;
// blocks are freed from the front, in order, as the socket takes their
// bytes, and the total held never passes the limit given at construction.
//
// Fresh memory costs a page fault on its first write. Each add first writes
// one byte a little past the new end (the lead), so the page after it is in
// place early. Queues with different leads fault at different calls: clients
// that fall behind together do not all pay in the same call. At most one
// block past the held bytes is allocated early that way.

#include <cstddef>
#include <deque>
#include <memory>
#include <string_view>

namespace quillon::dbc {

class output_queue {
 public:
  static constexpr std::size_t kBlockSize = 16 * 1024;
  // The usual page size; leads are taken modulo it.
  static constexpr std::size_t kPageSize = 4096;

  explicit output_queue(std::size_t limit, std::size_t lead = 0) noexcept : limit_(limit), lead_(lead % kPageSize) {}

  // Adds data behind what is held. False, with nothing added, when the total
  // would pass the limit.
  bool append(std::string_view data);
  // The oldest bytes held, as far as they lie in one block; empty when nothing is held.
  std::string_view front() const noexcept;
  // Forgets the oldest count bytes (all of them when count passes size()).
  void consume(std::size_t count) noexcept;

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  // The blocks that hold bytes (not one allocated early).
  std::size_t block_count() const noexcept { return blocks_.size(); }

 private:
  struct block {
    char bytes[kBlockSize];
  };

  void touch_ahead(std::size_t adding);

  const std::size_t limit_;
  const std::size_t lead_;
  std::deque<std::unique_ptr<block>> blocks_;  // empty exactly when nothing is held
  std::unique_ptr<block> next_;                // the block after the last, when touched early
  std::size_t read_at_ = 0;                    // in the first block
  std::size_t write_at_ = 0;                   // in the last block
  std::size_t size_ = 0;
};

}  // namespace quillon::dbc
