/*
 * Turns a host quote record into quote_fields: scaled_price checks and scales each price, and
 * quote_fields_of rejects the whole record when any price fails.
 */
#include "dbc_quote.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace quillon::dbc {

using namespace lumero::platform;

std::optional<std::uint32_t> scaled_price(float price) {
  if (price == 0) return 0;
  // For example, 12.34567 becomes 123457, while 0.00004 rounds to 0 and is rejected; only an exact
  // 0 passes above.
  const double scaled = std::round(static_cast<double>(price) * 10000.0);
  // Also false for NaN.
  if (!(scaled >= 1 && scaled <= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))) return std::nullopt;
  return static_cast<std::uint32_t>(scaled);
}

std::optional<quote_fields> quote_fields_of(const DBCQuoteRec& quote, const TIME_ZONE_INFORMATION& quote_zone) {
  quote_fields fields{};
  for (int i = 0; i < 5; ++i) {
    const std::optional<std::uint32_t> scaled = scaled_price(quote.prices[i]);
    if (!scaled) return std::nullopt;
    fields.prices[i] = *scaled;
  }
  fields.symbol.assign(quote.symbol, strnlen(quote.symbol, kMaxSymbolLength));
  fields.volume = quote.volume;
  if (quote.calendarTime != nullptr) {
    fields.time = *quote.calendarTime;
    return fields;
  }
  const FILETIME file_time = UnixTimeToFileTime(quote.time);
  SYSTEMTIME utc{};
  FileTimeToSystemTime(&file_time, &utc);
  // When the zone conversion fails, the UTC time is shown instead.
  if (!SystemTimeToTzSpecificLocalTime(&quote_zone, &utc, &fields.time)) fields.time = utc;
  return fields;
}

}  // namespace quillon::dbc
