// Fuzz target: servers.xml as the main window reads it at start-up (the file
// loaded, its "list" element made when missing) and the server rotation taken
// twice round the list. Every attempt must give what the same attempt one
// round earlier gave, an address only when it is not empty and is one that is
// used (http or https, a host, no user name or password), whose host and port
// are the ones libcurl reads from it as a URL it is handed, and the status
// texts of a list without entries (file present or gone), of an entry without
// an address, or of an address not used, which shows no '@' and nothing
// before it; only the last is told as refused. A status text shows at most
// kMaxShownAddress characters of an address, and its Log line keeps the
// reason whole.
//
// The file is written to one temporary folder, removed at exit.
#include <stdlib.h>

#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "logic/ansi_text.h"
#include "logic/log_line.h"
#include "logic/server_list.h"
#include "logic/xml_path.h"
#include "platform/http/address.h"

namespace {

using namespace lumero;

void require(bool condition, int line = __builtin_LINE()) {
  if (condition) return;
  std::fprintf(stderr, "servers_xml: the check of line %d failed\n", line);
  std::abort();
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

// The host, the port and the path libcurl reads from the text as a URL it is
// handed (a scheme guessed when there is none); false when it reads none.
struct CurlReading {
  std::string host, path;
  int port = 0;
  bool explicitPort = false;
  bool http = false;  // http or https
};

std::string Part(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) return {};
  std::string value(text);
  curl_free(text);
  return value;
}

bool ReadByCurl(std::string_view text, CurlReading& out) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' || text.front() == '\n'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  CURLU* url = curl_url();
  require(url != nullptr);
  const bool read = curl_url_set(url, CURLUPART_URL, std::string(text).c_str(),
                                 CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
  if (read) {
    out.host = Part(url, CURLUPART_HOST);
    if (out.host.size() >= 2 && out.host.front() == '[') {
      out.host = out.host.substr(1, out.host.size() - 2);
      if (const std::string zone = Part(url, CURLUPART_ZONEID); !zone.empty()) out.host += "%25" + zone;
    }
    const std::string scheme = Part(url, CURLUPART_SCHEME);
    out.http = scheme == "http" || scheme == "https";
    out.explicitPort = !Part(url, CURLUPART_PORT).empty();
    out.port = std::atoi(Part(url, CURLUPART_PORT, CURLU_DEFAULT_PORT).c_str());
    out.path = Part(url, CURLUPART_PATH);
  }
  curl_url_cleanup(url);
  return read;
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
      require(servers.Address() == CutText(AnsiToQString(entry), kMaxShownAddress));
      const http::parsed_address parsed = http::parse_address(attempt.address);
      require(parsed.problem == http::address_problem::none && !parsed.where.host().empty() && parsed.where.url());
      require(attempt.address.find('@') == std::string::npos);
      require(!refused);
      // The host shown is the one connected to: libcurl reads the same host, port and path from the text.
      CurlReading curl;
      require(ReadByCurl(attempt.address, curl));
      require(curl.host == parsed.where.host());
      require("/" + parsed.where.path() == curl.path);
      if (curl.http || curl.explicitPort) require(curl.port == parsed.where.port());
      if (entry.size() <= static_cast<std::size_t>(kMaxShownAddress) / 4)
        require(servers.Address().contains(AnsiToQString(parsed.where.host())));
    } else if (entries == 0) {
      require(attempt.failure == QStringLiteral("Cannot parse servers.xml file"));
      require(!refused);
    } else if (entry.empty()) {
      require(attempt.failure == QStringLiteral("Cannot find server in servers.xml"));
      require(!refused);
    } else {
      require(refused);
      const http::parsed_address parsed = http::parse_address(entry);
      require(parsed.problem != http::address_problem::none && !parsed.where.url());
      const std::string shown = http::shown_address(entry, parsed.problem);
      require(servers.Address() == CutText(AnsiToQString(shown), kMaxShownAddress));
      const QString reason = QString::fromStdString(parsed.reason);
      require(attempt.failure ==
              QStringLiteral("Cannot use server %1 in servers.xml: %2").arg(servers.Address(), reason));
      // The address is cut, never the reason.
      require(LogLine(attempt.failure).endsWith(reason));
      if (const std::size_t at = entry.rfind('@'); at != std::string::npos) {
        require(parsed.problem == http::address_problem::credentials);
        require(shown.find('@') == std::string::npos);
        // Of what stands before the '@', at most a scheme ("https://") is shown.
        require(shown.size() <= entry.size() - at - 1 + 8);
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
