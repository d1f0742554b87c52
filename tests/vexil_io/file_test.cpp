/*
 * Tests the static helpers of vexil::io::file by calling them with drive-letter paths that the
 * mapped_drives fixture maps to temporary host folders, in both wide and narrow forms. Each test
 * writes host files through put and on, makes one call, and then inspects the host file system
 * directly to confirm the effect. platform_reports and scoped_presenter capture the alerts and
 * presenter reports raised during the calls, so the tests also pin which failures are reported and
 * which stay silent. FilesOnTwoVolumes remaps D: to a folder on another device to reach moves
 * across volumes and times before 1900.
 */
#include "vexil/io/file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <cstring>

#include "fixtures.h"
#include "vexil/io/directory.h"

namespace {

using namespace vexil_io_test;
using vexil::io::file;

// Reads the host file as raw bytes, so the tests compare exact contents, including an empty file.
std::string content(const std::filesystem::path& where) {
  std::ifstream in(where, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

using Files = mapped_drives;

TEST_F(Files, ExistsSeesFilesNotFolders) {
  put(on('C', "dir/f.txt"), "abc");
  EXPECT_TRUE(file::exists(vexil::wstring_ref(L"C:\\dir\\f.txt")));
  EXPECT_TRUE(file::exists(vexil::string_ref("c:/dir/f.txt")));
  EXPECT_FALSE(file::exists(vexil::wstring_ref(L"C:\\dir")));
  EXPECT_FALSE(file::exists(vexil::wstring_ref(L"C:\\dir\\g.txt")));
  EXPECT_EQ(file::size(vexil::wstring_ref(L"C:\\dir\\f.txt")), 3u);
  EXPECT_EQ(file::size(vexil::wstring_ref(L"C:\\dir")), 0u);
  EXPECT_EQ(file::mtime(vexil::wstring_ref(L"C:\\dir")), 0);
  EXPECT_EQ(file::size(vexil::wstring_ref(L"C:\\none")), 0u);
}

// With false as the second argument, create on an existing file succeeds and keeps its content,
// here keep. On a folder it fails even with true. A new file is made as an empty regular file.
TEST_F(Files, CreateLeavesExistingFilesAndRefusesFolders) {
  put(on('C', "dir/f.txt"), "keep");
  EXPECT_TRUE(file::create(vexil::wstring_ref(L"C:\\dir\\f.txt"), false));
  EXPECT_EQ(content(on('C', "dir/f.txt")), "keep");
  EXPECT_FALSE(file::create(vexil::wstring_ref(L"C:\\dir"), true));
  EXPECT_TRUE(file::create(vexil::string_ref("C:\\dir\\new.txt"), false));
  EXPECT_TRUE(std::filesystem::is_regular_file(on('C', "dir/new.txt")));
  EXPECT_EQ(std::filesystem::file_size(on('C', "dir/new.txt")), 0u);
}

// The second argument of create decides whether missing parent folders are made: false fails and
// leaves no trace of new, true builds new\sub first.
TEST_F(Files, RecursiveCreateMakesTheMissingFolders) {
  EXPECT_FALSE(file::create(vexil::wstring_ref(L"C:\\new\\sub\\f.txt"), false));
  EXPECT_FALSE(std::filesystem::exists(on('C', "new")));
  EXPECT_TRUE(file::create(vexil::wstring_ref(L"C:\\new\\sub\\f.txt"), true));
  EXPECT_TRUE(std::filesystem::is_regular_file(on('C', "new/sub/f.txt")));
  // A bare name has no parent text to create.
  EXPECT_FALSE(file::create(vexil::wstring_ref(L"bare-name-for-test.txt"), true));
  // Nothing is created relative to the working folder either.
  EXPECT_FALSE(std::filesystem::exists("bare-name-for-test.txt"));
}

// Neither copy nor move replaces an existing target: both fail and both files keep their contents.
TEST_F(Files, CopyAndMoveNeverReplaceTheirTarget) {
  platform_reports reports;
  put(on('C', "src.txt"), "source");
  put(on('C', "dst.txt"), "target");
  EXPECT_FALSE(file::copy(vexil::wstring_ref(L"C:\\dst.txt"), vexil::wstring_ref(L"C:\\src.txt")));
  EXPECT_FALSE(file::move(vexil::string_ref("C:\\dst.txt"), vexil::string_ref("C:\\src.txt")));
  EXPECT_EQ(content(on('C', "dst.txt")), "target");
  EXPECT_EQ(content(on('C', "src.txt")), "source");
  // Each refused call raises exactly one platform alert, copy first and then move; the recorded
  // expressions fix the platform calls and their arguments.
  EXPECT_EQ(reports.expressions,
            (std::vector<std::wstring>{L"CopyFile(auxsrc, auxdst, 1)", L"MoveFile(auxsrc, auxdst, 0x00000002)"}));

  // The target comes first.
  EXPECT_TRUE(file::copy(vexil::wstring_ref(L"D:\\copy.txt"), vexil::wstring_ref(L"C:\\src.txt")));
  // Copying from C: to D: crosses mapped drives and keeps the bytes.
  EXPECT_EQ(content(on('D', "copy.txt")), "source");
  EXPECT_TRUE(file::move(vexil::wstring_ref(L"C:\\moved.txt"), vexil::wstring_ref(L"C:\\src.txt")));
  EXPECT_EQ(content(on('C', "moved.txt")), "source");
  EXPECT_FALSE(std::filesystem::exists(on('C', "src.txt")));
  // The successful copy and move add no alerts to the two raised by the refused calls.
  EXPECT_EQ(reports.expressions.size(), 2u);
}

// D: on another file system than C:, where the host has one in memory.
class FilesOnTwoVolumes : public mapped_drives {
 protected:
  // Runs the test only when a new folder under /dev/shm lies on a different device than the host
  // folder, compared by the st_dev field from stat. Only then is D: remapped to it, replacing the
  // fixture's d folder.
  void SetUp() override {
    mapped_drives::SetUp();
    struct stat here, there;
    char pattern[] = "/dev/shm/vexil-io-XXXXXX";
    // GTEST_SKIP in SetUp skips the test body; other stays empty if mkdtemp failed.
    if (::stat(host.c_str(), &here) != 0 || ::mkdtemp(pattern) == nullptr) GTEST_SKIP() << "no second volume";
    other = pattern;
    // Equal st_dev values mean one file system, so a move between C: and D: would not cross
    // volumes.
    if (::stat(pattern, &there) != 0 || there.st_dev == here.st_dev) GTEST_SKIP() << "one volume only";
    fs::map_drive('D', other.string());
  }
  // Removes the second folder only if it was made; errors are ignored so the base teardown still
  // unmaps the drives.
  void TearDown() override {
    std::error_code ignored;
    if (!other.empty()) std::filesystem::remove_all(other, ignored);
    mapped_drives::TearDown();
  }
  std::filesystem::path other;
};

// Across volumes, a file move refuses an existing target but otherwise lands on D: with the source
// gone. directory::move across volumes fails and leaves the folder on C:. The two refusals, the
// file onto taken.txt and the folder, each raise the same MoveFile alert; the successful move
// raises none.
TEST_F(FilesOnTwoVolumes, AFileMovesByCopyingAFolderDoesNot) {
  platform_reports reports;
  put(on('C', "src.txt"), "source");
  put(other / "taken.txt", "target");
  EXPECT_FALSE(file::move(vexil::wstring_ref(L"D:\\taken.txt"), vexil::wstring_ref(L"C:\\src.txt")));
  EXPECT_EQ(content(other / "taken.txt"), "target");
  EXPECT_EQ(content(on('C', "src.txt")), "source");

  EXPECT_TRUE(file::move(vexil::wstring_ref(L"D:\\moved.txt"), vexil::wstring_ref(L"C:\\src.txt")));
  EXPECT_EQ(content(other / "moved.txt"), "source");
  EXPECT_FALSE(std::filesystem::exists(on('C', "src.txt")));

  put(on('C', "folder/f.txt"), "x");
  EXPECT_FALSE(vexil::io::directory::move(vexil::wstring_ref(L"D:\\folder"), vexil::wstring_ref(L"C:\\folder")));
  EXPECT_TRUE(std::filesystem::exists(on('C', "folder/f.txt")));
  EXPECT_FALSE(std::filesystem::exists(other / "folder"));
  EXPECT_EQ(reports.expressions, std::vector<std::wstring>(2, L"MoveFile(auxsrc, auxdst, 0x00000002)"));
}

// The in-memory volume keeps times before 1901, which the disk's may not.
TEST_F(FilesOnTwoVolumes, ATimeBefore1900IsZero) {
  // Each row sets both times of one file to an exact second and expects mtime and atime to give it
  // back, or 0 one second before 1900-01-01 00:00:00 UTC. -2208988800 is 25567 days of 86400
  // seconds, which are 70 years of 365 days plus the 17 leap days from 1904 to 1968.
  put(other / "old.txt", "x");
  const struct {
    long long seconds;
    std::int64_t expected;
  } cases[] = {
      {-2208988801LL, 0},               // 1899-12-31 23:59:59 UTC
      {-2208988800LL, -2208988800LL},  // 1900-01-01 00:00:00 UTC
  };
  for (const auto& row : cases) {
    // utimensat takes the access time first and the write time second; both get the same whole
    // second.
    const struct timespec times[2] = {{static_cast<time_t>(row.seconds), 0}, {static_cast<time_t>(row.seconds), 0}};
    // If the volume rejects the time, the test stops here instead of checking a value it never
    // held.
    ASSERT_EQ(::utimensat(AT_FDCWD, (other / "old.txt").c_str(), times, 0), 0);
    EXPECT_EQ(file::mtime(vexil::wstring_ref(L"D:\\old.txt")), row.expected) << row.seconds;
    EXPECT_EQ(file::atime(vexil::string_ref("D:\\old.txt")), row.expected) << row.seconds;
  }
}

// erase answers true for an absent file, since nothing is left to remove, and false for a folder
// or a read-only file, which stays. None of these outcomes raises a platform alert.
TEST_F(Files, EraseRefusesFoldersAndReadOnlyFilesSilently) {
  platform_reports reports;
  put(on('C', "dir/f.txt"), "x");
  put(on('C', "ro.txt"), "x");
  ::chmod(on('C', "ro.txt").c_str(), 0444);
  EXPECT_TRUE(file::erase(vexil::wstring_ref(L"C:\\missing.txt")));
  EXPECT_FALSE(file::erase(vexil::wstring_ref(L"C:\\dir")));
  EXPECT_FALSE(file::erase(vexil::wstring_ref(L"C:\\ro.txt")));
  EXPECT_TRUE(std::filesystem::exists(on('C', "ro.txt")));
  EXPECT_TRUE(file::erase(vexil::string_ref("C:\\dir\\f.txt")));
  EXPECT_FALSE(std::filesystem::exists(on('C', "dir/f.txt")));
  EXPECT_TRUE(reports.expressions.empty());
}

// Paths up to 511 symbols are looked up silently; from 512 on they cannot be converted. The
// failures are counted in presenter reports, scaled by check_reports, the number of reports one
// failed check produces in this build.
TEST_F(Files, APathOf512SymbolsIsReportedAndFindsNothing) {
  scoped_presenter reports;
  put(on('C', "f.txt"), "x");
  const std::wstring longest = L"C:\\" + std::wstring(508, L'a');  // 511 symbols still fit
  const std::wstring too_long = L"C:\\" + std::wstring(600, L'a');
  EXPECT_FALSE(file::exists(vexil::wstring_ref(longest)));
  EXPECT_TRUE(reports.presenter.shown().empty());
  // 512 symbols no longer fit the buffer, so there is nothing to erase.
  EXPECT_FALSE(file::erase(vexil::wstring_ref(L"C:\\" + std::wstring(509, L'a'))));
  EXPECT_FALSE(file::exists(vexil::wstring_ref(too_long)));
  EXPECT_EQ(file::size(vexil::wstring_ref(too_long)), 0u);
  // Erasing what cannot be named is a failure, not "nothing to erase".
  EXPECT_FALSE(file::erase(vexil::wstring_ref(too_long)));
  // The narrow form gets the same symbols, each wide one narrowed by plain conversion, and must
  // fail the same way.
  EXPECT_FALSE(file::erase(vexil::string_ref(std::string(too_long.begin(), too_long.end()))));
  // Four reports from the five calls made with 512 or more symbols.
  EXPECT_EQ(reports.presenter.shown().size(), 4 * check_reports);
}

// mtime and atime give whole seconds since 1970-01-01 UTC, dropping the fraction: a write time of
// 100.75 s gives 100. utimes takes the access time first and the write time second. ctime gives
// the creation time, which utimes cannot set, so it only has to be a recent clock value; an absent
// file gives 0.
TEST_F(Files, TimesAreWholeSecondsSince1970) {
  put(on('C', "t.txt"), "x");
  // Last written at 1970-01-01 00:01:40.750 UTC.
  const struct timeval times[2] = {{200, 0}, {100, 750000}};
  ASSERT_EQ(::utimes(on('C', "t.txt").c_str(), times), 0);
  EXPECT_EQ(file::mtime(vexil::wstring_ref(L"C:\\t.txt")), 100);
  EXPECT_EQ(file::atime(vexil::string_ref("C:\\t.txt")), 200);
  const std::int64_t created = file::ctime(vexil::wstring_ref(L"C:\\t.txt"));
  EXPECT_GT(created, 1600000000);  // the birth time, not the write time set above
  EXPECT_EQ(file::ctime(vexil::wstring_ref(L"C:\\none.txt")), 0);
}

// Writes leading bytes, then a VS_FIXEDFILEINFO with only the signature and the two file-version
// words set, then trailing bytes. The record therefore starts 16 bytes into the file.
void put_version_record(const std::filesystem::path& where, std::uint32_t ms, std::uint32_t ls) {
  lumero::platform::fs::VS_FIXEDFILEINFO record{};
  record.dwSignature = lumero::platform::fs::VS_FFI_SIGNATURE;
  record.dwFileVersionMS = ms;
  record.dwFileVersionLS = ls;
  std::string bytes = "some image bytes";
  // The record goes in as its in-memory bytes, so it keeps the host's layout and byte order.
  bytes.append(reinterpret_cast<const char*>(&record), sizeof record);
  std::ofstream(where, std::ios::binary) << bytes << "tail";
}

// version splits the two 32-bit words into four 16-bit parts, high half first: (2<<16)|5 and
// (300<<16)|4000 give {2, 5, 300, 4000}. version_info compares part by part from the first, so 5 <
// 11 decides before 3 > 1 is looked at.
TEST_F(Files, VersionReadsTheFixedFileVersion) {
  platform_reports reports;
  put_version_record(on('C', "lib.dll"), (2u << 16) | 5u, (300u << 16) | 4000u);
  file::version_info info;
  ASSERT_TRUE(file::version(vexil::wstring(L"C:\\lib.dll"), info));
  EXPECT_EQ(info, (file::version_info{2, 5, 300, 4000}));
  EXPECT_LT((file::version_info{6, 5, 3, 7}), (file::version_info{6, 11, 1, 404}));

  // A file without the record makes version fail, leaves the output as it was and raises one alert
  // from the size query.
  put(on('C', "plain.dll"), "no record here");
  file::version_info untouched{9, 9, 9, 9};
  EXPECT_FALSE(file::version(vexil::wstring(L"C:\\plain.dll"), untouched));
  EXPECT_EQ(untouched, (file::version_info{9, 9, 9, 9}));
  EXPECT_EQ(reports.expressions,
            std::vector<std::wstring>{L"(length = ::GetFileVersionInfoSizeW(filename, &handle)) > 0"});
}

}  // namespace
