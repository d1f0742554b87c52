// A stand-in for the HTTP layer's request: see scripted_request.h.

#include "scripted_request.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/http/request.h"

namespace fuzz {

namespace {

struct stream_script {
  std::string body;
  std::vector<std::size_t> reads;
  std::size_t handed = 0;  // bytes of body handed out
  std::size_t read_index = 0;
  std::size_t chunk_left = 0;  // bytes of the current read still to take
  bool done = false;           // the body is out or the stream was cancelled
};

std::mutex g_mutex;
std::condition_variable g_changed;
std::shared_ptr<stream_script> g_next;     // for the next stream request
std::shared_ptr<stream_script> g_current;  // the one being read

}  // namespace

void script_stream(std::string body, std::vector<std::size_t> reads) {
  auto script = std::make_shared<stream_script>();
  script->body = std::move(body);
  script->reads = reads.empty() ? std::vector<std::size_t>{4096} : std::move(reads);
  std::lock_guard lock(g_mutex);
  g_next = std::move(script);
  g_current.reset();
}

bool wait_stream_done(std::chrono::milliseconds timeout) {
  std::unique_lock lock(g_mutex);
  return g_changed.wait_for(lock, timeout, [] { return g_current && g_current->done; });
}

}  // namespace fuzz

namespace lumero::platform::http {

struct request::state {
  std::shared_ptr<fuzz::stream_script> stream;  // null for an upstream POST
  bool sent = false;
  std::atomic<bool> cancelled{false};
  std::string reason = "OK";
};

request::request(const settings&, std::string, const target& where) : s_(std::make_unique<state>()) {
  if (where.object.find("command=start") == std::string::npos) return;
  std::lock_guard lock(fuzz::g_mutex);
  // A session opened after the scripted one reads an empty stream.
  s_->stream = fuzz::g_next ? std::move(fuzz::g_next) : std::make_shared<fuzz::stream_script>();
  fuzz::g_current = s_->stream;
}

request::~request() = default;

void request::set_proxy_credentials(const std::string&, const std::string&) {}

bool request::send(const std::vector<std::string>&, std::string_view) {
  std::lock_guard lock(fuzz::g_mutex);
  if (s_->cancelled) return false;
  s_->sent = true;
  return true;
}

int request::status() const { return s_->sent ? 200 : 0; }

const std::string& request::reason() const { return s_->reason; }

long request::available() { return available(std::chrono::milliseconds::max()); }

long request::available(std::chrono::milliseconds max_wait) {
  std::unique_lock lock(fuzz::g_mutex);
  if (s_->cancelled) return -1;
  if (!s_->stream) return 0;  // an upstream answer: empty
  fuzz::stream_script& script = *s_->stream;
  if (script.chunk_left == 0 && script.handed < script.body.size()) {
    const std::size_t i = std::min(script.read_index++, script.reads.size() - 1);
    script.chunk_left = std::min(std::max<std::size_t>(script.reads[i], 1), script.body.size() - script.handed);
  }
  if (script.chunk_left > 0) return static_cast<long>(script.chunk_left);
  if (!script.done) {
    script.done = true;
    fuzz::g_changed.notify_all();
  }
  // The body is out: the stream stays open and quiet, as a live one does.
  fuzz::g_changed.wait_for(lock, std::min(max_wait, std::chrono::milliseconds(50)), [&] { return s_->cancelled.load(); });
  return s_->cancelled ? -1 : still_waiting;
}

std::size_t request::read(char* buffer, std::size_t size) {
  std::lock_guard lock(fuzz::g_mutex);
  if (s_->cancelled || !s_->stream) return 0;
  fuzz::stream_script& script = *s_->stream;
  const std::size_t n = std::min(size, script.chunk_left);
  std::memcpy(buffer, script.body.data() + script.handed, n);
  script.handed += n;
  script.chunk_left -= n;
  return n;
}

int request::error() const { return s_->cancelled ? error_cancelled : error_none; }

std::string request::error_text() const { return s_->cancelled ? "cancelled" : ""; }

void request::cancel() noexcept {
  std::lock_guard lock(fuzz::g_mutex);
  s_->cancelled = true;
  if (s_->stream) s_->stream->done = true;
  fuzz::g_changed.notify_all();
}

void request::close() noexcept { cancel(); }

}  // namespace lumero::platform::http
