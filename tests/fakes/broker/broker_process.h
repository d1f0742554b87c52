#pragma once
// Runs the fake broker as a child process and talks to it, for tests.
//
// Commands (one line each; see broker.cpp for the full list):
//   mode NAME [ARGS]  misbehaviour of the next stream only: delay_headers MS,
//                     no_session, bad_first, bad_base64, status CODE REASON...,
//                     end_after_session, endless_line, huge_line BYTES,
//                     reset_mid_line, zip_bomb [BYTES] (80 MiB of zeros by default)
//   guid TEXT         the guid of the next session
//   heartbeat MS      an empty line on every stream idle that long (3000 at
//                     start; 0: none, for tests that need a silent stream)
//   session_waits_for_post 1|0  every stream writes nothing after its session
//                     packet until a post names its guid (0 at start)
//   post_delay MS, post_status CODE, auth STATUS, compress none|zlib|gzip,
//   history_end SECONDS, history_order newest|oldest|mixed (of the candles in
//   a history answer; newest first at start), instrument CODE ID DECIMALS TIMEZONE
//   history_unanswered N  from now on every Nth history request gets no answer
//                     at all, neither candles nor a search miss (0: all answered)
//   history_ignore NAME...  history requests for these names get no answer at
//                     all, from now on (no name: every name is answered again)
//   history_spoil NAME FIELD VALUE  the newest candle of every answer for NAME
//                     gets that field: date SECONDS, ahead SECONDS (after the
//                     broker's clock), open, high, low, close or volume (a
//                     number, nan or inf); repeat for more fields or names; no
//                     argument: the answers are whole again
//   trade_spoil NAME FIELD VALUE...  the trades of NAME take the values in turn
//                     for that field: price (a number, nan or inf), qty, date
//                     SECONDS or ahead SECONDS (after the broker's clock); repeat
//                     for more fields or names; no argument: the trades are true again
//   stream_rate BYTES_PER_SECOND  streams write no faster (a slow link; 0: no limit)
//   packet CMD REQUEST_ID HEX|- [none|zlib|gzip], line TEXT, half CMD ID HEX|-,
//   rest, hold, flush, tick, end, reset, forget   (to the current stream;
//                     forget: its guid is unknown from now on, the stream goes on)
//   received, requests, history_requests, clear, wait_packets N MS, wait_requests N MS,
//   history_counts    "REQUESTS NAMES ANSWERED": history requests, the names they
//                     asked for, and those of them answered
//   wait_streams N MS, wait_session MS
//   written           when the stream's last write returned (steady clock ticks)
//   unknown_guids     how many posts were refused with 403 "unknown guid": their
//                     guid named no live session (one never made, or whose stream ended)
//   web_requests      the requests of the web side (web_side.h)
//   news_page PATH    the web side's news page is that file's bytes from now on

#include <chrono>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace fakes {

struct received_packet {
  std::uint32_t cmd = 0;
  std::uint32_t request_id = 0;
  std::string data;
  std::string rn;
  std::string guid;
};

// One history request as the broker took it, and whether it answered it.
struct received_history_request {
  std::uint32_t request_id = 0;
  std::string name;  // UTF-8
  bool answered = false;
};

struct history_request_counts {
  std::size_t requests = 0, names = 0, answered = 0;  // answered: names
};

struct received_request {
  std::string method;
  std::string target;
  int status = 0;
  std::string content_length;  // "-" when absent
  std::size_t body_size = 0;
  std::string proxy_authorization;  // "-" when absent
};

class broker_process {
 public:
  struct options {
    std::string tls_certificate, tls_key;  // both set: HTTPS
    std::string proxy_user, proxy_password;  // set: proxy mode
    bool ipv6 = false;                       // the broker listens on ::1 instead of 127.0.0.1
  };

  // Starts the broker and waits for its port; throws std::runtime_error on failure.
  broker_process();
  explicit broker_process(const options& o);
  ~broker_process();
  broker_process(const broker_process&) = delete;
  broker_process& operator=(const broker_process&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path = "broker") const;
  // The port of the broker's web service: news page and instrument search.
  int web_port() const { return web_port_; }

  // The answer lines of one command; throws std::runtime_error on a lost
  // broker or when no answer comes within the timeout.
  std::vector<std::string> command(const std::string& line,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // command() that expects "ok".
  void must(const std::string& line);

  std::vector<received_packet> received();
  std::vector<received_request> requests();
  // Every history request since the start or the last clear, in the order received.
  std::vector<received_history_request> history_requests();
  // The history_counts command's figures, all 0 when it cannot be read.
  history_request_counts history_counts();
  // "METHOD TARGET STATUS" of each request the web side got.
  std::vector<std::string> web_requests();
  bool wait_packets(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(60));
  bool wait_requests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(60));
  bool wait_streams(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // The guid of the current stream, or empty when none starts within the timeout.
  std::string wait_session(std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // When the stream's last write returned; the clock is the system's
  // monotonic one, which this process shares.
  std::chrono::steady_clock::time_point written();
  // Posts refused since the start or the last clear because their guid named no live session.
  std::size_t unknown_guids();
  // Queues one packet line on the current stream.
  void packet(std::uint32_t cmd, std::uint32_t request_id, const std::string& data,
              const std::string& compression = "none");

 private:
  std::string read_line(std::chrono::steady_clock::time_point deadline);

  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  std::string pending_;
  int port_ = 0;
  int web_port_ = 0;
  bool secure_ = false;
  bool ipv6_ = false;
};

}  // namespace fakes
