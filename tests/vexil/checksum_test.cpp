/*
 * Checks crc32 and adler against fixed values for the text "123456789" and for empty input, and
 * checks sizeof_type against a table of sizes for each of the 15 type indexes.
 */
#include "vexil/checksum.h"

#include <gtest/gtest.h>

namespace {

TEST(Checksum, KnownValues) {
  const char text[] = "123456789";
  EXPECT_EQ(vexil::checksum::crc32(text, 9), 0xCBF43926u);
  EXPECT_EQ(vexil::checksum::adler(reinterpret_cast<const unsigned char*>(text), 9), 0x091E01DEu);
  // Zero length gives 0 from crc32 but 1 from adler, which also accepts a null pointer when the
  // length is 0.
  EXPECT_EQ(vexil::checksum::crc32(text, 0), 0u);
  EXPECT_EQ(vexil::checksum::adler(nullptr, 0), 1u);
}

TEST(Checksum, TypeSizes) {
  const unsigned sizes[15] = {1, 1, 1, 2, 2, 4, 4, 8, 8, 4, 8, 0, 0, 4, 4};
  for (unsigned kind = 0; kind < 15; ++kind)
    EXPECT_EQ(vexil::sizeof_type(static_cast<vexil::typeindex>(kind)), sizes[kind]) << kind;
}

}  // namespace
