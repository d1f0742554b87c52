#pragma once
// Received bytes not yet split into lines. Reads land at the end in place,
// lines are taken from the front as views, and the unread rest moves to the
// front only when room is needed, so a byte is copied about once however
// the stream is cut into reads.

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace gelvo::transport {

class line_buffer {
 public:
  // Room for size more bytes at the end; valid until the next call.
  char* prepare(std::size_t size) {
    if (capacity_ - end_ >= size) return data_.get() + end_;
    const std::size_t held = end_ - begin_;
    if (capacity_ - held >= size && begin_ >= held) {
      // The rest is short beside the room it frees: move it to the front.
      std::memmove(data_.get(), data_.get() + begin_, held);
    } else {
      std::size_t capacity = capacity_ ? capacity_ : kInitial;
      while (capacity - held < size) capacity *= 2;
      auto bigger = std::make_unique_for_overwrite<char[]>(capacity);
      if (held) std::memcpy(bigger.get(), data_.get() + begin_, held);
      data_ = std::move(bigger);
      capacity_ = capacity;
    }
    begin_ = 0;
    end_ = held;
    return data_.get() + end_;
  }
  // Takes size bytes written at prepare()'s pointer.
  void commit(std::size_t size) { end_ += size; }

  std::string_view view() const { return {data_.get() + begin_, end_ - begin_}; }
  std::size_t size() const { return end_ - begin_; }
  bool empty() const { return begin_ == end_; }
  // Drops size bytes from the front.
  void consume(std::size_t size) {
    begin_ += size;
    if (begin_ == end_) begin_ = end_ = 0;
  }
  // Empties the buffer and gives a large one back.
  void clear() {
    begin_ = end_ = 0;
    if (capacity_ > kKeep) {
      data_.reset();
      capacity_ = 0;
    }
  }

 private:
  static constexpr std::size_t kInitial = 64 * 1024;
  static constexpr std::size_t kKeep = 4 * 1024 * 1024;

  std::unique_ptr<char[]> data_;
  std::size_t capacity_ = 0;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

}  // namespace gelvo::transport
