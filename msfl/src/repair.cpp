/*
 * Rebuilds a folder's index by adding a security for each price file that no index entry lists.
 * RepairedIndex parses the current index image and checks every folder name that reads as F<n>.DAT
 * or F<n>.MWD with an unlisted number. It reads each such file whole and passes it to
 * SecurityOfPriceFile, which builds an entry from the header and the records. The new entries are
 * appended in number order, and the image is rebuilt from the merged list.
 */
#include "repair.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <set>

#include "mbf.h"
#include "posix_io.h"
#include "price_file.h"

namespace msfl {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kSevenFieldsIntraday = 0xBF;  // date time open high low close volume
constexpr unsigned kLongestInterval = 60;

// F<n>.DAT for 1..255 and F<n>.MWD from 256 on, as the index files number them.
std::optional<std::uint16_t> PriceFileNumber(const std::string& upper, bool extended) {
  const std::string suffix = extended ? ".MWD" : ".DAT";
  // The size test ensures at least one digit between 'F' and the suffix; rejecting '0' right after
  // 'F' refuses leading zeros, so "F012.DAT" never names file 12.
  if (upper.size() < 2 + suffix.size() || upper[0] != 'F' || upper[1] == '0' ||
      upper.compare(upper.size() - suffix.size(), suffix.size(), suffix) != 0)
    return std::nullopt;
  const std::string digits = upper.substr(1, upper.size() - 1 - suffix.size());
  // Five digits at most keeps std::stoul far from overflow; the range check below then decides.
  if (digits.size() > 5 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  const unsigned long n = std::stoul(digits);
  const bool fits = extended ? n >= format::kFirstExtendedFile && n <= format::kLastFileNumber
                             : n >= 1 && n <= format::kMasterCapacity;
  return fits ? std::optional<std::uint16_t>(std::uint16_t(n)) : std::nullopt;
}

// Any NaN field fails these comparisons, so such a record never counts as sensible.
bool PricesInRange(const PriceRec& r) {
  return r.low <= r.high && r.close >= r.low && r.close <= r.high &&
         (r.open == 0 || (r.open >= r.low && r.open <= r.high)) && r.volume >= 0;
}

bool IsTimeOfDay(float value) {
  // The raw time field is HHMMSS: 93000 passes (minutes 30, seconds 00), while 96100 fails on
  // minutes 61.
  if (!(value >= 0 && value < 240000) || value != std::floor(value)) return false;
  const int t = int(value);
  return t / 100 % 100 < 60 && t % 100 < 60;
}

// How many records read sensibly with this mask: prices within the bar's range, a time of day.
std::size_t SensibleRecords(const std::uint8_t* records, std::size_t count, std::size_t recordSize,
                            std::uint16_t mask) {
  std::size_t sensible = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* r = records + i * recordSize;
    PriceRec rec;
    pricefile::Decode(r, mask, rec);
    // The time is tested on the raw second field (offset 4), before any scaling that Decode
    // applies.
    sensible += PricesInRange(rec) && (!pricefile::HasTime(mask) || IsTimeOfDay(mbf::ToFloat(r + 4)));
  }
  return sensible;
}

// The longest interval of at most an hour on which every bar starts.
std::uint16_t IntervalOf(const std::vector<PriceRec>& records) {
  unsigned minutes = 0;
  for (const PriceRec& r : records) {
    const int hhmmss = r.time / 10;
    // time / 10 is split as HHMMSS into minutes of the day, so 09:30 gives 570. Since gcd(0, x) is
    // x, the first bar seeds the result.
    minutes = std::gcd(minutes, unsigned(hhmmss / 10000 * 60 + hhmmss / 100 % 100));
  }
  // Every bar at midnight leaves the gcd at 0, which divides by anything: 1 minute is returned.
  if (minutes == 0) return 1;
  // Bars at 570, 600 and 630 minutes give gcd 30, so 30. A gcd of 120 gives 60, and a prime such
  // as 61 falls through to 1.
  for (unsigned d = kLongestInterval; d > 1; --d)
    if (minutes % d == 0) return std::uint16_t(d);
  return 1;
}

}  // namespace

std::optional<format::Entry> SecurityOfPriceFile(std::uint16_t fileNumber, bool extended, const Bytes& bytes) {
  if (bytes.size() < 4) return std::nullopt;
  // Little-endian u16 at byte 2. The header occupies one record, so the file is `declared` records
  // long.
  const std::size_t declared = std::size_t(bytes[2] | (bytes[3] << 8));  // records + 1
  if (declared == 0 || bytes.size() % declared != 0) return std::nullopt;
  const std::size_t recordSize = bytes.size() / declared;
  // Only 5 to 8 four-byte fields are accepted: 11 records of 28 bytes make 308 bytes, and declared
  // 11 yields 28.
  if (recordSize % 4 != 0 || recordSize < 20 || recordSize > 32) return std::nullopt;
  const std::size_t count = declared - 1;
  const std::uint8_t* records = bytes.data() + recordSize;

  format::Entry e;
  e.fileNumber = fileNumber;
  e.extended = extended;
  e.origin = format::Origin::kPriceFile;
  e.symbol = "F" + std::to_string(fileNumber) + (extended ? ".MWD" : ".DAT");
  e.name = e.symbol;
  // Starts from the daily mask for this field count. For seven fields, the intraday mask replaces
  // it only when strictly more records read sensibly that way, so a tie stays daily.
  e.fieldMask = format::MaskForCount(unsigned(recordSize / 4), 'D');
  // Seven fields are either daily with open interest or intraday without it.
  if (recordSize / 4 == 7 && SensibleRecords(records, count, recordSize, kSevenFieldsIntraday) >
                                 SensibleRecords(records, count, recordSize, e.fieldMask))
    e.fieldMask = kSevenFieldsIntraday;
  const bool intraday = pricefile::HasTime(e.fieldMask);
  e.periodicity = intraday ? 'I' : 'D';
  // A header-only file gives no dates; intraday still needs an interval of at least 1.
  if (count == 0) {
    e.interval = intraday ? 1 : 0;
    return e;
  }
  std::vector<PriceRec> decoded(count);
  pricefile::DecodeRecords(records, count, e.fieldMask, decoded.data());
  // The date range is taken from the first and last records as stored.
  e.firstDate = decoded.front().date;
  e.lastDate = decoded.back().date;
  if (intraday) {
    e.interval = IntervalOf(decoded);
    e.firstTime = decoded.front().time / 10;
    e.lastTime = decoded.back().time / 10;
  }
  return e;
}

format::IndexImage RepairedIndex(const std::string& path, const std::map<std::string, std::string>& names,
                                 const format::IndexImage& image) {
  format::ParsedIndex parsed = format::Parse(image);
  std::set<std::uint16_t> listed;
  for (const format::Entry& e : parsed.entries) listed.insert(e.fileNumber);
  std::vector<format::Entry> found;
  for (const auto& [upper, actual] : names) {
    for (const bool extended : {false, true}) {
      const auto number = PriceFileNumber(upper, extended);
      // Each name is tried as both kinds, and at most one suffix can match.
      if (!number || listed.count(*number)) continue;
      Bytes bytes;
      // Files that cannot be read whole are left out rather than failing the repair.
      if (io::ReadWhole(path + "/" + actual, bytes) != io::ReadStatus::kRead) continue;
      if (auto e = SecurityOfPriceFile(*number, extended, bytes)) found.push_back(std::move(*e));
    }
  }
  // Found entries follow the parsed ones, so existing entries keep their places.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.fileNumber < b.fileNumber; });
  for (format::Entry& e : found) parsed.entries.push_back(std::move(e));
  return format::Rebuild(image, parsed);
}

}  // namespace msfl
