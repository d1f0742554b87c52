#pragma once
// One connected live-link client: what it sent that is not yet a frame, its
// frames waiting for an answer, its sequence number, whether it asked for
// data, the bytes accepted for it that its socket has not taken yet, how much
// of what its socket took it is known to have read, and when it last did
// anything (the server makes room by closing the one idle longest). Guarded
// by the server's client-table lock.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>

#include "dbc_bytes.h"
#include "dbc_output_queue.h"
#include "platform/tcp_socket.h"

namespace quillon::dbc {

class CDbcClient {
 public:
  using time_point = std::chrono::steady_clock::time_point;

  // max_unread: how much sent to it may be unread before it is dropped.
  CDbcClient(lumero::platform::socket_handle socket, lumero::platform::peer_address peer,
             std::size_t max_unread) noexcept;
  // Closes the socket (with a reset when reset is set).
  ~CDbcClient();
  CDbcClient(const CDbcClient&) = delete;
  CDbcClient& operator=(const CDbcClient&) = delete;

  const lumero::platform::peer_address peer;
  const lumero::platform::socket_handle socket;
  bytes input;
  std::deque<bytes> requests;
  std::uint32_t sequence = 0;
  bool subscribed = false;
  // Set when the connection broke or the client stopped reading; the server
  // removes the client at its next pass.
  bool broken = false;
  // Set when the server drops it for not reading or to make room: its socket
  // is closed with a reset, so that the system keeps none of its bytes.
  bool reset = false;
  // Set by its first request that is answered or acted on: its handshake is done.
  bool greeted = false;
  const time_point connected_at;
  // The last request handled, or the last time it was seen reading.
  time_point last_active;
  // When the server last looked at what it has read.
  time_point looked_at{};

  // Queues data behind what is waiting and sends as much as the socket takes
  // now, without waiting. One that would have more than max_unread waiting
  // here is broken and reset.
  void send(std::string_view data);
  // Sends what is waiting, as far as the socket takes it.
  void flush();
  bool has_output() const noexcept { return !output_.empty(); }
  std::size_t output_size() const noexcept { return output_.size(); }

  // Whether some of what its socket took may be unread: the server looks at
  // such clients now and then.
  bool unread_maybe() const noexcept { return read_ < taken_; }
  // What the system held for it when the server looked: sent on its socket
  // and not read, in the system's buffers on either side. It has read the
  // rest of what its socket took; reading more than before makes it active
  // at now. One with more than max_unread unread is broken and reset.
  void note_unread(std::uint64_t in_system, time_point now) noexcept;
  // Sent to it and not read, as far as known: what waits here and what the
  // system held for it when the server last looked.
  std::uint64_t unread() const noexcept { return in_system_ + output_.size(); }
  // Whether something sent to it has been unread for wait, and it read
  // nothing in that time.
  bool stuck(time_point now, std::chrono::milliseconds wait) const noexcept {
    return (unread_maybe() || has_output()) && now - unread_since_ >= wait;
  }

 private:
  const std::size_t max_unread_;
  output_queue output_;
  std::uint64_t taken_ = 0;      // by its socket, in all
  std::uint64_t read_ = 0;       // by it, as far as known
  std::uint64_t in_system_ = 0;  // when last looked at
  // Since when it has had something unread without reading any of it.
  time_point unread_since_;
};

}  // namespace quillon::dbc
