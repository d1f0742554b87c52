// Price records: the merge rule of WriteRecord, the field layouts, limits and locks.
#include <bit>
#include <cstring>
#include <filesystem>
#include <limits>

#include "mbf.h"
#include "price_file.h"
#include "test_folder.h"

namespace msfl::test {
namespace {

namespace fs = std::filesystem;

class Records : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    folder_ = OpenOk(dir_ / "f", kOpenCreate);
  }
  std::vector<std::pair<std::int32_t, std::int32_t>> Keys(SecurityHandle h) {
    std::vector<std::pair<std::int32_t, std::int32_t>> keys;
    for (const PriceRec& r : ReadAll(h)) keys.emplace_back(r.date, r.time);
    return keys;
  }
  TempDir dir_;
  FolderNumber folder_ = 0;
};

TEST_F(Records, DailyWritesReplaceTheSameDateAndInsertInOrder) {
  const SecurityHandle h = AddOk(folder_, "D");
  WriteAll(h, {Bar(20200103, 0, 3), Bar(20200106, 0, 6), Bar(20200108, 0, 8)});
  WriteAll(h, {Bar(20200106, 123450, 60),  // same date: replaced, whatever the time
               Bar(20200102, 0, 2),        // before the first
               Bar(20200107, 0, 7),        // between two
               Bar(20200109, 0, 9)});      // after the last
  const auto records = ReadAll(h);
  const std::vector<std::pair<std::int32_t, float>> expected = {
      {20200102, 2}, {20200103, 3}, {20200106, 60}, {20200107, 7}, {20200108, 8}, {20200109, 9}};
  ASSERT_EQ(expected.size(), records.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(expected[i].first, records[i].date);
    EXPECT_EQ(expected[i].second, records[i].close);
    EXPECT_EQ(0, records[i].time);
  }
  const SecurityInfo info = Describe(h);
  EXPECT_EQ(20200102u, info.firstDate);
  EXPECT_EQ(20200109u, info.lastDate);
}

TEST_F(Records, IntradayWritesUseDateAndTime) {
  const SecurityHandle h = AddOk(folder_, "I", 'I', 5);
  WriteAll(h, {Bar(20131115, 90500 * 10, 1), Bar(20131115, 91500 * 10, 2), Bar(20131118, 90000 * 10, 3)});
  WriteAll(h, {Bar(20131115, 91000 * 10, 4),    // a new time between two
               Bar(20131115, 91500 * 10, 5),    // the same date and time: replaced
               Bar(20131118, 235959 * 10, 6)});
  EXPECT_EQ((std::vector<std::pair<std::int32_t, std::int32_t>>{{20131115, 905000},
                                                                {20131115, 910000},
                                                                {20131115, 915000},
                                                                {20131118, 900000},
                                                                {20131118, 2359590}}),
            Keys(h));
  EXPECT_EQ(5.0f, ReadAll(h)[2].close);
  const SecurityInfo info = Describe(h);
  EXPECT_EQ(905000u, info.firstTime);
  EXPECT_EQ(2359590u, info.lastTime);

  // The file holds HHMMSS and the date as (year - 1900) * 10000 + mmdd.
  const auto f1 = ReadFile(dir_ / "f/F1.DAT");
  ASSERT_EQ(32u * 6, f1.size());
  EXPECT_EQ(1131115.0f, mbf::ToFloat(f1.data() + 32));
  EXPECT_EQ(90500.0f, mbf::ToFloat(f1.data() + 36));
  EXPECT_EQ(6, f1[2]);  // records + 1
}

TEST_F(Records, ValuesTheFileCannotHoldAreRefused) {
  const SecurityHandle intraday = AddOk(folder_, "I", 'I', 1);
  const SecurityHandle daily = AddOk(folder_, "D");
  ASSERT_EQ(kOk, LockSecurity(intraday, kLockWrite));
  ASSERT_EQ(kOk, LockSecurity(daily, kLockWrite));
  PriceRec nan = Bar(20200101, 100000, 1);
  nan.high = std::numeric_limits<float>::quiet_NaN();
  PriceRec huge = Bar(20200101, 100000, 1);
  huge.volume = 3.4e38f;
  const std::vector<std::tuple<SecurityHandle, PriceRec, int>> cases = {
      {intraday, Bar(20200101, 100001, 1), kBadTime},  // not a whole HHMMSS * 10
      {intraday, Bar(20200101, 2400000, 1), kBadTime},  // 24:00:00
      {intraday, Bar(20200101, 1260000, 1), kBadTime},  // 12:60:00
      {intraday, Bar(20200101, -10, 1), kBadTime},
      {daily, Bar(200101, 0, 1), kBadDate},  // YYMMDD is the caller's to convert
      {daily, Bar(20201301, 0, 1), kBadDate},
      {daily, Bar(20200100, 0, 1), kBadDate},
      {daily, nan, kBadPrice},
      {daily, huge, kBadPrice},
      {daily, Bar(20200101, 123, 1), kOk},  // daily files keep no time
  };
  for (const auto& [h, rec, expected] : cases) EXPECT_EQ(expected, WriteRecord(h, &rec, kReplaceOrInsert)) << rec.date;
  std::uint16_t count = 0;
  EXPECT_EQ(kOk, CountRecords(intraday, &count));
  EXPECT_EQ(0, count);
  EXPECT_EQ(kOk, UnlockSecurity(intraday));
  EXPECT_EQ(kOk, UnlockSecurity(daily));
}

// Only days the calendar has are stored; the refused ones leave nothing behind.
TEST_F(Records, DaysAMonthDoesNotHaveAreRefused) {
  const SecurityHandle h = AddOk(folder_, "CAL");
  ASSERT_EQ(kOk, LockSecurity(h, kLockWrite));
  const std::vector<std::pair<std::int32_t, int>> cases = {
      {20000229, kOk},       // divisible by 400: a leap year
      {19000229, kBadDate},  // divisible by 100 only: not one
      {20240229, kOk},       {20230229, kBadDate}, {20000230, kBadDate}, {20230228, kOk},
      {20230431, kBadDate},  {20230631, kBadDate}, {20230931, kBadDate}, {20231131, kBadDate},
      {20230430, kOk},       {20230131, kOk},      {20231231, kOk},      {20231232, kBadDate},
      {20230500, kBadDate},  {19000101, kOk},
  };
  std::vector<std::int32_t> stored;
  for (const auto& [date, expected] : cases) {
    const PriceRec rec = Bar(date, 0, 1);
    EXPECT_EQ(expected, WriteRecord(h, &rec, kReplaceOrInsert)) << date;
    if (expected == kOk) stored.push_back(date);
  }
  ASSERT_EQ(kOk, UnlockSecurity(h));
  std::sort(stored.begin(), stored.end());
  std::vector<std::int32_t> dates;
  for (const PriceRec& r : ReadAll(h)) dates.push_back(r.date);
  EXPECT_EQ(stored, dates);
}

TEST_F(Records, ReadingNeedsALockAndChangingAWriteLock) {
  const SecurityHandle h = AddOk(folder_, "L");
  const PriceRec rec = Bar(20200101, 0, 1);
  std::uint16_t count = 1;
  PriceRec out;
  const RecordKey from{0, 0};
  const WriteSummary summary{sizeof(WriteSummary), {}, 0, {}, 0, {}};
  EXPECT_EQ(kNotLocked, CountRecords(h, &count));
  EXPECT_EQ(kNotLocked, ReadRecords(h, &out, &from, &count, kFromKey));
  EXPECT_EQ(kNotLocked, WriteRecord(h, &rec, kReplaceOrInsert));
  ASSERT_EQ(kOk, LockSecurity(h, kLockRead));
  EXPECT_EQ(kNotLocked, WriteRecord(h, &rec, kReplaceOrInsert));
  EXPECT_EQ(kNotLocked, RemoveRecords(h, &from, &count, kFromKey));
  EXPECT_EQ(kNotLocked, FlushWrites(h, &summary));
  EXPECT_EQ(kOk, UnlockSecurity(h));
}

TEST_F(Records, WritesReachTheFileAtFlushAndNotBefore) {
  const SecurityHandle h = AddOk(folder_, "F");
  WriteAll(h, {Bar(20200101, 0, 1)});
  const auto before = ReadFile(dir_ / "f/F1.DAT");
  ASSERT_EQ(kOk, LockSecurity(h, kLockWrite));
  const PriceRec next = Bar(20200102, 0, 2);
  ASSERT_EQ(kOk, WriteRecord(h, &next, kReplaceOrInsert));
  std::uint16_t count = 0;
  EXPECT_EQ(kOk, CountRecords(h, &count));
  EXPECT_EQ(2, count) << "the writer sees its own records";
  EXPECT_EQ(before, ReadFile(dir_ / "f/F1.DAT"));
  WriteSummary summary{};
  summary.size = sizeof summary;
  EXPECT_EQ(kOk, FlushWrites(h, &summary));
  EXPECT_EQ(7u * 4 * 3, ReadFile(dir_ / "f/F1.DAT").size());
  summary.size = 36;
  EXPECT_EQ(kBadArgument, FlushWrites(h, &summary));
  EXPECT_EQ(kOk, UnlockSecurity(h));
}

TEST_F(Records, RemovingFromTheFirstOrFromAKey) {
  const SecurityHandle h = AddOk(folder_, "R");
  std::vector<PriceRec> bars;
  for (int d = 1; d <= 9; ++d) bars.push_back(Bar(20200100 + d, 0, float(d)));
  WriteAll(h, bars);
  ASSERT_EQ(kOk, LockSecurity(h, kLockWrite));
  RecordKey from{20200104, 0};
  std::uint16_t count = 2;
  EXPECT_EQ(kOk, RemoveRecords(h, &from, &count, kFromKey));
  EXPECT_EQ(2, count);
  from = {0, 0};
  count = 1;
  EXPECT_EQ(kOk, RemoveRecords(h, &from, &count, kFromKey));
  std::vector<PriceRec> rest(10);
  count = 10;
  EXPECT_EQ(kOk, ReadRecords(h, rest.data(), &from, &count, kFromKey));
  EXPECT_EQ(6, count);
  EXPECT_EQ(kOk, UnlockSecurity(h));
  std::vector<std::int32_t> dates;
  for (const PriceRec& r : ReadAll(h)) dates.push_back(r.date);
  EXPECT_EQ((std::vector<std::int32_t>{20200102, 20200103, 20200106, 20200107, 20200108, 20200109}), dates);
  EXPECT_EQ(20200102u, Describe(h).firstDate);

  // Removing everything and writing anew, as a full reload does.
  ASSERT_EQ(kOk, LockSecurity(h, kLockWrite));
  count = 6;
  EXPECT_EQ(kOk, RemoveRecords(h, &from, &count, kFromKey));
  const PriceRec only = Bar(20210101, 0, 1);
  EXPECT_EQ(kOk, WriteRecord(h, &only, kReplaceOrInsert));
  EXPECT_EQ(kOk, UnlockSecurity(h));
  EXPECT_EQ(1u, ReadAll(h).size());
  EXPECT_EQ(7u * 4 * 2, fs::file_size(dir_ / "f/F1.DAT"));
}

// A flush updates the description it keeps without reading the index again: it must
// be the one a fresh open reads, in MASTER with EMASTER (times too) and in XMASTER.
TEST_F(Records, DescriptionsAfterAFlushAreWhatAFreshOpenReads) {
  const SecurityHandle daily = AddOk(folder_, "D"), intraday = AddOk(folder_, "I", 'I', 5);
  for (int i = 2; i < 255; ++i) AddOk(folder_, "M" + std::to_string(i));
  const SecurityHandle extended = AddOk(folder_, "X", 'I', 15);
  WriteAll(daily, {Bar(20200102, 0, 1), Bar(20200305, 0, 2)});
  WriteAll(intraday, {Bar(20200102, 1030000, 1), Bar(20200305, 2359590, 2)});
  WriteAll(extended, {Bar(20200102, 930000, 1), Bar(20200305, 1600000, 2)});
  ASSERT_EQ(20200305u, Describe(extended).lastDate);
  std::vector<SecurityInfo> kept;
  for (const SecurityHandle h : {daily, intraday, extended}) kept.push_back(Describe(h));
  ASSERT_EQ(kOk, CloseFolder(folder_));
  folder_ = OpenOk(dir_ / "f");
  const auto handles = Handles(folder_);
  const SecurityHandle reopened[] = {handles.at(0), handles.at(1), handles.back()};
  for (std::size_t i = 0; i < kept.size(); ++i) {
    SecurityInfo fresh = Describe(reopened[i]);
    SCOPED_TRACE(fresh.symbol);
    fresh.handle = kept[i].handle;
    EXPECT_EQ(0, std::memcmp(&kept[i], &fresh, sizeof fresh));
  }
}

// Removing every record takes the dates (and times) off the index too, also
// for a reader that opens the folder afresh.
TEST_F(Records, AnEmptiedSecurityKeepsNoDates) {
  struct Case {
    char periodicity;
    int interval;
    std::int32_t time;
  };
  for (const Case c : {Case{'D', 0, 0}, Case{'I', 5, 1030000}}) {
    SCOPED_TRACE(c.periodicity);
    const SecurityHandle h = AddOk(folder_, std::string("E") + c.periodicity, c.periodicity, c.interval);
    WriteAll(h, {Bar(20200102, c.time, 1), Bar(20200305, c.time, 2)});
    ASSERT_EQ(20200305u, Describe(h).lastDate);
    ASSERT_EQ(kOk, LockSecurity(h, kLockWrite));
    const RecordKey from{0, 0};
    std::uint16_t count = 2;
    ASSERT_EQ(kOk, RemoveRecords(h, &from, &count, kFromKey));
    ASSERT_EQ(kOk, UnlockSecurity(h));
    EXPECT_TRUE(ReadAll(h).empty());
    const SecurityInfo info = Describe(h);
    EXPECT_EQ(0u, info.firstDate);
    EXPECT_EQ(0u, info.lastDate);
    EXPECT_EQ(0u, info.firstTime);
    EXPECT_EQ(0u, info.lastTime);
  }
  ASSERT_EQ(kOk, CloseFolder(folder_));
  folder_ = OpenOk(dir_ / "f");
  std::vector<std::string> reopened;
  for (const SecurityHandle h : Handles(folder_)) {
    const SecurityInfo info = Describe(h);
    SCOPED_TRACE(info.symbol);
    reopened.emplace_back(info.symbol);
    EXPECT_EQ(0u, info.firstDate);
    EXPECT_EQ(0u, info.lastDate);
    EXPECT_EQ(0u, info.lastTime);
  }
  EXPECT_EQ(reopened, (std::vector<std::string>{"ED", "EI"})) << "both emptied securities were read again";

  // The next record sets them again.
  const SecurityHandle h = Handles(folder_).at(0);
  WriteAll(h, {Bar(20210104, 0, 3)});
  EXPECT_EQ(20210104u, Describe(h).firstDate);
  EXPECT_EQ(20210104u, Describe(h).lastDate);
}

// Records another program stored with values this library would not write itself
// (day 00, the time 24:00:00) are carried along unchanged when a write moves them.
TEST_F(Records, StoredRecordsWeWouldNotWriteDoNotStopAWriteBeforeThem) {
  struct Case {
    char periodicity;
    std::size_t field;   // byte offset of the odd value inside the record
    float stored;        // the odd value as the file holds it
    PriceRec before;     // the new record, ordered before the odd one
    std::int32_t date;   // the odd record as read
    std::int32_t time;
  };
  const Case cases[] = {
      {'D', 0, 1200100.0f, Bar(20191231, 0, 5), 20200100, 0},
      {'I', 4, 240000.0f, Bar(20200101, 235900 * 10, 5), 20200101, 2400000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.periodicity);
    const std::string symbol = std::string("ODD") + c.periodicity;
    const SecurityHandle h = AddOk(folder_, symbol, c.periodicity, c.periodicity == 'I' ? 1 : 0);
    WriteAll(h, {Bar(20200101, c.periodicity == 'I' ? 100000 : 0, 1)});
    const std::string file = dir_ / ("f/F" + std::to_string(&c - cases + 1) + ".DAT");
    auto bytes = ReadFile(file);
    const std::size_t recordSize = bytes.size() / 2;
    mbf::Store(*mbf::FromFloat(c.stored), bytes.data() + recordSize + c.field);
    WriteFile(file, bytes);

    ASSERT_EQ(kOk, LockSecurity(h, kLockWrite));
    ASSERT_EQ(kOk, WriteRecord(h, &c.before, kReplaceOrInsert));
    EXPECT_EQ(kOk, UnlockSecurity(h));
    const auto records = ReadAll(h);
    ASSERT_EQ(2u, records.size());
    EXPECT_EQ(c.before.date, records[0].date);
    EXPECT_EQ(c.date, records[1].date);
    EXPECT_EQ(c.time, records[1].time);
    EXPECT_EQ(1.0f, records[1].close);
  }
}

TEST_F(Records, AtMost65534RecordsAndTheNextOneIsRefused) {
  const SecurityHandle h = AddOk(folder_, "CAP");
  ASSERT_EQ(kOk, LockSecurity(h, kLockWrite));
  PriceRec r = Bar(19000101, 0, 1);
  for (unsigned i = 0; i < kMaxRecords; ++i) {
    r.date = 19000101 + std::int32_t(i / (12 * 28)) * 10000 + std::int32_t(i / 28 % 12) * 100 + std::int32_t(i % 28);
    ASSERT_EQ(kOk, WriteRecord(h, &r, kReplaceOrInsert)) << i;
  }
  PriceRec more = r;
  more.date += 1;
  EXPECT_EQ(kTooManyRecords, WriteRecord(h, &more, kReplaceOrInsert));
  const PriceRec first = Bar(19000101, 0, 99);
  EXPECT_EQ(kOk, WriteRecord(h, &first, kReplaceOrInsert)) << "replacing is still allowed";
  EXPECT_EQ(kOk, UnlockSecurity(h));
  const auto records = ReadAll(h);
  ASSERT_EQ(kMaxRecords, records.size());
  EXPECT_EQ(99.0f, records.front().close);
  const auto f1 = ReadFile(dir_ / "f/F1.DAT");
  EXPECT_EQ(0xFF, f1[2]);
  EXPECT_EQ(0xFF, f1[3]);
}

// Folders written elsewhere may use any of the field layouts; each reads into the right
// members, and a record written to it is stored field for field like the one found there.
TEST_F(LibraryTest, EveryFieldLayoutReadsAndWritesBack) {
  struct Layout {
    int fields;
    char periodicity;
    std::vector<float> values;  // in file order after the date
    PriceRec expected;
  };
  const std::vector<Layout> layouts = {
      {5, 'D', {2, 3, 4, 5}, {20200101, 0, 0, 2, 3, 4, 5, 0, 0}},
      {6, 'D', {1, 2, 3, 4, 5}, {20200101, 0, 1, 2, 3, 4, 5, 0, 0}},
      {7, 'D', {1, 2, 3, 4, 5, 6}, {20200101, 0, 1, 2, 3, 4, 5, 6, 0}},
      {7, 'I', {93000, 1, 2, 3, 4, 5}, {20200101, 930000, 1, 2, 3, 4, 5, 0, 0}},
      {8, 'I', {93000, 1, 2, 3, 4, 5, 6}, {20200101, 930000, 1, 2, 3, 4, 5, 6, 0}},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.fields);
    TempDir dir;
    std::vector<std::uint8_t> master(53 * 2, 0);
    master[0] = 1;
    master[2] = 1;
    std::uint8_t* r = master.data() + 53;
    r[0] = 1;
    r[1] = 0x65;
    r[3] = std::uint8_t(layout.fields * 4);
    r[4] = std::uint8_t(layout.fields);
    std::memset(r + 7, ' ', 16);
    r[33] = std::uint8_t(layout.periodicity);
    std::memcpy(r + 36, "SYM           ", 14);
    const std::size_t size = std::size_t(layout.fields) * 4;
    std::vector<std::uint8_t> data(size * 2, 0);
    data[2] = 2;
    std::vector<float> fields = {1200101};
    fields.insert(fields.end(), layout.values.begin(), layout.values.end());
    for (std::size_t i = 0; i < fields.size(); ++i) mbf::Store(*mbf::FromFloat(fields[i]), data.data() + size + 4 * i);
    fs::create_directory(dir / "f");
    WriteFile(dir / "f/MASTER", master);
    WriteFile(dir / "f/F1.DAT", data);
    const FolderNumber folder = OpenOk(dir / "f");
    const SecurityHandle h = Handles(folder).at(0);
    const auto records = ReadAll(h);
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(0, std::memcmp(&layout.expected, &records[0], sizeof(PriceRec)));

    PriceRec next = records[0];
    next.date = 20200102;
    ASSERT_EQ(kOk, LockSecurity(h, kLockWrite));
    ASSERT_EQ(kOk, WriteRecord(h, &next, kReplaceOrInsert));
    ASSERT_EQ(kOk, UnlockSecurity(h));
    EXPECT_EQ(kOk, CloseFolder(folder));
    auto expected = data;
    expected[2] = 3;
    expected.insert(expected.end(), data.begin() + std::ptrdiff_t(size), data.end());
    mbf::Store(*mbf::FromFloat(1200102), expected.data() + 2 * size);
    EXPECT_EQ(expected, ReadFile(dir / "f/F1.DAT"));
  }
}

// Records go to and come from a file in batches; every layout, the usual ones and those
// only an EMASTER may declare, stores and decodes each record as the single-record
// functions do, and decodes back to it.
TEST(PriceFile, BatchesStoreEveryLayoutAsSingleRecordsDo) {
  const std::uint16_t masks[] = {0x1F, 0x3F, 0x7F, 0xBF, 0xFF, 0x5F, 0x9F, 0xDF};
  std::vector<PriceRec> bars = {{20200101, 930000, 1.5f, 2, 1, 1.75f, 1000, 7, 0},
                                {20200102, 2359500, 2, 3, 1.25f, 2.5f, 0, 0, 0}};
  // Enough more that batches run over several chunks and end inside one.
  for (int i = 0; i < 600; ++i)
    bars.push_back({20200103 + i % 25, (100000 + i % 60) * 10, float(i), float(i) + 1, 0.5f, -float(i), 1e9f, 3, 0});
  for (const std::uint16_t mask : masks) {
    SCOPED_TRACE(mask);
    const std::size_t size = pricefile::RecordSize(mask);
    std::vector<std::uint8_t> batch(size * bars.size()), single(size * bars.size());
    pricefile::StoreRecords(bars.data(), bars.size(), mask, batch.data());
    for (std::size_t i = 0; i < bars.size(); ++i)
      ASSERT_EQ(kOk, pricefile::Encode(bars[i], mask, single.data() + i * size));
    EXPECT_EQ(single, batch);
    std::vector<PriceRec> back(bars.size());
    pricefile::DecodeRecords(batch.data(), bars.size(), mask, back.data());
    for (std::size_t i = 0; i < bars.size(); ++i) {
      SCOPED_TRACE(i);
      const PriceRec& in = bars[i];
      const PriceRec& out = back[i];
      PriceRec single;
      pricefile::Decode(batch.data() + i * size, mask, single);
      EXPECT_EQ(0, std::memcmp(&single, &out, sizeof out));
      EXPECT_EQ(in.date, out.date);
      EXPECT_EQ(mask & kFieldTime ? in.time : 0, out.time);
      EXPECT_EQ(mask & kFieldOpen ? in.open : 0, out.open);
      EXPECT_EQ(in.high, out.high);
      EXPECT_EQ(in.low, out.low);
      EXPECT_EQ(in.close, out.close);
      EXPECT_EQ(mask & kFieldVolume ? in.volume : 0, out.volume);
      EXPECT_EQ(mask & kFieldOpenInterest ? in.openInterest : 0, out.openInterest);
    }
  }
}

// Damaged files hold any bytes: numbers with tiny or huge exponents, dates and times
// out of range. Batches decode them as the single-record function does, through the
// SSE2 code and the plain code alike.
TEST(PriceFile, BatchesDecodeAnyBytesAsSingleRecordsDo) {
  const std::uint16_t masks[] = {0x1F, 0x3F, 0x7F, 0xBF, 0xFF, 0x5F, 0x9F, 0xDF};
  std::vector<std::uint8_t> bytes(32 * 3000);
  std::uint32_t seed = 12345;
  for (std::uint8_t& b : bytes) {
    seed = seed * 1664525u + 1013904223u;
    b = std::uint8_t(seed >> 24);
  }
  // Exponent bytes at the edges MBF and the conversions care about.
  const std::uint8_t edges[] = {0x00, 0x01, 0x02, 0x03, 0x80, 0x97, 0x98, 0x9F, 0xA0, 0xFE, 0xFF};
  for (std::size_t i = 3; i < bytes.size(); i += 4) bytes[i] = edges[(i / 4) % std::size(edges)];
  const std::pair<const char*, decltype(&pricefile::DecodeRecords)> decoders[] = {
      {"batch", &pricefile::DecodeRecords}, {"plain batch", &pricefile::DecodeRecordsScalar}};
  for (const auto& [name, decode] : decoders) {
    for (const std::uint16_t mask : masks) {
      SCOPED_TRACE(testing::Message() << name << " " << mask);
      const std::size_t size = pricefile::RecordSize(mask);
      const std::size_t count = bytes.size() / size;
      std::vector<std::uint8_t> file = bytes;
      // Times at the ends of a day, where a time is kept or becomes 0.
      if (mask & kFieldTime) {
        const float times[] = {240000, 240001, 235959, 0, -1};
        for (std::size_t i = 0; i < std::size(times); ++i) mbf::Store(*mbf::FromFloat(times[i]), &file[i * size + 4]);
      }
      std::vector<PriceRec> batch(count);
      decode(file.data(), count, mask, batch.data());
      for (std::size_t i = 0; i < count; ++i) {
        PriceRec single;
        pricefile::Decode(file.data() + i * size, mask, single);
        ASSERT_EQ(0, std::memcmp(&single, &batch[i], sizeof single)) << "record " << i;
      }
    }
  }
}

// Records go to a file field by field as MBF numbers of their values, whatever the
// values: dates and times as the numbers the file keeps, and 0 for a value MBF cannot
// hold (infinities, NaN, magnitudes beyond its range) or for one too small for a float;
// through the SSE2 code and the plain code alike.
TEST(PriceFile, BatchesStoreAnyValuesAsMbfNumbersFieldByField) {
  std::vector<PriceRec> records(2000);
  std::uint32_t seed = 777;
  const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  const std::uint32_t edges[] = {0x00000000u, 0x80000000u, 0x00000001u, 0x7F7FFFFFu, 0x7F000000u, 0x7E800000u,
                                 0x7F800000u, 0xFF800000u, 0x7FC00000u, 0x3F800000u, 0xC2F60000u};
  for (std::size_t i = 0; i < records.size(); ++i) {
    PriceRec& r = records[i];
    r.date = std::int32_t(next());
    r.time = std::int32_t(next());
    float* prices[] = {&r.open, &r.high, &r.low, &r.close, &r.volume, &r.openInterest};
    for (std::size_t k = 0; k < std::size(prices); ++k)
      *prices[k] = std::bit_cast<float>(i % 3 == 0 ? edges[(i + k) % std::size(edges)] : next());
  }
  const std::pair<const char*, decltype(&pricefile::StoreRecords)> storers[] = {
      {"batch", &pricefile::StoreRecords}, {"plain batch", &pricefile::StoreRecordsScalar}};
  for (const std::uint16_t mask : {0x1F, 0x3F, 0x7F, 0xBF, 0xFF, 0x5F, 0x9F, 0xDF}) {
    SCOPED_TRACE(mask);
    const std::size_t size = pricefile::RecordSize(mask);
    std::vector<std::uint8_t> expected(size * records.size());
    std::uint8_t* p = expected.data();
    const auto put = [&p](float value) {
      mbf::Store(mbf::FromFloat(value).value_or(0), p);
      p += 4;
    };
    for (const PriceRec& r : records) {
      put(float(r.date > 19000000 ? r.date - 19000000 : 0));
      if (mask & kFieldTime) put(float(r.time / 10));
      if (mask & kFieldOpen) put(r.open);
      put(r.high);
      put(r.low);
      put(r.close);
      if (mask & kFieldVolume) put(r.volume);
      if (mask & kFieldOpenInterest) put(r.openInterest);
    }
    for (const auto& [name, store] : storers) {
      std::vector<std::uint8_t> batch(expected.size());
      store(records.data(), records.size(), std::uint16_t(mask), batch.data());
      ASSERT_EQ(expected, batch) << name;
    }
  }
}

// What a write keeps in memory is what the file gives back: the record as Decode reads
// Encode's bytes, refused where Encode refuses it.
TEST(PriceFile, NormalisedRecordsAreWhatTheFileGivesBack) {
  const float tiny = std::numeric_limits<float>::denorm_min(), huge = std::numeric_limits<float>::max();
  const PriceRec records[] = {
      {20200101, 930000, 1.5f, 2, 1, 1.75f, 1000, 7, 99},
      {20200102, 2359590, -0.0f, tiny, -tiny, 1e-38f, 1e38f, -3.25f, 1},
      {19000101, 0, 1, 1, 1, 1, 1, 1, 0},
      {20200229, 5, 1, 1, 1, 1, 1, 1, 0},
      {20200101, 100000, huge, 1, 1, 1, 1, 1, 0},
      {20200101, 100000, 1, std::numeric_limits<float>::infinity(), 1, 1, 1, 1, 0},
      {20200101, 100000, 1, 1, std::numeric_limits<float>::quiet_NaN(), 1, 1, 1, 0},
      {20230229, 0, 1, 1, 1, 1, 1, 1, 0},
  };
  for (const std::uint16_t mask : {0x1F, 0x3F, 0x7F, 0xBF, 0xFF, 0x5F, 0x9F, 0xDF}) {
    for (const PriceRec& record : records) {
      SCOPED_TRACE(testing::Message() << mask << " " << record.date << " " << record.time << " " << record.open);
      std::uint8_t bytes[pricefile::kLargestRecord];
      PriceRec stored{}, decoded{};
      const int encoded = pricefile::Encode(record, std::uint16_t(mask), bytes);
      ASSERT_EQ(encoded, pricefile::Normalise(record, std::uint16_t(mask), stored));
      if (encoded != kOk) continue;
      pricefile::Decode(bytes, std::uint16_t(mask), decoded);
      EXPECT_EQ(0, std::memcmp(&decoded, &stored, sizeof stored));
    }
  }
}

}  // namespace
}  // namespace msfl::test
