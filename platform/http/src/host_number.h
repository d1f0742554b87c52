#pragma once
// Hosts written as numbers. The URL standard reads a host whose last label is
// a number (all digits, or "0x" and hex digits) as an IPv4 address, or as
// nothing at all; libcurl looks up what it cannot read as one through the
// resolver ("127.0.0.256", "4294967296", "127.0.0.1.1"). An IPv6 address in
// the deprecated IPv4-compatible form ("::127.0.0.1") names no IPv4 host,
// though it looks like one.

#include <optional>
#include <string>
#include <string_view>

namespace lumero::platform::http {

// Whether the host (ASCII, without brackets) looks like an IPv4 address: its
// last label, a trailing empty one aside, is a number as the URL standard
// reads one (digits; "0x" and hex digits; '0' and octal digits), or hex
// digits after a digit ("1e0", a number to other readers). No top-level
// domain begins with a digit.
bool ends_in_number(std::string_view host);

// The IPv4 address the URL standard reads the host as, in dotted decimal;
// nullopt where it reads none (a part too large, more than four parts, a part
// that is no number).
std::optional<std::string> ipv4_of(std::string_view host);

// Whether the IPv6 address (without brackets, a zone after '%' allowed) is an
// IPv4-compatible one: ::/96 other than :: and ::1.
bool is_ipv4_compatible(std::string_view ipv6);

}  // namespace lumero::platform::http
