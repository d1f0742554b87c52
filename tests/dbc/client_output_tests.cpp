// One client's output over a real socket: what the socket does not take
// waits and goes out whole and in order, and a peer that stops reading
// breaks the client once the waiting bytes would pass the limit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "dbc_client.h"

namespace quillon::dbc {
namespace {

// A connected pair with small buffers: the client's end is non-blocking and
// owned by the client; the test reads the other end.
class socket_pair {
 public:
  socket_pair() {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends_) != 0) throw std::runtime_error("socketpair");
    const int small = 4096;
    ::setsockopt(ends_[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ::setsockopt(ends_[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ::fcntl(ends_[0], F_SETFL, ::fcntl(ends_[0], F_GETFL) | O_NONBLOCK);
    ::fcntl(ends_[1], F_SETFL, ::fcntl(ends_[1], F_GETFL) | O_NONBLOCK);
  }
  ~socket_pair() { close_peer(); }
  lumero::platform::socket_handle client_end() const { return ends_[0]; }
  // Up to max bytes that have arrived, without waiting.
  std::string read_some(std::size_t max) {
    std::string got(max, '\0');
    const ssize_t n = ::recv(ends_[1], got.data(), max, 0);
    got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return got;
  }
  std::string read_all_arrived() {
    std::string all;
    for (std::string got; !(got = read_some(65536)).empty();) all += got;
    return all;
  }
  void close_peer() {
    if (ends_[1] >= 0) ::close(ends_[1]);
    ends_[1] = -1;
  }

 private:
  int ends_[2] = {-1, -1};
};

// Frames of uneven sizes whose bytes differ from their neighbours.
std::string frame(std::size_t number) {
  std::string f(169 + number % 128, '\0');
  for (std::size_t i = 0; i < f.size(); ++i) f[i] = static_cast<char>((number * 31 + i) % 253);
  return f;
}

TEST(ClientOutput, WhatTheSocketCannotTakeNowGoesOutLaterWholeAndInOrder) {
  socket_pair pair;
  CDbcClient client(pair.client_end(), {}, 1 << 20);
  std::string sent;
  for (std::size_t i = 0; i < 2000; ++i) {
    sent += frame(i);
    client.send(frame(i));
  }
  ASSERT_FALSE(client.broken);
  ASSERT_TRUE(client.has_output());  // the socket took only part: the rest waits in blocks

  // The peer reads in small pieces; every flush passes on what fits.
  std::string received;
  for (int round = 0; round < 100000 && received.size() < sent.size(); ++round) {
    received += pair.read_some(1000);
    client.flush();
  }
  EXPECT_FALSE(client.broken);
  EXPECT_FALSE(client.has_output());
  ASSERT_EQ(received.size(), sent.size());
  EXPECT_TRUE(received == sent);

  // Once everything went, a send goes straight to the socket again.
  client.send("tail");
  EXPECT_FALSE(client.has_output());
  EXPECT_EQ(pair.read_all_arrived(), "tail");
}

TEST(ClientOutput, APeerThatNeverReadsBreaksTheClientWhenTheLimitWouldBePassed) {
  constexpr std::size_t kLimit = 64 * 1024;
  socket_pair pair;
  CDbcClient client(pair.client_end(), {}, kLimit);
  std::string offered;  // every byte handed to the client before it broke
  std::size_t sends = 0;
  for (; sends < 100000 && !client.broken; ++sends) {
    const std::string f = frame(sends);
    client.send(f);
    if (!client.broken) offered += f;
  }
  ASSERT_TRUE(client.broken);
  const std::size_t refused = frame(sends - 1).size();

  // What the socket took arrives whole and in order; the rest waited, within
  // the limit, until the frame that would have passed it.
  const std::string arrived = pair.read_all_arrived();
  ASSERT_LT(arrived.size(), offered.size());
  EXPECT_TRUE(arrived == offered.substr(0, arrived.size()));
  const std::size_t waiting = offered.size() - arrived.size();
  EXPECT_LE(waiting, kLimit);
  EXPECT_GT(waiting + refused, kLimit);

  // A broken client sends nothing more.
  client.send("more");
  client.flush();
  EXPECT_EQ(pair.read_all_arrived(), "");
}

TEST(ClientOutput, APeerThatGoesWhileBytesWaitBreaksTheClientAtTheNextFlush) {
  socket_pair pair;
  CDbcClient client(pair.client_end(), {}, 1 << 20);
  for (std::size_t i = 0; !client.has_output() && !client.broken; ++i) client.send(frame(i));
  ASSERT_FALSE(client.broken);
  pair.close_peer();
  client.flush();
  EXPECT_TRUE(client.broken);
}

// What a client has read is what its socket took less what the system still
// held for it; reading makes it active, and it is stuck once something has
// been unread for the wait without its reading any of it.
TEST(ClientOutput, ReadingIsWhatTheSocketTookLessWhatTheSystemHolds) {
  using namespace std::chrono_literals;
  constexpr auto kWait = 500ms;
  socket_pair pair;
  CDbcClient client(pair.client_end(), {}, 1000);
  const auto connected = client.last_active;
  EXPECT_FALSE(client.stuck(connected + 1h, kWait)) << "nothing sent: nothing to read";

  const auto sent_at = std::chrono::steady_clock::now();
  client.send(std::string(300, 'a'));
  ASSERT_FALSE(client.has_output());
  EXPECT_TRUE(client.unread_maybe());
  client.note_unread(300, sent_at + 100ms);  // all of it still in the system
  EXPECT_EQ(client.unread(), 300u);
  EXPECT_EQ(client.last_active, connected) << "it read nothing";
  EXPECT_FALSE(client.stuck(sent_at + kWait - 1ms, kWait));
  EXPECT_TRUE(client.stuck(sent_at + kWait + 10ms, kWait));

  client.note_unread(100, sent_at + 400ms);  // it read 200
  EXPECT_EQ(client.last_active, sent_at + 400ms);
  EXPECT_EQ(client.unread(), 100u);
  EXPECT_FALSE(client.stuck(sent_at + 400ms + kWait - 1ms, kWait)) << "reading starts the wait again";
  EXPECT_TRUE(client.stuck(sent_at + 400ms + kWait, kWait));
  client.note_unread(200, sent_at + 450ms);  // the system's count may lag: never less read than known
  EXPECT_EQ(client.last_active, sent_at + 400ms);

  client.note_unread(0, sent_at + 500ms);
  EXPECT_FALSE(client.unread_maybe());
  EXPECT_FALSE(client.stuck(sent_at + 1h, kWait)) << "everything read";
  EXPECT_FALSE(client.broken);

  // More than its bound unread: dropped, with a reset.
  pair.read_all_arrived();
  client.send(std::string(900, 'b'));
  client.send(std::string(200, 'c'));
  ASSERT_FALSE(client.broken);
  client.note_unread(1100, sent_at + 600ms);
  EXPECT_TRUE(client.broken);
  EXPECT_TRUE(client.reset);
}

}  // namespace
}  // namespace quillon::dbc
