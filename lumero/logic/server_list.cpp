#include "server_list.h"

#include <QFile>

namespace lumero {

bool ServerList::Next(std::string* address, QString* failure) {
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
  *address = address_;
  return true;
}

}  // namespace lumero
