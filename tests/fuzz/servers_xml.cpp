// Fuzz target: servers.xml as the main window reads it at start-up (the file
// loaded, its "list" element made when missing) and the server rotation taken
// twice round the list. Every attempt must give what the same attempt one
// round earlier gave, an address only when it is not empty, and the status
// texts of a list without entries (file present or gone) or with an entry
// without an address.
//
// The file is written to one temporary folder, removed at exit.
#include <stdlib.h>

#include <QString>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "logic/ansi_text.h"
#include "logic/server_list.h"
#include "logic/xml_path.h"

namespace {

using namespace lumero;

void require(bool condition) {
  if (!condition) std::abort();
}

const std::string& Folder() {
  static const std::string* folder = [] {
    auto* made = new std::string;
    for (const char* parent : {"/dev/shm", "/tmp"}) {
      std::string pattern = std::string(parent) + "/servers-fuzz-XXXXXX";
      if (::mkdtemp(pattern.data()) != nullptr) {
        *made = pattern;
        break;
      }
    }
    require(!made->empty());
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(Folder(), ec);
    });
    return made;
  }();
  return *folder;
}

struct Attempt {
  bool found;
  std::string address;
  QString failure;
  bool operator==(const Attempt&) const = default;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = Folder() + "/servers.xml";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    require(bool(out));
  }

  pugi::xml_document document;
  document.load_file(path.c_str());
  const pugi::xml_node root = XmlMakePath(document, "list");
  require(bool(root));
  const auto entries = static_cast<std::size_t>(std::distance(root.begin(), root.end()));

  ServerList servers(root, path);
  std::vector<Attempt> attempts;
  const std::size_t round = entries == 0 ? 1 : entries;
  for (std::size_t i = 0; i < 2 * round; ++i) {
    Attempt attempt;
    attempt.found = servers.Next(&attempt.address, &attempt.failure);
    if (attempt.found) {
      require(!attempt.address.empty());
      require(servers.Address() == attempt.address);
      // The status text the connection shows.
      (void)AnsiToQString(attempt.address);
    } else {
      require(attempt.failure == (entries == 0 ? QStringLiteral("Cannot parse servers.xml file")
                                               : QStringLiteral("Cannot find server in servers.xml")));
    }
    if (i >= round) require(attempt == attempts[i - round]);
    attempts.push_back(std::move(attempt));
  }

  // The same list read from a file that is gone.
  if (entries == 0) {
    ServerList missing(root, path + ".missing");
    std::string address;
    QString failure;
    require(!missing.Next(&address, &failure));
    require(failure == QStringLiteral("Cannot find servers.xml file"));
  }
  return 0;
}
