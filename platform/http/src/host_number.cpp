/*
 * Reads hosts the way the URL standard reads IPv4 numbers. parts_of splits a host at every dot,
 * and number_of reads one part in hex, octal or decimal. ends_in_number uses them to tell whether
 * a host would be taken for an address, and ipv4_of joins the parts into dotted decimal.
 * is_ipv4_compatible checks an IPv6 text through inet_pton alone.
 */
#include "host_number.h"

#include <arpa/inet.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <vector>

namespace lumero::platform::http {

namespace {

// Always gives at least one part: "" gives one empty part, and "a..b" gives an empty middle one.
std::vector<std::string_view> parts_of(std::string_view host) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t dot = host.find('.');
    parts.push_back(host.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    host.remove_prefix(dot + 1);
  }
}

// A trailing empty label (the host ends with a dot) is no part of the number.
void drop_trailing_empty(std::vector<std::string_view>& parts) {
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
}

// The URL standard's IPv4 number: "0x" and hex digits, '0' and octal digits,
// or decimal digits; "0x" alone is 0. Values past 2^32 are held at 2^32, which
// no part may reach.
std::optional<std::uint64_t> number_of(std::string_view text) {
  if (text.empty()) return std::nullopt;
  unsigned radix = 10;
  // A leading '0' with more after it means octal: "010" is 8, "08" fails on its 8, and "0" alone
  // stays decimal.
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    radix = 16;
    text.remove_prefix(2);
  } else if (text.size() >= 2 && text[0] == '0') {
    radix = 8;
    text.remove_prefix(1);
  }
  constexpr std::uint64_t beyond = std::uint64_t{1} << 32;
  std::uint64_t value = 0;
  for (const char c : text) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9')
      digit = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      digit = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      digit = static_cast<unsigned>(c - 'A' + 10);
    else
      return std::nullopt;
    if (digit >= radix) return std::nullopt;
    value = value * radix + digit;
    // Holding at 2^32 keeps value*radix from overflowing on long inputs, and the held value still
    // marks the part too large.
    if (value > beyond) value = beyond;
  }
  return value;
}

}  // namespace

bool ends_in_number(std::string_view host) {
  std::vector<std::string_view> parts = parts_of(host);
  // An empty host, or "." alone, has no last label to read.
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  bool hex = !last.empty() && last.front() >= '0' && last.front() <= '9';
  for (const char c : last) hex = hex && std::isxdigit(static_cast<unsigned char>(c)) != 0;
  return hex || number_of(last).has_value();
}

std::optional<std::string> ipv4_of(std::string_view host) {
  std::vector<std::string_view> parts = parts_of(host);
  drop_trailing_empty(parts);
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (const std::string_view part : parts) {
    const std::optional<std::uint64_t> number = number_of(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  // The last part fills the bytes the others leave.
  const std::uint64_t room = std::uint64_t{1} << (8 * (5 - numbers.size()));
  // With n parts the last one fills 5-n bytes. "127.1" gives room 2^24 and reads as 127<<24 plus
  // 1, so 127.0.0.1. A lone part has room 2^32, which the held value of "4294967296" reaches.
  if (numbers.back() >= room) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  std::string dotted;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!dotted.empty()) dotted += '.';
    dotted += std::to_string((address >> shift) & 0xFF);
  }
  return dotted;
}

bool is_ipv4_compatible(std::string_view ipv6) {
  // The zone after '%' is cut off first, since inet_pton takes none.
  const std::string address(ipv6.substr(0, ipv6.find('%')));
  std::array<unsigned char, 16> bytes{};
  if (inet_pton(AF_INET6, address.c_str(), bytes.data()) != 1) return false;
  for (std::size_t i = 0; i < 12; ++i)
    if (bytes[i] != 0) return false;
  // :: and ::1 are addresses of their own.
  return bytes[12] != 0 || bytes[13] != 0 || bytes[14] != 0 || bytes[15] > 1;
}

}  // namespace lumero::platform::http
