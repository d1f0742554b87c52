#include "server_list.h"

#include <QFile>

#include "ansi_text.h"
#include "platform/http/address.h"

namespace lumero {

bool ServerList::Next(std::string* address, QString* failure) {
  refused_ = false;
  current_ = current_ ? current_.next_sibling() : pugi::xml_node();
  if (!current_) current_ = root_.first_child();
  if (!current_) {
    const bool exists = QFile::exists(QFile::decodeName(QByteArray::fromStdString(path_)));
    *failure = exists ? QStringLiteral("Cannot parse servers.xml file") : QStringLiteral("Cannot find servers.xml file");
    return false;
  }
  address_ = current_.first_child().value();
  if (address_.empty()) {
    *failure = QStringLiteral("Cannot find server in servers.xml");
    return false;
  }
  namespace http = platform::http;
  if (const http::address_problem problem = http::parse_address(address_).problem;
      problem != http::address_problem::none) {
    // Nothing of a password is kept or shown.
    address_ = http::shown_address(address_);
    refused_ = true;
    *failure = QStringLiteral("Cannot use server %1 in servers.xml: %2")
                   .arg(AnsiToQString(address_), QString::fromStdString(http::address_problem_text(problem)));
    return false;
  }
  *address = address_;
  return true;
}

}  // namespace lumero
