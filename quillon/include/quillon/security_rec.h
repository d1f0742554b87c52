#pragma once
// The summary of one security that a data folder or a price file writes into
// a record of the host. Its byte layout is fixed: the host keeps it at the
// start of its own records.

#include <cstddef>
#include <cstdint>

struct SecurityRec {
  std::uint8_t index;          // the security's index in its folder (low byte)
  std::uint8_t reserved1[2];   // never written
  char name[45];               // zero-filled, at most 44 characters
  std::int32_t firstDate;      // YYYYMMDD
  std::int32_t lastDate;       // YYYYMMDD
  char periodicity;            // 'I' intraday, 'D', 'W', 'M'
  std::uint8_t reserved57;     // never written
  std::uint16_t interval;      // minutes per bar, intraday
  char symbol[15];             // zero-filled, at most 14 characters
  std::uint8_t reserved75[5];  // never written
  std::int32_t firstTime;      // intraday: time of the first bar; written by IMetaFile::GetInfo only
  std::int32_t lastTime;       // intraday: time of the last bar; written by IMetaFile::GetInfo only
};

static_assert(sizeof(SecurityRec) == 88);
static_assert(offsetof(SecurityRec, index) == 0);
static_assert(offsetof(SecurityRec, name) == 3);
static_assert(offsetof(SecurityRec, firstDate) == 48);
static_assert(offsetof(SecurityRec, lastDate) == 52);
static_assert(offsetof(SecurityRec, periodicity) == 56);
static_assert(offsetof(SecurityRec, interval) == 58);
static_assert(offsetof(SecurityRec, symbol) == 60);
static_assert(offsetof(SecurityRec, firstTime) == 80);
static_assert(offsetof(SecurityRec, lastTime) == 84);
