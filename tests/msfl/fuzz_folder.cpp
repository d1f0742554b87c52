// libFuzzer target for the readers of folder files: the index files, price files and
// the journal. Input: chunks of [kind byte][u16 length][bytes]; kinds 0-2 are MASTER,
// EMASTER and XMASTER, 3 a price file, 4 a journal image.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "index_format.h"
#include "journal.h"
#include "price_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace msfl;
  format::IndexImage image;
  std::vector<std::uint8_t> price, journal;
  std::size_t at = 0;
  while (size - at >= 3) {
    const unsigned kind = data[at] % 5;
    const std::size_t length = std::min<std::size_t>(std::size_t(data[at + 1] | (data[at + 2] << 8)), size - at - 3);
    std::vector<std::uint8_t> bytes(data + at + 3, data + at + 3 + length);
    at += 3 + length;
    switch (kind) {
      case 0: image.master = std::move(bytes); break;
      case 1: image.emaster = std::move(bytes); break;
      case 2: image.xmaster = std::move(bytes); break;
      case 3: price = std::move(bytes); break;
      default: journal = std::move(bytes); break;
    }
  }
  const format::ParsedIndex parsed = format::Parse(image);
  const format::IndexImage rebuilt = format::Rebuild(image, parsed);
  if (format::Parse(rebuilt).damaged) __builtin_trap();
  for (const format::Entry& entry : parsed.entries) {
    const std::size_t recordSize = pricefile::RecordSize(entry.fieldMask);
    const std::uint8_t header[4] = {0, 0, price.size() > 2 ? price[2] : std::uint8_t(0), price.size() > 3 ? price[3] : std::uint8_t(0)};
    const pricefile::Extent extent = pricefile::Inspect(header, price.size(), recordSize);
    for (std::uint32_t i = 0; i < extent.count; ++i) {
      PriceRec rec;
      pricefile::Decode(price.data() + (i + 1) * recordSize, entry.fieldMask, rec);
    }
  }
  JournalImageValid(journal);
  return 0;
}
