// The settings file as the program finds it at start: its encoding, files it
// cannot read in full (kept beside as .bad, .bad.1, ...), files it refuses,
// bounds on size and depth that saves keep too, and saves through a symbolic
// link.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <chrono>
#include <fstream>
#include <future>
#include <pugixml.hpp>
#include <string>

#include "file_bytes.h"
#include "killed_save.h"
#include "logic/settings/pugi_writer.h"
#include "logic/settings/settings_controls.h"
#include "logic/settings/settings_file.h"
#include "logic/settings/settings_file_notice.h"
#include "logic/settings/settings_node.h"
#include "logic/settings/xml_path.h"
#include "logic/text/outside_text.h"
#include "test_seams.h"

namespace lumero {
namespace {

void PutFile(const std::string& path, const std::string& bytes, mode_t mode = 0600) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  ::chmod(path.c_str(), mode);
}

unsigned ModeOf(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// "Данные" in Windows-1251 and in UTF-8.
const std::string kDataAnsi = "\xC4\xE0\xED\xED\xFB\xE5";
const std::string kDataUtf8 = "\xD0\x94\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5";

std::string Utf16WithMark(const std::u16string& text) {
  std::string bytes = "\xFF\xFE";
  for (const char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

// Elements nested depth levels deep inside SETTINGS, after a login.
std::string Nested(int depth) {
  std::string text = "<SETTINGS><txtLogin>kept</txtLogin>";
  text.reserve(text.size() + static_cast<std::size_t>(depth) * 7 + 32);
  for (int i = 0; i < depth; ++i) text += "<a>";
  for (int i = 0; i < depth; ++i) text += "</a>";
  return text + "</SETTINGS>";
}

// The depth of the deepest node below node.
int DepthBelow(const pugi::xml_node node) {
  struct Deepest : pugi::xml_tree_walker {
    bool for_each(pugi::xml_node&) override {
      if (depth() + 1 > deepest) deepest = depth() + 1;
      return true;
    }
    int deepest = 0;
  } walker;
  pugi::xml_node start = node;
  start.traverse(walker);
  return walker.deepest;
}

class SettingsRead : public ::testing::Test {
 protected:
  std::string PathOf(const char* name) const { return (dir_.path() + '/' + name).toStdString(); }
  QStringList Entries() const {
    QStringList names = QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
  }
  std::string Login() const { return SettingsNode(document_.child("SETTINGS")).GetValue("txtLogin", "-"); }

  QTemporaryDir dir_;
  std::string path_ = PathOf("lumero.cfg");
  pugi::xml_document document_;
  test::RecordingPrompt prompt_;
};

TEST_F(SettingsRead, ASaveDeclaresTheAnsiCodePageAndAFileIsReadInTheEncodingItNames) {
  pugi::xml_document saved;
  SettingsNode(saved.append_child("SETTINGS")).SetValue("txtLogin", kDataAnsi);
  ASSERT_TRUE(SaveSettingsDocument(saved, path_, prompt_));
  const std::string file = test::FileBytes(path_);
  EXPECT_EQ(file.rfind("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<SETTINGS>", 0), 0u) << file;
  EXPECT_NE(file.find("<txtLogin>" + kDataAnsi + "</txtLogin>"), std::string::npos);
  EXPECT_EQ(ReadSettingsFile(path_, document_), SettingsFileState::read);
  EXPECT_EQ(Login(), kDataAnsi);

  struct Case {
    const char* what;
    std::string bytes;
    std::string login;  // in Windows-1251
  };
  const Case cases[] = {
      // XML's default where no encoding is named, as a text editor saves a file by hand.
      {"no declaration, UTF-8", "<SETTINGS><txtLogin>" + kDataUtf8 + "</txtLogin></SETTINGS>", kDataAnsi},
      {"a declaration without an encoding, UTF-8", "<?xml version=\"1.0\"?>\n<SETTINGS><txtLogin>" + kDataUtf8 +
                                                      "</txtLogin></SETTINGS>", kDataAnsi},
      // As earlier versions wrote it: the ANSI code page, not named.
      {"no declaration, not UTF-8: the ANSI code page", "<SETTINGS><txtLogin>" + kDataAnsi + "</txtLogin></SETTINGS>",
       kDataAnsi},
      {"a declaration without an encoding, not UTF-8: the ANSI code page",
       "<?xml version=\"1.0\"?><SETTINGS><txtLogin>" + kDataAnsi + "</txtLogin></SETTINGS>", kDataAnsi},
      {"no declaration, UTF-8 but for one byte: the ANSI code page",
       "<SETTINGS><txtLogin>" + kDataAnsi + "</txtLogin><Note>" + kDataUtf8 + "</Note></SETTINGS>", kDataAnsi},
      {"UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SETTINGS><txtLogin>" + kDataUtf8 + "</txtLogin></SETTINGS>",
       kDataAnsi},
      {"UTF-8 with its mark", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?><SETTINGS><txtLogin>" + kDataUtf8 +
                                  "</txtLogin></SETTINGS>", kDataAnsi},
      {"Windows-1252: the euro sign", "<?xml version='1.0' encoding='windows-1252'?><SETTINGS><txtLogin>\x80</txtLogin>"
                                      "</SETTINGS>", "\x88"},
      {"ISO-8859-1: the copyright sign", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><SETTINGS><txtLogin>\xA9"
                                         "</txtLogin></SETTINGS>", "\xA9"},
      {"UTF-16 with its mark", Utf16WithMark(u"<SETTINGS><txtLogin>\u0414</txtLogin></SETTINGS>"), "\xC4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PutFile(path_, c.bytes);
    EXPECT_EQ(ReadSettingsFile(path_, document_), SettingsFileState::read);
    EXPECT_EQ(Login(), c.login);
    // What is read is written in the ANSI code page under its own declaration, once.
    ASSERT_TRUE(SaveSettingsDocument(document_, path_, prompt_));
    const std::string rewritten = test::FileBytes(path_);
    EXPECT_EQ(rewritten.find("<?xml"), rewritten.rfind("<?xml"));
    EXPECT_NE(rewritten.find("encoding=\"windows-1251\""), std::string::npos);
    EXPECT_NE(rewritten.find("<txtLogin>" + c.login + "</txtLogin>"), std::string::npos);
  }
  EXPECT_TRUE(prompt_.told.empty());
}

// A UTF-8 file that names no encoding, as text editors save one, with or
// without the byte-order mark, reads as UTF-8, and its save keeps the folder.
TEST_F(SettingsRead, AUtf8FileThatNamesNoEncodingReadsAsUtf8WithOrWithoutTheMark) {
  const QString folder = QStringLiteral("/home/u/Данные/папка с пробелами");
  for (const std::string mark : {"\xEF\xBB\xBF", ""}) {
    for (const std::string declaration : {"", "<?xml version=\"1.0\"?>\n"}) {
      SCOPED_TRACE(mark + declaration);
      PutFile(path_, mark + declaration +
                         "<SETTINGS><lbMetatockDataDir_Count>1</lbMetatockDataDir_Count><lbMetatockDataDir_Item0>" +
                         folder.toStdString() + "</lbMetatockDataDir_Item0></SETTINGS>");
      EXPECT_EQ(ReadSettingsFile(path_, document_), SettingsFileState::read);
      EXPECT_EQ(LoadList(SettingsNode(document_.child("SETTINGS")), "lbMetatockDataDir"), QStringList{folder});
      ASSERT_TRUE(SaveSettingsDocument(document_, path_, prompt_));
      EXPECT_EQ(ReadSettingsFile(path_, document_), SettingsFileState::read);
      EXPECT_EQ(LoadList(SettingsNode(document_.child("SETTINGS")), "lbMetatockDataDir"), QStringList{folder});
    }
  }
}

TEST_F(SettingsRead, AFileNotReadInFullIsKeptBesideBeforeAnythingIsWrittenOverIt) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string login;  // what the document holds afterwards
  };
  const Case cases[] = {
      {"one malformed element", "<?xml version=\"1.0\"?><SETTINGS><txtLogin>client</txtLogin><Note>1 < 2</Note>"
                                "<WebHost>news.example</WebHost></SETTINGS>", "client"},
      {"not XML", "login=client\npassword=secret\n", "-"},
      {"cut short", "<SETTINGS><txtLogin>client</txtLogin><lbMetatockDataDir_Count>2</lbMet", "client"},
      {"too deep", Nested(10000), "kept"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PutFile(path_, c.bytes, 0644);
    ::unlink(DamagedSettingsPath(path_).c_str());
    const SettingsFileOpened opened = OpenSettingsFile(path_, document_);
    EXPECT_EQ(opened.state, SettingsFileState::damaged);
    EXPECT_EQ(opened.kept, DamagedSettingsPath(path_));
    EXPECT_TRUE(test::FileBytes(DamagedSettingsPath(path_)) == c.bytes) << "kept byte for byte";
    EXPECT_EQ(ModeOf(DamagedSettingsPath(path_)), 0600u);
    EXPECT_TRUE(test::FileBytes(path_) == c.bytes) << "the file itself is left as it is";
    EXPECT_EQ(Login(), c.login);
    EXPECT_LE(DepthBelow(document_), kMaxSettingsDepth);
  }
  EXPECT_EQ(Entries(), (QStringList{"lumero.cfg", "lumero.cfg.bad"}));

  // Files that hold no setting to lose, and no file at all.
  for (const std::string& bytes : {std::string(), std::string(" \n"), std::string("<?xml version=\"1.0\"?>\n")}) {
    PutFile(path_, bytes);
    EXPECT_EQ(OpenSettingsFile(path_, document_).state, SettingsFileState::read) << bytes;
  }
  ::unlink(path_.c_str());
  ::unlink(DamagedSettingsPath(path_).c_str());
  EXPECT_EQ(OpenSettingsFile(path_, document_).state, SettingsFileState::missing);
  EXPECT_TRUE(Entries().isEmpty());
}

// Texts that cannot be read exactly (invalid in their encoding, outside the
// ANSI code page, or not plain ASCII in an encoding this program does not
// know) never become '?': they are left out, the file counts as damaged and
// is kept beside, and what the save writes back reads in full.
TEST_F(SettingsRead, TextsThatDoNotReadExactlyAreLeftOutAndTheFileIsKeptBeside) {
  const std::string folderUtf8 = "/home/u/" + kDataUtf8 + "/\xD0\xBF\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0";  // …/Данные/папка
  const std::string folderAnsi = "/home/u/" + kDataAnsi + "/\xEF\xE0\xEF\xEA\xE0";
  const auto settings = [](const std::string& declaration, const std::string& folder, const std::string& rest = {}) {
    return declaration + "<SETTINGS><txtLogin>client</txtLogin><lbMetatockDataDir_Count>1</lbMetatockDataDir_Count>"
                         "<lbMetatockDataDir_Item0>" + folder + "</lbMetatockDataDir_Item0>" + rest + "</SETTINGS>";
  };
  const std::string utf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"invalid UTF-8 in a file that declares UTF-8", settings(utf8, folderAnsi)},
      {"Windows-1251 bytes after UTF-8's mark and a windows-1251 declaration",
       settings("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"windows-1251\"?>", folderAnsi)},
      {"Latin-1 letters outside Windows-1251, in UTF-8", settings(utf8, "/home/u/M\xC3\xBCller/\xC3\xA9t\xC3\xA9")},
      {"Latin-1 letters outside Windows-1251, in UTF-8 without a declaration",
       settings("", "/home/u/M\xC3\xBCller")},
      {"Latin-1 letters outside Windows-1251, in ISO-8859-1",
       settings("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", "/home/u/M\xFCller")},
      {"an encoding this program does not know", settings("<?xml version=\"1.0\" encoding=\"KOI8-R\"?>",
                                                         "/home/u/\xE4\xC1\xCE\xCE\xD9\xC5")},
      {"U+FFFD itself, which Windows-1251 cannot hold", settings(utf8, "/home/u/\xEF\xBF\xBD")},
      {"a name outside the code page", settings(utf8, "/x", "<\xE4\xBB\x8A>x</\xE4\xBB\x8A>")},
      {"attributes outside the code page",
       settings(utf8, "/x", "<Note a=\"\xE4\xBB\x8A\" b=\"1\" c=\"\xFF\" d=\"2\" \xFF=\"3\">x</Note>")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PutFile(path_, c.bytes);
    for (const std::string& bad : {DamagedSettingsPath(path_), DamagedSettingsPath(path_) + ".1"}) ::unlink(bad.c_str());
    const SettingsFileOpened opened = OpenSettingsFile(path_, document_);
    EXPECT_EQ(opened.state, SettingsFileState::damaged);
    EXPECT_TRUE(test::FileBytes(opened.kept) == c.bytes) << "kept byte for byte";
    EXPECT_EQ(Login(), "client") << "what reads exactly is taken";
    EXPECT_FALSE(LoadList(SettingsNode(document_.child("SETTINGS")), "lbMetatockDataDir").join("").contains('?'));
    ASSERT_TRUE(SaveSettingsDocument(document_, path_, prompt_));
    const std::string saved = test::FileBytes(path_);
    EXPECT_EQ(saved.find('?', saved.find("?>") + 2), std::string::npos) << saved;
    EXPECT_EQ(ReadSettingsFile(path_, document_), SettingsFileState::read);
    EXPECT_EQ(Login(), "client");
  }
  std::string attributes;
  for (const pugi::xml_attribute attribute : document_.child("SETTINGS").child("Note").attributes())
    attributes += std::string(attribute.name()) + "=" + attribute.value() + " ";
  EXPECT_EQ(attributes, "b=1 d=2 ") << "the attributes that read exactly stay, in their order";
  // A lone surrogate, which the XML parser drops without a word: the text
  // around it is not what was written, in a login or password no less.
  PutFile(path_, Utf16WithMark(u"<SETTINGS><txtLogin>client</txtLogin><txtPassword>ab\xD800" u"xcd</txtPassword>"
                               u"<Note a=\"1\xDC00\" b=\"2\">x</Note><More>\xD83D\xDE00</More></SETTINGS>"));
  EXPECT_EQ(OpenSettingsFile(path_, document_).state, SettingsFileState::damaged);
  EXPECT_EQ(Login(), "client");
  const SettingsNode read(document_.child("SETTINGS"));
  EXPECT_EQ(read.GetValue("txtPassword", "-"), "-") << "left out whole";
  EXPECT_TRUE(document_.child("SETTINGS").child("Note").attribute("a").empty());
  EXPECT_EQ(std::string(document_.child("SETTINGS").child("Note").attribute("b").value()), "2");
  EXPECT_EQ(read.GetValue("Note", "-"), "x");
  // A pair is a character, but no ANSI code page holds this one.
  EXPECT_EQ(read.GetValue("More", "-"), "-");

  // Exact texts in those encodings are taken in full.
  const Case exact[] = {
      {"UTF-8", settings(utf8, folderUtf8)},
      {"plain ASCII under an encoding not known here", settings("<?xml version=\"1.0\" encoding=\"KOI8-R\"?>", "/x")},
  };
  for (const Case& c : exact) {
    SCOPED_TRACE(c.what);
    PutFile(path_, c.bytes);
    EXPECT_EQ(ReadSettingsFile(path_, document_), SettingsFileState::read);
    EXPECT_EQ(Login(), "client");
  }
  EXPECT_EQ(SettingsNode(document_.child("SETTINGS")).GetValue("lbMetatockDataDir_Item0", "-"), "/x");
  PutFile(path_, settings(utf8, folderUtf8));
  ASSERT_EQ(ReadSettingsFile(path_, document_), SettingsFileState::read);
  EXPECT_EQ(SettingsNode(document_.child("SETTINGS")).GetValue("lbMetatockDataDir_Item0", "-"), folderAnsi);
  EXPECT_TRUE(prompt_.told.empty());
}

// Only a regular file is read, and only up to the bound: a FIFO never blocks
// the start, a link to a device is never copied, and none of them (nor a
// file over the bound) is copied or written over; the user is told why.
TEST_F(SettingsRead, WhatIsNotARegularFileOrIsTooLargeIsRefusedNeitherReadCopiedNorWritten) {
  ASSERT_EQ(::mkfifo(PathOf("fifo.cfg").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", PathOf("zero.cfg").c_str()), 0);
  ASSERT_EQ(::mkdir(PathOf("folder.cfg").c_str(), 0700), 0);
  const std::string large = "<SETTINGS><txtLogin>big</txtLogin><!--" + std::string(kMaxSettingsFileBytes, ' ') + "-->"
                            "</SETTINGS>";
  PutFile(PathOf("large.cfg"), large);
  PutFile(PathOf("closed.cfg"), "<SETTINGS><txtLogin>x</txtLogin></SETTINGS>", 0);
  struct Case {
    const char* name;
    SettingsFileRefusal refusal;
    const char* told;
  };
  std::vector<Case> cases = {
      {"fifo.cfg", SettingsFileRefusal::not_regular, "не является обычным файлом. Программа не читает и не записывает его."},
      {"zero.cfg", SettingsFileRefusal::not_regular, "не является обычным файлом. Программа не читает и не записывает его."},
      {"folder.cfg", SettingsFileRefusal::not_regular, "не является обычным файлом. Программа не читает и не записывает его."},
      {"large.cfg", SettingsFileRefusal::too_large, "больше 4 МБ. Программа не читает и не записывает его."},
  };
  // The superuser reads a file of mode 0000 all the same.
  if (::geteuid() != 0)
    cases.push_back({"closed.cfg", SettingsFileRefusal::unreadable,
                     "не удалось открыть (код ошибки 13). Программа не читает и не записывает его."});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = PathOf(c.name);
    document_.append_child("left");
    auto opening = std::async(std::launch::async, [&] { return OpenSettingsFile(path, document_); });
    if (opening.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ADD_FAILURE() << "the start waits in open()";
      // A writer that comes and goes lets the blocked open and read return.
      ::close(::open(path.c_str(), O_WRONLY | O_NONBLOCK));
      opening.wait();
      continue;
    }
    const SettingsFileOpened opened = opening.get();
    EXPECT_EQ(opened.state, SettingsFileState::refused);
    EXPECT_EQ(opened.refusal, c.refusal);
    EXPECT_TRUE(opened.kept.empty());
    EXPECT_FALSE(document_.first_child()) << "nothing is read";
    EXPECT_FALSE(MayWriteSettingsFile(opened));
    EXPECT_EQ(SettingsFileNotice(path, opened),
              QStringLiteral("Файл настроек\n") + OutsideText(QString::fromStdString(path)) + '\n' + QString::fromUtf8(c.told));
    EXPECT_EQ(ReadSettingsFile(path, document_), SettingsFileState::refused);
  }
  EXPECT_TRUE(test::FileBytes(PathOf("large.cfg")) == large);
  EXPECT_EQ(Entries(), (QStringList{"closed.cfg", "fifo.cfg", "folder.cfg", "large.cfg", "zero.cfg"}))
      << "no copy of any of them";
}

// Whatever is saved reads back in full: a file at the size bound written with
// tabs and a shorter declaration, and a deep one whose indents would take it
// past the bound, are saved without indents; one too large even so is not
// written, and the old file stays.
TEST_F(SettingsRead, ASaveNeverWritesMoreThanTheReaderTakes) {
  const auto tree = [](const pugi::xml_document& document) {
    struct Text : pugi::xml_writer {
      void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
      std::string text;
    } writer;
    document.save(writer, "", pugi::format_raw | pugi::format_no_declaration);
    return writer.text;
  };
  // As an earlier version saved it: tab indents under a declaration without an encoding.
  std::string atBound = "<?xml version=\"1.0\"?>\n<SETTINGS>\n\t<txtLogin>client</txtLogin>\n";
  const std::string end = "</Note>\n</SETTINGS>\n";
  for (int i = 0; atBound.size() < kMaxSettingsFileBytes - 4096; ++i)
    atBound += "\t<Folder" + std::to_string(i) + ">/data/folder</Folder" + std::to_string(i) + ">\n";
  atBound += "\t<Note>";
  atBound += std::string(kMaxSettingsFileBytes - atBound.size() - end.size(), 'n') + end;
  ASSERT_EQ(atBound.size(), kMaxSettingsFileBytes);
  std::string deep = "<SETTINGS><txtLogin>client</txtLogin>";
  for (int i = 0; i < 24; ++i) deep += "<d>";
  for (int i = 0; i < 150000; ++i) deep += "<a/>";
  for (int i = 0; i < 24; ++i) deep += "</d>";
  deep += "</SETTINGS>";
  for (const std::string& bytes : {atBound, deep}) {
    PutFile(path_, bytes);
    ASSERT_EQ(OpenSettingsFile(path_, document_).state, SettingsFileState::read);
    const std::string read = tree(document_);
    ASSERT_TRUE(SaveSettingsDocument(document_, path_, prompt_));
    EXPECT_LE(test::FileBytes(path_).size(), kMaxSettingsFileBytes);
    pugi::xml_document again;
    ASSERT_EQ(ReadSettingsFile(path_, again), SettingsFileState::read);
    EXPECT_TRUE(tree(again) == read) << "nothing lost";
    EXPECT_EQ(Entries(), QStringList{"lumero.cfg"});
  }
  EXPECT_TRUE(prompt_.told.empty());

  // Each '>' of a text is written as "&gt;": four times the bytes it was read from.
  const std::string growing = "<SETTINGS><txtLogin>client</txtLogin><Note>" + std::string(1500000, '>') +
                              "</Note></SETTINGS>";
  PutFile(path_, growing);
  ASSERT_EQ(OpenSettingsFile(path_, document_).state, SettingsFileState::read);
  EXPECT_FALSE(SaveSettingsDocument(document_, path_, prompt_));
  EXPECT_TRUE(test::FileBytes(path_) == growing) << "the old file stays";
  ASSERT_EQ(prompt_.told.size(), 1u);
  EXPECT_EQ(prompt_.told[0].text, QStringLiteral("Настройки не сохранены в файл \n") + OutsideText(QString::fromStdString(path_)) +
                                       QStringLiteral("\nОни заняли бы больше 4 МБ, а файл такого размера программа не "
                                                      "читает.\n"));
  EXPECT_EQ(Entries(), QStringList{"lumero.cfg"});
}

// The copy of a damaged file is its bytes as they were: the user is told when
// it holds a password, which is only base64 there.
TEST_F(SettingsRead, TheUserIsToldWhenTheCopyOfADamagedFileHoldsAPassword) {
  const std::u16string utf16 = u"<SETTINGS><txtProxyAuthPasswd>eA==</txtProxyAuthPasswd><a>";
  const struct {
    std::string bytes;
    bool password;
  } cases[] = {
      {"<SETTINGS><txtLogin>client</txtLogin><txtPassword>7+Dw7uv8</txtPassword><Note>1 < 2</Note>", true},
      {"<SETTINGS><txtProxyAuthPasswd>eA==</txtProxyAuthPasswd><Note>1 < 2</Note>", true},
      {Utf16WithMark(utf16), true},
      {"<SETTINGS><txtLogin>client</txtLogin><txtPassword></txtPassword><Note>1 < 2</Note>", false},
      {"<SETTINGS><txtLogin>client</txtLogin><Note>1 < 2</Note>", false},
  };
  const QString warning = QStringLiteral("\nВ копии остался пароль (в base64, не зашифрован): удалите её, когда она "
                                         "станет не нужна.");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    PutFile(path_, c.bytes);
    for (const std::string& bad : {DamagedSettingsPath(path_), DamagedSettingsPath(path_) + ".1"}) ::unlink(bad.c_str());
    const SettingsFileOpened opened = OpenSettingsFile(path_, document_);
    ASSERT_EQ(opened.state, SettingsFileState::damaged);
    EXPECT_EQ(opened.keptPassword, c.password);
    const QString text = SettingsFileNotice(path_, opened);
    EXPECT_EQ(text.endsWith(warning), c.password) << text.toStdString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Файл настроек\n") + OutsideText(QString::fromStdString(path_)) +
                                QStringLiteral("\nповреждён и прочитан не полностью. Его прежнее содержимое сохранено "
                                               "в файле\n") + OutsideText(QString::fromStdString(opened.kept))));
    EXPECT_TRUE(MayWriteSettingsFile(opened));
  }
}

// A file damaged again after saves wrote what was read of it: the copy of
// the first, which holds more, stays, and each later copy takes the next free
// number. What an interrupted copy left beside is removed at the next start.
TEST_F(SettingsRead, ALaterDamagedFileIsKeptBesideEarlierCopiesNeverOverThem) {
  const std::string bad = DamagedSettingsPath(path_);
  const std::string damaged[] = {"<SETTINGS><txtLogin>client</txtLogin><Note>1 < 2</Note><WebHost>w</WebHost>",
                                 "<SETTINGS><txtLogin>client</txtLogin><Note>3 < 4</Note>", "not XML"};
  ASSERT_EQ(::symlink("elsewhere", (bad + ".2").c_str()), 0) << "a name taken by a link that leads nowhere";
  const std::string keptAs[] = {bad, bad + ".1", bad + ".3"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    PutFile(path_, damaged[i]);
    const SettingsFileOpened opened = OpenSettingsFile(path_, document_);
    EXPECT_EQ(opened.state, SettingsFileState::damaged);
    EXPECT_EQ(opened.kept, keptAs[i]);
    EXPECT_EQ(test::FileBytes(keptAs[i]), damaged[i]);
    EXPECT_EQ(ModeOf(keptAs[i]), 0600u);
  }
  EXPECT_EQ(test::FileBytes(bad), damaged[0]);
  EXPECT_EQ(test::FileBytes(bad + ".1"), damaged[1]);

  ASSERT_FALSE(test::LeftoverOfKilledSave(bad, dir_.path().toStdString(), damaged[0]).empty());
  PutFile(path_, "<SETTINGS/>");
  EXPECT_EQ(OpenSettingsFile(path_, document_).state, SettingsFileState::read);
  EXPECT_EQ(Entries().join(' ').toStdString(),
            "lumero.cfg lumero.cfg.bad lumero.cfg.bad.1 lumero.cfg.bad.2 lumero.cfg.bad.3");
}

// A damaged file that nothing was written over since its copy was made (it
// is read-only, or the program was ended by a signal or the session's end)
// is found damaged at every start: its copy is named again, never made again,
// whichever earlier copy holds it.
TEST_F(SettingsRead, ADamagedFileFoundAgainIsNotCopiedAgain) {
  const std::string bad = DamagedSettingsPath(path_);
  const std::string first = "<SETTINGS><txtPassword>7+Dw7uv8</txtPassword><Note>1 < 2</Note>";
  const std::string second = "<SETTINGS><txtLogin>client</txtLogin><Note>3 < 4</Note>";
  const struct {
    const std::string& bytes;
    mode_t mode;
    const char* keptAs;
    const char* entries;
  } starts[] = {
      {first, 0600, "lumero.cfg.bad", "lumero.cfg lumero.cfg.bad"},
      {first, 0600, "lumero.cfg.bad", "lumero.cfg lumero.cfg.bad"},
      {first, 0400, "lumero.cfg.bad", "lumero.cfg lumero.cfg.bad"},
      {second, 0600, "lumero.cfg.bad.1", "lumero.cfg lumero.cfg.bad lumero.cfg.bad.1"},
      {first, 0600, "lumero.cfg.bad", "lumero.cfg lumero.cfg.bad lumero.cfg.bad.1"},
      {second, 0400, "lumero.cfg.bad.1", "lumero.cfg lumero.cfg.bad lumero.cfg.bad.1"},
  };
  for (const auto& start : starts) {
    SCOPED_TRACE(start.keptAs);
    ::chmod(path_.c_str(), 0600);
    PutFile(path_, start.bytes, start.mode);
    const SettingsFileOpened opened = OpenSettingsFile(path_, document_);
    EXPECT_EQ(opened.state, SettingsFileState::damaged);
    EXPECT_EQ(opened.kept, PathOf(start.keptAs));
    EXPECT_EQ(opened.keptPassword, &start.bytes == &first);
    EXPECT_EQ(Entries().join(' ').toStdString(), start.entries);
  }
  EXPECT_EQ(test::FileBytes(bad), first);
  EXPECT_EQ(test::FileBytes(bad + ".1"), second);

  // A copy that is no longer the file's bytes, or is a link, is no copy of it.
  PutFile(bad, first + " ");
  ASSERT_EQ(::unlink((bad + ".1").c_str()), 0);
  ASSERT_EQ(::symlink("elsewhere", (bad + ".1").c_str()), 0);
  PutFile(PathOf("elsewhere"), first);
  PutFile(path_, first);
  EXPECT_EQ(OpenSettingsFile(path_, document_).kept, bad + ".2");
  EXPECT_EQ(test::FileBytes(bad + ".2"), first);
  EXPECT_EQ(OpenSettingsFile(path_, document_).kept, bad + ".2");
}

TEST_F(SettingsRead, ADeepFileIsCutToTheBoundAndItsSaveStaysSmall) {
  // Half a million levels in under the size bound: read, cut and saved without recursion.
  const std::string deep = Nested(500000);
  ASSERT_LT(deep.size(), kMaxSettingsFileBytes);
  PutFile(path_, deep);
  EXPECT_EQ(ReadSettingsFile(path_, document_), SettingsFileState::damaged);
  EXPECT_EQ(Login(), "kept");
  EXPECT_EQ(DepthBelow(document_), kMaxSettingsDepth);
  ASSERT_TRUE(SaveSettingsDocument(document_, path_, prompt_));
  EXPECT_LT(test::FileBytes(path_).size(), 4096u);
  EXPECT_EQ(ReadSettingsFile(path_, document_), SettingsFileState::read) << "what was kept reads in full";
  EXPECT_EQ(Login(), "kept");

  // The bound itself is not damage: elements 32 levels deep, the deepest with its text.
  std::string bounded = "<SETTINGS>";
  for (int i = 1; i < kMaxSettingsDepth; ++i) bounded += "<a>";
  bounded += "deepest";
  for (int i = 1; i < kMaxSettingsDepth; ++i) bounded += "</a>";
  PutFile(path_, bounded + "</SETTINGS>");
  EXPECT_EQ(ReadSettingsFile(path_, document_), SettingsFileState::read);
  EXPECT_EQ(DepthBelow(document_), kMaxSettingsDepth + 1) << "the text below the deepest element";
  std::string path = "SETTINGS";
  for (int i = 1; i < kMaxSettingsDepth; ++i) path += "/a";
  EXPECT_EQ(XmlGetValue(document_, path, "-"), "deepest");
  // One level more is left out, with its text; the text around it stays.
  PutFile(path_, bounded.substr(0, bounded.find("deepest")) + "kept<b>cut</b>" + bounded.substr(bounded.find("deepest") + 7) +
                     "</SETTINGS>");
  EXPECT_EQ(ReadSettingsFile(path_, document_), SettingsFileState::damaged);
  EXPECT_EQ(XmlGetValue(document_, path, "-"), "kept");
  EXPECT_TRUE(document_.select_node((path + "/b").c_str()).node().empty());
}

TEST_F(SettingsRead, ASaveWritesThroughASymbolicLink) {
  ASSERT_TRUE(QDir().mkpath(dir_.filePath(QStringLiteral("real"))));
  const std::string target = PathOf("real/settings.xml");
  PutFile(target, "<SETTINGS/>", 0644);
  ASSERT_EQ(::symlink("real/settings.xml", path_.c_str()), 0);  // relative to the link's folder
  const std::string second = PathOf("second.cfg");
  ASSERT_EQ(::symlink(path_.c_str(), second.c_str()), 0);      // a link to the link

  pugi::xml_document saved;
  SettingsNode(saved.append_child("SETTINGS")).SetValue("txtLogin", "through");
  for (const std::string& link : {path_, second}) {
    ASSERT_TRUE(SaveSettingsDocument(saved, link, prompt_));
    struct stat status {};
    ASSERT_EQ(::lstat(link.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode)) << link << " is still a link";
    EXPECT_NE(test::FileBytes(target).find("<txtLogin>through</txtLogin>"), std::string::npos);
    EXPECT_EQ(ModeOf(target), 0600u);
  }
  EXPECT_EQ(QDir(dir_.filePath(QStringLiteral("real"))).entryList(QDir::Files | QDir::Hidden),
            QStringList{"settings.xml"});

  // A link whose file is not there yet makes it; a loop of links is refused.
  ::unlink(target.c_str());
  ASSERT_TRUE(SaveSettingsDocument(saved, path_, prompt_));
  EXPECT_NE(test::FileBytes(target).find("through"), std::string::npos);
  const std::string loop = PathOf("loop.cfg");
  ASSERT_EQ(::symlink("loop.cfg", loop.c_str()), 0);
  EXPECT_FALSE(SaveSettingsDocument(saved, loop, prompt_));
  EXPECT_EQ(prompt_.told.size(), 1u);
  struct stat status {};
  ASSERT_EQ(::lstat(loop.c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));
}

}  // namespace
}  // namespace lumero
