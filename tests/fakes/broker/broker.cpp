/*
 * A fake broker server for tests. handle() records each HTTP request and checks optional proxy
 * Basic credentials. It then routes on the query's command parameter: "start" goes to stream(), a
 * long-lived chunked response of base64 packet lines, and "POST" goes to upstream(), whose packet
 * lines are answered onto the named session's stream. control() takes text commands from a test:
 * it scripts the next stream, tunes heartbeats, rate and answers, queues bytes on the current
 * stream and reports the records. All shared state sits behind mutex_, and changes are announced
 * on changed_, which both the stream loops and the wait_* commands wait on; writes to the socket
 * happen outside the lock.
 */
#include "broker.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <random>
#include <sstream>
#include <thread>

#include "Common.pb.h"
#include "Transport.pb.h"
#include "codec.h"

namespace fakes {

namespace {

using namespace std::chrono_literals;

// Splits on any whitespace, so runs of spaces give no empty words: "mode  x" yields {"mode", "x"}.
std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Splits "a=1&b&=c" into a→"1", b→"" and ""→"c". Empty parts between '&'s are skipped, a later
// duplicate key overwrites an earlier one, and nothing is percent-decoded; an empty query gives an
// empty map.
std::map<std::string, std::string> query_params(const std::string& query) {
  std::map<std::string, std::string> out;
  std::size_t pos = 0;
  while (pos <= query.size()) {
    auto amp = query.find('&', pos);
    std::string part = query.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
    auto eq = part.find('=');
    if (!part.empty()) out[part.substr(0, eq)] = eq == std::string::npos ? "" : part.substr(eq + 1);
    if (amp == std::string::npos) break;
    pos = amp + 1;
  }
  return out;
}

// Sleeps in short steps so that a stopping server is not held up.
void pause(http::connection& c, int ms) {
  // Checks the stop flag every 10 ms, so the pause may overrun by up to one step and ends early
  // once the connection is stopping.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until && !c.stopping()) std::this_thread::sleep_for(10ms);
}

// One generator is shared by every caller, and the mutex serialises access to it; gen() % 16 picks
// each hex digit.
std::string random_hex(std::size_t n) {
  static std::mt19937_64 gen{std::random_device{}()};
  static std::mutex m;
  std::lock_guard l(m);
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += "0123456789abcdef"[gen() % 16];
  return out;
}

}  // namespace

broker::broker(broker_options options) : options_(std::move(options)) {
  // Fields are in struct order {id, code, decimals, timezone}, so LKOH has id 1003 and 1 decimal.
  instruments_ = {{1001, "SBER", 2, 145}, {1002, "GAZP", 2, 145}, {1003, "LKOH", 1, 145}};
}

// Every waiter on changed_ rechecks shutting_down_: stream loops break, and waits for a post end.
void broker::shutdown() {
  std::lock_guard lock(mutex_);
  shutting_down_ = true;
  changed_.notify_all();
}

// The request is recorded before dispatch, so an open stream already shows in "requests". The
// result is whatever the write or stream() returns.
bool broker::handle(const http::request& req, http::connection& c) {
  std::string target = req.target;
  // A proxy sees the absolute form.
  if (target.starts_with("http://") || target.starts_with("https://")) {
    auto slash = target.find('/', target.find("//") + 2);
    target = slash == std::string::npos ? "/" : target.substr(slash);
  }
  const auto q = target.find('?');
  const std::string query = q == std::string::npos ? "" : target.substr(q + 1);
  // The record keeps the target as sent, absolute form included. Missing headers show as "-", and
  // status is set below.
  request_record record{req.method,
                        req.target,
                        req.header("Content-Length").value_or("-"),
                        req.header("Proxy-Authorization").value_or("-"),
                        req.body.size(),
                        0};

  if (options_.proxy_credentials) {
    const auto& [user, password] = *options_.proxy_credentials;
    // A missing header is an empty optional and never equals the expected "Basic " +
    // base64("user:password").
    if (req.header("Proxy-Authorization") != "Basic " + base64_encode(user + ":" + password)) {
      record.status = 407;
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(record);
        changed_.notify_all();
      }
      return c.write(http::simple_response(407, "Proxy Authentication Required", "",
                                           {"Proxy-Authenticate: Basic realm=\"fake broker\""}));
    }
  }

  const auto params = query_params(query);
  const auto command = params.find("command");
  const std::string name = command == params.end() ? "" : command->second;
  // The status is decided before handling: 200 for the two known commands, 404 otherwise.
  // upstream() may later change it to 403.
  record.status = name == "start" || name == "POST" ? 200 : 404;
  std::size_t index;
  {
    std::lock_guard lock(mutex_);
    // The record's position, handed to upstream() so that it can rewrite this record's status.
    index = requests_.size();
    requests_.push_back(record);
    changed_.notify_all();
  }
  if (name == "start") return stream(req, c);
  if (name == "POST") return upstream(req, c, query, index);
  return c.write(http::simple_response(404, "Not Found", "no such command"));
}

// Builds one stream line: a Packet whose data is compressed and flagged as archived only for
// "zlib" or "gzip" (any other name sends it raw), serialised, base64-encoded and ended with CRLF.
std::string broker::packet_line(std::uint32_t cmd, std::uint32_t request_id, const std::string& data,
                                const std::string& compression) {
  pb::common::Packet p;
  p.set_cmd(cmd);
  p.set_request_id(request_id);
  if (compression == "zlib") {
    p.set_data(zlib_compress(data));
    p.set_arhived(true);
    p.set_am(pb::common::Packet::ZLIB);
  } else if (compression == "gzip") {
    p.set_data(gzip_compress(data));
    p.set_arhived(true);
    p.set_am(pb::common::Packet::GZIP);
  } else {
    p.set_data(data);
  }
  return base64_encode(p.SerializeAsString()) + "\r\n";
}

void broker::queue(session& s, std::string bytes) {
  // While holding, bytes pile up in one string, so a later flush sends them as a single item.
  // Callers hold mutex_.
  if (s.holding) {
    s.held += bytes;
    return;
  }
  s.outgoing.push_back({std::move(bytes)});
  changed_.notify_all();
}

void broker::queue_packet(session& s, std::uint32_t cmd, std::uint32_t request_id, const std::string& data,
                          const std::string& compression) {
  queue(s, packet_line(cmd, request_id, data, compression));
}

// Points to the last stream to register, or is empty once that stream has ended.
broker::session* broker::current() { return current_.get(); }

// Takes the one-shot mode and guid under the lock, so each scripts exactly one stream. Without a
// scripted guid the guid is "guid-N-" plus 16 random hex digits.
bool broker::stream(const http::request&, http::connection& c) {
  std::vector<std::string> mode;
  auto s = std::make_shared<session>();
  {
    std::lock_guard lock(mutex_);
    mode.swap(next_mode_);
    ++streams_started_;
    s->guid = next_guid_.empty() ? "guid-" + std::to_string(++session_counter_) + "-" + random_hex(16) : next_guid_;
    next_guid_.clear();
    changed_.notify_all();
  }
  const std::string m = mode.empty() ? "normal" : mode[0];
  // Reads mode word i as a number: "mode delay_headers 250" pauses 250 ms before the headers.
  const auto arg = [&](std::size_t i, long long fallback) {
    return mode.size() > i ? std::stoll(mode[i]) : fallback;
  };

  if (m == "delay_headers") pause(c, static_cast<int>(arg(1, 1000)));
  // "mode status 502 Bad Gateway" answers 502 with reason "Bad Gateway" and an HTML body, and no
  // stream follows.
  if (m == "status") {
    std::string reason;
    for (std::size_t i = 2; i < mode.size(); ++i) reason += (i > 2 ? " " : "") + mode[i];
    c.write(http::simple_response(static_cast<int>(arg(1, 404)), reason, "<html><body>error page</body></html>",
                                  {"Connection: close"}));
    return false;
  }
  // Headers for a chunked body; every later write is a chunk of it.
  if (!c.write(http::status_head(200, "OK", {"Content-Type: text/plain", "Transfer-Encoding: chunked"})))
    return false;

  // Known before its guid leaves, as a real server's session is: a client may
  // post the moment it reads the session packet. Forgotten when the stream ends.
  // The stream that commands act on from then on too: a client that has read
  // its session packet may have the test command the stream at once.
  bool waits_for_post;
  {
    std::lock_guard lock(mutex_);
    // Registered before the guid is written, so a post that arrives as soon as the client reads it
    // finds the session.
    sessions_[s->guid] = s;
    current_ = s;
    waits_for_post = session_waits_for_post_;
  }
  // Runs on every return path. It resets current_ only if this stream is still current, so a newer
  // stream stays the target of commands.
  struct forget {
    broker& b;
    const std::shared_ptr<session>& s;
    ~forget() {
      std::lock_guard lock(b.mutex_);
      b.sessions_.erase(s->guid);
      if (b.current_ == s) b.current_.reset();
      b.changed_.notify_all();
    }
  } forget_on_return{*this, s};

  pb::common::Start start;
  start.set_guid(s->guid);
  // Command 243 with request id 0 carries the Start message holding the guid.
  const std::string session_line = packet_line(243, 0, start.SerializeAsString(), "none");
  // Puts a command 222 packet with empty data ahead of the session line, in one chunk.
  if (m == "bad_first") {
    // The session packet right behind it, in the same write, must not revive the session.
    c.write(http::chunk(packet_line(222, 0, "", "none") + session_line));
  } else if (m != "no_session") {
    c.write(http::chunk(session_line));
  }

  if (waits_for_post) {
    // The client's first post comes while its session packet is the last thing written.
    std::unique_lock lock(mutex_);
    // Polls in 20 ms steps until a post has named this guid, or the server stops, the connection
    // stops or the peer closes.
    while (posted_guids_.count(s->guid) == 0 && !shutting_down_ && !c.stopping() && !c.peer_closed())
      changed_.wait_for(lock, 20ms);
  }
  if (m == "bad_base64") c.write(http::chunk("@@@ this is ** not base64 !!!\r\n"));
  // The empty chunk ends the chunked body right after the session line.
  if (m == "end_after_session") {
    c.write(http::chunk(""));
    return false;
  }
  // Half a line, then after 100 ms a TCP reset, so the client never gets the rest.
  if (m == "reset_mid_line") {
    const std::string line = packet_line(222, 7, "payload of a line cut short", "none");
    c.write(http::chunk(line.substr(0, line.size() / 2)));
    pause(c, 100);
    c.reset();
    return false;
  }
  // 64 KiB of 'A' with no line end, over and over, until a write fails or the server stops.
  if (m == "endless_line") {
    const std::string piece(64 * 1024, 'A');
    while (!c.stopping() && c.write(http::chunk(piece))) {
    }
    return false;
  }
  if (m == "huge_line") {
    // Defaults to 32 << 20 = 33,554,432 bytes, which is 512 chunks of 64 KiB; the CRLF afterwards
    // ends the line, and the stream goes on normally.
    std::size_t left = static_cast<std::size_t>(arg(1, 32 << 20));
    const std::string piece(64 * 1024, 'A');
    while (left > 0 && !c.stopping()) {
      std::size_t n = std::min(left, piece.size());
      if (!c.write(http::chunk(std::string_view(piece).substr(0, n)))) return false;
      left -= n;
    }
    c.write(http::chunk("\r\n"));
  }
  if (m == "zip_bomb") {
    pb::common::Packet p;
    p.set_cmd(222);
    p.set_request_id(0);
    // Defaults to 80 << 20 = 83,886,080 zeros, compressed small and flagged as zlib.
    p.set_data(zlib_of_zeros(static_cast<std::size_t>(arg(1, 80LL << 20))));
    p.set_arhived(true);
    p.set_am(pb::common::Packet::ZLIB);
    c.write(http::chunk(base64_encode(p.SerializeAsString()) + "\r\n"));
  }

  {
    std::lock_guard lock(mutex_);
    changed_.notify_all();
  }

  auto last_write = std::chrono::steady_clock::now();
  bool keep_open = true;
  while (keep_open) {
    std::deque<write_item> items;
    bool mid_line;
    int heartbeat_ms;
    std::size_t rate;
    {
      std::unique_lock lock(mutex_);
      // Wakes at least every 20 ms, so heartbeats and stop or close checks run even when nothing
      // is queued.
      changed_.wait_for(lock, 20ms, [&] { return !s->outgoing.empty() || shutting_down_; });
      if (shutting_down_) break;
      // Takes every queued item at once. They are written outside the lock, so slow writes never
      // block control().
      items.swap(s->outgoing);
      // Read under the lock together with the items, so a heartbeat never splits a line that
      // "half" began.
      mid_line = !s->half_rest.empty();
      heartbeat_ms = heartbeat_ms_;
      rate = stream_rate_;
    }
    // Items already queued are still written after the peer has closed; only a round with nothing
    // to write ends the stream on close.
    if (c.stopping() || (items.empty() && c.peer_closed())) break;
    if (items.empty()) {
      // A heartbeat is a line of its own: never inside a line written in two parts.
      if (heartbeat_ms > 0 && !mid_line &&
          std::chrono::steady_clock::now() - last_write >= std::chrono::milliseconds(heartbeat_ms)) {
        if (!c.write(http::chunk("\r\n"))) break;
        last_write = std::chrono::steady_clock::now();
      }
      continue;
    }
    // A slow link: a twentieth of a second's bytes at a time.
    const auto write = [&](std::string_view bytes) {
      if (rate == 0) return c.write_chunk(bytes);
      const std::size_t slice = std::max<std::size_t>(1, rate / 20);
      for (std::size_t at = 0; at < bytes.size(); at += slice) {
        if (c.stopping() || !c.write_chunk(bytes.substr(at, slice))) return false;
        std::this_thread::sleep_for(50ms);
      }
      return true;
    };
    for (auto& item : items) {
      // The end and reset markers carry no bytes, so they skip the write and act below. Items
      // after a marker in the same batch are dropped.
      if (!item.bytes.empty() && !write(item.bytes)) {
        keep_open = false;
        break;
      }
      if (item.end) {
        c.write(http::chunk(""));
        keep_open = false;
        break;
      }
      if (item.reset) {
        c.reset();
        keep_open = false;
        break;
      }
    }
    last_write = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    // Read by the "written" command.
    written_ = last_write;
  }
  return false;
}

bool broker::upstream(const http::request& req, http::connection& c, const std::string& query,
                      std::size_t record) {
  // rn and guid default to "" when absent. The body is split on '\n' with one trailing '\r'
  // removed and blank lines skipped; lines that do not parse as a Packet are dropped.
  const auto params = query_params(query);
  const std::string rn = params.contains("rn") ? params.at("rn") : "";
  const std::string guid = params.contains("guid") ? params.at("guid") : "";

  std::vector<pb::common::Packet> packets;
  std::size_t pos = 0;
  while (pos < req.body.size()) {
    auto nl = req.body.find('\n', pos);
    std::string line = req.body.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    pos = nl == std::string::npos ? req.body.size() : nl + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    pb::common::Packet p;
    if (p.ParseFromString(base64_decode(line))) packets.push_back(std::move(p));
  }

  int delay;
  int status;
  {
    std::lock_guard lock(mutex_);
    // Packets are recorded even when the guid is unknown, each with the rn and guid of its post.
    for (const auto& p : packets)
      packets_.push_back({p.cmd(), p.request_id(), p.data(), rn, guid});
    // Inserted even for unknown guids; it is what releases a stream waiting for a post with this
    // guid.
    posted_guids_.insert(guid);
    auto it = sessions_.find(guid);
    if (it == sessions_.end()) {
      // As a real server does: what names no live session is not taken.
      ++unknown_guids_;
      // Unless a clear took the record meanwhile.
      if (record < requests_.size() && requests_[record].target == req.target) requests_[record].status = 403;
      changed_.notify_all();
      return c.write(http::simple_response(403, "Forbidden", "unknown guid"));
    }
    // Replies are queued onto the session while the lock is held, so the stream loop picks them up
    // in order.
    for (const auto& p : packets) answer(*it->second, p);
    delay = post_delay_ms_;
    status = post_status_;
    changed_.notify_all();
  }
  // The delay comes after the answers were queued, so the replies can reach the stream before this
  // POST's response does.
  if (delay > 0) pause(c, delay);
  // Any status other than 200 goes out with the reason "Refused".
  return c.write(http::simple_response(status, status == 200 ? "OK" : "Refused", ""));
}

std::vector<std::string> broker::wait_for(const std::string& what, std::size_t count, int timeout_ms) {
  std::unique_lock lock(mutex_);
  // "packets", "requests" and "streams" compare a count; anything else waits for a current
  // session. The predicate is rechecked on every notify, up to the timeout.
  auto ready = [&] {
    if (what == "packets") return packets_.size() >= count;
    if (what == "requests") return requests_.size() >= count;
    if (what == "streams") return streams_started_ >= count;
    return current_ != nullptr;  // session
  };
  if (!changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready)) return {"timeout"};
  // For a session wait the answer is its guid, otherwise "ok".
  if (what == "session") return {current_->guid};
  return {"ok"};
}

std::vector<std::string> broker::control(const std::string& line) {
  const auto w = words(line);
  if (w.empty()) return {"error empty command"};
  const std::string& cmd = w[0];
  // std::stoll throws on a non-number; the catch below turns that into an "error ..." answer.
  const auto num = [&](std::size_t i, long long fallback = 0) {
    return w.size() > i ? std::stoll(w[i]) : fallback;
  };
  // "guid my id" with n = 1 gives "my id". When fewer than n + 1 words exist, the answer is "".
  const auto text_after = [&](std::size_t n) {
    // The rest of the line after n words, spaces kept.
    std::size_t pos = 0;
    for (std::size_t i = 0; i < n; ++i) {
      pos = line.find_first_not_of(' ', pos);
      pos = line.find(' ', pos);
      if (pos == std::string::npos) return std::string();
    }
    return pos + 1 <= line.size() ? line.substr(pos + 1) : std::string();
  };

  try {
    if (cmd == "wait_packets" || cmd == "wait_requests" || cmd == "wait_streams")
      return wait_for(cmd.substr(5), static_cast<std::size_t>(num(1)), static_cast<int>(num(2, 10000)));
    if (cmd == "wait_session") return wait_for("session", 0, static_cast<int>(num(1, 10000)));

    // Every other command runs under the lock for its whole duration.
    std::lock_guard lock(mutex_);
    if (cmd == "mode") {
      next_mode_.assign(w.begin() + 1, w.end());
    } else if (cmd == "guid") {
      // "guid" alone clears the scripted guid, so the next stream makes its own.
      next_guid_ = w.size() > 1 ? text_after(1) : "";
    } else if (cmd == "heartbeat") {
      heartbeat_ms_ = static_cast<int>(num(1));
    } else if (cmd == "post_delay") {
      post_delay_ms_ = static_cast<int>(num(1));
    } else if (cmd == "session_waits_for_post") {
      // The command alone, with no number, turns waiting on.
      session_waits_for_post_ = num(1, 1) != 0;
    } else if (cmd == "unknown_guids") {
      return {std::to_string(unknown_guids_)};
    } else if (cmd == "post_status") {
      post_status_ = static_cast<int>(num(1, 200));
    } else if (cmd == "auth") {
      auth_status_ = static_cast<int>(num(1, 1));
    } else if (cmd == "compress") {
      history_compression_ = w.size() > 1 ? w[1] : "none";
    } else if (cmd == "history_end") {
      history_end_ = static_cast<std::uint32_t>(num(1));
    } else if (cmd == "history_order") {
      if (w.size() != 2 || (w[1] != "newest" && w[1] != "oldest" && w[1] != "mixed"))
        return {"error history_order newest|oldest|mixed"};
      history_order_ = w[1];
    } else if (cmd == "history_ignore") {
      history_ignored_.clear();
      for (std::size_t i = 1; i < w.size(); ++i) {
        std::string name = w[i];
        // Upper-cased so that matching ignores case.
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        history_ignored_.insert(name);
      }
    } else if (cmd == "history_spoil") {
      static const std::set<std::string> fields = {"date", "ahead", "open", "high", "low", "close", "volume"};
      if (w.size() == 1) {
        history_spoiled_.clear();
      } else {
        // "history_spoil sber close 0" appends (close, 0) to SBER's list; a bare "history_spoil"
        // clears every list.
        if (w.size() != 4 || fields.count(w[2]) == 0) return {"error history_spoil [NAME date|ahead|open|high|low|close|volume VALUE]"};
        std::string name = w[1];
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        history_spoiled_[name].emplace_back(w[2], w[3]);
      }
    } else if (cmd == "trade_spoil") {
      static const std::set<std::string> fields = {"price", "qty", "date", "ahead"};
      if (w.size() == 1) {
        trades_spoiled_.clear();
      } else {
        if (w.size() < 4 || fields.count(w[2]) == 0) return {"error trade_spoil [NAME price|qty|date|ahead VALUE...]"};
        std::string name = w[1];
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // "trade_spoil gazp price 1 2 3" replaces GAZP's price values and restarts them at the
        // first.
        trades_spoiled_[name][w[2]] = {std::vector<std::string>(w.begin() + 3, w.end()), 0};
      }
    } else if (cmd == "stream_rate") {
      // Negative rates clamp to 0, which means unlimited.
      stream_rate_ = static_cast<std::size_t>(std::max(0LL, num(1)));
    } else if (cmd == "history_unanswered") {
      // Resetting the count restarts the period from the next request.
      history_unanswered_every_ = static_cast<std::uint64_t>(std::max(0LL, num(1)));
      history_requests_counted_ = 0;
    } else if (cmd == "instrument") {
      if (w.size() < 5) return {"error instrument CODE ID DECIMALS TIMEZONE"};
      // Words come as CODE ID DECIMALS TIMEZONE and are stored in struct order: id, code,
      // decimals, timezone.
      instruments_.push_back({static_cast<std::uint32_t>(num(2)), w[1], static_cast<std::uint32_t>(num(3)),
                              static_cast<std::uint32_t>(num(4))});
    } else if (cmd == "clear") {
      // Only the records and counters are emptied; script settings and live sessions stay.
      packets_.clear();
      history_requests_.clear();
      requests_.clear();
      streams_started_ = 0;
      unknown_guids_ = 0;
    } else if (cmd == "received") {
      std::vector<std::string> out;
      // Data is written as hex, or as "-" when empty.
      for (const auto& p : packets_)
        out.push_back("packet " + std::to_string(p.cmd) + " " + std::to_string(p.request_id) + " " +
                      (p.data.empty() ? "-" : to_hex(p.data)) + " " + (p.rn.empty() ? "-" : p.rn) + " " +
                      (p.guid.empty() ? "-" : p.guid));
      return out;
    } else if (cmd == "history_requests") {
      std::vector<std::string> out;
      for (const auto& r : history_requests_)
        out.push_back("history " + std::to_string(r.request_id) + " " + (r.answered ? "answered" : "lost") + " " +
                      to_hex(r.name));
      return out;
    } else if (cmd == "history_counts") {
      std::set<std::string> names, answered;
      for (const auto& r : history_requests_) {
        names.insert(r.name);
        if (r.answered) answered.insert(r.name);
      }
      // Three numbers: all history requests, distinct names, and distinct names answered at least
      // once.
      return {std::to_string(history_requests_.size()) + " " + std::to_string(names.size()) + " " +
              std::to_string(answered.size())};
    } else if (cmd == "written") {
      // steady_clock ticks, so the value only means something when compared with other readings;
      // it stays 0 before any stream write.
      return {std::to_string(written_.time_since_epoch().count())};
    } else if (cmd == "requests") {
      std::vector<std::string> out;
      for (const auto& r : requests_)
        out.push_back("request " + r.method + " " + r.target + " " + std::to_string(r.status) + " " +
                      r.content_length + " " + std::to_string(r.body_size) + " " + to_hex(r.proxy_authorization));
      return out;
    } else {
      // Commands for the current stream.
      session* s = current();
      if (!s) return {"error no session"};
      if (cmd == "packet") {
        if (w.size() < 3) return {"error packet CMD REQUEST_ID [HEX|-] [none|zlib|gzip]"};
        // E.g. "packet 222 5 0a0b zlib"; "-" or a missing HEX word sends empty data.
        queue_packet(*s, static_cast<std::uint32_t>(num(1)), static_cast<std::uint32_t>(num(2)),
                     w.size() > 3 && w[3] != "-" ? from_hex(w[3]) : "", w.size() > 4 ? w[4] : "none");
      } else if (cmd == "line") {
        queue(*s, text_after(1) + "\r\n");
      } else if (cmd == "half") {
        if (w.size() < 3) return {"error half CMD REQUEST_ID [HEX|-]"};
        const std::string l = packet_line(static_cast<std::uint32_t>(num(1)), static_cast<std::uint32_t>(num(2)),
                                          w.size() > 3 && w[3] != "-" ? from_hex(w[3]) : "", "none");
        // Only the first half is queued; the second waits in half_rest for "rest", and heartbeats
        // are held back until then.
        queue(*s, l.substr(0, l.size() / 2));
        s->half_rest = l.substr(l.size() / 2);
      } else if (cmd == "rest") {
        queue(*s, s->half_rest);
        s->half_rest.clear();
      } else if (cmd == "hold") {
        s->holding = true;
      } else if (cmd == "flush") {
        s->holding = false;
        // Held bytes go out as one item, then holding is off for later bytes.
        queue(*s, std::move(s->held));
        s->held.clear();
      } else if (cmd == "tick") {
        // Pushes quotes and trades for every subscribed instrument onto the current stream.
        push_quotes(*s, quote_subscriptions_);
        push_trades(*s, trade_subscriptions_);
      } else if (cmd == "forget") {
        // The server has dropped the session; its stream has not ended yet.
        sessions_.erase(s->guid);
      } else if (cmd == "end") {
        // The stream writes the final empty chunk when it reaches this item, then ends.
        s->outgoing.push_back({"", true, false});
        changed_.notify_all();
      } else if (cmd == "reset") {
        // The stream resets its TCP connection when it reaches this item.
        s->outgoing.push_back({"", false, true});
        changed_.notify_all();
      } else {
        return {"error unknown command " + cmd};
      }
    }
  } catch (const std::exception& e) {
    // Any exception thrown by a command, such as a bad number, becomes a one-line "error" answer.
    return {std::string("error ") + e.what()};
  }
  return {"ok"};
}

}  // namespace fakes
