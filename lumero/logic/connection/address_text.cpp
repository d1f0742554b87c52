/*
 * Builds the text the program shows for an address, and the reason it refuses one. AddressText
 * takes the address as platform::http::shown_address gives it and finds its host span. It rewrites
 * each host label that MixesScripts flags into the form libcurl sends, then marks the result as
 * left-to-right outside text and cuts it. AddressRefusal maps the parser's problem to a Russian
 * message, and for a host problem it uses the host fault instead.
 */
#include "logic/connection/address_text.h"

#include <QSet>
#include <initializer_list>

#include "logic/text/log_line.h"
#include "logic/text/outside_text.h"

namespace lumero {

namespace http = platform::http;

namespace {

// The host of a shown address with each label that mixes scripts as libcurl sends it.
std::string HostShown(const std::string& host) {
  // Walks the host label by label and keeps the dots: for "a.b" it handles "a", appends ".", then
  // handles "b" and returns at the end of the string.
  std::string shown;
  std::size_t from = 0;
  for (;;) {
    const std::size_t dot = host.find('.', from);
    const std::string label = host.substr(from, dot == std::string::npos ? std::string::npos : dot - from);
    const std::optional<std::string> sent =
        MixesScripts(QString::fromStdString(label)) ? http::name_as_sent(label) : std::nullopt;
    shown += sent ? *sent : label;
    if (dot == std::string::npos) return shown;
    shown += '.';
    from = dot + 1;
  }
}

}  // namespace

bool MixesScripts(const QString& label) {
  QSet<QChar::Script> scripts;
  for (const char32_t c : label.toUcs4()) {
    const QChar::Script script = QChar::script(c);
    // Common, Inherited and Unknown characters (digits, hyphens, combining marks) belong to no
    // script here, so "abc-1" counts as Latin only.
    if (script != QChar::Script_Common && script != QChar::Script_Inherited && script != QChar::Script_Unknown)
      scripts.insert(script);
  }
  // Fewer than two scripts is never a mix, and that includes an empty label.
  if (scripts.size() < 2) return false;
  // The scripts that names in East Asian languages mix, as browsers allow them.
  const std::initializer_list<QChar::Script> allowed[] = {
      {QChar::Script_Latin, QChar::Script_Han, QChar::Script_Hiragana, QChar::Script_Katakana},
      {QChar::Script_Latin, QChar::Script_Han, QChar::Script_Bopomofo},
      {QChar::Script_Latin, QChar::Script_Han, QChar::Script_Hangul},
  };
  for (const auto& set : allowed)
    if (QSet<QChar::Script>(set.begin(), set.end()).contains(scripts)) return false;
  return true;
}

QString AddressText(const std::string& text, http::address_problem problem) {
  std::string shown = http::shown_address(text, problem);
  const http::text_span host = http::host_in_shown(shown);
  // Only the host span is rewritten; the scheme, the port and anything else in shown keep their
  // text.
  shown.replace(host.at, host.size, HostShown(shown.substr(host.at, host.size)));
  return CutText(OutsideText(QString::fromStdString(shown), OutsideDirection::leftToRight), kMaxShownAddress);
}

QString AddressRefusal(const http::parsed_address& parsed) {
  // Every problem but host returns here; host falls through to the second switch, which reads
  // parsed.fault.
  switch (parsed.problem) {
    case http::address_problem::none:
      return {};
    case http::address_problem::scheme:
      return QStringLiteral("используются только адреса http и https");
    case http::address_problem::slashes:
      return QStringLiteral("за схемой адреса нет //");
    case http::address_problem::credentials:
      return QStringLiteral("имя пользователя или пароль в адресе не принимаются");
    case http::address_problem::port:
      return QStringLiteral("его порт — не число от 1 до 65535");
    case http::address_problem::query:
      return QStringLiteral("знаки '?' и '#' в адресе не принимаются");
    case http::address_problem::path:
      return QStringLiteral("адрес веб-сервиса — это только узел и порт");
    case http::address_problem::unreadable:
      if (parsed.detail.empty()) return QStringLiteral("libcurl не может его прочитать");
      // The libcurl detail follows the fixed words as outside text; an empty detail leaves out the
      // colon as well.
      return QStringLiteral("libcurl не может его прочитать: ") + OutsideText(QString::fromStdString(parsed.detail));
    case http::address_problem::host:
      break;
  }
  switch (parsed.fault) {
    case http::host_fault::read_otherwise:
      return QStringLiteral("libcurl читает его узел как ") +
             OutsideText(QString::fromStdString(parsed.detail), OutsideDirection::leftToRight);
    case http::host_fault::unconvertible:
      return QStringLiteral("libcurl не может перевести имя его узла в ASCII");
    case http::host_fault::ends_with_dot:
      return QStringLiteral("имя его узла оканчивается точкой");
    case http::host_fault::not_ipv4:
      return QStringLiteral("его узел оканчивается числом, но это не адрес IPv4 вида a.b.c.d");
    case http::host_fault::ipv4_compatible:
      return QStringLiteral("его узел — адрес IPv6 вида ::a.b.c.d, который не называет узла IPv4");
    // No fault or a missing host, like any host problem not listed above, ends in the generic
    // no-host message.
    case http::host_fault::none:
    case http::host_fault::missing:
      break;
  }
  return QStringLiteral("в адресе нет узла");
}

}  // namespace lumero
