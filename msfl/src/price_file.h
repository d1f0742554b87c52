// F<n>.DAT / F<n>.MWD price files: a header record (u16 at 2 = records + 1) and
// fixed-size records of MBF fields. Pure functions over bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "msfl/records.h"

namespace msfl::pricefile {

struct Extent {
  std::uint32_t count = 0;  // records that can be read
  bool damaged = false;     // the header claims more records than the file holds, or no header
};

// What a file of fileSize bytes whose first bytes are `header` (at least 4 of
// them when fileSize >= 4) holds.
Extent Inspect(const std::uint8_t* header, std::uint64_t fileSize, std::size_t recordSize);

// The header record for `count` records.
void EncodeHeader(std::uint8_t* header, std::size_t recordSize, std::uint32_t count);

void Decode(const std::uint8_t* record, std::uint16_t mask, PriceRec& out);
// Decodes `count` consecutive records.
void DecodeRecords(const std::uint8_t* records, std::size_t count, std::uint16_t mask, PriceRec* out);
// kOk, or the code of the first value that the file cannot hold.
int Encode(const PriceRec& record, std::uint16_t mask, std::uint8_t* out);
// What Encode accepts, as Decode gives it back from the file: stored is Decode of
// Encode's bytes, without making them.
int Normalise(const PriceRec& record, std::uint16_t mask, PriceRec& stored);
// Stores records without checking them: ones Encode accepted, or ones read from a
// file, which go back exactly as they were read.
void StoreRecords(const PriceRec* records, std::size_t count, std::uint16_t mask, std::uint8_t* out);
// The same two in plain C++, as machines without SSE2 run them: every build has them,
// so that tests hold both ways to the same results.
void DecodeRecordsScalar(const std::uint8_t* records, std::size_t count, std::uint16_t mask, PriceRec* out);
void StoreRecordsScalar(const PriceRec* records, std::size_t count, std::uint16_t mask, std::uint8_t* out);

// Whether records of this mask are ordered by date and time, not by date alone.
inline bool HasTime(std::uint16_t mask) { return (mask & kFieldTime) != 0; }

// Eight 4-byte fields at most.
inline constexpr std::size_t kLargestRecord = 32;

inline std::size_t RecordSize(std::uint16_t mask) {
  std::size_t n = 0;
  for (unsigned bit = 1; bit <= 0x80; bit <<= 1) n += (mask & bit) ? 4 : 0;
  return n;
}

}  // namespace msfl::pricefile
