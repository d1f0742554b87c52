#pragma once
// One connected live-link client: what it sent that is not yet a frame, its
// frames waiting for an answer, its sequence number, whether it asked for
// data, the bytes accepted for it that its socket has not taken yet, and
// when it last did anything (the server makes room by closing the one idle
// longest). Guarded by the server's client-table lock.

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
  CDbcClient(lumero::platform::socket_handle socket, lumero::platform::peer_address peer,
             std::size_t max_output) noexcept;
  // Closes the socket.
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
  // Set by its first request that is answered or acted on: its handshake is done.
  bool greeted = false;
  const std::chrono::steady_clock::time_point connected_at;
  // The last request handled, or the last bytes its socket took.
  std::chrono::steady_clock::time_point last_active;

  // Queues data behind what is waiting and sends as much as the socket takes
  // now, without waiting. A client whose queue would pass its limit is broken.
  void send(std::string_view data);
  // Sends what is waiting, as far as the socket takes it.
  void flush();
  bool has_output() const noexcept { return !output_.empty(); }

 private:
  output_queue output_;
};

}  // namespace quillon::dbc
