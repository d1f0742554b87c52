// Splitting a broker address into scheme, host, port and path.

#include <gtest/gtest.h>

#include "transport/broker_url.h"

using gelvo::transport::parse_broker_url;

TEST(BrokerUrl, Forms) {
  struct row {
    const char* url;
    bool secure;
    int port;
    const char* host;
    const char* path;
  };
  const row rows[] = {
      {"https://H:8443/P/Q", true, 8443, "H", "P/Q"},
      {"http://H/X", false, 80, "H", "X"},
      {"H/X/Y", false, 80, "H", "X/Y"},          // no scheme: plain HTTP
      {"HTTPS://Host.Example/p", true, 443, "Host.Example", "p"},  // scheme in capitals, host keeps its case
      {"https://H", true, 443, "H", ""},
      {"http://H:81", false, 81, "H", ""},
      {"http://H:/p", false, 80, "H", "p"},      // a colon without a number keeps the default port
      {"https://H:/p", true, 443, "H", "p"},
      {"http://H/a:99/b", false, 80, "H", "a:99/b"},  // a colon in the path is no port
      {"http://H:8080x/p", false, 8080, "H", "p"},    // the number ends at the first non-digit
      {"", false, 80, "", ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.url);
    const auto parts = parse_broker_url(r.url);
    EXPECT_EQ(parts.secure, r.secure);
    EXPECT_EQ(parts.port, r.port);
    EXPECT_EQ(parts.host, r.host);
    EXPECT_EQ(parts.path, r.path);
  }
}

TEST(BrokerUrl, HostAndPathOfAnyLength) {
  const std::string host(5000, 'h'), path(70000, 'p');
  const auto parts = parse_broker_url("http://" + host + ":81/" + path);
  EXPECT_EQ(parts.host, host);
  EXPECT_EQ(parts.path, path);
  EXPECT_EQ(parts.port, 81);
}
