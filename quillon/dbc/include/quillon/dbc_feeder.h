#pragma once
// The DBC real-time quote server that MetaStock's live link connects to, as
// the host sees it across the library boundary: the quote record, the server
// interface made by NewDBCFeeder, and the callbacks the host implements.

#include <cstddef>
#include <cstdint>

#include "platform/system_time.h"

// One quote, written by the host and copied before SendQuote returns.
struct DBCQuoteRec {
  float prices[5];             // the host puts the trade price in all five
  std::uint8_t unused1[4];
  std::int32_t volume;
  std::uint8_t unused2[4];
  char symbol[128];            // zero-terminated, at most 127 characters
  std::int32_t time;           // seconds since 1970-01-01
  // The calendar time in the zone the quote is to be shown in; null shows
  // the time in the server's quote zone.
  const lumero::platform::SYSTEMTIME* calendarTime;
};
static_assert(offsetof(DBCQuoteRec, prices) == 0);
static_assert(offsetof(DBCQuoteRec, unused1) == 20);
static_assert(offsetof(DBCQuoteRec, volume) == 24);
static_assert(offsetof(DBCQuoteRec, unused2) == 28);
static_assert(offsetof(DBCQuoteRec, symbol) == 32);
static_assert(offsetof(DBCQuoteRec, time) == 160);
static_assert(offsetof(DBCQuoteRec, calendarTime) == 168);
static_assert(sizeof(DBCQuoteRec) == 176);

// Implemented by the host; called on the server's thread, never while the
// server holds its client lock. Results are ignored. The texts are valid only
// during the call.
class IDBCFeederCB {
 public:
  virtual int OnSubscribe(const char* symbol) = 0;
  virtual int OnUnsubscribe(const char* symbol) = 0;
  virtual int OnError(const char* text) = 0;

 protected:
  ~IDBCFeederCB() = default;
};

class IDBCFeeder {
 public:
  // Starts the server thread; after Stop it first waits for the old one to end. Returns 1.
  virtual int Start() = 0;
  // Asks the server thread to end and returns at once. Returns 1.
  virtual int Stop() = 0;
  // Sends the quote to every client that has asked for a symbol; never blocks
  // on a client. 1 when sent; 0 for null, and for a record with a price the
  // quote frame cannot carry as it is (no number, below 0, past 429496.7295,
  // or one other than 0 that is below 0.00005): nothing is sent then.
  virtual int SendQuote(const DBCQuoteRec* quote) = 0;
  // Set before Start. Returns 1.
  virtual int SetCallback(IDBCFeederCB* callback) = 0;
  // Stops the server thread, waits for it and destroys the server.
  virtual void Release() = 0;

 protected:
  virtual ~IDBCFeeder() = default;
};

// A stopped server for 127.0.0.1, port 2189; null when memory runs out.
extern "C" __attribute__((visibility("default"))) IDBCFeeder* NewDBCFeeder();
