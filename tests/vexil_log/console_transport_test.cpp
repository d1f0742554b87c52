/*
 * Checks that the console transport writes each record as its layer text and a newline, encoded as
 * UTF-8, and adds escape sequences only when the descriptor is a terminal. write_records points
 * the console_output singleton at a given descriptor, sends one record of each kind through a
 * channel holding the transport, and then restores the previous descriptor. A pipe and a
 * pseudo-terminal receive the same records.
 */
#include "vexil/log/console_transport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include "fixtures.h"
#include "vexil/log/channel.h"

namespace {

using namespace vexil_log_test;

// A layer that gives the record's text as it stands.
class plain_layer final : public vexil::log::layer {
  void section(vexil::wstring&, section_type) override {}
  void stringize(vexil::wstring&, const vexil::debug::callstack&) override {}
  void stringize(vexil::wstring& out, const vexil::log::exception& r, vexil::wstring_ref) override { out += r.message(); }
  void stringize(vexil::wstring& out, const vexil::log::alert& r, vexil::wstring_ref) override { out += r.message(); }
  void stringize(vexil::wstring& out, const vexil::log::message& r, vexil::wstring_ref) override { out += r.text(); }
};

// read returns 0 at end of file, so the write end must be closed first or the loop blocks.
std::string drain(int descriptor) {
  std::string bytes;
  char buffer[4096];
  for (ssize_t got; (got = ::read(descriptor, buffer, sizeof buffer)) > 0;) bytes.append(buffer, got);
  return bytes;
}

class Console : public ::testing::Test {
 protected:
  void write_records(int descriptor) {
    // redirect returns the previous descriptor, given back afterwards so that later output goes
    // where it went before.
    const int previous = vexil::log::transports::console_output::instance().redirect(descriptor);
    vexil::log::channel channel(L"console test channel");
    channel.inject(output);
    // U+20AC must reach the output as its three UTF-8 bytes.
    channel.write(vexil::log::message(L"info \u20AC", place()));
    channel.write(vexil::log::alert(L"", L"warn", place(), vexil::log::severity_warning, nullptr));
    channel.write(vexil::log::alert(L"", L"err", place(), vexil::log::severity_error, nullptr));
    channel.write(vexil::log::alert(L"", L"panic", place(), vexil::log::severity_panic, nullptr));
    channel.write(vexil::log::exception(L"fault", place(), nullptr));
    channel.eject(output);
    vexil::log::transports::console_output::instance().redirect(previous);
  }
  plain_layer layer;
  vexil::log::transports::console output{layer};
};

TEST_F(Console, APipeGetsUtf8RecordsWithoutColours) {
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  write_records(pipe[1]);
  ::close(pipe[1]);
  EXPECT_EQ(drain(pipe[0]), "info \xE2\x82\xAC\nwarn\nerr\npanic\nfault\n");
  ::close(pipe[0]);
}

// A pseudo-terminal stands in for a console. Raw mode turns off output processing, such as
// changing \n into \r\n, so the master reads back exactly the bytes written.
TEST_F(Console, ATerminalGetsEachRecordInItsColourThenAReset) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  struct termios raw;
  ASSERT_EQ(::tcgetattr(terminal, &raw), 0);
  ::cfmakeraw(&raw);
  ASSERT_EQ(::tcsetattr(terminal, TCSANOW, &raw), 0);
  // The terminal side is closed after writing, so reading the master stops once the written bytes
  // are drained.
  write_records(terminal);
  ::close(terminal);
  std::string bytes;
  char buffer[4096];
  for (ssize_t got; (got = ::read(master, buffer, sizeof buffer)) > 0;) bytes.append(buffer, got);
  ::close(master);
  // Each record's text is wrapped in a severity escape before it and a reset after it, followed by
  // the newline; panic and the exception share one sequence.
  EXPECT_EQ(bytes,
            "\x1b[36minfo \xE2\x82\xAC\x1b[0m\n\x1b[33mwarn\x1b[0m\n\x1b[31merr\x1b[0m\n"
            "\x1b[91mpanic\x1b[0m\n\x1b[91mfault\x1b[0m\n");
}

}  // namespace
