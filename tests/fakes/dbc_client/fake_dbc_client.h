#pragma once
// A live-link client for tests: connects to a quote server on 127.0.0.1,
// sends the requests MetaStock's live link sends, byte for byte, and reads
// whole frames back. Built on its own so that it checks the server's bytes
// against its own idea of the protocol.

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace fakes {

class dbc_client {
 public:
  // Connects at once; throws std::runtime_error when it cannot. A receive
  // buffer size above 0 is set before connecting (small buffers make a
  // client that stops reading fill up quickly).
  explicit dbc_client(std::uint16_t port, int receive_buffer = 0);
  ~dbc_client();
  dbc_client(const dbc_client&) = delete;
  dbc_client& operator=(const dbc_client&) = delete;

  // Text handshakes: "0140", "0200" or "0300", padded with zeros to length bytes.
  void send_handshake(std::string_view version, std::size_t length = 64);
  void send_status_request();
  void send_disconnect();
  void send_command();
  // flag: 0 (or negative) subscribes, positive unsubscribes.
  void send_instrument(std::string_view symbol, std::uint8_t flag = 0);
  void send_raw(std::string_view bytes);

  // The next whole frame; nothing when none came in time or the server closed.
  std::optional<std::string> read_frame(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Reads and forgets up to at_most bytes, waiting up to timeout for the
  // first: a reader that takes its quotes slowly. How many; 0 when none came
  // or the server closed.
  std::size_t skip_some(std::size_t at_most, std::chrono::milliseconds timeout);
  // Whether the server has closed or reset the connection, as far as seen
  // now; reads nothing.
  bool closed_now();
  // True when the server closes the connection within the time (buffered frames are skipped).
  bool wait_closed(std::chrono::milliseconds timeout = std::chrono::seconds(5));

  // Ends the connection in order, or with a reset.
  void close();
  void reset();

 private:
  bool fill(std::chrono::steady_clock::time_point deadline);

  int socket_ = -1;
  std::string input_;
  bool closed_by_server_ = false;
};

// Binary requests as the live link frames them: CD AB, the flag at 4, the
// length at 8, the text at 20 with its terminator.
std::string binary_request(std::string_view text, std::uint8_t flag = 0);
// Text frames: the header text, the length at 16, zeros.
std::string text_request(std::string_view header, std::size_t length);

// The fields of a quote frame, after every fixed byte was checked.
struct quote {
  std::uint32_t sequence;
  std::uint32_t time;
  std::string symbol;
  std::uint32_t prices[5];  // as the record's prices 1..5
  std::int32_t volume;
  int year, month, day, hour, minute, second;
};

// Throws std::runtime_error naming the first byte that is not as the protocol fixes it.
quote parse_quote(std::string_view frame);
// The sequence number of a status reply, after its fixed bytes were checked.
std::uint32_t parse_status_reply(std::string_view frame);
// The sequence number at offset 12 of any binary frame.
std::uint32_t sequence_of(std::string_view frame);

}  // namespace fakes
