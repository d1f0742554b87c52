// The instrument search without a screen: the query rule, the web host
// setting and the answer parser.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "logic/search/instrument_search.h"
#include "logic/search/search_answer.h"

namespace lumero {
namespace {

struct QueryCase {
  bool byName;
  std::string text;
  std::optional<std::string> query;
};

// Texts under three characters are refused whatever their bytes, so a two-byte name is refused
// too. Letters, digits and "-._~" pass as they are, and every other byte becomes %XX in upper-case
// hex. Both '*' and '%' end up as %25: "*a b*" by name gives name=%25a%20b%25, and "10%" by code
// gives code=10%25.
TEST(SearchQuery, KeepsOnlyUnreservedBytesAndSendsTheWildcardAsPercent) {
  const QueryCase cases[] = {
      {false, "ab", std::nullopt},
      {false, "", std::nullopt},
      {true, "\xD1\xE1", std::nullopt},  // two Cyrillic letters
      {false, "abc", "code=abc"},
      {true, "*a b*", "name=%25a%20b%25"},
      {false, "a&b", "code=a%26b"},
      {false, "a#b", "code=a%23b"},
      {false, "a+b", "code=a%2Bb"},
      {false, "10%", "code=10%25"},
      {true, "a=b?c/d", "name=a%3Db%3Fc%2Fd"},
      {true, "\xD1\xE1\xE5\xF0", "name=%D1%E1%E5%F0"},  // "Сбер" in Windows-1251
      {false, "SBER-P.1_~", "code=SBER-P.1_~"},
  };
  // The text is printed on a failure, so a bad case is named in the output.
  for (const QueryCase& c : cases) EXPECT_EQ(BuildSearchQuery(c.byName, c.text), c.query) << c.text;
}

// The web host setting goes through the parser of every address the program
// connects to: a host and a port, nothing else, and a refusal that says why
// without a user name.
TEST(SearchQuery, TheWebHostSettingIsAHostAndMaybeAPort) {
  const auto refusal = [](const char* shown, const char* why) {
    return QStringLiteral("Адрес веб-сервиса ") + QChar(0x2066) + QString::fromUtf8(shown) + QChar(0x2069) +
           QStringLiteral(" не используется: ") + QString::fromUtf8(why);
  };
  // An accepted case has an empty refusal. A refused one has an empty host and port 0. An empty
  // text falls back to kBrokerWebHost, and an address without a port gets 80.
  const struct {
    std::string text, host;
    int port;
    QString refusal;
  } cases[] = {
      {"www.orvane.ru", "www.orvane.ru", 80, {}},
      {"", kBrokerWebHost, 80, {}},
      {"127.0.0.1:8080", "127.0.0.1", 8080, {}},
      {"[::1]:41002", "::1", 41002, {}},
      {"host:99999", "", 0, refusal("host", "его порт — не число от 1 до 65535")},
      {"user@127.0.0.2:41004", "", 0,
       refusal("127.0.0.2:41004", "имя пользователя или пароль в адресе не принимаются")},
      {"127.0.0.2#:41004", "", 0, refusal("127.0.0.2#:41004", "знаки '?' и '#' в адресе не принимаются")},
      {"127.0.0.2/x?:41004", "", 0, refusal("127.0.0.2/x?:41004", "знаки '?' и '#' в адресе не принимаются")},
      {"127.0.0.2/x", "", 0, refusal("127.0.0.2/x", "адрес веб-сервиса — это только узел и порт")},
      {"[::127.0.0.1]:8080", "", 0,
       refusal("[::127.0.0.1]:8080", "его узел — адрес IPv6 вида ::a.b.c.d, который не называет узла IPv4")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const WebHost where = ParseWebHost(c.text);
    EXPECT_EQ(where.where.host(), c.host);
    EXPECT_EQ(where.where.port(), c.port);
    EXPECT_EQ(where.refusal, c.refusal) << where.refusal.toStdString();
    // None of these addresses carries a proxy.
    EXPECT_FALSE(where.proxy.has_value());
  }
}

// The answer must begin at its first byte with a lower-case xml declaration. Other declarations
// are accepted too, so this one is only the usual case.
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>";

// Each case breaks the start or the parse. These include an empty answer, a bare "<?xml", three
// bytes or a space before the declaration, an upper-case XML, no declaration at all, an unclosed
// root, and a page of HTML.
TEST(SearchAnswerParser, RefusesAnAnswerThatDoesNotStartWithTheDeclarationOrDoesNotParse) {
  const std::string refused[] = {
      "",
      "<?xml",
      "\xEF\xBB\xBF" + kDeclaration + "<quotes/>",
      " " + kDeclaration + "<quotes/>",
      "<?XML version=\"1.0\"?><quotes/>",
      "<quotes><q><code>A</code></q></quotes>",
      kDeclaration + "<quotes><q><code>A</code></q>",
      "<html><body>Not found</body></html>",
  };
  for (const std::string& answer : refused) {
    const SearchAnswer parsed = ParseSearchAnswer(answer);
    EXPECT_EQ(parsed.status, SearchAnswer::Status::refused) << answer;
    EXPECT_TRUE(parsed.rows.empty()) << answer;
  }
}

// Rows come only from the children of a root named quotes. An empty root, a root of whitespace,
// and a root of another name all give ok with no rows.
TEST(SearchAnswerParser, WithoutResultsTheAnswerIsEmpty) {
  for (const std::string& answer : {kDeclaration + "<quotes/>", kDeclaration + "<quotes>\n  </quotes>",
                                    kDeclaration + "<found><q><code>SBER</code></q></found>"}) {
    const SearchAnswer parsed = ParseSearchAnswer(answer);
    EXPECT_EQ(parsed.status, SearchAnswer::Status::ok) << answer;
    EXPECT_TRUE(parsed.rows.empty()) << answer;
  }
}

// Every child of the root is a result, whatever it is named, and its fields are found by name in
// any order. A missing or empty field reads as "-". Entities are decoded twice, so "&amp;quot;"
// ends as a quote mark and "X&amp;Y" as "X&Y".
TEST(SearchAnswerParser, ReadsEveryResultInOrderWithDashesEntitiesAndTheAnsiCodePage) {
  // The declaration names another encoding: the bytes are still read as they are.
  const std::string answer =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
      "<quotes>\n"
      " <quote id=\"7\"><code>SBER</code><name>\xD1\xE1\xE5\xF0\xE1\xE0\xED\xEA</name><market>MICEX</market></quote>\n"
      " <item><market>FORTS</market><code>RIZ6</code></item>\n"
      " <q><code>X&amp;Y</code><name>&amp;quot;A&amp;quot;</name><market></market></q>\n"
      "</quotes>";
  const SearchAnswer parsed = ParseSearchAnswer(answer);
  ASSERT_EQ(parsed.status, SearchAnswer::Status::ok);
  ASSERT_EQ(parsed.rows.size(), 3u);
  EXPECT_EQ(parsed.rows[0].code, QStringLiteral("SBER"));
  EXPECT_EQ(parsed.rows[0].name, QStringLiteral("Сбербанк"));
  EXPECT_EQ(parsed.rows[0].market, QStringLiteral("MICEX"));
  EXPECT_EQ(parsed.rows[1].code, QStringLiteral("RIZ6"));
  EXPECT_EQ(parsed.rows[1].name, QStringLiteral("-"));
  EXPECT_EQ(parsed.rows[1].market, QStringLiteral("FORTS"));
  EXPECT_EQ(parsed.rows[2].code, QStringLiteral("X&Y"));
  EXPECT_EQ(parsed.rows[2].name, QStringLiteral("\"A\""));
  EXPECT_EQ(parsed.rows[2].market, QStringLiteral("-"));
}

// Four megabytes of empty results: a bounded number is taken, each shown as
// dashes, and the cut is told.
TEST(SearchAnswerParser, TakesAtMostTheBoundOfResults) {
  // Exactly the bound, one over it, and a million results. The rows stop at kMaxSearchRows, and
  // cut is set only when there were more.
  for (const std::size_t results : {kMaxSearchRows, kMaxSearchRows + 1, std::size_t{1000000}}) {
    SCOPED_TRACE(results);
    std::string answer = kDeclaration + "<quotes>";
    // Room for four bytes per "<q/>" plus the closing tag, so the string is not reallocated.
    answer.reserve(answer.size() + results * 4 + 16);
    for (std::size_t i = 0; i < results; ++i) answer += "<q/>";
    answer += "</quotes>";
    const SearchAnswer parsed = ParseSearchAnswer(answer);
    EXPECT_EQ(parsed.status, SearchAnswer::Status::ok);
    ASSERT_EQ(parsed.rows.size(), kMaxSearchRows);
    EXPECT_EQ(parsed.cut, results > kMaxSearchRows);
    // An empty result has every field as a dash.
    EXPECT_EQ(parsed.rows.back().code, QStringLiteral("-"));
  }
  // The text is fixed and names 10000 results.
  EXPECT_EQ(SearchCutText(), QStringLiteral("Показаны первые 10000 найденных инструментов: уточните строку поиска."));
}

}  // namespace
}  // namespace lumero
