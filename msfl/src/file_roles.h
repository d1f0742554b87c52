// The part a file plays in a folder, told by its name alone (names match without regard to case).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace msfl {

// The size of an index file's records (MASTER, EMASTER, XMASTER), the first of which is
// its header; 0 for any other file.
std::uint64_t IndexRecordSize(const std::string& name);

// Where a file's header ends: it counts the records after it. The index files' headers
// are their first records; a price file's header is written whole, from 0.
std::uint64_t HeaderEnd(const std::string& name);

// The price file a name stands for ("F12.DAT", "f300.mwd"): its number and whether it is an MWD.
std::optional<std::pair<std::uint16_t, bool>> PriceFileOf(const std::string& name);

}  // namespace msfl
