#pragma once
// The market-data API object behind IGelvo: it drives one transport from its
// worker thread and turns the transport's packets into host callbacks.
//
// Threads: the worker connects, logs in once the session packet has come,
// sends pending lookups, subscriptions and history requests and delivers
// answered histories; the transport's command thread delivers packets and
// status. The worker sleeps until there is work: whatever makes work (a
// state change, a host call, a binding, a stored answer) wakes it, and a
// pass visits only the entries noted as pending, so its cost does not grow
// with what the object knows. One lock guards the instrument maps, their
// flags, the pending notes and the history map; the host is always called
// after it has been released.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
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

  // Whether a quote or trade (un)subscription waits to be sent.
  bool SubscriptionPending() const {
    return quoteSubscribe || quoteUnsubscribe || tradeSubscribe || tradeUnsubscribe;
  }

  int quoteCount = 0;
  int tradeCount = 0;
  bool quoteSubscribe = false;
  bool quoteUnsubscribe = false;
  bool tradeSubscribe = false;
  bool tradeUnsubscribe = false;
  bool lookup = true;  // still to be looked up on the server
  std::vector<std::uint32_t> idKeys;  // the id-map keys that lead to it

 private:
  pb::TAData::Issue_Info m_info;
  std::string m_name;
};

// One stored history request.
struct CHistoryRequest {
  std::unique_ptr<CandleRec[]> candles;  // null until answered with candles
  int count = 0;
  bool ready = false;   // an answer has been stored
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
    // How long the worker sleeps before it looks again at work it could not
    // do yet: a reconnection that is not due, work the transport refused.
    // Otherwise it sleeps until woken.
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
  // False when the transport refused some of the work, which is tried again later.
  bool AuthorizedPass();
  // Milliseconds the worker may sleep before its next pass; 0: until woken.
  int SleepMs(std::int64_t now);
  void WakeWorker();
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
  // Map entries made here note the work their instrument has pending.
  void AddNameEntry(const std::string& key, COnlineInstrument* instrument);
  void AddIdEntry(std::uint32_t id, COnlineInstrument* instrument);
  // The instrument's quote or trade flags changed: its id entries are visited next pass.
  void NoteSubscriptions(COnlineInstrument* instrument);
  bool SendLookups();  // false when refused
  void SendSubscriptions();
  void BindIssue(const pb::TAData::Issue_Info& issue, std::vector<sDataToCB>& bound);
  void RemarkSubscriptions();

  // History, under the lock unless said (history.cpp).
  bool AddHistoryRequest(const char* name, int candlePeriod, int maxCandleCount, int timeFrom, bool backward,
                         int userData);
  bool SendHistoryRequests(std::vector<int>& ready);  // false when one was refused
  bool StoreHistoryAnswer(const pb::TAData::TA_TA& answer);  // false for an unknown request
  void RemarkHistory();
  // Takes the lock. Requests the host gave up, and those the server answered
  // with a search miss, are dropped with whatever was noted for them.
  void ForgetHistory(int userData);
  void DropHistory(std::map<int, CHistoryRequest>::iterator request);
  // Delivers answers in id order, without the lock; stops at the first that finds no callback.
  void DeliverHistory(const std::vector<int>& ids);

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
  // What the next authorized pass visits, in the maps' own order: keys whose
  // instrument may wait for a lookup or a (un)subscription, ids of requests
  // to send and of answered ones to deliver.
  std::set<std::string> m_lookupNames;
  std::set<std::uint32_t> m_lookupIds;
  std::set<std::uint32_t> m_subscriptionIds;
  std::set<int> m_historyToSend;
  std::set<int> m_historyReady;

  int m_reconnectInterval = 0;  // seconds; read and written through std::atomic_ref
  unsigned m_unseenAnswers = 0;  // of PARAM_UNSEEN_ANSWERS; through std::atomic_ref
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
