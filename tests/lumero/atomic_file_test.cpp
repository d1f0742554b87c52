// What the start removes beside the settings file: the temporary files that
// saves killed part-way left, and nothing a user put there.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <pugixml.hpp>
#include <string>

#include "file_bytes.h"
#include "killed_save.h"
#include "logic/settings/atomic_file.h"
#include "logic/settings/settings_file.h"

namespace lumero {
namespace {

// Each test gets a fresh temporary folder. userFiles_ records every file the test puts there as a
// user would, so the test can check afterwards that each file is still present with its original
// bytes.
class Leftovers : public ::testing::Test {
 protected:
  // folder_ is initialised from dir_, and settings_ through PathOf from folder_. These members
  // must therefore stay declared in that order, since members are initialised in declaration
  // order.
  std::string PathOf(const std::string& name) const { return folder_ + '/' + name; }
  // This is the inverse of PathOf: it drops the folder and its slash. The path must lie directly
  // inside folder_.
  std::string NameOf(const std::string& path) const { return path.substr(folder_.size() + 1); }
  // The mode defaults to 0600, the mode a copy made with cp keeps. That way permissions do not set
  // user files apart from the program's own files.
  void PutUserFile(const std::string& name, const std::string& bytes, mode_t mode = 0600) {
    std::ofstream(PathOf(name), std::ios::binary | std::ios::trunc) << bytes;
    ASSERT_EQ(::chmod(PathOf(name).c_str(), mode), 0);
    userFiles_[name] = bytes;
  }
  // A leftover of a killed save of the file of that name in the folder.
  std::string Leftover(const std::string& name) {
    // The helper returns an empty path when the killed save left nothing. The EXPECT reports that,
    // and the empty name is passed on so callers can ASSERT on it.
    const std::string path = test::LeftoverOfKilledSave(PathOf(name), folder_);
    EXPECT_FALSE(path.empty()) << "the killed save of " << name << " left nothing";
    return path.empty() ? path : NameOf(path);
  }

  QTemporaryDir dir_;
  std::string folder_ = dir_.path().toStdString();
  std::string settings_ = PathOf("lumero.cfg");
  std::map<std::string, std::string> userFiles_;  // name: content
};

TEST_F(Leftovers, OnlyWhatKilledSavesLeftIsRemovedAtTheStart) {
  PutUserFile("lumero.cfg", "<SETTINGS><txtLogin>client</txtLogin></SETTINGS>");
  // Two killed saves of the same file must leave two distinct names. The third leftover belongs to
  // "lumero.cfg.bad", whose name itself extends the settings file's name.
  const std::string made[] = {Leftover("lumero.cfg"), Leftover("lumero.cfg"), Leftover("lumero.cfg.bad")};
  for (const std::string& name : made) ASSERT_FALSE(name.empty());

  // Copies a user made of the settings file (cp keeps 0600), names of earlier
  // versions' temporary files, and names one letter off the program's own.
  const std::string copy = test::FileBytes(settings_);
  // Three near misses of a real leftover's name are built: the last character changed, the
  // character 16 from the end changed, and the last 16 characters upper-cased.
  std::string wrongCheck = made[0], wrongRandom = made[0], upper = made[0];
  // Turning 'a' into 'b' and anything else into 'a' always changes the character.
  wrongCheck.back() = wrongCheck.back() == 'a' ? 'b' : 'a';
  wrongRandom[wrongRandom.size() - 16] = wrongRandom[wrongRandom.size() - 16] == 'a' ? 'b' : 'a';
  for (std::size_t i = upper.size() - 16; i < upper.size(); ++i)
    upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[i])));
  // Every one of these files gets the settings file's bytes, so only its name, not its content,
  // can tell it from a leftover.
  const std::string userNames[] = {
      "lumero.cfg.2024v1",       "lumero.cfg.v2copy",   "lumero.cfg.Jan2nd",      "lumero.cfg.backup",
      "lumero.cfg.OLD123",       "lumero.cfg.Xy12Zq",   "lumero.cfg.saving-Ab3dE9", "lumero.cfg.saving-qwerty",
      "lumero.cfg.saving-copy2024backup", "lumero.cfg.bad.Q1w2E3", wrongCheck,    wrongRandom,
      upper,                     made[0] + ".old",      "old" + made[0],          made[0] + "x",
  };
  for (const std::string& name : userNames) PutUserFile(name, copy);

  // A leftover's name, but no longer as the save made it.
  const std::string chmodded = Leftover("lumero.cfg"), linked = Leftover("lumero.cfg");
  // These names come from real leftovers, but the files are no longer as the save made them: a
  // changed mode, a second hard link, a directory and a symbolic link in their place. Each one is
  // expected to stay.
  ASSERT_EQ(::chmod(PathOf(chmodded).c_str(), 0644), 0);
  ASSERT_EQ(::link(PathOf(linked).c_str(), PathOf("kept-link").c_str()), 0);
  const std::string folderName = Leftover("lumero.cfg");
  ASSERT_EQ(::unlink(PathOf(folderName).c_str()), 0);
  ASSERT_EQ(::mkdir(PathOf(folderName).c_str(), 0700), 0);
  const std::string linkName = Leftover("lumero.cfg");
  ASSERT_EQ(::unlink(PathOf(linkName).c_str()), 0);
  ASSERT_EQ(::symlink("lumero.cfg", PathOf(linkName).c_str()), 0);

  pugi::xml_document document;
  EXPECT_EQ(OpenSettingsFile(settings_, document).state, SettingsFileState::read);

  // The expected set holds exactly the files that must survive, plus the "." and ".." entries that
  // NamesIn reports. The three untouched leftovers in made are absent, so opening the settings
  // file must delete them.
  std::set<std::string> expected = {".", "..", "kept-link", chmodded, linked, folderName, linkName};
  for (const auto& [name, bytes] : userFiles_) {
    expected.insert(name);
    // Every user file must keep its bytes, not merely its name.
    EXPECT_EQ(test::FileBytes(PathOf(name)), bytes) << name;
  }
  EXPECT_EQ(test::NamesIn(folder_), expected);
}

// Here the settings path is a symbolic link into "real", and the killed save leaves its leftover
// in "real", beside the link's target.
TEST_F(Leftovers, ALeftoverOfASaveThroughALinkGoesFromBesideTheFileItLeadsTo) {
  ASSERT_EQ(::mkdir(PathOf("real").c_str(), 0700), 0);
  const std::string target = PathOf("real/settings.xml");
  std::ofstream(target) << "<SETTINGS/>";
  ASSERT_EQ(::symlink("real/settings.xml", settings_.c_str()), 0);
  const std::string left = test::LeftoverOfKilledSave(settings_, PathOf("real"));
  ASSERT_FALSE(left.empty());
  // This is a user file beside the target, named like the user files of the test above; it must
  // survive.
  std::ofstream(PathOf("real/settings.xml.v2copy")) << "mine";
  ASSERT_EQ(::chmod(PathOf("real/settings.xml.v2copy").c_str(), 0600), 0);

  pugi::xml_document document;
  OpenSettingsFile(settings_, document);
  // Only the target and the user file may remain in "real", so the leftover must have been removed
  // from the target's folder and not from the link's.
  EXPECT_EQ(test::NamesIn(PathOf("real")), (std::set<std::string>{".", "..", "settings.xml", "settings.xml.v2copy"}));
}

}  // namespace
}  // namespace lumero
