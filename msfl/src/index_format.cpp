/*
 * Reads and edits the three index files, MASTER, EMASTER and XMASTER, held whole as byte vectors
 * in an IndexImage. Record 0 of each file is a header and records 1..n list securities, so an
 * entry's position is also its record index and position * record size is its byte offset. Parse
 * turns an image into entries and flags any disagreement as damage. AppendEntry and RemoveEntry
 * edit an image in place and restore its header counts. DateRecords and ReadDates write and read
 * just the date fields of one record, and Rebuild makes fresh images from a parse for repair.
 * Every multi-byte field is little-endian.
 */
#include "index_format.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "file_dates.h"
#include "mbf.h"

namespace msfl::format {
namespace {

// The first four bytes of a well-formed XMASTER header; Parse and Rebuild accept an XMASTER header
// only when it starts with them.
constexpr std::uint8_t kXmasterMagic[4] = {0x5D, 0xFE, 0x58, 0x4D};

using Bytes = std::vector<std::uint8_t>;

// Byte 0 is the low byte: 0x34 followed by 0x12 reads as 0x1234.
std::uint16_t U16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
std::int32_t I32(const std::uint8_t* p) {
  return std::int32_t(std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
                      (std::uint32_t(p[3]) << 24));
}
// Takes the four little-endian bytes as the bit pattern of a float, with no conversion of value.
float F32(const std::uint8_t* p) { return std::bit_cast<float>(std::uint32_t(I32(p))); }

// Only the low 16 bits of v are stored.
void PutU16(std::uint8_t* p, unsigned v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
}
// Stores the two's-complement bits least significant byte first, the inverse of I32.
void PutI32(std::uint8_t* p, std::int32_t v) {
  const auto u = std::uint32_t(v);
  for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(u >> (8 * i));
}
void PutF32(std::uint8_t* p, float v) { PutI32(p, std::int32_t(std::bit_cast<std::uint32_t>(v))); }

// A text field: up to the first zero, at most n bytes, without trailing blanks.
// MASTER pads with blanks, EMASTER and XMASTER with zeros (and junk after the zero).
std::string FieldText(const std::uint8_t* p, std::size_t n) {
  // Example with n = 16: "IBM  " followed by a zero and junk gives "IBM", since the zero ends the
  // text and the two blanks are trimmed.
  std::size_t len = 0;
  while (len < n && p[len] != 0) ++len;
  while (len > 0 && p[len - 1] == ' ') --len;
  return std::string(reinterpret_cast<const char*>(p), len);
}
// The whole field is padded first, and text longer than n is cut to n bytes. A text that fills the
// field gets no terminator.
void PutText(std::uint8_t* p, std::size_t n, const std::string& text, std::uint8_t pad) {
  std::memset(p, pad, n);
  std::memcpy(p, text.data(), std::min(n, text.size()));
}

// The stored value goes through the mbf helpers to an integer, and FromFileDate turns that into
// the date form entries hold.
std::int32_t MbfDate(const std::uint8_t* p) { return FromFileDate(mbf::ToInt(mbf::ToFloat(p))); }
// When FromFloat gives no value, the encoding of 0 is stored instead.
void PutMbfDate(std::uint8_t* p, std::int32_t date) {
  mbf::Store(mbf::FromFloat(float(ToFileDate(date))).value_or(0), p);
}

// Cuts a long name to MASTER's field width and trims trailing blanks, so the EMASTER short name
// reads back as FieldText would give it.
std::string ShortName(const std::string& name) {
  std::string cut = name.substr(0, std::min(name.size(), kMasterName));
  while (!cut.empty() && cut.back() == ' ') cut.pop_back();
  return cut;
}

// Counts the records after the header and ignores a trailing partial record. An absent file or one
// shorter than a record gives 0; for example, 3 records' size plus 10 bytes gives 2.
std::size_t Records(const std::optional<Bytes>& file, std::size_t recordSize) {
  return file && file->size() >= recordSize ? file->size() / recordSize - 1 : 0;
}

// Rejects file number 0, field counts outside 5..8, and a byte 3 that is not four times the count.
// MASTER holds no field mask, so one is derived from the count and periodicity.
std::optional<Entry> ParseMasterRecord(const std::uint8_t* r, std::uint32_t position) {
  Entry e;
  e.fileNumber = r[0];
  e.position = position;
  const unsigned fields = r[4];
  if (e.fileNumber == 0 || fields < 5 || fields > 8 || r[3] != fields * 4) return std::nullopt;
  e.name = FieldText(r + 7, kMasterName);
  e.firstDate = MbfDate(r + 25);
  e.lastDate = MbfDate(r + 29);
  e.periodicity = char(r[33]);
  e.interval = U16(r + 34);
  e.symbol = FieldText(r + 36, kMaxSymbol);
  e.fieldMask = MaskForCount(fields, e.periodicity);
  return e;
}

// Unlike MASTER, the file number is 16 bits, the mask is stored directly and the dates are plain
// 32-bit integers. r[0] must be 1.
std::optional<Entry> ParseXmasterRecord(const std::uint8_t* r, std::uint32_t position) {
  Entry e;
  e.extended = true;
  e.position = position;
  e.fileNumber = U16(r + 65);
  e.fieldMask = r[70];
  if (r[0] != 0x01 || e.fileNumber == 0 || !IsValidMask(e.fieldMask)) return std::nullopt;
  e.symbol = FieldText(r + 1, kMaxSymbol);
  e.name = FieldText(r + 16, kMaxName);
  e.periodicity = char(r[62]);
  e.interval = U16(r + 63);
  e.collectionDate = I32(r + 104);
  e.firstDate = I32(r + 108);
  e.lastDate = I32(r + 116);
  return e;
}

// The EMASTER file number is one byte, so only file numbers up to 255 can match.
bool EmasterMatches(const std::uint8_t* r, const Entry& e) {
  return r[2] == e.fileNumber && FieldText(r + 11, kMaxSymbol) == e.symbol;
}

// The first EMASTER record of the security, wherever it is; null when there is none.
const std::uint8_t* FindEmaster(const Bytes& em, const Entry& e) {
  // Scanning starts after the header and stops before a trailing partial record.
  for (std::size_t off = kEmasterRecordSize; off + kEmasterRecordSize <= em.size(); off += kEmasterRecordSize)
    if (EmasterMatches(em.data() + off, e)) return em.data() + off;
  return nullptr;
}

// Overlays EMASTER's extras on an entry parsed elsewhere. The long name replaces the name only
// when it is non-empty. The mask is taken only when it is valid and has as many fields as the
// entry's current mask.
void TakeEmaster(const std::uint8_t* r, Entry& e) {
  const std::string longName = FieldText(r + 139, kMaxName);
  if (!longName.empty()) e.name = longName;
  const std::uint16_t mask = r[7];
  if (IsValidMask(mask) && FieldCount(mask) == FieldCount(e.fieldMask)) e.fieldMask = mask;
  e.firstTime = mbf::ToInt(F32(r + 68));
  e.lastTime = mbf::ToInt(F32(r + 76));
  e.collectionDate = I32(r + 126);
}

// A security that only EMASTER still lists.
std::optional<Entry> ParseEmasterRecord(const std::uint8_t* r, std::uint32_t position) {
  // Origin kEmaster tells Rebuild to encode this entry anew, since no MASTER record exists to
  // copy. Here the dates are floats, read without the MbfDate decoding.
  Entry e;
  e.origin = Origin::kEmaster;
  e.position = position;
  e.fileNumber = r[2];
  const unsigned fields = r[6];
  if (e.fileNumber == 0 || fields < 5 || fields > 8) return std::nullopt;
  e.symbol = FieldText(r + 11, kMaxSymbol);
  e.name = FieldText(r + 32, kMasterName);
  e.periodicity = char(r[60]);
  e.interval = U16(r + 62);
  e.fieldMask = MaskForCount(fields, e.periodicity);
  e.firstDate = FromFileDate(mbf::ToInt(F32(r + 64)));
  e.lastDate = FromFileDate(mbf::ToInt(F32(r + 72)));
  TakeEmaster(r, e);
  return e;
}

// The record is zeroed first, so every byte not set below is 0. The name is cut to MASTER's width
// and padded with blanks, not zeros.
void EncodeMaster(std::uint8_t* r, const Entry& e) {
  std::memset(r, 0, kMasterRecordSize);
  const unsigned fields = FieldCount(e.fieldMask);
  r[0] = std::uint8_t(e.fileNumber);
  r[1] = 0x65;
  r[3] = std::uint8_t(fields * 4);
  r[4] = std::uint8_t(fields);
  PutText(r + 7, kMasterName, e.name.substr(0, std::min(e.name.size(), kMasterName)), ' ');
  PutMbfDate(r + 25, e.firstDate);
  PutMbfDate(r + 29, e.lastDate);
  r[33] = std::uint8_t(e.periodicity);
  PutU16(r + 34, e.interval);
  PutText(r + 36, kMaxSymbol, e.symbol, ' ');
  r[50] = ' ';
  r[51] = ' ';
}

// Dates and times are left at zero here; StoreEmasterDates fills them. The long-name field is
// written only when the name overflows MASTER's width, and a zero collection date falls back to
// the first date.
void EncodeEmaster(std::uint8_t* r, const Entry& e) {
  std::memset(r, 0, kEmasterRecordSize);
  r[0] = '6';
  r[1] = '6';
  r[2] = std::uint8_t(e.fileNumber);
  r[6] = std::uint8_t(FieldCount(e.fieldMask));
  r[7] = std::uint8_t(e.fieldMask);
  r[9] = ' ';
  PutText(r + 11, kMaxSymbol, e.symbol, 0);
  PutText(r + 32, kMasterName, ShortName(e.name), 0);
  r[60] = std::uint8_t(e.periodicity);
  PutU16(r + 62, e.interval);
  PutI32(r + 126, e.collectionDate ? e.collectionDate : e.firstDate);
  if (e.name.size() > kMasterName) PutText(r + 139, kMaxName, e.name, 0);
}

// Dates go in as floats of their file-date form, times as floats of their HHMMSS * 10 value.
void StoreEmasterDates(std::uint8_t* r, const Entry& e) {
  PutF32(r + 64, float(ToFileDate(e.firstDate)));
  PutF32(r + 72, float(ToFileDate(e.lastDate)));
  PutF32(r + 68, float(e.firstTime));
  PutF32(r + 76, float(e.lastTime));
}

// A zero collection date falls back to the first date, as in EncodeEmaster.
void EncodeXmaster(std::uint8_t* r, const Entry& e) {
  std::memset(r, 0, kXmasterRecordSize);
  r[0] = 0x01;
  PutText(r + 1, kMaxSymbol, e.symbol, 0);
  PutText(r + 16, kMaxName, e.name, 0);
  r[62] = std::uint8_t(e.periodicity);
  PutU16(r + 63, e.interval);
  PutU16(r + 65, e.fileNumber);
  r[70] = std::uint8_t(e.fieldMask);
  PutI32(r + 104, e.collectionDate ? e.collectionDate : e.firstDate);
  PutI32(r + 108, e.firstDate);
  PutI32(r + 116, e.lastDate);
}

// The folder's serial comes from the MASTER header.
std::vector<std::uint8_t> NewXmaster(const std::optional<Bytes>& master) {
  Bytes x(kXmasterRecordSize, 0);
  std::memcpy(x.data(), kXmasterMagic, 4);
  if (master && master->size() >= kMasterRecordSize) std::memcpy(x.data() + 6, master->data() + 49, 4);
  PutU16(x.data() + 18, kFirstExtendedFile);
  return x;
}

// Takes the largest first byte over all records; a header-only file gives 0.
unsigned HighestMasterFile(const Bytes& master) {
  unsigned highest = 0;
  for (std::size_t off = kMasterRecordSize; off + kMasterRecordSize <= master.size(); off += kMasterRecordSize)
    highest = std::max<unsigned>(highest, master[off]);
  return highest;
}

// Writes the record count at offset 0, and with withHighest the highest file number at offset 2.
// The file must hold at least its header record.
void SetMasterCounts(Bytes& file, std::size_t recordSize, bool withHighest) {
  const std::size_t count = file.size() / recordSize - 1;
  PutU16(file.data(), unsigned(count));
  if (withHighest) PutU16(file.data() + 2, HighestMasterFile(file));
}

// Writes the same count at offsets 10 and 14, which Parse requires to agree, and the next free
// file number at offset 18.
void SetXmasterCount(Bytes& x, unsigned next) {
  const std::size_t count = x.size() / kXmasterRecordSize - 1;
  PutU16(x.data() + 10, unsigned(count));
  PutU16(x.data() + 14, unsigned(count));
  PutU16(x.data() + 18, next);
}

}  // namespace

// The low four bits are required, and five to eight bits may be set within one byte: 0x1F passes,
// while 0x1E fails for lacking bit 0.
bool IsValidMask(std::uint16_t mask) {
  const unsigned required = 0x01 | 0x02 | 0x04 | 0x08;
  const unsigned count = FieldCount(mask);
  return mask <= 0xFF && (mask & required) == required && count >= 5 && count <= 8;
}

unsigned FieldCount(std::uint16_t mask) { return unsigned(std::popcount(unsigned(mask))); }

// Counts 5 and 6 set the lowest bits. Count 7 with periodicity 'I' sets 0x80 in place of 0x40. Any
// count other than 5, 6 or 7 gives 0xFF.
std::uint16_t MaskForCount(unsigned count, char periodicity) {
  switch (count) {
    case 5: return 0x1F;
    case 6: return 0x3F;
    case 7: return periodicity == 'I' ? 0xBF : 0x7F;
    default: return 0xFF;
  }
}

// Entries come out in this order: MASTER's, then those only EMASTER lists, then XMASTER's. A file
// number already seen in any file is dropped. Damage is only flagged, and parsing goes on.
ParsedIndex Parse(const IndexImage& image) {
  ParsedIndex out;
  std::vector<std::uint16_t> seen;
  auto duplicate = [&seen](std::uint16_t n) {
    if (std::find(seen.begin(), seen.end(), n) != seen.end()) return true;
    seen.push_back(n);
    return false;
  };

  // MASTER lists F1..F255.
  std::size_t masterCount = 0;
  if (image.master) {
    const Bytes& m = *image.master;
    const std::size_t available = Records(image.master, kMasterRecordSize);
    // The header count and the records actually present may differ; the smaller is used, so no
    // read passes the end of the buffer.
    const std::size_t declared = m.size() >= 2 ? U16(m.data()) : 0;
    masterCount = std::min(declared, available);
    if (m.size() < kMasterRecordSize || m.size() % kMasterRecordSize != 0 || declared != available) out.damaged = true;
    for (std::size_t i = 1; i <= masterCount; ++i) {
      auto e = ParseMasterRecord(m.data() + i * kMasterRecordSize, std::uint32_t(i));
      if (!e || duplicate(e->fileNumber)) {
        out.damaged = true;
        continue;
      }
      out.entries.push_back(std::move(*e));
    }
  }

  // EMASTER counts only when it is parallel to MASTER, record by record.
  if (image.emaster) {
    const Bytes& em = *image.emaster;
    const std::size_t available = Records(image.emaster, kEmasterRecordSize);
    const std::size_t declared = em.size() >= 2 ? U16(em.data()) : 0;
    // Parallel means counts equal and, below, each MASTER entry's record at the same position in
    // EMASTER. Positions rather than loop indexes keep the check aligned when MASTER records were
    // skipped.
    bool agrees = image.master && !out.damaged && declared == masterCount && available == declared &&
                  em.size() % kEmasterRecordSize == 0;
    for (std::size_t i = 0; agrees && i < out.entries.size(); ++i)
      agrees = EmasterMatches(em.data() + out.entries[i].position * kEmasterRecordSize, out.entries[i]);
    if (agrees) {
      for (Entry& e : out.entries) TakeEmaster(em.data() + e.position * kEmasterRecordSize, e);
      out.emasterAgrees = true;
    } else {
      out.damaged = true;
    }
  }

  // XMASTER lists F256.MWD and up.
  std::vector<Entry> extended;
  if (image.xmaster) {
    const Bytes& x = *image.xmaster;
    if (x.size() < kXmasterRecordSize) {
      out.damaged = true;
    } else {
      // Records carry their own marker: a damaged header must not cost every security listed after it.
      const bool header = std::memcmp(x.data(), kXmasterMagic, 4) == 0;
      const std::size_t available = Records(image.xmaster, kXmasterRecordSize);
      const std::size_t declared = U16(x.data() + 10);
      if (!header || x.size() % kXmasterRecordSize != 0 || declared != available || U16(x.data() + 14) != declared)
        out.damaged = true;
      // Without a valid header the declared count is not trusted, and every record present is
      // parsed.
      const std::size_t count = header ? std::min(declared, available) : available;
      for (std::size_t i = 1; i <= count; ++i) {
        auto e = ParseXmasterRecord(x.data() + i * kXmasterRecordSize, std::uint32_t(i));
        if (!e || duplicate(e->fileNumber)) {
          out.damaged = true;
          continue;
        }
        extended.push_back(std::move(*e));
      }
    }
  }

  // An EMASTER out of step with MASTER still holds what repairing keeps: the record of
  // each security MASTER lists, wherever it is, and the securities MASTER lost.
  if (image.emaster && !out.emasterAgrees) {
    const Bytes& em = *image.emaster;
    for (Entry& e : out.entries)
      if (const std::uint8_t* r = FindEmaster(em, e)) TakeEmaster(r, e);
    // The duplicate check already holds every MASTER and XMASTER number, so only securities
    // missing from both are added here.
    for (std::size_t i = 1, n = Records(image.emaster, kEmasterRecordSize); i <= n; ++i) {
      auto e = ParseEmasterRecord(em.data() + i * kEmasterRecordSize, std::uint32_t(i));
      if (e && !duplicate(e->fileNumber)) out.entries.push_back(std::move(*e));
    }
  }
  // Extended entries go last, after any EMASTER-only ones.
  for (Entry& e : extended) out.entries.push_back(std::move(e));
  return out;
}

// entry.position is not used: the record is always appended at the end. `existing` is read only
// when EMASTER must be made, to give it one record per MASTER entry in order.
void AppendEntry(IndexImage& image, const std::vector<Entry>& existing, const Entry& entry) {
  if (entry.extended) {
    if (!image.xmaster) image.xmaster = NewXmaster(image.master);
    Bytes& x = *image.xmaster;
    const std::size_t at = x.size();
    x.resize(at + kXmasterRecordSize);
    EncodeXmaster(x.data() + at, entry);
    // The next free number rises to at least fileNumber + 1: adding F300 while it is 256 makes it
    // 301.
    SetXmasterCount(x, std::max<unsigned>(U16(x.data() + 18), unsigned(entry.fileNumber) + 1));
    return;
  }
  if (!image.master) image.master = NewMaster();
  // EMASTER carries names longer than MASTER's field: make it when a folder lacks it.
  if (!image.emaster && entry.name.size() > kMasterName) {
    Bytes em = NewEmaster();
    std::memcpy(em.data() + 49, image.master->data() + 49, 4);
    for (const Entry& e : existing) {
      if (e.extended) continue;
      em.resize(em.size() + kEmasterRecordSize);
      EncodeEmaster(em.data() + em.size() - kEmasterRecordSize, e);
      StoreEmasterDates(em.data() + em.size() - kEmasterRecordSize, e);
    }
    SetMasterCounts(em, kEmasterRecordSize, false);
    // EMASTER's header mirrors MASTER's highest file number at offset 2.
    PutU16(em.data() + 2, HighestMasterFile(*image.master));
    image.emaster = std::move(em);
  }
  Bytes& m = *image.master;
  m.resize(m.size() + kMasterRecordSize);
  EncodeMaster(m.data() + m.size() - kMasterRecordSize, entry);
  SetMasterCounts(m, kMasterRecordSize, true);
  if (image.emaster) {
    Bytes& em = *image.emaster;
    em.resize(em.size() + kEmasterRecordSize);
    EncodeEmaster(em.data() + em.size() - kEmasterRecordSize, entry);
    StoreEmasterDates(em.data() + em.size() - kEmasterRecordSize, entry);
    SetMasterCounts(em, kEmasterRecordSize, false);
    PutU16(em.data() + 2, U16(m.data() + 2));
  }
}

// Records after the removed one shift down by one, so positions held in earlier parses no longer
// name them. The file the entry comes from must be present.
void RemoveEntry(IndexImage& image, const Entry& entry) {
  auto erase = [&entry](Bytes& file, std::size_t size) {
    const auto at = file.begin() + std::ptrdiff_t(entry.position * size);
    file.erase(at, at + std::ptrdiff_t(size));
  };
  if (entry.extended) {
    erase(*image.xmaster, kXmasterRecordSize);
    SetXmasterCount(*image.xmaster, U16(image.xmaster->data() + 18));
    return;
  }
  erase(*image.master, kMasterRecordSize);
  SetMasterCounts(*image.master, kMasterRecordSize, true);
  if (image.emaster) {
    erase(*image.emaster, kEmasterRecordSize);
    SetMasterCounts(*image.emaster, kEmasterRecordSize, false);
    PutU16(image.emaster->data() + 2, U16(image.master->data() + 2));
  }
}

// Copies the entry's current record and patches only its date fields, giving whole-record changes
// at position * size in file 0 (MASTER), 1 (EMASTER) or 2 (XMASTER). EMASTER is written only when
// it agrees, since otherwise the same position may name another security's record.
std::vector<RecordChange> DateRecords(const IndexImage& image, const Entry& entry, bool emasterAgrees) {
  std::vector<RecordChange> changes;
  changes.reserve(2);
  const auto record = [&](int file, const Bytes& bytes, std::size_t size) {
    const std::size_t offset = entry.position * size;
    changes.push_back({file, offset, Bytes(bytes.begin() + std::ptrdiff_t(offset),
                                           bytes.begin() + std::ptrdiff_t(offset + size))});
    return changes.back().bytes.data();
  };
  if (entry.extended) {
    std::uint8_t* r = record(2, *image.xmaster, kXmasterRecordSize);
    PutI32(r + 108, entry.firstDate);
    PutI32(r + 116, entry.lastDate);
    return changes;
  }
  std::uint8_t* r = record(0, *image.master, kMasterRecordSize);
  PutMbfDate(r + 25, entry.firstDate);
  PutMbfDate(r + 29, entry.lastDate);
  if (image.emaster && emasterAgrees) StoreEmasterDates(record(1, *image.emaster, kEmasterRecordSize), entry);
  return changes;
}

// The inverse of DateRecords. Times stay 0 unless a parallel EMASTER supplies them.
void ReadDates(const IndexImage& image, Entry& entry, bool emasterAgrees) {
  if (entry.extended) {
    const std::uint8_t* r = image.xmaster->data() + entry.position * kXmasterRecordSize;
    entry.firstDate = I32(r + 108);
    entry.lastDate = I32(r + 116);
    entry.firstTime = entry.lastTime = 0;
    return;
  }
  const std::uint8_t* r = image.master->data() + entry.position * kMasterRecordSize;
  entry.firstDate = MbfDate(r + 25);
  entry.lastDate = MbfDate(r + 29);
  entry.firstTime = entry.lastTime = 0;
  if (image.emaster && emasterAgrees) {
    const std::uint8_t* e = image.emaster->data() + entry.position * kEmasterRecordSize;
    entry.firstTime = mbf::ToInt(F32(e + 68));
    entry.lastTime = mbf::ToInt(F32(e + 76));
  }
}

// Builds images holding exactly the parsed entries, in parse order, so positions are renumbered.
// Records of entries from the index are copied byte for byte; others are encoded. Headers are kept
// where the old file held a full one, and all counts are recomputed.
IndexImage Rebuild(const IndexImage& image, const ParsedIndex& parsed) {
  IndexImage out;
  auto header = [](const std::optional<Bytes>& file, std::size_t size, Bytes fresh) {
    if (file && file->size() >= size) std::copy_n(file->begin(), size, fresh.begin());
    return fresh;
  };
  bool listsDat = false, listsMwd = false;
  for (const Entry& e : parsed.entries) (e.extended ? listsMwd : listsDat) = true;
  // MASTER is made when either old file existed or any entry lives in it.
  if (image.master || image.emaster || listsDat) out.master = header(image.master, kMasterRecordSize, NewMaster());
  if (image.emaster) out.emaster = header(image.emaster, kEmasterRecordSize, NewEmaster());
  // The folder's serial survives in EMASTER when MASTER lost its header.
  if (out.master && out.emaster && !(image.master && image.master->size() >= kMasterRecordSize))
    std::copy_n(out.emaster->begin() + 49, 4, out.master->begin() + 49);
  unsigned next = kFirstExtendedFile;
  if (image.xmaster || listsMwd) {
    out.xmaster = NewXmaster(out.master);
    const std::optional<Bytes>& x = image.xmaster;
    // The old XMASTER header is kept only with the magic, and its next number is never lowered.
    if (x && x->size() >= kXmasterRecordSize && std::memcmp(x->data(), kXmasterMagic, 4) == 0) {
      std::copy_n(x->begin(), kXmasterRecordSize, out.xmaster->begin());
      next = std::max<unsigned>(next, U16(x->data() + 18));
    }
  }
  for (const Entry& e : parsed.entries) {
    const bool fromIndex = e.origin == Origin::kIndex;
    if (e.extended) {
      Bytes& x = *out.xmaster;
      const std::size_t at = x.size();
      x.resize(at + kXmasterRecordSize);
      if (fromIndex) {
        std::copy_n(image.xmaster->begin() + std::ptrdiff_t(e.position * kXmasterRecordSize), kXmasterRecordSize,
                    x.begin() + std::ptrdiff_t(at));
      } else {
        EncodeXmaster(x.data() + at, e);
      }
      // The next free number ends at least one past the highest extended file kept.
      next = std::max<unsigned>(next, unsigned(e.fileNumber) + 1);
      continue;
    }
    Bytes& m = *out.master;
    const std::size_t atMaster = m.size();
    m.resize(atMaster + kMasterRecordSize);
    if (fromIndex) {
      std::copy_n(image.master->begin() + std::ptrdiff_t(e.position * kMasterRecordSize), kMasterRecordSize,
                  m.begin() + std::ptrdiff_t(atMaster));
    } else {
      EncodeMaster(m.data() + atMaster, e);
    }
    // EMASTER is kept only where the folder had one.
    if (!out.emaster) continue;
    // Keep the EMASTER record that belongs to this security, wherever it was.
    const std::uint8_t* match = FindEmaster(*image.emaster, e);
    const std::size_t at = out.emaster->size();
    out.emaster->resize(at + kEmasterRecordSize);
    if (match) {
      std::copy_n(match, kEmasterRecordSize, out.emaster->begin() + std::ptrdiff_t(at));
    } else {
      EncodeEmaster(out.emaster->data() + at, e);
      StoreEmasterDates(out.emaster->data() + at, e);
    }
  }
  if (out.master) SetMasterCounts(*out.master, kMasterRecordSize, true);
  if (out.emaster) {
    SetMasterCounts(*out.emaster, kEmasterRecordSize, false);
    PutU16(out.emaster->data() + 2, U16(out.master->data() + 2));
  }
  if (out.xmaster) SetXmasterCount(*out.xmaster, next);
  return out;
}

std::vector<std::uint8_t> NewMaster() { return Bytes(kMasterRecordSize, 0); }
std::vector<std::uint8_t> NewEmaster() { return Bytes(kEmasterRecordSize, 0); }

// Compares only what identifies a security; name and dates may differ.
bool SameSecurity(const Entry& a, const Entry& b) {
  return a.fileNumber == b.fileNumber && a.extended == b.extended && a.symbol == b.symbol &&
         a.periodicity == b.periodicity && a.interval == b.interval;
}

// File 0 (MASTER) keeps the number in byte 0 and file 1 (EMASTER) in byte 2, both one byte wide;
// any other file keeps 16 bits at offset 65.
std::uint16_t RecordFileNumber(int file, const std::uint8_t* record) {
  switch (file) {
    case 0: return record[0];
    case 1: return record[2];
    default: return std::uint16_t(U16(record + 65));
  }
}

}  // namespace msfl::format
