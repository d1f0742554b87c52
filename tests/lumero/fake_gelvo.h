#pragma once
// An IGelvo that records every call as a line of text, for tests of the
// order in which the program drives the library.

#include <string>
#include <utility>
#include <vector>

#include "gelvo/IGelvo.h"

namespace lumero::test {

class RecordingGelvo final : public Gelvo::IGelvo {
 public:
  static std::string Text(const char* text) { return text == nullptr ? "(null)" : text; }

  void SetURL(const char* url) override { calls.push_back("SetURL " + Text(url)); }
  void SetLogin(const char* login) override { calls.push_back("SetLogin " + Text(login)); }
  void SetPassword(const char* password) override { calls.push_back("SetPassword " + Text(password)); }
  void SetProxy(const char* user, const char* password) override {
    calls.push_back("SetProxy " + Text(user) + " " + Text(password));
  }
  void SetParam(int id, void* value) override {
    calls.push_back("SetParam " + std::to_string(id));
    if (id == Gelvo::PARAM_FORGET_HISTORY && value != nullptr) forgotten.push_back(*static_cast<int*>(value));
  }
  void* GetParam(int id) override { return id == Gelvo::PARAM_UNSEEN_ANSWERS ? &unseenAnswers : nullptr; }
  void SetCallBack(Gelvo::IGelvoCB* cb) override {
    callback = cb;
    calls.push_back(cb == nullptr ? "SetCallBack null" : "SetCallBack object");
  }
  int SubscribeQuotes(const char*) override { return 1; }
  int SubscribeQuotesById(int) override { return 1; }
  int UnsubscribeQuotes(const char*) override { return 1; }
  int UnsubscribeAllQuotes() override { return 1; }
  int SubscribeTrades(const char* name) override {
    calls.push_back("SubscribeTrades " + Text(name));
    return 1;
  }
  int SubscribeTradesById(int) override { return 1; }
  int UnsubscribeTrades(const char*) override { return 1; }
  int UnsubscribeAllTrades() override { return 1; }
  int RequestHistory(const char*, int, int, int, bool, int) override { return 1; }
  int RequestHistoryList(const Gelvo::HistoryRequestRec* requests, unsigned count) override {
    for (unsigned i = 0; i < count; ++i) requested.push_back({Text(requests[i].name), requests[i].userData});
    return 1;
  }
  int Start() override {
    calls.push_back("Start");
    return 1;
  }
  int Stop() override {
    calls.push_back("Stop");
    return 1;
  }
  void Release() override {
    calls.push_back("Release");
    ++releases;
  }

  // The URLs set so far, in order.
  std::vector<std::string> Urls() const {
    std::vector<std::string> urls;
    for (const auto& c : calls)
      if (c.rfind("SetURL ", 0) == 0) urls.push_back(c.substr(7));
    return urls;
  }

  std::vector<std::string> calls;
  Gelvo::IGelvoCB* callback = nullptr;
  int releases = 0;
  unsigned unseenAnswers = 0;  // signs of answers that no callback tells, as Gelvo counts them
  std::vector<std::pair<std::string, int>> requested;  // history requests: name and user value
  std::vector<int> forgotten;                          // user values the host forgot
};

}  // namespace lumero::test
