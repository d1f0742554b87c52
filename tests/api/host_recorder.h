/*
 * Records the library's callbacks for tests. Each IGelvoCB callback appends a text event such as
 * "quote SBER" to one ordered list. For quotes, trades and candle answers it first stores a copy
 * of the record under the same mutex, so a test woken by the event already finds the copy. add()
 * wakes every waiter and then, after the lock is released, runs on_event; the callback then runs
 * its own hook. The accessors return copies taken under the lock. The two wait methods block on
 * one condition variable until their predicate holds or the timeout passes.
 */
#pragma once
// The host's side for tests: records every callback in order, copies what the
// callbacks point to, and lets a test wait for what it expects. Hooks run
// inside the callback, after it has been recorded.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "gelvo/IGelvo.h"

namespace api_test {

// One OnHistory call. candles holds a copy of the records, count is the count as passed,
// null_candles marks a null array, and user is the userData value.
struct history_answer {
  std::vector<Gelvo::CandleRec> candles;
  int count = 0;
  bool null_candles = false;
  int user = 0;
};

// Pairs a callback's name with a by-value copy of its record, so the record outlives the pointer
// the callback received.
struct named_quote {
  std::string name;
  Gelvo::QuoteRec quote;
};

struct named_trade {
  std::string name;
  Gelvo::TradeRec trade;
};

class host_recorder final : public Gelvo::IGelvoCB {
 public:
  // The hooks run on the thread making the callback, after the event has been recorded and the
  // lock released, so a hook may call the accessors. on_quote, on_trade and on_history get the
  // library's pointers, not the stored copies.
  std::function<void()> on_connected;
  std::function<void(const char*)> on_disconnected;
  std::function<void(const Gelvo::QuoteRec*)> on_quote;
  std::function<void(const Gelvo::TradeRec*)> on_trade;
  std::function<void(const Gelvo::CandleRec*, int, int)> on_history;
  // Runs inside every callback, with its event, before the hook of that callback.
  std::function<void(const std::string&)> on_event;

  void OnConnected() override {
    add("connected");
    if (on_connected) on_connected();
  }
  void OnDisconnected(const char* text) override {
    add("disconnected " + std::string(text));
    if (on_disconnected) on_disconnected(text);
  }
  void OnQuote(const char* name, const Gelvo::QuoteRec* quote) override {
    {
      std::lock_guard lock(mutex_);
      // The copy is stored before add(), so a test woken by the "quote" event already sees the
      // record in quotes().
      quotes_.push_back({name, *quote});
    }
    add("quote " + std::string(name));
    if (on_quote) on_quote(quote);
  }
  void OnTrade(const char* name, const Gelvo::TradeRec* trade) override {
    {
      std::lock_guard lock(mutex_);
      trades_.push_back({name, *trade});
    }
    add("trade " + std::string(name));
    if (on_trade) on_trade(trade);
  }
  void OnHistory(const Gelvo::CandleRec* candles, int count, int userData) override {
    {
      std::lock_guard lock(mutex_);
      history_answer answer;
      // Records are copied only from a non-null array, while count is kept as passed. For example,
      // (nullptr, 0, 5) stores an empty candles list, count 0, null_candles true and user 5, and
      // records "history 5".
      if (candles) answer.candles.assign(candles, candles + count);
      answer.count = count;
      answer.null_candles = candles == nullptr;
      answer.user = userData;
      histories_.push_back(std::move(answer));
    }
    add("history " + std::to_string(userData));
    if (on_history) on_history(candles, count, userData);
  }
  // These events are recorded only and have no hook; the instrument event lists code, decimals, id
  // and winTimezone in parameter order.
  void OnAuthorization(int status) override { add("authorization " + std::to_string(status)); }
  void OnSearchIssue(const char* code) override { add("search " + std::string(code)); }
  void OnInstrument(const char* code, int decimals, int id, int winTimezone) override {
    add("instrument " + std::string(code) + " " + std::to_string(decimals) + " " + std::to_string(id) + " " +
        std::to_string(winTimezone));
  }
  void OnTraffic(int received, int sent) override {
    add("traffic " + std::to_string(received) + " " + std::to_string(sent));
  }

  // Returns a snapshot; events recorded later do not change the returned vector.
  std::vector<std::string> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // The events that begin with prefix, in order.
  std::vector<std::string> events(const std::string& prefix) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& e : events_)
      if (e.rfind(prefix, 0) == 0) out.push_back(e);
    return out;
  }
  std::vector<named_quote> quotes() {
    std::lock_guard lock(mutex_);
    return quotes_;
  }
  std::vector<named_trade> trades() {
    std::lock_guard lock(mutex_);
    return trades_;
  }
  std::vector<history_answer> histories() {
    std::lock_guard lock(mutex_);
    return histories_;
  }

  // Waits until the answers delivered so far satisfy done.
  bool wait_histories(const std::function<bool(const std::vector<history_answer>&)>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
    std::unique_lock lock(mutex_);
    // The predicate runs with mutex_ held, so done must not call this object's accessors, which
    // would lock mutex_ again. The result is done's last value, false if the timeout passed first.
    return changed_.wait_for(lock, timeout, [&] { return done(histories_); });
  }

  // Waits until at least n events begin with prefix.
  bool wait_for(const std::string& prefix, std::size_t n = 1,
                std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
    std::unique_lock lock(mutex_);
    // Each wake recounts the whole list, so events from before the call count too. With n = 2 and
    // one "history 77" already recorded, the wait ends after one more history event.
    return changed_.wait_for(lock, timeout, [&] {
      std::size_t found = 0;
      for (const auto& e : events_)
        if (e.rfind(prefix, 0) == 0) ++found;
      return found >= n;
    });
  }

 private:
  void add(const std::string& event) {
    {
      std::lock_guard lock(mutex_);
      events_.push_back(event);
      // Notifying while still holding the lock means no waiter can miss this event between its
      // check and its wait.
      changed_.notify_all();
    }
    // on_event runs after the lock is released, so it may read the recorder without deadlocking on
    // mutex_.
    if (on_event) on_event(event);
  }

  // Guards all four lists and is the lock the waits use with changed_.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
  std::vector<named_quote> quotes_;
  std::vector<named_trade> trades_;
  std::vector<history_answer> histories_;
};

}  // namespace api_test
