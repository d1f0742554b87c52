/*
 * Checks the directory operations on drive-letter paths that the mapped_drives fixture places in
 * host folders. Files are made through on and put, then queried with Windows-style paths, both
 * separators and both symbol widths. Create, erase and move report success as a boolean. A walk
 * hands each entry path to a routine_t callback, optionally entering subfolders.
 */
#include "vexil/io/directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "fixtures.h"

namespace {

using namespace vexil_io_test;
using vexil::io::directory;

using Directories = mapped_drives;

TEST_F(Directories, ExistsSeesFoldersAndDriveRoots) {
  put(on('C', "dir/f.txt"), "x");
  EXPECT_TRUE(directory::exists(vexil::wstring_ref(L"C:\\dir")));
  // A drive root counts as a directory, a file does not, and an unmapped drive letter gives false.
  EXPECT_TRUE(directory::exists(vexil::string_ref("C:\\")));
  EXPECT_FALSE(directory::exists(vexil::wstring_ref(L"C:\\dir\\f.txt")));
  EXPECT_FALSE(directory::exists(vexil::wstring_ref(L"Q:\\")));
}

TEST_F(Directories, EmptyListsNothingButTheDotEntries) {
  std::filesystem::create_directory(on('C', "new"));
  put(on('C', "one/f.txt"), "x");
  EXPECT_TRUE(directory::empty(vexil::wstring_ref(L"C:\\new")));
  // Forward slashes and a trailing separator are accepted.
  EXPECT_TRUE(directory::empty(vexil::string_ref("C:/new/")));
  EXPECT_FALSE(directory::empty(vexil::wstring_ref(L"C:\\one")));
  // empty is also true for a missing path and for a file, so it only returns false for a folder
  // that has entries.
  EXPECT_TRUE(directory::empty(vexil::wstring_ref(L"C:\\missing")));
  EXPECT_TRUE(directory::empty(vexil::wstring_ref(L"C:\\one\\f.txt")));
}

TEST_F(Directories, RecursiveCreateMakesEachMissingFolder) {
  put(on('C', "file"), "x");
  // Without the recursive flag, a deep path with missing parents fails and creates nothing.
  EXPECT_FALSE(directory::create(vexil::wstring_ref(L"C:\\a\\b\\c"), false));
  EXPECT_FALSE(std::filesystem::exists(on('C', "a")));
  EXPECT_TRUE(directory::create(vexil::wstring_ref(L"C:\\a\\b\\c"), true));
  EXPECT_TRUE(std::filesystem::is_directory(on('C', "a/b/c")));
  // A folder that already exists counts as success, while a path that goes through a file fails
  // even with the recursive flag.
  EXPECT_TRUE(directory::create(vexil::string_ref("C:\\a\\b"), false));  // already there
  EXPECT_FALSE(directory::create(vexil::wstring_ref(L"C:\\file"), true));
  // The parent text of a\ is empty, so a relative chain cannot start.
  EXPECT_FALSE(directory::create(vexil::wstring_ref(L"no-such-first\\b"), true));
}

TEST_F(Directories, EraseRemovesOnlyEmptyFolders) {
  put(on('C', "full/f.txt"), "x");
  std::filesystem::create_directory(on('C', "empty"));
  // A folder with content is never removed, whichever flag is given.
  for (bool flag : {false, true}) EXPECT_FALSE(directory::erase(vexil::wstring_ref(L"C:\\full"), flag));
  EXPECT_TRUE(std::filesystem::exists(on('C', "full/f.txt")));
  EXPECT_FALSE(directory::erase(vexil::wstring_ref(L"C:\\full\\f.txt"), false));
  // Erasing a missing folder counts as success, but erasing a file fails.
  EXPECT_TRUE(directory::erase(vexil::wstring_ref(L"C:\\missing"), false));
  EXPECT_TRUE(directory::erase(vexil::string_ref("C:\\empty"), false));
  EXPECT_FALSE(std::filesystem::exists(on('C', "empty")));

  scoped_presenter reports;
  // A 600-symbol name makes erase fail with a report.
  EXPECT_FALSE(directory::erase(vexil::wstring_ref(L"C:\\" + std::wstring(600, L'x')), false));
  EXPECT_EQ(reports.presenter.shown().size(), check_reports);
}

TEST_F(Directories, MoveTakesTheTargetFirstAndNeverReplaces) {
  platform_reports reports;
  put(on('C', "from/f.txt"), "x");
  std::filesystem::create_directory(on('C', "taken"));
  // The target comes first and the source second. An existing target makes the move fail, and the
  // platform report names the move call.
  EXPECT_FALSE(directory::move(vexil::wstring_ref(L"C:\\taken"), vexil::wstring_ref(L"C:\\from")));
  EXPECT_EQ(reports.expressions, std::vector<std::wstring>{L"MoveFile(auxsrc, auxdst, 0x00000002)"});
  EXPECT_TRUE(directory::move(vexil::string_ref("C:\\to"), vexil::string_ref("C:\\from")));
  EXPECT_TRUE(std::filesystem::exists(on('C', "to/f.txt")));
  EXPECT_FALSE(std::filesystem::exists(on('C', "from")));
}

TEST_F(Directories, TimesOfAFolderAreItsOwn) {
  std::filesystem::create_directory(on('C', "dir"));
  const struct timeval times[2] = {{300, 0}, {400, 0}};
  // Access time is set to 300 and modification time to 400, in seconds. A missing folder gives 0.
  ASSERT_EQ(::utimes(on('C', "dir").c_str(), times), 0);
  EXPECT_EQ(directory::mtime(vexil::wstring_ref(L"C:\\dir")), 400);
  EXPECT_EQ(directory::atime(vexil::string_ref("C:\\dir")), 300);
  EXPECT_EQ(directory::mtime(vexil::wstring_ref(L"C:\\missing")), 0);
}

// Collects the paths a walk hands over.
template <typename C>
struct collector {
  std::vector<std::basic_string<C>>* seen;
  // Stores a copy of each entry's text with str().
  void operator()(const vexil::string_ref_t<C> entry) const { seen->push_back(entry.str()); }
};

template <typename C>
std::vector<std::basic_string<C>> walk(const C* folder, bool recursive) {
  std::vector<std::basic_string<C>> seen;
  // The collector is wrapped in routine_t, which traverse calls once for each entry.
  directory::traverse(vexil::string_ref_t<C>(folder), directory::routine_t<C>(collector<C>{&seen}), recursive);
  return seen;
}

class Traversal : public mapped_drives {
 protected:
  void SetUp() override {
    // The tree is X holding files a and b and a folder s, and s holds the file c.
    mapped_drives::SetUp();
    put(on('C', "X/a"), "a");
    put(on('C', "X/b"), "b");
    put(on('C', "X/s/c"), "c");
  }
};

TEST_F(Traversal, FlatWalkListsEveryEntryButTheDotEntries) {
  std::vector<std::wstring> seen = walk(L"C:\\X", false);
  // The flat walk lists a, b and s but not c; it does not fix an order, hence the sort.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::wstring>{L"C:\\X\\a", L"C:\\X\\b", L"C:\\X\\s"}));
}

TEST_F(Traversal, RecursiveWalkGivesEachFolderRightBeforeItsContent) {
  // The given path keeps its forward slashes and trailing separator, and the walk joins names
  // under it, but inside s the name is joined with a backslash: "C:/X/s" is followed by
  // "C:/X/s\\c".
  const std::vector<std::string> seen = walk("C:/X/", true);
  ASSERT_EQ(seen.size(), 4u);
  const auto folder = std::find(seen.begin(), seen.end(), "C:/X/s");
  ASSERT_NE(folder, seen.end());
  ASSERT_NE(folder + 1, seen.end());
  EXPECT_EQ(*(folder + 1), "C:/X/s\\c");
  // No entry contains "\." so the dot entries are never handed over.
  for (const std::string& entry : seen) EXPECT_EQ(entry.find("\\."), std::string::npos) << entry;
}

TEST_F(Traversal, LinksToFoldersAreListedButNotEntered) {
  // The link inside s points back to X. It is listed as a fifth entry but not entered, so the walk
  // ends.
  std::filesystem::create_directory_symlink(on('C', "X"), on('C', "X/s/up"));
  const std::vector<std::wstring> seen = walk(L"C:\\X", true);
  EXPECT_EQ(seen.size(), 5u);
  EXPECT_NE(std::find(seen.begin(), seen.end(), L"C:\\X\\s\\up"), seen.end());
}

TEST_F(Traversal, NothingIsWalkedForFilesMissingPathsOrAnUnboundRoutine) {
  EXPECT_TRUE(walk(L"C:\\X\\a", true).empty());
  EXPECT_TRUE(walk(L"C:\\none", true).empty());
  scoped_presenter reports;
  // A default-constructed routine is reported, in addition to the file and missing path above
  // giving no entries.
  directory::traverse(vexil::wstring_ref(L"C:\\X"), directory::routine_t<wchar_t>(), true);
  EXPECT_EQ(reports.presenter.shown().size(), check_reports);
}

}  // namespace
