/*
 * Checks how one security's price file merges, saves and reports failures. Each test builds a
 * folder with make_security, opens its first security with opened_security, and drives IMetaFile
 * through Load, Clear, AddRecord and Save. It then reads the result back with stored_bars, or
 * inspects the calls the file library received through watching. AddRecord accepts only three
 * kinds of record: one later than the last, one equal to the last (which replaces it), or one
 * earlier than the first. Save appends when only later records came; otherwise it removes the
 * stored records and writes every record again, earliest first. A failed Save gives -1, an error
 * text naming the symbol and price file, and one recorded message box.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "folder_helpers.h"
#include "library_state.h"
#include "meta_file.h"
#include "msfl/msfl.h"
#include "test_data.h"
#include "watched_library.h"
#include "test_environment.h"

namespace quillon::test {
namespace {

// With this format, kEleven + 1000 below is 11:01:00, kTen - 100000 is 09:00:00 and kNoon + 10000
// is 12:10:00.
constexpr std::int32_t kTen = 1000000;     // 10:00:00 as HHMMSS * 10
constexpr std::int32_t kEleven = 1100000;  // 11:00:00
constexpr std::int32_t kNoon = 1200000;    // 12:00:00

// Each test gets its own temporary directory, removed when the fixture ends.
class PriceFile : public ::testing::Test {
 protected:
  temp_folder temp;
  // temp is declared first, so its path exists when this initialiser runs.
  std::string folder = temp / "data";
};

// An empty security still loads, and AddRecord appends to it. GetRecord reaches only loaded
// records, so even the appended one at index 0 stays out of reach.
TEST_F(PriceFile, EmptySecurityLoadsAndTheFirstRecordIsAppended) {
  make_security(folder, "SBER", 'D', 0, {});
  {
    opened_security security(folder, 0);
    IMetaFile* file = security.file();
    ASSERT_EQ(file->Load(), 1);
    EXPECT_EQ(file->GetCount(), 0);
    EXPECT_EQ(file->GetLastError(), nullptr);
    PriceRec none{};
    EXPECT_EQ(file->GetRecord(0, &none), 0);
    const PriceRec first = bar(20240102, 10);
    EXPECT_EQ(file->AddRecord(&first), 1);
    EXPECT_EQ(file->GetCount(), 1);
    EXPECT_EQ(file->GetRecord(0, &none), 0) << "appended records are not reachable by index";
    EXPECT_GE(file->Save(), 0);
  }
  const auto bars = stored_bars(folder);
  ASSERT_EQ(bars.size(), 1u);
  EXPECT_TRUE(same_bar(bars[0], bar(20240102, 10)));
}

// One record added to a security holding three bars of one day (intraday) or
// three days (daily), then saved: what AddRecord answers and what is stored.
// Daily files store no time.
struct MergeCase {
  // Becomes the gtest parameter name, so it must stay a valid identifier with no spaces.
  const char* name;
  char periodicity;
  PriceRec added;
  // What AddRecord must return: 1 when the record is taken, 0 when it is refused.
  int result;
  // Every bar expected in the folder after Save, in order; a refused add expects the starting bars
  // unchanged.
  std::vector<PriceRec> stored;
};

// Three consecutive days, all with time 0.
std::vector<PriceRec> daily() { return {bar(20240102, 10), bar(20240103, 11), bar(20240104, 12)}; }
// One day at 10:00, 11:00 and 12:00.
std::vector<PriceRec> intraday() {
  return {bar(20240102, 10, kTen), bar(20240102, 11, kEleven), bar(20240102, 12, kNoon)};
}

class Merge : public PriceFile, public ::testing::WithParamInterface<MergeCase> {};

TEST_P(Merge, AddThenSave) {
  const MergeCase& c = GetParam();
  const auto before = c.periodicity == 'I' ? intraday() : daily();
  make_security(folder, "SBER", c.periodicity, c.periodicity == 'I' ? 60 : 0, before);
  {
    opened_security security(folder, 0);
    ASSERT_EQ(security.file()->Load(), 1);
    // AddRecord is compared before Save, so a refused record must already be rejected here rather
    // than dropped later.
    EXPECT_EQ(security.file()->AddRecord(&c.added), c.result);
    EXPECT_GE(security.file()->Save(), 0);
  }
  const auto after = stored_bars(folder);
  ASSERT_EQ(after.size(), c.stored.size());
  for (std::size_t i = 0; i < after.size(); ++i) EXPECT_TRUE(same_bar(after[i], c.stored[i])) << "bar " << i;
}

// Daily cases compare dates only, so a time of 10 on the last date still replaces it. Intraday
// cases compare date and time together: equal to the first bar is refused, and only equal to the
// last replaces.
INSTANTIATE_TEST_SUITE_P(
    PriceFile, Merge,
    ::testing::Values(
        MergeCase{"DailySameDateOtherTimeReplacesTheLast", 'D', bar(20240104, 50, 10),
                  1, {bar(20240102, 10), bar(20240103, 11), bar(20240104, 50)}},
        MergeCase{"DailyLaterIsAppended", 'D', bar(20240105, 13),
                  1, {bar(20240102, 10), bar(20240103, 11), bar(20240104, 12), bar(20240105, 13)}},
        MergeCase{"DailyBetweenFirstAndLastIsRefused", 'D', bar(20240103, 50), 0, daily()},
        MergeCase{"DailyEarlierIsPrepended", 'D', bar(20231229, 9),
                  1, {bar(20231229, 9), bar(20240102, 10), bar(20240103, 11), bar(20240104, 12)}},
        MergeCase{"IntradaySameTimeReplacesTheLast", 'I', bar(20240102, 50, kNoon),
                  1, {bar(20240102, 10, kTen), bar(20240102, 11, kEleven), bar(20240102, 50, kNoon)}},
        MergeCase{"IntradayEarlierTimeBetweenFirstAndLastIsRefused", 'I', bar(20240102, 50, kEleven + 1000),
                  0, intraday()},
        MergeCase{"IntradaySameAsTheFirstIsRefused", 'I', bar(20240102, 50, kTen), 0, intraday()},
        MergeCase{"IntradayBeforeTheFirstIsPrepended", 'I', bar(20240102, 9, kTen - 100000),
                  1, {bar(20240102, 9, kTen - 100000), bar(20240102, 10, kTen), bar(20240102, 11, kEleven),
                      bar(20240102, 12, kNoon)}},
        MergeCase{"IntradayLaterTimeIsAppended", 'I', bar(20240102, 13, kNoon + 10000),
                  1, {bar(20240102, 10, kTen), bar(20240102, 11, kEleven), bar(20240102, 12, kNoon),
                      bar(20240102, 13, kNoon + 10000)}}),
    [](const ::testing::TestParamInfo<MergeCase>& info) { return info.param.name; });

// Each of the first three records is earlier than the first record at the time it is added, so all
// are taken. Three loaded plus four added gives a count of 7.
TEST_F(PriceFile, PrependedRecordsAreSavedInDateOrderWithEveryOldOne) {
  make_security(folder, "SBER", 'D', 0, daily());
  {
    opened_security security(folder, 0);
    IMetaFile* file = security.file();
    ASSERT_EQ(file->Load(), 1);
    // Each prepended record is earlier than those before it; one more is appended.
    for (const PriceRec& rec : {bar(20231229, 9), bar(20231228, 8), bar(20231227, 7), bar(20240105, 13)})
      EXPECT_EQ(file->AddRecord(&rec), 1);
    EXPECT_EQ(file->GetCount(), 7);
    EXPECT_GE(file->Save(), 0);
  }
  const std::vector<PriceRec> expected = {bar(20231227, 7), bar(20231228, 8), bar(20231229, 9), bar(20240102, 10),
                                          bar(20240103, 11), bar(20240104, 12), bar(20240105, 13)};
  const auto after = stored_bars(folder);
  ASSERT_EQ(after.size(), expected.size());
  for (std::size_t i = 0; i < after.size(); ++i) EXPECT_TRUE(same_bar(after[i], expected[i])) << "bar " << i;
}

// Saving twice after a prepend, then prepending and appending again, must neither repeat nor drop
// a record. Each Save has to leave the file in a state the next Save can extend.
TEST_F(PriceFile, AFileSavedWithPrependedRecordsSavesAgainWithEveryRecord) {
  make_security(folder, "SBER", 'D', 0, daily());
  {
    opened_security security(folder, 0);
    IMetaFile* file = security.file();
    ASSERT_EQ(file->Load(), 1);
    const PriceRec early = bar(20231229, 9), earlier = bar(20231228, 8), later = bar(20240105, 13);
    ASSERT_EQ(file->AddRecord(&early), 1);
    // last_error() is streamed so a failing check shows why Save failed.
    EXPECT_GE(file->Save(), 0) << last_error();
    EXPECT_GE(file->Save(), 0) << last_error();
    ASSERT_EQ(file->AddRecord(&earlier), 1);
    ASSERT_EQ(file->AddRecord(&later), 1);
    EXPECT_GE(file->Save(), 0) << last_error();
  }
  const std::vector<PriceRec> expected = {bar(20231228, 8), bar(20231229, 9), bar(20240102, 10),
                                          bar(20240103, 11), bar(20240104, 12), bar(20240105, 13)};
  const auto after = stored_bars(folder);
  ASSERT_EQ(after.size(), expected.size());
  for (std::size_t i = 0; i < after.size(); ++i) EXPECT_TRUE(same_bar(after[i], expected[i])) << "bar " << i;
}

// watching records every write, removal and flush the file library receives.
TEST_F(PriceFile, AppendingWritesOnlyTheLastLoadedRecordAndTheNewOnes) {
  make_security(folder, "SBER", 'D', 0, daily());
  watching watch;
  {
    opened_security security(folder, 0);
    ASSERT_EQ(security.file()->Load(), 1);
    const PriceRec a = bar(20240105, 13), b = bar(20240108, 14);
    security.file()->AddRecord(&a);
    security.file()->AddRecord(&b);
    EXPECT_GE(security.file()->Save(), 0);
  }
  // The last loaded bar is written again ahead of the two new ones, so three writes are expected
  // for two added records.
  const std::vector<PriceRec> expected = {bar(20240104, 12), bar(20240105, 13), bar(20240108, 14)};
  ASSERT_EQ(watch.library.written.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_TRUE(same_bar(watch.library.written[i], expected[i])) << "write " << i;
  EXPECT_TRUE(watch.library.removed.empty());
  EXPECT_EQ(watch.library.flushes, 1);
}

// A prepend forces a rewrite: one removal call, then all five bars written by ascending date.
TEST_F(PriceFile, PrependingRemovesTheStoredRecordsAndWritesEveryOneEarliestFirst) {
  make_security(folder, "SBER", 'D', 0, daily());
  watching watch;
  {
    opened_security security(folder, 0);
    ASSERT_EQ(security.file()->Load(), 1);
    for (const PriceRec& rec : {bar(20231229, 9), bar(20231228, 8)}) security.file()->AddRecord(&rec);
    EXPECT_GE(security.file()->Save(), 0);
  }
  // The single removal carries 3, which equals the number of bars stored before.
  ASSERT_EQ(watch.library.removed, std::vector<std::uint16_t>{3});
  const std::vector<std::int32_t> dates = {20231228, 20231229, 20240102, 20240103, 20240104};
  ASSERT_EQ(watch.library.written.size(), dates.size());
  for (std::size_t i = 0; i < dates.size(); ++i) EXPECT_EQ(watch.library.written[i].date, dates[i]);
}

// A file cleared after Load replaces every stored record with those added
// since, in whichever order they came; one cleared and left empty stores none.
TEST_F(PriceFile, ALoadedFileClearedAndRefilledReplacesEveryStoredRecord) {
  // Every date here is after the stored days.
  const std::vector<PriceRec> fresh = {bar(20240108, 21), bar(20240109, 22), bar(20240110, 23)};
  const struct {
    const char* name;
    std::vector<PriceRec> added, stored;
  } cases[] = {
      {"newest first", {fresh[2], fresh[1], fresh[0]}, fresh},
      {"oldest first", fresh, fresh},
      {"one record", {fresh[1]}, {fresh[1]}},
      {"one record among the stored dates", {bar(20240103, 30)}, {bar(20240103, 30)}},
      {"none", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case makes its own folder, so no case sees another's stored bars.
    temp_folder own;
    const std::string data = own / "data";
    make_security(data, "SBER", 'D', 0, daily());
    {
      opened_security security(data, 0);
      ASSERT_EQ(security.file()->Load(), 1);
      EXPECT_EQ(security.file()->Clear(), 1);
      for (const PriceRec& rec : c.added) EXPECT_EQ(security.file()->AddRecord(&rec), 1);
      EXPECT_GE(security.file()->Save(), 0) << last_error();
      // Saved once, the file appends again.
      const PriceRec later = bar(20240201, 40);
      ASSERT_EQ(security.file()->AddRecord(&later), 1);
      EXPECT_GE(security.file()->Save(), 0) << last_error();
    }
    // The later bar added after the first Save must follow whatever the case stored.
    auto expected = c.stored;
    expected.push_back(bar(20240201, 40));
    const auto after = stored_bars(data);
    ASSERT_EQ(after.size(), expected.size());
    for (std::size_t i = 0; i < after.size(); ++i) EXPECT_TRUE(same_bar(after[i], expected[i])) << "bar " << i;
  }
}

// Load discards the earlier Clear, so the three stored bars survive and the appended one makes 4.
TEST_F(PriceFile, AClearBeforeLoadIsUndoneByTheLoad) {
  make_security(folder, "SBER", 'D', 0, daily());
  {
    opened_security security(folder, 0);
    EXPECT_EQ(security.file()->Clear(), 1);
    ASSERT_EQ(security.file()->Load(), 1);
    const PriceRec rec = bar(20240105, 13);
    ASSERT_EQ(security.file()->AddRecord(&rec), 1);
    EXPECT_GE(security.file()->Save(), 0) << last_error();
  }
  EXPECT_EQ(stored_bars(folder).size(), 4u);
}

// Seven-digit and six-digit dates are widened when stored: 990101 becomes 19990101 and 1160504
// becomes 20160504, in each case by adding 19000000. Eight-digit dates stay as given.
TEST_F(PriceFile, ShortDatesBecomeFullDatesAndTheCallersRecordStaysAsItWas) {
  make_security(folder, "SBER", 'D', 0, {});
  {
    opened_security security(folder, 0);
    ASSERT_EQ(security.file()->Load(), 1);
    for (std::int32_t date : {990101, 1160504, 20170301}) {
      const PriceRec rec = bar(date, 10);
      EXPECT_EQ(security.file()->AddRecord(&rec), 1);
      // The conversion must not write through the caller's const record.
      EXPECT_EQ(rec.date, date);
    }
    EXPECT_GE(security.file()->Save(), 0);
  }
  const auto after = stored_bars(folder);
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0].date, 19990101);
  EXPECT_EQ(after[1].date, 20160504);
  EXPECT_EQ(after[2].date, 20170301);
}

TEST_F(PriceFile, CountHoldsLoadedAndAddedRecordsAndOnlyLoadedOnesAreReachable) {
  std::vector<PriceRec> hundred;
  // day / 28 moves the month and day % 28 the day, so every date is valid. Day 0 is 20200101, day
  // 28 is 20200201 and day 99 is 20200416, with close 10 + day.
  for (int day = 0; day < 100; ++day) hundred.push_back(bar(20200101 + (day / 28) * 100 + day % 28, 10.f + day));
  make_security(folder, "SBER", 'D', 0, hundred);

  opened_security security(folder, 0);
  IMetaFile* file = security.file();
  PriceRec out{};
  // Before Load nothing is held, so index 0 is refused.
  EXPECT_EQ(file->GetRecord(0, &out), 0) << "nothing is loaded yet";
  ASSERT_EQ(file->Load(), 1);
  for (std::int32_t date : {20210101, 20210102, 20210103}) {
    const PriceRec rec = bar(date, 5);
    ASSERT_EQ(file->AddRecord(&rec), 1);
  }
  // Count is 100 loaded plus 3 added, yet index 99, the last loaded bar, is the highest index
  // GetRecord returns.
  EXPECT_EQ(file->GetCount(), 103);
  EXPECT_EQ(file->GetRecord(99, &out), 1);
  EXPECT_TRUE(same_bar(out, hundred[99]));
  // Index 100 is the first added record, refused like a negative index.
  EXPECT_EQ(file->GetRecord(100, &out), 0);
  EXPECT_EQ(file->GetRecord(-1, &out), 0);
  // A null output or null record is refused with 0 instead of being dereferenced.
  EXPECT_EQ(file->GetRecord(0, nullptr), 0);
  EXPECT_EQ(file->AddRecord(nullptr), 0);
  // Clear empties the count, added records included.
  file->Clear();
  EXPECT_EQ(file->GetCount(), 0);
}

// Locks the folder's first security for writing through the file library itself.
class held_lock {
 public:
  // opened_security already has the folder open, so OpenFolder is expected to answer
  // kFolderAlreadyOpen; the number it fills is used below.
  explicit held_lock(const std::string& folder) {
    msfl::FolderNumber number = 0;
    EXPECT_EQ(msfl::OpenFolder(folder.c_str(), &number, 0), msfl::kFolderAlreadyOpen);
    SecurityInfo info{};
    info.size = sizeof info;
    EXPECT_EQ(msfl::DescribeFirstSecurity(number, &info), msfl::kOk);
    m_security = info.handle;
    // The write lock is held for the object's lifetime and released by the destructor.
    EXPECT_EQ(msfl::LockSecurity(m_security, msfl::kLockWrite), msfl::kOk);
  }
  ~held_lock() { msfl::UnlockSecurity(m_security); }

 private:
  // Stays 0 if DescribeFirstSecurity fails, and the destructor still unlocks it.
  msfl::SecurityHandle m_security = 0;
};

TEST_F(PriceFile, ALockedSecurityFailsToLoadWithItsNameInTheText) {
  // A name is given here, so the error tail can show Name=Sberbank.
  make_security(folder, "SBER", 'D', 60, daily(), "Sberbank");
  opened_security security(folder, 0);
  {
    held_lock lock(folder);
    // The lock is released at the end of this block, before the second Load below.
    EXPECT_EQ(security.file()->Load(), 0);
  }
  const std::string text = security.file()->GetLastError();
  EXPECT_NE(text.find("Security in use"), std::string::npos) << text;
  const std::string tail = "\r\nSymbol=SBER Name=Sberbank D:0";
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  // A lock failure only sets the text, leaving the box to the caller.
  EXPECT_TRUE(shown_boxes().shown().empty()) << "a lock failure is shown by the host, not here";

  EXPECT_EQ(security.file()->Load(), 1) << "the lock is free again";
  // A successful Load clears the previous error.
  EXPECT_EQ(security.file()->GetLastError(), nullptr);
}

// When the record count fails, Load still returns 1 but holds no records. It reports the failure
// both as the last error text and in one box titled "MSFL Error".
TEST_F(PriceFile, AFailedRecordCountLoadsNothingAndIsReported) {
  make_security(folder, "SBER", 'D', 0, daily());
  watching watch;
  // Forces the next record count to return kFileError.
  watch.library.count_records_result = msfl::kFileError;
  opened_security security(folder, 0);
  EXPECT_EQ(security.file()->Load(), 1);
  EXPECT_EQ(security.file()->GetCount(), 0);
  ASSERT_EQ(shown_boxes().shown().size(), 1u);
  EXPECT_EQ(shown_boxes().shown()[0].title, "MSFL Error");
  // Which security and which of its files the failure concerns.
  EXPECT_EQ(last_error(), MsflResultText(msfl::kFileError) + " - " + std::to_string(msfl::kFileError) +
                              "\r\nSymbol=SBER Name=Test security D:0\r\nFile=" + folder + "/F1.DAT");
  EXPECT_EQ(shown_boxes().shown()[0].text, last_error());

  // Records before the first bar would replace the stored ones, which were never read.
  const PriceRec early = bar(20231229, 9), earlier = bar(20231228, 8);
  security.file()->AddRecord(&early);
  security.file()->AddRecord(&earlier);
  // The failure is switched off before Save, so only the unread state causes the refusal below.
  watch.library.count_records_result.reset();
  // The save must refuse to remove stored bars that were never read, or they would be lost.
  EXPECT_EQ(security.file()->Save(), -1);
  EXPECT_TRUE(watch.library.removed.empty());
}

// A count that comes back with kUndoneInPart still loads every record. It is told in a box titled
// "MSFL Message", and a later append saves normally.
TEST_F(PriceFile, AChangeUndoneInPartIsToldAndItsRecordsAreLoadedAndSaved) {
  make_security(folder, "SBER", 'D', 0, daily());
  const PriceRec later = bar(20240301, 9);
  {
    watching watch;
    watch.library.count_records_code = msfl::kUndoneInPart;
    opened_security security(folder, 0);
    EXPECT_EQ(security.file()->Load(), 1);
    EXPECT_EQ(security.file()->GetCount(), static_cast<int>(daily().size()));
    ASSERT_EQ(shown_boxes().shown().size(), 1u);
    EXPECT_EQ(shown_boxes().shown()[0].title, "MSFL Message");
    security.file()->AddRecord(&later);
    EXPECT_GE(security.file()->Save(), 0) << last_error();
  }
  const auto bars = stored_bars(folder);
  ASSERT_EQ(bars.size(), daily().size() + 1);
  EXPECT_TRUE(same_bar(bars.back(), later));
}

// A save that did not store everything says so: result -1, the last error
// text and, GUI flag on, a message box.
class FailedSave : public PriceFile {
 protected:
  // Every FailedSave test starts from the three daily bars.
  void SetUp() override { make_security(folder, "SBER", 'D', 0, daily()); }

  // result is the value Save returned. part is a fragment the error text must contain.
  void expect_failed(IMetaFile* file, int result, const std::string& part) {
    EXPECT_EQ(result, -1);
    // An ASSERT in this void helper returns only from the helper; the calling test carries on.
    ASSERT_NE(file->GetLastError(), nullptr);
    const std::string text = file->GetLastError();
    EXPECT_NE(text.find(part), std::string::npos) << text;
    EXPECT_NE(text.find("Symbol=SBER"), std::string::npos) << text;
    // Its price file, in the folder the test made.
    EXPECT_NE(text.find("\r\nFile=/"), std::string::npos) << text;
    // The text ends with the path of the price file inside the fixture's folder.
    EXPECT_TRUE(text.ends_with("/data/F1.DAT")) << text;
    ASSERT_EQ(shown_boxes().shown().size(), 1u);
    EXPECT_EQ(shown_boxes().shown()[0].text, text);
  }
};

// The lock is taken after Load and held only during Save, so only Save meets it.
TEST_F(FailedSave, WhenTheSecurityIsLocked) {
  {
    opened_security security(folder, 0);
    ASSERT_EQ(security.file()->Load(), 1);
    const PriceRec rec = bar(20240105, 13);
    security.file()->AddRecord(&rec);
    int result = 0;
    {
      held_lock lock(folder);
      result = security.file()->Save();
    }
    expect_failed(security.file(), result, "Security in use");
  }
  // The failed save leaves the three original bars.
  EXPECT_EQ(stored_bars(folder).size(), 3u);
}

// With fail_write_at = 1, the second write fails. Writes go last loaded bar, then 20240105, then
// 20240108, so only 20240105 is missing.
TEST_F(FailedSave, WhenAWriteFailsTheOtherRecordsAreStillWritten) {
  watching watch;
  watch.library.fail_write_at = 1;
  {
    opened_security security(folder, 0);
    ASSERT_EQ(security.file()->Load(), 1);
    for (const PriceRec& rec : {bar(20240105, 13), bar(20240108, 14)}) security.file()->AddRecord(&rec);
    expect_failed(security.file(), security.file()->Save(), MsflResultText(msfl::kFileError));
  }
  // The failed attempt is counted among the three writes.
  EXPECT_EQ(watch.library.written.size(), 3u);
  const auto after = stored_bars(folder);
  ASSERT_EQ(after.size(), 4u);
  EXPECT_EQ(after[2].date, 20240104);
  EXPECT_EQ(after[3].date, 20240108);
}

// With fail_write_at = 0, the first write of the rewrite fails, after the stored bars were already
// removed.
TEST_F(FailedSave, WhenAPrependedRecordFailsNoStoredRecordIsLost) {
  watching watch;
  watch.library.fail_write_at = 0;
  {
    opened_security security(folder, 0);
    ASSERT_EQ(security.file()->Load(), 1);
    const PriceRec early = bar(20231229, 9);
    security.file()->AddRecord(&early);
    expect_failed(security.file(), security.file()->Save(), MsflResultText(msfl::kFileError));
  }
  // The removal did happen, yet all three original bars are found afterwards.
  ASSERT_EQ(watch.library.removed, std::vector<std::uint16_t>{3});
  const auto after = stored_bars(folder);
  ASSERT_EQ(after.size(), 3u);
  for (std::size_t i = 0; i < after.size(); ++i) EXPECT_TRUE(same_bar(after[i], daily()[i])) << "bar " << i;
}

// Only one place is left. The rewritten last bar and the earliest new bar are written; the rest
// are refused with kTooManyRecords.
TEST_F(FailedSave, WhenTheNewRecordsFitOnlyInPartWhatFitsIsWrittenEarliestFirst) {
  watching watch;
  opened_security security(folder, 0);
  ASSERT_EQ(security.file()->Load(), 1);
  for (const PriceRec& rec : {bar(20240105, 13), bar(20240108, 14), bar(20240109, 15)})
    ASSERT_EQ(security.file()->AddRecord(&rec), 1);
  // Set after Load, so the limit is met during Save, not while loading.
  watch.library.stored_records = static_cast<std::uint16_t>(msfl::kMaxRecords - 1);
  expect_failed(security.file(), security.file()->Save(), MsflResultText(msfl::kTooManyRecords));
  // The stored last record as it was, then the one new record that fits.
  ASSERT_EQ(watch.library.written.size(), 2u);
  EXPECT_EQ(watch.library.written[0].date, 20240104);
  EXPECT_EQ(watch.library.written[1].date, 20240105);
  EXPECT_TRUE(watch.library.removed.empty());
}

// After Clear, the save would replace every stored bar with kMaxRecords + 1 records. That is too
// many, so it is refused before anything is removed or written.
TEST_F(FailedSave, WhenAReplacementWouldNotFitNothingIsWritten) {
  watching watch;
  {
    opened_security security(folder, 0);
    ASSERT_EQ(security.file()->Load(), 1);
    ASSERT_EQ(security.file()->Clear(), 1);
    // One more than a security holds; refused before any is written, so no date needs to be real.
    for (std::int32_t i = 0; i <= static_cast<std::int32_t>(msfl::kMaxRecords); ++i) {
      const PriceRec rec = bar(20240105 + i, 13);
      ASSERT_EQ(security.file()->AddRecord(&rec), 1);
    }
    expect_failed(security.file(), security.file()->Save(), MsflResultText(msfl::kTooManyRecords));
  }
  EXPECT_TRUE(watch.library.written.empty());
  EXPECT_TRUE(watch.library.removed.empty());
  EXPECT_EQ(stored_bars(folder).size(), 3u);
}

// Another writer changes the folder's first security through the file library
// itself: it stores one bar, or removes the first stored one.
void change_through_library(const std::string& folder, const PriceRec* store) {
  // Expects the folder to be open already, held by the test's opened_security.
  msfl::FolderNumber number = 0;
  ASSERT_EQ(msfl::OpenFolder(folder.c_str(), &number, 0), msfl::kFolderAlreadyOpen);
  SecurityInfo info{};
  info.size = sizeof info;
  ASSERT_EQ(msfl::DescribeFirstSecurity(number, &info), msfl::kOk);
  // Takes the write lock for this one change and releases it before returning.
  ASSERT_EQ(msfl::LockSecurity(info.handle, msfl::kLockWrite), msfl::kOk);
  std::uint16_t one = 1;
  // With kFromKey, the key {0, 0} starts at the first stored record, and one limits the removal to
  // that record.
  const msfl::RecordKey from{0, 0};
  EXPECT_EQ(store ? msfl::WriteRecord(info.handle, store, msfl::kReplaceOrInsert)
                  : msfl::RemoveRecords(info.handle, &from, &one, msfl::kFromKey),
            msfl::kOk);
  EXPECT_EQ(msfl::UnlockSecurity(info.handle), msfl::kOk);
}

// Between Load and Save another writer changes the security. A prepending Save then refuses, asks
// for the security to be loaded again, and leaves the other writer's change as the only one
// stored.
TEST_F(FailedSave, WhenPrependingToASecurityAnotherWriterChangedSinceLoad) {
  const PriceRec later = bar(20240105, 13);
  struct Case {
    const char* name;
    const PriceRec* store;
    std::vector<PriceRec> stored;
  };
  const Case cases[] = {{"stored a bar", &later, {bar(20240102, 10), bar(20240103, 11), bar(20240104, 12), later}},
                        {"removed a bar", nullptr, {bar(20240103, 11), bar(20240104, 12)}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    temp_folder own;
    const std::string data = own / "data";
    make_security(data, "SBER", 'D', 0, daily());
    // expect_failed wants exactly one box, so boxes from the previous case are cleared.
    shown_boxes().clear();
    {
      opened_security security(data, 0);
      ASSERT_EQ(security.file()->Load(), 1);
      const PriceRec early = bar(20231229, 9);
      ASSERT_EQ(security.file()->AddRecord(&early), 1);
      change_through_library(data, c.store);
      expect_failed(security.file(), security.file()->Save(), "load the security again");
    }
    const auto after = stored_bars(data);
    ASSERT_EQ(after.size(), c.stored.size());
    for (std::size_t i = 0; i < after.size(); ++i) EXPECT_TRUE(same_bar(after[i], c.stored[i])) << "bar " << i;
  }
}

// A security a few bars short of full takes the earliest new bars that fit,
// and the save then says that it is full; full, it takes none.
TEST_F(PriceFile, AnAlmostFullSecurityTakesWhatFitsAndSaysItIsFull) {
  // One bar a minute, day after day.
  const auto minute_bar = [](unsigned i) {
    // i counts minutes: day picks the date as in the test above, and minute becomes HHMMSS * 10.
    // For example, minute 61 becomes (1 * 10000 + 1 * 100) * 10 = 101000.
    const std::int32_t day = static_cast<std::int32_t>(i / 1440), minute = static_cast<std::int32_t>(i % 1440);
    return bar(20240101 + (day / 28) * 100 + day % 28, 10, ((minute / 60) * 10000 + (minute % 60) * 100) * 10);
  };
  std::vector<PriceRec> stored;
  // Stores kMaxRecords - 9 bars, leaving nine free places.
  for (unsigned i = 0; i + 9 < msfl::kMaxRecords; ++i) stored.push_back(minute_bar(i));
  make_security(folder, "SBER", 'I', 1, stored);
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "9 places free" : "full");
    opened_security security(folder, 0);
    ASSERT_EQ(security.file()->Load(), 1);
    // New bars continue the minute sequence right after the last stored bar.
    const unsigned next = static_cast<unsigned>(security.file()->GetCount());
    for (unsigned i = 0; i < 320; ++i) {
      const PriceRec rec = minute_bar(next + i);
      ASSERT_EQ(security.file()->AddRecord(&rec), 1);
    }
    // In the first pass 9 of the 320 bars fit; in the second none do. Both passes report
    // kTooManyRecords.
    EXPECT_EQ(security.file()->Save(), -1);
    ASSERT_NE(security.file()->GetLastError(), nullptr);
    EXPECT_NE(std::string(security.file()->GetLastError()).find(MsflResultText(msfl::kTooManyRecords)),
              std::string::npos);
    // Boxes are cleared between passes so each pass starts without recorded boxes.
    shown_boxes().clear();
  }
  const auto after = stored_bars(folder);
  // The security ends exactly full, with every bar in unbroken minute order.
  ASSERT_EQ(after.size(), msfl::kMaxRecords);
  for (unsigned i = 0; i < after.size(); ++i) ASSERT_TRUE(same_bar(after[i], minute_bar(i))) << "bar " << i;
}

// Records are added without any Load. The second is earlier than the first, so saving would need
// the stored bars, which were never read; Save refuses and leaves them untouched.
TEST_F(FailedSave, WhenRecordsWerePrependedToASecurityThatWasNotLoaded) {
  {
    opened_security security(folder, 0);
    for (const PriceRec& rec : {bar(20240110, 20), bar(20240109, 19)})
      EXPECT_EQ(security.file()->AddRecord(&rec), 1);
    expect_failed(security.file(), security.file()->Save(), "load the security first");
  }
  EXPECT_EQ(stored_bars(folder).size(), 3u) << "the stored records are all there";
}

// Bypasses IMetaFile and reads the bars make_security stored through the file library directly.
TEST_F(PriceFile, SavedBarsReadBackThroughTheFileLibraryItself) {
  make_security(folder, "SBER", 'I', 5, intraday());
  msfl::FolderNumber number = 0;
  // Nothing else holds the folder here, so OpenFolder answers kOk rather than kFolderAlreadyOpen.
  ASSERT_EQ(msfl::OpenFolder(folder.c_str(), &number, 0), msfl::kOk);
  SecurityInfo info{};
  info.size = sizeof info;
  ASSERT_EQ(msfl::DescribeFirstSecurity(number, &info), msfl::kOk);
  EXPECT_EQ(info.firstDate, 20240102u);
  EXPECT_EQ(info.lastDate, 20240102u);
  ASSERT_EQ(msfl::LockSecurity(info.handle, msfl::kLockRead), msfl::kOk);
  PriceRec bars[4] = {};
  // Asks for up to four bars; the library lowers count to the three it holds.
  std::uint16_t count = 4;
  const msfl::RecordKey from{0, 0};
  ASSERT_EQ(msfl::ReadRecords(info.handle, bars, &from, &count, msfl::kFromKey), msfl::kOk);
  ASSERT_EQ(count, 3);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(same_bar(bars[i], intraday()[i])) << "bar " << i;
  msfl::UnlockSecurity(info.handle);
  msfl::CloseFolder(number);
}

}  // namespace
}  // namespace quillon::test
