#pragma once
// Byte images written as hex text: "CD AB 00" and so on; spaces and line breaks are ignored.

#include <cctype>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quillon::dbc::test {

inline std::string hex(std::string_view text) {
  std::string out;
  int high = -1;
  for (const char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::toupper(c) - 'A' + 10;
    if (v < 0 || v > 15) throw std::invalid_argument("not hex");
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<char>(high * 16 + v));
      high = -1;
    }
  }
  if (high >= 0) throw std::invalid_argument("odd hex");
  return out;
}

inline std::string zeros(std::size_t n) { return std::string(n, '\0'); }

// The first differing offset, for readable failures.
inline std::string first_difference(const std::string& a, const std::string& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (a[i] != b[i]) return "first difference at offset " + std::to_string(i);
  return a.size() == b.size() ? "equal" : "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
}

}  // namespace quillon::dbc::test
