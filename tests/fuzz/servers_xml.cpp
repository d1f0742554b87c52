// Fuzz target: servers.xml as the main window reads it at start-up (the file
// loaded, its "list" element made when missing) and the server rotation taken
// twice round the list. Every attempt must give what the same attempt one
// round earlier gave, an address only when it is not empty and is one that is
// used (http or https, a host, no user name or password), and the status
// texts of a list without entries (file present or gone), of an entry without
// an address, or of an address not used, which shows no '@' and nothing
// before it; only the last is told as refused.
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
#include "platform/http/address.h"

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
    namespace http = lumero::platform::http;
    attempt.found = servers.Next(&attempt.address, &attempt.failure);
    // Only an address that is not used fails as a server out of reach does, and the rotation goes on.
    const bool refused = servers.Refused();
    const std::string entry = entries == 0 ? std::string() : std::next(root.begin(), i % round)->first_child().value();
    if (attempt.found) {
      require(!attempt.address.empty());
      require(attempt.address == entry);
      require(servers.Address() == attempt.address);
      const http::parsed_address parsed = http::parse_address(attempt.address);
      require(parsed.problem == http::address_problem::none && !parsed.where.host.empty());
      require(attempt.address.find('@') == std::string::npos);
      require(!refused);
      // The status text the connection shows.
      (void)AnsiToQString(attempt.address);
    } else if (entries == 0) {
      require(attempt.failure == QStringLiteral("Cannot parse servers.xml file"));
      require(!refused);
    } else if (entry.empty()) {
      require(attempt.failure == QStringLiteral("Cannot find server in servers.xml"));
      require(!refused);
    } else {
      require(refused);
      const http::address_problem problem = http::parse_address(entry).problem;
      require(problem != http::address_problem::none);
      require(servers.Address() == http::shown_address(entry));
      require(attempt.failure == QStringLiteral("Cannot use server %1 in servers.xml: %2")
                                     .arg(AnsiToQString(servers.Address()),
                                          QString::fromStdString(http::address_problem_text(problem))));
      if (const std::size_t at = entry.rfind('@'); at != std::string::npos) {
        require(problem == http::address_problem::credentials);
        require(servers.Address().find('@') == std::string::npos);
        // Of what stands before the '@', at most a scheme ("https://") is shown.
        require(servers.Address().size() <= entry.size() - at - 1 + 8);
      }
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
