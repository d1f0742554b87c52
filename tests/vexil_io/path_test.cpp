/*
 * Tests the path text functions of vexil::io::path on a table of inputs in both narrow and wide
 * symbols, then is_absolute and exists against the drives that the fixture maps. Every part
 * function returns a view, and checked confirms that a non-empty view lies inside the argument's
 * own buffer before copying it for comparison. is_absolute and exists depend on which drives are
 * mapped and on the slash-roots switch, which the fixture turns off and one test turns on.
 */
#include "vexil/io/path.h"

#include <gtest/gtest.h>

#include <string>

#include "fixtures.h"

namespace {

using namespace vexil_io_test;
using vexil::io::path;

// One table row: an input and the expected result of each path function of the same name.
struct parts_case {
  const char* input;
  const char* name;
  const char* root;
  const char* directory;
  const char* parent;
  const char* filename;
  const char* extension;
};

// C:\dir exists as a folder, and so does the root C:\; nothing else does.
const parts_case kParts[] = {
    {"", "", "", "", "", "", ""},
    {"C:\\dir\\file.txt", "file.txt", "C:", "C:\\dir\\", "C:\\dir\\", "file", ".txt"},
    {"C:\\dir\\sub\\", "sub", "C:", "C:\\dir\\sub\\", "C:\\dir\\", "", ""},
    {"C:\\dir", "dir", "C:", "C:\\dir", "C:\\", "", ""},
    {"file.txt", "file.txt", "", "", "", "file", ".txt"},
    {"archive.tar.gz", "archive.tar.gz", "", "", "", "archive.tar", ".gz"},
    {".profile", ".profile", "", "", "", "", ".profile"},
    {"C:\\a.b\\c", "c", "C:", "C:\\a.b\\", "C:\\a.b\\", "c", ""},
    {"C:/dir/f", "f", "C:", "C:/dir/", "C:/dir/", "f", ""},
    {"C:\\", "C:", "C:", "C:\\", "", "", ""},
    {"\\\\server\\share", "share", "", "\\\\server\\", "\\\\server\\", "share", ""},
    {"\\\\server", "server", "", "\\\\", "\\\\", "server", ""},
    {"C:\\dir\\\\", "dir", "C:", "C:\\dir\\\\", "C:\\", "", ""},
    {"\\/", "", "", "\\/", "", "", ""},
    {"Q:\\x.y", "x.y", "", "Q:\\", "Q:\\", "x", ".y"},
};

// Widens by copying each char into a wchar_t, which leaves the table's ASCII texts unchanged.
std::wstring widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// A part must be a view into the argument itself (or have no symbols at all).
template <typename C>
std::basic_string<C> checked(const std::basic_string<C>& input, vexil::string_ref_t<C> part) {
  // An empty part may point anywhere, so only a part with symbols has its address checked.
  if (part.length()) {
    EXPECT_GE(part.data(), input.data());
    EXPECT_LE(part.data() + part.length(), input.data() + input.size());
  }
  return part.str();
}

class PathParts : public mapped_drives {
 protected:
  // directory treats a path that names an existing folder as a directory in full, so C:\dir gives
  // C:\dir, while C:\a.b\c, which does not exist, gives C:\a.b\.
  void SetUp() override {
    mapped_drives::SetUp();
    std::filesystem::create_directory(on('C', "dir"));
  }
};

// Each row goes through every part function twice, narrow and wide; SCOPED_TRACE names the input
// of a failing row.
TEST_F(PathParts, TableOfCasesInBothSymbolTypes) {
  for (const parts_case& row : kParts) {
    SCOPED_TRACE(row.input);
    const std::string narrow = row.input;
    EXPECT_EQ(checked(narrow, path::name(narrow)), row.name);
    EXPECT_EQ(checked(narrow, path::root(narrow)), row.root);
    EXPECT_EQ(checked(narrow, path::directory(narrow)), row.directory);
    EXPECT_EQ(checked(narrow, path::parent(narrow)), row.parent);
    EXPECT_EQ(checked(narrow, path::filename(narrow)), row.filename);
    EXPECT_EQ(checked(narrow, path::extension(narrow)), row.extension);

    const std::wstring wide = widen(row.input);
    EXPECT_EQ(checked(wide, path::name(wide)), widen(row.name));
    EXPECT_EQ(checked(wide, path::root(wide)), widen(row.root));
    EXPECT_EQ(checked(wide, path::directory(wide)), widen(row.directory));
    EXPECT_EQ(checked(wide, path::parent(wide)), widen(row.parent));
    EXPECT_EQ(checked(wide, path::filename(wide)), widen(row.filename));
    EXPECT_EQ(checked(wide, path::extension(wide)), widen(row.extension));
  }
}

// .profile has no filename part, yet the empty view must still start at the argument's first
// symbol.
TEST_F(PathParts, AnEmptyNamePartIsAZeroLengthViewIntoTheArgument) {
  const std::string input = ".profile";
  const vexil::string_ref part = path::filename(input);
  EXPECT_EQ(part.length(), 0u);
  EXPECT_EQ(part.data(), input.data());
}

// A mapped drive letter is absolute in either case, with or without a slash after it; Q: is
// unmapped and 1: is no letter. Of the slash forms only a leading double backslash counts, since
// the fixture turns slash roots off.
TEST_F(PathParts, IsAbsoluteKnowsPresentDrivesAndNetworkPaths) {
  const struct {
    const char* input;
    bool absolute;
  } cases[] = {
      {"C:\\x", true}, {"C:x", true},   {"c:\\x", true},     {"d:/", true},    {"Q:\\x", false}, {"1:\\x", false},
      {"\\\\srv", true}, {"//srv", false}, {"\\x", false}, {"/tmp", false}, {"C", false},     {"", false},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(path::is_absolute(vexil::string_ref(row.input)), row.absolute) << row.input;
    // The wide view points into a temporary that lives until the end of this statement, which
    // covers the call.
    EXPECT_EQ(path::is_absolute(vexil::wstring_ref(widen(row.input).c_str())), row.absolute) << row.input;
  }
}

// With slash roots on, a leading slash makes text absolute, yet root still finds no drive part in
// /tmp.
TEST_F(PathParts, SlashRootedTextsAreAbsoluteWhenTheSwitchIsOn) {
  fs::set_slash_roots(true);
  EXPECT_TRUE(path::is_absolute(vexil::string_ref("/")));
  EXPECT_TRUE(path::is_absolute(vexil::wstring_ref(L"/tmp")));
  EXPECT_FALSE(path::is_absolute(vexil::string_ref("tmp/")));
  EXPECT_EQ(path::root(vexil::string_ref("/tmp")).length(), 0u);
}

// With C: and D: unmapped the drive query fails: is_absolute answers false and raises one alert
// naming the query.
TEST_F(PathParts, AFailedDriveQueryIsReportedAndAnswersFalse) {
  platform_reports reports;
  fs::map_drive('C', "");
  fs::map_drive('D', "");
  EXPECT_FALSE(path::is_absolute(vexil::wstring_ref(L"C:\\x")));
  EXPECT_EQ(reports.expressions, std::vector<std::wstring>{L"drives = ::GetLogicalDrives()"});
  // Only a drive text asks for the drives.
  EXPECT_TRUE(path::is_absolute(vexil::wstring_ref(L"\\\\srv")));
  EXPECT_EQ(reports.expressions.size(), 1u);
}

TEST_F(PathParts, ExistsSeesFilesAndFoldersOnMappedDrivesOnly) {
  put(on('D', "data/log.txt"), "x");
  EXPECT_TRUE(path::exists(vexil::string_ref("D:\\data\\log.txt")));
  EXPECT_TRUE(path::exists(vexil::wstring_ref(L"d:/data")));
  EXPECT_TRUE(path::exists(vexil::wstring_ref(L"C:\\")));
  EXPECT_FALSE(path::exists(vexil::wstring_ref(L"D:\\data\\none.txt")));
  EXPECT_FALSE(path::exists(vexil::wstring_ref(L"Q:\\")));
  EXPECT_FALSE(path::exists(vexil::wstring_ref(L"")));
}

// exists uses the view's length, not the end of the underlying text: the first 15 symbols spell
// D:\data\log.txt, which exists, while the whole text does not. The first 7 narrow symbols give
// the folder D:\data.
TEST_F(PathParts, ExistsOfAViewCutOutOfALongerTextTestsOnlyTheView) {
  put(on('D', "data/log.txt"), "x");
  const std::wstring longer = L"D:\\data\\log.txt.missing";
  EXPECT_TRUE(path::exists(vexil::wstring_ref(longer.c_str(), 15)));
  EXPECT_FALSE(path::exists(vexil::wstring_ref(longer)));
  const std::string folder = "D:\\data\\log.txt";
  EXPECT_TRUE(path::exists(vexil::string_ref(folder.c_str(), 7)));
}

// Passes only if the narrow text is converted to the same host name as the wide text.
TEST_F(PathParts, TheAnsiFormReadsItsTextInTheAnsiCodePage) {
  // "Данные" in Windows-1251 and as wide text name the same host folder.
  std::filesystem::create_directory(on('C', "\xD0\x94\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5"));
  EXPECT_TRUE(path::exists(vexil::string_ref("C:\\\xC4\xE0\xED\xED\xFB\xE5")));
  EXPECT_TRUE(path::exists(vexil::wstring_ref(L"C:\\\u0414\u0430\u043D\u043D\u044B\u0435")));
}

}  // namespace
