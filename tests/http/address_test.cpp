// Reading an address the program connects to: a server address as users
// write it in servers.xml, and the web host setting. libcurl's URL parser
// reads both; what is checked and shown is what a request connects to.

#include <gtest/gtest.h>

#include <clocale>
#include <random>
#include <regex>
#include <string>

#include "platform/http/address.h"
#include "utf8_locale.h"

namespace http = lumero::platform::http;
using http::address_problem;
using http::host_fault;

namespace {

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
      {"http://H:00081/p", false, 81, "H", "p"},
      {"http://H/a:99/b", false, 80, "H", "a:99/b"},  // a colon in the path is no port
      {"localhost:41001/broker", false, 41001, "localhost", "broker"},  // a host and port, not a scheme
      {"httpserver.local/x", false, 80, "httpserver.local", "x"},       // a host that begins like a scheme
      {"ftp.example.com/x", false, 80, "ftp.example.com", "x"},         // no scheme guessed from the host
      {"H/x://y", false, 80, "H", "x://y"},
      {"  http://H:81/p \r\n", false, 81, "H", "p"},                    // blanks around the entry
      {"http://[::1]:41002/broker", false, 41002, "::1", "broker"},
      {"https://[fe80::1%25eth0]/b", true, 443, "fe80::1%25eth0", "b"},
      {"[2001:db8::7]", false, 80, "2001:db8::7", ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    const http::parsed_address parsed = http::parse_address(r.text);
    EXPECT_EQ(parsed.problem, address_problem::none) << parsed.reason;
    EXPECT_TRUE(parsed.reason.empty());
    EXPECT_EQ(parsed.where.secure(), r.secure);
    EXPECT_EQ(parsed.where.port(), r.port);
    EXPECT_EQ(parsed.where.host(), r.host);
    EXPECT_EQ(parsed.where.path(), r.path);
    EXPECT_TRUE(parsed.where.url());
  }
}

// What the program refuses, with what it shows of each: never a user name or
// password, and never what stands in a refused port's place (it may be the
// rest of a password whose '@' was written as "%40").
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
      // A scheme without its slashes is no host named "http".
      {"http:127.0.0.2:41004/x", address_problem::slashes, "http:127.0.0.2:41004/x"},
      {"HTTPS:host/x", address_problem::slashes, "HTTPS:host/x"},
      {"http:/host/x", address_problem::slashes, "http:/host/x"},
      {"http:///host/x", address_problem::slashes, "http:///host/x"},
      {"http://demo:S3cretPw@127.0.0.1:41001/broker", address_problem::credentials, "http://127.0.0.1:41001/broker"},
      {"https://demo@host/b", address_problem::credentials, "https://host/b"},
      {"demo:S3cretPw@host:80/b", address_problem::credentials, "host:80/b"},
      // A password with '/' or '@' in it is never mistaken for a host or path.
      {"http://demo:pa/ss@host/b", address_problem::credentials, "http://host/b"},
      {"http://demo:p@ss@host/b", address_problem::credentials, "http://host/b"},
      {"ftp://demo:pw@host/b", address_problem::credentials, "host/b"},
      {"a@b://c@host", address_problem::credentials, "host"},
      // What follows a '?' or '#' is no port: the address would go to the host before it, on port 80.
      {"http://127.0.0.2#.127.0.0.1:41001/", address_problem::query, "http://127.0.0.2#.127.0.0.1:41001/"},
      {"http://127.0.0.2?.127.0.0.1:41001/", address_problem::query, "http://127.0.0.2?.127.0.0.1:41001/"},
      {"http://H/broker?x=1", address_problem::query, "http://H/broker?x=1"},
      {"", address_problem::host, ""},
      {"http://", address_problem::host, "http://"},
      {"http://:81/b", address_problem::host, "http://:81/b"},
      {"http://[::1/b", address_problem::host, "http://[::1/b"},
      {"http://H x/b", address_problem::host, "http://H x/b"},
      // A port the user wrote is never swapped for another one.
      {"http://127.0.0.2:-1/", address_problem::port, "http://127.0.0.2"},
      {"http://127.0.0.2:+41001/", address_problem::port, "http://127.0.0.2"},
      {"http://127.0.0.2:\xEF\xBC\x94\xEF\xBC\x91\xEF\xBC\x90\xEF\xBC\x90\xEF\xBC\x91/", address_problem::port,
       "http://127.0.0.2"},  // full-width digits
      {"http://127.0.0.2:80:99999/", address_problem::port, "http://127.0.0.2"},
      {"http://127.0.0.2:1e5/", address_problem::port, "http://127.0.0.2"},
      {"http://H:99999/p", address_problem::port, "http://H"},
      {"http://H:65536/p", address_problem::port, "http://H"},
      {"https://H:0/p", address_problem::port, "https://H"},
      {"http://H:8080x/p", address_problem::port, "http://H"},
      {"http://[::1]:123456789012/b", address_problem::port, "http://[::1]"},
      {"http://[::1]x/b", address_problem::port, "http://[::1]"},
      // An at sign in %XX, or one that folds to '@', stands for one all the same.
      {"http://Zuser7:S3cretPw%40127.0.0.2:41004/", address_problem::credentials, "http://127.0.0.2:41004/"},
      {"http://Zuser7:S3cretPw\xEF\xBC\xA0" "127.0.0.1:41001/broker", address_problem::credentials,
       "http://127.0.0.1:41001/broker"},  // U+FF20
      {"http://Zuser7\xEF\xB9\xAB" "127.0.0.1/broker", address_problem::credentials, "http://127.0.0.1/broker"},
      {"http://Zuser7:S3cretPw%ef%bc%a0" "127.0.0.1/", address_problem::credentials, "http://127.0.0.1/"},
      {"Zuser7%40host:80/b", address_problem::credentials, "host:80/b"},
      {"http://H/a b", address_problem::unreadable, "http://H/a b"},
      // A host libcurl reads otherwise than it is written would be shown as one host and connected to as another.
      {"http://10.0.0/2:8080/", address_problem::host, "http://10.0.0/2:8080/"},
      {"http://0x7f.1:41001/broker", address_problem::host, "http://0x7f.1:41001/broker"},
      {"http://202.0.109.00:8080/b", address_problem::host, "http://202.0.109.00:8080/b"},
      {"10.0.0.01/b", address_problem::host, "10.0.0.01/b"},
      {"http://127.0.0.010", address_problem::host, "http://127.0.0.010"},
      // Without a scheme, as libcurl reads an address handed to it: not one whose scheme is mangled.
      {"h\xADtp://[::1]x/b", address_problem::port, "h\xADtp"},
      {"1abc://h/x", address_problem::scheme, "1abc://h/x"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    const http::parsed_address parsed = http::parse_address(r.text);
    EXPECT_EQ(parsed.problem, r.problem) << parsed.reason;
    EXPECT_FALSE(parsed.reason.empty());
    EXPECT_FALSE(parsed.where.url()) << "nothing to connect to";
    const std::string shown = http::shown_address(r.text, r.problem);
    EXPECT_EQ(shown, r.shown);
    EXPECT_EQ(shown.find("S3cretPw"), std::string::npos);
    EXPECT_EQ(shown.find("Zuser7"), std::string::npos);
  }
  EXPECT_EQ(http::shown_address(" http://H/p ", address_problem::scheme), "http://H/p");
}

// A host written outside ASCII is connected to as libcurl's IDN step
// converts it, and shown as written.
TEST(Address, HostsOutsideAsciiAreConnectedToAsConverted) {
  struct row {
    const char* text;
    const char* host;
    int port;
    const char* path;
  };
  const row rows[] = {
      {"http://\u043f\u0440\u0438\u043c\u0435\u0440.\u0440\u0444/broker", "xn--e1afmkfd.xn--p1ai", 80, "broker"},
      {"https://\u041f\u0420\u0418\u041c\u0415\u0420.\u0440\u0444:8443/b", "xn--e1afmkfd.xn--p1ai", 8443, "b"},
      {"\u043f\u0440\u0438\u043c\u0435\u0440.\u0440\u0444:41001/broker", "xn--e1afmkfd.xn--p1ai", 41001, "broker"},
      {"http://\u0441\u0435\u0440\u0432\u0435\u0440.Example.COM/", "xn--b1afb6bcb.example.com", 80, ""},
      {"http://m\u00fcnchen.de/", "xn--mnchen-3ya.de", 80, ""},
      {"http://fa\u00df.de/", "xn--fa-hia.de", 80, ""},
      {"http://\u65e5\u672c\u8a9e.jp/", "xn--wgv71a119e.jp", 80, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    const http::parsed_address parsed = http::parse_address(r.text);
    ASSERT_EQ(parsed.problem, address_problem::none) << parsed.reason;
    EXPECT_EQ(parsed.where.host(), r.host);
    EXPECT_EQ(parsed.where.port(), r.port);
    EXPECT_EQ(parsed.where.path(), r.path);
    EXPECT_EQ(http::shown_address(std::string(" ") + r.text, address_problem::none), r.text);
  }
  const http::parsed_address web = http::parse_web_host("\u043f\u0440\u0438\u043c\u0435\u0440.\u0440\u0444:8080");
  EXPECT_EQ(web.where.host(), "xn--e1afmkfd.xn--p1ai");
  EXPECT_EQ(web.where.port(), 8080);
}

// A host libcurl would connect to as another text than it is written, or
// would look up through the resolver whatever it names, is refused.
TEST(Address, HostsReadOtherwiseThanWritten) {
  struct row {
    const char* text;
    const char* reason;
  };
  const row rows[] = {
      // Full-width, mathematical, circled and superscript digits; ideographic and full-width full stops.
      {"http://\uff10\uff58\uff17\uff46.\uff11:41001/broker", "libcurl reads its host as 0x7f.1"},
      {"http://\uff11\uff12\uff17.\uff11:41001/broker", "libcurl reads its host as 127.1"},
      {"http://127\u30020\u30020\u30021:41001/broker", "libcurl reads its host as 127.0.0.1"},
      {"http://\U0001d7cf\U0001d7d0\U0001d7d5.\U0001d7ce.\U0001d7ce.\U0001d7cf/", "libcurl reads its host as 127.0.0.1"},
      {"http://\u2460\u2461\u2466.\u2460/", "libcurl reads its host as 127.1"},
      {"http://\u00b9\u00b2\u2077.\u00b9/", "libcurl reads its host as 127.1"},
      // Full-width letters, and letters that fold to others.
      {"http://\uff4c\uff4f\uff43\uff41\uff4c\uff48\uff4f\uff53\uff54:41001/broker", "libcurl reads its host as localhost"},
      {"http://localhost\uff0e/", "libcurl reads its host as localhost."},
      {"http://host\u2116.ru/", "libcurl reads its host as hostno.ru"},
      {"http://\uff21\u043f\u0440\u0438\u043c\u0435\u0440.\u0440\u0444/", "libcurl reads its host as xn--a-jtbiqngd.xn--p1ai"},
      {"http://\uff58\uff4e--e1afmkfd.\u0440\u0444/", "libcurl reads its host as xn--e1afmkfd.xn--p1ai"},
      {"http://\ufb01\u043d\u0430\u043d\u0441.\u0440\u0444/", "libcurl reads its host as xn--fi-8kc5cby.xn--p1ai"},
      {"http://\u043f\u200d\u0440.\u0440\u0444/", "libcurl reads its host as xn--o1ac.xn--p1ai"},  // a joiner dropped
      {"h\xADtp.example/x", "libcurl cannot convert its host"},  // no UTF-8
      // A trailing dot.
      {"http://127.0.0.1.:41001/", "its host ends with a dot"},
      {"http://localhost./broker", "its host ends with a dot"},
      {"localhost.:41001", "its host ends with a dot"},
      {"http://\u043f\u0440\u0438\u043c\u0435\u0440.\u0440\u0444./", "its host ends with a dot"},
      {"http://\uff4c\uff4f\uff43\uff41\uff4c\uff48\uff4f\uff53\uff54./", "libcurl reads its host as localhost."},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    const http::parsed_address parsed = http::parse_address(r.text);
    EXPECT_EQ(parsed.problem, address_problem::host);
    EXPECT_EQ(parsed.reason, r.reason);
    EXPECT_FALSE(parsed.where.url());
    EXPECT_EQ(http::shown_address(r.text, parsed.problem), r.text);
  }
  for (const char* text : {"\uff11\uff12\uff17.\uff11:41001", "localhost.:8080", "127.0.0.1."}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(http::parse_web_host(text).problem, address_problem::host);
  }
}

// A host whose last label is a number is an IPv4 address written in full or
// nothing: libcurl would look the others up as names through the resolver.
TEST(Address, HostsEndingInANumberAreIpv4AddressesOrNothing) {
  for (const char* host : {"127.0.0.256", "4294967296", "127.0.0.1e0", "127.0.0.1.1", "1.2.3.4.5", "a.1", "x.0x1f",
                           "1..2", "0x", "1.0x", "08.1", "example.123", "256.1.1.1", "09"}) {
    SCOPED_TRACE(host);
    for (const std::string& text : {"http://" + std::string(host) + ":41001/b", std::string(host) + "/b"}) {
      const http::parsed_address parsed = http::parse_address(text);
      EXPECT_EQ(parsed.problem, address_problem::host);
      EXPECT_EQ(parsed.fault, host_fault::not_ipv4) << parsed.reason;
      EXPECT_FALSE(parsed.where.url());
    }
    EXPECT_EQ(http::parse_web_host(host).fault, host_fault::not_ipv4);
    EXPECT_EQ(http::address_of(false, host, 80).fault, host_fault::not_ipv4);
  }
  for (const char* host : {"127.0.0.1", "0.0.0.0", "255.255.255.255", "10.20.30.40", "1.a", "a1.b2", "x.0xg", "a-1"}) {
    SCOPED_TRACE(host);
    const http::parsed_address parsed = http::parse_address("http://" + std::string(host) + ":41001/b");
    EXPECT_EQ(parsed.problem, address_problem::none) << parsed.reason;
    EXPECT_EQ(parsed.where.host(), host);
  }
}

// Generated hosts of numeric labels: whatever libcurl would make of them, an
// accepted one whose last label looks like a number (digits, "0x" and hex
// digits, hex digits after a digit) is a dotted IPv4 address, a.b.c.d in
// decimal, which the resolver never sees.
TEST(Address, GeneratedNumericHostsAreAcceptedOnlyAsDottedAddresses) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  auto pick = [&](int below) { return static_cast<int>(random() % static_cast<unsigned>(below)); };
  auto label = [&]() -> std::string {
    switch (pick(7)) {
      case 0: return std::to_string(pick(256));
      case 1: return std::to_string(random() % 0x200000000ull);
      case 2: return "0x" + std::string(1, "0123456789abcdefAF"[pick(18)]) + (pick(2) ? "f" : "");
      case 3: return "0" + std::to_string(pick(8));
      case 4: return std::to_string(pick(256)) + std::string(1, "eExg"[pick(4)]) + std::to_string(pick(9));
      case 5: return "";
      default: return std::string(1, "abz"[pick(3)]) + std::to_string(pick(99));
    }
  };
  const std::string byte = "(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])";
  const std::regex dotted(byte + "(\\." + byte + "){3}");
  const std::regex number("0[xX][0-9a-fA-F]*|[0-9][0-9a-fA-F]*");
  int accepted = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string host;
    const int labels = 1 + pick(6);
    for (int i = 0; i < labels; ++i) host += (i > 0 ? "." : "") + label();
    // Every fourth host is a dotted address, which is used.
    if (round % 4 == 0)
      host = std::to_string(pick(256)) + "." + std::to_string(pick(256)) + "." + std::to_string(pick(256)) + "." +
             std::to_string(pick(256));
    SCOPED_TRACE(host);
    const http::parsed_address parsed = http::parse_address("http://" + host + ":8080/b");
    const std::string last = host.substr(host.rfind('.') == std::string::npos ? 0 : host.rfind('.') + 1);
    if (round % 4 == 0) {
      EXPECT_EQ(parsed.problem, address_problem::none) << parsed.reason;
    }
    if (parsed.problem != address_problem::none) continue;
    ++accepted;
    if (std::regex_match(last, number)) EXPECT_TRUE(std::regex_match(parsed.where.host(), dotted));
    EXPECT_EQ(parsed.where.host(), host);
  }
  EXPECT_GE(accepted, 750);
}

// An IPv6 address ::a.b.c.d looks like the IPv4 address in it but names none.
TEST(Address, Ipv4CompatibleAddressesAreRefused) {
  for (const char* text : {"http://[::127.0.0.1]:41001/b", "http://[::7f00:1]/", "[::10.0.0.1]", "https://[::2]/"}) {
    SCOPED_TRACE(text);
    const http::parsed_address parsed = http::parse_address(text);
    EXPECT_EQ(parsed.problem, address_problem::host);
    EXPECT_EQ(parsed.fault, host_fault::ipv4_compatible) << parsed.reason;
  }
  // Written otherwise than libcurl reads them, these say so first.
  for (const char* text : {"[0:0:0:0:0:0:127.0.0.1]:8080", "https://[::0.0.0.2]/"})
    EXPECT_EQ(http::parse_address(text).problem, address_problem::host) << text;
  EXPECT_EQ(http::parse_web_host("[::127.0.0.1]:8080").fault, host_fault::ipv4_compatible);
  EXPECT_EQ(http::address_of(false, "::127.0.0.1", 80).fault, host_fault::ipv4_compatible);
  for (const char* text : {"http://[::1]:41001/b", "http://[::ffff:127.0.0.1]/", "http://[::]/", "[2001:db8::1.2.3.4]"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(http::parse_address(text).problem, address_problem::none);
  }
}

// libcurl converts nothing in a process whose encoding is not UTF-8: such a
// host would not be connected to, and is not used.
TEST(Address, WithoutUtf8NoHostOutsideAsciiIsUsed) {
  ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr);
  const http::parsed_address parsed = http::parse_address("http://\u043f\u0440\u0438\u043c\u0435\u0440.\u0440\u0444/");
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  EXPECT_EQ(parsed.problem, address_problem::host);
  EXPECT_EQ(parsed.reason, "libcurl cannot convert its host");
}

TEST(Address, HostAndPathOfAnyLength) {
  const std::string host(5000, 'h'), path(70000, 'p');
  const http::parsed_address parsed = http::parse_address("http://" + host + ":81/" + path);
  EXPECT_EQ(parsed.where.host(), host);
  EXPECT_EQ(parsed.where.path(), path);
  EXPECT_EQ(parsed.where.port(), 81);
}

// The web host setting: a host and a port only, through the same parser.
TEST(Address, WebHost) {
  struct row {
    const char* text;
    address_problem problem;
    const char* host;
    int port;
  };
  const row rows[] = {
      {"www.orvane.ru", address_problem::none, "www.orvane.ru", 80},
      {"127.0.0.1:8080", address_problem::none, "127.0.0.1", 8080},
      {"[::1]:41002", address_problem::none, "::1", 41002},
      {"[::1]", address_problem::none, "::1", 80},
      {"news.example:", address_problem::port, "", 0},  // as libcurl reads a host without a scheme
      {"user@127.0.0.2:41004", address_problem::credentials, "", 0},
      {"127.0.0.2#:41004", address_problem::query, "", 0},
      {"127.0.0.2/x?:41004", address_problem::query, "", 0},
      {"127.0.0.2/x", address_problem::path, "", 0},
      {"http://news.example", address_problem::path, "", 0},
      {"host:99999", address_problem::port, "", 0},
      {"host:8x", address_problem::port, "", 0},
      {"[[::1]]:41002", address_problem::port, "", 0},
      {"", address_problem::host, "", 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    const http::parsed_address parsed = http::parse_web_host(r.text);
    EXPECT_EQ(parsed.problem, r.problem) << parsed.reason;
    EXPECT_EQ(parsed.where.host(), r.host);
    EXPECT_EQ(parsed.where.port(), r.port);
    EXPECT_EQ(parsed.where.secure(), false);
    EXPECT_EQ(parsed.where.path(), "");
  }
}

// An address made from its parts (the transport's SetServer and SetPort) is
// refused when libcurl would read another host or port from them.
TEST(Address, FromParts) {
  EXPECT_EQ(http::address_of(true, "H", 8443).where.host(), "H");
  EXPECT_EQ(http::address_of(false, "::1", 41002).where.host(), "::1");
  EXPECT_EQ(http::address_of(false, "::1", 41002).where.port(), 41002);
  for (const char* host : {"127.0.0.2#.127.0.0.1", "127.0.0.2/x?", "user@h", "h:81", "", "a b"}) {
    SCOPED_TRACE(host);
    EXPECT_NE(http::address_of(false, host, 80).problem, address_problem::none);
  }
  EXPECT_EQ(http::address_of(false, "h", 0).problem, address_problem::port);
  EXPECT_EQ(http::address_of(false, "\u043f\u0440\u0438\u043c\u0435\u0440.\u0440\u0444", 80).where.host(),
            "xn--e1afmkfd.xn--p1ai");
  for (const char* host : {"\uff11\uff12\uff17.\uff11", "localhost.", "\u043f\u0440\u0438/x",
                           "Zuser7\xEF\xBC\xA0h"}) {
    SCOPED_TRACE(host);
    EXPECT_NE(http::address_of(false, host, 80).problem, address_problem::none);
  }
}

}  // namespace
