#include "settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "atomic_file.h"
#include "platform/code_page.h"
#include "text_helpers.h"

namespace lumero {

namespace cp = lumero::platform;

namespace {

constexpr std::size_t kChunk = 64 * 1024;
constexpr char kUtf8Mark[] = "\xEF\xBB\xBF";

// Closes a descriptor on every path out.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// Every node below root in document order, children of root at depth 1,
// without recursion (a hostile file nests a million levels). visit returns
// whether to go below the node.
template <typename Visit>
void Walk(pugi::xml_node root, Visit visit) {
  pugi::xml_node node = root.first_child();
  int depth = 1;
  while (node) {
    if (visit(node, depth) && node.first_child()) {
      node = node.first_child();
      ++depth;
      continue;
    }
    while (!node.next_sibling()) {
      node = node.parent();
      if (--depth == 0) return;
    }
    node = node.next_sibling();
  }
}

// Removes everything below top, leaf by leaf: pugixml destroys a subtree
// recursively, which a deep one would overflow the stack with.
void RemoveDescendants(pugi::xml_node top) {
  pugi::xml_node node = top;
  for (;;) {
    while (node.last_child()) node = node.last_child();
    if (node == top) return;
    pugi::xml_node parent = node.parent();
    parent.remove_child(node);
    node = parent;
  }
}

// Leaves out what lies deeper than kMaxSettingsDepth; true when anything did.
bool CutTooDeep(pugi::xml_document& document) {
  std::vector<pugi::xml_node> cut;
  Walk(document, [&](pugi::xml_node node, int depth) {
    if (depth < kMaxSettingsDepth) return true;
    if (node.first_child()) cut.push_back(node);
    return false;
  });
  for (const pugi::xml_node& node : cut) RemoveDescendants(node);
  return !cut.empty();
}

// The code page the document's texts are in, when it is not the ANSI code page.
std::optional<unsigned> SourceCodePage(const pugi::xml_document& document, pugi::xml_encoding parsed,
                                       bool utf8Mark) {
  // pugixml turned any other encoding it recognised into UTF-8; the mark says UTF-8 whatever is named.
  if (parsed != pugi::encoding_utf8 || utf8Mark) return cp::CP_UTF8;
  std::optional<unsigned> named;
  for (const pugi::xml_node node : document.children()) {
    if (node.type() != pugi::node_declaration) continue;
    const std::string encoding = ToLower(node.attribute("encoding").value());
    if (encoding == "utf-8" || encoding == "utf8") named = cp::CP_UTF8;
    if (encoding == "windows-1251" || encoding == "cp1251") named = cp::CP_WINDOWS_1251;
    if (encoding == "windows-1252" || encoding == "cp1252") named = cp::CP_WINDOWS_1252;
  }
  if (named == cp::ansi_code_page()) return std::nullopt;
  return named;
}

std::string ToAnsi(unsigned codePage, const char* text) {
  const std::size_t length = std::strlen(text);
  if (length == 0) return {};
  std::vector<wchar_t> wide(length + 1);
  const std::size_t n = cp::multibyte_to_wide(codePage, text, length, wide.data(), wide.size());
  std::string narrow(n * 4 + 1, '\0');
  narrow.resize(cp::wide_to_multibyte(cp::CP_ACP, wide.data(), n, narrow.data(), narrow.size()));
  return narrow;
}

// A name with a character the code page cannot hold would get a '?', which
// no XML name may contain: such a name keeps its bytes.
std::string ToAnsiName(unsigned codePage, const char* name) {
  std::string converted = ToAnsi(codePage, name);
  const auto marks = [](const std::string& text) { return std::count(text.begin(), text.end(), '?'); };
  return marks(converted) == marks(name) ? converted : std::string(name);
}

void ConvertToAnsi(pugi::xml_document& document, unsigned codePage) {
  Walk(document, [codePage](pugi::xml_node node, int) {
    if (*node.name() != '\0') node.set_name(ToAnsiName(codePage, node.name()).c_str());
    if (*node.value() != '\0') node.set_value(ToAnsi(codePage, node.value()).c_str());
    for (pugi::xml_attribute attribute : node.attributes()) {
      attribute.set_name(ToAnsiName(codePage, attribute.name()).c_str());
      attribute.set_value(ToAnsi(codePage, attribute.value()).c_str());
    }
    return true;
  });
}

// Saves write a declaration of their own.
void RemoveDeclarations(pugi::xml_document& document) {
  for (pugi::xml_node node = document.first_child(); node;) {
    const pugi::xml_node next = node.next_sibling();
    if (node.type() == pugi::node_declaration) document.remove_child(node);
    node = next;
  }
}

// Whether the bytes hold nothing but blanks and an XML declaration (what a
// save of an empty document writes): no setting that could be lost.
bool HoldsNothing(const std::string& bytes) {
  std::size_t at = bytes.starts_with(kUtf8Mark) ? 3 : 0;
  const auto skipBlanks = [&] {
    while (at < bytes.size() && (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\r' || bytes[at] == '\n')) ++at;
  };
  skipBlanks();
  if (bytes.compare(at, 5, "<?xml") == 0) {
    const std::size_t end = bytes.find("?>", at);
    if (end == std::string::npos) return false;
    at = end + 2;
    skipBlanks();
  }
  return at == bytes.size();
}

// A copy of the file's bytes, as they are now, at the first free damaged
// file's name; returns that name, empty when no copy was made.
std::string KeepCopy(const std::string& path) {
  Descriptor source{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (source.fd < 0) return {};
  AtomicFile copy(DamagedSettingsPath(path));
  if (!copy.Open()) return {};
  std::vector<char> buffer(kChunk);
  for (;;) {
    const ssize_t n = ::read(source.fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {};
    if (n == 0) break;
    if (!copy.Append(buffer.data(), static_cast<std::size_t>(n))) return {};
  }
  // An earlier copy may hold more of the file than this one: it is never replaced.
  return copy.CommitUnderFreeName();
}

}  // namespace

SettingsFileState ReadSettingsFile(const std::string& path, pugi::xml_document& document) {
  document.reset();
  Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return errno == ENOENT || errno == ENOTDIR ? SettingsFileState::missing : SettingsFileState::damaged;
  struct stat status {};
  if (::fstat(file.fd, &status) != 0 || static_cast<std::uint64_t>(status.st_size) > kMaxSettingsFileBytes)
    return SettingsFileState::damaged;

  std::string bytes;
  std::vector<char> buffer(kChunk);
  for (;;) {
    const ssize_t n = ::read(file.fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return SettingsFileState::damaged;
    if (n == 0) break;
    // It may have grown since it was measured.
    if (bytes.size() + static_cast<std::size_t>(n) > kMaxSettingsFileBytes) return SettingsFileState::damaged;
    bytes.append(buffer.data(), static_cast<std::size_t>(n));
  }

  const pugi::xml_parse_result parsed = document.load_buffer(bytes.data(), bytes.size(),
                                                             pugi::parse_default | pugi::parse_declaration,
                                                             pugi::encoding_auto);
  bool whole = parsed.status == pugi::status_ok ||
               (parsed.status == pugi::status_no_document_element && HoldsNothing(bytes));
  if (CutTooDeep(document)) whole = false;
  if (const std::optional<unsigned> codePage = SourceCodePage(document, parsed.encoding, bytes.starts_with(kUtf8Mark)))
    ConvertToAnsi(document, *codePage);
  RemoveDeclarations(document);
  return whole ? SettingsFileState::read : SettingsFileState::damaged;
}

std::string SettingsDeclaration() {
  const char* name = cp::ansi_code_page() == cp::CP_WINDOWS_1252 ? "windows-1252" : "windows-1251";
  return std::string("<?xml version=\"1.0\" encoding=\"") + name + "\"?>\n";
}

std::string DamagedSettingsPath(const std::string& path) { return path + ".bad"; }

SettingsFileOpened OpenSettingsFile(const std::string& path, pugi::xml_document& document) {
  AtomicFile::RemoveLeftovers(path);
  AtomicFile::RemoveLeftovers(DamagedSettingsPath(path));
  SettingsFileOpened opened;
  opened.state = ReadSettingsFile(path, document);
  if (opened.state == SettingsFileState::damaged) opened.kept = KeepCopy(path);
  return opened;
}

}  // namespace lumero
