#pragma once
// An address the program connects to, read by libcurl's URL parser. The
// parsed handle is what a request hands to the transfer (request.h), so the
// host and port checked and shown here are the ones connected to: no second
// reading of the text anywhere.
//
// Two forms: a server address as users write it in servers.xml,
// [http[s]://]host[:port][/path], and a web host, host[:port]. The host is a
// name, an IPv4 address or an IPv6 address in brackets.

#include <memory>
#include <string>
#include <string_view>

namespace lumero::platform::http {

struct parsed_url;

class address {
 public:
  // No address: a request for it fails at once.
  address() = default;

  bool secure() const noexcept { return secure_; }
  // As libcurl reads it; an IPv6 address without its brackets, its zone as
  // "%25" and the zone's name.
  const std::string& host() const noexcept { return host_; }
  int port() const noexcept { return port_; }
  // Without the leading '/'.
  const std::string& path() const noexcept { return path_; }

  // libcurl's parse, for the request layer; null for no address.
  const std::shared_ptr<const parsed_url>& url() const noexcept { return url_; }

 private:
  friend struct address_reader;
  bool secure_ = false;
  std::string host_;
  int port_ = 0;
  std::string path_;
  std::shared_ptr<const parsed_url> url_;
};

enum class address_problem {
  none,
  scheme,       // a scheme other than http or https (file:, ftp:, ...)
  slashes,      // "http:" or "https:" without the "//" after it
  credentials,  // a user name or password ('@' anywhere in the address)
  host,         // no host libcurl can read
  port,         // a port that is not plain digits from 1 to 65535
  query,        // a '?' or '#': what follows is no part of the host, port or path
  path,         // a web host with more than host[:port]
  unreadable,   // anything else libcurl refuses
};

struct parsed_address {
  address where;  // no address unless problem is none
  address_problem problem = address_problem::none;
  // Why the address cannot be used, in words; empty for none.
  std::string reason;
};

// A server address. Blanks around it are ignored, the scheme is matched
// without regard to case, and without one the address is plain HTTP. A colon
// without a number keeps the scheme's default port.
parsed_address parse_address(std::string_view text);

// A web host: host[:port], plain HTTP, port 80 by default.
parsed_address parse_web_host(std::string_view text);

// An address made from its parts, read by the same parser; refused when
// libcurl reads another host or port from them.
parsed_address address_of(bool secure, std::string_view host, int port);

// A refused address as it may be shown: nothing before the last '@' but an
// http or https scheme (a user name and password), and of one whose port was
// refused nothing past its host (such a "port" may be the rest of a password).
std::string shown_address(std::string_view text, address_problem problem);

}  // namespace lumero::platform::http
