/*
 * Tells a file's role from its name alone, compared in upper case: an index file's record size,
 * where a header ends, and a price file's number and kind.
 */
#include "file_roles.h"

#include <algorithm>

#include "index_format.h"
#include "posix_io.h"

namespace msfl {

std::uint64_t IndexRecordSize(const std::string& name) {
  const std::string upper = io::Upper(name);
  if (upper == "MASTER") return format::kMasterRecordSize;
  if (upper == "EMASTER") return format::kEmasterRecordSize;
  if (upper == "XMASTER") return format::kXmasterRecordSize;
  return 0;
}

// Every other file gets 1, so only offset 0 counts as inside its header.
std::uint64_t HeaderEnd(const std::string& name) { return std::max<std::uint64_t>(IndexRecordSize(name), 1); }

std::optional<std::pair<std::uint16_t, bool>> PriceFileOf(const std::string& name) {
  const std::string upper = io::Upper(name);
  // Six characters is "F", one digit and the four-character suffix, as in "F1.DAT".
  if (upper.size() < 6 || upper[0] != 'F') return std::nullopt;
  const std::string suffix = upper.substr(upper.size() - 4);
  if (suffix != ".DAT" && suffix != ".MWD") return std::nullopt;
  const std::string digits = upper.substr(1, upper.size() - 5);
  // One to five digits without a leading zero, so "F012.DAT" is refused and stoul cannot overflow
  // before the kLastFileNumber check.
  if (digits.empty() || digits.size() > 5 || digits[0] == '0' ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  const unsigned long number = std::stoul(digits);
  if (number > format::kLastFileNumber) return std::nullopt;
  return std::pair{std::uint16_t(number), suffix == ".MWD"};
}

}  // namespace msfl
