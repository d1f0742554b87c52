// The library callback objects: called on library threads, they hand copies
// of their payloads to the GUI thread and never wait for it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <memory>
#include <thread>

#include "logic/libraries/library_callbacks.h"

namespace lumero {
namespace {

// Records one call: the notification's kind, its connection, its text with a flag for whether text
// was given, its fields as ints in order, any copied candles, and the thread it was recorded on.
struct Event {
  Event(std::string w, unsigned c, std::string t = {}, bool h = false, std::vector<int> n = {})
      : what(std::move(w)), connection(c), text(std::move(t)), hasText(h), numbers(std::move(n)) {}
  std::string what;
  unsigned connection = 0;
  std::string text;
  bool hasText = false;
  std::vector<int> numbers;
  std::vector<Gelvo::CandleRec> candles;
  QThread* thread = nullptr;
};

// Takes the notifications of both interfaces. events has no lock, and the tests read it only after
// the library thread has been joined.
class RecordingEvents final : public IGelvoEvents, public IFeederEvents {
 public:
  void OnGelvoConnected(unsigned c) override { Add({"connected", c}); }
  void OnGelvoDisconnected(unsigned c, bool hasText, const std::string& text) override {
    Add({"disconnected", c, text, hasText});
  }
  void OnGelvoAuthorization(unsigned c, int status) override { Add({"authorization", c, "", false, {status}}); }
  void OnGelvoTrade(unsigned c, const std::string& name, const Gelvo::TradeRec& t) override {
    // qty and orvane_id are narrowed to int only so they can be compared as numbers.
    Add({"trade", c, name, false, {static_cast<int>(t.qty), static_cast<int>(t.orvane_id)}});
  }
  void OnGelvoHistory(unsigned c, const HistoryBlock& b) override {
    Event e{"history", c, "", false, {b.userData, b.count}};
    e.candles = b.candles;
    Add(e);
  }
  void OnGelvoSearchIssue(unsigned c, const std::string& code) override { Add({"search", c, code}); }
  void OnGelvoInstrument(unsigned c, const std::string& code, const InstrumentInfo& i) override {
    Add({"instrument", c, code, false, {i.decimals, i.id, i.winTimezone}});
  }
  void OnGelvoTraffic(unsigned c, int received, int sent) override { Add({"traffic", c, "", false, {received, sent}}); }
  void OnFeederSubscribe(const std::string& symbol) override { Add({"subscribe", 0, symbol}); }
  void OnFeederError(const std::string& text) override { Add({"error", 0, text}); }

  std::vector<Event> events;

 private:
  void Add(Event e) {
    e.thread = QThread::currentThread();
    events.push_back(std::move(e));
  }
};

// Runs the queued calls posted to objects on this thread now, without an event loop. Each test
// calls it only after all posting is done.
void Deliver() { QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall); }

TEST(LibraryCallbacks, CallsFromLibraryThreadsReachTheGuiThreadWithTheirOwnCopies) {
  QObject receiver;
  RecordingEvents events;
  // Both callbacks are given receiver, which was made on the test thread, and the checks below
  // expect every event to be recorded on that thread.
  CCBGelvo gelvo(&receiver, events);
  CCBFeeder feeder(&receiver, events);
  gelvo.SetConnection(7);
  int feederResults = 0;

  // Acts as a library thread: every callback is called from it while the test thread waits in
  // join.
  std::thread library([&] {
    gelvo.OnConnected();
    {
      // The library frees its arrays and texts as soon as each call returns.
      auto candles = std::make_unique<Gelvo::CandleRec[]>(2);
      // Fields are given in declaration order. The checks below show that the fourth is close and
      // the sixth is date.
      candles[0] = {1, 2, 0.5, 1.5, 100, 1700000000, 0};
      candles[1] = {3, 4, 2.5, 3.5, 200, 1700000060, 0};
      gelvo.OnHistory(candles.get(), 2, 5001);
      // The array is changed after the call and then freed. The event must still show an open of
      // 1, so the callback must have copied the candles.
      candles[0].open = -1;
    }
    {
      std::string code = "SBER";
      gelvo.OnInstrument(code.c_str(), 2, 42, 145);
      // Likewise, reassigning the string must leave the recorded code as "SBER".
      code = "XXXX";
    }
    Gelvo::TradeRec trade{};
    trade.qty = 10;
    trade.orvane_id = 42;
    gelvo.OnTrade("SBER", &trade);
    // A null text and the text "lost" both give "disconnected"; only the recorded hasText tells
    // them apart.
    gelvo.OnDisconnected(nullptr);
    gelvo.OnDisconnected("lost");
    gelvo.OnTraffic(2001, 5);
    // A quote with null data is recorded as nothing: the expected order has no entry for it, nor
    // for the unsubscribe call.
    gelvo.OnQuote("SBER", nullptr);
    // Null candles with a count of 0 still give a history event, carrying 5002 and an empty candle
    // list.
    gelvo.OnHistory(nullptr, 0, 5002);
    // feederResults is written only on the library thread and read after join. The three results
    // must add up to 3.
    feederResults += feeder.OnSubscribe("SBER");
    feederResults += feeder.OnUnsubscribe("SBER");
    feederResults += feeder.OnError("port in use");
  });
  library.join();  // the library thread never waited for this one
  // Nothing has been recorded before Deliver, so no callback ran a handler on the library thread.
  EXPECT_TRUE(events.events.empty());
  EXPECT_EQ(feederResults, 3);

  Deliver();
  std::vector<std::string> order;
  for (const Event& e : events.events) {
    order.push_back(e.what);
    EXPECT_EQ(e.thread, QThread::currentThread()) << e.what;
    // Feeder events carry no connection and are recorded with 0, so only the Gelvo events are
    // checked for 7.
    if (e.what != "subscribe" && e.what != "error") {
      EXPECT_EQ(e.connection, 7u) << e.what;
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"connected", "history", "instrument", "trade", "disconnected",
                                             "disconnected", "traffic", "history", "subscribe", "error"}));
  // Events are indexed by the order above: 1 is the first history, 2 the instrument, 3 the trade,
  // 4 and 5 the two disconnections, 7 the second history and 9 the error.
  const Event& history = events.events[1];
  EXPECT_EQ(history.numbers, (std::vector<int>{5001, 2}));
  ASSERT_EQ(history.candles.size(), 2u);
  EXPECT_EQ(history.candles[0].open, 1);
  EXPECT_EQ(history.candles[1].close, 3.5);
  EXPECT_EQ(history.candles[1].date, 1700000060u);
  EXPECT_EQ(events.events[2].text, "SBER");
  EXPECT_EQ(events.events[2].numbers, (std::vector<int>{2, 42, 145}));
  EXPECT_EQ(events.events[3].numbers, (std::vector<int>{10, 42}));
  EXPECT_FALSE(events.events[4].hasText);
  EXPECT_TRUE(events.events[5].hasText);
  EXPECT_EQ(events.events[5].text, "lost");
  EXPECT_EQ(events.events[7].numbers, (std::vector<int>{5002, 0}));
  EXPECT_TRUE(events.events[7].candles.empty());
  EXPECT_EQ(events.events[9].text, "port in use");
}

TEST(LibraryCallbacks, EachNotificationCarriesTheConnectionCurrentWhenItWasMade) {
  QObject receiver;
  RecordingEvents events;
  CCBGelvo gelvo(&receiver, events);
  gelvo.SetConnection(1);
  // The connection is taken when the call is made: SetConnection(2) before delivery does not
  // change the event, which still reports 1.
  gelvo.OnAuthorization(1);
  gelvo.SetConnection(2);
  Deliver();
  ASSERT_EQ(events.events.size(), 1u);
  EXPECT_EQ(events.events[0].connection, 1u);
}

}  // namespace
}  // namespace lumero
