// What RepairFolder writes: index files that agree and list every security the
// folder still shows, in an index file or, where no index has it, in its price file.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "index_format.h"

namespace msfl {

// The index files for the folder at `path`, whose files are `names` (upper-case
// name -> name on disk) and whose index files hold `image`. Price files that no
// index lists join as securities of their own (see SecurityOfPriceFile).
format::IndexImage RepairedIndex(const std::string& path, const std::map<std::string, std::string>& names,
                                 const format::IndexImage& image);

// The security that the price file F<fileNumber>.DAT (or .MWD when extended) with
// these bytes holds, or nullopt when its header does not fit its size. No name or
// symbol survives outside the index: both become the file's name ("F7.DAT"). The
// fields follow from the record size; seven fields are read as intraday (with a
// time) only when the records make more sense that way, and the interval is then
// the largest of 1..60 minutes that divides every bar's time of day.
std::optional<format::Entry> SecurityOfPriceFile(std::uint16_t fileNumber, bool extended,
                                                 const std::vector<std::uint8_t>& bytes);

}  // namespace msfl
