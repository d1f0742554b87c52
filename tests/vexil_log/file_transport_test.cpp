/*
 * Checks the file transport against real files in a fresh temporary folder. Each test builds
 * transports for a path, feeds records through a channel, then reads the raw bytes back and
 * compares them with UTF-16LE text rendered by the same layers. The fixed environment pins the
 * clock and the host, so expected headers can be spelled out. Records reach a transport only
 * between inject and eject, and a transport's end writes its layer's closing section. Fork and
 * death tests check what stays on disk after a kill, a fault or a terminate.
 */
#include "vexil/log/file_transport.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>

#include "fixtures.h"
#include "platform/assertion_presenter.h"
#include "platform/file_system.h"
#include "vexil/log/channel.h"
#include "vexil/log/text_layer.h"
#include "vexil/log/xml_layer.h"
#include "vexil/runtime/exception.h"

namespace {

using namespace vexil_log_test;
using vexil::log::transports::file;

// Reads the whole file in binary mode; a file that cannot be opened yields an empty string, so a
// missing log fails the comparisons instead of throwing.
std::string bytes_of(const std::filesystem::path& where) {
  std::ifstream in(where, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The UTF-16LE bytes of a text of the Basic Multilingual Plane.
std::string utf16le(const std::wstring& text) {
  // Each wchar_t gives its low byte, then its high byte, so L'A' (0x41) becomes 0x41, 0x00; bits
  // above the sixteenth are dropped.
  std::string bytes;
  for (wchar_t symbol : text) {
    bytes.push_back(static_cast<char>(symbol & 0xFF));
    bytes.push_back(static_cast<char>((symbol >> 8) & 0xFF));
  }
  return bytes;
}

// The size check comes first so the offset text.size() - tail.size() can never wrap below zero.
bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The UTF-16LE byte order mark that a new, empty log file must start with.
const std::string kMark("\xFF\xFE", 2);

// Log files stay open for the life of the process, so every test uses names of its own.
class FileTransport : public ::testing::Test {
 protected:
  // mkdtemp replaces the trailing XXXXXX in place, so the pattern string itself becomes the folder
  // path; a failed ASSERT here stops the test before its body runs.
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "vexil-log-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder = pattern;
  }
  // Errors are ignored so cleanup never fails a test, even while log files are still held open by
  // the process.
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  // Widens each byte of the path to one wide symbol, the form the transport's constructor takes.
  vexil::wstring name(const std::string& file_name) const {
    const std::string text = (folder / file_name).string();
    return vexil::wstring(text.begin(), text.end());
  }
  std::filesystem::path folder;
  // Installed when constructed, so every rendered date and host is the fixed one; being declared
  // before the channel, it is built before it and destroyed after it.
  fixed_environment environment;
  vexil::log::channel channel{L"file transport test channel"};
};

// The opening section is written as soon as the transport is constructed, right after the mark;
// the closing section and the final </vexil_log> line appear only once the transport's scope ends.
TEST_F(FileTransport, ANewXmlLogIsMarkedUtf16AndClosedByTheTransportsEnd) {
  vexil::wstring open, close;
  vexil::log::xml_layer::instance().open_section(open);
  vexil::log::xml_layer::instance().close_section(close);
  {
    file output(name("new.xml"), vexil::log::xml_layer::instance());
    EXPECT_EQ(bytes_of(folder / "new.xml"), kMark + utf16le(str(open)));
  }
  const std::string bytes = bytes_of(folder / "new.xml");
  EXPECT_TRUE(ends_with(bytes, utf16le(str(close))));
  EXPECT_TRUE(ends_with(bytes, utf16le(L"</vexil_log>\r\n")));
}

// A file that already has content keeps it and gets the record appended with no mark, while the
// empty file is treated as new and gets the mark.
TEST_F(FileTransport, OnlyAnEmptyFileGetsTheMark) {
  std::ofstream(folder / "old.txt", std::ios::binary) << "old";
  std::ofstream(folder / "empty.txt", std::ios::binary).flush();
  {
    file old(name("old.txt"), vexil::log::text_layer::instance());
    file empty(name("empty.txt"), vexil::log::text_layer::instance());
    channel.inject(old);
    channel.inject(empty);
    channel.write(vexil::log::message(L"hi", place()));
    channel.eject(old);
    channel.eject(empty);
  }
  const std::string old = bytes_of(folder / "old.txt");
  EXPECT_EQ(old.rfind("old", 0), 0u);
  EXPECT_EQ(old.find(kMark), std::string::npos);
  EXPECT_TRUE(ends_with(old, utf16le(L"message: hi\r\n\r\n")));
  // The text layer's opening section is empty, so the record header, which starts with the fixed
  // date, follows the mark directly.
  EXPECT_EQ(bytes_of(folder / "empty.txt").rfind(kMark + utf16le(L"05.03.2012"), 0), 0u);
}

// The text transport opens the file first and writes the mark. The XML transport of the same name
// then adds its opening section and, at its end, its closing section to that same file. The later
// record, and the transport made after all the others ended, land in the same file without a
// second mark, because the file stays open.
TEST_F(FileTransport, TransportsOfOneNameShareTheFileWhichStaysOpen) {
  vexil::wstring open, close;
  vexil::log::xml_layer::instance().open_section(open);
  vexil::log::xml_layer::instance().close_section(close);
  auto text = std::make_unique<file>(name("shared.log"), vexil::log::text_layer::instance());
  {
    file xml(name("shared.log"), vexil::log::xml_layer::instance());
  }
  channel.inject(*text);
  channel.write(vexil::log::message(L"after", place()));
  channel.eject(*text);
  text.reset();
  file again(name("shared.log"), vexil::log::text_layer::instance());
  const std::string bytes = bytes_of(folder / "shared.log");
  EXPECT_EQ(bytes.rfind(kMark + utf16le(str(open) + str(close)), 0), 0u);
  EXPECT_TRUE(ends_with(bytes, utf16le(L"message: after\r\n\r\n")));
  // Searching from offset 2 skips the first mark, so any hit would be a second one.
  EXPECT_EQ(bytes.find(kMark, 2), std::string::npos);
}

// A path spelled differently but naming the same file is refused while the first transport holds
// it, and records written to the refused transport are dropped. With checks on, each refused
// construction shows one report: one after the first attempt, two after the second.
TEST_F(FileTransport, ASecondWriterOfTheSameFileIsRefusedForGood) {
  lumero::platform::recording_presenter presenter;
  lumero::platform::assertion_presenter* previous = lumero::platform::install_assertion_presenter(&presenter);
  file first(name("held.log"), vexil::log::text_layer::instance());
  const std::string other = (folder / "." / "held.log").string();  // another text, the same file
  const vexil::wstring other_name(other.begin(), other.end());
  {
    file refused(other_name, vexil::log::text_layer::instance());
    channel.inject(refused);
    channel.write(vexil::log::message(L"lost", place()));
    channel.eject(refused);
  }
  // Counted before the second attempt, so the report from each refused construction can be checked
  // on its own.
  const std::size_t reports = presenter.shown().size();
  // Once refused, the name stays refused.
  { file again(other_name, vexil::log::text_layer::instance()); }
  // Restored before any ASSERT can end the test early, so later tests see the previous presenter.
  lumero::platform::install_assertion_presenter(previous);
  // Reports exist only in builds with checks; without them a refusal is silent.
  if (VEXIL_CHECKS) {
    ASSERT_EQ(reports, 1u);
    EXPECT_NE(presenter.shown()[0].find(L"Can't open log file."), std::wstring::npos);
    EXPECT_NE(presenter.shown()[0].find(L"m_file"), std::wstring::npos);
    EXPECT_EQ(presenter.shown().size(), 2u);
  } else {
    EXPECT_TRUE(presenter.shown().empty());
  }
  EXPECT_EQ(bytes_of(folder / "held.log").find(utf16le(L"lost")), std::string::npos);
}

// Commits are counted by the platform file system. An info record leaves the count unchanged,
// while a warning and an error add one each, giving before + 2.
TEST_F(FileTransport, InfoRecordsAreLeftToTheCacheOthersAreCommitted) {
  file output(name("sync.log"), vexil::log::text_layer::instance());
  channel.inject(output);
  const unsigned long before = lumero::platform::fs::testing::commit_count();
  channel.write(vexil::log::message(L"info", place()));
  EXPECT_EQ(lumero::platform::fs::testing::commit_count(), before);
  channel.write(vexil::log::alert(L"", L"warn", place(), vexil::log::severity_warning, nullptr));
  channel.write(vexil::log::alert(L"", L"err", place(), vexil::log::severity_error, nullptr));
  EXPECT_EQ(lumero::platform::fs::testing::commit_count(), before + 2);
  channel.eject(output);
}

// The searched bytes are the symbol's two UTF-16 code units, each low byte first, then '!' with
// its zero high byte; they are spelled out because utf16le takes only one 16-bit unit per symbol.
TEST_F(FileTransport, SymbolsAboveTheBasicPlaneAreWrittenAsSurrogatePairs) {
  {
    file output(name("emoji.log"), vexil::log::text_layer::instance());
    channel.inject(output);
    channel.write(vexil::log::message(L"\U0001F600!", place()));
    channel.eject(output);
  }
  EXPECT_NE(bytes_of(folder / "emoji.log").find(std::string("\x3D\xD8\x00\xDE!\x00", 6)), std::string::npos);
}

// The child writes an error record, which is committed at once, then kills itself with SIGKILL so
// no destructor or handler runs; the parent checks that the record still ends the file.
TEST_F(FileTransport, ACrashedProcessLeavesItsSyncedRecords) {
  const std::filesystem::path log = folder / "crash.log";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    file output(name("crash.log"), vexil::log::text_layer::instance());
    channel.inject(output);
    channel.write(vexil::log::alert(L"", L"last words", place(), vexil::log::severity_error, nullptr));
    ::kill(::getpid(), SIGKILL);  // nothing of the process runs after this
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Confirms the child died by the signal rather than reaching _exit.
  ASSERT_TRUE(WIFSIGNALED(status));
  const std::string bytes = bytes_of(log);
  EXPECT_TRUE(ends_with(bytes, utf16le(L"situation: last words\r\ntrace: at \"f(const bool)\", file "
                                       L"\"C:\\src\\trigger.h\": line 45\r\n\r\n")));
}

// The child's own report, made after the fault handlers: whether a commit
// happened after the last record (only write(2), it runs in a signal handler).
unsigned long g_commits_after_last_record = 0;
// Runs in the dying child. The verdict is "[flushed on fault]" only when the commit count has
// passed the value saved after the info record, and the death test's stderr pattern requires that
// verdict.
void report_fault_flush() {
  const char* verdict = lumero::platform::fs::testing::commit_count() > g_commits_after_last_record
                            ? "[flushed on fault]"
                            : "[not flushed]";
  (void)!::write(STDERR_FILENO, verdict, std::strlen(verdict));
}

// Writes through a null pointer to raise a real fault. volatile keeps the store from being
// removed, noinline keeps it a separate call, and the sanitizer exclusions keep the address and
// undefined-behaviour sanitizers from handling the null write themselves.
__attribute__((noinline, no_sanitize("address", "undefined"))) void fault() {
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;
}

using FileTransportDeathTest = FileTransport;

// A fault runs in a signal handler: the files are synced there, but no closing
// section is built, so the XML log ends with its last record.
TEST_F(FileTransportDeathTest, AFaultSyncsTheLogAndLeavesOutTheClosingSection) {
  // EXPECT_EXIT runs the block in a child process, so the global set there and the open log belong
  // to the child; the parent only reads the file afterwards. The info record is not committed on
  // write, so the "[flushed on fault]" output shows that the fault path committed it.
  const vexil::wstring log = name("fault.xml");
  const std::wstring last = L"\t\t<situation>last words</situation>\r\n";
  EXPECT_EXIT(
      {
        file output(log, vexil::log::xml_layer::instance());
        channel.inject(output);
        vexil::log::alert record(L"", L"last words", place(), vexil::log::severity_info, nullptr);
        channel.write(record);  // info: left to the cache
        g_commits_after_last_record = lumero::platform::fs::testing::commit_count();
        vexil::abnormal::filter report(&report_fault_flush);
        fault();
      },
      ::testing::ExitedWithCode(1), "\\[flushed on fault\\]");
  // The file ends with the info record's closing tag and has no close element, because no closing
  // section is built in the signal handler.
  const std::string bytes = bytes_of(folder / "fault.xml");
  EXPECT_NE(bytes.find(utf16le(last)), std::string::npos);
  EXPECT_TRUE(ends_with(bytes, utf16le(L"\t</info>\r\n")));
  EXPECT_EQ(bytes.find(utf16le(L"<close")), std::string::npos);
}

// The run-time's terminate is no signal: there the closing section is written.
TEST_F(FileTransportDeathTest, TerminateWritesTheClosingSection) {
  const vexil::wstring log = name("terminate.xml");
  // std::terminate raises no signal. The block must exit with code 1, and the file must end with
  // the XML layer's closing line, which shows that the closing section was written.
  EXPECT_EXIT(
      {
        file output(log, vexil::log::xml_layer::instance());
        channel.inject(output);
        channel.write(vexil::log::message(L"before the end", place()));
        std::terminate();
      },
      ::testing::ExitedWithCode(1), "");
  const std::string bytes = bytes_of(folder / "terminate.xml");
  EXPECT_NE(bytes.find(utf16le(L"<message>before the end</message>")), std::string::npos);
  EXPECT_TRUE(ends_with(bytes, utf16le(L"</vexil_log>\r\n")));
}

}  // namespace
