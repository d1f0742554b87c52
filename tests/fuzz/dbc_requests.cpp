// Fuzz target: a live-link client's byte stream, taken in several receives
// of varying size, through the request cutter, the classifier and the
// answers the server sends back, as the server handles each receive.
//
// Input: one byte that picks the receive sizes, then the client's bytes.
// The client's socket is one end of a local socket pair; the other end is
// drained, so nothing reaches a network.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>
#include <string_view>

#include "dbc_client.h"
#include "dbc_frames.h"
#include "dbc_request_pass.h"
#include "dbc_requests.h"
#include "chunk_sizes.h"

namespace {

using namespace quillon::dbc;

void require(bool condition) {
  if (!condition) std::abort();
}


void drain(int fd) {
  char buffer[4096];
  while (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  chunk_sizes sizes(data[0], 1, 4096, 8, 48);
  const std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);

  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair) != 0) return 0;
  {
    CDbcClient client(pair[0], lumero::platform::peer_address{}, 64 * 1024);
    std::string received;  // every byte handed to the cutter
    std::string cut;       // every frame it gave back, in order
    host_events events;
    std::size_t at = 0;
    while (at < stream.size() && !client.broken) {
      const std::string_view chunk = stream.substr(at, sizes.next());
      at += chunk.size();
      received += chunk;
      client.input.append(chunk);

      const std::size_t before = client.requests.size();
      const cut_result result = cut_frames(client.input, client.requests);
      for (std::size_t i = before; i < client.requests.size(); ++i) {
        const std::string& frame = client.requests[i];
        // A frame is the stream's next bytes, as many as its length field says
        // (a length inside the header gives a short frame, dropped unanswered).
        const std::size_t offset = cut.size();
        require(received.compare(offset, frame.size(), frame) == 0);
        const std::string_view from = std::string_view(received).substr(offset);
        require(from.starts_with("DBC") || from.starts_with("\xCD\xAB"));
        const std::size_t length_at = from[0] == 'D' ? 16 : 8;
        std::uint32_t length = 0;
        for (int b = 3; b >= 0; --b)
          length = (length << 8) | static_cast<unsigned char>(received[offset + length_at + b]);
        require(length == frame.size() && length <= kMaxRequestLength);
        cut += frame;
        const std::string text = request_text(frame);
        require(text.size() <= kMaxSymbolLength && text.find('\0') == std::string::npos);
        if (frame.size() <= 20) require(classify_request(frame) == request_kind::too_short);
      }
      // Nothing lost, nothing doubled, and never more than one frame waiting.
      require(cut + client.input == received);
      if (result == cut_result::garbage) client.broken = true;
      if (result == cut_result::ok) require(client.input.size() <= kMaxRequestLength);

      answer_requests(client, 1700000000u, events);
      require(client.requests.empty());
      client.flush();
      drain(pair[1]);
    }
    for (const host_event& event : events) require(event.text.size() <= kMaxSymbolLength);
  }  // the client closes its end
  ::close(pair[1]);
  return 0;
}
