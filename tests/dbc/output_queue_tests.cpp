#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "dbc_output_queue.h"

namespace quillon::dbc {
namespace {

constexpr std::size_t B = output_queue::kBlockSize;

// Bytes that differ from their neighbours, so a lost, doubled or moved byte shows.
std::string pattern(std::size_t size, std::size_t from = 0) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((from + i) % 251);
  return s;
}

// Takes everything out the way a socket would, at most piece bytes a time.
std::string drain(output_queue& q, std::size_t piece) {
  std::string out;
  while (!q.empty()) {
    const std::string_view front = q.front();
    EXPECT_FALSE(front.empty());
    const std::size_t n = std::min(piece, front.size());
    out.append(front.substr(0, n));
    q.consume(n);
  }
  return out;
}

TEST(OutputQueue, BlocksAreFilledAndFreedInOrder) {
  output_queue q(1 << 20);
  EXPECT_TRUE(q.empty());
  EXPECT_EQ(q.front(), "");
  EXPECT_EQ(q.block_count(), 0u);

  const std::string data = pattern(2 * B + 100);
  ASSERT_TRUE(q.append(std::string_view(data).substr(0, B - 1)));
  EXPECT_EQ(q.block_count(), 1u);
  ASSERT_TRUE(q.append(std::string_view(data).substr(B - 1, 2)));  // straddles the first boundary
  EXPECT_EQ(q.block_count(), 2u);
  ASSERT_TRUE(q.append(std::string_view(data).substr(B + 1)));
  EXPECT_EQ(q.block_count(), 3u);
  EXPECT_EQ(q.size(), data.size());

  // The front is the first block's unsent rest; the block goes once all of it is taken.
  EXPECT_EQ(q.front(), std::string_view(data).substr(0, B));
  q.consume(B - 10);
  EXPECT_EQ(q.front(), std::string_view(data).substr(B - 10, 10));
  EXPECT_EQ(q.block_count(), 3u);
  q.consume(10);
  EXPECT_EQ(q.block_count(), 2u);
  EXPECT_EQ(q.front(), std::string_view(data).substr(B, B));

  // One consume may span blocks.
  q.consume(B + 40);
  EXPECT_EQ(q.block_count(), 1u);
  EXPECT_EQ(q.front(), std::string_view(data).substr(2 * B + 40));
  q.consume(60);
  EXPECT_TRUE(q.empty());
  EXPECT_EQ(q.block_count(), 0u);

  // An emptied queue starts again at the front of a new block.
  ASSERT_TRUE(q.append("abc"));
  EXPECT_EQ(q.front(), "abc");
  EXPECT_EQ(q.block_count(), 1u);
}

TEST(OutputQueue, PartialTakesOfAnySizeGiveTheBytesBackInOrder) {
  const std::string data = pattern(3 * B + 777);
  for (const std::size_t piece : {std::size_t{1}, std::size_t{169}, B - 1, B, B + 1, 4 * B}) {
    output_queue q(1 << 20);
    // Frame-sized appends, as the server makes them.
    for (std::size_t at = 0; at < data.size(); at += 173) ASSERT_TRUE(q.append(std::string_view(data).substr(at, 173)));
    EXPECT_EQ(drain(q, piece), data) << "piece " << piece;
    EXPECT_EQ(q.block_count(), 0u);
  }
}

TEST(OutputQueue, NeverHoldsMoreThanItsLimit) {
  constexpr std::size_t kLimit = 2 * B + 5;
  output_queue q(kLimit);
  EXPECT_FALSE(q.append(pattern(kLimit + 1)));  // too much even for an empty queue
  EXPECT_TRUE(q.empty());
  EXPECT_EQ(q.block_count(), 0u);

  ASSERT_TRUE(q.append(pattern(kLimit - 3)));
  EXPECT_FALSE(q.append("four"));  // refused whole, not cut to fit
  EXPECT_EQ(q.size(), kLimit - 3);
  ASSERT_TRUE(q.append("thr"));  // exactly full
  EXPECT_FALSE(q.append("x"));
  EXPECT_EQ(q.size(), kLimit);
  EXPECT_TRUE(q.append(""));

  // What has gone makes room again.
  q.consume(100);
  EXPECT_FALSE(q.append(pattern(101)));
  ASSERT_TRUE(q.append(pattern(100, 7)));
  EXPECT_EQ(drain(q, B), pattern(kLimit - 3).substr(100) + "thr" + pattern(100, 7));
}

TEST(OutputQueue, ConsumingMoreThanHeldEmptiesIt) {
  output_queue q(1 << 20);
  ASSERT_TRUE(q.append(pattern(B + 3)));
  q.consume(10 * B);
  EXPECT_TRUE(q.empty());
  EXPECT_EQ(q.block_count(), 0u);
  q.consume(1);
  EXPECT_TRUE(q.empty());
}

// Appends and takes of uneven sizes against a plain string, for leads at
// both ends of the page: the bytes come out in order, the early writes past
// the end never show, and the queue holds only the blocks its bytes lie in.
TEST(OutputQueue, MixedAppendsAndTakesMatchAPlainString) {
  for (const std::size_t lead : {std::size_t{0}, std::size_t{1000}, output_queue::kPageSize - 1}) {
    output_queue q(5 * B, lead);
    std::string model;
    std::size_t start = 0;  // where the held bytes begin, counted from the last time the queue was empty
    std::uint32_t seed = 12345;
    const auto next = [&seed](std::uint32_t range) {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 8) % range;
    };
    std::size_t written = 0;
    for (int step = 0; step < 4000; ++step) {
      if (next(3) != 0) {
        const std::string piece = pattern(next(2 * B / 3), written);
        const bool fits = model.size() + piece.size() <= 5 * B;
        ASSERT_EQ(q.append(piece), fits) << lead << " " << step;
        if (fits) {
          model += piece;
          written += piece.size();
        }
      } else {
        const std::size_t n = std::min<std::size_t>(next(B + B / 2), model.size());
        ASSERT_EQ(q.front(), std::string_view(model).substr(0, q.front().size())) << lead << " " << step;
        q.consume(n);
        model.erase(0, n);
        start += n;
      }
      if (model.empty()) start = 0;
      ASSERT_EQ(q.size(), model.size()) << lead << " " << step;
      const std::size_t end = start + model.size();
      const std::size_t blocks = model.empty() ? 0 : (end - 1) / B - start / B + 1;
      ASSERT_EQ(q.block_count(), blocks) << lead << " " << step;
    }
    EXPECT_EQ(drain(q, 1000), model) << lead;
  }
}

// Frame-sized appends that end exactly at block ends, with the early write
// landing in the next block: nothing of it shows in the bytes taken out.
TEST(OutputQueue, EarlyWritesPastTheEndNeverShow) {
  for (const std::size_t lead : {std::size_t{0}, std::size_t{1}, output_queue::kPageSize - 1}) {
    output_queue q(1 << 20, lead);
    std::string sent;
    for (std::size_t piece : {B - 1, std::size_t{1}, B, B - 173, std::size_t{173}, std::size_t{5}}) {
      const std::string data = pattern(piece, sent.size() + 1);
      ASSERT_TRUE(q.append(data));
      sent += data;
    }
    EXPECT_EQ(drain(q, 333), sent) << lead;
  }
}

}  // namespace
}  // namespace quillon::dbc
