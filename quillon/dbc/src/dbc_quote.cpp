#include "dbc_quote.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace quillon::dbc {

using namespace lumero::platform;

std::uint32_t scaled_price(float price) {
  const double scaled = std::round(static_cast<double>(price) * 10000.0);
  if (!(scaled > 0)) return 0;  // negative, zero or NaN
  if (scaled >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
    return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(scaled);
}

quote_fields quote_fields_of(const DBCQuoteRec& quote, const TIME_ZONE_INFORMATION& quote_zone) {
  quote_fields fields{};
  fields.symbol.assign(quote.symbol, strnlen(quote.symbol, kMaxSymbolLength));
  for (int i = 0; i < 5; ++i) fields.prices[i] = scaled_price(quote.prices[i]);
  fields.volume = quote.volume;
  if (quote.calendarTime != nullptr) {
    fields.time = *quote.calendarTime;
    return fields;
  }
  const FILETIME file_time = UnixTimeToFileTime(quote.time);
  SYSTEMTIME utc{};
  FileTimeToSystemTime(&file_time, &utc);
  if (!SystemTimeToTzSpecificLocalTime(&quote_zone, &utc, &fields.time)) fields.time = utc;
  return fields;
}

}  // namespace quillon::dbc
