#pragma once
// servers.xml: the broker addresses, used in turn. Every attempt takes the
// entry after the one used last and wraps to the first after the last.

#include <QString>
#include <pugixml.hpp>
#include <string>

#include "logic/connection/address_text.h"

namespace lumero {

class ServerList {
 public:
  // root: the element "list" of servers.xml; path: where the file lives,
  // to tell a missing file from one without entries.
  ServerList(pugi::xml_node root, std::string path) : root_(root), path_(std::move(path)) {}

  // Moves to the next entry. True with its address; false with the text for
  // the status bar when there is no entry, or the entry has no address or one
  // that is not used: another scheme than http or https, a user name or
  // password in it (never shown), anything libcurl does not read as a host
  // and a port from 1 to 65535 (see platform/http/address.h).
  bool Next(std::string* address, QString* failure);

  // The address of the entry used last as the status texts show it (empty
  // before the first): AddressText of it.
  const QString& ShownAddress() const noexcept { return shown_; }
  // The entry used last holds an address that is not used (not one that is
  // missing or empty).
  bool Refused() const noexcept { return refused_; }

 private:
  pugi::xml_node root_;
  std::string path_;
  pugi::xml_node current_;
  QString shown_;
  bool refused_ = false;
};

}  // namespace lumero
