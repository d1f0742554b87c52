#pragma once
// The market-data API object behind IGelvo: it drives one transport from its
// worker thread and turns the transport's packets into host callbacks.
//
// Threads: the worker connects, logs in once the session packet has come,
// sends pending lookups, subscriptions and history requests every pass and
// delivers answered histories, woken as soon as one is stored; the
// transport's command thread delivers
// packets and status. One lock guards the instrument maps, their flags and
// the history map; the host is always called after it has been released.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "TAData.pb.h"
#include "common/lock.h"
#include "common/thread_msg.h"
#include "gelvo/IGelvo.h"
#include "transport/IHTTPpbClient.h"

namespace Gelvo {

// One instrument, named by the host or known by its server id.
class COnlineInstrument {
 public:
  explicit COnlineInstrument(std::string name) : m_name(std::move(name)) { m_info.set_orvane_id(0); }
  explicit COnlineInstrument(std::uint32_t id) { m_info.set_orvane_id(id); }

  // The server's description; what a lookup answer sets replaces what was there.
  const pb::TAData::Issue_Info& Info() const { return m_info; }
  void Merge(const pb::TAData::Issue_Info& issue) { m_info.MergeFrom(issue); }

  // The text the host first gave; empty for an instrument made by id.
  const std::string& Name() const { return m_name; }

  int quoteCount = 0;
  int tradeCount = 0;
  bool quoteSubscribe = false;
  bool quoteUnsubscribe = false;
  bool tradeSubscribe = false;
  bool tradeUnsubscribe = false;
  bool lookup = true;  // still to be looked up on the server

 private:
  pb::TAData::Issue_Info m_info;
  std::string m_name;
};

// One stored history request.
struct CHistoryRequest {
  std::unique_ptr<CandleRec[]> candles;  // null until answered with candles
  int count = 0;
  bool ready = false;   // an answer has been stored
  bool pending = true;  // still to be sent
  int userData = 0;
  std::string name;  // ANSI, as the host gave it
  int candlePeriod = 0;
  int maxCandleCount = 0;
  std::int64_t timeFrom = 0;
  bool backward = false;
};

// One OnInstrument call collected under the lock.
struct sDataToCB {
  std::string code;
  int decimals = 0;
  int id = 0;
  int winTimezone = 0;
};

class CGelvo final : public IGelvo, public IHTTPpbCallBack {
 public:
  struct Options {
    // Monotonic milliseconds; what reconnect intervals are measured with.
    std::function<std::int64_t()> clockMs;
    // The longest the worker sleeps between passes.
    int passWaitMs = 10;
  };

  // Over a transport of NewHTTPpbClient.
  CGelvo();
  // Over the given transport, which the object releases.
  CGelvo(IHTTPpbClient* transport, Options options);

  void SetURL(const char* url) override;
  void SetLogin(const char* login) override;
  void SetPassword(const char* password) override;
  void SetProxy(const char* user, const char* password) override;
  void SetParam(int id, void* value) override;
  void* GetParam(int id) override;
  void SetCallBack(IGelvoCB* callback) override;

  int SubscribeQuotes(const char* name) override;
  int SubscribeQuotesById(int id) override;
  int UnsubscribeQuotes(const char* name) override;
  int UnsubscribeAllQuotes() override;
  int SubscribeTrades(const char* name) override;
  int SubscribeTradesById(int id) override;
  int UnsubscribeTrades(const char* name) override;
  int UnsubscribeAllTrades() override;

  int RequestHistory(const char* name, int candlePeriod, int maxCandleCount, int timeFrom, bool backward,
                     int userData) override;
  int RequestHistoryList(const HistoryRequestRec* requests, unsigned count) override;

  int Start() override;
  int Stop() override;
  void Release() override;

  int HTTPpbMessage(IHTTPpbClient* client, pb::common::Packet* packet) override;
  int HTTPpbState(IHTTPpbClient* client, int code, const char* text) override;

  ConnectionState GetState() const { return static_cast<ConnectionState>(m_state.load()); }

 private:
  class CallScope;
  struct CallGate;

  ~CGelvo();

  // Worker and state (worker.cpp).
  void funcWorker(orvane::ThreadsMsg::ITThreadMsg<int>* thread);
  using Worker = orvane::ThreadsMsg::TThread<CGelvo, int, &CGelvo::funcWorker>;
  void SetState(int state);
  bool ShouldReconnect(std::int64_t now, int intervalSeconds) const;
  void SendLogin();
  void AuthorizedPass();
  // Under the lock: disconnected, and every subscription and unanswered
  // history request pending again for the next login.
  void SessionEnded();
  IGelvoCB* Callback() const { return m_callback.load(); }
  bool InsideOwnThread() const;

  // Received packets (received.cpp).
  void OnlineData(const std::string& data);
  void IssuesInfo(const std::string& data);
  void SearchIssues(const std::string& data);

  // Instruments, under the lock (instruments.cpp).
  COnlineInstrument* FindOrAddByName(const char* name);
  COnlineInstrument* FindOrAddById(int id);
  COnlineInstrument* FindByName(const char* name);
  void SendLookups();
  void SendSubscriptions();
  void BindIssue(const pb::TAData::Issue_Info& issue, std::vector<sDataToCB>& bound);
  void RemarkSubscriptions();

  // History, under the lock unless said (history.cpp).
  bool AddHistoryRequest(const char* name, int candlePeriod, int maxCandleCount, int timeFrom, bool backward,
                         int userData);
  void SendHistoryRequests(std::vector<int>& ready);
  bool StoreHistoryAnswer(const pb::TAData::TA_TA& answer);  // false for an unknown request
  void RemarkHistory();
  void DeliverHistory(int id);  // without the lock

  // Settings, guarded by m_settingsLock.
  std::mutex m_settingsLock;
  std::string m_url;
  std::string m_login;  // UTF-8
  std::string m_password;
  std::string m_proxyUser;
  std::string m_proxyPassword;

  std::atomic<IGelvoCB*> m_callback{nullptr};

  // Guarded by m_lock.
  std::vector<std::unique_ptr<COnlineInstrument>> m_instruments;  // owns them all
  std::map<std::string, COnlineInstrument*> m_byName;             // upper-cased ANSI name
  std::map<std::uint32_t, COnlineInstrument*> m_byId;
  std::map<int, CHistoryRequest> m_history;
  int m_requestCounter = 1;

  int m_reconnectInterval = 0;  // seconds; read and written through std::atomic_ref
  const Options m_options;
  IHTTPpbClient* const m_transport;

  std::atomic<int> m_state{csDisconnected};
  std::atomic<std::int64_t> m_stateTime{0};  // clock milliseconds of the last change
  std::int64_t m_lastConnectRequest = 0;     // worker only

  Common::CLock m_lock;
  std::atomic<bool> m_releasing{false};
  const std::shared_ptr<CallGate> m_gate;
  Worker* const m_worker;
};

}  // namespace Gelvo
