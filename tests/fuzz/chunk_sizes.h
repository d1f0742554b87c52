#pragma once
// Sizes to cut a byte stream into, from a small generator seeded by one input
// byte: mostly short pieces and, one time in `whole_every`, as much as one read
// can take, so that every split of a message gets its turn.

#include <cstddef>
#include <cstdint>

class chunk_sizes {
 public:
  // `salt` keeps targets' sequences apart; `whole_every` is a power of two.
  chunk_sizes(std::uint8_t seed, std::uint32_t salt, std::size_t whole, unsigned whole_every, unsigned longest_short)
      : state_(seed * 2654435761u + salt), whole_(whole), mask_(whole_every - 1), longest_short_(longest_short) {}

  std::size_t next() {
    state_ = state_ * 1103515245u + 12345u;
    const unsigned r = state_ >> 16;
    return (r & mask_) == 0 ? whole_ : 1 + r % longest_short_;
  }

 private:
  std::uint32_t state_;
  std::size_t whole_;
  unsigned mask_;
  unsigned longest_short_;
};
