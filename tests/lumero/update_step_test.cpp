// The start-up's update step without its form: the settings with their
// defaults, the progress texts, the address rule and the restart hand-over.
#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <string>

#include "logic/startup/update_step.h"
#include "logic/text/outside_text.h"

namespace lumero {
namespace {

// Wraps the fragment in a SETTINGS root element so that ReadUpdateSettings gets it as the settings
// node.
UpdateSettings ReadUpdateSettingsOf(const std::string& body) {
  pugi::xml_document document;
  document.load_string(("<SETTINGS>" + body + "</SETTINGS>").c_str());
  return ReadUpdateSettings(document.child("SETTINGS"));
}

TEST(UpdateSettings, MissingOrEmptyElementsTakeTheirDefaults) {
  // An absent element and an empty one must both give the default.
  for (const std::string& body :
       {std::string(), std::string("<txtUpdateUrl/><cbxUpdateAction/><strAutoUpdate/><chkUseProxyAuth/>")}) {
    const UpdateSettings read = ReadUpdateSettingsOf(body);
    EXPECT_EQ(read.address, kDefaultUpdateUrl) << body;
    EXPECT_FALSE(read.autoUpdate) << body;
    EXPECT_FALSE(read.useProxyAuth) << body;
    EXPECT_EQ(read.updateAction, 0) << body;
    EXPECT_EQ(read.proxyUser, "") << body;
  }
}

TEST(UpdateSettings, NumbersReadLikeAtolAndTheActionOnlyFromOneToNine) {
  const struct {
    std::string action, autoUpdate;
    int updateAction;
    bool runs;
  } cases[] = {
      {"1", "1", 1, true}, {"5", "2", 5, true}, {"9", " 7x", 9, true}, {"10", "0", 0, false},
      {"-1", "-3", 0, false}, {"abc", "abc", 0, false}, {"3rd", "+1", 3, true},
  };
  // Traced cases: action "9" gives 9, "10" and "-1" give 0 as out of range, "3rd" gives 3 with its
  // trailing text ignored. Auto update: " 7x" gives 7 and "+1" gives 1, so both run, while "0",
  // "-3" and "abc" do not.
  for (const auto& c : cases) {
    const UpdateSettings read =
        ReadUpdateSettingsOf("<cbxUpdateAction>" + c.action + "</cbxUpdateAction><strAutoUpdate>" + c.autoUpdate +
                             "</strAutoUpdate>");
    EXPECT_EQ(read.updateAction, c.updateAction) << c.action;
    EXPECT_EQ(read.autoUpdate, c.runs) << c.autoUpdate;
  }
}

TEST(UpdateSettings, TheProxyAndTheAddress) {
  const UpdateSettings read = ReadUpdateSettingsOf(
      "<txtProxyAuthUser>proxyman</txtProxyAuthUser><txtProxyAuthPasswd>czNjcjN0</txtProxyAuthPasswd>"
      "<chkUseProxyAuth>1</chkUseProxyAuth><txtUpdateUrl>https://upd.example/u.cgi</txtUpdateUrl>");
  EXPECT_TRUE(read.useProxyAuth);
  EXPECT_EQ(read.proxyUser, "proxyman");
  EXPECT_EQ(read.address, "https://upd.example/u.cgi");
}

TEST(UpdateAddress, OnlyHttpsIsHandedToTheLibrary) {
  EXPECT_TRUE(IsSecureUpdateAddress("https://upd.example/PelidorUpdate/2.0/update.cgi"));
  EXPECT_TRUE(IsSecureUpdateAddress("HTTPS://upd.example/"));
  for (const char* address : {"http://upd.example/", "ftp://upd.example/", "https://", "httpsx://a", "", "upd.example"})
    EXPECT_FALSE(IsSecureUpdateAddress(address)) << address;
}

TEST(UpdateProgress, ANamedFileThenItsByteCountsInWholeKilobytes) {
  UpdateProgressText progress;
  // A count that comes before any file name has been announced gives no text.
  EXPECT_EQ(progress.OnProgress("", 5000), std::nullopt) << "no file announced yet";
  EXPECT_EQ(progress.OnProgress(nullptr, 0), std::nullopt);
  // The library's file name is outside text among the program's words.
  const QString name = OutsideText(QStringLiteral("a.dll"));
  EXPECT_EQ(progress.OnProgress("a.dll", 0), QStringLiteral("Updating file '") + name + QStringLiteral("'..."));
  // Kilobytes are whole by integer division: 5000 / 1024 is 4, and 1023 / 1024 is 0.
  EXPECT_EQ(progress.OnProgress("", 5000), QStringLiteral("Download file '") + name + QStringLiteral("' : 4Kb"));
  EXPECT_EQ(progress.OnProgress("", 1023), QStringLiteral("Download file '") + name + QStringLiteral("' : 0Kb"));
  EXPECT_EQ(progress.OnProgress("", 0), std::nullopt);
  EXPECT_EQ(progress.OnProgress("", -5), std::nullopt);
  // A call that has both a name and a count gives no text and keeps a.dll as the current file.
  EXPECT_EQ(progress.OnProgress("b.dll", 300), std::nullopt) << "a name with a count changes nothing";
  EXPECT_EQ(progress.currentFile(), "a.dll");
  EXPECT_EQ(progress.OnProgress("\xEC\xEE\xE4.dll", 0),
            QStringLiteral("Updating file '") + OutsideText(QStringLiteral("мод.dll")) + QStringLiteral("'..."));
}

TEST(UpdateRestart, TheOldCopysIdIsHandedOverOnceThroughTheEnvironment) {
  // Nothing is marked at the start, so the first take gives 0.
  EXPECT_EQ(TakeRestartedFrom(), 0u);
  MarkRestartFrom(4242);
  EXPECT_EQ(TakeRestartedFrom(), 4242u);
  EXPECT_EQ(TakeRestartedFrom(), 0u) << "programs started later do not inherit it";
}

}  // namespace
}  // namespace lumero
