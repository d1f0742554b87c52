/*
 * Sends one HTTP request through a libcurl easy handle run by its own multi handle, so the network
 * work happens on the caller's thread in short polls. The constructor checks the address and proxy
 * and sets up the handle. send starts the transfer and pumps until the response headers arrive;
 * available then pumps until body bytes are buffered, the transfer ends or a deadline passes, and
 * read takes the bytes out. The curl callbacks fill the shared state and pause curl when the
 * buffer is full. cancel may come from any thread, and close waits for the blocking call before it
 * frees the handles.
 */
#include "platform/http/request.h"

#include "parsed_url.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>

namespace lumero::platform::http {

namespace {

using clock = std::chrono::steady_clock;

// A cancel is seen within this time even when curl has nothing to do.
constexpr int poll_slice_ms = 100;
// curl hands over at most this much per write; the buffer must hold one piece.
constexpr std::size_t min_receive_buffer = 2 * CURL_MAX_WRITE_SIZE;
// curl's largest receive size.
constexpr std::size_t max_curl_buffer = 512 * 1024;

// Runs curl_global_init once per process, before the first request makes a handle, whichever
// thread constructs that request.
void global_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

// The address's own handle with the object as its path and query: libcurl
// resolves the object as a URL relative to it, which keeps the object's bytes
// (setting the parts alone would change the case of its %XX). Null when that
// would leave the address's host (an object that begins with "//").
CURLU* url_of(const target& where) {
  std::string object = where.object;
  // An empty object becomes "/", and "a?b" becomes "/a?b".
  if (object.empty() || object.front() != '/') object.insert(0, 1, '/');
  if (object.starts_with("//")) return nullptr;
  CURLU* url = curl_url_dup(where.where.url()->handle);
  if (url == nullptr) return nullptr;
  if (curl_url_set(url, CURLUPART_URL, object.c_str(), 0) != CURLUE_OK) {
    curl_url_cleanup(url);
    return nullptr;
  }
  return url;
}

// A proxy's URL as libcurl read it through the same parser as every other
// address; nullopt with the reason when it cannot be used.
std::optional<std::string> proxy_url(const std::string& text, std::string& reason) {
  const parsed_address parsed = parse_address(text);
  if (parsed.problem != address_problem::none) {
    reason = "the proxy's address cannot be used: " + parsed.reason;
    return std::nullopt;
  }
  char* url = nullptr;
  if (curl_url_get(parsed.where.url()->handle, CURLUPART_URL, &url, 0) != CURLUE_OK || url == nullptr) {
    reason = "the proxy's address cannot be used";
    return std::nullopt;
  }
  std::string kept(url);
  curl_free(url);
  return kept;
}

}  // namespace

// Owned through s_ on the heap, so the pointers given to curl (callback data, error buffer, header
// list, body) keep one address for as long as the handles live.
struct request::state {
  settings config;
  std::string method;
  CURLU* url = nullptr;
  std::string proxy;
  // Why the request cannot be sent at all; empty when it can.
  std::string unusable;

  // Guards the handles against close() while cancel() wakes a waiting call.
  std::mutex handles_mutex;
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  // Held by the caller's blocking operations, so close() waits for them.
  std::mutex busy;
  std::atomic<bool> cancelled{false};

  curl_slist* header_list = nullptr;
  std::string body;
  std::string proxy_user, proxy_password;
  // True while easy sits in multi; close and a repeated send take it out first.
  bool in_multi = false;

  // Response.
  int status = 0;
  std::string reason;
  bool headers_done = false;
  bool done = false;
  CURLcode result = CURLE_OK;
  std::string buffer;
  // Bytes before buffer_head have already been read. on_body drops them only when it next appends,
  // so read never moves data.
  std::size_t buffer_head = 0;
  // Set when on_body refused a piece; pump resumes curl once reading brings the buffer below half
  // its capacity.
  bool paused = false;
  clock::time_point last_activity;

  int error = error_none;
  std::string error_message;
  char curl_error[CURL_ERROR_SIZE] = {};

  std::size_t buffered() const { return buffer.size() - buffer_head; }
  std::size_t capacity() const { return std::max(config.receive_buffer, min_receive_buffer); }

  void fail(int code, std::string text) {
    error = code;
    error_message = std::move(text);
  }

  // Called by curl for each header line, including the status line and the blank line that ends
  // each block. A status that from_chars cannot read stays 0, and like any status outside 100-199
  // it ends the headers at the blank line.
  static size_t on_header(char* data, size_t size, size_t count, void* self) {
    auto* s = static_cast<state*>(self);
    const std::string_view line(data, size * count);
    s->last_activity = clock::now();
    if (line.starts_with("HTTP/")) {
      // "HTTP/1.1 404 Not Found"
      s->headers_done = false;
      // Each status line starts a new block. After "HTTP/1.1 100 Continue", the final status line
      // clears status and reason before reading its own. from_chars keeps only the leading digits,
      // so "404 Not Found" gives 404.
      s->status = 0;
      s->reason.clear();
      auto sp = line.find(' ');
      if (sp != std::string_view::npos) {
        auto rest = line.substr(sp + 1);
        std::from_chars(rest.data(), rest.data() + rest.size(), s->status);
        auto sp2 = rest.find(' ');
        if (sp2 != std::string_view::npos) {
          auto text = rest.substr(sp2 + 1);
          while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
          s->reason.assign(text);
        }
      }
    } else if (line == "\r\n" || line == "\n") {
      // An interim 1xx block is followed by the real one.
      if (s->status >= 200 || s->status < 100) s->headers_done = true;
    }
    return size * count;
  }

  static size_t on_body(char* data, size_t size, size_t count, void* self) {
    auto* s = static_cast<state*>(self);
    const size_t n = size * count;
    // An empty buffer always takes the piece, so a lone piece is never refused. A non-empty buffer
    // that would pass capacity pauses curl, which holds the piece and delivers it again after
    // CURLPAUSE_CONT.
    if (s->buffered() > 0 && s->buffered() + n > s->capacity()) {
      s->paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    if (s->buffer_head > 0) {
      s->buffer.erase(0, s->buffer_head);
      s->buffer_head = 0;
    }
    s->buffer.append(data, n);
    s->last_activity = clock::now();
    return n;
  }

  void collect_messages() {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
        done = true;
        result = msg->data.result;
      }
    }
  }

  // One round of work: let curl move data, then wait for the socket, a
  // wake-up or the end of the slice. False when the request may not go on.
  bool pump(bool for_headers, clock::time_point until) {
    if (cancelled.load()) {
      fail(error_cancelled, "cancelled");
      return false;
    }
    // Resuming only below half capacity leaves room for the next pieces, so curl is not paused
    // again after every small read.
    if (paused && buffered() < capacity() / 2) {
      paused = false;
      curl_easy_pause(easy, CURLPAUSE_CONT);
    }
    int running = 0;
    curl_multi_perform(multi, &running);
    collect_messages();
    if (done || (for_headers ? headers_done : buffered() > 0)) return true;

    const auto idle = clock::now() - last_activity;
    if (idle >= config.receive_timeout) {
      fail(error_timeout, "no data within the receive timeout");
      return false;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(config.receive_timeout - idle);
    // duration_cast truncates, so the +1 lets the poll end just after the timeout rather than just
    // before it. Example: with 250 ms left it waits one 100 ms slice; with 40 ms left it waits 41
    // ms.
    long long wait_ms = std::min<long long>(left.count() + 1, poll_slice_ms);
    if (until != clock::time_point::max()) {
      const auto to_until = std::chrono::duration_cast<std::chrono::milliseconds>(until - clock::now()).count();
      wait_ms = std::max<long long>(0, std::min<long long>(wait_ms, to_until + 1));
    }
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait_ms), nullptr);
    return true;
  }

  void finish_with_error() {
    if (result == CURLE_OK) return;
    const char* text = curl_error[0] ? curl_error : curl_easy_strerror(result);
    fail(static_cast<int>(result), text);
  }
};

// Failures are recorded rather than thrown. send repeats an address error, and missing handles
// read as cancelled unless an error is already set.
request::request(const settings& config, std::string method, const target& where)
    : s_(std::make_unique<state>()) {
  global_init_once();
  s_->config = config;
  s_->method = std::move(method);
  s_->easy = curl_easy_init();
  s_->multi = curl_multi_init();
  if (!s_->easy || !s_->multi) {
    s_->fail(CURLE_OUT_OF_MEMORY, "cannot create the request");
    return;
  }
  if (!where.where.url()) {
    s_->unusable = "the address cannot be used";
  } else if (s_->url = url_of(where); s_->url == nullptr) {
    s_->unusable = "the address cannot be used with " + where.object;
  }
  if (s_->config.proxy && !s_->config.proxy->empty()) {
    if (const auto proxy = proxy_url(*s_->config.proxy, s_->unusable)) s_->proxy = *proxy;
  }
  if (!s_->unusable.empty()) {
    s_->fail(error_address, s_->unusable);
    return;
  }
  CURL* e = s_->easy;
  curl_easy_setopt(e, CURLOPT_CURLU, s_->url);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_USERAGENT, s_->config.user_agent.c_str());
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(s_->config.connect_timeout.count()));
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, s_->curl_error);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &state::on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, s_.get());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &state::on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, s_.get());
  // Each socket read takes up to this much: a fast stream is collected in a
  // few large reads rather than many small ones.
  const std::size_t receive_size =
      std::clamp(s_->capacity() / 2, static_cast<std::size_t>(CURL_MAX_WRITE_SIZE), max_curl_buffer);
  // Example: a receive_buffer of 1 MiB gives half of capacity, 512 KiB, which is the upper bound.
  // A small receive_buffer raises capacity to min_receive_buffer, whose half is
  // CURL_MAX_WRITE_SIZE.
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, static_cast<long>(receive_size));
  // The proxy's CONNECT reply never reaches on_header, so its 200 cannot pass for the server's
  // status. send reads a refused tunnel from CURLINFO_HTTP_CONNECTCODE instead.
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // An empty proxy setting leaves proxy as "", which libcurl takes as no proxy at all, environment
  // variables included.
  if (s_->config.proxy) curl_easy_setopt(e, CURLOPT_PROXY, s_->proxy.c_str());
  if (!s_->config.ca_file.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, s_->config.ca_file.c_str());
  if (s_->config.insecure) {
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 0L);
  }
  // Any other method goes out as written through CUSTOMREQUEST, and send still attaches the body
  // for it.
  if (s_->method == "POST") {
    curl_easy_setopt(e, CURLOPT_POST, 1L);
  } else if (s_->method == "GET") {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, s_->method.c_str());
  }
}

request::~request() { close(); }

void request::set_proxy_credentials(const std::string& user, const std::string& password) {
  std::lock_guard busy(s_->busy);
  s_->proxy_user = user;
  s_->proxy_password = password;
}

bool request::send(const std::vector<std::string>& headers, std::string_view body) {
  state& s = *s_;
  std::lock_guard busy(s.busy);
  if (!s.easy || !s.multi) {
    if (s.error == error_none) s.fail(error_cancelled, "cancelled");
    return false;
  }
  if (s.cancelled.load()) {
    s.fail(error_cancelled, "cancelled");
    return false;
  }
  if (!s.unusable.empty()) {
    s.fail(error_address, s.unusable);
    return false;
  }
  // Taking the handle out here and adding it again below starts a fresh transfer when send is
  // called again.
  if (s.in_multi) {
    curl_multi_remove_handle(s.multi, s.easy);
    s.in_multi = false;
  }
  s.status = 0;
  s.reason.clear();
  s.headers_done = false;
  s.done = false;
  s.result = CURLE_OK;
  s.buffer.clear();
  s.buffer_head = 0;
  s.paused = false;
  s.error = error_none;
  s.error_message.clear();
  s.curl_error[0] = 0;

  curl_slist_free_all(s.header_list);
  s.header_list = nullptr;
  // The list is rebuilt on each send. The old one was freed just above, and this one stays until
  // the next send or close frees it.
  for (const auto& h : headers) s.header_list = curl_slist_append(s.header_list, h.c_str());
  // No "Expect: 100-continue": the body goes out at once.
  s.header_list = curl_slist_append(s.header_list, "Expect:");
  curl_easy_setopt(s.easy, CURLOPT_HTTPHEADER, s.header_list);

  if (s.method != "GET") {
    s.body.assign(body);
    // The size is set before the data, so curl takes the length from it instead of looking for a
    // terminating zero, and zero bytes in the body go out too. The data is not copied, so s.body
    // must hold it.
    curl_easy_setopt(s.easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(s.body.size()));
    curl_easy_setopt(s.easy, CURLOPT_POSTFIELDS, s.body.data());
  }
  if (!s.proxy_user.empty() || !s.proxy_password.empty()) {
    curl_easy_setopt(s.easy, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(s.easy, CURLOPT_PROXYUSERNAME, s.proxy_user.c_str());
    curl_easy_setopt(s.easy, CURLOPT_PROXYPASSWORD, s.proxy_password.c_str());
  }

  if (curl_multi_add_handle(s.multi, s.easy) != CURLM_OK) {
    s.fail(CURLE_FAILED_INIT, "cannot start the request");
    return false;
  }
  s.in_multi = true;
  s.last_activity = clock::now();

  while (!s.headers_done && !s.done) {
    if (!s.pump(true, clock::time_point::max())) return false;
  }
  // True means the status and reason are known; body bytes may still be on the way and come
  // through available and read.
  if (s.headers_done) return true;

  // A proxy that refuses the tunnel of a secure request answers before any
  // response of the server exists.
  long connect_code = 0;
  curl_easy_getinfo(s.easy, CURLINFO_HTTP_CONNECTCODE, &connect_code);
  if (connect_code == 407) {
    s.status = 407;
    s.reason = "Proxy Authentication Required";
    s.headers_done = true;
    return true;
  }
  s.finish_with_error();
  if (s.error == error_none) s.fail(CURLE_GOT_NOTHING, "no response");
  return false;
}

int request::status() const { return s_->status; }

const std::string& request::reason() const { return s_->reason; }

long request::available() { return available(std::chrono::milliseconds::max()); }

long request::available(std::chrono::milliseconds max_wait) {
  state& s = *s_;
  const auto now = clock::now();
  // A wait of a year or more counts as no deadline, since now plus milliseconds::max would
  // overflow.
  const auto until = max_wait >= std::chrono::hours(24 * 365) ? clock::time_point::max() : now + max_wait;
  std::lock_guard busy(s.busy);
  if (!s.easy || !s.multi || !s.in_multi) {
    if (s.error == error_none) s.fail(error_cancelled, "cancelled");
    return -1;
  }
  for (;;) {
    // Buffered bytes are reported first, even after the end, and 0 means a clean end. The deadline
    // is checked last, so a zero wait still reports data and the end.
    if (s.buffered() > 0) return static_cast<long>(s.buffered());
    if (s.done) {
      if (s.result == CURLE_OK) return 0;
      s.finish_with_error();
      return -1;
    }
    if (clock::now() >= until) return still_waiting;
    if (!s.pump(false, until)) return -1;
  }
}

// Takes only what is already buffered and never pumps. It returns 0 when nothing is buffered, and
// a short read leaves the rest for the next call.
std::size_t request::read(char* buffer, std::size_t size) {
  state& s = *s_;
  std::lock_guard busy(s.busy);
  const std::size_t n = std::min(size, s.buffered());
  std::memcpy(buffer, s.buffer.data() + s.buffer_head, n);
  s.buffer_head += n;
  if (s.buffer_head == s.buffer.size()) {
    s.buffer.clear();
    s.buffer_head = 0;
  }
  return n;
}

int request::error() const { return s_->error; }

std::string request::error_text() const { return s_->error_message; }

void request::cancel() noexcept {
  // The flag is set before the wakeup, so the woken pump sees it. Only handles_mutex is taken,
  // which keeps close from freeing multi meanwhile, so cancel works while another thread blocks in
  // send or available holding busy.
  s_->cancelled.store(true);
  std::lock_guard handles(s_->handles_mutex);
  if (s_->multi) curl_multi_wakeup(s_->multi);
}

void request::close() noexcept {
  if (!s_) return;
  cancel();
  // The cancel above makes a blocking send or available return, so taking busy waits for that call
  // to end, not for the whole transfer.
  std::lock_guard busy(s_->busy);
  std::lock_guard handles(s_->handles_mutex);
  // The easy handle leaves the multi handle before either is cleaned up, and the url goes after
  // the easy handle that uses it. The nulls make a later close, such as the one from the
  // destructor, do nothing.
  if (s_->multi && s_->easy && s_->in_multi) curl_multi_remove_handle(s_->multi, s_->easy);
  s_->in_multi = false;
  if (s_->easy) curl_easy_cleanup(s_->easy);
  if (s_->multi) curl_multi_cleanup(s_->multi);
  curl_url_cleanup(s_->url);
  s_->easy = nullptr;
  s_->multi = nullptr;
  s_->url = nullptr;
  curl_slist_free_all(s_->header_list);
  s_->header_list = nullptr;
}

}  // namespace lumero::platform::http
