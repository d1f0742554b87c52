/*
 * Tests filesystem::complete, which turns a name into a full path in place by searching the
 * folders added with register_path, and leaves the text as it was when it fails. completed wraps
 * it so that a failure shows as a visible prefix in the compared text. The registry is shared by
 * the whole process and keeps every folder, so each test uses folder and file names of its own,
 * and earlier registrations cannot satisfy later lookups.
 */
#include "vexil/io/registry.h"

#include <gtest/gtest.h>

#include "fixtures.h"
#include "vexil/io/filesystem.h"
#include "vexil/io/path.h"

namespace {

using namespace vexil_io_test;
using vexil::filesystem;

// The registry is one per process and never forgets a folder, so each test
// registers folders under names of its own.
using Registry = mapped_drives;

vexil::wstring completed(const wchar_t* name) {
  vexil::wstring text(name);
  return filesystem::complete(text) ? text : vexil::wstring(L"<not completed> ") + text;
}

// An absolute path completes to itself only if it exists; no folder search helps the absent one.
TEST_F(Registry, ExistingAbsolutePathsCompleteToThemselves) {
  put(on('C', "abs/log.txt"), "x");
  EXPECT_EQ(completed(L"C:\\abs\\log.txt"), L"C:\\abs\\log.txt");
  EXPECT_EQ(completed(L"C:\\abs\\none.txt"), L"<not completed> C:\\abs\\none.txt");
}

TEST_F(Registry, TheFirstRegisteredFolderHoldingTheNameWins) {
  put(on('C', "first/both.txt"), "x");
  put(on('D', "second/both.txt"), "x");
  put(on('D', "second/only-second.txt"), "x");
  filesystem::register_path(vexil::wstring_ref(L"C:\\first"));
  filesystem::register_path(vexil::wstring_ref(L"D:\\second\\"));
  EXPECT_EQ(completed(L"both.txt"), L"C:\\first\\both.txt");
  EXPECT_EQ(completed(L"only-second.txt"), L"D:\\second\\only-second.txt");
  EXPECT_EQ(completed(L"nowhere.txt"), L"<not completed> nowhere.txt");
}

// path::exists finds the name through the working folder, but complete does not search that
// folder.
TEST_F(Registry, ANameFoundOnlyInTheCurrentFolderIsNotCompleted) {
  put(host / "cwd-only.txt", "x");
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(host);
  EXPECT_TRUE(vexil::io::path::exists(vexil::wstring_ref(L"cwd-only.txt")));
  EXPECT_EQ(completed(L"cwd-only.txt"), L"<not completed> cwd-only.txt");
  // Restores the working folder so that later tests are not affected; a failed EXPECT above does
  // not skip this line.
  std::filesystem::current_path(previous);
}

// The stored folder ends in a slash, so the name is appended directly.
TEST_F(Registry, AFolderWithASlashGetsNoBackslash) {
  put(on('C', "slashed/f"), "x");
  filesystem::register_path(vexil::wstring_ref(L"C:/slashed/"));
  EXPECT_EQ(completed(L"f"), L"C:/slashed/f");
}

// A path on an unmapped drive is not joined to any registered folder, even one that holds a host
// file of that name.
TEST_F(Registry, AnAbsentDriveGoesThroughTheFolders) {
  put(on('C', "absent/Q:\\x"), "x");  // a host name that holds the whole text
  filesystem::register_path(vexil::wstring_ref(L"C:\\absent"));
  EXPECT_EQ(completed(L"Q:\\x"), L"<not completed> Q:\\x");
}

// An empty folder raises one failed-check report naming !path.empty(). Registering logs twice adds
// no report, and a relative folder found nowhere raises a second one with its own message.
TEST_F(Registry, RegistrationCompletesReportsAndKeepsNoDuplicates) {
  scoped_presenter reports;
  filesystem::register_path(vexil::wstring_ref(L""));
  EXPECT_EQ(reports.presenter.shown().size(), check_reports);
  if (check_reports) {
    EXPECT_NE(reports.presenter.shown()[0].find(L"!path.empty()"), std::wstring::npos);
  }

  // A folder found under a registered one is stored with it in front.
  put(on('C', "app/logs/today.txt"), "x");
  filesystem::register_path(vexil::wstring_ref(L"C:\\app"));
  filesystem::register_path(vexil::wstring_ref(L"logs"));
  filesystem::register_path(vexil::wstring_ref(L"logs"));
  EXPECT_EQ(reports.presenter.shown().size(), check_reports);
  EXPECT_EQ(completed(L"today.txt"), L"C:\\app\\logs\\today.txt");

  filesystem::register_path(vexil::wstring_ref(L"relative-folder-nowhere"));
  EXPECT_EQ(reports.presenter.shown().size(), 2 * check_reports);
  if (check_reports) {
    EXPECT_NE(reports.presenter.shown()[1].find(L"Can't complete path."), std::wstring::npos);
  }
}

// With slash roots on, a host path beginning with / registers without a report, and completion
// joins it to the name with a backslash.
TEST_F(Registry, SlashRootedHostFoldersRegisterAndCompleteWhenTheSwitchIsOn) {
  fs::set_slash_roots(true);
  put(on('D', "host/real.txt"), "x");
  const std::string folder = on('D', "host").string();
  const std::wstring wide(folder.begin(), folder.end());
  scoped_presenter reports;
  filesystem::register_path(vexil::wstring_ref(wide));
  EXPECT_TRUE(reports.presenter.shown().empty());
  EXPECT_EQ(completed(L"real.txt"), vexil::wstring(wide.c_str()) + L"\\real.txt");
}

}  // namespace
