// The instrument registry: names and ids, lookups, counted subscriptions and
// what a connection loss does to them.

#include <gtest/gtest.h>

#include <algorithm>

#include "api_fixture.h"

using namespace api_test;

namespace {

// Parses a sent packet's payload as an issue list and returns each entry's id in list order;
// entries sent by name carry id 0.
std::vector<unsigned> ids_in(const sent_packet& p) {
  std::vector<unsigned> out;
  const auto list = parse_issues(p.data);
  for (const auto& issue : list.issues()) out.push_back(issue.orvane_id());
  return out;
}

// Same as ids_in but returns the code of each entry; an entry sent by id alone has an empty code.
std::vector<std::string> codes_in(const sent_packet& p) {
  std::vector<std::string> out;
  const auto list = parse_issues(p.data);
  for (const auto& issue : list.issues()) out.push_back(issue.orvanecode());
  return out;
}

// Lists the command of every sent packet in send order, so tests can check which packets went out
// and in what sequence.
std::vector<unsigned> commands(const std::vector<sent_packet>& sent) {
  std::vector<unsigned> out;
  for (const auto& p : sent) out.push_back(p.cmd);
  return out;
}

}  // namespace

class Instruments : public Api {};

TEST_F(Instruments, NamesInAnyCaseReachOneInstrument) {
  // Both spellings return 1 and name one instrument; the lookup below carries one code, in upper
  // case.
  EXPECT_EQ(gelvo->SubscribeTrades("sber"), 1);
  EXPECT_EQ(gelvo->SubscribeTrades("SBER"), 1);
  ASSERT_NO_FATAL_FAILURE(authorize());
  ASSERT_TRUE(transport.wait_sent(Gelvo::ISSUES_INFO));
  EXPECT_EQ(codes_in(transport.sent(Gelvo::ISSUES_INFO).at(0)), std::vector<std::string>{"SBER"});
  transport.deliver(Gelvo::ISSUES_INFO, 1, issues_of({{"SBER", 1001, 2, 145}}));
  ASSERT_TRUE(transport.wait_sent(Gelvo::TRADES_SUBSCRIBE));
  EXPECT_EQ(ids_in(transport.sent(Gelvo::TRADES_SUBSCRIBE).at(0)), std::vector<unsigned>{1001});

  // One online group with a single trade for id 1001, enough to produce one trade callback.
  pb::TAData::Group group;
  auto* list = group.add_trades();
  list->set_orvane_id(1001);
  list->add_trades()->set_date(1);
  list->mutable_trades(0)->set_price(2);
  transport.deliver(Gelvo::ONLINE_DATA, 0, group);
  // The event uses "sber", the spelling from the first subscribe, not the one from the answer.
  EXPECT_EQ(host.events("trade"), std::vector<std::string>{"trade sber"});  // as first given

  // Counted twice, cancelled by one unsubscribe.
  EXPECT_EQ(gelvo->UnsubscribeTrades("Sber"), 1);
  ASSERT_TRUE(transport.wait_sent(Gelvo::TRADES_UNSUBSCRIBE));
  EXPECT_EQ(ids_in(transport.sent(Gelvo::TRADES_UNSUBSCRIBE).at(0)), std::vector<unsigned>{1001});
  // sent_before_marker runs before the count so that any packet this second unsubscribe would
  // cause has already gone out; the count staying at 1 shows nothing more was sent.
  EXPECT_EQ(gelvo->UnsubscribeTrades("SBER"), 1);
  sent_before_marker();
  EXPECT_EQ(transport.sent(Gelvo::TRADES_UNSUBSCRIBE).size(), 1u);
}

TEST_F(Instruments, ANameIsLookedUpFirstAndSubscribedOnceTheAnswerBindsIt) {
  // Subscribing before authorization sends nothing yet; the lookup goes out right after the
  // AUTHORIZATION packet.
  gelvo->SubscribeQuotes("GAZP");
  ASSERT_NO_FATAL_FAILURE(authorize());
  auto sent = sent_before_marker();
  EXPECT_EQ(commands(sent), (std::vector<unsigned>{Gelvo::AUTHORIZATION, Gelvo::ISSUES_INFO}));
  EXPECT_EQ(codes_in(sent.at(1)), std::vector<std::string>{"GAZP"});

  transport.deliver(Gelvo::ISSUES_INFO, 1, issues_of({{"gazp", 1002, 3, 130}}));
  // The answer spells the name "gazp", but the event reports "GAZP" with decimals 3, id 1002 and
  // 130 in OnInstrument's parameter order.
  EXPECT_EQ(host.events("instrument"), std::vector<std::string>{"instrument GAZP 3 1002 130"});
  ASSERT_TRUE(transport.wait_sent(Gelvo::QUOTES_SUBSCRIBE));
  EXPECT_EQ(ids_in(transport.sent(Gelvo::QUOTES_SUBSCRIBE).at(0)), std::vector<unsigned>{1002});

  // A second answer for the same binding is no news; lookups are not repeated.
  transport.deliver(Gelvo::ISSUES_INFO, 1, issues_of({{"GAZP", 1002, 3, 130}}));
  EXPECT_EQ(host.events("instrument").size(), 1u);
  sent_before_marker();
  EXPECT_EQ(transport.sent(Gelvo::QUOTES_SUBSCRIBE).size(), 1u);
}

TEST_F(Instruments, AnIdAlreadyKnownIsSubscribedInTheNextPass) {
  ASSERT_NO_FATAL_FAILURE(authorize());
  // The id needs no answer: the subscription and a lookup by id both carry 1003 without any
  // ISSUES_INFO being delivered.
  gelvo->SubscribeQuotesById(1003);
  ASSERT_TRUE(transport.wait_sent(Gelvo::QUOTES_SUBSCRIBE));
  EXPECT_EQ(ids_in(transport.sent(Gelvo::QUOTES_SUBSCRIBE).at(0)), std::vector<unsigned>{1003});
  EXPECT_EQ(ids_in(transport.sent(Gelvo::ISSUES_INFO).at(0)), std::vector<unsigned>{1003});
}

TEST_F(Instruments, SubscribeAndUnsubscribeBetweenTwoPassesSendsOnlyTheUnsubscribe) {
  set_interval(-1);
  gelvo->SubscribeTrades("SBER");
  ASSERT_NO_FATAL_FAILURE(authorize());
  ASSERT_TRUE(transport.wait_sent(Gelvo::ISSUES_INFO));
  transport.deliver(Gelvo::ISSUES_INFO, 1, issues_of({{"SBER", 1001, 2, 145}}));
  ASSERT_TRUE(transport.wait_sent(Gelvo::TRADES_SUBSCRIBE));

  // While disconnected no pass sends anything.
  lose();
  // The subscribe and unsubscribe made while disconnected cancel out: after log_in there is no
  // QUOTES_SUBSCRIBE but one QUOTES_UNSUBSCRIBE for 1001, and TRADES_SUBSCRIBE stays at the one
  // sent before the loss.
  gelvo->SubscribeQuotes("SBER");
  gelvo->UnsubscribeQuotes("SBER");
  gelvo->UnsubscribeTrades("SBER");
  ASSERT_NO_FATAL_FAILURE(log_in());
  sent_before_marker();
  EXPECT_TRUE(transport.sent(Gelvo::QUOTES_SUBSCRIBE).empty());
  EXPECT_EQ(transport.sent(Gelvo::TRADES_SUBSCRIBE).size(), 1u);
  ASSERT_EQ(transport.sent(Gelvo::QUOTES_UNSUBSCRIBE).size(), 1u);
  ASSERT_EQ(transport.sent(Gelvo::TRADES_UNSUBSCRIBE).size(), 1u);
  EXPECT_EQ(ids_in(transport.sent(Gelvo::QUOTES_UNSUBSCRIBE).at(0)), std::vector<unsigned>{1001});
}

TEST_F(Instruments, AfterALossEveryInstrumentWithSubscriptionsIsSubscribedAgain) {
  set_interval(-1);
  ASSERT_NO_FATAL_FAILURE(authorize());
  gelvo->SubscribeTrades("SBER");
  gelvo->SubscribeQuotes("GAZP");
  gelvo->SubscribeQuotes("LKOH");
  // 1004 is never answered by a lookup here, yet it is subscribed again after the loss next to
  // 1001.
  gelvo->SubscribeTradesById(1004);
  ASSERT_TRUE(transport.wait_sent(Gelvo::ISSUES_INFO));
  transport.deliver(Gelvo::ISSUES_INFO, 1,
                    issues_of({{"SBER", 1001, 2, 145}, {"GAZP", 1002, 2, 145}, {"LKOH", 1003, 1, 145}}));
  // LKOH loses its only subscription before the loss, so the renewed quotes list carries GAZP's
  // 1002 alone.
  gelvo->UnsubscribeQuotes("LKOH");
  sent_before_marker();
  const std::size_t lookups = transport.sent(Gelvo::ISSUES_INFO).size();
  const std::size_t trades_before = transport.sent(Gelvo::TRADES_SUBSCRIBE).size();
  const std::size_t quotes_before = transport.sent(Gelvo::QUOTES_SUBSCRIBE).size();

  lose();
  ASSERT_NO_FATAL_FAILURE(log_in());
  sent_before_marker();
  const auto trades = transport.sent(Gelvo::TRADES_SUBSCRIBE);
  const auto quotes = transport.sent(Gelvo::QUOTES_SUBSCRIBE);
  // Exactly one new batch of each kind goes out after log_in, with trade ids in ascending order
  // {1001, 1004}.
  ASSERT_EQ(trades.size(), trades_before + 1);
  ASSERT_EQ(quotes.size(), quotes_before + 1);
  EXPECT_EQ(ids_in(trades.back()), (std::vector<unsigned>{1001, 1004}));
  EXPECT_EQ(ids_in(quotes.back()), std::vector<unsigned>{1002});
  // Only the markers were looked up since.
  EXPECT_EQ(transport.sent(Gelvo::ISSUES_INFO).size(), lookups + 1);
}

TEST_F(Instruments, ALookupLostWithTheConnectionIsAskedAgainSoTheSubscriptionGoesOut) {
  set_interval(-1);
  gelvo->SubscribeTrades("SBER");
  gelvo->SubscribeQuotes("GAZP");
  ASSERT_NO_FATAL_FAILURE(authorize());
  ASSERT_TRUE(transport.wait_sent(Gelvo::ISSUES_INFO));
  // GAZP is answered, SBER's answer is lost with the connection.
  transport.deliver(Gelvo::ISSUES_INFO, 1, issues_of({{"GAZP", 1002, 2, 145}}));
  ASSERT_TRUE(transport.wait_sent(Gelvo::QUOTES_SUBSCRIBE));
  lose();

  ASSERT_NO_FATAL_FAILURE(log_in());
  // The second lookup asks for SBER only, because GAZP was already bound by the answer delivered
  // before the loss.
  ASSERT_TRUE(transport.wait_sent(Gelvo::ISSUES_INFO, 2));
  EXPECT_EQ(codes_in(transport.sent(Gelvo::ISSUES_INFO).at(1)), std::vector<std::string>{"SBER"});
  transport.deliver(Gelvo::ISSUES_INFO, 1, issues_of({{"SBER", 1001, 2, 145}}));
  ASSERT_TRUE(transport.wait_sent(Gelvo::TRADES_SUBSCRIBE));
  // This is the first TRADES_SUBSCRIBE of the test, since SBER had no id until the answer after
  // the new login.
  EXPECT_EQ(ids_in(transport.sent(Gelvo::TRADES_SUBSCRIBE).at(0)), std::vector<unsigned>{1001});
}

TEST_F(Instruments, AWindows1251NameTravelsAsUtf8AndComesBackAsWindows1251) {
  const char* name = "\xD1\xC1\xC5\xD0";           // SBER in Cyrillic, Windows-1251
  const std::string utf8 = "\xD0\xA1\xD0\x91\xD0\x95\xD0\xA0";  // the same in UTF-8
  gelvo->SubscribeTrades(name);
  ASSERT_NO_FATAL_FAILURE(authorize());
  ASSERT_TRUE(transport.wait_sent(Gelvo::ISSUES_INFO));
  // The lookup carries the UTF-8 form, and the answer in UTF-8 is reported to the host in the
  // original Windows-1251 bytes.
  EXPECT_EQ(codes_in(transport.sent(Gelvo::ISSUES_INFO).at(0)), std::vector<std::string>{utf8});
  transport.deliver(Gelvo::ISSUES_INFO, 1, issues_of({{utf8, 2001, 2, 145}}));
  EXPECT_EQ(host.events("instrument"), std::vector<std::string>{std::string("instrument ") + name + " 2 2001 145"});
  ASSERT_TRUE(transport.wait_sent(Gelvo::TRADES_SUBSCRIBE));
}

TEST_F(Instruments, NullNamesAndIdZeroAreRefused) {
  EXPECT_EQ(gelvo->SubscribeQuotes(nullptr), 0);
  EXPECT_EQ(gelvo->SubscribeTrades(nullptr), 0);
  EXPECT_EQ(gelvo->UnsubscribeQuotes(nullptr), 0);
  EXPECT_EQ(gelvo->UnsubscribeTrades(nullptr), 0);
  EXPECT_EQ(gelvo->SubscribeQuotesById(0), 0);
  EXPECT_EQ(gelvo->SubscribeTradesById(0), 0);
  // Unsubscribing an unknown name and the two unsubscribe-all calls return 1 even with nothing
  // subscribed, but like the refused calls they leave nothing to send.
  EXPECT_EQ(gelvo->UnsubscribeQuotes("UNKNOWN"), 1);
  EXPECT_EQ(gelvo->UnsubscribeAllQuotes(), 1);
  EXPECT_EQ(gelvo->UnsubscribeAllTrades(), 1);
  ASSERT_NO_FATAL_FAILURE(authorize());
  const auto sent = sent_before_marker();
  // Only the AUTHORIZATION packet goes out, so none of the calls above left any work behind.
  EXPECT_EQ(commands(sent), std::vector<unsigned>{Gelvo::AUTHORIZATION});
}

TEST_F(Instruments, UnsubscribeAllCancelsEveryNamedInstrument) {
  ASSERT_NO_FATAL_FAILURE(authorize());
  gelvo->SubscribeTrades("SBER");
  gelvo->SubscribeTrades("GAZP");
  gelvo->SubscribeQuotes("GAZP");
  ASSERT_TRUE(transport.wait_sent(Gelvo::ISSUES_INFO));
  transport.deliver(Gelvo::ISSUES_INFO, 1, issues_of({{"SBER", 1001, 2, 145}, {"GAZP", 1002, 2, 145}}));
  ASSERT_TRUE(transport.wait_sent(Gelvo::QUOTES_SUBSCRIBE));
  gelvo->UnsubscribeAllTrades();
  ASSERT_TRUE(transport.wait_sent(Gelvo::TRADES_UNSUBSCRIBE));
  // Both named instruments are cancelled in one packet in id order, while GAZP's quote
  // subscription stays.
  EXPECT_EQ(ids_in(transport.sent(Gelvo::TRADES_UNSUBSCRIBE).at(0)), (std::vector<unsigned>{1001, 1002}));
  sent_before_marker();
  EXPECT_TRUE(transport.sent(Gelvo::QUOTES_UNSUBSCRIBE).empty());
}

// An instrument made by id that an answer binds to a name before its lookup
// goes out is looked up under that name, once, and subscribed under its id;
// the lookups and subscriptions keep the order of the maps.
TEST_F(Instruments, WorkNotedBeforeABindingGoesOutUnderTheBindingsKeys) {
  gelvo->SubscribeTradesById(1005);
  gelvo->SubscribeTrades("ZZZ");
  gelvo->SubscribeTrades("AAA");
  gelvo->SubscribeTradesById(1001);
  ASSERT_NO_FATAL_FAILURE(start());
  // The answer binds 1005 to ROSN while still logged out, before any lookup for 1005 has gone out.
  transport.deliver(Gelvo::ISSUES_INFO, 1, issues_of({{"ROSN", 1005, 2, 145}}));
  ASSERT_NO_FATAL_FAILURE(log_in());
  const auto sent = sent_before_marker();
  ASSERT_EQ(commands(sent), (std::vector<unsigned>{Gelvo::AUTHORIZATION, Gelvo::ISSUES_INFO, Gelvo::TRADES_SUBSCRIBE}));
  // Named lookups come in name order (AAA, ROSN, ZZZ) with id 0, then the id-only 1001 with an
  // empty code; 1005 is asked for as ROSN and not by id.
  EXPECT_EQ(codes_in(sent[1]), (std::vector<std::string>{"AAA", "ROSN", "ZZZ", ""}));
  EXPECT_EQ(ids_in(sent[1]), (std::vector<unsigned>{0, 0, 0, 1001}));
  // Subscriptions go by id in ascending order: 1001, then 1005 (bound to ROSN).
  EXPECT_EQ(ids_in(sent[2]), (std::vector<unsigned>{1001, 1005}));
}
