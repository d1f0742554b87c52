#pragma once
// The quote server without its thread: the listening socket, the client
// table and one pass of the server loop. The server thread calls open, pass
// until it is asked to stop, and close; any thread may call send_quote.
// Nothing here calls the host: a pass hands back the calls it owes.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "common/lock.h"
#include "dbc_client.h"
#include "dbc_frames.h"
#include "dbc_host_event.h"
#include "platform/peer_unread.h"
#include "platform/tcp_socket.h"

namespace quillon::dbc {

struct server_limits {
  std::size_t max_clients = 256;
  // Quotes and answers sent to one client that it has not read, here or in
  // the system's buffers on either side: a client with more is closed.
  std::size_t max_unread_per_client = 64 * 1024;
  // A client that sends no request within this long after it connects is
  // closed, and so is one that reads nothing for this long while something
  // sent to it is unread. With every place (or descriptor) taken, a new
  // client takes the place of one that has sent no request and read nothing
  // for this long. Where the system cannot tell what a client read, what its
  // socket took and the system delivered counts as read.
  std::chrono::milliseconds idle_wait{5000};
  // The system's send buffer of each client's socket, held small: the
  // system would otherwise grow it to megabytes for a client that does not
  // read, and keep taking its quotes long after it stopped.
  int send_buffer = 16 * 1024;
};

// What the server holds for its clients, in bytes.
struct server_holdings {
  std::size_t clients = 0;
  std::size_t waiting = 0;  // quotes and answers its sockets have not taken yet
  std::size_t unread = 0;   // sent to clients and not read by them, as last looked at
  std::size_t input = 0;    // what clients sent that is not answered yet
  std::size_t system = 0;   // what the system holds in their send buffers
};

class dbc_server {
 public:
  dbc_server(std::string address, std::uint16_t port, server_limits limits = {});
  ~dbc_server();
  dbc_server(const dbc_server&) = delete;
  dbc_server& operator=(const dbc_server&) = delete;

  // Creates, binds and listens. On failure the socket is closed and error
  // holds the text for the host.
  bool open(std::string& error);
  // The port listened on (the one picked when 0 was asked); 0 while closed.
  std::uint16_t listening_port() const noexcept { return listening_port_.load(); }

  // One loop pass: answer the requests received so far, close clients that
  // sent nothing within the idle wait, wait up to timeout_ms for the
  // sockets, accept, receive, send what waits, and drop clients that closed,
  // broke or stopped reading.
  void pass(int timeout_ms, host_events& events);

  // Removes every client and closes the listening socket.
  void close();

  // Queues one quote frame, with each client's own sequence number, for
  // every client that has asked for data.
  void send_quote(const quote_fields& quote);

  std::size_t client_count() const;
  server_holdings holdings() const;

 private:
  // False when the listener was ready but gave no connection.
  bool accept_clients();
  // Closes the client idle longest (one still to send its first request
  // before any other) to make a place; false when none is idle.
  bool make_room(std::chrono::steady_clock::time_point now);
  // Marks clients that sent no request within the idle wait, and those that
  // read nothing for that long while something sent to them was unread.
  void close_lost(std::chrono::steady_clock::time_point now);
  // Notes what clients have read of what their sockets took, looking at each
  // a few times in an idle wait while some of it may be unread.
  void look_at_reading(std::chrono::steady_clock::time_point now);
  void receive_from(CDbcClient& client);
  void remove_broken_clients();

  const std::string address_;
  const std::uint16_t port_;
  const server_limits limits_;
  lumero::platform::socket_handle listener_ = lumero::platform::invalid_socket;
  // Until then the listener is left out of the wait (server thread only).
  std::chrono::steady_clock::time_point accept_paused_until_{};
  std::atomic<std::uint16_t> listening_port_{0};
  lumero::platform::peer_unread peers_;  // server thread only
  std::shared_ptr<Common::CLock> lock_;
  std::map<lumero::platform::socket_handle, std::unique_ptr<CDbcClient>> clients_;
};

}  // namespace quillon::dbc
