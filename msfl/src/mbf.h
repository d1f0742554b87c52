// Microsoft Binary Format single-precision numbers, the number format of every
// field of MetaStock price files and of the MASTER dates.
#pragma once

#include <cstdint>
#include <optional>

namespace msfl::mbf {

// The value of four MBF bytes as stored (little-endian). Never NaN or infinite;
// exponents too small for a normal float give 0.
float ToFloat(const std::uint8_t* bytes);

// The MBF form of value; nullopt for NaN, infinities and magnitudes beyond MBF's range.
// Subnormal floats become 0.
std::optional<std::uint32_t> FromFloat(float value);

// Stores a value FromFloat accepted as four little-endian bytes.
void Store(std::uint32_t mbf, std::uint8_t* bytes);

// A float read from a file as an int, with values outside int range as 0.
std::int32_t ToInt(float value);

}  // namespace msfl::mbf
