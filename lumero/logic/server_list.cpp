/*
 * Hands out the server addresses of the parsed servers list one per call, going round to the first
 * after the last, and keeps a shortened display form of the current entry in shown_.
 */
#include "server_list.h"

#include <QFile>

#include "ansi_text.h"
#include "log_line.h"
#include "platform/http/address.h"

namespace lumero {

bool ServerList::Next(std::string* address, QString* failure) {
  refused_ = false;
  // A null current_ (the first call) or the end of the siblings falls back to root_'s first child.
  current_ = current_ ? current_.next_sibling() : pugi::xml_node();
  if (!current_) current_ = root_.first_child();
  if (!current_) {
    shown_.clear();
    // With no entries at all, the message tells a missing file from one that exists but gave none.
    const bool exists = QFile::exists(QFile::decodeName(QByteArray::fromStdString(path_)));
    *failure = exists ? QStringLiteral("Cannot parse servers.xml file") : QStringLiteral("Cannot find servers.xml file");
    return false;
  }
  const std::string entry = current_.first_child().value();
  shown_ = CutText(AnsiToQString(entry), kMaxShownAddress);
  if (entry.empty()) {
    *failure = QStringLiteral("Cannot find server in servers.xml");
    return false;
  }
  namespace http = platform::http;
  // refused_ marks an entry whose address failed to parse.
  if (const http::parsed_address parsed = http::parse_address(entry); parsed.problem != http::address_problem::none) {
    // Nothing of a password is kept or shown.
    shown_ = CutText(AnsiToQString(http::shown_address(entry, parsed.problem)), kMaxShownAddress);
    refused_ = true;
    *failure = QStringLiteral("Cannot use server %1 in servers.xml: %2").arg(shown_, QString::fromStdString(parsed.reason));
    return false;
  }
  *address = entry;
  return true;
}

}  // namespace lumero
