// Records that cross the boundary between the host, the MetaStock data library and
// the file library. Their byte layouts are fixed: callers fill them field by field
// and pass them on unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

// One price bar.
struct PriceRec {
  std::int32_t date;  // YYYYMMDD
  std::int32_t time;  // time of day as HHMMSS * 10; used by intraday securities only, 0 otherwise
  float open;
  float high;
  float low;
  float close;
  float volume;
  float openInterest;      // stored only when the security's file has an open-interest field
  std::uint32_t reserved;  // carried in memory, never stored
};

static_assert(sizeof(PriceRec) == 36);
static_assert(offsetof(PriceRec, date) == 0);
static_assert(offsetof(PriceRec, time) == 4);
static_assert(offsetof(PriceRec, open) == 8);
static_assert(offsetof(PriceRec, high) == 12);
static_assert(offsetof(PriceRec, low) == 16);
static_assert(offsetof(PriceRec, close) == 20);
static_assert(offsetof(PriceRec, volume) == 24);
static_assert(offsetof(PriceRec, openInterest) == 28);
static_assert(offsetof(PriceRec, reserved) == 32);

// The description of one security. Every call that fills or reads one expects
// `size` to hold sizeof(SecurityInfo) (148) first. Texts are bytes of the ANSI
// code page, zero-terminated inside their fields.
struct SecurityInfo {
  std::uint32_t size;         // 148
  std::uint32_t handle;       // the security's handle while its folder is open
  char name[46];              // at most 45 bytes
  char symbol[15];            // at most 14 bytes
  char periodicity;           // 'I' intraday, 'D', 'W', 'M', 'Q', 'Y'
  std::uint16_t interval;     // minutes per bar for 'I', 0 otherwise
  std::uint32_t reserved72;
  std::uint32_t createMark;   // set to 1 by callers that create a security; not stored
  std::uint8_t reserved80[28];
  std::uint32_t firstDate;    // YYYYMMDD of the first bar; 0 once stored records leave none
  std::uint32_t lastDate;     // YYYYMMDD of the last bar; 0 likewise
  std::uint32_t firstTime;    // intraday: time of the first bar (HHMMSS * 10), else 0
  std::uint32_t lastTime;     // intraday: time of the last bar (HHMMSS * 10), else 0
  std::uint8_t reserved124[8];
  std::uint32_t collectionDate;  // YYYYMMDD kept beside the dates in the index; 0 = first date
  std::uint8_t reserved136[8];
  std::uint16_t fieldMask;    // msfl::kField* bits of the fields the file stores
  std::uint16_t reserved146;
};

static_assert(sizeof(SecurityInfo) == 148);
static_assert(offsetof(SecurityInfo, handle) == 4);
static_assert(offsetof(SecurityInfo, name) == 8);
static_assert(offsetof(SecurityInfo, symbol) == 54);
static_assert(offsetof(SecurityInfo, periodicity) == 69);
static_assert(offsetof(SecurityInfo, interval) == 70);
static_assert(offsetof(SecurityInfo, createMark) == 76);
static_assert(offsetof(SecurityInfo, firstDate) == 108);
static_assert(offsetof(SecurityInfo, lastDate) == 112);
static_assert(offsetof(SecurityInfo, firstTime) == 116);
static_assert(offsetof(SecurityInfo, lastTime) == 120);
static_assert(offsetof(SecurityInfo, collectionDate) == 132);
static_assert(offsetof(SecurityInfo, fieldMask) == 144);

namespace msfl {

// Fields a price file may store; they appear in a record in the order
// date, time, open, high, low, close, volume, open interest.
inline constexpr std::uint16_t kFieldDate = 0x01;
inline constexpr std::uint16_t kFieldHigh = 0x02;
inline constexpr std::uint16_t kFieldLow = 0x04;
inline constexpr std::uint16_t kFieldClose = 0x08;
inline constexpr std::uint16_t kFieldVolume = 0x10;
inline constexpr std::uint16_t kFieldOpen = 0x20;
inline constexpr std::uint16_t kFieldOpenInterest = 0x40;
inline constexpr std::uint16_t kFieldTime = 0x80;

inline constexpr std::uint16_t kDailyFields = 0x7F;     // date open high low close volume oi
inline constexpr std::uint16_t kIntradayFields = 0xFF;  // the same with time

// Where a read or a removal starts: the first record whose date (and, for intraday
// securities, time) is not before this key. {0, 0} is the first record.
struct RecordKey {
  std::int32_t date;
  std::int32_t time;
};

static_assert(sizeof(RecordKey) == 8);

// The block handed to FlushWrites after a series of WriteRecord calls.
struct WriteSummary {
  std::uint32_t size;  // 148
  std::uint8_t reserved4[64];
  std::int32_t firstDate;  // date of the security's first record, when it has one
  std::uint8_t reserved72[40];
  std::uint32_t hasRecords;  // 1 when firstDate is set
  std::uint8_t reserved116[32];
};

static_assert(sizeof(WriteSummary) == 148);
static_assert(offsetof(WriteSummary, firstDate) == 68);
static_assert(offsetof(WriteSummary, hasRecords) == 112);

}  // namespace msfl
