/*
 * Walks the entries of servers.xml one per call, wrapping to the first after the last, and gives
 * either the entry's address or the status-bar text of why the attempt fails; shown_ and refused_
 * describe the entry used last, for ShownAddress and Refused.
 */
#include "logic/connection/server_list.h"

#include <QFile>

#include "platform/http/address.h"

namespace lumero {

bool ServerList::Next(std::string* address, QString* failure) {
  // Cleared first, so Refused speaks only of this call's entry, even when it fails for a missing
  // list or an empty entry.
  refused_ = false;
  // With no current entry yet, or after the last sibling, this yields a null node and the next
  // line takes the first child.
  current_ = current_ ? current_.next_sibling() : pugi::xml_node();
  if (!current_) current_ = root_.first_child();
  // Still null means the root has no child at all; the file's existence tells a missing file from
  // one that exists but gives no entries.
  if (!current_) {
    shown_.clear();
    const bool exists = QFile::exists(QFile::decodeName(QByteArray::fromStdString(path_)));
    *failure = exists ? QStringLiteral("Cannot parse servers.xml file") : QStringLiteral("Cannot find servers.xml file");
    return false;
  }
  // pugixml hands the entry in UTF-8, as libcurl reads it.
  const std::string entry = current_.first_child().value();
  namespace http = platform::http;
  const http::parsed_address parsed = http::parse_address(entry);
  shown_ = AddressText(entry, parsed.problem);
  // shown_ is already set, so for an empty entry ShownAddress is the text AddressText makes of it.
  if (entry.empty()) {
    *failure = QStringLiteral("Cannot find server in servers.xml");
    return false;
  }
  if (parsed.problem != http::address_problem::none) {
    refused_ = true;
    *failure = QStringLiteral("Адрес сервера %1 из servers.xml не используется: %2").arg(shown_, AddressRefusal(parsed));
    return false;
  }
  *address = entry;
  return true;
}

}  // namespace lumero
