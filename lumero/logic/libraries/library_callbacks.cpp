/*
 * Turns each library callback, made on a library thread, into a lambda queued to the receiver's
 * thread, where it calls the matching events method. Pointer arguments that are passed on are
 * copied into the lambda, since they are only good for the length of the call. Each Gelvo lambda
 * also holds the connection read when the callback ran, so a later SetConnection does not relabel
 * notifications already queued.
 */
#include "logic/libraries/library_callbacks.h"

#include <QMetaObject>
#include <string>
#include <utility>

namespace lumero {

namespace {

// Null becomes an empty string, so OnDisconnected keeps the null case apart in a flag of its own.
std::string Copy(const char* text) { return text == nullptr ? std::string() : std::string(text); }

template <typename Call>
void QueueTo(QObject* target, Call call) {
  // With no receiver the call is dropped; a queued call returns at once and runs later on the
  // target's thread.
  if (target != nullptr) QMetaObject::invokeMethod(target, std::move(call), Qt::QueuedConnection);
}

}  // namespace

template <typename Call>
void CCBGelvo::Queue(Call call) {
  QueueTo(receiver_, std::move(call));
}

void CCBGelvo::OnConnected() {
  Queue([&events = events_, c = Connection()] { events.OnGelvoConnected(c); });
}

void CCBGelvo::OnDisconnected(const char* text) {
  Queue([&events = events_, c = Connection(), has = text != nullptr, copy = Copy(text)] {
    events.OnGelvoDisconnected(c, has, copy);
  });
}

void CCBGelvo::OnQuote(const char*, const Gelvo::QuoteRec*) {}

void CCBGelvo::OnTrade(const char* name, const Gelvo::TradeRec* trade) {
  // A null trade is dropped; otherwise the record is copied by value into the lambda.
  if (trade == nullptr) return;
  Queue([&events = events_, c = Connection(), copy = Copy(name), record = *trade] {
    events.OnGelvoTrade(c, copy, record);
  });
}

void CCBGelvo::OnHistory(const Gelvo::CandleRec* candles, int count, int userData) {
  HistoryBlock block;
  block.userData = userData;
  block.count = count;
  // Gelvo frees its array as soon as this call returns.
  if (count > 0 && candles != nullptr) block.candles.assign(candles, candles + count);
  Queue([&events = events_, c = Connection(), block = std::move(block)] { events.OnGelvoHistory(c, block); });
}

void CCBGelvo::OnAuthorization(int status) {
  Queue([&events = events_, c = Connection(), status] { events.OnGelvoAuthorization(c, status); });
}

void CCBGelvo::OnSearchIssue(const char* code) {
  Queue([&events = events_, c = Connection(), copy = Copy(code)] { events.OnGelvoSearchIssue(c, copy); });
}

void CCBGelvo::OnInstrument(const char* code, int decimals, int id, int winTimezone) {
  Queue([&events = events_, c = Connection(), copy = Copy(code), info = InstrumentInfo{decimals, id, winTimezone}] {
    events.OnGelvoInstrument(c, copy, info);
  });
}

void CCBGelvo::OnTraffic(int received, int sent) {
  Queue([&events = events_, c = Connection(), received, sent] { events.OnGelvoTraffic(c, received, sent); });
}

int CCBFeeder::OnSubscribe(const char* symbol) {
  QueueTo(receiver_, [&events = events_, copy = Copy(symbol)] { events.OnFeederSubscribe(copy); });
  // Returns 1 even when the call was dropped for lack of a receiver.
  return 1;
}

int CCBFeeder::OnUnsubscribe(const char*) { return 1; }

int CCBFeeder::OnError(const char* text) {
  QueueTo(receiver_, [&events = events_, copy = Copy(text)] { events.OnFeederError(copy); });
  return 1;
}

}  // namespace lumero
