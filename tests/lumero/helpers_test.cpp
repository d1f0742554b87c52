#include <gtest/gtest.h>

#include <algorithm>

#include <QStringList>

#include <dlfcn.h>
#include <linux/sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "logic/text/ansi_text.h"
#include "logic/text/base64_text.h"
#include "logic/system/module_path.h"
#include "logic/text/number_text.h"
#include "logic/text/log_line.h"
#include "logic/text/text_helpers.h"

namespace lumero {
namespace {

struct ReplaceCase {
  std::string text, what, with, expected;
};

TEST(ReplaceAll, ReplacesEveryOccurrenceWithoutSearchingInsertedText) {
  const ReplaceCase cases[] = {
      {"/opt/tools/Lumero.exe", ".exe", ".cfg", "/opt/tools/Lumero.cfg"},
      {"/opt/tools/lumero", ".exe", ".cfg", "/opt/tools/lumero"},
      {"/a.exe/b.exe", ".exe", ".cfg", "/a.cfg/b.cfg"},
      {"/opt/Lumero.EXE", ".exe", ".cfg", "/opt/Lumero.EXE"},
      {"aaa", "a", "aa", "aaaaaa"},
      {"abc", "", "x", "abc"},
      {"abc", "b", "b", "abc"},
      {"abcabc", "abc", "", ""},
  };
  for (const ReplaceCase& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(ReplaceAll(text, c.what, c.with), c.expected) << c.text;
    EXPECT_EQ(text, c.text) << "the copy leaves its argument";
    ReplaceAllInPlace(text, c.what, c.with);
    EXPECT_EQ(text, c.expected) << c.text;
  }
}

TEST(LogLine, IsOneLineAndCutWhenLong) {
  const QString ellipsis(QChar(0x2026));
  EXPECT_EQ(LogLine(QStringLiteral("Подключено к http://a")), QStringLiteral("Подключено к http://a"));
  EXPECT_EQ(LogLine(QStringLiteral("a\nb\r\nc\td\u2028e")), QStringLiteral("a b  c d e"));
  const QString longest(kMaxLogLineCharacters, u'x');
  EXPECT_EQ(LogLine(longest), longest);
  const QString megabyte = QStringLiteral("Подключено к http://") + QString(1 << 20, u'h') + QStringLiteral("\n/b");
  const QString cut = LogLine(megabyte);
  EXPECT_EQ(cut.size(), kMaxLogLineCharacters);
  EXPECT_TRUE(cut.startsWith(QStringLiteral("Подключено к http://hhh")));
  EXPECT_TRUE(cut.endsWith(QStringLiteral("hh") + ellipsis));
  // A character of two UTF-16 units at the cut is dropped whole.
  const QString pairs = QString(kMaxLogLineCharacters - 2, u'x') + QStringLiteral("\U0001F600\U0001F600");
  EXPECT_EQ(LogLine(pairs), QString(kMaxLogLineCharacters - 2, u'x') + ellipsis);
}

// A box fits the screen whatever it is told: its title on one short line, its
// text within so many characters and lines, the whole text among the details
// where it was cut and the box has none of its own.
TEST(BoundedBox, KeepsTitleTextAndDetailsWithinTheirBounds) {
  const QString ellipsis(QChar(0x2026));
  const QString reason = QStringLiteral("Error code 407:\nHTTP status 407: ") + QString(100000, u'r');
  QStringList lines;
  for (int i = 1; i <= 40; ++i) lines << QStringLiteral("line %1").arg(i);
  const QString manyLines = lines.join(u'\n');
  const QString firstLines = QStringList(lines.mid(0, kMaxBoxTextLines)).join(u'\n') + ellipsis;
  const struct {
    const char* what;
    QString title, text, details;
    BoxTexts shown;
  } cases[] = {
      {"within the bounds", QStringLiteral("Lumero"), QStringLiteral("Нет связи.\nПовторить?"), {},
       {QStringLiteral("Lumero"), QStringLiteral("Нет связи.\nПовторить?"), {}}},
      {"a long reason", QStringLiteral("Connection Error"), reason, {},
       {QStringLiteral("Connection Error"), reason.left(kMaxBoxTextCharacters - 1) + ellipsis,
        reason.left(kMaxBoxDetailsCharacters - 1) + ellipsis}},
      {"many lines", QStringLiteral("Lumero"), manyLines, {}, {QStringLiteral("Lumero"), firstLines, manyLines}},
      {"cut, with details of its own", QStringLiteral("Lumero"), manyLines, QStringLiteral("whole values"),
       {QStringLiteral("Lumero"), firstLines, QStringLiteral("whole values")}},
      {"a long title over lines", QStringLiteral("a\nb") + QString(500, u't'), QStringLiteral("x"), {},
       {(QStringLiteral("a b") + QString(500, u't')).left(kMaxBoxValueCharacters - 1) + ellipsis, QStringLiteral("x"),
        {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const BoxTexts shown = BoundedBox(c.title, c.text, c.details);
    EXPECT_EQ(shown.title, c.shown.title);
    EXPECT_EQ(shown.text, c.shown.text);
    EXPECT_EQ(shown.details, c.shown.details);
  }
}

// Where its screen holds fewer lines or characters: any fewer, never more
// than the bounds, the whole text among the details.
TEST(BoundedBox, KeepsFewerLinesAndCharactersWhereTheScreenHoldsLess) {
  const QString ellipsis(QChar(0x2026));
  QStringList lines;
  for (int i = 1; i <= 40; ++i) lines << QStringLiteral("line %1").arg(i);
  const QString text = lines.join(u'\n');
  for (int kept : {1, 2, 7, kMaxBoxTextLines, kMaxBoxTextLines + 10}) {
    SCOPED_TRACE(kept);
    const BoxTexts shown = BoundedBox(QStringLiteral("Lumero"), text, {}, kept);
    EXPECT_EQ(shown.text, QStringList(lines.mid(0, std::min(kept, kMaxBoxTextLines))).join(u'\n') + ellipsis);
    EXPECT_EQ(shown.details, text);
  }
  const BoxTexts cut = BoundedBox(QStringLiteral("Lumero"), text, QStringLiteral("own"), 1, 5);
  EXPECT_EQ(cut.text, QStringLiteral("line") + ellipsis);
  EXPECT_EQ(cut.details, QStringLiteral("own"));
  EXPECT_EQ(BoundedBox(QStringLiteral("Lumero"), QStringLiteral("short"), {}, 1, 40).text, QStringLiteral("short"));
}

TEST(XmlUnescape, UndoesThePredefinedEntitiesAmpersandFirst) {
  const std::pair<std::string, std::string> cases[] = {
      {"a &amp; b &lt;c&gt;", "a & b <c>"},
      {"&quot;x&quot; &apos;y&apos;", "\"x\" 'y'"},
      {"&amp;lt;", "<"},
      {"&amp;amp;", "&amp;"},  // one step undoes one level; what a step inserts is not searched again
      {"&#60;&#x3C;&nbsp;", "&#60;&#x3C;&nbsp;"},
      {"no entities", "no entities"},
  };
  for (const auto& [text, expected] : cases) {
    std::string value = text;
    XmlUnescape(value);
    EXPECT_EQ(value, expected) << text;
  }
}

TEST(ToLower, ChangesOnlyLatinCapitalsInPlaceOrInACopy) {
  // "ПАРДЕКС" in Windows-1251: capital Cyrillic letters must stay as they are.
  const std::string text = "PARDEX.EXE 42_!\xCF\xC0\xD0\xC4\xC5\xCA\xD1";
  const std::string lowered = "pardex.exe 42_!\xCF\xC0\xD0\xC4\xC5\xCA\xD1";
  EXPECT_EQ(ToLower(text), lowered);
  std::string inPlace = text;
  ToLowerInPlace(inPlace);
  EXPECT_EQ(inPlace, lowered);
}

TEST(ReadLong, ReadsLikeAtolAndSaturates) {
  const std::pair<std::string, long> cases[] = {
      {"42", 42},       {"  \t\n42abc", 42}, {"-7", -7},       {"+5", 5},
      {"abc", 0},       {"", 0},             {"- 3", 0},       {"12 34", 12},
      {"99999999999999999999", LONG_MAX},    {"-99999999999999999999", LONG_MIN},
      {"9223372036854775807", LONG_MAX},     {"-9223372036854775808", LONG_MIN},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(ReadLong(text), expected) << text;
}

TEST(Base64Text, EncodesStandardBase64WithoutLineBreaks) {
  EXPECT_EQ(Base64EncodeString(""), "");
  EXPECT_EQ(Base64EncodeString("Man"), "TWFu");
  EXPECT_EQ(Base64EncodeString("Ma"), "TWE=");
  const std::string long_text(200, 'x');
  const std::string encoded = Base64EncodeString(long_text);
  EXPECT_EQ(encoded.find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(Base64Decode(encoded), long_text);
}

TEST(Base64Text, EveryDecoderUndoesTheEncoder) {
  EXPECT_EQ(Base64Decode(""), "");
  EXPECT_EQ(Base64DecodeAnsi(""), "");
  EXPECT_EQ(Base64DecodeUnicode(QString()), QString());
  EXPECT_EQ(Base64Decode(Base64EncodeString("login:pass")), "login:pass");
  EXPECT_EQ(Base64DecodeAnsi(Base64EncodeString("login:pass")), "login:pass");
  EXPECT_EQ(Base64DecodeUnicode(QString::fromStdString(Base64EncodeString("login:pass"))), QString("login:pass"));
}

TEST(Base64Text, OnlyTheRawDecoderKeepsBytesAfterAZeroByte) {
  const std::string with_zero("ab\0cd", 5);
  ASSERT_EQ(Base64EncodeString(with_zero), "YWIAY2Q=");
  EXPECT_EQ(Base64Decode("YWIAY2Q="), with_zero);
  EXPECT_EQ(Base64DecodeAnsi("YWIAY2Q="), "ab");
  EXPECT_EQ(Base64DecodeUnicode(QStringLiteral("YWIAY2Q=")), QStringLiteral("ab"));
}

TEST(Base64Text, CyrillicPasswordTravelsAsWindows1251Bytes) {
  // The test runs with the ANSI code page set to 1251.
  const QString password = QStringLiteral("пароль");
  const std::string encoded = Base64EncodeString(QStringToAnsi(password));
  EXPECT_EQ(encoded, "7+Dw7uv8");
  EXPECT_EQ(Base64DecodeUnicode(QString::fromStdString(encoded)), password);
}

TEST(ModulePath, ProgramPathSplitsIntoFolderAndName) {
  const std::string path = GetModulePath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front(), '/');
  EXPECT_EQ(GetModuleName(), "lumero_helpers_tests");
  EXPECT_EQ(GetModuleDir().back(), '/');
  EXPECT_EQ(GetModuleDir() + GetModuleName(), path);
  EXPECT_EQ(access((GetModuleDir() + "lumero_helpers_tests").c_str(), X_OK), 0);
}

TEST(ModulePath, LoadedLibraryIsFoundByItsHandle) {
  void* library = dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(GetModuleName(library), "libz.so.1");
  EXPECT_EQ(GetModulePath(library).front(), '/');
  dlclose(library);
}

TEST(ModulePath, PathWithoutSeparatorIsItsOwnFolderWithoutName) {
  EXPECT_EQ(DirectoryOfPath("lumero"), "lumero");
  EXPECT_EQ(NameOfPath("lumero"), "");
  EXPECT_EQ(DirectoryOfPath("/opt/x/lumero"), "/opt/x/");
  EXPECT_EQ(NameOfPath("/opt/x/lumero"), "lumero");
  EXPECT_EQ(DirectoryOfPath(""), "");
}

TEST(TerminateProcessById, EndsARunningProcessAndRefusesAGoneOne) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    for (;;) pause();
  }
  const auto id = static_cast<unsigned long>(child);
  const std::string program = ProcessProgram(id);
  EXPECT_EQ(program, ProcessProgram(static_cast<unsigned long>(getpid()))) << "a fork runs this test program";
  EXPECT_TRUE(TerminateProcessById(id, program));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  // Reaped: the id names no process now (ids are not reused this quickly).
  EXPECT_FALSE(TerminateProcessById(id, program));
  EXPECT_FALSE(TerminateProcessById(0, program));
  EXPECT_FALSE(TerminateProcessById(static_cast<unsigned long>(INT_MAX) + 1, program));
}

// A child of this test program that turns into another program under the
// same id when told, as a process that took the id of one that ended would be
// another; ended with the object.
class TurningChild {
 public:
  TurningChild() {
    if (pipe(go_) != 0) return;
    id_ = fork();
    if (id_ == 0) {
      char c = 0;
      if (read(go_[0], &c, 1) == 1) execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
      _exit(127);
    }
    found = ProcessProgram(Id());
  }
  ~TurningChild() {
    if (id_ > 0) {
      kill(id_, SIGKILL);
      waitpid(id_, nullptr, 0);
    }
    close(go_[0]);
    close(go_[1]);
  }
  unsigned long Id() const { return static_cast<unsigned long>(id_); }
  // Returns the program it runs then, once that is no longer the one found.
  std::string Turn() {
    EXPECT_EQ(write(go_[1], "x", 1), 1);
    std::string now = found;
    for (int i = 0; i < 1000 && now == found; ++i) {
      usleep(10000);
      now = ProcessProgram(Id());
    }
    EXPECT_NE(now, found) << "the child did not start the other program";
    return now;
  }
  bool Running() const { return waitpid(id_, nullptr, WNOHANG) == 0; }

  std::string found;  // the program it ran when it was made

 private:
  int go_[2] = {-1, -1};
  pid_t id_ = -1;
};

// Whether the child turns before the call or at the call's hook, the other
// program is left alone: its program is read after the hook.
TEST(TerminateProcessById, AnIdThatRunsAnotherProgramThanTheOneFoundIsLeftAlone) {
  for (const bool afterTaken : {false, true}) {
    SCOPED_TRACE(afterTaken ? "turned after the process was taken" : "turned before the call");
    TurningChild child;
    ASSERT_FALSE(child.found.empty());
    std::string now;
    if (!afterTaken) now = child.Turn();
    EXPECT_FALSE(TerminateProcessById(child.Id(), child.found, [&] {
      if (afterTaken) now = child.Turn();
    }));
    EXPECT_TRUE(child.Running()) << "the other program still runs";
    EXPECT_TRUE(TerminateProcessById(child.Id(), now));
  }
}

// A child of this test program that waits to be killed, made under the id
// given (the right to choose ids is needed: -1 with errno EPERM without it).
pid_t ChildUnderId(pid_t id) {
  pid_t ids[] = {id};
  clone_args args{};
  args.exit_signal = SIGCHLD;
  args.set_tid = reinterpret_cast<std::uint64_t>(ids);
  args.set_tid_size = 1;
  const long child = ::syscall(SYS_clone3, &args, sizeof args);
  if (child == 0) {
    for (;;) ::pause();
  }
  return static_cast<pid_t>(child);
}

// Ends a child and waits for it: its id is free again afterwards.
void EndChild(pid_t child) {
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

// The process found ends after the call took it, and another copy of the same
// program takes its id before the program is checked: only a signal sent to
// the process taken (not to whatever holds the id) leaves the copy alone, and
// it does so wherever the call puts its hook.
TEST(TerminateProcessById, ACopyThatTookTheIdOfTheProcessTakenIsLeftAlone) {
  // Ids are given out in turn, so an id just freed is free for the choosing.
  const pid_t probe = ::fork();
  ASSERT_GE(probe, 0);
  if (probe == 0) {
    for (;;) ::pause();
  }
  EndChild(probe);
  pid_t found = ChildUnderId(probe);
  if (found < 0 && errno == EPERM) GTEST_SKIP() << "choosing a process id needs the right to (root here)";
  ASSERT_EQ(found, probe) << std::strerror(errno);
  const auto id = static_cast<unsigned long>(found);
  const std::string program = ProcessProgram(id);
  ASSERT_FALSE(program.empty());

  pid_t copy = -1;
  const bool ended = TerminateProcessById(id, program, [&] {
    EndChild(found);
    found = -1;
    copy = ChildUnderId(static_cast<pid_t>(id));
  });
  if (found > 0) EndChild(found);
  ASSERT_EQ(copy, static_cast<pid_t>(id)) << "the hook did not run, or the id was not free again";
  EXPECT_FALSE(ended);
  EXPECT_EQ(ProcessProgram(id), program);
  int status = 0;
  EXPECT_EQ(::waitpid(copy, &status, WNOHANG), 0) << "the copy under the same id still runs";
  EXPECT_TRUE(TerminateProcessById(id, program));
  ASSERT_EQ(::waitpid(copy, &status, 0), copy);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

}  // namespace
}  // namespace lumero
