/*
 * A blocking TCP client on loopback. The send methods build frames with binary_request or
 * text_request and push them out through send_raw. fill waits for one read and appends it to
 * input_, and read_frame cuts whole frames out of input_ by the length its header carries. Once
 * recv reports an end or an error, closed_by_server_ stays set, and from then on fill and
 * skip_some return at once. skip_some reads the socket directly, and wait_closed empties input_
 * without parsing it.
 */
#include "fake_dbc_client.h"

#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fakes {

namespace {

// Little-endian: 0x01020304 put at 8 writes 04 03 02 01 at offsets 8..11; the string must already
// reach at + 4.
void put_u32(std::string& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Reads from the highest byte down, so the bytes 04 03 02 01 give back 0x01020304.
std::uint32_t get_u32(std::string_view b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

// strerror(errno) is read here, so a caller must not let anything touch errno between the failing
// call and this one.
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

}  // namespace

// Frames are at least 44 bytes, otherwise header, text and terminator: "MESSAGE_STATUS" (14 bytes)
// needs 35 and gets 44, and a 30-byte symbol gets 51. The zero fill supplies the terminator and
// the padding.
std::string binary_request(std::string_view text, std::uint8_t flag) {
  const std::size_t length = std::max<std::size_t>(44, 20 + text.size() + 1);
  std::string f(length, '\0');
  f[0] = '\xCD';
  f[1] = '\xAB';
  f[4] = static_cast<char>(flag);
  put_u32(f, 8, static_cast<std::uint32_t>(length));
  f.replace(20, text.size(), text);
  return f;
}

// length must be at least 20 and at least the header's size, because the length field goes at 16;
// the "DBCQSHdr0140" header takes 12 of the default 64 bytes.
std::string text_request(std::string_view header, std::size_t length) {
  std::string f(length, '\0');
  f.replace(0, header.size(), header);
  put_u32(f, 16, static_cast<std::uint32_t>(length));
  return f;
}

// Frames shorter than 16 bytes give 0.
std::uint32_t sequence_of(std::string_view frame) { return frame.size() >= 16 ? get_u32(frame, 12) : 0; }

dbc_client::dbc_client(std::uint16_t port, int receive_buffer) {
  socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket_ < 0) fail("socket");
  if (receive_buffer > 0) ::setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket_, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    // close may change errno, so the connect error is saved and put back for the message.
    const int saved = errno;
    ::close(socket_);
    errno = saved;
    fail("connect to port " + std::to_string(port));
  }
}

dbc_client::~dbc_client() {
  if (socket_ >= 0) ::close(socket_);
}

void dbc_client::send_handshake(std::string_view version, std::size_t length) {
  send_raw(text_request("DBCQSHdr" + std::string(version), length));
}

void dbc_client::send_status_request() { send_raw(binary_request("MESSAGE_STATUS")); }
void dbc_client::send_disconnect() { send_raw(binary_request("MESSAGE_DISCONNECT")); }
void dbc_client::send_command() { send_raw(binary_request("ROSCOMMAND_OP")); }
void dbc_client::send_instrument(std::string_view symbol, std::uint8_t flag) {
  send_raw(binary_request(symbol, flag));
}

void dbc_client::send_raw(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE that
    // would end the test process; the loop resends whatever a partial send left over.
    const ssize_t n = ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("send");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// One poll and at most one recv. The deadline is absolute, so repeated calls from read_frame share
// one time budget. It returns false on timeout, on a deadline already past, or on close.
bool dbc_client::fill(std::chrono::steady_clock::time_point deadline) {
  if (closed_by_server_) return false;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() < 0) return false;
  pollfd p{socket_, POLLIN, 0};
  const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
  if (ready <= 0) return false;
  char buffer[65536];
  const ssize_t n = ::recv(socket_, buffer, sizeof buffer, 0);
  if (n <= 0) {
    closed_by_server_ = true;  // an orderly close or a reset: nothing more will come
    return false;
  }
  input_.append(buffer, static_cast<std::size_t>(n));
  return true;
}

std::optional<std::string> dbc_client::read_frame(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    std::size_t length = 0;
    // Text frames start with "DBC" and carry their length at 16, binary frames start with CD AB
    // and carry it at 8. Until 20 or 12 bytes are in, length stays 0 and more is read; three bytes
    // that start neither kind throw.
    if (input_.size() >= 20 && input_.compare(0, 3, "DBC") == 0) length = get_u32(input_, 16);
    else if (input_.size() >= 12 && input_.compare(0, 2, "\xCD\xAB") == 0) length = get_u32(input_, 8);
    else if (input_.size() >= 3 && input_.compare(0, 3, "DBC") != 0 && input_.compare(0, 2, "\xCD\xAB") != 0)
      throw std::runtime_error("the server sent bytes that start no frame");
    if (length != 0 && input_.size() >= length) {
      std::string frame = input_.substr(0, length);
      input_.erase(0, length);
      return frame;
    }
    if (!fill(deadline)) return std::nullopt;
  }
}

// Bypasses input_, so bytes that read_frame already buffered stay there. One recv takes at most 64
// KiB, whatever at_most asks for.
std::size_t dbc_client::skip_some(std::size_t at_most, std::chrono::milliseconds timeout) {
  if (closed_by_server_ || at_most == 0) return 0;
  pollfd p{socket_, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return 0;
  char buffer[65536];
  const ssize_t n = ::recv(socket_, buffer, std::min(at_most, sizeof buffer), 0);
  if (n <= 0) {
    closed_by_server_ = true;
    return 0;
  }
  return static_cast<std::size_t>(n);
}

bool dbc_client::closed_now() {
  if (closed_by_server_) return true;
  // A zero timeout makes this a check without waiting; pending data alone gives false, and only a
  // hangup, a read shutdown or an error gives true.
  pollfd p{socket_, POLLRDHUP, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

bool dbc_client::wait_closed(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!closed_by_server_) {
    input_.clear();
    // fill returns false both on timeout and on close, so closed_by_server_ tells the two apart.
    if (!fill(deadline) && !closed_by_server_) return false;
  }
  return true;
}

void dbc_client::close() {
  if (socket_ >= 0) ::close(socket_);
  // Setting -1 keeps the destructor and a second close or reset from closing the descriptor again.
  socket_ = -1;
}

void dbc_client::reset() {
  if (socket_ < 0) return;
  // Lingering on with a zero time makes close send a reset instead of an orderly shutdown.
  const linger abort{1, 0};
  ::setsockopt(socket_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  close();
}

}  // namespace fakes
