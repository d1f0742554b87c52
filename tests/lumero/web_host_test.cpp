// The web host setting, which holds ANSI text, read by the parser of every
// address the program connects to (libcurl's, which reads UTF-8), with its
// refusal told in ANSI text as the other errors of the news page and search.
#include <gtest/gtest.h>

#include <string>

#include "logic/connection/web_host.h"

namespace lumero {
namespace {

TEST(WebHost, IsReadAsWrittenAndToldWithoutAUserNameOrPassword) {
  const std::string example = "\xCF\xF0\xE8\xEC\xE5\xF0.\xF0\xF4";  // "Пример.рф" in Windows-1251
  const std::string longHost(300, '\xEF'), shownHost(199, '\xEF');
  const struct {
    std::string text, host, refusal;
  } cases[] = {
      {example, "xn--e1afmkfd.xn--p1ai", ""},
      {example + ":8080", "xn--e1afmkfd.xn--p1ai", ""},
      {example + ".:8080", "", "Cannot use web host " + example + ".:8080: its host ends with a dot"},
      {"news\xB9.ru", "", "Cannot use web host news\xB9.ru: libcurl reads its host as newsno.ru"},  // "№"
      {"localhost.", "", "Cannot use web host localhost.: its host ends with a dot"},
      {"Zuser7:S3cretPw%40127.0.0.2:41004", "",
       "Cannot use web host 127.0.0.2:41004: a user name or password in the address is not accepted"},
      // Cut after 199 characters, whatever their bytes in UTF-8.
      {longHost + "/x", "", "Cannot use web host " + shownHost + "\x85: libcurl cannot convert its host"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const WebHost where = ParseWebHost(c.text);
    EXPECT_EQ(where.where.host(), c.host);
    EXPECT_EQ(where.refusal, c.refusal);
  }
}

}  // namespace
}  // namespace lumero
