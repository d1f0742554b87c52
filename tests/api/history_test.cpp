// Candle-history requests: ids, the wire form, answers and their delivery.

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "api_fixture.h"

using namespace api_test;

namespace {

pb::TAData::HistoryRequest request_in(const sent_packet& p) {
  pb::TAData::HistoryRequestList list;
  EXPECT_TRUE(list.ParseFromString(p.data));
  EXPECT_EQ(list.requests_size(), 1);
  return list.requests_size() > 0 ? list.requests(0) : pb::TAData::HistoryRequest();
}

// An answer for request id with count candles whose values derive from base.
void add_answer(pb::TAData::Group& group, unsigned id, int count, double base) {
  auto* ta = group.add_ta();
  ta->set_req_number(id);
  ta->set_pitch(5);
  for (int i = 0; i < count; ++i) {
    auto* c = ta->add_candles();
    c->set_date(1700000000u + 300u * static_cast<unsigned>(i));
    c->set_open(base + i);
    c->set_high(base + i + 0.5);
    c->set_low(base + i - 0.5);
    c->set_close(base + i + 0.25);
    c->set_volume(1000 + i);
    c->set_value(99999);
  }
}

std::string answer(unsigned id, int count, double base) {
  pb::TAData::Group group;
  add_answer(group, id, count, base);
  return group.SerializeAsString();
}

}  // namespace

class History : public Api {};

TEST_F(History, RequestsGetIdsFromTwoAndGoOutInOrderWithEveryField) {
  const Gelvo::HistoryRequestRec list[] = {
      {"SBER", 5, 300, 1700000000, true, 11},
      {"\xD1\xC1\xC5\xD0", 60, 10, 0, false, 12},
      {"gazp", 1440, 1, 5, true, 13},
  };
  EXPECT_EQ(gelvo->RequestHistoryList(list, 3), 1);
  ASSERT_NO_FATAL_FAILURE(authorize());
  ASSERT_TRUE(transport.wait_sent(Gelvo::HISTORY_REQUEST, 3));
  const auto sent = transport.sent(Gelvo::HISTORY_REQUEST);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].request_id, 2u);
  EXPECT_EQ(sent[1].request_id, 3u);
  EXPECT_EQ(sent[2].request_id, 4u);
  const auto first = request_in(sent[0]);
  EXPECT_EQ(first.issuename(), "SBER");
  EXPECT_EQ(first.candleperiod(), 5u);
  EXPECT_EQ(first.maxcandlecount(), 300u);
  EXPECT_EQ(first.timefrom(), 1700000000u);
  EXPECT_TRUE(first.backward());
  // Set even where the value is the field's default; the id never.
  EXPECT_TRUE(first.has_maxcandlecount() && first.has_backward() && first.has_timefrom());
  EXPECT_FALSE(first.has_orvane_id());
  const auto second = request_in(sent[1]);
  EXPECT_EQ(second.issuename(), "\xD0\xA1\xD0\x91\xD0\x95\xD0\xA0");
  EXPECT_FALSE(second.backward());
  EXPECT_TRUE(second.has_timefrom());
  EXPECT_EQ(request_in(sent[2]).issuename(), "gazp");

  // The names are looked up in the same pass, before the requests.
  const auto all = transport.sent();
  ASSERT_GE(all.size(), 5u);
  EXPECT_EQ(all[1].cmd, Gelvo::ISSUES_INFO);
  EXPECT_EQ(parse_issues(all[1].data).issues_size(), 3);
}

TEST_F(History, AnEmptyListStoresNothing) {
  const Gelvo::HistoryRequestRec none[1] = {};
  EXPECT_EQ(gelvo->RequestHistoryList(none, 0), 1);
  EXPECT_EQ(gelvo->RequestHistoryList(nullptr, 0), 1);
  EXPECT_EQ(gelvo->RequestHistory("SBER", 5, 10, 0, true, 1), 1);
  ASSERT_NO_FATAL_FAILURE(authorize());
  ASSERT_TRUE(transport.wait_sent(Gelvo::HISTORY_REQUEST));
  EXPECT_EQ(transport.sent(Gelvo::HISTORY_REQUEST).at(0).request_id, 2u);
}

TEST_F(History, NullNamesAreRefusedAndTheRestOfAListIsStored) {
  EXPECT_EQ(gelvo->RequestHistory(nullptr, 5, 10, 0, true, 1), 0);
  const Gelvo::HistoryRequestRec list[] = {{nullptr, 5, 10, 0, true, 1}, {"SBER", 5, 10, 0, true, 2}};
  EXPECT_EQ(gelvo->RequestHistoryList(list, 2), 0);
  EXPECT_EQ(gelvo->RequestHistoryList(nullptr, 1), 0);
  ASSERT_NO_FATAL_FAILURE(authorize());
  sent_before_marker();
  const auto sent = transport.sent(Gelvo::HISTORY_REQUEST);
  ASSERT_EQ(sent.size(), 2u);  // SBER and the marker
  EXPECT_EQ(request_in(sent[0]).issuename(), "SBER");
  EXPECT_EQ(sent[0].request_id, 2u);
}

TEST_F(History, AnswersAreDeliveredWithTheirCandlesAndUserValue) {
  ASSERT_NO_FATAL_FAILURE(authorize());
  gelvo->RequestHistory("SBER", 5, 10, 0, true, 41);
  gelvo->RequestHistory("GAZP", 5, 10, 0, true, 42);
  ASSERT_TRUE(transport.wait_sent(Gelvo::HISTORY_REQUEST, 2));
  transport.deliver(Gelvo::ONLINE_DATA, 3, answer(3, 0, 0));
  transport.deliver(Gelvo::ONLINE_DATA, 2, answer(2, 4, 100));
  ASSERT_TRUE(host.wait_for("history", 2));
  for (const auto& h : host.histories()) {
    if (h.user == 42) {
      EXPECT_TRUE(h.null_candles);
      EXPECT_EQ(h.count, 0);
      continue;
    }
    ASSERT_EQ(h.user, 41);
    ASSERT_EQ(h.count, 4);
    for (int i = 0; i < 4; ++i) {
      const Gelvo::CandleRec& c = h.candles[static_cast<std::size_t>(i)];
      EXPECT_EQ(c.date, 1700000000u + 300u * static_cast<unsigned>(i));
      EXPECT_DOUBLE_EQ(c.open, 100 + i);
      EXPECT_DOUBLE_EQ(c.high, 100.5 + i);
      EXPECT_DOUBLE_EQ(c.low, 99.5 + i);
      EXPECT_DOUBLE_EQ(c.close, 100.25 + i);
      EXPECT_DOUBLE_EQ(c.volume, 1000 + i);
      EXPECT_EQ(c.reserved0, 0u);
    }
  }
  // Delivered requests are gone: a late answer is dropped.
  transport.deliver(Gelvo::ONLINE_DATA, 2, answer(2, 1, 1));
  transport.deliver(Gelvo::ONLINE_DATA, 7, answer(7, 1, 1));
  sent_before_marker();
  sent_before_marker();
  EXPECT_EQ(host.histories().size(), 2u);
}

TEST_F(History, OfTwoAnswersBeforeDeliveryTheSecondCounts) {
  ASSERT_NO_FATAL_FAILURE(authorize());
  gelvo->RequestHistory("SBER", 5, 10, 0, true, 1);
  ASSERT_TRUE(transport.wait_sent(Gelvo::HISTORY_REQUEST));
  pb::TAData::Group group;
  add_answer(group, 2, 3, 10);
  add_answer(group, 2, 2, 20);
  transport.deliver(Gelvo::ONLINE_DATA, 2, group);
  ASSERT_TRUE(host.wait_for("history"));
  const auto h = host.histories().at(0);
  ASSERT_EQ(h.count, 2);
  EXPECT_DOUBLE_EQ(h.candles[0].open, 20);
}

TEST_F(History, ADuplicateAnswerDuringDeliveryLeavesTheHostsCandlesAlone) {
  ASSERT_NO_FATAL_FAILURE(authorize());
  gelvo->RequestHistory("SBER", 5, 10, 0, true, 1);
  ASSERT_TRUE(transport.wait_sent(Gelvo::HISTORY_REQUEST));
  double sum = 0;
  host.on_history = [&](const Gelvo::CandleRec* candles, int count, int) {
    // The transport's thread delivers the same answer again meanwhile.
    std::thread([&] { transport.deliver(Gelvo::ONLINE_DATA, 2, answer(2, 1000, 1)); }).join();
    for (int i = 0; i < count; ++i) sum += candles[i].open;
  };
  transport.deliver(Gelvo::ONLINE_DATA, 2, answer(2, 1000, 1));
  ASSERT_TRUE(host.wait_for("history"));
  sent_before_marker();
  EXPECT_DOUBLE_EQ(sum, 1000.0 + 999.0 * 1000 / 2);
  EXPECT_EQ(host.histories().size(), 1u);
}

TEST_F(History, UnansweredRequestsGoOutAgainUnderTheirIdsAfterALoss) {
  set_interval(-1);
  ASSERT_NO_FATAL_FAILURE(authorize());
  gelvo->RequestHistory("SBER", 5, 10, 0, true, 1);
  gelvo->RequestHistory("GAZP", 5, 10, 0, true, 2);
  ASSERT_TRUE(transport.wait_sent(Gelvo::HISTORY_REQUEST, 2));
  transport.deliver(Gelvo::ONLINE_DATA, 2, answer(2, 1, 1));
  ASSERT_TRUE(host.wait_for("history 1"));

  lose();
  ASSERT_NO_FATAL_FAILURE(log_in());
  ASSERT_TRUE(transport.wait_sent(Gelvo::HISTORY_REQUEST, 3));
  const auto again = transport.sent(Gelvo::HISTORY_REQUEST).at(2);
  EXPECT_EQ(again.request_id, 3u);
  EXPECT_EQ(request_in(again).issuename(), "GAZP");
  transport.deliver(Gelvo::ONLINE_DATA, 3, answer(3, 1, 1));
  ASSERT_TRUE(host.wait_for("history 2"));
  sent_before_marker();
  EXPECT_EQ(host.events("history"), (std::vector<std::string>{"history 1", "history 2"}));
}

// Only what the host still waits for is kept: a request it forgot, sent or
// not, answered or not, is dropped, never sent again after a loss, and an
// answer that still comes for one is not delivered, only counted among the
// signs that the server answers. A name the server does
// not know drops nothing by itself: the host is told, and forgets what it
// gives up.
TEST_F(History, ForgottenRequestsAreDroppedAndASearchMissIsTheHostsToAct) {
  set_interval(-1);
  const auto forget = [&](int user) { gelvo->SetParam(Gelvo::PARAM_FORGET_HISTORY, &user); };
  gelvo->RequestHistory("LKOH", 5, 10, 0, true, 9);  // id 2, forgotten before it is sent
  forget(9);
  ASSERT_NO_FATAL_FAILURE(authorize());
  gelvo->RequestHistory("SBER", 5, 10, 0, true, 1);    // id 3, forgotten once sent
  gelvo->RequestHistory("NOSUCH", 5, 10, 0, true, 2);  // id 4, the server does not know it
  gelvo->RequestHistory("nosuch", 5, 10, 0, true, 3);  // id 5, another name to the host
  gelvo->RequestHistory("GAZP", 5, 10, 0, true, 4);    // id 6
  ASSERT_TRUE(transport.wait_sent(Gelvo::HISTORY_REQUEST, 4));
  std::vector<unsigned> ids;
  for (const auto& p : transport.sent(Gelvo::HISTORY_REQUEST)) ids.push_back(p.request_id);
  EXPECT_EQ(ids, (std::vector<unsigned>{3, 4, 5, 6})) << "the forgotten one was never sent";
  forget(1);
  forget(77);  // no such request
  EXPECT_EQ(gelvo->GetParam(Gelvo::PARAM_FORGET_HISTORY), nullptr);
  const auto unseen = [&] {
    return std::atomic_ref(*static_cast<unsigned*>(gelvo->GetParam(Gelvo::PARAM_UNSEEN_ANSWERS))).load();
  };
  const unsigned before = unseen();
  transport.deliver(Gelvo::SEARCH_ISSUES, 0, issues_of({{"NOSUCH", 0, 0, 0}}));
  EXPECT_EQ(unseen(), before) << "a miss is told";
  transport.deliver(Gelvo::ONLINE_DATA, 3, answer(3, 1, 1));
  EXPECT_EQ(unseen(), before + 1) << "the answer of a forgotten request";
  transport.deliver(Gelvo::ONLINE_DATA, 40, answer(40, 1, 1));
  EXPECT_EQ(unseen(), before + 2) << "the answer of a request never made";
  sent_before_marker();
  const auto resent = [&] {
    lose();
    log_in();
    std::vector<unsigned> again;
    for (const auto& p : sent_before_marker()) {
      if (p.cmd == Gelvo::AUTHORIZATION) again.clear();  // what the last login brought
      if (p.cmd == Gelvo::HISTORY_REQUEST) again.push_back(p.request_id);
    }
    return again;
  };
  EXPECT_EQ(resent(), (std::vector<unsigned>{4, 5, 6})) << "the miss dropped nothing";
  forget(2);  // the host gives up the name the server does not know
  EXPECT_EQ(resent(), (std::vector<unsigned>{5, 6})) << "only what the host waits for goes out again";

  // Answered while the host has no callback, then forgotten: not delivered.
  gelvo->SetCallBack(nullptr);
  transport.deliver(Gelvo::ONLINE_DATA, 5, answer(5, 1, 1));
  transport.deliver(Gelvo::ONLINE_DATA, 6, answer(6, 1, 1));
  sent_before_marker();
  forget(4);
  gelvo->SetCallBack(&host);
  ASSERT_TRUE(host.wait_for("history 3"));
  sent_before_marker();
  sent_before_marker();
  EXPECT_EQ(host.events("history"), (std::vector<std::string>{"history 3"}));
  EXPECT_EQ(host.events("search"), (std::vector<std::string>{"search NOSUCH"}));
}

// The host forgets user values on a thread of its own (and one from inside its
// OnHistory) while the answers of half the requests that share them come and
// are delivered: no answer comes twice, every one of a value never forgotten
// comes, after a loss only the unanswered requests of the values never
// forgotten go out again, and a value forgotten may be used again.
TEST_F(History, ForgettingWhileAnswersComeDropsEveryRequestOfTheValueAndDeliversNoneTwice) {
  set_interval(-1);
  ASSERT_NO_FATAL_FAILURE(authorize());
  constexpr int kValues = 20, kEach = 10;  // request i (id i + 2) has value i % 20
  constexpr int kForgottenFromInside = 15;
  const auto forgotten = [](int value) { return value < kValues / 2 || value == kForgottenFromInside; };
  const auto answered = [](int i) { return i / kValues % 2 == 0; };
  host.on_history = [&](const Gelvo::CandleRec*, int, int user) {
    if (user != kForgottenFromInside) return;
    int value = user;
    gelvo->SetParam(Gelvo::PARAM_FORGET_HISTORY, &value);
  };
  for (int i = 0; i < kValues * kEach; ++i) gelvo->RequestHistory("SBER", 5, 2, 0, true, i % kValues);
  ASSERT_TRUE(transport.wait_sent(Gelvo::HISTORY_REQUEST, kValues * kEach));
  std::thread forgetting([&] {
    for (int value = 0; value < kValues / 2; ++value) {
      int v = value;
      gelvo->SetParam(Gelvo::PARAM_FORGET_HISTORY, &v);
      std::this_thread::yield();
    }
  });
  for (int i = 0; i < kValues * kEach; ++i) {
    const unsigned id = unsigned(i) + 2;
    if (answered(i)) transport.deliver(Gelvo::ONLINE_DATA, id, answer(id, 1, id));
  }
  forgetting.join();
  // A pass delivers after it sends, so the marker alone does not show that
  // its answers are out: wait for those of every value never forgotten, and
  // for the first of the value forgotten from inside its own answer.
  ASSERT_TRUE(host.wait_histories([&](const std::vector<history_answer>& answers) {
    std::map<int, int> count;
    for (const auto& h : answers) ++count[h.user];
    for (int value = 0; value < kValues; ++value)
      if (!forgotten(value) && count[value] < kEach / 2) return false;
    return count[kForgottenFromInside] >= 1;
  }));
  sent_before_marker();
  std::map<int, int> delivered;
  for (const auto& h : host.histories()) ++delivered[h.user];
  for (int value = 0; value < kValues; ++value) {
    if (forgotten(value))
      EXPECT_LE(delivered[value], kEach / 2) << "value " << value;
    else
      EXPECT_EQ(delivered[value], kEach / 2) << "value " << value;
  }
  EXPECT_GE(delivered[kForgottenFromInside], 1);

  lose();
  ASSERT_NO_FATAL_FAILURE(log_in());
  std::vector<unsigned> again, waited;
  for (const auto& p : sent_before_marker()) {
    if (p.cmd == Gelvo::AUTHORIZATION) again.clear();
    if (p.cmd == Gelvo::HISTORY_REQUEST) again.push_back(p.request_id);
  }
  for (int i = 0; i < kValues * kEach; ++i)
    if (!answered(i) && !forgotten(i % kValues)) waited.push_back(unsigned(i) + 2);
  EXPECT_EQ(again, waited) << "the unanswered requests of the values never forgotten, and no other";

  // A value forgotten and used again is a request like any other.
  const std::size_t before = host.events("history 3").size();
  gelvo->RequestHistory("SBER", 5, 2, 0, true, 3);
  const unsigned id = 2 + kValues * kEach + 2;  // after the two markers
  ASSERT_TRUE(transport.wait([&] {
    for (const auto& p : transport.sent(Gelvo::HISTORY_REQUEST))
      if (p.request_id == id) return true;
    return false;
  }));
  transport.deliver(Gelvo::ONLINE_DATA, id, answer(id, 1, 1));
  ASSERT_TRUE(host.wait_for("history 3", before + 1));
  sent_before_marker();
  EXPECT_EQ(host.events("history 3").size(), before + 1);
}

TEST_F(History, AnAnswerThatComesWhileNoCallbackIsSetIsKept) {
  set_interval(-1);
  ASSERT_NO_FATAL_FAILURE(authorize());
  gelvo->RequestHistory("SBER", 5, 10, 0, true, 5);
  ASSERT_TRUE(transport.wait_sent(Gelvo::HISTORY_REQUEST));
  lose();
  // Logging in again: no pass delivers until the answer to the login.
  gelvo->SetCallBack(nullptr);
  session_packet();
  ASSERT_TRUE(transport.wait_sent(Gelvo::AUTHORIZATION, 2));
  transport.deliver(Gelvo::ONLINE_DATA, 2, answer(2, 3, 1));
  gelvo->SetCallBack(&host);
  login_answer(1);
  ASSERT_TRUE(host.wait_for("history 5"));
  EXPECT_EQ(host.histories().at(0).count, 3);
  // Answered, so not sent again.
  EXPECT_EQ(transport.sent(Gelvo::HISTORY_REQUEST).size(), 1u);
}

// A host clears its callback before it stops Gelvo (to connect anew, for
// one); passes that run meanwhile keep what they would deliver, every answer
// of their batch, and deliver them in id order once a callback is set.
TEST_F(History, AnswersReadyWhileTheHostHasNoCallbackWaitForOneAndComeInIdOrder) {
  ASSERT_NO_FATAL_FAILURE(authorize());
  for (int user : {7, 8, 9}) gelvo->RequestHistory("SBER", 5, 10, 0, true, user);
  ASSERT_TRUE(transport.wait_sent(Gelvo::HISTORY_REQUEST, 3));
  gelvo->SetCallBack(nullptr);
  pb::TAData::Group group;
  for (unsigned id : {4u, 2u, 3u}) add_answer(group, id, static_cast<int>(id), 1);
  transport.deliver(Gelvo::ONLINE_DATA, 2, group);
  sent_before_marker();
  sent_before_marker();
  EXPECT_TRUE(host.histories().empty());
  gelvo->SetCallBack(&host);
  ASSERT_TRUE(host.wait_for("history 9"));
  EXPECT_EQ(host.events("history"), (std::vector<std::string>{"history 7", "history 8", "history 9"}));
  EXPECT_EQ(host.histories().at(0).count, 2);
}

TEST_F(History, WorkTheTransportRefusesIsSentInALaterPass) {
  ASSERT_NO_FATAL_FAILURE(authorize());
  transport.refuse(true);
  gelvo->RequestHistory("SBER", 5, 10, 0, true, 1);
  ASSERT_TRUE(passes(3));
  transport.refuse(false);
  ASSERT_TRUE(transport.wait_sent(Gelvo::HISTORY_REQUEST));
  ASSERT_TRUE(transport.wait_sent(Gelvo::ISSUES_INFO));
  EXPECT_EQ(transport.sent(Gelvo::HISTORY_REQUEST).at(0).request_id, 2u);
  EXPECT_EQ(parse_issues(transport.sent(Gelvo::ISSUES_INFO).at(0).data).issues(0).orvanecode(), "SBER");
}

// A retry as good as never comes: only a wake-up makes the worker work.
class HistoryWithoutPeriodicPasses : public Api {
 protected:
  void SetUp() override {
    pass_wait_ms = 24 * 60 * 60 * 1000;
    Api::SetUp();
  }
};

TEST_F(HistoryWithoutPeriodicPasses, EachStoredAnswerWakesTheWorkerToDeliverIt) {
  gelvo->RequestHistory("SBER", 5, 10, 0, true, 21);
  gelvo->RequestHistory("GAZP", 5, 10, 0, true, 22);
  // The login answer wakes the pass that sends them.
  ASSERT_NO_FATAL_FAILURE(authorize());
  ASSERT_TRUE(transport.wait_sent(Gelvo::HISTORY_REQUEST, 2));
  transport.deliver(Gelvo::ONLINE_DATA, 3, answer(3, 2, 10));
  ASSERT_TRUE(host.wait_for("history 22"));
  transport.deliver(Gelvo::ONLINE_DATA, 2, answer(2, 3, 20));
  ASSERT_TRUE(host.wait_for("history 21"));
  const auto delivered = host.histories();
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[0].count, 2);
  EXPECT_EQ(delivered[1].count, 3);
  EXPECT_DOUBLE_EQ(delivered[1].candles.at(0).open, 20);
}
