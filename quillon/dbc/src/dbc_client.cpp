#include "dbc_client.h"

namespace quillon::dbc {

using namespace lumero::platform;

namespace {
// Spreads the leads of clients with neighbouring socket numbers over the page.
constexpr std::size_t kLeadStep = 2531;
}  // namespace

CDbcClient::CDbcClient(socket_handle socket, peer_address peer, std::size_t max_output) noexcept
    : peer(peer),
      socket(socket),
      connected_at(std::chrono::steady_clock::now()),
      last_active(connected_at),
      output_(max_output, static_cast<std::size_t>(socket) * kLeadStep) {}

CDbcClient::~CDbcClient() { close_socket(socket); }

void CDbcClient::send(std::string_view data) {
  if (broken) return;
  if (!has_output()) {
    const io_result sent = send_some(socket, data.data(), data.size());
    if (sent.status == io_status::failed) {
      broken = true;
      return;
    }
    if (sent.bytes > 0) last_active = std::chrono::steady_clock::now();
    data.remove_prefix(sent.bytes);
    if (data.empty()) return;
  }
  // It stopped reading; holding more would only grow.
  if (!output_.append(data)) broken = true;
}

void CDbcClient::flush() {
  while (!broken && has_output()) {
    const std::string_view next = output_.front();
    const io_result sent = send_some(socket, next.data(), next.size());
    if (sent.status == io_status::failed) broken = true;
    if (sent.status != io_status::done || sent.bytes == 0) break;
    last_active = std::chrono::steady_clock::now();
    output_.consume(sent.bytes);
  }
}

}  // namespace quillon::dbc
