// The web host setting, which holds ANSI text, read by the parser of every
// address the program connects to (libcurl's, which reads UTF-8), with its
// refusal told in the program's words, the address in it as outside text.
#include <gtest/gtest.h>

#include <QString>
#include <string>

#include "logic/connection/web_host.h"

namespace lumero {
namespace {

// The address between the marks of an isolate that reads left to right, as a status text holds it.
QString Isolated(const QString& text) { return QChar(0x2066) + text + QChar(0x2069); }

QString Refusal(const QString& shown, const QString& why) {
  return QStringLiteral("Адрес веб-сервиса ") + shown + QStringLiteral(" не используется: ") + why;
}

TEST(WebHost, IsReadAsWrittenAndToldWithoutAUserNameOrPassword) {
  const std::string example = "\xCF\xF0\xE8\xEC\xE5\xF0.\xF0\xF4";  // "Пример.рф" in Windows-1251
  const QString exampleText = QStringLiteral("Пример.рф");
  const std::string longHost(300, '\xEF');
  const struct {
    std::string text, host;
    QString refusal;
  } cases[] = {
      {example, "xn--e1afmkfd.xn--p1ai", {}},
      {example + ":8080", "xn--e1afmkfd.xn--p1ai", {}},
      {example + ".:8080", "",
       Refusal(Isolated(exampleText + QStringLiteral(".:8080")), QStringLiteral("имя его узла оканчивается точкой"))},
      {"news\xB9.ru", "",
       Refusal(Isolated(QStringLiteral("news№.ru")), QStringLiteral("libcurl читает его узел как ") +
                                                         Isolated(QStringLiteral("newsno.ru")))},
      {"localhost.", "", Refusal(Isolated(QStringLiteral("localhost.")), QStringLiteral("имя его узла оканчивается точкой"))},
      {"Zuser7:S3cretPw%40127.0.0.2:41004", "",
       Refusal(Isolated(QStringLiteral("127.0.0.2:41004")),
               QStringLiteral("имя пользователя или пароль в адресе не принимаются"))},
      {"127.0.0.256:8080", "",
       Refusal(Isolated(QStringLiteral("127.0.0.256:8080")),
               QStringLiteral("его узел оканчивается числом, но это не адрес IPv4 вида a.b.c.d"))},
      // Cut after 199 characters, the isolate's own among them, whatever their bytes in UTF-8.
      {longHost + "/x", "",
       Refusal(QChar(0x2066) + QString(198, QChar(0x43F)) + QChar(0x2069) + QChar(0x2026),
               QStringLiteral("libcurl не может перевести имя его узла в ASCII"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const WebHost where = ParseWebHost(c.text);
    EXPECT_EQ(where.where.host(), c.host);
    EXPECT_EQ(where.refusal, c.refusal) << where.refusal.toStdString();
  }
}

}  // namespace
}  // namespace lumero
