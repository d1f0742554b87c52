#pragma once
// An address the program connects to, read by libcurl's URL parser. The
// parsed handle is what a request hands to the transfer (request.h), so the
// host and port checked and shown here are the ones connected to: no second
// reading of the text anywhere.
//
// Two forms: a server address as users write it in servers.xml,
// [http[s]://]host[:port][/path], and a web host, host[:port]. The host is a
// name, an IPv4 address or an IPv6 address in brackets. Text is UTF-8: a name
// outside ASCII is converted by libcurl's IDN step (which reads the process's
// character encoding, UTF-8 under Qt) once, here, and used only when it stays
// the name as written (each label so written encoded as "xn--"); one that
// folds to another ASCII name ("１２７.１", "ｌｏｃａｌｈｏｓｔ", "127。0。0。1") is
// not. Nor is a name ending with a dot, which the resolver would look up,
// nor a host whose last label is a number but that is no IPv4 address
// written in full ("127.0.0.256", "4294967296", "127.0.0.1.1"), which the URL
// standard reads as no host and libcurl would look up as a name, nor an IPv6
// address in the deprecated IPv4-compatible form ("[::127.0.0.1]"), which
// names no IPv4 host.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace lumero::platform::http {

struct parsed_url;

class address {
 public:
  // No address: a request for it fails at once.
  address() = default;

  bool secure() const noexcept { return secure_; }
  // The host connected to, as libcurl reads it: a name written outside ASCII
  // as its IDN step converts it ("xn--" labels); an IPv6 address without its
  // brackets, its zone as "%25" and the zone's name.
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
  credentials,  // a user name or password ('@', U+FF20 or U+FE6B, or one of them in %XX, anywhere)
  host,         // no host libcurl can read, or one it reads otherwise than it is written
  port,         // a port that is not plain digits from 1 to 65535
  query,        // a '?' or '#': what follows is no part of the host, port or path
  path,         // a web host with more than host[:port]
  unreadable,   // anything else libcurl refuses
};

// Why a host cannot be used (problem host).
enum class host_fault {
  none,
  missing,          // no host libcurl can read
  read_otherwise,   // libcurl reads it as another text (detail): "10.1" as 10.0.0.1, "１２７.１" as 127.1
  unconvertible,    // a name outside ASCII that libcurl's IDN step cannot convert
  ends_with_dot,    // a name ending with a dot
  not_ipv4,         // its last label is a number, but it is no IPv4 address a.b.c.d
  ipv4_compatible,  // an IPv6 address ::a.b.c.d (other than :: and ::1)
};

struct parsed_address {
  address where;  // no address unless problem is none
  address_problem problem = address_problem::none;
  host_fault fault = host_fault::none;
  // What the reason names: the host libcurl reads (read_otherwise), or
  // libcurl's own words for an address it refuses (unreadable).
  std::string detail;
  // Why the address cannot be used, in English words for the libraries'
  // reports; empty for none.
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

// An address as it may be shown, blanks around it left out: of a refused one
// nothing before the last at sign (see credentials) but an http or https
// scheme, and of one whose port was refused nothing past its host (such a
// "port" may be the rest of a password). The text stays as written (UTF-8).
std::string shown_address(std::string_view text, address_problem problem);

// Where the host stands in a text shown_address gave: its first byte and its
// length (an IPv6 address with its brackets).
struct text_span {
  std::size_t at = 0, size = 0;
};
text_span host_in_shown(std::string_view shown);

// A name (or one of its labels) as libcurl's IDN step converts it for a
// transfer, each label outside ASCII as "xn--" and its encoding; nullopt
// where libcurl cannot convert it.
std::optional<std::string> name_as_sent(std::string_view name);

}  // namespace lumero::platform::http
