/*
 * Tests the MBF conversions: ToFloat reads four stored bytes, FromFloat gives an optional value
 * that Store writes back as bytes, and ToInt turns a float into an integer. Known pairs must
 * convert both ways, sampled normal floats must survive FromFloat, Store and ToFloat unchanged,
 * and input out of range must be refused or come out as zero or a finite value.
 */
#include "mbf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace msfl {
namespace {

// A float and the four bytes that hold it in a file; Store must reproduce those bytes exactly.
struct Vector {
  float value;
  std::uint8_t bytes[4];
};

// Checked against files written by the vendor's software.
const Vector kVectors[] = {
    {0.0f, {0x00, 0x00, 0x00, 0x00}},     {1.0f, {0x00, 0x00, 0x00, 0x81}},
    {-1.0f, {0x00, 0x00, 0x80, 0x81}},    {0.5f, {0x00, 0x00, 0x00, 0x80}},
    {100.0f, {0x00, 0x00, 0x48, 0x87}},   {12.34f, {0xA4, 0x70, 0x45, 0x84}},
    {1131115.0f, {0x58, 0x13, 0x0A, 0x95}}, {90500.0f, {0x00, 0xC2, 0x30, 0x91}},
    {970923.0f, {0xB0, 0x0A, 0x6D, 0x94}},  {1111227.0f, {0xD8, 0xA5, 0x07, 0x95}},
};

TEST(Mbf, KnownValuesConvertBothWays) {
  for (const Vector& v : kVectors) {
    EXPECT_EQ(v.value, mbf::ToFloat(v.bytes)) << v.value;
    const auto mbf = mbf::FromFloat(v.value);
    // ASSERT rather than EXPECT, because the next line dereferences the optional.
    ASSERT_TRUE(mbf.has_value()) << v.value;
    std::uint8_t stored[4];
    mbf::Store(*mbf, stored);
    EXPECT_EQ(0, std::memcmp(stored, v.bytes, 4)) << v.value;
  }
}

TEST(Mbf, EveryNormalFloatSurvivesARoundTrip) {
  const float samples[] = {1e-30f, -3.5e-20f, 0.1f, 7718.84f, 16777217.0f, 1.0e38f, -1.7e38f,
                           std::numeric_limits<float>::min()};
  for (float f : samples) {
    std::uint8_t bytes[4];
    // Dereferenced unchecked: each sample must lie within range, so FromFloat has to give a value.
    mbf::Store(*mbf::FromFloat(f), bytes);
    EXPECT_EQ(f, mbf::ToFloat(bytes)) << f;
  }
}

TEST(Mbf, ValuesOutsideItsRangeAreRefusedOrZero) {
  EXPECT_FALSE(mbf::FromFloat(std::numeric_limits<float>::infinity()).has_value());
  EXPECT_FALSE(mbf::FromFloat(std::numeric_limits<float>::quiet_NaN()).has_value());
  EXPECT_FALSE(mbf::FromFloat(std::numeric_limits<float>::max()).has_value());  // exponent beyond MBF's
  // The smallest denormal is not refused but stored as zero, so value() succeeds and gives 0.
  EXPECT_EQ(0u, mbf::FromFloat(std::numeric_limits<float>::denorm_min()).value());
  const std::uint8_t tiny[4] = {0xFF, 0xFF, 0xFF, 0x02};  // would underflow a float
  EXPECT_EQ(0.0f, mbf::ToFloat(tiny));
  const std::uint8_t huge[4] = {0xFF, 0xFF, 0x7F, 0xFF};
  EXPECT_TRUE(std::isfinite(mbf::ToFloat(huge)));
  // Even this extreme stored value reads as finite, and ToInt of it gives 0.
  EXPECT_EQ(0, mbf::ToInt(mbf::ToFloat(huge)));
}

}  // namespace
}  // namespace msfl
