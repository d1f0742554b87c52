/*
 * Implements one DBC client connection. send writes straight to the socket while nothing is queued
 * and queues the rest in output_. flush drains that queue as far as the socket accepts.
 * note_unread compares the bytes the socket has taken with the bytes still in the system to track
 * what the client has read. A client that fails a write, overflows the queue, or leaves more than
 * max_unread bytes unread is marked broken; when reset is also set, the destructor resets the
 * socket instead of closing it.
 */
#include "dbc_client.h"

#include <algorithm>

namespace quillon::dbc {

using namespace lumero::platform;

namespace {
// Spreads the leads of clients with neighbouring socket numbers over the page.
constexpr std::size_t kLeadStep = 2531;
}  // namespace

CDbcClient::CDbcClient(socket_handle socket, peer_address peer, std::size_t max_unread) noexcept
    : peer(peer),
      socket(socket),
      connected_at(std::chrono::steady_clock::now()),
      last_active(connected_at),
      max_unread_(max_unread),
      output_(max_unread, static_cast<std::size_t>(socket) * kLeadStep),
      unread_since_(connected_at) {}

// reset is set by a queue overflow or by too much unread data.
CDbcClient::~CDbcClient() {
  if (reset)
    reset_socket(socket);
  else
    close_socket(socket);
}

void CDbcClient::send(std::string_view data) {
  if (broken) return;
  // Nothing was unread: these bytes are the first to wait for it.
  if (!unread_maybe() && !has_output()) unread_since_ = std::chrono::steady_clock::now();
  if (!has_output()) {
    const io_result sent = send_some(socket, data.data(), data.size());
    if (sent.status == io_status::failed) {
      broken = true;
      return;
    }
    // taken_ counts every byte the socket has accepted since the connection opened.
    taken_ += sent.bytes;
    data.remove_prefix(sent.bytes);
    if (data.empty()) return;
  }
  // It stopped reading; holding more would only grow.
  if (!output_.append(data)) broken = reset = true;
}

void CDbcClient::flush() {
  while (!broken && has_output()) {
    const std::string_view next = output_.front();
    const io_result sent = send_some(socket, next.data(), next.size());
    if (sent.status == io_status::failed) broken = true;
    // The loop stops on a failure, a result other than done, or a write of zero bytes; the rest
    // stays queued for the next flush.
    if (sent.status != io_status::done || sent.bytes == 0) break;
    taken_ += sent.bytes;
    output_.consume(sent.bytes);
  }
}

void CDbcClient::note_unread(std::uint64_t in_system, time_point now) noexcept {
  // Capping in_system at taken_ keeps the subtraction below from wrapping.
  in_system_ = std::min(in_system, taken_);
  // read_ only grows. For example, with taken_ 1000 and in_system 300, 700 bytes have been read;
  // if read_ was 500, that is progress, so the client counts as active and the timestamps move to
  // now.
  if (taken_ - in_system_ > read_) {
    read_ = taken_ - in_system_;
    last_active = unread_since_ = now;
  }
  if (unread() > max_unread_) broken = reset = true;
}

}  // namespace quillon::dbc
