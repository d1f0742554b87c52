// Fuzz target: the instrument search's answer, as the search form gets it
// from the broker's web service, through the answer parser, which takes a
// bounded number of results.
//
// Input: the answer's bytes.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "logic/search/search_answer.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view answer(reinterpret_cast<const char*>(data), size);
  const lumero::SearchAnswer parsed = lumero::ParseSearchAnswer(answer);
  // A refused answer fills nothing; a read one never shows an empty cell.
  if (parsed.status == lumero::SearchAnswer::Status::refused) require(parsed.rows.empty());
  if (!answer.starts_with("<?xml ")) require(parsed.status == lumero::SearchAnswer::Status::refused);
  for (const lumero::SearchRow& row : parsed.rows)
    require(!row.market.isEmpty() && !row.code.isEmpty() && !row.name.isEmpty());
  // However many results the answer holds, at most the bound are taken, and a cut says so.
  require(parsed.rows.size() <= lumero::kMaxSearchRows);
  require(!parsed.cut || parsed.rows.size() == lumero::kMaxSearchRows);
  return 0;
}
