#pragma once
// A server address as users write it: [http[s]://]host[:port][/path], the
// host a name, an IPv4 address or an IPv6 address in brackets.

#include <string>
#include <string_view>

namespace lumero::platform::http {

struct address {
  bool secure = false;
  std::string host;  // an IPv6 address without its brackets
  int port = 80;
  std::string path;  // without the leading '/'
};

enum class address_problem {
  none,
  scheme,       // a scheme other than http or https (file:, ftp:, ...)
  credentials,  // a user name or password before an '@'
  host,         // no host, or an unclosed '['
  port,         // a port outside 1-65535
};

struct parsed_address {
  address where;
  address_problem problem = address_problem::none;
};

// Blanks around the text are ignored. The scheme is matched without regard
// to case; without one the address is plain HTTP. A port is looked for only
// before the first '/', read up to its first non-digit; "host:" without a
// number keeps the scheme's default port, one outside 1-65535 is refused. Any
// '@' in the address counts as credentials: a password is never taken for a
// host or path.
parsed_address parse_address(std::string_view text);

// The address as it may be shown: everything before the last '@' (user name
// and password) is left out but an http or https scheme.
std::string shown_address(std::string_view text);

// Why an address cannot be used, in words; empty for none.
std::string address_problem_text(address_problem problem);

}  // namespace lumero::platform::http
