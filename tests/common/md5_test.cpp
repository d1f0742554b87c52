// MD5 digests: the RFC 1321 suite, lengths around the padding boundary, and
// the raw and hexadecimal result forms.

#include "common/md5.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// Each case pairs an input with the uppercase hex digest that every text form of the API must
// give.
struct Vector {
  std::string input;
  const char* hex;
};

const Vector kVectors[] = {
    // RFC 1321, appendix A.5.
    {"", "D41D8CD98F00B204E9800998ECF8427E"},
    {"a", "0CC175B9C0F1B6A831C399E269772661"},
    {"abc", "900150983CD24FB0D6963F7D28E17F72"},
    {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
    {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57EDF4A22BE3C955AC49DA2E2107B67A"},
    // 55 bytes still fit the length into the last block; 56 and 64 need another.
    {std::string(55, 'a'), "EF1772B6DFF9A122358552954AD0DF65"},
    {std::string(56, 'a'), "3B0C8AC703F828B04C6C197006D17218"},
    {std::string(64, 'a'), "014842D480B571495A4A0363793F7367"},
};

// Turns each two-digit hex pair into one byte, so 32 hex characters give the 16 raw bytes.
// std::stoi throws on text that is not hex.
std::string RawFromHex(const std::string& hex) {
  std::string raw;
  for (std::size_t i = 0; i < hex.size(); i += 2)
    raw.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return raw;
}

TEST(Md5Test, DigestsOfTheReferenceInputs) {
  orvane::CMD5 md5;
  for (const Vector& v : kVectors) {
    SCOPED_TRACE(v.input.size());
    // The third argument 1 asks for hex text and 0 for the raw bytes, as the checks below show.
    const char* hex = md5.Calc(v.input.data(), static_cast<unsigned>(v.input.size()), 1);
    ASSERT_NE(hex, nullptr);
    EXPECT_STREQ(hex, v.hex);
    // CalcText with mode 7 must give the same hex text.
    EXPECT_STREQ(md5.CalcText(v.input.data(), static_cast<unsigned>(v.input.size()), 7), v.hex);
    EXPECT_EQ(md5.CalcString(v.input, 1), v.hex);
    EXPECT_EQ(orvane::MD5String(v.input), v.hex);
    const char* raw = md5.Calc(v.input.data(), static_cast<unsigned>(v.input.size()), 0);
    ASSERT_NE(raw, nullptr);
    // The raw result is not text and may hold zeros, so exactly 16 bytes are taken.
    EXPECT_EQ(std::string(raw, 16), RawFromHex(v.hex));
  }
}

TEST(Md5Test, RawModeKeepsZeroBytes) {
  // The digest of "38" holds a zero byte at offset 6.
  const std::string expected = RawFromHex("A5771BCE93E200C36F7CD9DFD0E5DEAA");
  orvane::CMD5 md5;
  // Both the pointer form and CalcString in mode 0 must keep the zero byte instead of stopping at
  // it.
  EXPECT_EQ(std::string(md5.Calc("38", 2, 0), 16), expected);
  EXPECT_EQ(md5.CalcString("38", 0), expected);
}

TEST(Md5Test, NullDataGivesNull) {
  orvane::CMD5 md5;
  // Null data gives a null pointer even with length 0, not the digest of empty input, and Calc64
  // gives 0.
  EXPECT_EQ(md5.Calc(nullptr, 0, 1), nullptr);
  EXPECT_EQ(md5.Calc64(nullptr, 3), 0u);
}

TEST(Md5Test, EachObjectKeepsItsOwnResult) {
  orvane::CMD5 first;
  orvane::CMD5 second;
  // Both results are read only after both calls, so each object must keep its own result.
  const char* a = first.Calc("abc", 3, 1);
  const char* b = second.Calc("a", 1, 1);
  EXPECT_STREQ(a, "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_STREQ(b, "0CC175B9C0F1B6A831C399E269772661");
}

TEST(Md5Test, Calc64TakesTheFirstEightBytesAndMeasuresTexts) {
  orvane::CMD5 md5;
  // 90 01 50 98 3C D2 4F B0 read little-endian.
  EXPECT_EQ(md5.Calc64("abc", 3), 0xB04FD23C98500190ull);
  // With a length of -1, Calc64 measures the text itself, 3 bytes here, and gives the same value.
  EXPECT_EQ(md5.Calc64("abc", -1), 0xB04FD23C98500190ull);
}

class Md5FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The name joins the run's random seed and the test name, so separate tests and runs do not
    // share files.
    m_dir = std::filesystem::temp_directory_path() /
            ("md5_file_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(m_dir);
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  std::string Write(const std::string& name, const std::string& content) {
    const std::string path = (m_dir / name).string();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // Binary mode stores the content byte for byte, including zero bytes.
    std::fwrite(content.data(), 1, content.size(), file);
    std::fclose(file);
    return path;
  }

  std::filesystem::path m_dir;
};

TEST_F(Md5FileTest, DigestOfTheWholeContent) {
  std::string content = "message digest";
  // A zero byte inside the content checks that MD5File hashes the whole file instead of stopping
  // at the first zero.
  content.push_back('\0');
  content += std::string(100000, 'x');
  EXPECT_EQ(orvane::MD5File(Write("page.html", content)), orvane::MD5String(content));
  EXPECT_EQ(orvane::MD5File(Write("abc.txt", "abc")), "900150983CD24FB0D6963F7D28E17F72");
}

TEST_F(Md5FileTest, EmptyOrMissingFileGivesEmptyText) {
  // An empty file gives empty text, not the digest of empty input, just as a missing file does.
  EXPECT_EQ(orvane::MD5File(Write("empty", "")), "");
  EXPECT_EQ(orvane::MD5File((m_dir / "missing").string()), "");
}

}  // namespace
