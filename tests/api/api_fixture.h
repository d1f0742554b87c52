#pragma once
// A CGelvo over the fake transport with a clock the test moves, and the steps
// that take it through connecting and logging in.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "Authorization.pb.h"
#include "Common.pb.h"
#include "TAData.pb.h"
#include "fake_transport.h"
#include "gelvo/CGelvo.h"
#include "host_recorder.h"

namespace api_test {

struct issue {
  std::string code;  // UTF-8
  unsigned id;
  unsigned decimals;
  unsigned timezone;
};

inline std::string issues_of(const std::vector<issue>& issues) {
  pb::TAData::IssuesInfoList list;
  for (const auto& i : issues) {
    auto* out = list.add_issues();
    if (!i.code.empty()) out->set_orvanecode(i.code);
    out->set_orvane_id(i.id);
    out->set_dcpl(i.decimals);
    out->set_win_timezone(i.timezone);
  }
  return list.SerializeAsString();
}

inline pb::TAData::IssuesInfoList parse_issues(const std::string& data) {
  pb::TAData::IssuesInfoList list;
  EXPECT_TRUE(list.ParseFromString(data));
  return list;
}

class Api : public ::testing::Test {
 protected:
  void SetUp() override {
    Gelvo::CGelvo::Options options;
    options.clockMs = [this] {
      ++clock_reads;
      transport.poke();
      return clock.load();
    };
    options.passWaitMs = pass_wait_ms;
    gelvo = new Gelvo::CGelvo(&transport, options);
    gelvo->SetCallBack(&host);
  }
  void TearDown() override { release(); }

  void release() {
    if (gelvo) gelvo->Release();
    gelvo = nullptr;
  }

  void set_interval(int seconds) { gelvo->SetParam(Gelvo::PARAM_RECONNECT_INTERVAL, &seconds); }

  // Start, and wait for the worker's first connect.
  void start() {
    const int before = transport.connects();
    ASSERT_EQ(gelvo->Start(), 1);
    ASSERT_TRUE(transport.wait([&] { return transport.connects() > before; }));
  }
  void session_packet() {
    pb::common::Start start;
    start.set_guid("guid-1");
    transport.deliver(Gelvo::START_SESSION, 0, start);
  }
  void login_answer(int status) {
    pb::common::AuthorizationAnswer answer;
    answer.set_status(static_cast<pb::common::AuthorizationAnswer::LoginState>(status));
    transport.deliver(Gelvo::AUTHORIZATION, 1, answer);
  }
  // A session packet, the login it brings, and the answer.
  void log_in(int status = 1) {
    const std::size_t logins = transport.sent(Gelvo::AUTHORIZATION).size();
    session_packet();
    ASSERT_TRUE(transport.wait_sent(Gelvo::AUTHORIZATION, logins + 1));
    login_answer(status);
    ASSERT_EQ(gelvo->GetState(), Gelvo::csAuthorized);
  }
  void authorize() {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(log_in());
  }
  // A loss reported by the transport.
  void lose(const char* text = "InternetReadFile failed") { transport.report(hsRequestError, text); }

  // Waits until the worker has made at least n more passes (each reads the clock).
  bool passes(int n) {
    const long target = clock_reads.load() + n;
    return transport.wait([&] { return clock_reads.load() >= target; });
  }

  // Whether the worker sleeps: once the passes of the work in hand are over
  // (no clock read for 500 ms, within 10 s; a loaded machine under a
  // sanitizer can hold a pass up for long), no pass comes for 300 ms.
  bool asleep() {
    using namespace std::chrono_literals;
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    for (long seen = clock_reads.load();; ) {
      std::this_thread::sleep_for(500ms);
      const long now = clock_reads.load();
      if (now == seen) break;
      if (std::chrono::steady_clock::now() > give_up) return false;
      seen = now;
    }
    const long before = clock_reads.load();
    std::this_thread::sleep_for(300ms);
    return clock_reads.load() == before;
  }

  // Everything a pass sends comes before its history requests: a request for
  // a new marker name, once sent, shows that every earlier pass is over.
  // Returns the packets sent before it, without the markers and their lookups.
  std::vector<sent_packet> sent_before_marker() {
    const std::string marker = "MARKER" + std::to_string(++markers);
    gelvo->RequestHistory(marker.c_str(), 1, 1, 0, true, -1);
    const auto is_marker = [&](const std::string& name, bool any) {
      return any ? name.rfind("MARKER", 0) == 0 : name == marker;
    };
    const auto marker_request = [&](const sent_packet& p, bool any) {
      pb::TAData::HistoryRequestList list;
      return p.cmd == Gelvo::HISTORY_REQUEST && list.ParseFromString(p.data) && list.requests_size() == 1 &&
             is_marker(list.requests(0).issuename(), any);
    };
    EXPECT_TRUE(transport.wait([&] {
      for (const auto& p : transport.sent())
        if (marker_request(p, false)) return true;
      return false;
    }));
    std::vector<sent_packet> out;
    for (auto p : transport.sent()) {
      if (marker_request(p, false)) break;
      if (marker_request(p, true)) continue;
      if (p.cmd == Gelvo::ISSUES_INFO) {
        pb::TAData::IssuesInfoList list, kept;
        if (list.ParseFromString(p.data)) {
          for (const auto& i : list.issues())
            if (!is_marker(i.orvanecode(), true)) *kept.add_issues() = i;
          if (kept.issues_size() == 0) continue;
          p.data = kept.SerializeAsString();
        }
      }
      out.push_back(p);
    }
    return out;
  }

  // The longest the worker waits between passes; set before SetUp.
  int pass_wait_ms = 10;
  std::atomic<std::int64_t> clock{1'000'000};
  std::atomic<long> clock_reads{0};
  int markers = 0;
  fake_transport transport;
  host_recorder host;
  Gelvo::CGelvo* gelvo = nullptr;
};

}  // namespace api_test
