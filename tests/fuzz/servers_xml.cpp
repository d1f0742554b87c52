// Fuzz target: servers.xml as the main window reads it at start-up (the file
// loaded, its "list" element made when missing) and the server rotation taken
// twice round the list. Every attempt must give what the same attempt one
// round earlier gave, an address only when it is not empty and is one that is
// used (http or https, a host, no user name or password), whose host and port
// are the ones libcurl reads from it as a URL it is handed and connects to (a
// host outside ASCII as encoded labels, never one ending with a dot), shown
// as outside text (isolated, its only direction controls the isolate's; as
// written where it holds no direction control and no label of mixed
// scripts), and the status texts of a list without entries (file present or
// gone), of an entry without an address, or of an address not used, which
// shows no at sign and nothing before it; only the last is told as refused. A
// status text shows at most kMaxShownAddress characters of an address, and
// its Log line keeps the reason whole. Text is read in UTF-8, as under Qt.
//
// The file is written to one temporary folder, removed at exit.
#include <stdlib.h>

#include <QString>
#include <QStringList>
#include <algorithm>
#include <cctype>
#include <clocale>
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

#include "logic/text/log_line.h"
#include "logic/text/outside_text.h"
#include "logic/connection/address_text.h"
#include "logic/connection/server_list.h"
#include "logic/settings/xml_path.h"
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
  std::string connected;  // the host after its IDN step: what a transfer connects to
  int port = 0;
  bool explicitPort = false;
  bool http = false;  // http or https
};

std::string Part(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  // Freed whatever the outcome: libcurl 7.88 leaves its copy of a host its IDN step could not convert.
  const bool read = curl_url_get(url, part, &text, flags) == CURLUE_OK && text != nullptr;
  std::string value = read ? text : "";
  curl_free(text);
  return value;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' || text.front() == '\n'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

std::string Unbracketed(CURLU* url, std::string host) {
  if (host.size() >= 2 && host.front() == '[') {
    host = host.substr(1, host.size() - 2);
    if (const std::string zone = Part(url, CURLUPART_ZONEID); !zone.empty()) host += "%25" + zone;
  }
  return host;
}

bool ReadByCurl(std::string_view text, CurlReading& out) {
  text = Trimmed(text);
  CURLU* url = curl_url();
  require(url != nullptr);
  const bool read = curl_url_set(url, CURLUPART_URL, std::string(text).c_str(),
                                 CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
  if (read) {
    out.host = Unbracketed(url, Part(url, CURLUPART_HOST));
    out.connected = Unbracketed(url, Part(url, CURLUPART_HOST, CURLU_PUNYCODE));
    const std::string scheme = Part(url, CURLUPART_SCHEME);
    out.http = scheme == "http" || scheme == "https";
    out.explicitPort = !Part(url, CURLUPART_PORT).empty();
    out.port = std::atoi(Part(url, CURLUPART_PORT, CURLU_DEFAULT_PORT).c_str());
    out.path = Part(url, CURLUPART_PATH);
  }
  curl_url_cleanup(url);
  return read;
}

bool IsAscii(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

std::size_t Labels(std::string_view host) { return static_cast<std::size_t>(std::count(host.begin(), host.end(), '.')) + 1; }

// Whether the text holds an at sign: '@', U+FF20 or U+FE6B, as they are or in %XX.
bool HasAtSign(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* sign : {"@", "\xEF\xBC\xA0", "\xEF\xB9\xAB", "%40", "%ef%bc%a0", "%ef%b9%ab"})
    if (lowered.find(sign) != std::string::npos) return true;
  return false;
}

// Whether a label of the address's host mixes scripts (and so shows as libcurl sends it).
bool MixedHost(const std::string& address) {
  const lumero::platform::http::text_span host = lumero::platform::http::host_in_shown(address);
  for (const QString& label : QString::fromStdString(address.substr(host.at, host.size)).split(QLatin1Char('.')))
    if (MixesScripts(label)) return true;
  return false;
}

// An address as a status text shows it: outside text that reads left to
// right, whose only direction controls are its isolates', each ended before
// the next begins; as written,
// cut, where it holds no direction control and its host no label of mixed
// scripts.
bool ShownAsOutside(const QString& shown, const std::string& written) {
  int open = 0;
  for (const QChar c : shown) {
    if (c == QChar(0x2066)) {
      if (open++ > 0) return false;
    } else if (c == QChar(0x2069)) {
      if (--open < 0) return false;
    } else if (IsDirectionControl(c)) {
      return false;
    }
  }
  if (open != 0) return false;
  const QString text = QString::fromStdString(written);
  if (std::any_of(text.begin(), text.end(), [](QChar c) { return IsDirectionControl(c); }) || MixedHost(written))
    return true;
  return shown == CutText(OutsideText(text, OutsideDirection::leftToRight), kMaxShownAddress);
}

struct Attempt {
  bool found;
  std::string address;
  QString failure;
  bool operator==(const Attempt&) const = default;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool utf8 = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
  require(utf8);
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
      require(ShownAsOutside(servers.ShownAddress(), std::string(Trimmed(entry))));
      const http::parsed_address parsed = http::parse_address(attempt.address);
      require(parsed.problem == http::address_problem::none && !parsed.where.host().empty() && parsed.where.url());
      require(!HasAtSign(attempt.address));
      require(!refused);
      // The host shown is the one connected to: libcurl reads the same host, port and path from the text, and
      // a host outside ASCII is connected to as encoded labels, as many as written.
      CurlReading curl;
      require(ReadByCurl(attempt.address, curl));
      require(curl.connected == parsed.where.host());
      require(!curl.connected.ends_with('.'));
      if (!IsAscii(curl.host))
        require(curl.connected.find("xn--") != std::string::npos && Labels(curl.connected) == Labels(curl.host));
      else
        require(curl.connected == curl.host);
      require("/" + parsed.where.path() == curl.path);
      if (curl.http || curl.explicitPort) require(curl.port == parsed.where.port());
      if (entry.size() <= static_cast<std::size_t>(kMaxShownAddress) / 4 && !MixedHost(std::string(Trimmed(entry))))
        require(servers.ShownAddress().contains(QString::fromStdString(curl.host)));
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
      require(ShownAsOutside(servers.ShownAddress(), shown));
      const QString reason = AddressRefusal(parsed);
      require(!reason.isEmpty());
      require(attempt.failure == QStringLiteral("Адрес сервера %1 из servers.xml не используется: %2")
                                     .arg(servers.ShownAddress(), reason));
      // The address is cut, never the reason.
      require(LogLine(attempt.failure).endsWith(reason));
      if (HasAtSign(entry)) require(parsed.problem == http::address_problem::credentials);
      require(!HasAtSign(shown));
      if (const std::size_t at = entry.rfind('@'); at != std::string::npos) {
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
