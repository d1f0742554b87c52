#include "price_file.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "file_dates.h"
#include "mbf.h"
#include "msfl/result.h"

namespace msfl::pricefile {
namespace {

// The order of fields inside a record, with the PriceRec member each one fills.
struct FieldSlot {
  std::uint16_t bit;
  float PriceRec::*member;
};
constexpr FieldSlot kPriceSlots[] = {
    {kFieldOpen, &PriceRec::open},     {kFieldHigh, &PriceRec::high},   {kFieldLow, &PriceRec::low},
    {kFieldClose, &PriceRec::close},   {kFieldVolume, &PriceRec::volume},
    {kFieldOpenInterest, &PriceRec::openInterest},
};

constexpr std::int32_t kLargestFileDate = 1 << 24;  // beyond it a float no longer holds every date

int DaysInMonth(int year, int month) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

bool ValidDate(std::int32_t date) {
  if (date <= kCenturyBase || date - kCenturyBase >= kLargestFileDate) return false;
  const int year = date / 10000, month = date / 100 % 100, day = date % 100;
  return month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

bool ValidTime(std::int32_t time) {
  if (time < 0 || time % 10 != 0) return false;
  const int hhmmss = time / 10;
  return hhmmss / 10000 <= 23 && hhmmss / 100 % 100 <= 59 && hhmmss % 100 <= 59;
}

}  // namespace

Extent Inspect(const std::uint8_t* header, std::uint64_t fileSize, std::size_t recordSize) {
  if (fileSize < recordSize || recordSize < 4) return {0, true};
  const std::uint32_t declared = std::uint32_t(header[2] | (header[3] << 8));
  const std::uint64_t available = fileSize / recordSize - 1;
  if (declared == 0) return {0, true};
  if (declared - 1 > available) return {std::uint32_t(available), true};
  return {declared - 1, false};
}

void EncodeHeader(std::uint8_t* header, std::size_t recordSize, std::uint32_t count) {
  std::memset(header, 0, recordSize);
  header[2] = std::uint8_t(count + 1);
  header[3] = std::uint8_t((count + 1) >> 8);
}

void Decode(const std::uint8_t* record, std::uint16_t mask, PriceRec& out) {
  out = PriceRec{};
  const std::uint8_t* p = record;
  out.date = FromFileDate(mbf::ToInt(mbf::ToFloat(p)));
  p += 4;
  if (mask & kFieldTime) {
    const std::int32_t hhmmss = mbf::ToInt(mbf::ToFloat(p));
    out.time = (hhmmss >= 0 && hhmmss <= 240000) ? hhmmss * 10 : 0;
    p += 4;
  }
  for (const FieldSlot& slot : kPriceSlots) {
    if (!(mask & slot.bit)) continue;
    out.*slot.member = mbf::ToFloat(p);
    p += 4;
  }
}

namespace {

#if defined(__SSE2__)

// mbf::ToFloatBits on four numbers side by side.
inline __m128i ToFloatBits4(__m128i m) {
  const __m128i exponent = _mm_srli_epi32(m, 24);
  const __m128i sign = _mm_slli_epi32(_mm_and_si128(m, _mm_set1_epi32(0x800000)), 8);
  const __m128i scaled = _mm_slli_epi32(_mm_sub_epi32(exponent, _mm_set1_epi32(2)), 23);
  const __m128i bits = _mm_or_si128(_mm_or_si128(sign, scaled), _mm_and_si128(m, _mm_set1_epi32(0x7FFFFF)));
  return _mm_and_si128(bits, _mm_cmpgt_epi32(exponent, _mm_set1_epi32(2)));
}

inline float LaneFloat(__m128i v) { return _mm_cvtss_f32(_mm_castsi128_ps(v)); }

// The usual layouts, one record at a time in two vectors: its first four numbers
// and its last four. Every usual layout has date, high, low, close and volume, so
// the record's second half is low, close, volume and open interest (or 0), and its
// first half date, time (or 0), open (or 0) and high.
template <std::uint16_t Mask>
void DecodeFixedSse2(const std::uint8_t* p, std::size_t count, PriceRec* out) {
  static_assert(std::endian::native == std::endian::little, "numbers are read as the files store them");
  constexpr bool kTime = (Mask & kFieldTime) != 0;
  constexpr bool kOpen = (Mask & kFieldOpen) != 0;
  constexpr bool kInterest = (Mask & kFieldOpenInterest) != 0;
  static_assert((Mask & (kFieldDate | kFieldHigh | kFieldLow | kFieldClose | kFieldVolume)) ==
                    (kFieldDate | kFieldHigh | kFieldLow | kFieldClose | kFieldVolume) && (kTime == kOpen || kOpen),
                "a usual layout");
  constexpr std::size_t kSize = 4 * std::popcount(unsigned(Mask));
  const __m128i upper = _mm_set_epi32(-1, kOpen ? -1 : 0, 0, 0);  // open and high of the first half
  for (std::size_t i = 0; i < count; ++i, p += kSize, ++out) {
    const __m128i first = ToFloatBits4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    const __m128i last = ToFloatBits4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + kSize - 16)));
    const std::int32_t date = FromFileDate(mbf::ToInt(LaneFloat(first)));
    std::int32_t time = 0;
    if constexpr (kTime) {
      const std::int32_t hhmmss = mbf::ToInt(LaneFloat(_mm_srli_si128(first, 4)));
      time = (hhmmss >= 0 && hhmmss <= 240000) ? hhmmss * 10 : 0;
    }
    // Moved so that open and high sit in lanes 2 and 3.
    __m128i head = first;
    if constexpr (!kTime && kOpen) head = _mm_slli_si128(first, 4);
    if constexpr (!kTime && !kOpen) head = _mm_slli_si128(first, 8);
    head = _mm_or_si128(_mm_and_si128(head, upper), _mm_set_epi32(0, 0, time, date));
    const __m128i tail = kInterest ? last : _mm_srli_si128(last, 4);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&out->date), head);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&out->low), tail);
    out->reserved = 0;
  }
}

#endif

// The usual layouts in plain C++: a chunk's numbers are converted side by side,
// then placed in their records.
template <std::uint16_t Mask>
void DecodeFixedScalar(const std::uint8_t* p, std::size_t count, PriceRec* out) {
  static_assert(std::endian::native == std::endian::little, "numbers are read as the files store them");
  constexpr std::size_t kFields = std::popcount(unsigned(Mask));
  constexpr std::size_t kChunk = 256;  // records
  std::uint32_t words[kChunk * kFields];
  for (std::size_t done = 0; done < count; done += kChunk) {
    const std::size_t records = std::min(kChunk, count - done);
    const std::size_t n = records * kFields;
    for (std::size_t k = 0; k < n; ++k) {
      std::uint32_t m;
      std::memcpy(&m, p + 4 * k, 4);
      words[k] = mbf::ToFloatBits(m);
    }
    p += 4 * n;
    const std::uint32_t* w = words;
    for (std::size_t i = 0; i < records; ++i, ++out) {
      out->date = FromFileDate(mbf::ToInt(std::bit_cast<float>(*w++)));
      out->time = 0;
      if constexpr ((Mask & kFieldTime) != 0) {
        const std::int32_t hhmmss = mbf::ToInt(std::bit_cast<float>(*w++));
        out->time = (hhmmss >= 0 && hhmmss <= 240000) ? hhmmss * 10 : 0;
      }
      out->open = 0;
      if constexpr ((Mask & kFieldOpen) != 0) out->open = std::bit_cast<float>(*w++);
      out->high = std::bit_cast<float>(w[0]);
      out->low = std::bit_cast<float>(w[1]);
      out->close = std::bit_cast<float>(w[2]);
      w += 3;
      out->volume = 0;
      if constexpr ((Mask & kFieldVolume) != 0) out->volume = std::bit_cast<float>(*w++);
      out->openInterest = 0;
      if constexpr ((Mask & kFieldOpenInterest) != 0) out->openInterest = std::bit_cast<float>(*w++);
      out->reserved = 0;
    }
  }
}

// Calls fn with the mask as a constant when it is one of the usual layouts; false otherwise.
template <typename Fn>
bool WithUsualLayout(std::uint16_t mask, Fn&& fn) {
  switch (mask) {
    case 0x7F: fn(std::integral_constant<std::uint16_t, 0x7F>()); return true;
    case 0xFF: fn(std::integral_constant<std::uint16_t, 0xFF>()); return true;
    case 0xBF: fn(std::integral_constant<std::uint16_t, 0xBF>()); return true;
    case 0x3F: fn(std::integral_constant<std::uint16_t, 0x3F>()); return true;
    case 0x1F: fn(std::integral_constant<std::uint16_t, 0x1F>()); return true;
    default: return false;
  }
}

}  // namespace

void DecodeRecords(const std::uint8_t* records, std::size_t count, std::uint16_t mask, PriceRec* out) {
#if defined(__SSE2__)
  if (WithUsualLayout(mask, [&](auto usual) { DecodeFixedSse2<usual()>(records, count, out); })) return;
#endif
  DecodeRecordsScalar(records, count, mask, out);
}

void DecodeRecordsScalar(const std::uint8_t* records, std::size_t count, std::uint16_t mask, PriceRec* out) {
  if (WithUsualLayout(mask, [&](auto usual) { DecodeFixedScalar<usual()>(records, count, out); })) return;
  const std::size_t size = RecordSize(mask);
  for (std::size_t i = 0; i < count; ++i) Decode(records + i * size, mask, out[i]);
}

namespace {

inline void StoreValue(float value, std::uint8_t* p) { mbf::Store(mbf::FromFloat(value).value_or(0), p); }

void Store(const PriceRec& record, std::uint16_t mask, std::uint8_t* out) {
  std::uint8_t* p = out;
  StoreValue(float(ToFileDate(record.date)), p);
  p += 4;
  if (mask & kFieldTime) {
    StoreValue(float(record.time / 10), p);
    p += 4;
  }
  for (const FieldSlot& slot : kPriceSlots) {
    if (!(mask & slot.bit)) continue;
    StoreValue(record.*slot.member, p);
    p += 4;
  }
}

#if defined(__SSE2__)

// mbf::FromFloat(...).value_or(0) on four numbers side by side.
inline __m128i FromFloatBits4(__m128i bits) {
  const __m128i exponent = _mm_and_si128(_mm_srli_epi32(bits, 23), _mm_set1_epi32(0xFF));
  const __m128i sign = _mm_slli_epi32(_mm_srli_epi32(bits, 31), 23);
  const __m128i scaled = _mm_slli_epi32(_mm_add_epi32(exponent, _mm_set1_epi32(2)), 24);
  const __m128i mbf = _mm_or_si128(_mm_or_si128(scaled, sign), _mm_and_si128(bits, _mm_set1_epi32(0x7FFFFF)));
  const __m128i held = _mm_and_si128(_mm_cmpgt_epi32(exponent, _mm_setzero_si128()),
                                     _mm_cmplt_epi32(exponent, _mm_set1_epi32(0xFE)));
  return _mm_and_si128(mbf, held);
}

// The usual layouts as DecodeFixedSse2 reads them, the other way: a record's date,
// time, open and high and its low, close, volume and open interest convert in
// two vectors, which make its first four numbers and its last four.
template <std::uint16_t Mask>
void StoreFixedSse2(const PriceRec* in, std::size_t count, std::uint8_t* p) {
  constexpr bool kTime = (Mask & kFieldTime) != 0;
  constexpr bool kOpen = (Mask & kFieldOpen) != 0;
  constexpr bool kInterest = (Mask & kFieldOpenInterest) != 0;
  constexpr std::size_t kSize = 4 * std::popcount(unsigned(Mask));
  const __m128i lowLanes = _mm_set_epi32(0, 0, -1, -1), lane0 = _mm_set_epi32(0, 0, 0, -1);
  for (std::size_t i = 0; i < count; ++i, ++in, p += kSize) {
    const __m128i whole = _mm_castps_si128(_mm_cvtepi32_ps(_mm_set_epi32(0, 0, kTime ? in->time / 10 : 0, ToFileDate(in->date))));
    const __m128i head = FromFloatBits4(_mm_or_si128(
        _mm_andnot_si128(lowLanes, _mm_loadu_si128(reinterpret_cast<const __m128i*>(&in->date))), whole));
    const __m128i tail = FromFloatBits4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&in->low)));
    // head: date, time, open, high; tail: low, close, volume, open interest.
    __m128i first = head;
    if constexpr (!kTime && kOpen)  // date, open, high, low
      first = _mm_or_si128(_mm_or_si128(_mm_and_si128(head, lane0),
                                        _mm_andnot_si128(_mm_or_si128(lane0, _mm_slli_si128(lane0, 12)), _mm_srli_si128(head, 4))),
                           _mm_slli_si128(tail, 12));
    if constexpr (!kTime && !kOpen)  // date, high, low, close
      first = _mm_or_si128(_mm_or_si128(_mm_and_si128(head, lane0), _mm_and_si128(_mm_slli_si128(lane0, 4), _mm_srli_si128(head, 8))),
                           _mm_slli_si128(tail, 8));
    // high, low, close, volume without open interest.
    const __m128i last = kInterest ? tail : _mm_or_si128(_mm_slli_si128(tail, 4), _mm_srli_si128(head, 12));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), first);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + kSize - 16), last);
  }
}

#endif

// The usual layouts in plain C++, unrolled as in DecodeFixedScalar.
template <std::uint16_t Mask>
void StoreFixedScalar(const PriceRec* in, std::size_t count, std::uint8_t* p) {
  for (std::size_t i = 0; i < count; ++i, ++in) {
    StoreValue(float(ToFileDate(in->date)), p);
    p += 4;
    if constexpr ((Mask & kFieldTime) != 0) {
      StoreValue(float(in->time / 10), p);
      p += 4;
    }
    if constexpr ((Mask & kFieldOpen) != 0) {
      StoreValue(in->open, p);
      p += 4;
    }
    StoreValue(in->high, p);
    StoreValue(in->low, p + 4);
    StoreValue(in->close, p + 8);
    p += 12;
    if constexpr ((Mask & kFieldVolume) != 0) {
      StoreValue(in->volume, p);
      p += 4;
    }
    if constexpr ((Mask & kFieldOpenInterest) != 0) {
      StoreValue(in->openInterest, p);
      p += 4;
    }
  }
}

}  // namespace

int Encode(const PriceRec& record, std::uint16_t mask, std::uint8_t* out) {
  PriceRec stored;
  if (const int problem = Normalise(record, mask, stored); problem != kOk) return problem;
  // Field by field, apart from the batch codes, so that each checks the other.
  Store(record, mask, out);
  return kOk;
}

int Normalise(const PriceRec& record, std::uint16_t mask, PriceRec& stored) {
  if (!ValidDate(record.date)) return kBadDate;
  if ((mask & kFieldTime) && !ValidTime(record.time)) return kBadTime;
  // A valid date and time are whole numbers a float holds exactly: they come back unchanged.
  stored = PriceRec{};
  stored.date = record.date;
  if (mask & kFieldTime) stored.time = record.time;
  for (const FieldSlot& slot : kPriceSlots) {
    if (!(mask & slot.bit)) continue;
    const std::optional<std::uint32_t> number = mbf::FromFloat(record.*slot.member);
    if (!number) return kBadPrice;
    stored.*slot.member = std::bit_cast<float>(mbf::ToFloatBits(*number));
  }
  return kOk;
}

void StoreRecords(const PriceRec* records, std::size_t count, std::uint16_t mask, std::uint8_t* out) {
#if defined(__SSE2__)
  if (WithUsualLayout(mask, [&](auto usual) { StoreFixedSse2<usual()>(records, count, out); })) return;
#endif
  StoreRecordsScalar(records, count, mask, out);
}

void StoreRecordsScalar(const PriceRec* records, std::size_t count, std::uint16_t mask, std::uint8_t* out) {
  if (WithUsualLayout(mask, [&](auto usual) { StoreFixedScalar<usual()>(records, count, out); })) return;
  const std::size_t size = RecordSize(mask);
  for (std::size_t i = 0; i < count; ++i) Store(records[i], mask, out + i * size);
}

}  // namespace msfl::pricefile
