#pragma once
// The objects the libraries call on their own threads. Each call copies its
// payload and queues it to the receiver's thread; no library thread ever
// waits for the GUI thread. The receiver and the events outlive every call:
// the owner deletes these objects only after both libraries stopped calling.

#include <QObject>
#include <atomic>

#include "gelvo/IGelvo.h"
#include "logic/libraries/library_events.h"
#include "quillon/dbc_feeder.h"

namespace lumero {

class CCBGelvo final : public Gelvo::IGelvoCB {
 public:
  // receiver: a QObject of the thread that runs events.
  CCBGelvo(QObject* receiver, IGelvoEvents& events) : receiver_(receiver), events_(events) {}

  // The connection that the following notifications belong to.
  void SetConnection(unsigned connection) noexcept { connection_.store(connection); }
  unsigned Connection() const noexcept { return connection_.load(); }

  void OnConnected() override;
  void OnDisconnected(const char* text) override;
  void OnQuote(const char* name, const Gelvo::QuoteRec* quote) override;
  void OnTrade(const char* name, const Gelvo::TradeRec* trade) override;
  void OnHistory(const Gelvo::CandleRec* candles, int count, int userData) override;
  void OnAuthorization(int status) override;
  void OnSearchIssue(const char* code) override;
  void OnInstrument(const char* code, int decimals, int id, int winTimezone) override;
  void OnTraffic(int received, int sent) override;

 private:
  template <typename Call>
  void Queue(Call call);

  QObject* receiver_;
  IGelvoEvents& events_;
  std::atomic<unsigned> connection_{0};
};

class CCBFeeder final : public IDBCFeederCB {
 public:
  CCBFeeder(QObject* receiver, IFeederEvents& events) : receiver_(receiver), events_(events) {}

  // Each returns 1 whatever happens.
  int OnSubscribe(const char* symbol) override;
  int OnUnsubscribe(const char* symbol) override;
  int OnError(const char* text) override;

 private:
  QObject* receiver_;
  IFeederEvents& events_;
};

}  // namespace lumero
