// Folders and securities: opening, numbering, adding, deleting, handles and names.
#include <fcntl.h>
#include <grp.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <thread>

#include "folder.h"
#include "plain_reader.h"
#include "posix_io.h"
#include "test_folder.h"

namespace msfl::test {
namespace {

namespace fs = std::filesystem;

TEST(ResultTexts, EveryFailureHasAShortTextAndSuccessNone) {
  EXPECT_EQ("", Text(kOk));
  for (int code = -400; code <= 2; ++code) {
    if (code == kOk) continue;
    const std::string text = Text(code);
    EXPECT_FALSE(text.empty()) << code;
    EXPECT_LE(text.size(), 99u) << code;
  }
  char small[8];
  EXPECT_EQ(kOk, ResultText(kSecurityInUse, small, sizeof small));
  EXPECT_STREQ("Securit", small);
  EXPECT_EQ(kBadArgument, ResultText(kSecurityInUse, nullptr, 100));
}

TEST_F(LibraryTest, OpenAnswersNoFolderUntilCreatedAndAlreadyOpenAfterwards) {
  TempDir dir;
  FolderNumber n = 0;
  EXPECT_EQ(kNoFolder, OpenFolder((dir / "missing").c_str(), &n, 0));
  fs::create_directory(dir / "empty");
  EXPECT_EQ(kNoFolder, OpenFolder((dir / "empty").c_str(), &n, 0));
  EXPECT_TRUE(fs::is_empty(dir / "empty")) << "a failed open leaves nothing behind";

  ASSERT_EQ(kOk, OpenFolder((dir / "missing").c_str(), &n, kOpenCreate));
  EXPECT_NE(0, n);
  EXPECT_TRUE(fs::exists(dir / "missing/MASTER"));
  EXPECT_TRUE(fs::exists(dir / "missing/EMASTER"));

  // The same folder under another spelling of its path is the same folder.
  fs::create_directory_symlink(dir / "missing", dir / "link");
  for (const std::string& path : {dir / "missing", dir / "link", dir / "missing/./"}) {
    FolderNumber again = 0;
    EXPECT_EQ(kFolderAlreadyOpen, OpenFolder(path.c_str(), &again, 0)) << path;
    EXPECT_EQ(n, again) << path;
  }
  EXPECT_EQ(kOk, CloseFolder(n));
  EXPECT_EQ(kBadFolder, CloseFolder(n));
  EXPECT_EQ(kOk, CloseFolder(OpenOk(dir / "missing")));
}

TEST_F(LibraryTest, FolderNumbersRunFrom1To255) {
  TempDir dir;
  std::vector<FolderNumber> numbers;
  for (int i = 0; i < 255; ++i) {
    const std::string path = dir / std::to_string(i);
    fs::create_directory(path);
    WriteFile(path + "/MASTER", std::vector<std::uint8_t>(53, 0));
    numbers.push_back(OpenOk(path));
  }
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(1, numbers.front());
  EXPECT_EQ(255, numbers.back());
  EXPECT_EQ(numbers.end(), std::adjacent_find(numbers.begin(), numbers.end()));
  fs::create_directory(dir / "one-more");
  WriteFile(dir / "one-more/MASTER", std::vector<std::uint8_t>(53, 0));
  FolderNumber n = 0;
  EXPECT_EQ(kTooManyFolders, OpenFolder((dir / "one-more").c_str(), &n, 0));
  EXPECT_EQ(kOk, CloseFolder(17));
  EXPECT_EQ(kOk, OpenFolder((dir / "one-more").c_str(), &n, 0));
  EXPECT_EQ(17, n);
}

TEST_F(LibraryTest, AddingRefusesTheSameSymbolPeriodicityAndInterval) {
  TempDir dir;
  const FolderNumber folder = OpenOk(dir / "f", kOpenCreate);
  AddOk(folder, "SBER", 'D', 5);  // daily: the interval is not kept
  AddOk(folder, "SBER", 'I', 5);
  AddOk(folder, "SBER", 'I', 1);
  AddOk(folder, "SBER", 'W');
  for (const auto& [periodicity, interval] : std::vector<std::pair<char, int>>{{'D', 0}, {'D', 60}, {'I', 5}}) {
    SecurityInfo info = NewInfo("SBER", "another name", periodicity, interval);
    EXPECT_EQ(kSecurityExists, AddSecurity(folder, &info, 0)) << periodicity << interval;
  }
  const auto handles = Handles(folder);
  ASSERT_EQ(4u, handles.size());
  const SecurityInfo daily = Describe(handles[0]);
  EXPECT_EQ('D', daily.periodicity);
  EXPECT_EQ(0, daily.interval);
  EXPECT_EQ(kDailyFields, daily.fieldMask);
  const SecurityInfo intraday = Describe(handles[1]);
  EXPECT_EQ(5, intraday.interval);
  EXPECT_EQ(kIntradayFields, intraday.fieldMask);
  EXPECT_EQ(19010101u, intraday.firstDate);
}

TEST_F(LibraryTest, DescriptionsAreCheckedBeforeAnythingIsWritten) {
  TempDir dir;
  const FolderNumber folder = OpenOk(dir / "f", kOpenCreate);
  const auto before = ReadFile(dir / "f/MASTER");
  struct Case {
    SecurityInfo info;
    int expected;
  };
  std::vector<Case> cases = {
      {NewInfo("", "name", 'D', 0), kBadArgument},
      {NewInfo("SYM", "name", 'X', 0), kBadPeriodicity},
      {NewInfo("SYM", "name", 'I', 61), kBadInterval},
  };
  SecurityInfo longName = NewInfo("SYM", "", 'D', 0);
  std::memset(longName.name, 'n', sizeof longName.name);  // 46 bytes and no terminator
  cases.push_back({longName, kNameTooLong});
  SecurityInfo longSymbol = NewInfo("", "name", 'D', 0);
  std::memset(longSymbol.symbol, 's', sizeof longSymbol.symbol);
  cases.push_back({longSymbol, kSymbolTooLong});
  SecurityInfo timeOnDaily = NewInfo("SYM", "name", 'D', 0);
  timeOnDaily.fieldMask = 0xFF;
  cases.push_back({timeOnDaily, kBadFieldMask});
  SecurityInfo badSize = NewInfo("SYM", "name", 'D', 0);
  badSize.size = 100;
  cases.push_back({badSize, kBadArgument});
  for (Case& c : cases) EXPECT_EQ(c.expected, AddSecurity(folder, &c.info, 0)) << c.info.symbol;
  EXPECT_EQ(before, ReadFile(dir / "f/MASTER"));
  EXPECT_TRUE(Handles(folder).empty());
}

TEST_F(LibraryTest, NamesAndSymbolsKeepEveryByteUpToTheirFields) {
  TempDir dir;
  const FolderNumber folder = OpenOk(dir / "f", kOpenCreate);
  const std::string name45 = "\xD1\xE1\xE5\xF0\xE1\xE0\xED\xEA \xD0\xEE\xF1\xF1\xE8\xE8 PAO ordinary shares 123456789";
  ASSERT_EQ(45u, name45.size());
  const std::string symbol14 = "\xD1\xC1\xC5\xD0-26-ABCDEF";
  ASSERT_EQ(14u, symbol14.size());
  AddOk(folder, symbol14, 'D', 0, name45);
  AddOk(folder, "X", 'D', 0, "Short");
  EXPECT_EQ(kOk, CloseFolder(folder));

  const FolderNumber again = OpenOk(dir / "f");
  const auto handles = Handles(again);
  ASSERT_EQ(2u, handles.size());
  EXPECT_EQ(symbol14, Describe(handles[0]).symbol);
  EXPECT_EQ(name45, Describe(handles[0]).name);
  EXPECT_STREQ("Short", Describe(handles[1]).name);
  // MASTER holds the first 16 bytes of the name, as other readers expect.
  const auto master = ReadFile(dir / "f/MASTER");
  EXPECT_EQ(name45.substr(0, 16), std::string(master.begin() + 53 + 7, master.begin() + 53 + 23));
}

TEST_F(LibraryTest, HandlesAreUniqueAndGoStaleWhenTheirFolderCloses) {
  TempDir dir;
  const FolderNumber a = OpenOk(dir / "a", kOpenCreate);
  const FolderNumber b = OpenOk(dir / "b", kOpenCreate);
  const SecurityHandle inA = AddOk(a, "SAME");
  const SecurityHandle inB = AddOk(b, "SAME");
  EXPECT_NE(inA, inB);
  EXPECT_NE(0u, inA);
  ASSERT_EQ(kOk, CloseFolder(a));
  SecurityInfo info{};
  info.size = sizeof info;
  std::uint16_t count = 0;
  PriceRec rec = Bar(20200101, 0, 1);
  EXPECT_EQ(kBadHandle, DescribeSecurity(inA, &info));
  EXPECT_EQ(kBadHandle, LockSecurity(inA, kLockRead));
  EXPECT_EQ(kBadHandle, CountRecords(inA, &count));
  EXPECT_EQ(kBadHandle, WriteRecord(inA, &rec, kReplaceOrInsert));
  EXPECT_EQ(kBadHandle, DeleteSecurity(inA, kDeleteWithFile));
  EXPECT_EQ(kBadHandle, DescribeSecurity(0, &info));
  EXPECT_EQ(kOk, DescribeSecurity(inB, &info));

  // Reopened, a folder's securities get new handles.
  const FolderNumber again = OpenOk(dir / "a");
  const auto handles = Handles(again);
  ASSERT_EQ(1u, handles.size());
  EXPECT_NE(inA, handles[0]);
  EXPECT_NE(inB, handles[0]);
}

TEST_F(LibraryTest, DeletingNeedsTheSecurityUnlockedAndRemovesItsFile) {
  TempDir dir;
  const FolderNumber folder = OpenOk(dir / "f", kOpenCreate);
  const SecurityHandle keep = AddOk(folder, "KEEP");
  const SecurityHandle gone = AddOk(folder, "GONE");
  WriteAll(gone, {Bar(20200102, 0, 5)});
  ASSERT_TRUE(fs::exists(dir / "f/F2.DAT"));
  ASSERT_EQ(kOk, LockSecurity(gone, kLockRead));
  EXPECT_EQ(kSecurityInUse, DeleteSecurity(gone, kDeleteWithFile));
  ASSERT_EQ(kOk, UnlockSecurity(gone));
  EXPECT_EQ(kOk, DeleteSecurity(gone, kDeleteWithFile));
  EXPECT_FALSE(fs::exists(dir / "f/F2.DAT"));
  EXPECT_EQ(kBadHandle, LockSecurity(gone, kLockRead));
  EXPECT_EQ(std::vector<SecurityHandle>{keep}, Handles(folder));

  // The freed number is used again, for a security that starts empty.
  const SecurityHandle next = AddOk(folder, "NEXT");
  EXPECT_TRUE(ReadAll(next).empty());
  EXPECT_TRUE(fs::exists(dir / "f/F2.DAT"));
  EXPECT_EQ(kOk, CloseFolder(folder));
  const auto handles = Handles(OpenOk(dir / "f"));
  ASSERT_EQ(2u, handles.size());
  EXPECT_STREQ("NEXT", Describe(handles[1]).symbol);
}

TEST_F(LibraryTest, LocksInOneProcessShareReadsAndExcludeWrites) {
  TempDir dir;
  const FolderNumber folder = OpenOk(dir / "f", kOpenCreate);
  const SecurityHandle h = AddOk(folder, "LOCK");
  ASSERT_EQ(kOk, LockSecurity(h, kLockRead));
  EXPECT_EQ(kOk, LockSecurity(h, kLockRead));
  EXPECT_EQ(kSecurityInUse, LockSecurity(h, kLockWrite));
  EXPECT_NE(std::string::npos, Text(kSecurityInUse).find("Security in use"));
  EXPECT_EQ(kOk, UnlockSecurity(h));
  EXPECT_EQ(kOk, UnlockSecurity(h));
  EXPECT_EQ(kNotLocked, UnlockSecurity(h));
  ASSERT_EQ(kOk, LockSecurity(h, kLockWrite));
  EXPECT_EQ(kSecurityInUse, LockSecurity(h, kLockRead));
  EXPECT_EQ(kSecurityInUse, LockSecurity(h, kLockWrite));
  EXPECT_EQ(kOk, UnlockSecurity(h));
  EXPECT_EQ(kBadArgument, LockSecurity(h, 64));
}

TEST_F(LibraryTest, ClosingAFolderStoresPendingWritesAndReleasesItsLocks) {
  TempDir dir;
  FolderNumber folder = OpenOk(dir / "f", kOpenCreate);
  const SecurityHandle h = AddOk(folder, "OPEN");
  ASSERT_EQ(kOk, LockSecurity(h, kLockWrite));
  const PriceRec rec = Bar(20200101, 0, 7);
  ASSERT_EQ(kOk, WriteRecord(h, &rec, kReplaceOrInsert));
  ASSERT_EQ(kOk, CloseFolder(folder));
  folder = OpenOk(dir / "f");
  const SecurityHandle again = Handles(folder).at(0);
  ASSERT_EQ(kOk, LockSecurity(again, kLockWrite)) << "the old lock went with the folder";
  EXPECT_EQ(kOk, UnlockSecurity(again));
  const auto records = ReadAll(again);
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ(7.0f, records[0].close);
}

// Runs body in a child process that, like another user, may not write files it does not
// own (root gives up its rights first) and exits with body's result; -1 if it did not exit.
int RunAsAnotherUser(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                           setresuid(65534, 65534, 65534) != 0))
      _exit(100);
    _exit(body());
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(LibraryTest, AFolderWhoseLockFileWeMayNotWriteStillOpensForReading) {
  TempDir dir;
  FolderNumber folder = OpenOk(dir / "f", kOpenCreate);
  WriteAll(AddOk(folder, "RO"), {Bar(20200101, 0, 1), Bar(20200102, 0, 2)});
  ASSERT_EQ(kOk, CloseFolder(folder));
  ASSERT_EQ(0, chmod(dir.Path().c_str(), 0755));
  ASSERT_EQ(0, chmod((dir / "f/MSFL.LCK").c_str(), 0444));

  // Each step that goes wrong exits with its own number.
  const int failedStep = RunAsAnotherUser([&dir] {
    FolderNumber n = 0;
    if (OpenFolder((dir / "f").c_str(), &n, 0) != kOk) return 1;
    const auto handles = AllHandles(n);
    if (handles.size() != 1) return 2;
    if (LockSecurity(handles[0], kLockRead) != kOk) return 3;
    PriceRec records[3];
    std::uint16_t count = 3;
    const RecordKey from{0, 0};
    if (ReadRecords(handles[0], records, &from, &count, kFromKey) != kOk || count != 2) return 4;
    if (UnlockSecurity(handles[0]) != kOk) return 5;
    if (LockSecurity(handles[0], kLockWrite) == kOk) return 6;  // without the lock file nothing is written
    return CloseFolder(n) == kOk ? 0 : 7;
  });
  EXPECT_EQ(0, failedStep);
}

// Adds one bar to the folder's only security through the library; 0, or the step that failed.
int AddBar(const std::string& folder, std::int32_t date) {
  FolderNumber n = 0;
  if (OpenFolder(folder.c_str(), &n, 0) != kOk) return 1;
  const auto handles = AllHandles(n);
  if (handles.size() != 1 || LockSecurity(handles[0], kLockWrite) != kOk) return 2;
  const PriceRec bar = Bar(date, 0, 5);
  if (WriteRecord(handles[0], &bar, kReplaceOrInsert) != kOk) return 3;
  if (UnlockSecurity(handles[0]) != kOk) return 4;
  return CloseFolder(n) == kOk ? 0 : 5;
}

// A file's extended attributes, its access control list among them: name -> value.
std::map<std::string, std::string> Attributes(const std::string& path) {
  std::map<std::string, std::string> out;
  std::vector<char> names(65536);
  const ssize_t size = listxattr(path.c_str(), names.data(), names.size());
  for (ssize_t at = 0; at < size; at += ssize_t(std::strlen(names.data() + at)) + 1) {
    const std::string name = names.data() + at;
    std::vector<char> value(65536);
    const ssize_t got = getxattr(path.c_str(), name.c_str(), value.data(), value.size());
    out[name] = std::string(value.data(), std::size_t(std::max<ssize_t>(got, 0)));
  }
  return out;
}

// The system's form of an access control list: the file's owner, group and others as its
// mode gives them, and entries of one more user, with the mask over them.
void GiveUserAccess(const std::string& path, uid_t user, unsigned perms, unsigned mask) {
  struct stat st {};
  ASSERT_EQ(0, stat(path.c_str(), &st));
  std::string acl;
  auto put = [&acl](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) acl += char(value >> (8 * i));
  };
  put(2, 4);  // version
  const std::pair<unsigned, std::pair<unsigned, std::uint32_t>> entries[] = {
      {0x01, {(st.st_mode >> 6) & 7, 0xFFFFFFFF}},  // the owner
      {0x02, {perms, user}},                        // the user
      {0x04, {(st.st_mode >> 3) & 7, 0xFFFFFFFF}},  // the owning group
      {0x10, {mask, 0xFFFFFFFF}},                   // the mask
      {0x20, {st.st_mode & 7, 0xFFFFFFFF}},         // others
  };
  for (const auto& [tag, entry] : entries) {
    put(tag, 2);
    put(entry.first, 2);
    put(entry.second, 4);
  }
  ASSERT_EQ(0, setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0)) << std::strerror(errno);
}

// A price file that a change replaces by a new copy keeps its owner, group, mode and extended
// attributes (its access control list among them). A file that no copy can stand in for
// unnoticed gets its records in place: a symbolic link (its target changes), one of two names
// of a file, a file whose owner or attributes the writing user cannot give a copy, a file in a
// folder that user may not change.
TEST_F(LibraryTest, AChangedPriceFileKeepsItsOwnerGroupModeAttributesAndNames) {
  struct Case {
    const char* what;
    bool asAnotherUser;  // the writer runs as "nobody" (needs root to arrange)
    std::function<void(const std::string& dir)> arrange;
    std::string written;  // the name the records are read from, in dir
    uid_t owner;
    gid_t group;
    mode_t mode;
    bool newFile;  // the name stands for a new file afterwards
  };
  constexpr uid_t kNobody = 65534;
  const std::vector<Case> cases = {
      {"owned by another user and group, 0640", false,
       [](const std::string& dir) {
         ASSERT_EQ(0, chown((dir + "/f/F1.DAT").c_str(), 4321, 4322));
         ASSERT_EQ(0, chmod((dir + "/f/F1.DAT").c_str(), 0640));
       },
       "f/F1.DAT", 4321, 4322, 0640, true},
      {"0666 by its own user, more than the creation mask lets a new file have", false,
       [](const std::string& dir) {
         umask(022);
         ASSERT_EQ(0, chmod((dir + "/f/F1.DAT").c_str(), 0666));
       },
       "f/F1.DAT", 0, 0, 0666, true},
      {"set-group-id, of another group, whose change clears that bit", false,
       [](const std::string& dir) {
         ASSERT_EQ(0, chown((dir + "/f/F1.DAT").c_str(), 0, 4322));
         ASSERT_EQ(0, chmod((dir + "/f/F1.DAT").c_str(), 02750));
       },
       "f/F1.DAT", 0, 4322, 02750, true},
      {"with an access control list that lets another user write it, and an attribute of its user", false,
       [](const std::string& dir) {
         GiveUserAccess(dir + "/f/F1.DAT", kNobody, 6, 6);
         ASSERT_EQ(0, setxattr((dir + "/f/F1.DAT").c_str(), "user.origin", "vendor", 6, 0));
       },
       "f/F1.DAT", 0, 0, 0664, true},
      {"with an attribute that only the system's administrator may set", true,
       [](const std::string& dir) {
         for (const auto& entry : fs::directory_iterator(dir + "/f"))
           ASSERT_EQ(0, chown(entry.path().c_str(), kNobody, kNobody));
         ASSERT_EQ(0, chown((dir + "/f").c_str(), kNobody, kNobody));
         ASSERT_EQ(0, setxattr((dir + "/f/F1.DAT").c_str(), "security.msfl_test", "label", 5, 0));
       },
       "f/F1.DAT", kNobody, kNobody, 0644, false},
      {"a symbolic link out of the folder", false,
       [](const std::string& dir) {
         fs::create_directory(dir + "/elsewhere");
         fs::rename(dir + "/f/F1.DAT", dir + "/elsewhere/F1.DAT");
         fs::create_symlink("../elsewhere/F1.DAT", dir + "/f/F1.DAT");
       },
       "elsewhere/F1.DAT", 0, 0, 0644, false},
      {"one of two names", false,
       [](const std::string& dir) { fs::create_hard_link(dir + "/f/F1.DAT", dir + "/F1.other"); }, "F1.other", 0, 0,
       0644, false},
      {"a file whose owner the writer cannot give a copy", true,
       [](const std::string& dir) {
         for (const char* name : {"F1.DAT", "MASTER", "EMASTER", "MSFL.LCK"})
           ASSERT_EQ(0, chmod((dir + "/f/" + name).c_str(), 0666));
         ASSERT_EQ(0, chown((dir + "/f/F1.DAT").c_str(), 0, kNobody));
         ASSERT_EQ(0, chmod((dir + "/f").c_str(), 0777));
       },
       "f/F1.DAT", 0, kNobody, 0666, false},
      {"in a folder the writer may not change", true,
       [](const std::string& dir) {
         for (const auto& entry : fs::directory_iterator(dir + "/f"))
           ASSERT_EQ(0, chown(entry.path().c_str(), kNobody, kNobody));
       },
       "f/F1.DAT", kNobody, kNobody, 0644, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.asAnotherUser && geteuid() != 0) {
      std::printf("\"%s\" needs root to arrange: not run\n", c.what);
      continue;
    }
    TempDir dir;
    ASSERT_EQ(0, chmod(dir.Path().c_str(), 0755));
    const FolderNumber folder = OpenOk(dir / "f", kOpenCreate);
    WriteAll(AddOk(folder, "A"), {Bar(20200102, 0, 1), Bar(20200103, 0, 2)});
    ASSERT_EQ(kOk, CloseFolder(folder));
    ASSERT_EQ(0, chmod((dir / "f/F1.DAT").c_str(), 0644));
    c.arrange(dir.Path());
    if (HasFatalFailure()) return;
    struct stat before {};
    ASSERT_EQ(0, stat((dir / c.written).c_str(), &before));
    const auto attributes = Attributes(dir / c.written);

    const auto add = [&dir] { return AddBar(dir / "f", 20200106); };
    EXPECT_EQ(0, c.asAnotherUser ? RunAsAnotherUser(add) : add());

    struct stat after {};
    ASSERT_EQ(0, stat((dir / c.written).c_str(), &after));
    EXPECT_EQ(c.owner, after.st_uid);
    EXPECT_EQ(c.group, after.st_gid);
    EXPECT_EQ(c.mode, after.st_mode & 07777);
    EXPECT_EQ(c.newFile, after.st_ino != before.st_ino) << "replaced by a copy, or changed in place";
    EXPECT_EQ(attributes, Attributes(dir / c.written));
    EXPECT_EQ(4u * 28u, ReadFile(dir / c.written).size()) << "the header and three bars";
  }
}

// Index files that a deletion replaces by new copies keep their attributes too.
TEST_F(LibraryTest, IndexFilesReplacedOnADeletionKeepTheirAttributes) {
  constexpr uid_t kNobody = 65534;
  TempDir dir;
  const FolderNumber folder = OpenOk(dir / "f", kOpenCreate);
  const SecurityHandle first = AddOk(folder, "A");
  AddOk(folder, "B", 'D', 0, "A name longer than MASTER's sixteen bytes");
  AddOk(folder, "C");
  std::map<std::string, std::map<std::string, std::string>> attributes;
  for (const char* name : {"MASTER", "EMASTER"}) {
    GiveUserAccess(dir / ("f/" + std::string(name)), kNobody, 6, 6);
    ASSERT_EQ(0, setxattr((dir / ("f/" + std::string(name))).c_str(), "user.origin", "vendor", 6, 0));
    attributes[name] = Attributes(dir / ("f/" + std::string(name)));
  }
  struct stat before {};
  ASSERT_EQ(0, stat((dir / "f/MASTER").c_str(), &before));
  ASSERT_EQ(kOk, DeleteSecurity(first, kDeleteWithFile));
  struct stat after {};
  ASSERT_EQ(0, stat((dir / "f/MASTER").c_str(), &after));
  EXPECT_NE(before.st_ino, after.st_ino) << "replaced by a copy";
  EXPECT_EQ(before.st_mode, after.st_mode);
  for (const auto& [name, kept] : attributes) EXPECT_EQ(kept, Attributes(dir / ("f/" + name))) << name;
  ASSERT_EQ(kOk, CloseFolder(folder));
}

TEST_F(LibraryTest, FileNamesAreMatchedWithoutRegardToCase) {
  TempDir dir;
  CopySample("equis_b", dir / "data");
  fs::rename(dir / "data/EMASTER", dir / "data/Emaster");
  fs::rename(dir / "data/MASTER", dir / "data/master");
  fs::rename(dir / "data/F1.DAT", dir / "data/f1.dat");
  const FolderNumber folder = OpenOk(dir / "data");
  const auto handles = Handles(folder);
  ASSERT_EQ(4u, handles.size());
  EXPECT_STREQ("1/100 Dow Jones INDU", Describe(handles[0]).name);  // from EMASTER
  ASSERT_EQ(1u, ReadAll(handles[0]).size());
  // A price file is named as it is on disk.
  char name[16] = {};
  ASSERT_EQ(kOk, SecurityFileName(handles[0], name, sizeof name));
  EXPECT_STREQ("f1.dat", name);
  ASSERT_EQ(kOk, SecurityFileName(handles[1], name, sizeof name));
  EXPECT_STREQ("F2.DAT", name);
  char small[6] = "xxxxx";
  EXPECT_EQ(kBadArgument, SecurityFileName(handles[0], small, sizeof small)) << "too small for the whole name";
  EXPECT_EQ(kBadArgument, SecurityFileName(handles[0], nullptr, sizeof name));
  EXPECT_EQ(kBadHandle, SecurityFileName(0, name, sizeof name));
  // Writing keeps the names that are there.
  WriteAll(handles[0], {Bar(20120102, 0, 80)});
  EXPECT_EQ(2u, ReadAll(handles[0]).size());
  EXPECT_FALSE(fs::exists(dir / "data/F1.DAT"));
  EXPECT_FALSE(fs::exists(dir / "data/MASTER"));
  EXPECT_EQ(20120102u, Describe(handles[0]).lastDate);
}

// A price file that another program respells while the folder is open, as a copy from another
// system leaves it ("F1.DAT" as "f1.dat"), is found under its new spelling, before a lock or
// while one is held: its records are read and written there, and no second file is made.
TEST_F(LibraryTest, APriceFileRespelledWhileTheFolderIsOpenIsFound) {
  for (const bool locked : {false, true}) {
    SCOPED_TRACE(locked ? "respelled while locked" : "respelled before the lock");
    TempDir dir;
    const FolderNumber folder = OpenOk(dir / "f", kOpenCreate);
    const SecurityHandle h = AddOk(folder, "A");
    std::vector<PriceRec> bars;
    for (int d = 0; d < 100; ++d) bars.push_back(Bar(20200101 + d / 28 * 100 + d % 28, 0, float(d)));
    WriteAll(h, bars);
    if (!locked) fs::rename(dir / "f/F1.DAT", dir / "f/f1.dat");
    ASSERT_EQ(kOk, LockSecurity(h, kLockWrite));
    if (locked) fs::rename(dir / "f/F1.DAT", dir / "f/f1.dat");
    std::uint16_t count = 0;
    EXPECT_EQ(kOk, CountRecords(h, &count));
    EXPECT_EQ(100u, count);
    for (int d = 0; d < 40; ++d) {
      const PriceRec bar = Bar(20210101 + d / 28 * 100 + d % 28, 0, 1000.0f + float(d));
      ASSERT_EQ(kOk, WriteRecord(h, &bar, kReplaceOrInsert));
    }
    ASSERT_EQ(kOk, UnlockSecurity(h));
    EXPECT_FALSE(fs::exists(dir / "f/F1.DAT"));
    EXPECT_EQ(141u * 28u, ReadFile(dir / "f/f1.dat").size());
    const std::vector<PriceRec> read = ReadAll(h);
    ASSERT_EQ(140u, read.size());
    EXPECT_EQ(bars.front().close, read.front().close);
    EXPECT_EQ(20210212, read.back().date);
    EXPECT_EQ(20200101u, Describe(h).firstDate);
    char name[16] = {};
    ASSERT_EQ(kOk, SecurityFileName(h, name, sizeof name));
    EXPECT_STREQ("f1.dat", name);
    ASSERT_EQ(kOk, CloseFolder(folder));
  }
}

// The system's watching instances this process holds.
int WatchingInstances() {
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    count += fs::read_symlink(entry.path(), ec).string() == "anon_inode:inotify" ? 1 : 0;
  }
  return count;
}

// Every open folder's names are watched, through one watching instance of the system for the
// whole library: a user gets 128 of them by default, and other programs need theirs.
TEST_F(LibraryTest, OpenFoldersShareOneWatchingInstance) {
  constexpr int kFolders = 130;
  TempDir dir;
  const int before = WatchingInstances();
  std::vector<FolderNumber> folders;
  for (int k = 0; k < kFolders; ++k) folders.push_back(OpenOk(dir / ("f" + std::to_string(k)), kOpenCreate));
  EXPECT_EQ(before + 1, WatchingInstances());
  const int another = inotify_init1(IN_CLOEXEC);
  EXPECT_GE(another, 0) << "another program still gets an instance";
  if (another >= 0) close(another);
  // The last folder's watch works: an index file respelled after a write is found.
  const SecurityHandle h = AddOk(folders.back(), "A");
  WriteAll(h, {Bar(20200102, 0, 1)});
  fs::rename(dir / ("f" + std::to_string(kFolders - 1) + "/EMASTER"), dir / ("f" + std::to_string(kFolders - 1) + "/emaster"));
  WriteAll(h, {Bar(20200103, 0, 1)});
  EXPECT_TRUE(fs::exists(dir / ("f" + std::to_string(kFolders - 1) + "/emaster")));
  EXPECT_FALSE(fs::exists(dir / ("f" + std::to_string(kFolders - 1) + "/EMASTER"))) << "written under its new spelling";
  for (FolderNumber folder : folders) ASSERT_EQ(kOk, CloseFolder(folder));
  EXPECT_EQ(before, WatchingInstances()) << "the last folder closed, the instance goes";
}

// The watches the process's watching instances hold.
int Watches() {
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(entry.path(), ec).string() != "anon_inode:inotify") continue;
    std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
    for (std::string line; std::getline(info, line);) count += line.rfind("inotify wd:", 0) == 0 ? 1 : 0;
  }
  return count;
}

// A folder moved away while open keeps its watch in the shared instance until it is closed.
TEST_F(LibraryTest, AFolderMovedAwayLeavesNoWatchOnceClosed) {
  TempDir dir;
  const int before = Watches();
  const FolderNumber moved = OpenOk(dir / "moved", kOpenCreate);
  const FolderNumber other = OpenOk(dir / "other", kOpenCreate);
  EXPECT_EQ(before + 2, Watches());
  const SecurityHandle h = AddOk(other, "A");
  fs::rename(dir / "moved", dir / "away");
  WriteAll(h, {Bar(20200102, 0, 1)});  // the instance's reports are read: the move among them
  ASSERT_EQ(kOk, CloseFolder(moved));
  EXPECT_EQ(before + 1, Watches()) << "the moved folder's watch went with it";
  ASSERT_EQ(kOk, CloseFolder(other));
  EXPECT_EQ(before, Watches());
}

// Folders opened while it is set look at their names instead of having the system report their changes.
struct NamesUnwatched {
  NamesUnwatched() { Folder::watchNames = false; }
  ~NamesUnwatched() { Folder::watchNames = true; }
};

// Each write changes the folder's list of names; an index file that another
// program then puts under another spelling is still found, as the system reports
// the change and where nothing reports it.
TEST_F(LibraryTest, AnIndexFileRespelledAfterAWriteIsFound) {
  for (const bool watched : {true, false}) {
    SCOPED_TRACE(watched ? "names watched" : "names looked at");
    std::optional<NamesUnwatched> unwatched;
    if (!watched) unwatched.emplace();
    TempDir dir;
    CopySample("equis_b", dir / "data");
    const FolderNumber folder = OpenOk(dir / "data");
    const auto handles = Handles(folder);
    ASSERT_EQ(4u, handles.size());
    for (const char* spelling : {"emaster", "Emaster"}) {
      WriteAll(handles[1], {Bar(20120102, 0, 80)});
      for (const auto& entry : fs::directory_iterator(dir / "data"))
        if (io::Upper(entry.path().filename().string()) == "EMASTER") fs::rename(entry.path(), dir / ("data/" + std::string(spelling)));
      ASSERT_EQ(4u, Handles(folder).size()) << spelling;
      EXPECT_STREQ("1/100 Dow Jones INDU", Describe(handles[0]).name) << "from " << spelling;
    }
    ASSERT_EQ(kOk, CloseFolder(folder));
  }
}

// The open folder's path comes to name another folder (the folder above it moved away,
// a copy put in its place) whose index file is spelled otherwise: the copy's names are
// looked at, as no report of the first folder's names tells of them.
TEST_F(LibraryTest, AFolderPutInPlaceOfTheOpenOneHasItsNamesLookedAt) {
  TempDir dir;
  CopySample("equis_b", dir / "above/data");
  const FolderNumber folder = OpenOk(dir / "above/data");
  const auto handles = Handles(folder);
  ASSERT_EQ(4u, handles.size());
  WriteAll(handles[1], {Bar(20120102, 0, 80)});
  fs::rename(dir / "above", dir / "moved");
  fs::create_directories(dir / "above/data");
  for (const auto& entry : fs::directory_iterator(dir / "moved/data")) {
    const std::string name = entry.path().filename().string();
    fs::copy_file(entry.path(), fs::path(dir / "above/data") / (name == "EMASTER" ? "emaster" : name));
  }
  WriteAll(handles[1], {Bar(20120103, 0, 81)});
  ASSERT_EQ(4u, Handles(folder).size());
  EXPECT_STREQ("1/100 Dow Jones INDU", Describe(handles[0]).name) << "from the copy's emaster";
  ASSERT_EQ(kOk, CloseFolder(folder));
}

// The open folder's path comes to name a copy of it while another program is in the middle
// of a change to the folder moved away (its folder lock held): the copy, which nobody holds,
// is what the next calls work on, at once and without waiting on the folder that left the path.
TEST_F(LibraryTest, AFolderPutInPlaceOfTheOpenOneIsNotHeldUpByTheOneMovedAway) {
  TempDir dir;
  const FolderNumber folder = OpenOk(dir / "f", kOpenCreate);
  const SecurityHandle a = AddOk(folder, "A");
  WriteAll(a, {Bar(20200102, 0, 1)});
  fs::rename(dir / "f", dir / "moved");
  fs::copy(dir / "moved", dir / "f");
  const std::vector<std::uint8_t> movedData = ReadFile(dir / "moved/F1.DAT");
  // Another open of the lock file stands for the other program: its locks are apart from ours.
  const int other = ::open((dir / "moved/MSFL.LCK").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  ASSERT_EQ(0, ::fcntl(other, F_OFD_SETLK, &lock));

  EXPECT_EQ(kOk, LockSecurity(a, kLockWrite)) << "not busy: nobody holds the copy";
  const PriceRec bar = Bar(20200103, 0, 2);
  EXPECT_EQ(kOk, WriteRecord(a, &bar, kReplaceOrInsert));
  EXPECT_EQ(kOk, UnlockSecurity(a));
  EXPECT_EQ(3u * 28u, ReadFile(dir / "f/F1.DAT").size()) << "the copy took the bar";
  EXPECT_EQ(movedData, ReadFile(dir / "moved/F1.DAT"));
  ::close(other);
  ASSERT_EQ(kOk, CloseFolder(folder));
}

// The index files are kept open between calls, and one that stood unchanged is not read
// again while its stamp stays, nor when only a price file this process wrote changed the
// folder's list. Another program that puts new ones in their place (renamed over them)
// or rewrites them in place, to the same size, is seen at the next call, however long the
// folder stood unchanged before, and however many other names it made and removed just
// before (more reports than one read of them takes).
TEST_F(LibraryTest, IndexFilesReplacedByAnotherProgramAreReadAgain) {
  const std::function<void(const std::string& from, const std::string& to)> replacements[] = {
      [](const std::string& from, const std::string& to) { fs::rename(from, to); },
      [](const std::string& from, const std::string& to) {
        const std::vector<std::uint8_t> bytes = ReadFile(from);
        ASSERT_EQ(bytes.size(), fs::file_size(to));
        std::fstream file(to, std::ios::in | std::ios::out | std::ios::binary);
        file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
      },
  };
  for (const int otherNames : {0, 60})
  for (const bool writtenBefore : {false, true})
  for (const auto& replace : replacements) {
    SCOPED_TRACE(writtenBefore ? "after a price file was written" : "the folder unchanged");
    SCOPED_TRACE(std::to_string(otherNames) + " other names made and removed");
    TempDir dir;
    const FolderNumber other = OpenOk(dir / "other", kOpenCreate);
    AddOk(other, "A");
    AddOk(other, "C");
    ASSERT_EQ(kOk, CloseFolder(other));

    const FolderNumber folder = OpenOk(dir / "f", kOpenCreate);
    const SecurityHandle a = AddOk(folder, "A"), b = AddOk(folder, "B");
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(kOk, LockSecurity(b, kLockRead));
      ASSERT_EQ(kOk, UnlockSecurity(b));
    }
    if (writtenBefore) {
      WriteAll(a, {Bar(20200102, 0, 1)});
      ASSERT_EQ(kOk, LockSecurity(b, kLockRead));
      ASSERT_EQ(kOk, UnlockSecurity(b));
    }
    for (int i = 0; i < otherNames; ++i) {
      const std::string name = dir / ("f/" + std::string(200, 'x') + std::to_string(i));
      std::ofstream{name};
      fs::remove(name);
    }
    for (const char* name : {"MASTER", "EMASTER"}) replace(dir / "other/" + name, dir / "f/" + name);

    EXPECT_EQ(kBadHandle, LockSecurity(b, kLockRead));
    const auto handles = Handles(folder);
    ASSERT_EQ(2u, handles.size());
    EXPECT_EQ(a, handles[0]);
    EXPECT_STREQ("C", Describe(handles[1]).symbol);
    EXPECT_EQ(kOk, LockSecurity(a, kLockRead));
    EXPECT_EQ(kOk, UnlockSecurity(a));
    ASSERT_EQ(kOk, CloseFolder(folder));
  }
}

// A folder's index files written in place through shared mappings, as another program may.
class MappedIndex {
 public:
  explicit MappedIndex(const std::string& folder) {
    for (const char* name : {"MASTER", "EMASTER"}) {
      const int fd = ::open((folder + "/" + name).c_str(), O_RDWR | O_CLOEXEC);
      EXPECT_GE(fd, 0) << name;
      struct stat st {};
      EXPECT_EQ(0, ::fstat(fd, &st));
      void* bytes = ::mmap(nullptr, std::size_t(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      ::close(fd);
      EXPECT_NE(MAP_FAILED, bytes) << name;
      if (bytes != MAP_FAILED) maps_.push_back({static_cast<char*>(bytes), std::size_t(st.st_size)});
    }
  }
  ~MappedIndex() {
    for (const auto& [bytes, size] : maps_) ::munmap(bytes, size);
  }
  // Writes `to` over every `from` (of the same length) in the files.
  void Replace(const std::string& from, const std::string& to) {
    ASSERT_EQ(from.size(), to.size());
    int replaced = 0;
    for (const auto& [bytes, size] : maps_) {
      char* at = bytes;
      while ((at = static_cast<char*>(memmem(at, std::size_t(bytes + size - at), from.data(), from.size())))) {
        std::memcpy(at, to.data(), to.size());
        at += to.size();
        ++replaced;
      }
    }
    ASSERT_GT(replaced, 0) << from;
  }

 private:
  std::vector<std::pair<char*, std::size_t>> maps_;
};

// Writes through a shared mapping move a file's stamp only at the first write to a clean
// page; a write may also take its stamp before its bytes arrive. Index bytes read under a
// stamp that stays are read again once older than a bound, so every change is seen.
TEST_F(LibraryTest, IndexFilesWrittenUnderAStampThatStaysAreReadAgainWithinABound) {
  using namespace std::chrono_literals;
  using Clock = std::chrono::steady_clock;
  static constexpr auto kBound = 200ms;
  struct ShortBound {
    const Clock::duration saved = Folder::indexReadTrustedFor;
    ShortBound() { Folder::indexReadTrustedFor = kBound; }
    ~ShortBound() { Folder::indexReadTrustedFor = saved; }
  } shortBound;

  TempDir dir;
  const FolderNumber folder = OpenOk(dir / "f", kOpenCreate);
  const SecurityHandle a = AddOk(folder, "A", 'D', 0, "Alpha");
  MappedIndex index(dir / "f");
  // The name the library gives once a lock has made it look at the folder.
  const auto nameNow = [&] {
    EXPECT_EQ(kOk, LockSecurity(a, kLockRead));
    EXPECT_EQ(kOk, UnlockSecurity(a));
    return std::string(Describe(a).name);
  };
  const auto seenWithinBound = [&](const std::string& name) {
    const auto giveUp = Clock::now() + kBound + 1s;
    while (nameNow() != name && Clock::now() < giveUp) std::this_thread::sleep_for(10ms);
    return nameNow() == name;
  };

  index.Replace("Alpha", "Bravo");
  ASSERT_TRUE(seenWithinBound("Bravo"));
  // Read once more after the stamp has settled: from then on the stamp stays.
  std::this_thread::sleep_for(150ms);
  ASSERT_EQ("Bravo", nameNow());
  index.Replace("Bravo", "Delta");
  EXPECT_TRUE(seenWithinBound("Delta"));
  ASSERT_EQ(kOk, CloseFolder(folder));
}

// A folder's list of names counts as unchanged only while its stamp is far enough behind
// the clock that a later change could not carry the same stamp.
TEST(FolderStamps, AStampSettlesOnceBehindTheClockByMoreThanItsGranularity) {
  constexpr std::int64_t kMs = 1'000'000, kS = 1000 * kMs;
  const std::int64_t now = 1'765'000'000 * kS + 500 * kMs;
  struct Case {
    std::int64_t stamp;
    bool settled;
  };
  const Case cases[] = {
      {now - 150 * kMs + 7, true},   // nanosecond stamps: a few ticks behind
      {now - 50 * kMs + 7, false},   // within the last ticks
      {now + 3 * kMs + 7, false},    // a fine stamp ahead of the coarse clock
      {now - 1500 * kMs, false},     // whole-second stamps: the same second may come again
      {now - 2500 * kMs, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(now - c.stamp);
    EXPECT_EQ(c.settled, io::StampSettled(c.stamp, now));
  }
}

// A program that ignores our locks may put a new price file in the place of one we hold
// open: the flush writes to the file of that name, not to the one it replaced, whether the
// folder's list of names had settled before or was still within the clock's last ticks.
TEST_F(LibraryTest, APriceFilePutInPlaceWhileLockedGetsTheWrites) {
  for (const bool settledFirst : {false, true}) {
    SCOPED_TRACE(settledFirst ? "the list settled before the lock" : "the list just changed");
    TempDir dir;
    // The other program's file: the same days, other closes.
    const FolderNumber other = OpenOk(dir / "other", kOpenCreate);
    WriteAll(AddOk(other, "A"), {Bar(20200102, 0, 50), Bar(20200103, 0, 60)});
    ASSERT_EQ(kOk, CloseFolder(other));
    fs::copy_file(dir / "other/F1.DAT", dir / "F1.copy");

    const FolderNumber folder = OpenOk(dir / "f", kOpenCreate);
    const SecurityHandle h = AddOk(folder, "A");
    WriteAll(h, {Bar(20200102, 0, 1), Bar(20200103, 0, 2)});
    if (settledFirst) std::this_thread::sleep_for(std::chrono::milliseconds(300));

    ASSERT_EQ(kOk, LockSecurity(h, kLockWrite));
    fs::rename(dir / "F1.copy", dir / "f/F1.DAT");
    const PriceRec bar = Bar(20200106, 0, 3);
    ASSERT_EQ(kOk, WriteRecord(h, &bar, kReplaceOrInsert));
    ASSERT_EQ(kOk, UnlockSecurity(h));

    EXPECT_EQ(4u * 28u, ReadFile(dir / "f/F1.DAT").size());
    const auto records = ReadAll(h);
    ASSERT_EQ(3u, records.size());
    EXPECT_EQ(50.0f, records[0].close) << "the other program's bars are kept";
    EXPECT_EQ(60.0f, records[1].close);
    EXPECT_EQ(20200106, records[2].date);
    EXPECT_EQ(20200106u, Describe(h).lastDate);
    ASSERT_EQ(kOk, CloseFolder(folder));
  }
}

// The days an append owes the index are written at the close into the security's records
// where the index holds them then: another program that took out a security before it moved
// them up, and the one now in the old place keeps its own days.
TEST_F(LibraryTest, OwedDaysFollowRecordsAnotherProgramMovedUp) {
  TempDir dir;
  const FolderNumber folder = OpenOk(dir / "f", kOpenCreate);
  const SecurityHandle a = AddOk(folder, "A"), b = AddOk(folder, "B"), c = AddOk(folder, "C");
  WriteAll(a, {Bar(20180102, 0, 1)});
  WriteAll(b, {Bar(20200102, 0, 1), Bar(20200103, 0, 2)});
  WriteAll(c, {Bar(20190102, 0, 1), Bar(20190104, 0, 2)});
  WriteAll(b, {Bar(20200106, 0, 3)});  // an append: its days are owed till the close
  EXPECT_EQ(20200106u, Describe(b).lastDate);

  // Another program takes A out of the index.
  fs::copy(dir / "f", dir / "g");
  fs::remove(dir / "g/MSFL.LCK");
  const FolderNumber copy = OpenOk(dir / "g");
  for (const SecurityHandle h : Handles(copy)) {
    if (std::string(Describe(h).symbol) == "A") {
      ASSERT_EQ(kOk, DeleteSecurity(h, kDeleteWithFile));
    }
  }
  ASSERT_EQ(kOk, CloseFolder(copy));
  for (const char* name : {"MASTER", "EMASTER"}) fs::rename(dir / "g/" + name, dir / "f/" + name);
  fs::remove(dir / "f/F1.DAT");

  ASSERT_EQ(kOk, CloseFolder(folder));
  const FolderNumber again = OpenOk(dir / "f");
  const auto handles = Handles(again);
  ASSERT_EQ(2u, handles.size());
  const std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> days = {
      {"B", {20200102u, 20200106u}}, {"C", {20190102u, 20190104u}}};
  for (const SecurityHandle h : handles) {
    const SecurityInfo info = Describe(h);
    SCOPED_TRACE(info.symbol);
    EXPECT_EQ(days.at(info.symbol), std::pair(info.firstDate, info.lastDate));
  }
  ASSERT_EQ(kOk, CloseFolder(again));
}

// A close that cannot take the folder lock (another program holds it) waits for it as long as it
// says, on the clock: here a clock that jumps a second at each look, so that the wait is over
// after a few looks, however long the sleeps between them take. The days owed to the index for
// bars appended are not lost: the index keeps those before until this process opens the folder
// again, which writes them, but for a security another program changed in the meantime.
// The folder lock's clock, a second later at each look.
struct JumpingClock {
  static std::chrono::steady_clock::time_point Now() { return now += std::chrono::seconds(1); }
  static inline std::chrono::steady_clock::time_point now{};
  decltype(Folder::lockClock) saved = std::exchange(Folder::lockClock, &Now);
  ~JumpingClock() { Folder::lockClock = saved; }
};

TEST_F(LibraryTest, DaysABusyCloseCannotWriteAreWrittenByTheNextOpen) {
  const unsigned seed = 72;
  std::mt19937 random(seed);
  for (int round = 0; round < 4; ++round) {
    TempDir dir;
    const std::string path = dir / "f";
    const int securities = 1 + int(random() % 12);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round) + ", " +
                 std::to_string(securities) + " securities");
    FolderNumber folder = OpenOk(path, kOpenCreate);
    std::vector<SecurityHandle> handles;
    for (int i = 0; i < securities; ++i) {
      handles.push_back(AddOk(folder, "S" + std::to_string(i)));
      WriteAll(handles.back(), {Bar(20200102, 0, 1), Bar(20200103, 0, 2)});
    }
    ASSERT_EQ(kOk, CloseFolder(folder));
    const auto daysBefore = RecordDates(ReadFolderFiles(path));

    // Appends to some of them: their days are owed to the index.
    folder = OpenOk(path);
    std::map<std::string, std::pair<std::int32_t, std::int32_t>> expected = daysBefore;
    std::vector<std::string> appended;
    for (int i = 0; i < securities; ++i) {
      if (random() % 3 == 0) continue;
      const int last = 20200104 + int(random() % 20);
      WriteAll(Handles(folder)[std::size_t(i)], {Bar(20200104, 0, 3), Bar(last, 0, 4)});
      const std::string file = "F" + std::to_string(i + 1) + ".DAT";
      for (const char* index : {"MASTER ", "EMASTER "}) expected[index + file] = {20200102, last};
      appended.push_back(file);
    }
    const int other = ::open((path + "/MSFL.LCK").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_len = 1;
    ASSERT_EQ(0, ::fcntl(other, F_OFD_SETLK, &lock));
    {
      JumpingClock clock;
      const auto start = std::chrono::steady_clock::now();
      EXPECT_EQ(appended.empty() ? kOk : kFolderBusy, CloseFolder(folder));
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "the wait counts its sleeps";
    }
    EXPECT_EQ(daysBefore, RecordDates(ReadFolderFiles(path))) << "the index keeps the days before";
    ::close(other);

    // Another program appends to one of them in the meantime: its days are its own.
    if (!appended.empty() && round % 2 == 1) {
      const std::string& file = appended.front();
      std::vector<std::uint8_t> bytes = ReadFile(path + "/" + file);
      bytes.insert(bytes.end(), bytes.end() - 28, bytes.end());
      bytes[2] = std::uint8_t(bytes.size() / 28);
      WriteFile(path + "/" + file, bytes);
      for (const char* index : {"MASTER ", "EMASTER "}) expected[index + file] = daysBefore.at(index + file);
    }
    folder = OpenOk(path);
    EXPECT_EQ(expected, RecordDates(ReadFolderFiles(path))) << "written by the next open";
    EXPECT_EQ(kOk, CloseFolder(folder));
    EXPECT_EQ(expected, RecordDates(ReadFolderFiles(path)));
  }
}

TEST_F(LibraryTest, ALongNameInAFolderWithoutEmasterAddsOne) {
  TempDir dir;
  CopySample("stooq_intraday", dir / "data");
  const FolderNumber folder = OpenOk(dir / "data");
  AddOk(folder, "GAZP", 'D', 0, "Gazprom ordinary shares, long name");
  ASSERT_EQ(kOk, CloseFolder(folder));
  EXPECT_TRUE(fs::exists(dir / "data/EMASTER"));
  FolderNumber again = 0;
  ASSERT_EQ(kOk, OpenFolder((dir / "data").c_str(), &again, 0)) << "MASTER and the new EMASTER agree";
  const auto handles = Handles(again);
  ASSERT_EQ(2u, handles.size());
  EXPECT_STREQ("H&R", Describe(handles[0]).name);
  EXPECT_EQ(0xBF, Describe(handles[0]).fieldMask);
  EXPECT_STREQ("Gazprom ordinary shares, long name", Describe(handles[1]).name);
  EXPECT_EQ(2u, ReadAll(handles[0]).size());
}

// 255 securities through MASTER and EMASTER, the rest through XMASTER, daily and intraday,
// with bars on both sides of 2000.
TEST_F(LibraryTest, ThreeHundredSecuritiesRoundTrip) {
  TempDir dir;
  const FolderNumber folder = OpenOk(dir / "f", kOpenCreate);
  constexpr int kSecurities = 300;
  auto barsFor = [](int i) {
    std::vector<PriceRec> bars;
    const bool intraday = i % 3 == 0;
    for (int d = 0; d < 6; ++d) {
      const std::int32_t date = d < 3 ? 19991229 + d : 20000101 + (d - 3);
      for (int t = 0; t < (intraday ? 2 : 1); ++t)
        bars.push_back(Bar(date, intraday ? (93000 + t * 500) * 10 : 0, float(i) + float(d) * 0.25f + 0.01f));
    }
    bars.back().openInterest = float(i);
    return bars;
  };
  for (int i = 0; i < kSecurities; ++i) {
    const bool intraday = i % 3 == 0;
    const SecurityHandle h =
        AddOk(folder, "S" + std::to_string(i), intraday ? 'I' : 'D', intraday ? 5 : 0, "Security number " + std::to_string(i));
    WriteAll(h, barsFor(i));
  }
  ASSERT_EQ(kOk, CloseFolder(folder));
  EXPECT_TRUE(fs::exists(dir / "f/F255.DAT"));
  EXPECT_FALSE(fs::exists(dir / "f/F256.DAT"));
  EXPECT_TRUE(fs::exists(dir / "f/F256.MWD"));
  EXPECT_TRUE(fs::exists(dir / "f/F300.MWD"));
  {
    const FolderNumber again = OpenOk(dir / "f");
    const auto handles = Handles(again);
    ASSERT_EQ(std::size_t{kSecurities}, handles.size());
    char name[16] = {};
    ASSERT_EQ(kOk, SecurityFileName(handles[254], name, sizeof name));
    EXPECT_STREQ("F255.DAT", name);
    ASSERT_EQ(kOk, SecurityFileName(handles[299], name, sizeof name));
    EXPECT_STREQ("F300.MWD", name);
    ASSERT_EQ(kOk, CloseFolder(again));
    EXPECT_EQ(kBadHandle, SecurityFileName(handles[0], name, sizeof name)) << "gone with its folder";
  }
  EXPECT_EQ(53u * 256, fs::file_size(dir / "f/MASTER"));
  EXPECT_EQ(192u * 256, fs::file_size(dir / "f/EMASTER"));
  EXPECT_EQ(150u * 46, fs::file_size(dir / "f/XMASTER"));
  const auto x = ReadFile(dir / "f/XMASTER");
  auto u16 = [&x](std::size_t at) { return unsigned(x[at] | (x[at + 1] << 8)); };
  auto i32 = [&u16](std::size_t at) { return std::int32_t(u16(at) | (u16(at + 2) << 16)); };
  EXPECT_EQ(0, std::memcmp(x.data(), "\x5D\xFE\x58\x4D", 4));
  EXPECT_EQ(45u, u16(10));
  EXPECT_EQ(45u, u16(14));
  EXPECT_EQ(301u, u16(18));  // the next file number
  const std::size_t first = 150;  // security 255: S255, intraday
  EXPECT_EQ(1, x[first]);
  EXPECT_STREQ("S255", reinterpret_cast<const char*>(&x[first + 1]));
  EXPECT_STREQ("Security number 255", reinterpret_cast<const char*>(&x[first + 16]));
  EXPECT_EQ('I', x[first + 62]);
  EXPECT_EQ(5u, u16(first + 63));
  EXPECT_EQ(256u, u16(first + 65));
  EXPECT_EQ(0xFF, x[first + 70]);
  EXPECT_EQ(19991229, i32(first + 108));
  EXPECT_EQ(20000103, i32(first + 116));

  const auto handles = Handles(OpenOk(dir / "f"));
  ASSERT_EQ(std::size_t(kSecurities), handles.size());
  for (int i = 0; i < kSecurities; ++i) {
    SCOPED_TRACE(i);
    const SecurityInfo info = Describe(handles[std::size_t(i)]);
    const bool intraday = i % 3 == 0;
    EXPECT_EQ("S" + std::to_string(i), info.symbol);
    EXPECT_EQ("Security number " + std::to_string(i), info.name);
    EXPECT_EQ(intraday ? 'I' : 'D', info.periodicity);
    EXPECT_EQ(intraday ? 5 : 0, info.interval);
    EXPECT_EQ(19991229u, info.firstDate);
    EXPECT_EQ(20000103u, info.lastDate);
    const auto expected = barsFor(i);
    const auto actual = ReadAll(handles[std::size_t(i)]);
    ASSERT_EQ(expected.size(), actual.size());
    for (std::size_t k = 0; k < expected.size(); ++k)
      EXPECT_EQ(0, std::memcmp(&expected[k], &actual[k], sizeof(PriceRec))) << k;
  }
}

}  // namespace
}  // namespace msfl::test
