#include "dbc_server.h"

#include <cstdio>
#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

#include "dbc_request_pass.h"
#include "dbc_requests.h"

namespace quillon::dbc {

using namespace lumero::platform;

namespace {

constexpr std::size_t kReceiveSize = 8192;
// How long a listener that yields no connection is left alone before it is tried again.
constexpr std::chrono::milliseconds kAcceptPause{100};
// How often the server looks at what one client has read, while it may not
// have read everything, as a part of the idle wait (200 ms of 5 s).
constexpr int kLooksPerIdleWait = 25;

std::uint32_t now_seconds() { return static_cast<std::uint32_t>(std::time(nullptr)); }

}  // namespace

dbc_server::dbc_server(std::string address, std::uint16_t port, server_limits limits)
    : address_(std::move(address)), port_(port), limits_(limits), lock_(std::make_shared<Common::CLock>()) {}

dbc_server::~dbc_server() { close(); }

bool dbc_server::open(std::string& error) {
  error.clear();
  int code = 0;
  const socket_handle s = tcp_socket(&code);
  if (s == invalid_socket) {
    error = "Cannot create TCP Socket.";
    return false;
  }
  char text[1024];
  if (!bind_socket(s, address_, port_, &code)) {
    std::printf("bind error\n");
    std::snprintf(text, sizeof text, "Cannot bind interface on port %d, error code=%d", port_, code);
    close_socket(s);
    error = text;
    return false;
  }
  if (!listen_socket(s, &code)) {
    std::snprintf(text, sizeof text, "Cannot start listen interface on port %d", port_);
    close_socket(s);
    error = text;
    return false;
  }
  listener_ = s;
  listening_port_ = local_port(s);
  accept_paused_until_ = {};
  return true;
}

void dbc_server::pass(int timeout_ms, host_events& events) {
  std::vector<poll_entry> entries;
  const bool listening = std::chrono::steady_clock::now() >= accept_paused_until_;
  {
    Common::CLocker hold(lock_.get(), true);
    const std::uint32_t now = now_seconds();
    for (auto& [socket, client] : clients_) answer_requests(*client, now, events);
    const auto moment = std::chrono::steady_clock::now();
    look_at_reading(moment);
    close_lost(moment);
    remove_broken_clients();
    entries.reserve(clients_.size() + 1);
    if (listening) entries.push_back({listener_, false, false, false});
    for (const auto& [socket, client] : clients_) entries.push_back({socket, client->has_output(), false, false});
  }
  // Wait without the lock, so that quotes are never held up by the wait.
  const int ready = poll_sockets(entries.data(), entries.size(), timeout_ms);
  if (ready < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (ready <= 0) return;

  Common::CLocker hold(lock_.get(), true);
  // A ready listener that gives no connection is out of descriptors (or
  // memory); the connection stays queued. Waiting on it again at once would
  // spin, so it sits out a while.
  if (listening && entries.front().readable && !accept_clients())
    accept_paused_until_ = std::chrono::steady_clock::now() + kAcceptPause;
  for (std::size_t i = listening ? 1 : 0; i < entries.size(); ++i) {
    const auto found = clients_.find(entries[i].socket);
    if (found == clients_.end()) continue;
    CDbcClient& client = *found->second;
    if (entries[i].writable) client.flush();
    if (entries[i].readable) receive_from(client);
  }
  remove_broken_clients();
}

bool dbc_server::accept_clients() {
  for (bool first = true;; first = false) {
    peer_address peer{};
    accept_failure why = accept_failure::other;
    socket_handle s = accept_socket(listener_, &peer, &why);
    // Out of descriptors: an idle client's may take the new connection. Only
    // the first try is known to have one waiting (the system gives no
    // descriptor before it looks for a connection).
    if (s == invalid_socket && first && why == accept_failure::no_descriptor &&
        make_room(std::chrono::steady_clock::now()))
      s = accept_socket(listener_, &peer);
    if (s == invalid_socket) return !first;
    if (clients_.size() >= limits_.max_clients && !make_room(std::chrono::steady_clock::now())) {
      close_socket(s);
      continue;
    }
    set_send_buffer(s, limits_.send_buffer);
    clients_.emplace(s, std::make_unique<CDbcClient>(s, peer, limits_.max_unread_per_client));
  }
}

bool dbc_server::make_room(std::chrono::steady_clock::time_point now) {
  auto idlest = clients_.end();
  for (auto it = clients_.begin(); it != clients_.end(); ++it) {
    const CDbcClient& c = *it->second;
    if (c.broken) {
      idlest = it;
      break;
    }
    if (c.greeted && now - c.last_active < limits_.idle_wait) continue;
    if (idlest == clients_.end()) {
      idlest = it;
      continue;
    }
    const CDbcClient& best = *idlest->second;
    if (c.greeted != best.greeted ? !c.greeted : c.last_active < best.last_active) idlest = it;
  }
  if (idlest == clients_.end()) return false;
  std::printf("Delete DBC-client\n");
  idlest->second->reset = true;
  clients_.erase(idlest);
  return true;
}

void dbc_server::close_lost(std::chrono::steady_clock::time_point now) {
  for (auto& [socket, client] : clients_) {
    if (!client->greeted && now - client->connected_at >= limits_.idle_wait) client->broken = true;
    // It stopped reading.
    if (client->stuck(now, limits_.idle_wait)) client->broken = client->reset = true;
  }
}

void dbc_server::look_at_reading(std::chrono::steady_clock::time_point now) {
  for (auto& [socket, client] : clients_) {
    if (!client->unread_maybe() || now - client->looked_at < limits_.idle_wait / kLooksPerIdleWait) continue;
    client->looked_at = now;
    // What its socket took is read, but for what waits in the system's
    // buffers on either side. The send side is asked first: bytes that move
    // across meanwhile are counted twice, never taken for read. Where the
    // system cannot tell what the peer read, what reached it counts as read.
    const std::size_t unsent = unacknowledged_bytes(socket);
    const std::size_t unread = peers_.of(socket).value_or(0);
    client->note_unread(std::uint64_t{unsent} + unread, now);
  }
}

void dbc_server::receive_from(CDbcClient& client) {
  char buffer[kReceiveSize];
  const io_result got = receive_some(client.socket, buffer, sizeof buffer);
  switch (got.status) {
    case io_status::would_block:
      return;
    case io_status::closed:
    case io_status::failed:
      client.broken = true;
      return;
    case io_status::done:
      break;
  }
  std::printf("recv %d Bytes\n", static_cast<int>(got.bytes));
  const std::size_t before = client.input.size();
  client.input.append(buffer, got.bytes);
  std::printf("%d %d %d\n", static_cast<int>(before), static_cast<int>(got.bytes),
              static_cast<int>(client.input.size()));
  if (cut_frames(client.input, client.requests) == cut_result::garbage) client.broken = true;
}

void dbc_server::remove_broken_clients() {
  for (auto it = clients_.begin(); it != clients_.end();) {
    if (it->second->broken) {
      std::printf("Delete DBC-client\n");
      it = clients_.erase(it);
    } else {
      ++it;
    }
  }
}

void dbc_server::close() {
  {
    Common::CLocker hold(lock_.get(), true);
    clients_.clear();
  }
  if (listener_ != invalid_socket) {
    shutdown_socket(listener_);
    close_socket(listener_);
    listener_ = invalid_socket;
  }
  listening_port_ = 0;
}

void dbc_server::send_quote(const quote_fields& quote) {
  Common::CLocker hold(lock_.get(), true);
  bytes frame;
  for (auto& [socket, client] : clients_) {
    if (!client->subscribed || client->broken) continue;
    if (frame.empty()) frame = quote_frame(quote, client->sequence, now_seconds());
    set_sequence(frame, client->sequence++);
    client->send(frame);
  }
}

std::size_t dbc_server::client_count() const {
  Common::CLocker hold(lock_.get(), true);
  return clients_.size();
}

server_holdings dbc_server::holdings() const {
  Common::CLocker hold(lock_.get(), true);
  server_holdings held;
  held.clients = clients_.size();
  for (const auto& [socket, client] : clients_) {
    held.waiting += client->output_size();
    held.unread += client->unread();
    held.input += client->input.size();
    for (const bytes& request : client->requests) held.input += request.size();
    held.system += unacknowledged_bytes(socket);
  }
  return held;
}

}  // namespace quillon::dbc
