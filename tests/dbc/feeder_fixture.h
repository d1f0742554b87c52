#pragma once
// A quote server on a free loopback port with a host that records its calls,
// and the small waits the server tests share.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dbc_feeder.h"
#include "fake_dbc_client.h"

namespace quillon::dbc::test {

using namespace std::chrono_literals;

// Polls a condition until it holds or the time runs out.
inline bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

class recording_host : public IDBCFeederCB {
 public:
  std::function<void(const char*)> on_subscribe;  // runs on the server thread
  std::function<void(const char*)> on_error;      // runs on the server thread, after the error is recorded

  int OnSubscribe(const char* symbol) override {
    if (on_subscribe) on_subscribe(symbol);
    record(subscribed_, symbol);
    return 1;
  }
  int OnUnsubscribe(const char* symbol) override {
    record(unsubscribed_, symbol);
    return 1;
  }
  int OnError(const char* text) override {
    record(errors_, text);
    if (on_error) on_error(text);
    return 1;
  }

  std::vector<std::string> subscribed() const { return copy(subscribed_); }
  std::vector<std::string> unsubscribed() const { return copy(unsubscribed_); }
  std::vector<std::string> errors() const { return copy(errors_); }

 private:
  void record(std::vector<std::string>& list, const char* text) {
    std::lock_guard<std::mutex> hold(mutex_);
    list.emplace_back(text != nullptr ? text : "(null)");
  }
  std::vector<std::string> copy(const std::vector<std::string>& list) const {
    std::lock_guard<std::mutex> hold(mutex_);
    return list;
  }

  std::vector<std::string> subscribed_, unsubscribed_, errors_;
  mutable std::mutex mutex_;
};

struct feeder_release {
  void operator()(CDBCFeeder* f) const { f->Release(); }
};
using feeder_ptr = std::unique_ptr<CDBCFeeder, feeder_release>;

inline feeder_ptr make_feeder(std::uint16_t port = 0, server_limits limits = {}) {
  feeder_settings settings;
  settings.port = port;
  settings.limits = limits;
  return feeder_ptr(new CDBCFeeder(settings));
}

// Starts the server and waits until it listens; the port it listens on.
inline std::uint16_t start_listening(CDBCFeeder& feeder) {
  feeder.Start();
  std::uint16_t port = 0;
  eventually([&] { return (port = feeder.ListeningPort()) != 0; });
  return port;
}

inline DBCQuoteRec quote_of(const char* symbol, float price, std::int32_t volume = 10, std::int32_t time = 1717243200) {
  DBCQuoteRec rec{};
  for (float& p : rec.prices) p = price;
  rec.volume = volume;
  std::snprintf(rec.symbol, sizeof rec.symbol, "%s", symbol);
  rec.time = time;
  return rec;
}

// Sends quotes from a thread of its own, one every interval, until it goes.
class quote_pump {
 public:
  quote_pump(CDBCFeeder& feeder, std::string symbol, std::chrono::microseconds interval)
      : thread_([this, &feeder, symbol, interval] {
          DBCQuoteRec rec = quote_of(symbol.c_str(), 101.25f);
          while (!stop_.load()) {
            feeder.SendQuote(&rec);
            sent_.fetch_add(1);
            std::this_thread::sleep_for(interval);
          }
        }) {}
  ~quote_pump() {
    stop_ = true;
    thread_.join();
  }
  long sent() const { return sent_.load(); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<long> sent_{0};
  std::thread thread_;
};

// Subscribes a client to a symbol and reads the status reply; its sequence number.
inline std::uint32_t subscribe(fakes::dbc_client& client, const char* symbol, std::uint8_t flag = 0) {
  client.send_instrument(symbol, flag);
  const auto reply = client.read_frame();
  if (!reply) throw std::runtime_error("no status reply");
  return fakes::parse_status_reply(*reply);
}

}  // namespace quillon::dbc::test
