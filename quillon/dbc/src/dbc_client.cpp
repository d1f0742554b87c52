#include "dbc_client.h"

namespace quillon::dbc {

using namespace lumero::platform;

CDbcClient::CDbcClient(socket_handle socket, peer_address peer, std::size_t max_output) noexcept
    : peer(peer), socket(socket), max_output_(max_output) {}

CDbcClient::~CDbcClient() { close_socket(socket); }

void CDbcClient::send(std::string_view data) {
  if (broken) return;
  if (!has_output()) {
    const io_result sent = send_some(socket, data.data(), data.size());
    if (sent.status == io_status::failed) {
      broken = true;
      return;
    }
    data.remove_prefix(sent.bytes);
    if (data.empty()) return;
  }
  if (output_.size() - output_start_ + data.size() > max_output_) {
    broken = true;  // it stopped reading; holding more would only grow
    return;
  }
  output_.append(data);
}

void CDbcClient::flush() {
  while (!broken && has_output()) {
    const io_result sent = send_some(socket, output_.data() + output_start_, output_.size() - output_start_);
    if (sent.status == io_status::failed) broken = true;
    if (sent.status != io_status::done || sent.bytes == 0) break;
    output_start_ += sent.bytes;
  }
  if (!has_output()) {
    output_.clear();
    output_start_ = 0;
  } else if (output_start_ > output_.size() / 2) {
    output_.erase(0, output_start_);
    output_start_ = 0;
  }
}

}  // namespace quillon::dbc
