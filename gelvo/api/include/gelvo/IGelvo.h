#pragma once
// Gelvo's market-data API as its host sees it: IGelvo, made by NewIGelvo and
// destroyed only through Release, and IGelvoCB, which the host implements.
//
// Both are plain tables of pure virtual functions in this slot order, without
// a virtual destructor. Texts are in the ANSI code page both ways. Everything
// the host passes in is copied before the call returns; every text and record
// handed to a callback is valid only during the call.
//
// Callbacks and waiting: no callback is made while Gelvo holds a lock of its
// own, so a callback may wait for a thread that calls any operation except
// Start, Stop and Release. Those three wait for Gelvo's threads to end, and
// so for the callback in progress on them: a callback must never wait for a
// thread that is inside one of them, nor for one that waits for such a
// thread, or both wait for ever. A callback may call the three itself; there
// they wait for nothing (see each).

#include "gelvo/records.h"

namespace Gelvo {

enum ConnectionState : int {
  csDisconnected = 200,    // no usable connection
  csConnecting = 201,      // the transport was asked to connect
  csAuthorizing = 202,     // the authorization request goes out
  csSessionStarted = 203,  // the session packet arrived
  csAuthorized = 204,      // the authorization answer arrived; pending work is sent as it comes
};

// Packet commands of the broker protocol that Gelvo uses.
enum PacketCmd : unsigned {
  ONLINE_DATA = 222,
  ISSUES_INFO = 232,
  AUTHORIZATION = 237,
  START_SESSION = 243,
  QUOTES_SUBSCRIBE = 2001,
  QUOTES_UNSUBSCRIBE = 2002,
  TRADES_SUBSCRIBE = 2012,
  TRADES_UNSUBSCRIBE = 2013,
  HISTORY_REQUEST = 2015,
  SEARCH_ISSUES = 2016,
};

// Ids of IGelvo::SetParam and GetParam.
enum ParamId : int {
  PARAM_RECONNECT_INTERVAL = 100,  // int seconds; 0: the library never reconnects
  PARAM_PROXY_USER = 101,          // text
  PARAM_PROXY_PASSWORD = 102,      // text
  PARAM_CALLBACK = 103,            // IGelvoCB*
  // SetParam only: value points to the int user value of history requests
  // the host no longer waits for. Every request kept with that value is
  // dropped: not sent (again), and its answer, come or to come, is not
  // delivered; but one whose delivery has begun (its OnHistory is in progress
  // or about to be made on the worker) still arrives, once. A request made
  // with the same value afterwards is kept as any other.
  PARAM_FORGET_HISTORY = 104,
  // GetParam only: the address of an unsigned count, read through
  // std::atomic_ref, of signs that the server is answering which no callback
  // tells: reads that ended inside a packet still arriving (a long history
  // answer over a slow link, no whole packet come yet), and history answers
  // to requests no longer kept (forgotten, or delivered already). While it
  // grows, the server answers.
  PARAM_UNSEEN_ANSWERS = 105,
};

// The host's side. OnConnected and OnHistory come on Gelvo's worker thread,
// all others on the transport's command thread.
class IGelvoCB {
 public:
  // The login goes out; always before the OnAuthorization that answers it.
  virtual void OnConnected() = 0;
  // The transport reported a failure or loss, with its text.
  virtual void OnDisconnected(const char* text) = 0;
  // name: as the host first gave it; empty for an instrument known only by id.
  virtual void OnQuote(const char* name, const QuoteRec* quote) = 0;
  virtual void OnTrade(const char* name, const TradeRec* trade) = 0;
  // One answered history request; candles is null when count is 0.
  virtual void OnHistory(const CandleRec* candles, int count, int userData) = 0;
  // The answer's status: 1 OK, 2 error, 3 denied, 4 activation key required, 5 bad code.
  virtual void OnAuthorization(int status) = 0;
  // One instrument code of a search-results packet.
  virtual void OnSearchIssue(const char* code) = 0;
  // An instrument code (upper case) bound to its id for the first time.
  virtual void OnInstrument(const char* code, int decimals, int id, int winTimezone) = 0;
  // Byte totals of the transport after each read.
  virtual void OnTraffic(int received, int sent) = 0;
};

class IGelvo {
 public:
  // Settings take effect at the next Start. A null text counts as empty.
  virtual void SetURL(const char* url) = 0;  // [http[s]://]host[:port][/path]
  virtual void SetLogin(const char* login) = 0;
  virtual void SetPassword(const char* password) = 0;  // only its MD5 digest is ever sent
  virtual void SetProxy(const char* user, const char* password) = 0;
  virtual void SetParam(int id, void* value) = 0;  // see ParamId; other ids are ignored
  // 100: the address of the reconnect interval (int seconds); 101 and 102: the
  // proxy user name and password, texts valid until SetProxy or SetParam
  // changes them; 103: the callback set, or null; null for any other id.
  virtual void* GetParam(int id) = 0;
  // Null stops all callbacks.
  virtual void SetCallBack(IGelvoCB* callback) = 0;

  // Subscriptions are counted per instrument; one unsubscribe cancels them all.
  // 0 for a null name or id 0, else 1.
  virtual int SubscribeQuotes(const char* name) = 0;
  virtual int SubscribeQuotesById(int id) = 0;
  virtual int UnsubscribeQuotes(const char* name) = 0;
  virtual int UnsubscribeAllQuotes() = 0;
  virtual int SubscribeTrades(const char* name) = 0;
  virtual int SubscribeTradesById(int id) = 0;
  virtual int UnsubscribeTrades(const char* name) = 0;
  virtual int UnsubscribeAllTrades() = 0;

  // Stores the request and returns at once; the answer comes through OnHistory
  // with userData. 0 for a null name (a list stores its other records). A
  // request is kept until its answer is delivered or the host forgets it
  // (PARAM_FORGET_HISTORY); a search miss (OnSearchIssue) for its name drops
  // nothing: what the host no longer wants, it forgets.
  virtual int RequestHistory(const char* name, int candlePeriod, int maxCandleCount, int timeFrom, bool backward,
                             int userData) = 0;
  virtual int RequestHistoryList(const HistoryRequestRec* requests, unsigned count) = 0;

  // Runs the worker, which connects and logs in; a running worker is left
  // alone, one that is ending (lost without reconnecting, or asked to stop
  // from a callback) is waited for first. From inside a callback nothing is
  // waited for, so there a Start while the worker still runs does nothing.
  virtual int Start() = 0;
  // Stops the worker and waits for it; once it returns, the transport is
  // stopped and no callback is in progress. Every subscription and every
  // history request still kept goes out again after the next Start's login,
  // as after a loss. From inside a callback it only asks.
  virtual int Stop() = 0;
  // Destroys the object, waiting as Stop does; from inside a callback the
  // destruction finishes on a thread of its own once the callback has returned.
  virtual void Release() = 0;
};

}  // namespace Gelvo

extern "C" __attribute__((visibility("default"))) Gelvo::IGelvo* NewIGelvo();
