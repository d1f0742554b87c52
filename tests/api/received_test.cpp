// Quotes, trades, candle answers, instrument bindings and search results as
// they arrive from the transport.

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <thread>

#include "api_fixture.h"

using namespace api_test;
using namespace std::chrono_literals;

namespace {

// Fills the eleven price fields with base + 1 through base + 11 in declaration order and sets a
// fixed last_time, so a test can check every field against one formula.
pb::TAData::Quote* add_quote(pb::TAData::Group& group, unsigned id, double base) {
  auto* q = group.add_quotes();
  q->set_orvane_id(id);
  q->set_last(base + 1);
  q->set_bid(base + 2);
  q->set_ask(base + 3);
  q->set_open(base + 4);
  q->set_high(base + 5);
  q->set_low(base + 6);
  q->set_close(base + 7);
  q->set_volume(base + 8);
  q->set_value(base + 9);
  q->set_chg(base + 10);
  q->set_last_trade_size(base + 11);
  q->set_last_time(1700000123);
  return q;
}

// Adds count trades for one id; trade i has date, price, qty and trade_id each raised by i, e.g. i
// = 2 gives price 102 and trade_id 502.
void add_trades(pb::TAData::Group& group, unsigned id, int count) {
  auto* list = group.add_trades();
  list->set_orvane_id(id);
  for (int i = 0; i < count; ++i) {
    auto* t = list->add_trades();
    t->set_date(1700000000u + static_cast<unsigned>(i));
    t->set_price(100.0 + i);
    t->set_qty(10u + static_cast<unsigned>(i));
    t->set_trade_id(500u + static_cast<unsigned>(i));
  }
}

// True when all n bytes are zero; n = 0 gives true.
bool zero(const void* p, std::size_t n) {
  const auto* b = static_cast<const unsigned char*>(p);
  for (std::size_t i = 0; i < n; ++i)
    if (b[i]) return false;
  return true;
}

}  // namespace

class Received : public Api {
 protected:
  // SBER known by id 1001 with 2 decimals, bound through a lookup answer.
  void bind_by_id() {
    ASSERT_NO_FATAL_FAILURE(authorize());
    gelvo->SubscribeQuotesById(1001);
    gelvo->SubscribeTradesById(1001);
    ASSERT_TRUE(transport.wait_sent(Gelvo::ISSUES_INFO));
    transport.deliver(Gelvo::ISSUES_INFO, 1, issues_of({{"sber", 1001, 2, 145}}));
    ASSERT_TRUE(host.wait_for("instrument"));
  }
};

TEST_F(Received, QuotesComeFirstThenTradesThenTheCandleAnswer) {
  ASSERT_NO_FATAL_FAILURE(bind_by_id());
  EXPECT_EQ(host.events("instrument"), std::vector<std::string>{"instrument SBER 2 1001 145"});
  // The last argument, 77, comes back as userData in the "history 77" event.
  gelvo->RequestHistory("SBER", 5, 10, 0, true, 77);
  ASSERT_TRUE(transport.wait_sent(Gelvo::HISTORY_REQUEST));

  pb::TAData::Group group;
  auto* ta = group.add_ta();
  ta->set_req_number(2);
  ta->set_pitch(5);
  auto* c = ta->add_candles();
  c->set_date(1700000000);
  c->set_open(1);
  add_trades(group, 1001, 3);
  add_trades(group, 9999, 2);  // an id nobody asked for
  // The group holds candles first, then trades, then quotes, so the expected event order below
  // comes from the library, not from the order in the payload.
  add_quote(group, 1001, 0);
  add_quote(group, 9999, 0);
  transport.deliver(Gelvo::ONLINE_DATA, 0, group);
  ASSERT_TRUE(host.wait_for("history"));

  // Made by id: no name.
  std::vector<std::string> after_binding = host.events();
  // The first three events are those recorded up to and including the binding; what remains shows
  // that id 9999 produced no callbacks and that the single candle answer comes last.
  after_binding.erase(after_binding.begin(), after_binding.begin() + 3);
  EXPECT_EQ(after_binding, (std::vector<std::string>{"quote ", "trade ", "trade ", "trade ", "history 77"}));
}

TEST_F(Received, QuoteAndTradeRecordsCarryTheirFieldsAndZeroedGaps) {
  ASSERT_NO_FATAL_FAILURE(bind_by_id());
  pb::TAData::Group group;
  add_quote(group, 1001, 0.5);
  add_trades(group, 1001, 3);
  transport.deliver(Gelvo::ONLINE_DATA, 0, group);

  const auto quotes = host.quotes();
  ASSERT_EQ(quotes.size(), 1u);
  const Gelvo::QuoteRec& q = quotes[0].quote;
  const double expected[] = {q.last, q.bid, q.ask, q.open, q.high, q.low, q.close, q.volume, q.value, q.chg,
                             q.last_trade_size};
  // With base 0.5, add_quote sets last = 1.5 up to last_trade_size = 11.5, so the i-th listed
  // field is 1.5 + i.
  for (int i = 0; i < 11; ++i) EXPECT_DOUBLE_EQ(expected[i], 1.5 + i) << i;
  EXPECT_EQ(q.last_time, 1700000123u);
  // decimals is not in the online quote; it comes from the binding answer, which gave 2.
  EXPECT_EQ(q.decimals, 2u);
  EXPECT_EQ(q.orvane_id, 1001u);
  // These byte ranges of the record are not filled by any field the test set, and each must read
  // as zero.
  const auto* raw = reinterpret_cast<const unsigned char*>(&q);
  EXPECT_TRUE(zero(raw, 8));
  EXPECT_TRUE(zero(raw + 32, 16));
  EXPECT_TRUE(zero(raw + 112, 4));
  EXPECT_TRUE(zero(raw + 120, 4));
  EXPECT_TRUE(zero(raw + 128, 32));
  EXPECT_TRUE(zero(raw + 164, 4));

  const auto trades = host.trades();
  ASSERT_EQ(trades.size(), 3u);
  for (unsigned i = 0; i < 3; ++i) {
    const Gelvo::TradeRec& t = trades[i].trade;
    EXPECT_EQ(t.date, 1700000000u + i);
    EXPECT_DOUBLE_EQ(t.price, 100.0 + i);
    EXPECT_EQ(t.qty, 10u + i);
    EXPECT_EQ(t.trade_id, 500u + i);
    EXPECT_EQ(t.orvane_id, 1001u);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&t);
    EXPECT_TRUE(zero(bytes + 4, 4));
    EXPECT_TRUE(zero(bytes + 28, 4));
  }
}

TEST_F(Received, SearchResultsKeepTheirCaseAndComeInTheAnsiCodePage) {
  ASSERT_NO_FATAL_FAILURE(start());
  // start() records no events, so the list holds exactly the two search results: the ASCII name
  // keeps its lower case and the UTF-8 name is converted.
  transport.deliver(Gelvo::SEARCH_ISSUES, 0, issues_of({{"sber", 0, 0, 0}, {"\xD0\xA1\xD0\x91", 0, 0, 0}}));
  EXPECT_EQ(host.events(), (std::vector<std::string>{"search sber", "search \xD1\xC1"}));
}

TEST_F(Received, PayloadsThatDoNotParseAreDropped) {
  ASSERT_NO_FATAL_FAILURE(bind_by_id());
  for (unsigned cmd : {unsigned{Gelvo::ONLINE_DATA}, unsigned{Gelvo::ISSUES_INFO}, unsigned{Gelvo::SEARCH_ISSUES}, 9999u})
    transport.deliver(cmd, 0, std::string("\x0A\xFF\xFF", 3));
  // The three events from bind_by_id are all there are: no callback came from the bad payloads and
  // the state stays authorized.
  EXPECT_EQ(host.events().size(), 3u);
  EXPECT_EQ(gelvo->GetState(), Gelvo::csAuthorized);
}

TEST_F(Received, TradeCallbackMayWaitForAThreadThatSubscribes) {
  // The host's trade handler waits for its main thread, which subscribes.
  // Called under the API's lock, that subscription would wait for the
  // handler; the handler gives up after a while so the test fails instead of hanging.
  ASSERT_NO_FATAL_FAILURE(bind_by_id());
  std::thread main_thread;
  std::atomic<bool> gave_up{false};
  host.on_trade = [&](const Gelvo::TradeRec*) {
    // Only the first trade starts the thread; the second trade's callback returns at once.
    if (main_thread.joinable()) return;
    // The promise is shared with the thread, so it stays alive if the handler gives up and returns
    // first.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> subscribed = done->get_future();
    main_thread = std::thread([this, done] {
      gelvo->SubscribeTrades("GAZP");
      done->set_value();
    });
    if (subscribed.wait_for(5s) != std::future_status::ready) gave_up = true;
  };
  pb::TAData::Group group;
  add_trades(group, 1001, 2);
  transport.deliver(Gelvo::ONLINE_DATA, 0, group);
  // The thread is joined after deliver returns, so it is joined whether or not the handler gave
  // up.
  main_thread.join();
  EXPECT_FALSE(gave_up.load());
  EXPECT_EQ(host.trades().size(), 2u);
}

TEST_F(Received, QuoteAndLossCallbacksMayWaitForAThreadThatCallsIn) {
  // As above, for the other two callbacks a host may answer by waiting for its main thread.
  ASSERT_NO_FATAL_FAILURE(bind_by_id());
  std::vector<std::thread> main_threads;
  int gave_up = 0;
  // Each call starts a thread that makes two API calls and waits up to 5 seconds for both to
  // finish, counting a timeout in gave_up.
  const auto wait_for_main_thread = [&] {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> called = done->get_future();
    main_threads.emplace_back([this, done] {
      gelvo->SubscribeQuotes("GAZP");
      gelvo->RequestHistory("GAZP", 5, 10, 0, true, 1);
      done->set_value();
    });
    if (called.wait_for(5s) != std::future_status::ready) ++gave_up;
  };
  host.on_quote = [&](const Gelvo::QuoteRec*) { wait_for_main_thread(); };
  host.on_disconnected = [&](const char*) { wait_for_main_thread(); };
  pb::TAData::Group group;
  add_quote(group, 1001, 0);
  transport.deliver(Gelvo::ONLINE_DATA, 0, group);
  lose();
  for (auto& t : main_threads) t.join();
  // Two threads show both hooks ran, one for the quote and one for the loss.
  EXPECT_EQ(main_threads.size(), 2u);
  EXPECT_EQ(gave_up, 0);
}
