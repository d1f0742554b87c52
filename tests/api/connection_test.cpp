// Connecting, logging in, losses and reconnecting, status reports, and
// stopping or releasing from the host's callbacks.

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "api_fixture.h"

using namespace api_test;
using namespace std::chrono_literals;

TEST_F(Api, LogsInOnceAfterTheSessionPacketAndThenSendsPendingWork) {
  gelvo->SetURL("https://broker.example:8443/path");
  gelvo->SetLogin("\xC8\xE2\xE0\xED");  // "Ivan" in Cyrillic, Windows-1251
  gelvo->SetPassword("secret");
  gelvo->SetProxy("puser", "ppass");
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ(gelvo->GetState(), Gelvo::csConnecting);
  EXPECT_EQ(transport.url(), "https://broker.example:8443/path");
  EXPECT_EQ(transport.proxy(), std::make_pair(std::string("puser"), std::string("ppass")));
  EXPECT_EQ(transport.starts(), 1);
  EXPECT_EQ(transport.callback(), static_cast<IHTTPpbCallBack*>(gelvo));
  EXPECT_TRUE(transport.sent(Gelvo::AUTHORIZATION).empty());

  session_packet();
  ASSERT_TRUE(transport.wait_sent(Gelvo::AUTHORIZATION));
  ASSERT_TRUE(host.wait_for("connected"));
  const auto login = transport.sent(Gelvo::AUTHORIZATION).at(0);
  EXPECT_EQ(login.request_id, 1u);
  pb::common::AuthorizationRequest request;
  ASSERT_TRUE(request.ParseFromString(login.data));
  EXPECT_EQ(request.login(), "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD");  // UTF-8
  EXPECT_EQ(request.password(), "5EBE2294ECD0E0F08EAB7690D2A6EE69");
  EXPECT_TRUE(request.has_type());
  EXPECT_EQ(request.type(), 5u);

  login_answer(3);
  EXPECT_EQ(gelvo->GetState(), Gelvo::csAuthorized);
  EXPECT_EQ(host.events(), (std::vector<std::string>{"connected", "authorization 3"}));

  gelvo->SubscribeTrades("SBER");
  const auto sent = sent_before_marker();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back().cmd, Gelvo::ISSUES_INFO);
  EXPECT_EQ(transport.sent(Gelvo::AUTHORIZATION).size(), 1u);
}

TEST_F(Api, AnAnswerFasterThanTheWorkerStillComesAfterOnConnected) {
  // The server answers before Send has returned to the worker.
  transport.on_send = [this](unsigned cmd) {
    if (cmd == Gelvo::AUTHORIZATION) std::thread([this] { login_answer(2); }).join();
  };
  ASSERT_NO_FATAL_FAILURE(start());
  session_packet();
  ASSERT_TRUE(host.wait_for("authorization"));
  ASSERT_TRUE(host.wait_for("connected"));
  EXPECT_EQ(host.events(), (std::vector<std::string>{"connected", "authorization 2"}));
  EXPECT_TRUE(transport.wait([&] { return gelvo->GetState() == Gelvo::csAuthorized; }));
}

TEST_F(Api, LoginAnswerThatDoesNotParseStillEndsTheLogin) {
  ASSERT_NO_FATAL_FAILURE(start());
  session_packet();
  ASSERT_TRUE(transport.wait_sent(Gelvo::AUTHORIZATION));
  transport.deliver(Gelvo::AUTHORIZATION, 1, std::string("\xFF\xFF\xFF", 3));
  EXPECT_EQ(gelvo->GetState(), Gelvo::csAuthorized);
  ASSERT_TRUE(host.wait_for("connected"));
  EXPECT_TRUE(host.events("authorization").empty());
}

TEST_F(Api, TheHostGetsTheStatusAsSentAlsoOneTheSchemaDoesNotList) {
  ASSERT_NO_FATAL_FAILURE(start());
  session_packet();
  ASSERT_TRUE(transport.wait_sent(Gelvo::AUTHORIZATION));
  // Field 4 (status) as varints: 99, 300, -1; and an answer without the field.
  for (const std::string& answer : {std::string("\x20\x63"), std::string("\x20\xAC\x02"),
                                    std::string("\x20\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x01"),
                                    std::string("\x20\x02"), std::string()})
    transport.deliver(Gelvo::AUTHORIZATION, 1, answer);
  ASSERT_TRUE(host.wait_for("connected"));
  EXPECT_EQ(host.events("authorization"), (std::vector<std::string>{"authorization 99", "authorization 300",
                                                                    "authorization -1", "authorization 2",
                                                                    "authorization 1"}));
}

TEST_F(Api, LossWithoutReconnectIntervalEndsTheWorkerAndStartBeginsAfresh) {
  ASSERT_NO_FATAL_FAILURE(authorize());
  lose("InternetReadFile failed2");
  EXPECT_EQ(gelvo->GetState(), Gelvo::csDisconnected);
  EXPECT_EQ(host.events("disconnected"), std::vector<std::string>{"disconnected InternetReadFile failed2"});
  ASSERT_TRUE(transport.wait([&] { return transport.stops() == 1; }));
  EXPECT_GE(transport.disconnects(), 2);  // on the loss and when the worker ends
  EXPECT_EQ(transport.connects(), 1);

  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ(transport.connects(), 2);
  EXPECT_EQ(gelvo->GetState(), Gelvo::csConnecting);
  ASSERT_NO_FATAL_FAILURE(log_in());
  EXPECT_EQ(transport.sent(Gelvo::AUTHORIZATION).size(), 2u);
}

TEST_F(Api, StatusReportsOtherThanFailuresLeaveTheStateAlone) {
  ASSERT_NO_FATAL_FAILURE(authorize());
  transport.report(hsOK, "OK");
  transport.report(hsSendError, "ignored");
  EXPECT_EQ(gelvo->GetState(), Gelvo::csAuthorized);
  EXPECT_TRUE(host.events("disconnected").empty());
  // Failure codes, known or not, all end the connection.
  for (int code : {int{hsConnectFailure}, int{hsConnectError}, int{hsRequestError}, int{hsHttpStatus}, 42}) {
    SCOPED_TRACE(code);
    set_interval(-1);
    log_in();
    transport.report(code, "failed");
    EXPECT_EQ(gelvo->GetState(), Gelvo::csDisconnected);
  }
  EXPECT_EQ(host.events("disconnected").size(), 5u);
}

TEST_F(Api, TrafficTextsWithTwoNumbersBecomeTrafficCallbacks) {
  ASSERT_NO_FATAL_FAILURE(start());
  for (const char* text : std::initializer_list<const char*>{"123;456", "1;2;3", "", "789", nullptr, "7;8"}) transport.report(hsTraffic, text);
  EXPECT_EQ(host.events(), (std::vector<std::string>{"traffic 123 456", "traffic 7 8"}));
  EXPECT_EQ(gelvo->GetState(), Gelvo::csConnecting);
}

TEST_F(Api, ReconnectIntervalAsksForOneConnectionPerInterval) {
  set_interval(5);
  ASSERT_NO_FATAL_FAILURE(authorize());
  lose();
  ASSERT_TRUE(passes(3));
  EXPECT_EQ(transport.connects(), 1);

  clock += 4999;
  ASSERT_TRUE(passes(3));
  EXPECT_EQ(transport.connects(), 1);
  clock += 1;
  ASSERT_TRUE(transport.wait([&] { return transport.connects() == 2; }));
  ASSERT_TRUE(passes(5));
  EXPECT_EQ(transport.connects(), 2);

  // The attempt fails 3 s later: the next one follows 5 s after that failure.
  clock += 3000;
  lose("Error N 111");
  clock += 4999;
  ASSERT_TRUE(passes(3));
  EXPECT_EQ(transport.connects(), 2);
  clock += 1;
  ASSERT_TRUE(transport.wait([&] { return transport.connects() == 3; }));

  // The session packet that answers it logs in as usual.
  ASSERT_NO_FATAL_FAILURE(log_in());
  EXPECT_EQ(transport.stops(), 0);
}

TEST_F(Api, NegativeIntervalWaitsDisconnectedUntilStopped) {
  set_interval(-1);
  ASSERT_NO_FATAL_FAILURE(authorize());
  lose();
  clock += 3'600'000;
  // Nothing is due: the worker sleeps until it is stopped.
  EXPECT_TRUE(asleep());
  EXPECT_EQ(transport.connects(), 1);
  EXPECT_EQ(transport.stops(), 0);
  EXPECT_EQ(gelvo->Stop(), 1);
  // Disconnected and stopped before Stop returns.
  EXPECT_EQ(transport.stops(), 1);
  EXPECT_GE(transport.disconnects(), 2);
}

// The sleeping worker wakes to a new interval: one that is due reconnects at once, and 0
// ends the worker as a loss without an interval does.
TEST_F(Api, AnIntervalSetWhileWaitingDisconnectedTakesEffectAtOnce) {
  set_interval(-1);
  ASSERT_NO_FATAL_FAILURE(authorize());
  lose();
  clock += 3'600'000;
  ASSERT_TRUE(asleep());
  set_interval(5);
  ASSERT_TRUE(transport.wait([&] { return transport.connects() == 2; }));
  ASSERT_NO_FATAL_FAILURE(log_in());

  lose();
  set_interval(-1);
  ASSERT_TRUE(asleep());
  EXPECT_EQ(transport.stops(), 0);
  set_interval(0);
  ASSERT_TRUE(transport.wait([&] { return transport.stops() == 1; }));
  EXPECT_EQ(transport.connects(), 2);
}

TEST_F(Api, StopAndStartSendEverySubscriptionAndUnansweredRequestAgain) {
  // An answer that comes while the transport stops is kept: delivered after
  // the next login, not asked again.
  const auto answer_on_stop = std::make_shared<std::atomic<bool>>(false);
  transport.on_stop = [this, answer_on_stop] {
    if (!answer_on_stop->exchange(false)) return;
    pb::TAData::Group group;
    auto* ta = group.add_ta();
    ta->set_req_number(3);
    ta->set_pitch(5);
    ta->add_candles()->set_date(1700000000);
    transport.deliver(Gelvo::ONLINE_DATA, 3, group);
  };
  ASSERT_NO_FATAL_FAILURE(authorize());
  gelvo->SubscribeTradesById(1001);
  gelvo->SubscribeQuotesById(1002);
  gelvo->SubscribeTrades("LKOH");                    // its lookup is never answered
  gelvo->RequestHistory("SBER", 5, 10, 0, true, 1);  // id 2, never answered
  gelvo->RequestHistory("GAZP", 5, 10, 0, true, 2);  // id 3, answered while stopping
  ASSERT_TRUE(transport.wait_sent(Gelvo::HISTORY_REQUEST, 2));
  EXPECT_EQ(transport.sent(Gelvo::TRADES_SUBSCRIBE).size(), 1u);
  EXPECT_EQ(transport.sent(Gelvo::QUOTES_SUBSCRIBE).size(), 1u);

  // The host's reconnect.
  answer_on_stop->store(true);
  gelvo->SetCallBack(nullptr);
  EXPECT_EQ(gelvo->Stop(), 1);
  EXPECT_EQ(gelvo->GetState(), Gelvo::csDisconnected);
  EXPECT_TRUE(host.events("history").empty());
  gelvo->SetCallBack(&host);
  const std::size_t first_session = transport.sent().size();
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(log_in());
  ASSERT_TRUE(host.wait_for("history 2"));

  const auto sent = sent_before_marker();
  ASSERT_GE(sent.size(), first_session);
  std::vector<unsigned> cmds;
  for (auto p = sent.begin() + static_cast<long>(first_session); p != sent.end(); ++p) {
    cmds.push_back(p->cmd);
    if (p->cmd == Gelvo::ISSUES_INFO) {
      const auto list = parse_issues(p->data);
      ASSERT_EQ(list.issues_size(), 1);
      EXPECT_EQ(list.issues(0).orvanecode(), "LKOH");
    } else if (p->cmd == Gelvo::TRADES_SUBSCRIBE || p->cmd == Gelvo::QUOTES_SUBSCRIBE) {
      const auto list = parse_issues(p->data);
      ASSERT_EQ(list.issues_size(), 1);
      EXPECT_EQ(list.issues(0).orvane_id(), p->cmd == Gelvo::TRADES_SUBSCRIBE ? 1001u : 1002u);
    } else if (p->cmd == Gelvo::HISTORY_REQUEST) {
      EXPECT_EQ(p->request_id, 2u);
    }
  }
  EXPECT_EQ(cmds, (std::vector<unsigned>{Gelvo::AUTHORIZATION, Gelvo::ISSUES_INFO, Gelvo::QUOTES_SUBSCRIBE,
                                         Gelvo::TRADES_SUBSCRIBE, Gelvo::HISTORY_REQUEST}));
  EXPECT_EQ(host.histories().at(0).count, 1);

  // The request sent again is answered once.
  pb::TAData::Group group;
  group.add_ta()->set_req_number(2);
  group.mutable_ta(0)->set_pitch(5);
  transport.deliver(Gelvo::ONLINE_DATA, 2, group);
  ASSERT_TRUE(host.wait_for("history 1"));
  EXPECT_EQ(host.events("history"), (std::vector<std::string>{"history 2", "history 1"}));
}

TEST_F(Api, EveryCallbackMayWaitForAThreadThatCallsAnyOtherOperation) {
  // The host answers each callback by waiting for its main thread, which calls
  // every operation but Start, Stop and Release. Made under a lock of the
  // API's, a callback would keep that thread waiting; it gives up after a
  // while so the test fails instead of hanging.
  std::mutex mutex;
  std::vector<std::thread> main_threads;
  std::vector<std::string> gave_up;
  const auto call_everything = [this] {
    gelvo->SetURL("https://other.example");
    gelvo->SetLogin("other");
    gelvo->SetPassword("other");
    gelvo->SetProxy("user", "password");
    gelvo->SetParam(Gelvo::PARAM_PROXY_USER, const_cast<char*>("user"));
    gelvo->GetParam(Gelvo::PARAM_PROXY_USER);
    gelvo->SetCallBack(&host);
    gelvo->SubscribeQuotes("GAZP");
    gelvo->SubscribeTradesById(1002);
    gelvo->UnsubscribeQuotes("GAZP");
    gelvo->UnsubscribeTrades("GAZP");
    gelvo->UnsubscribeAllQuotes();
    gelvo->RequestHistory("GAZP", 5, 10, 0, true, 0);
    const Gelvo::HistoryRequestRec list[] = {{"LKOH", 5, 10, 0, true, 0}};
    gelvo->RequestHistoryList(list, 1);
  };
  host.on_event = [&](const std::string& event) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> called = done->get_future();
    {
      std::lock_guard lock(mutex);
      main_threads.emplace_back([call_everything, done] {
        call_everything();
        done->set_value();
      });
    }
    if (called.wait_for(5s) == std::future_status::ready) return;
    std::lock_guard lock(mutex);
    gave_up.push_back(event);
  };

  // Every callback, on the worker and on the transport's thread.
  ASSERT_NO_FATAL_FAILURE(authorize());
  gelvo->SubscribeTrades("SBER");
  gelvo->RequestHistory("SBER", 5, 10, 0, true, 7);
  // The main threads ask for other histories: the id is the one sent for SBER.
  const auto sber_request = [&]() -> unsigned {
    for (const auto& p : transport.sent(Gelvo::HISTORY_REQUEST)) {
      pb::TAData::HistoryRequestList list;
      if (list.ParseFromString(p.data) && list.requests_size() == 1 && list.requests(0).issuename() == "SBER")
        return p.request_id;
    }
    return 0;
  };
  ASSERT_TRUE(transport.wait([&] { return sber_request() != 0; }));
  transport.deliver(Gelvo::ISSUES_INFO, 1, issues_of({{"SBER", 1001, 2, 145}}));
  pb::TAData::Group group;
  group.add_quotes()->set_orvane_id(1001);
  auto* trades = group.add_trades();
  trades->set_orvane_id(1001);
  trades->add_trades()->set_price(1.5);
  trades->mutable_trades(0)->set_date(1700000000);
  group.add_ta()->set_req_number(sber_request());
  group.mutable_ta(0)->set_pitch(5);
  transport.deliver(Gelvo::ONLINE_DATA, 0, group);
  transport.deliver(Gelvo::SEARCH_ISSUES, 0, issues_of({{"NOPE", 0, 0, 0}}));
  transport.report(hsTraffic, "1;2");
  ASSERT_TRUE(host.wait_for("history 7"));
  lose();

  // Once stopped, no callback is in progress and none comes.
  gelvo->Stop();
  {
    std::lock_guard lock(mutex);
    for (auto& t : main_threads) t.join();
    EXPECT_EQ(gave_up, std::vector<std::string>{});
  }
  for (const char* kind : {"connected", "authorization", "instrument", "quote", "trade", "history", "search",
                           "traffic", "disconnected"})
    EXPECT_FALSE(host.events(kind).empty()) << kind;
}

TEST_F(Api, StartFromACallbackWaitsForNothing) {
  // Lost without a reconnect interval, the worker is ending; the transport's
  // stop waits for the report in progress, so a Start there that waited for
  // the worker would wait for itself. It leaves the ending worker alone.
  ASSERT_NO_FATAL_FAILURE(authorize());
  host.on_disconnected = [this](const char*) { EXPECT_EQ(gelvo->Start(), 1); };
  lose();
  ASSERT_TRUE(transport.wait([&] { return transport.stops() == 1; }));
  host.on_disconnected = nullptr;
  // The host's own Start afterwards runs a new worker.
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(log_in());
}

TEST_F(Api, SettingsReachTheTransportAtTheNextStart) {
  int* interval = static_cast<int*>(gelvo->GetParam(Gelvo::PARAM_RECONNECT_INTERVAL));
  ASSERT_NE(interval, nullptr);
  EXPECT_EQ(*interval, 0);
  set_interval(7);
  EXPECT_EQ(*interval, 7);

  gelvo->SetProxy("user", "password");
  gelvo->SetParam(Gelvo::PARAM_PROXY_USER, const_cast<char*>("other"));
  EXPECT_STREQ(static_cast<const char*>(gelvo->GetParam(Gelvo::PARAM_PROXY_USER)), "other");
  EXPECT_STREQ(static_cast<const char*>(gelvo->GetParam(Gelvo::PARAM_PROXY_PASSWORD)), "password");
  EXPECT_EQ(gelvo->GetParam(Gelvo::PARAM_CALLBACK), static_cast<void*>(static_cast<Gelvo::IGelvoCB*>(&host)));
  EXPECT_EQ(gelvo->GetParam(99), nullptr);
  gelvo->SetProxy(nullptr, nullptr);
  gelvo->SetURL(nullptr);
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ(transport.proxy(), std::make_pair(std::string(), std::string()));
  EXPECT_EQ(transport.url(), "");
}

TEST_F(Api, WithoutCallbackTheLibraryGoesOnWorking) {
  gelvo->SetCallBack(nullptr);
  ASSERT_NO_FATAL_FAILURE(authorize());
  gelvo->SubscribeTradesById(1001);
  transport.report(hsTraffic, "1;2");
  const auto sent = sent_before_marker();
  EXPECT_EQ(transport.sent(Gelvo::TRADES_SUBSCRIBE).size(), 1u);
  EXPECT_TRUE(host.events().empty());
}

TEST_F(Api, StopFromACallbackOnTheTransportThreadOnlyAsks) {
  set_interval(-1);
  ASSERT_NO_FATAL_FAILURE(authorize());
  host.on_disconnected = [this](const char*) { EXPECT_EQ(gelvo->Stop(), 1); };
  lose();
  ASSERT_TRUE(transport.wait([&] { return transport.stops() == 1; }));
}

TEST_F(Api, StartAfterAStopAskedForInACallbackWaitsForTheEndingWorker) {
  set_interval(-1);
  // The ending worker is held in its last call until the host's Start has
  // returned (or a while has passed), so that Start meets it still running.
  // Shared: the hook is called again when the fixture releases the object.
  struct hold {
    std::mutex mutex;
    std::condition_variable changed;
    bool start_returned = false;
    std::atomic<bool> held{false};
  };
  const auto h = std::make_shared<hold>();
  transport.on_stop = [h] {
    if (h->held.exchange(true)) return;
    std::unique_lock lock(h->mutex);
    h->changed.wait_for(lock, 3s, [&] { return h->start_returned; });
  };
  ASSERT_NO_FATAL_FAILURE(authorize());
  host.on_disconnected = [this](const char*) { gelvo->Stop(); };
  lose();
  host.on_disconnected = nullptr;

  EXPECT_EQ(gelvo->Start(), 1);
  {
    std::lock_guard lock(h->mutex);
    h->start_returned = true;
  }
  h->changed.notify_all();
  ASSERT_TRUE(transport.wait([&] { return transport.connects() == 2; }));
  EXPECT_EQ(gelvo->GetState(), Gelvo::csConnecting);
}

TEST_F(Api, StopFromACallbackOnTheWorkerOnlyAsks) {
  ASSERT_NO_FATAL_FAILURE(authorize());
  host.on_history = [this](const Gelvo::CandleRec*, int, int) { EXPECT_EQ(gelvo->Stop(), 1); };
  gelvo->RequestHistory("SBER", 5, 10, 0, true, 1);
  ASSERT_TRUE(transport.wait_sent(Gelvo::HISTORY_REQUEST));
  pb::TAData::Group group;
  group.add_ta()->set_req_number(2);
  group.mutable_ta(0)->set_pitch(5);
  transport.deliver(Gelvo::ONLINE_DATA, 2, group);
  ASSERT_TRUE(transport.wait([&] { return transport.stops() == 1; }));
  EXPECT_EQ(host.events("history"), std::vector<std::string>{"history 1"});
}

TEST_F(Api, ReleaseFromACallbackFinishesOnceTheCallbackHasReturned) {
  set_interval(-1);
  ASSERT_NO_FATAL_FAILURE(authorize());
  gelvo->SubscribeTradesById(1001);
  ASSERT_TRUE(transport.wait_sent(Gelvo::TRADES_SUBSCRIBE));
  host.on_trade = [this](const Gelvo::TradeRec*) { gelvo->Release(); };
  pb::TAData::Group group;
  auto* trades = group.add_trades();
  trades->set_orvane_id(1001);
  for (int i = 0; i < 3; ++i) {
    auto* t = trades->add_trades();
    t->set_date(1700000000);
    t->set_price(1.5);
  }
  transport.deliver(Gelvo::ONLINE_DATA, 0, group);
  gelvo = nullptr;
  ASSERT_TRUE(transport.wait([&] { return transport.releases() == 1; }));
  // Released from the first trade: the other two are not reported.
  EXPECT_EQ(host.events("trade").size(), 1u);
  EXPECT_EQ(transport.stops(), 2);  // by the ending worker and by the release
}

TEST_F(Api, ReleaseFromACallbackOnTheWorker) {
  ASSERT_NO_FATAL_FAILURE(authorize());
  host.on_connected = [] {};
  host.on_history = [this](const Gelvo::CandleRec*, int, int) { gelvo->Release(); };
  gelvo->RequestHistory("SBER", 5, 10, 0, true, 1);
  ASSERT_TRUE(transport.wait_sent(Gelvo::HISTORY_REQUEST));
  pb::TAData::Group group;
  group.add_ta()->set_req_number(2);
  group.mutable_ta(0)->set_pitch(5);
  transport.deliver(Gelvo::ONLINE_DATA, 2, group);
  ASSERT_TRUE(transport.wait([&] { return transport.releases() == 1; }));
  gelvo = nullptr;
}

TEST_F(Api, ReleaseOfAnObjectThatNeverRanReturnsAtOnce) {
  release();
  EXPECT_EQ(transport.releases(), 1);
  EXPECT_EQ(transport.starts(), 0);
}

// Thousands of instruments and requests known, half of them answered and
// delivered, a few subscribed: with nothing left to send the worker makes no
// pass (it reads no clock) until new work comes, which still goes out at once.
TEST_F(Api, AWorkerThatKnowsThousandsOfInstrumentsSleepsUntilThereIsWork) {
  constexpr int kCount = 5000;
  std::vector<std::string> names;
  std::vector<Gelvo::HistoryRequestRec> requests;
  std::vector<issue> bindings;
  for (int i = 0; i < kCount; ++i) names.push_back("S" + std::to_string(i));
  for (int i = 0; i < kCount; ++i) {
    requests.push_back({names[static_cast<std::size_t>(i)].c_str(), 1440, 500, 0, true, i});
    bindings.push_back({names[static_cast<std::size_t>(i)], static_cast<unsigned>(10000 + i), 2, 145});
  }
  ASSERT_NO_FATAL_FAILURE(authorize());
  ASSERT_EQ(gelvo->RequestHistoryList(requests.data(), kCount), 1);
  ASSERT_TRUE(transport.wait_sent(Gelvo::HISTORY_REQUEST, kCount));
  transport.deliver(Gelvo::ISSUES_INFO, 1, issues_of(bindings));
  for (int i = 0; i < 10; ++i) gelvo->SubscribeTrades(names[static_cast<std::size_t>(i)].c_str());
  ASSERT_TRUE(transport.wait_sent(Gelvo::TRADES_SUBSCRIBE));
  for (unsigned id = 2; id < 2 + kCount / 2; ++id) {
    pb::TAData::Group group;
    auto* ta = group.add_ta();
    ta->set_req_number(id);
    ta->set_pitch(1440);
    ta->add_candles()->set_date(1700000000);
    transport.deliver(Gelvo::ONLINE_DATA, id, group);
  }
  ASSERT_TRUE(host.wait_for("history", kCount / 2));

  EXPECT_TRUE(asleep());

  gelvo->SubscribeQuotes("S4999");
  ASSERT_TRUE(transport.wait_sent(Gelvo::QUOTES_SUBSCRIBE));
  EXPECT_EQ(parse_issues(transport.sent(Gelvo::QUOTES_SUBSCRIBE).at(0).data).issues(0).orvane_id(), 14999u);
  EXPECT_EQ(transport.sent(Gelvo::HISTORY_REQUEST).size(), std::size_t{kCount});
  EXPECT_EQ(transport.sent(Gelvo::ISSUES_INFO).size(), 1u);
}
