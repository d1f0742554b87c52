#include "dbc_feeder.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "dbc_quote.h"
#include "quote_time_zone.h"

namespace quillon::dbc {

namespace {
// How long one pass waits for the sockets: the longest a stop request waits to be seen.
constexpr int kPassWaitMs = 10;
}  // namespace

feeder_core::feeder_core(feeder_settings settings)
    : server(std::move(settings.address), settings.port, settings.limits), quote_zone(ReadQuoteTimeZone()) {}

void feeder_core::hold_for_run() {
  std::lock_guard<std::mutex> hold(hold_mutex_);
  run_hold_ = shared_from_this();
}

void feeder_core::drop_hold() { take_hold(); }

std::shared_ptr<feeder_core> feeder_core::take_hold() {
  std::lock_guard<std::mutex> hold(hold_mutex_);
  return std::move(run_hold_);
}

void feeder_core::ThreadMain(orvane::Threads::ITTHread* thread) {
  serve(thread);
  // The last step: when the feeder was released while this run was still
  // busy, this frees the core, so nothing of it may be touched after.
  const std::shared_ptr<feeder_core> last = take_hold();
}

void feeder_core::serve(orvane::Threads::ITTHread* thread) {
  error_text_[0] = '\0';
  std::string error;
  if (!server.open(error)) {
    std::snprintf(error_text_, sizeof error_text_, "%s", error.c_str());
    // This run is ending: a Start made while the host handles the error
    // waits for it and runs anew instead of taking it for a running server.
    thread->Stop();
    call_host({{host_event::kind::error, error}});
    return;
  }
  host_events events;
  while (!thread->IsStopping()) {
    server.pass(kPassWaitMs, events);
    call_host(events);
    events.clear();
  }
  server.close();
}

void feeder_core::call_host(const host_events& events) {
  for (const host_event& e : events) {
    // Read for every call: a host that took too long may have released the feeder meanwhile.
    IDBCFeederCB* const host = callback.load();
    if (host == nullptr) return;
    switch (e.what) {
      case host_event::kind::subscribe:
        host->OnSubscribe(e.text.c_str());
        break;
      case host_event::kind::unsubscribe:
        host->OnUnsubscribe(e.text.c_str());
        break;
      case host_event::kind::error:
        host->OnError(e.text.c_str());
        break;
    }
  }
}

CDBCFeeder::CDBCFeeder(feeder_settings settings)
    : core_(std::make_shared<feeder_core>(settings)),
      thread_(std::make_unique<orvane::Threads::TThread<feeder_core, &feeder_core::ThreadMain>>(core_.get())) {
  thread_->SetStopWait(settings.stop_wait_ms);
}

CDBCFeeder::~CDBCFeeder() {
  thread_->Stop();
  core_->callback.store(nullptr);
  // A thread that did not stop in time keeps the core and lets go of it when
  // it ends; otherwise no run is left to take over the hold.
  if (!thread_->IsRunning()) core_->drop_hold();
  thread_.reset();
}

int CDBCFeeder::Start() {
  // A run that was asked to stop, or that could not listen, may still be
  // ending: wait for it, then start anew.
  if (thread_->IsStopping()) thread_->Stop();
  core_->hold_for_run();
  thread_->Run();
  return 1;
}

int CDBCFeeder::Stop() {
  thread_->RequestStop();
  return 1;
}

int CDBCFeeder::SendQuote(const DBCQuoteRec* quote) {
  if (quote == nullptr) return 0;
  const std::optional<quote_fields> fields = quote_fields_of(*quote, core_->quote_zone);
  if (!fields) return 0;
  core_->server.send_quote(*fields);
  return 1;
}

int CDBCFeeder::SetCallback(IDBCFeederCB* callback) {
  core_->callback.store(callback);
  return 1;
}

void CDBCFeeder::Release() { delete this; }

}  // namespace quillon::dbc

extern "C" __attribute__((visibility("default"))) IDBCFeeder* NewDBCFeeder() {
  quillon::dbc::feeder_settings settings;
  // Another port only where QUILLON_DBC_PORT names one: test servers run side by side.
  if (const char* text = std::getenv("QUILLON_DBC_PORT")) {
    unsigned port = 0;
    const char* end = text + std::strlen(text);
    const auto read = std::from_chars(text, end, port);
    if (read.ec == std::errc() && read.ptr == end && port > 0 && port < 65536)
      settings.port = static_cast<std::uint16_t>(port);
  }
  try {
    return new quillon::dbc::CDBCFeeder(std::move(settings));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
