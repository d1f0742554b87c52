/*
 * Runs two threads, each writing 200 messages through its own channel and its own file transport
 * into one shared log file. It then rebuilds the file as wide text and checks that each record
 * between channel: and the next blank line is one of the two exact records, and that all 400
 * arrived.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "fixtures.h"
#include "vexil/log/channel.h"
#include "vexil/log/file_transport.h"
#include "vexil/log/text_layer.h"

namespace {

using namespace vexil_log_test;

// Records of two channels on two threads, through two transports of one file,
// reach it whole, one after the other.
TEST(FileTransportThreads, RecordsOfSeveralWritersArriveWhole) {
  std::string pattern = (std::filesystem::temp_directory_path() / "vexil-log-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path folder = pattern;
  const std::string path = (folder / "threads.log").string();
  const vexil::wstring name(path.begin(), path.end());
  constexpr int kRecords = 200;
  {
    vexil::log::transports::file first(name, vexil::log::text_layer::instance());
    vexil::log::transports::file second(name, vexil::log::text_layer::instance());
    vexil::log::channel one(L"threads test channel 1"), two(L"threads test channel 2");
    one.inject(first);
    two.inject(second);
    // Each thread gets its own copy of the channel, which still writes to the transport injected
    // into the original.
    auto writer = [](vexil::log::channel channel, const wchar_t* text) {
      for (int i = 0; i < kRecords; ++i) channel.write(vexil::log::message(text, place()));
    };
    std::thread a(writer, one, L"from the first writer"), b(writer, two, L"from the second writer");
    a.join();
    b.join();
    one.eject(first);
    two.eject(second);
  }
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // Skips the first two bytes and joins each following pair of bytes, low byte first, into one
  // wide symbol.
  std::wstring text;
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
    text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  int records = 0;
  // A record runs from channel: to the next blank line; a record with no blank line after it fails
  // at once.
  for (std::size_t at = text.find(L"channel: "); at != std::wstring::npos; at = text.find(L"channel: ", at + 1)) {
    const std::size_t end = text.find(L"\r\n\r\n", at);
    ASSERT_NE(end, std::wstring::npos);
    const std::wstring record = text.substr(at, end - at);
    const bool whole = record == L"channel: threads test channel 1\r\nmessage: from the first writer" ||
                       record == L"channel: threads test channel 2\r\nmessage: from the second writer";
    EXPECT_TRUE(whole) << std::string(record.begin(), record.end());
    ++records;
  }
  // 2 × 200 = 400 whole records.
  EXPECT_EQ(records, 2 * kRecords);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace
