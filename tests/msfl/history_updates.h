// The updates of a history run as the kill test's writer makes them and its reader
// expects them. Security s at generation g holds one daily bar a day from day
// `first` to day `last` (days since 1970-01-01). Each bar's close follows from s and
// its day, except the last bar's: kMarker + g, a day's candle that the next update
// replaces. Each update is one of a history run's kinds of save: new bars after the
// last (the last one again first), bars before the first as well, or a reload that
// replaces every bar, keeping fewer days or moving on to later ones.
#pragma once

#include <cstdint>

namespace msfl::test::updates {

struct Span {
  int first = 0;
  int last = 0;
  int generation = 0;
};

enum class Kind { kAppend, kPrepend, kReload, kShift };

inline constexpr float kMarker = 100000;

inline std::uint32_t Mix(int security, int generation) {
  std::uint32_t h = std::uint32_t(security) * 2654435761u ^ std::uint32_t(generation) * 40503u;
  h ^= h >> 15;
  h *= 2246822519u;
  return h ^ (h >> 13);
}

// How generation g of a security came from the one before.
inline Kind KindOf(int security, int generation) {
  const std::uint32_t h = Mix(security, generation);
  if (h % 9 == 0) return Kind::kShift;
  if (h % 7 == 0) return Kind::kReload;
  if (h % 5 == 0) return Kind::kPrepend;
  return Kind::kAppend;
}

// Generation 0: around the year 2000.
inline Span Start(int security) {
  const int first = 11000 + security % 400;
  return {first, first + 20 + security % 60, 0};
}

inline Span Next(int security, const Span& now) {
  const int g = now.generation + 1;
  const std::uint32_t h = Mix(security, g) / 8;
  switch (KindOf(security, g)) {
    case Kind::kAppend: return {now.first, now.last + 1 + int(h % 9), g};
    case Kind::kPrepend: return {now.first - 1 - int(h % 4), now.last + 1, g};
    case Kind::kShift: return {now.first + 1 + int(h % 3), now.last + 1 + int(h / 3 % 5), g};
    case Kind::kReload: break;
  }
  // A reload may keep fewer days at either end, never fewer than three.
  Span next{now.first + int(h % 3), now.last - int(h / 3 % 4), g};
  if (next.last - next.first < 2) next = {now.first, now.last, g};
  return next;
}

inline Span At(int security, int generation) {
  Span span = Start(security);
  while (span.generation < generation) span = Next(security, span);
  return span;
}

inline float Close(int security, const Span& span, int day) {
  return day == span.last ? kMarker + float(span.generation) : float(1 + (security * 31 + day) % 5000);
}

inline int GenerationOf(float lastClose) { return int(lastClose - kMarker); }

// YYYYMMDD of a day since 1970-01-01, and back (the proleptic Gregorian calendar).
inline std::int32_t DateOf(int day) {
  const int z = day + 719468, era = (z >= 0 ? z : z - 146096) / 146097, doe = z - era * 146097;
  const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365, doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int mp = (5 * doy + 2) / 153, d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9;
  const int y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  return y * 10000 + m * 100 + d;
}

inline int DayOf(std::int32_t date) {
  int y = date / 10000;
  const int m = date / 100 % 100, d = date % 100;
  y -= m <= 2 ? 1 : 0;
  const int era = (y >= 0 ? y : y - 399) / 400, yoe = y - era * 400;
  const int doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1, doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace msfl::test::updates
