// Outside text among the program's words: isolated line by line, its
// direction controls and marks shown as marks, and never left open by a cut;
// an address's label that mixes scripts shown as libcurl sends it.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <random>
#include <string>
#include <vector>

#include "logic/connection/address_text.h"
#include "logic/text/log_line.h"
#include "logic/text/outside_text.h"

namespace lumero {
namespace {

constexpr char16_t kBegin = 0x2068, kEnd = 0x2069;

// Characters outside text is made of here: the direction controls and marks,
// letters written right to left, line ends, and plain letters and digits.
const char16_t kPieces[] = {0x202A, 0x202B, 0x202C, 0x202D, 0x202E, 0x2066, 0x2067, 0x2068, 0x2069, 0x200E,
                            0x200F, 0x061C, 0x05D0, 0x0627, u'\n', u'\r', 0x2028, 0x2029, u'a', u'7', u'.',
                            u' ',   0x0436, u'<'};

QString Generated(std::mt19937& random, int length) {
  QString text;
  for (int i = 0; i < length; ++i) text += QChar(kPieces[random() % (sizeof kPieces / sizeof kPieces[0])]);
  return text;
}

bool IsLineEnd(QChar c) { return c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029); }

// Whether the isolates of a text each begin and end, none inside another,
// and line ends stand outside them; depth is what is open at the text's end.
bool Balanced(const QString& text, int* depth = nullptr) {
  int open = 0;
  for (const QChar c : text) {
    if (c == QChar(kBegin)) {
      if (open++ > 0) return false;
    } else if (c == QChar(kEnd)) {
      if (--open < 0) return false;
    } else if (IsLineEnd(c) && open > 0) {
      return false;
    }
  }
  if (depth != nullptr) *depth = open;
  return depth != nullptr || open == 0;
}

TEST(OutsideText, EachLineIsIsolatedAndEveryDirectionControlShowsAsAMark) {
  EXPECT_EQ(OutsideText(QString()), QString());
  EXPECT_EQ(OutsideText(QStringLiteral("http://\u202E1.0.0.721:41001/b")),
            QStringLiteral("\u2068http://<U+202E>1.0.0.721:41001/b\u2069"));
  EXPECT_EQ(OutsideText(QStringLiteral("a\r\nb")), QStringLiteral("\u2068a\u2069\r\n\u2068b\u2069"));
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  for (int round = 0; round < 3000; ++round) {
    const QString text = Generated(random, 1 + static_cast<int>(random() % 30));
    SCOPED_TRACE(text.toStdString());
    const QString shown = OutsideText(text);
    ASSERT_TRUE(Balanced(shown)) << shown.toStdString();
    // Read back: the isolates' own marks left out, each control where it stood, as its mark.
    QString read, expected;
    for (const QChar c : shown)
      if (c != QChar(kBegin) && c != QChar(kEnd)) read += c;
    for (const QChar c : text) {
      const bool control = (c.unicode() >= 0x202A && c.unicode() <= 0x202E) ||
                           (c.unicode() >= 0x2066 && c.unicode() <= 0x2069) || c == QChar(0x200E) ||
                           c == QChar(0x200F) || c == QChar(0x061C);
      expected += control ? QStringLiteral("<U+%1>").arg(QString::number(c.unicode(), 16).toUpper().rightJustified(4, u'0'))
                          : QString(c);
    }
    EXPECT_EQ(read, expected) << read.toStdString();
    // Every line stands in an isolate of its own.
    EXPECT_EQ(shown.front(), QChar(kBegin));
    EXPECT_EQ(shown.back(), QChar(kEnd));
  }
}

// However a text of the program's words and outside texts is cut, the cut's
// "…" and what follows it stand outside every isolate, and no isolate is
// left without its end or begun without its beginning.
TEST(OutsideText, ACutNeverLeavesTheProgramsWordsInsideAnIsolate) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  const QString words[] = {QStringLiteral("Адрес сервера "), QStringLiteral(". "), QStringLiteral(" из servers.xml: "),
                           QStringLiteral("x")};
  for (int round = 0; round < 2000; ++round) {
    QString text;
    const int pieces = 1 + static_cast<int>(random() % 6);
    for (int i = 0; i < pieces; ++i)
      text += random() % 2 ? words[random() % 4] : OutsideText(Generated(random, static_cast<int>(random() % 150)));
    SCOPED_TRACE(text.toStdString());
    const int characters = 2 + static_cast<int>(random() % 300);
    const QString cut = CutText(text, characters);
    ASSERT_TRUE(Balanced(cut)) << cut.toStdString();
    if (cut != text) {
      EXPECT_EQ(cut.back(), QChar(0x2026));
    }
    const QString value = BoxValue(text);
    int depth = 0;
    ASSERT_TRUE(Balanced(value, &depth) && depth == 0) << value.toStdString();
  }
}

TEST(AddressText, ALabelThatMixesScriptsShowsAsLibcurlSendsIt) {
  namespace http = platform::http;
  const struct {
    const char* written;
    const char* shown;
  } cases[] = {
      // Its "о" Cyrillic.
      {"http://l\u043Ecalhost:41001/b", "http://xn--lcalhost-nbh:41001/b"},
      {"http://\u0441\u0435\u0440\u0432\u0435\u0440.l\u043Ecalhost.ru/", "http://\u0441\u0435\u0440\u0432\u0435\u0440.xn--lcalhost-nbh.ru/"},
      {"l\u043Ecalhost", "xn--lcalhost-nbh"},
      // One script to a label, or those names mix: shown as written.
      {"http://\u043F\u0440\u0438\u043C\u0435\u0440.\u0440\u0444/broker", "http://\u043F\u0440\u0438\u043C\u0435\u0440.\u0440\u0444/broker"},
      {"https://m\u00FCnchen.de:8443/b", "https://m\u00FCnchen.de:8443/b"},
      {"http://\u65E5\u672C\u8A9Ejp\u30C6\u30B9\u30C8.jp/", "http://\u65E5\u672C\u8A9Ejp\u30C6\u30B9\u30C8.jp/"},
      {"http://[::1]:41002/b", "http://[::1]:41002/b"},
      {"http://localhost-7.example/b", "http://localhost-7.example/b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    const http::parsed_address parsed = http::parse_address(c.written);
    EXPECT_EQ(AddressText(c.written, parsed.problem), OutsideText(QString::fromUtf8(c.shown), OutsideDirection::leftToRight));
  }
  // The label connected to is the one shown.
  EXPECT_EQ(http::parse_address("http://l\u043Ecalhost:41001/b").where.host(), "xn--lcalhost-nbh");
  // A refused address shows its mixed labels the same way.
  const std::string refused = "http://l\u043Ecalhost:99999/b";
  EXPECT_EQ(AddressText(refused, http::parse_address(refused).problem),
            OutsideText(QStringLiteral("http://xn--lcalhost-nbh"), OutsideDirection::leftToRight));
}

// Generated hosts of Latin and Cyrillic letters that look alike: no label
// shown mixes the two, and a label that does shows as the one connected to.
TEST(AddressText, GeneratedLookAlikeLabelsShowAsTheNamesConnectedTo) {
  namespace http = platform::http;
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  const char16_t letters[] = {u'a', u'c', u'e', u'o', u'p', u'x', 0x0430, 0x0441, 0x0435, 0x043E, 0x0440, 0x0445};
  for (int round = 0; round < 300; ++round) {
    QStringList labels;
    for (int i = 0, count = 1 + static_cast<int>(random() % 3); i < count; ++i) {
      QString label;
      for (int k = 0, length = 1 + static_cast<int>(random() % 8); k < length; ++k)
        label += QChar(letters[random() % (sizeof letters / sizeof letters[0])]);
      labels << label;
    }
    const std::string address = "http://" + labels.join(QLatin1Char('.')).toStdString() + ":41001/b";
    SCOPED_TRACE(address);
    const http::parsed_address parsed = http::parse_address(address);
    ASSERT_EQ(parsed.problem, http::address_problem::none) << parsed.reason;
    const QStringList sent = QString::fromStdString(parsed.where.host()).split(QLatin1Char('.'));
    ASSERT_EQ(sent.size(), labels.size());
    QStringList shown;
    for (int i = 0; i < labels.size(); ++i) shown << (MixesScripts(labels[i]) ? sent[i] : labels[i]);
    EXPECT_EQ(AddressText(address, parsed.problem),
              OutsideText(QStringLiteral("http://") + shown.join(QLatin1Char('.')) + QStringLiteral(":41001/b"),
                          OutsideDirection::leftToRight));
    for (const QString& label : shown) EXPECT_FALSE(MixesScripts(label)) << label.toStdString();
  }
}

TEST(AddressText, MixedScriptsAreLettersOfScriptsNamesDoNotMix) {
  const struct {
    const char16_t* label;
    bool mixed;
  } cases[] = {
      {u"localhost", false},       {u"l\u043Ecalhost", true},        {u"\u043F\u0440\u0438\u043C\u0435\u0440", false},
      {u"\u043F\u0440\u0438m", true}, {u"abc123-", false},          {u"\u05D0\u05D1a", true},
      {u"\u65E5\u672Cjp", false},  {u"\u65E5\u30C6\u3042a", false}, {u"\uD55C\uAD6D\u4E2D", false},
      {u"\u4E2D\u3105", false},    {u"\uD55C\u3042", true},          {u"\u03B1\u0430", true},
      {u"", false},                {u"123", false},
  };
  for (const auto& c : cases) {
    const QString label = QString::fromUtf16(c.label);
    EXPECT_EQ(MixesScripts(label), c.mixed) << label.toStdString();
  }
}

}  // namespace
}  // namespace lumero
