// Fuzz target: our MetaStock library opening a folder whose index and price
// files come from the input, reading every security, appending a record to
// one, and repairing the folder where it asks for that.
//
// Input: chunks of [kind byte][u16 length][bytes]. Kind 0, 1 and 2 are
// MASTER, EMASTER and XMASTER; kind 3 is a price file whose first two bytes
// give its file number (F<n>.DAT up to 255, F<n>.MWD above); kind 4 is the
// body of a journal of a change cut short, which the target frames with its
// mark, length and checksum (so that mutations get past them) into MSFL.LCK;
// kind 5 is MSFL.LCK as it stands. The folder lives in a fresh temporary
// directory, removed after each input.
#include <sys/stat.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "msfl/msfl.h"

namespace {

using namespace msfl;

void require(bool condition) {
  if (!condition) std::abort();
}

class temp_folder {
 public:
  temp_folder() {
    for (const char* parent : {"/dev/shm", "/tmp"}) {
      std::string pattern = std::string(parent) + "/msfl-fuzz-XXXXXX";
      if (::mkdtemp(pattern.data())) {
        path_ = pattern;
        return;
      }
    }
  }
  ~temp_folder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  void write(const std::string& name, const std::uint8_t* bytes, std::size_t size) const {
    std::ofstream out(path_ + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
  }

 private:
  std::string path_;
};

// The journal image around a body: mark, total length, body, CRC-32.
std::string journal_of(const std::uint8_t* body, std::size_t size) {
  std::string image = "MSFLJNL2";
  const std::uint64_t length = 8 + 8 + size + 4;  // the body begins with the not-synced flag
  for (int i = 0; i < 8; ++i) image += static_cast<char>(length >> (8 * i));
  image.append(reinterpret_cast<const char*>(body), size);
  const auto crc = static_cast<std::uint32_t>(
      ::crc32(0, reinterpret_cast<const Bytef*>(image.data()), static_cast<uInt>(image.size())));
  for (int i = 0; i < 4; ++i) image += static_cast<char>(crc >> (8 * i));
  return image;
}

std::vector<SecurityHandle> handles_of(FolderNumber folder) {
  std::uint32_t count = 0;
  if (CountSecurities(folder, &count) != kOk || count == 0) return {};
  SecurityInfo first{};
  first.size = sizeof first;
  if (DescribeFirstSecurity(folder, &first) != kOk) return {};
  std::vector<SecurityHandle> handles(count);
  std::uint32_t got = 0;
  require(ListSecurities(folder, first.handle, count, handles.data(), &got) == kOk);
  require(got <= count);
  handles.resize(got);
  return handles;
}

// Every record of the security, read under a read lock.
bool read_all(SecurityHandle security, std::vector<PriceRec>& records) {
  if (LockSecurity(security, kLockRead) != kOk) return false;
  std::uint16_t count = 0;
  const int counted = CountRecords(security, &count);
  require(counted == kOk || counted == kPriceFileDamaged || counted == kPriceFileMissing || counted == kUndoneInPart);
  records.assign(count, PriceRec{});
  const RecordKey from{0, 0};
  std::uint16_t read = count;
  if (count > 0) {
    ReadRecords(security, records.data(), &from, &read, kFromKey);
    require(read <= count);
    records.resize(read);
  }
  require(UnlockSecurity(security) == kOk);
  return true;
}

// Appends a bar after any real one; a bar written without complaint must be there after.
void append_one(SecurityHandle security, char periodicity) {
  PriceRec bar{};
  bar.date = 20991230;
  bar.time = periodicity == 'I' ? 1000000 : 0;
  bar.open = 10;
  bar.high = 12;
  bar.low = 9;
  bar.close = 11;
  bar.volume = 1000;
  if (LockSecurity(security, kLockWrite) != kOk) return;
  const int written = WriteRecord(security, &bar, kReplaceOrInsert);
  const int unlocked = UnlockSecurity(security);
  if (written != kOk || unlocked != kOk) return;
  std::vector<PriceRec> after;
  require(read_all(security, after));
  bool found = false;
  for (const PriceRec& r : after) found = found || (r.date == bar.date && r.close == bar.close);
  require(found);
}

void read_folder(FolderNumber folder, bool change) {
  const std::vector<SecurityHandle> handles = handles_of(folder);
  for (const SecurityHandle h : handles) {
    SecurityInfo info{};
    info.size = sizeof info;
    require(DescribeSecurity(h, &info) == kOk);
    require(info.handle == h);
    std::vector<PriceRec> records;
    if (!read_all(h, records)) continue;
    if (change && h == handles.front()) append_one(h, info.periodicity);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  temp_folder dir;
  if (dir.path().empty()) return 0;
  static const char* const kIndexNames[] = {"MASTER", "EMASTER", "XMASTER"};
  std::size_t at = 0;
  while (size - at >= 3) {
    const unsigned kind = data[at] % 6;
    const std::size_t length = std::min<std::size_t>(data[at + 1] | (data[at + 2] << 8), size - at - 3);
    const std::uint8_t* bytes = data + at + 3;
    at += 3 + length;
    if (kind < 3) {
      dir.write(kIndexNames[kind], bytes, length);
    } else if (kind == 4) {
      const std::string journal = journal_of(bytes, length);
      dir.write("MSFL.LCK", reinterpret_cast<const std::uint8_t*>(journal.data()), journal.size());
    } else if (kind == 5) {
      dir.write("MSFL.LCK", bytes, length);
    } else if (length >= 2) {
      unsigned number = bytes[0] | (bytes[1] << 8);
      if (number == 0) number = 1;
      dir.write("F" + std::to_string(number) + (number <= 255 ? ".DAT" : ".MWD"), bytes + 2, length - 2);
    }
  }

  require(Initialise(kApiVersion) == kOk);
  FolderNumber folder = 0;
  const int opened = OpenFolder(dir.path().c_str(), &folder, 0);
  // A folder of a few kilobytes never needs more memory than there is.
  require(opened != kOutOfMemory);
  if (opened == kOk) {
    read_folder(folder, true);
    require(CloseFolder(folder) == kOk);
  } else if (opened == kRepairNeeded) {
    read_folder(folder, false);
    const int repaired = RepairFolder(folder);
    require(CloseFolder(folder) == kOk);
    if (repaired == kOk) {
      // A repaired folder opens clean and takes changes.
      require(OpenFolder(dir.path().c_str(), &folder, 0) == kOk);
      read_folder(folder, true);
      require(CloseFolder(folder) == kOk);
    }
  }
  require(ShutDown() == kOk);
  return 0;
}
