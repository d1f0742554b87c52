#include "dbc_feeder.h"

#include <cstdio>
#include <new>

#include "dbc_quote.h"
#include "quote_time_zone.h"

namespace quillon::dbc {

namespace {
// How long one pass waits for the sockets: the longest a stop request waits to be seen.
constexpr int kPassWaitMs = 10;
}  // namespace

CDBCFeeder::CDBCFeeder(feeder_settings settings)
    : server_(std::move(settings.address), settings.port, settings.limits),
      quote_zone_(ReadQuoteTimeZone()),
      thread_(std::make_unique<orvane::Threads::TThread<CDBCFeeder, &CDBCFeeder::ThreadMain>>(this)) {}

CDBCFeeder::~CDBCFeeder() {
  thread_->Stop();
  thread_.reset();
  server_.close();
}

int CDBCFeeder::Start() {
  // A run that was asked to stop, or that could not listen, may still be
  // ending: wait for it, then start anew.
  if (thread_->IsStopping()) thread_->Stop();
  thread_->Run();
  return 1;
}

int CDBCFeeder::Stop() {
  thread_->RequestStop();
  return 1;
}

int CDBCFeeder::SendQuote(const DBCQuoteRec* quote) {
  if (quote == nullptr) return 0;
  server_.send_quote(quote_fields_of(*quote, quote_zone_));
  return 1;
}

int CDBCFeeder::SetCallback(IDBCFeederCB* callback) {
  callback_.store(callback);
  return 1;
}

void CDBCFeeder::Release() {
  thread_->Stop();
  delete this;
}

void CDBCFeeder::ThreadMain(orvane::Threads::ITTHread* thread) {
  error_text_[0] = '\0';
  std::string error;
  if (!server_.open(error)) {
    std::snprintf(error_text_, sizeof error_text_, "%s", error.c_str());
    // This run is ending: a Start made while the host handles the error
    // waits for it and runs anew instead of taking it for a running server.
    thread->Stop();
    CallHost({{host_event::kind::error, error}});
    return;
  }
  host_events events;
  while (!thread->IsStopping()) {
    server_.pass(kPassWaitMs, events);
    CallHost(events);
    events.clear();
  }
  server_.close();
}

void CDBCFeeder::CallHost(const host_events& events) {
  IDBCFeederCB* const callback = callback_.load();
  if (callback == nullptr) return;
  for (const host_event& e : events) {
    switch (e.what) {
      case host_event::kind::subscribe:
        callback->OnSubscribe(e.text.c_str());
        break;
      case host_event::kind::unsubscribe:
        callback->OnUnsubscribe(e.text.c_str());
        break;
      case host_event::kind::error:
        callback->OnError(e.text.c_str());
        break;
    }
  }
}

}  // namespace quillon::dbc

extern "C" __attribute__((visibility("default"))) IDBCFeeder* NewDBCFeeder() {
  try {
    return new quillon::dbc::CDBCFeeder();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
