// Reading a server address as users write it in servers.xml.

#include <gtest/gtest.h>

#include "platform/http/address.h"

namespace http = lumero::platform::http;
using http::address_problem;

TEST(Address, Forms) {
  struct row {
    const char* text;
    bool secure;
    int port;
    const char* host;
    const char* path;
  };
  const row rows[] = {
      {"https://H:8443/P/Q", true, 8443, "H", "P/Q"},
      {"http://H/X", false, 80, "H", "X"},
      {"H/X/Y", false, 80, "H", "X/Y"},                             // no scheme: plain HTTP
      {"HTTPS://Host.Example/p", true, 443, "Host.Example", "p"},  // scheme in capitals, host keeps its case
      {"https://H", true, 443, "H", ""},
      {"http://H:81", false, 81, "H", ""},
      {"http://H:/p", false, 80, "H", "p"},  // a colon without a number keeps the default port
      {"https://H:/p", true, 443, "H", "p"},
      {"http://H/a:99/b", false, 80, "H", "a:99/b"},  // a colon in the path is no port
      {"http://H:8080x/p", false, 8080, "H", "p"},    // the number ends at the first non-digit
      {"localhost:41001/broker", false, 41001, "localhost", "broker"},  // a host and port, not a scheme
      {"httpserver.local/x", false, 80, "httpserver.local", "x"},       // a host that begins like a scheme
      {"  http://H:81/p \r\n", false, 81, "H", "p"},                    // blanks around the entry
      {"http://[::1]:41002/broker", false, 41002, "::1", "broker"},
      {"https://[fe80::1%25eth0]/b", true, 443, "fe80::1%25eth0", "b"},
      {"[2001:db8::7]", false, 80, "2001:db8::7", ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    const http::parsed_address parsed = http::parse_address(r.text);
    EXPECT_EQ(parsed.problem, address_problem::none);
    EXPECT_EQ(parsed.where.secure, r.secure);
    EXPECT_EQ(parsed.where.port, r.port);
    EXPECT_EQ(parsed.where.host, r.host);
    EXPECT_EQ(parsed.where.path, r.path);
  }
}

TEST(Address, ThatCannotBeUsed) {
  struct row {
    const char* text;
    address_problem problem;
    const char* shown;
  };
  const row rows[] = {
      {"file:///etc/passwd", address_problem::scheme, "file:///etc/passwd"},
      {"ftp://127.0.0.1:41001/broker", address_problem::scheme, "ftp://127.0.0.1:41001/broker"},
      {"FILE:/etc/passwd", address_problem::scheme, "FILE:/etc/passwd"},
      {"mailto:x", address_problem::scheme, "mailto:x"},
      {"http://demo:S3cretPw@127.0.0.1:41001/broker", address_problem::credentials, "http://127.0.0.1:41001/broker"},
      {"https://demo@host/b", address_problem::credentials, "https://host/b"},
      {"demo:S3cretPw@host:80/b", address_problem::credentials, "host:80/b"},
      // A password with '/' or '@' in it is never mistaken for a host or path.
      {"http://demo:pa/ss@host/b", address_problem::credentials, "http://host/b"},
      {"http://demo:p@ss@host/b", address_problem::credentials, "http://host/b"},
      {"ftp://demo:pw@host/b", address_problem::credentials, "host/b"},
      {"a@b://c@host", address_problem::credentials, "host"},
      {"", address_problem::host, ""},
      {"http://", address_problem::host, "http://"},
      {"http://:81/b", address_problem::host, "http://:81/b"},
      {"http://[::1/b", address_problem::host, "http://[::1/b"},
      {"http://[::1]x/b", address_problem::host, "http://[::1]x/b"},
      // A port the user wrote is never swapped for another one.
      {"http://H:99999/p", address_problem::port, "http://H:99999/p"},
      {"http://H:65536/p", address_problem::port, "http://H:65536/p"},
      {"https://H:0/p", address_problem::port, "https://H:0/p"},
      {"http://[::1]:123456789012/b", address_problem::port, "http://[::1]:123456789012/b"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(http::parse_address(r.text).problem, r.problem);
    EXPECT_EQ(http::shown_address(r.text), r.shown);
    EXPECT_FALSE(http::address_problem_text(r.problem).empty());
    EXPECT_EQ(http::shown_address(r.text).find("S3cretPw"), std::string::npos);
  }
  EXPECT_EQ(http::shown_address(" http://H/p "), "http://H/p");
  EXPECT_TRUE(http::address_problem_text(address_problem::none).empty());
}

TEST(Address, HostAndPathOfAnyLength) {
  const std::string host(5000, 'h'), path(70000, 'p');
  const http::parsed_address parsed = http::parse_address("http://" + host + ":81/" + path);
  EXPECT_EQ(parsed.where.host, host);
  EXPECT_EQ(parsed.where.path, path);
  EXPECT_EQ(parsed.where.port, 81);
}
