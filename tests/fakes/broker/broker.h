#pragma once
// The fake broker's protocol side: the streamed session, the upstream POSTs,
// a scripted brain that answers what the client asks, misbehaviours on demand
// and a record of everything received. Driven by text commands (see control()).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "http_server.h"

namespace pb::common {
class Packet;
}

namespace fakes {

struct broker_options {
  // Proxy mode: requests without these Basic credentials get 407.
  std::optional<std::pair<std::string, std::string>> proxy_credentials;
};

class broker {
 public:
  explicit broker(broker_options options);

  // The HTTP side: one request on one connection of the server.
  bool handle(const http::request& request, http::connection& connection);

  // One control command; the lines of its answer. Unknown commands answer "error ...".
  std::vector<std::string> control(const std::string& command);

  // Wakes every streaming handler so that it sees the server stopping.
  void shutdown();

 private:
  struct instrument {
    std::uint32_t id;
    std::string code;
    std::uint32_t decimals;
    std::uint32_t timezone;
  };
  struct received_packet {
    std::uint32_t cmd, request_id;
    std::string data;
    std::string rn, guid;
  };
  struct history_record {
    std::uint32_t request_id;
    std::string name;  // UTF-8, as the request names it
    bool answered;
  };
  struct request_record {
    std::string method, target, content_length, proxy_authorization;
    std::size_t body_size;
    int status;
  };
  struct write_item {
    std::string bytes;
    bool end = false;    // the last chunk follows
    bool reset = false;  // a TCP reset follows
  };
  struct session {
    std::string guid;
    std::deque<write_item> outgoing;
    bool holding = false;
    std::string held;
    std::string half_rest;  // the second half of a line written in two parts
  };

  bool stream(const http::request& request, http::connection& connection);
  // record: the place of this request among requests_.
  bool upstream(const http::request& request, http::connection& connection, const std::string& query,
                std::size_t record);
  void answer(session& s, const pb::common::Packet& packet);

  // Under the lock.
  void queue(session& s, std::string bytes);
  void queue_packet(session& s, std::uint32_t cmd, std::uint32_t request_id, const std::string& data,
                    const std::string& compression);
  std::string packet_line(std::uint32_t cmd, std::uint32_t request_id, const std::string& data,
                          const std::string& compression);
  session* current();
  const instrument* find(const std::string& code) const;
  const instrument* find(std::uint32_t id) const;
  void push_quotes(session& s, const std::set<std::uint32_t>& ids);
  void push_trades(session& s, const std::set<std::uint32_t>& ids);
  void answer_history(session& s, std::uint32_t request_id, const std::string& request);

  std::vector<std::string> wait_for(const std::string& what, std::size_t count, int timeout_ms);

  const broker_options options_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool shutting_down_ = false;

  // Script.
  std::vector<std::string> next_mode_;  // one-shot misbehaviour of the next stream
  std::string next_guid_;
  // The empty lines a broker sends on an idle stream, so that an idle client's
  // receive timeout does not end its session; 0: none.
  int heartbeat_ms_ = 3000;
  int post_delay_ms_ = 0;
  // Whether a stream writes nothing after its session packet until a post names its guid.
  bool session_waits_for_post_ = false;
  int post_status_ = 200;
  int auth_status_ = 1;
  std::string history_compression_ = "none";
  std::uint32_t history_end_ = 0;  // the last candle's time; 0 means now
  std::string history_order_ = "newest";  // of the candles in an answer: newest, oldest or mixed
  // Every this many history requests the last one gets no answer at all; 0: each is answered.
  std::uint64_t history_unanswered_every_ = 0;
  std::uint64_t history_requests_counted_ = 0;
  // History requests for these names get no answer at all (compared upper-cased).
  std::set<std::string> history_ignored_;
  // Fields of the newest candle of a name's answers (upper-cased) and the text of
  // their value: date (seconds), ahead (seconds after the broker's clock), or a price or volume.
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> history_spoiled_;
  // Values the trades of a name (upper-cased) take in turn, by field: price, qty,
  // date (seconds) or ahead (seconds after the broker's clock); with the next one's place.
  struct spoiled_values {
    std::vector<std::string> values;
    std::size_t next = 0;
  };
  std::map<std::string, std::map<std::string, spoiled_values>> trades_spoiled_;
  // Bytes a stream writes per second at most; 0: as fast as it can (a slow link otherwise).
  std::size_t stream_rate_ = 0;
  std::vector<instrument> instruments_;
  std::set<std::uint32_t> quote_subscriptions_, trade_subscriptions_;
  std::uint32_t trade_counter_ = 0;

  // State and records.
  std::map<std::string, std::shared_ptr<session>> sessions_;
  std::shared_ptr<session> current_;
  std::uint64_t session_counter_ = 0;
  std::size_t streams_started_ = 0;
  std::size_t unknown_guids_ = 0;  // posts refused with 403 "unknown guid"
  std::set<std::string> posted_guids_;  // every guid a post has named
  std::vector<received_packet> packets_;
  std::vector<history_record> history_requests_;
  std::vector<request_record> requests_;
  std::chrono::steady_clock::time_point written_{};  // when the stream's last write returned
};

}  // namespace fakes
