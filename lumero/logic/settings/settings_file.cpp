#include "logic/settings/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "logic/settings/atomic_file.h"
#include "platform/code_page.h"
#include "logic/text/text_helpers.h"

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

// Leaves out the elements nested deeper than kMaxSettingsDepth, with what
// they hold; an element at that depth keeps its text. True when anything
// was left out.
bool CutTooDeep(pugi::xml_document& document) {
  std::vector<pugi::xml_node> cut;
  Walk(document, [&](pugi::xml_node node, int depth) {
    if (depth <= kMaxSettingsDepth) return true;
    if (node.type() == pugi::node_element) cut.push_back(node);
    return false;
  });
  for (pugi::xml_node& node : cut) {
    RemoveDescendants(node);
    node.parent().remove_child(node);
  }
  return !cut.empty();
}

std::wstring Wide(unsigned codePage, const std::string& text) {
  std::wstring wide(text.size(), L'\0');
  wide.resize(cp::multibyte_to_wide(codePage, text.data(), text.size(), wide.data(), wide.size()));
  return wide;
}

std::string Narrow(unsigned codePage, const std::wstring& wide) {
  std::string narrow(wide.size() * 4, '\0');
  narrow.resize(cp::wide_to_multibyte(codePage, wide.data(), wide.size(), narrow.data(), narrow.size()));
  return narrow;
}

// Invalid UTF-8 decodes to U+FFFD and so encodes back to other bytes.
bool ValidUtf8(const std::string& bytes) { return Narrow(cp::CP_UTF8, Wide(cp::CP_UTF8, bytes)) == bytes; }

// What the document's texts were read in: pugixml hands UTF-8 for any other
// encoding it recognised (the mark says UTF-8 whatever is named).
struct TextSource {
  enum class Kind {
    ansi,       // the ANSI code page: taken as they are
    code_page,  // converted from code_page
    ascii,      // an encoding not known here: only plain ASCII reads exactly
  };
  Kind kind = Kind::ansi;
  unsigned codePage = 0;
};

TextSource SourceOf(const pugi::xml_document& document, pugi::xml_encoding parsed, const std::string& bytes) {
  if (parsed != pugi::encoding_utf8 || bytes.starts_with(kUtf8Mark)) return {TextSource::Kind::code_page, cp::CP_UTF8};
  std::string encoding;
  for (const pugi::xml_node node : document.children())
    if (node.type() == pugi::node_declaration) encoding = ToLower(node.attribute("encoding").value());
  unsigned named = 0;
  // XML's own default; earlier versions wrote the ANSI code page without naming it, which is seldom valid UTF-8.
  if (encoding.empty()) return ValidUtf8(bytes) ? TextSource{TextSource::Kind::code_page, cp::CP_UTF8} : TextSource{};
  if (encoding == "utf-8" || encoding == "utf8") named = cp::CP_UTF8;
  if (encoding == "windows-1251" || encoding == "cp1251") named = cp::CP_WINDOWS_1251;
  if (encoding == "windows-1252" || encoding == "cp1252") named = cp::CP_WINDOWS_1252;
  if (named == 0) return {TextSource::Kind::ascii, 0};
  if (named == cp::ansi_code_page()) return {};
  return {TextSource::Kind::code_page, named};
}

// The text in the ANSI code page, or nullopt when it does not read exactly.
std::optional<std::string> ExactlyInAnsi(const TextSource& source, const char* text) {
  const std::string bytes(text);
  switch (source.kind) {
    case TextSource::Kind::ansi:
      return bytes;
    case TextSource::Kind::ascii:
      if (std::any_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        return std::nullopt;
      return bytes;
    case TextSource::Kind::code_page:
      break;
  }
  if (source.codePage == cp::CP_UTF8 && !ValidUtf8(bytes)) return std::nullopt;
  const std::wstring wide = Wide(source.codePage, bytes);
  std::string ansi = Narrow(cp::CP_ACP, wide);
  if (Wide(cp::CP_ACP, ansi) != wide) return std::nullopt;
  return ansi;
}

// Removes the node's attributes marked by an empty name. pugixml looks an
// attribute up from the first before removing it, which thousands of them
// would pay for in minutes: the kept ones are made again instead.
void RemoveMarkedAttributes(pugi::xml_node node) {
  std::vector<std::pair<std::string, std::string>> kept;
  for (const pugi::xml_attribute attribute : node.attributes())
    if (*attribute.name() != '\0') kept.emplace_back(attribute.name(), attribute.value());
  node.remove_attributes();
  for (const auto& [name, value] : kept) node.append_attribute(name.c_str()).set_value(value.c_str());
}

// Converts every name and value to the ANSI code page. What does not read
// exactly is left out: a node with its subtree, an attribute. True when
// anything was.
bool ConvertToAnsi(pugi::xml_document& document, const TextSource& source) {
  if (source.kind == TextSource::Kind::ansi) return false;
  std::vector<pugi::xml_node> lost;
  std::vector<pugi::xml_node> losingAttributes;
  Walk(document, [&](pugi::xml_node node, int) {
    for (const bool name : {true, false}) {
      const char* text = name ? node.name() : node.value();
      if (*text == '\0') continue;
      const std::optional<std::string> converted = ExactlyInAnsi(source, text);
      if (!converted) {
        lost.push_back(node);
        return false;
      }
      if (name)
        node.set_name(converted->c_str());
      else
        node.set_value(converted->c_str());
    }
    bool losing = false;
    for (pugi::xml_attribute attribute : node.attributes()) {
      const std::optional<std::string> name = ExactlyInAnsi(source, attribute.name());
      const std::optional<std::string> value = ExactlyInAnsi(source, attribute.value());
      if (!name || !value) {
        // Marked by an empty name, which no attribute read has.
        attribute.set_name("");
        losing = true;
        continue;
      }
      attribute.set_name(name->c_str());
      attribute.set_value(value->c_str());
    }
    if (losing) losingAttributes.push_back(node);
    return true;
  });
  for (pugi::xml_node node : losingAttributes) RemoveMarkedAttributes(node);
  for (const pugi::xml_node& node : lost) {
    RemoveDescendants(node);
    node.parent().remove_child(node);
  }
  return !lost.empty() || !losingAttributes.empty();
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

// Whether the bytes hold a password element with a value, in a one-byte or
// a two-byte encoding.
bool HoldsPassword(const std::string& bytes) {
  for (const char* name : {"txtPassword", "txtProxyAuthPasswd"}) {
    const std::string tag = std::string("<") + name + ">";
    for (const int width : {1, 2}) {
      for (const int low : width == 1 ? std::vector<int>{0} : std::vector<int>{0, 1}) {
        std::string pattern;
        for (const char c : tag) {
          std::string unit(static_cast<std::size_t>(width), '\0');
          unit[static_cast<std::size_t>(low)] = c;
          pattern += unit;
        }
        for (std::size_t at = bytes.find(pattern); at != std::string::npos; at = bytes.find(pattern, at + 1)) {
          const std::size_t next = at + pattern.size() + static_cast<std::size_t>(low);
          if (next < bytes.size() && bytes[next] != '<') return true;
        }
      }
    }
  }
  return false;
}

// The file's bytes, up to the bound, when it is a regular file.
struct FileContent {
  SettingsFileState state = SettingsFileState::read;
  SettingsFileRefusal refusal = SettingsFileRefusal::none;
  int error = 0;
  std::string bytes;
};

FileContent Refused(SettingsFileRefusal refusal, int error = 0) {
  FileContent file;
  file.state = SettingsFileState::refused;
  file.refusal = refusal;
  file.error = error;
  return file;
}

FileContent ReadBytes(const std::string& path) {
  // Without waiting: opening a FIFO for reading would block until a writer came.
  Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
  if (file.fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      FileContent none;
      none.state = SettingsFileState::missing;
      return none;
    }
    return Refused(SettingsFileRefusal::unreadable, errno);
  }
  // Checked on what was opened: the name may have changed meanwhile.
  struct stat status {};
  if (::fstat(file.fd, &status) != 0) return Refused(SettingsFileRefusal::unreadable, errno);
  if (!S_ISREG(status.st_mode)) return Refused(SettingsFileRefusal::not_regular);
  if (static_cast<std::uint64_t>(status.st_size) > kMaxSettingsFileBytes) return Refused(SettingsFileRefusal::too_large);

  FileContent read;
  std::vector<char> buffer(kChunk);
  for (;;) {
    const ssize_t n = ::read(file.fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Refused(SettingsFileRefusal::unreadable, errno);
    if (n == 0) break;
    // It may have grown since it was measured.
    if (read.bytes.size() + static_cast<std::size_t>(n) > kMaxSettingsFileBytes)
      return Refused(SettingsFileRefusal::too_large);
    read.bytes.append(buffer.data(), static_cast<std::size_t>(n));
  }
  return read;
}

// An earlier copy of the damaged file that holds exactly these bytes; empty
// when there is none.
std::string EarlierCopy(const std::string& path, const std::string& bytes) {
  for (int number = 0; number <= AtomicFile::kMaxNumbered; ++number) {
    const std::string name = AtomicFile::NumberedName(DamagedSettingsPath(path), number);
    struct stat status {};
    if (::lstat(name.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::uint64_t>(status.st_size) != bytes.size())
      continue;
    const FileContent copy = ReadBytes(name);
    if (copy.state == SettingsFileState::read && copy.bytes == bytes) return name;
  }
  return {};
}

// A copy of the bytes at the first free damaged file's name; returns that
// name, empty when no copy was made. A file found damaged again before
// anything was written over it (it may not be written, or the program did
// not end by itself) is not copied once more: its copy is there.
std::string KeepCopy(const std::string& path, const std::string& bytes) {
  if (std::string earlier = EarlierCopy(path, bytes); !earlier.empty()) return earlier;
  AtomicFile copy(DamagedSettingsPath(path));
  if (!copy.Open() || !copy.Append(bytes.data(), bytes.size())) return {};
  // An earlier copy may hold more of the file than this one: it is never replaced.
  return copy.CommitUnderFreeName();
}

// The bytes of a file pugixml read as UTF-16 or UTF-32, in UTF-8 with U+FFFD
// for each code unit that is no character (a lone surrogate, past U+10FFFF);
// nullopt when every unit is one. pugixml drops such a unit and joins the text
// around it, which then no longer reads as written: no ANSI code page holds
// U+FFFD, so a text holding one is left out whole.
std::optional<std::string> NonCharactersReplaced(const std::string& bytes, pugi::xml_encoding encoding) {
  const bool utf16 = encoding == pugi::encoding_utf16_le || encoding == pugi::encoding_utf16_be;
  const bool utf32 = encoding == pugi::encoding_utf32_le || encoding == pugi::encoding_utf32_be;
  if (!utf16 && !utf32) return std::nullopt;
  const bool big = encoding == pugi::encoding_utf16_be || encoding == pugi::encoding_utf32_be;
  const std::size_t width = utf16 ? 2 : 4;
  const auto unit = [&](std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
      value = (value << 8) | static_cast<unsigned char>(bytes[at + (big ? i : width - 1 - i)]);
    return value;
  };
  constexpr wchar_t kReplacement = 0xFFFD;
  std::wstring wide;
  wide.reserve(bytes.size() / width);
  bool replaced = false;
  for (std::size_t at = 0; at + width <= bytes.size(); at += width) {
    const std::uint32_t code = unit(at);
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    if (utf16 && code <= 0xDBFF && surrogate && at + 2 * width <= bytes.size()) {
      const std::uint32_t low = unit(at + width);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        wide += static_cast<wchar_t>(0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00));
        at += width;
        continue;
      }
    }
    if (surrogate || code > 0x10FFFF) {
      wide += kReplacement;
      replaced = true;
      continue;
    }
    wide += static_cast<wchar_t>(code);
  }
  if (!replaced) return std::nullopt;
  return Narrow(cp::CP_UTF8, wide);
}

pugi::xml_parse_result Load(pugi::xml_document& document, const std::string& bytes, pugi::xml_encoding encoding) {
  return document.load_buffer(bytes.data(), bytes.size(), pugi::parse_default | pugi::parse_declaration, encoding);
}

SettingsFileState Parse(const std::string& bytes, pugi::xml_document& document) {
  pugi::xml_parse_result parsed = Load(document, bytes, pugi::encoding_auto);
  bool whole = parsed.status == pugi::status_ok ||
               (parsed.status == pugi::status_no_document_element && HoldsNothing(bytes));
  TextSource source = SourceOf(document, parsed.encoding, bytes);
  if (const std::optional<std::string> utf8 = NonCharactersReplaced(bytes, parsed.encoding)) {
    parsed = Load(document, *utf8, pugi::encoding_utf8);
    source = {TextSource::Kind::code_page, cp::CP_UTF8};
    whole = false;
  }
  if (CutTooDeep(document)) whole = false;
  if (ConvertToAnsi(document, source)) whole = false;
  RemoveDeclarations(document);
  return whole ? SettingsFileState::read : SettingsFileState::damaged;
}

}  // namespace

SettingsFileState ReadSettingsFile(const std::string& path, pugi::xml_document& document) {
  document.reset();
  const FileContent file = ReadBytes(path);
  if (file.state != SettingsFileState::read) return file.state;
  return Parse(file.bytes, document);
}

std::string SettingsDeclaration() {
  const char* name = cp::ansi_code_page() == cp::CP_WINDOWS_1252 ? "windows-1252" : "windows-1251";
  return std::string("<?xml version=\"1.0\" encoding=\"") + name + "\"?>\n";
}

std::string DamagedSettingsPath(const std::string& path) { return path + ".bad"; }

SettingsFileOpened OpenSettingsFile(const std::string& path, pugi::xml_document& document) {
  AtomicFile::RemoveLeftovers(path);
  AtomicFile::RemoveLeftovers(DamagedSettingsPath(path));
  document.reset();
  SettingsFileOpened opened;
  const FileContent file = ReadBytes(path);
  opened.state = file.state;
  opened.refusal = file.refusal;
  opened.error = file.error;
  if (file.state != SettingsFileState::read) return opened;
  opened.state = Parse(file.bytes, document);
  if (opened.state == SettingsFileState::damaged) {
    opened.kept = KeepCopy(path, file.bytes);
    opened.keptPassword = !opened.kept.empty() && HoldsPassword(file.bytes);
  }
  return opened;
}

}  // namespace lumero
