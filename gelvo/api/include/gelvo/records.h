#pragma once
// Records that cross Gelvo's interface. Those without a pointer keep their
// byte layout exactly (little-endian, natural alignment); the gaps are
// zero-filled. HistoryRequestRec holds a pointer: its fields keep their
// order, its size is this platform's.

#include <cstddef>
#include <cstdint>

namespace Gelvo {

// One trade, handed to IGelvoCB::OnTrade.
struct TradeRec {
  std::uint32_t date;  // seconds since 1970
  std::uint32_t reserved0;
  double price;
  std::uint32_t qty;
  std::uint32_t trade_id;
  std::uint32_t orvane_id;  // the instrument
  std::uint32_t reserved1;
};

// One candle; an array of them is handed to IGelvoCB::OnHistory.
struct CandleRec {
  double open;
  double high;
  double low;
  double close;
  double volume;
  std::uint32_t date;  // seconds since 1970
  std::uint32_t reserved0;
};

// One quote, handed to IGelvoCB::OnQuote.
struct QuoteRec {
  std::uint8_t reserved0[8];
  double last;
  double bid;
  double ask;
  std::uint8_t reserved1[16];
  double open;
  double high;
  double low;
  double close;
  double volume;
  double value;
  double chg;
  double last_trade_size;
  std::uint32_t reserved2;
  std::uint32_t last_time;
  std::uint32_t reserved3;
  std::uint32_t decimals;  // the instrument's dcpl as last received
  std::uint8_t reserved4[32];
  std::uint32_t orvane_id;
  std::uint32_t reserved5;
};

// One history request of IGelvo::RequestHistoryList.
struct HistoryRequestRec {
  const char* name;  // ANSI
  std::int32_t candlePeriod;  // minutes
  std::int32_t maxCandleCount;
  std::int32_t timeFrom;  // seconds since 1970, 0 for none
  bool backward;
  std::int32_t userData;  // returned with the answer
};

static_assert(sizeof(TradeRec) == 32);
static_assert(offsetof(TradeRec, date) == 0 && offsetof(TradeRec, price) == 8 && offsetof(TradeRec, qty) == 16 &&
              offsetof(TradeRec, trade_id) == 20 && offsetof(TradeRec, orvane_id) == 24);

static_assert(sizeof(CandleRec) == 48);
static_assert(offsetof(CandleRec, open) == 0 && offsetof(CandleRec, high) == 8 && offsetof(CandleRec, low) == 16 &&
              offsetof(CandleRec, close) == 24 && offsetof(CandleRec, volume) == 32 && offsetof(CandleRec, date) == 40);

static_assert(sizeof(QuoteRec) == 168);
static_assert(offsetof(QuoteRec, last) == 8 && offsetof(QuoteRec, bid) == 16 && offsetof(QuoteRec, ask) == 24 &&
              offsetof(QuoteRec, open) == 48 && offsetof(QuoteRec, high) == 56 && offsetof(QuoteRec, low) == 64 &&
              offsetof(QuoteRec, close) == 72 && offsetof(QuoteRec, volume) == 80 && offsetof(QuoteRec, value) == 88 &&
              offsetof(QuoteRec, chg) == 96 && offsetof(QuoteRec, last_trade_size) == 104 &&
              offsetof(QuoteRec, last_time) == 116 && offsetof(QuoteRec, decimals) == 124 &&
              offsetof(QuoteRec, orvane_id) == 160);

static_assert(offsetof(HistoryRequestRec, name) == 0);
static_assert(offsetof(HistoryRequestRec, name) < offsetof(HistoryRequestRec, candlePeriod) &&
              offsetof(HistoryRequestRec, candlePeriod) < offsetof(HistoryRequestRec, maxCandleCount) &&
              offsetof(HistoryRequestRec, maxCandleCount) < offsetof(HistoryRequestRec, timeFrom) &&
              offsetof(HistoryRequestRec, timeFrom) < offsetof(HistoryRequestRec, backward) &&
              offsetof(HistoryRequestRec, backward) < offsetof(HistoryRequestRec, userData));
static_assert(sizeof(void*) != 8 || sizeof(HistoryRequestRec) == 32);

}  // namespace Gelvo
