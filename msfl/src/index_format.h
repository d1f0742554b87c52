// The index files of a MetaStock folder: MASTER (53-byte records, F1..F255.DAT),
// EMASTER (192-byte records parallel to MASTER) and XMASTER (150-byte records,
// F256.MWD and up). Pure functions over the files' bytes; nothing here touches the disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace msfl::format {

inline constexpr std::size_t kMasterRecordSize = 53;
inline constexpr std::size_t kEmasterRecordSize = 192;
inline constexpr std::size_t kXmasterRecordSize = 150;
inline constexpr unsigned kMasterCapacity = 255;
inline constexpr unsigned kFirstExtendedFile = 256;
inline constexpr unsigned kLastFileNumber = 65535;

inline constexpr std::size_t kMaxSymbol = 14;
inline constexpr std::size_t kMaxName = 45;
inline constexpr std::size_t kMasterName = 16;

// Where an entry was read.
enum class Origin : std::uint8_t {
  kIndex,      // its own index file: MASTER or XMASTER
  kEmaster,    // EMASTER alone: MASTER no longer lists it
  kPriceFile,  // its price file: no index lists it
};

// One security as the index lists it.
struct Entry {
  std::uint16_t fileNumber = 0;
  bool extended = false;       // listed in XMASTER (F<n>.MWD), else in MASTER (F<n>.DAT)
  Origin origin = Origin::kIndex;
  std::uint32_t position = 0;  // record number in the file it was read from, from 1
  std::string symbol;
  std::string name;
  char periodicity = 'D';
  std::uint16_t interval = 0;
  std::uint16_t fieldMask = 0;
  std::int32_t firstDate = 0;  // YYYYMMDD, 0 when unset
  std::int32_t lastDate = 0;
  std::int32_t firstTime = 0;  // HHMMSS, intraday securities listed in EMASTER only
  std::int32_t lastTime = 0;
  std::int32_t collectionDate = 0;
};

// Whether two entries stand for the same security: file, symbol, periodicity and interval.
bool SameSecurity(const Entry& a, const Entry& b);

// The raw contents of the three index files; nullopt where a file is absent.
struct IndexImage {
  std::optional<std::vector<std::uint8_t>> master;
  std::optional<std::vector<std::uint8_t>> emaster;
  std::optional<std::vector<std::uint8_t>> xmaster;
};

struct ParsedIndex {
  std::vector<Entry> entries;  // MASTER order, then those only EMASTER lists, then XMASTER order
  bool damaged = false;        // something was skipped or the files disagree
  bool emasterAgrees = false;  // EMASTER is present and parallel to MASTER
};

// Reads what can be read; never reads outside the given bytes. When EMASTER is not
// parallel to MASTER, the securities it lists under file numbers no other index
// lists are kept: MASTER may have lost them.
ParsedIndex Parse(const IndexImage& image);

// Field masks. A valid mask has date, high, low and close and 5 to 8 fields.
bool IsValidMask(std::uint16_t mask);
unsigned FieldCount(std::uint16_t mask);
// The fields a MASTER field count stands for.
std::uint16_t MaskForCount(unsigned count, char periodicity);

// Changes to a consistent image (one that Parse found undamaged).
// Adds the entry at the end of MASTER (and EMASTER) or XMASTER, creating the files it needs.
void AppendEntry(IndexImage& image, const std::vector<Entry>& existing, const Entry& entry);
void RemoveEntry(IndexImage& image, const Entry& entry);
// One index record as a change leaves it.
struct RecordChange {
  int file = 0;  // 0 MASTER, 1 EMASTER, 2 XMASTER
  std::size_t offset = 0;
  std::vector<std::uint8_t> bytes;
};
// The entry's records with its first and last dates (and times) stored in them;
// the image is left as it is.
std::vector<RecordChange> DateRecords(const IndexImage& image, const Entry& entry, bool emasterAgrees);
// Sets the entry's dates (and times) to what Parse reads from its records.
void ReadDates(const IndexImage& image, Entry& entry, bool emasterAgrees);
// The number of the price file a record of an index file (0 MASTER, 1 EMASTER, 2 XMASTER)
// names: F<n>.DAT, or F<n>.MWD for XMASTER's.
std::uint16_t RecordFileNumber(int file, const std::uint8_t* record);

// An image in which every entry of `parsed` appears once and the files agree: records
// read from the index are kept as they were, the others are written from their entries.
IndexImage Rebuild(const IndexImage& image, const ParsedIndex& parsed);

// Index files of a new, empty folder.
std::vector<std::uint8_t> NewMaster();
std::vector<std::uint8_t> NewEmaster();

}  // namespace msfl::format
