#include "platform/http/address.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <vector>

#include "host_labels.h"
#include "host_number.h"
#include "parsed_url.h"

namespace lumero::platform::http {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  c = lower(c);
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Where the text's last at sign ends: '@' or a character that folds to it
// (U+FF20, U+FE6B), as written or in %XX as libcurl decodes a host; npos for
// none. What stands before it may be a user name or password.
std::size_t after_last_at_sign(std::string_view text) {
  std::string decoded;
  std::vector<std::size_t> ends;  // where each decoded byte's text ends
  for (std::size_t at = 0; at < text.size();) {
    if (text[at] == '%' && at + 2 < text.size() && hex_value(text[at + 1]) >= 0 && hex_value(text[at + 2]) >= 0) {
      decoded += static_cast<char>(hex_value(text[at + 1]) * 16 + hex_value(text[at + 2]));
      at += 3;
    } else {
      decoded += text[at++];
    }
    ends.push_back(at);
  }
  std::size_t after = std::string_view::npos;
  for (const std::string_view sign : {"@", "\xEF\xBC\xA0", "\xEF\xB9\xAB"}) {
    const std::size_t found = decoded.rfind(sign);
    if (found == std::string::npos) continue;
    const std::size_t end = ends[found + sign.size() - 1];
    if (after == std::string_view::npos || end > after) after = end;
  }
  return after;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

bool same_word(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (lower(text[i]) != word[i]) return false;
  return true;
}

// Whether the address, as written, names host where its host begins (after
// the scheme's "//", in brackets for an IPv6 address), without regard to case.
bool names_host(std::string_view text, std::string_view host, bool scheme) {
  if (scheme) text.remove_prefix(std::min(text.size(), text.find("://") + 3));
  const bool ipv6 = host.find(':') != std::string_view::npos;
  if (ipv6) {
    if (!text.starts_with('[')) return false;
    text.remove_prefix(1);
  }
  if (text.size() < host.size()) return false;
  for (std::size_t i = 0; i < host.size(); ++i)
    if (lower(text[i]) != lower(host[i])) return false;
  // The written host ends where libcurl's does: "10.0.0.00" is read as 10.0.0.0 and only begins with it.
  if (text.size() == host.size()) return !ipv6;
  const char next = text[host.size()];
  return ipv6 ? next == ']' : next == ':' || next == '/' || next == '?' || next == '#';
}

// The length of a scheme word before a ':' at the start of text; 0 for none.
// Such a word is a host when a digit or nothing follows the ':' ("host:81"),
// but http and https are always schemes.
std::size_t scheme_length(std::string_view text) {
  if (text.empty() || !is_letter(text.front())) return 0;
  std::size_t at = 1;
  while (at < text.size() && (is_letter(text[at]) || is_digit(text[at]) || text[at] == '+' || text[at] == '-' ||
                              text[at] == '.'))
    ++at;
  if (at >= text.size() || text[at] != ':') return 0;
  const std::string_view word = text.substr(0, at);
  if (same_word(word, "http") || same_word(word, "https")) return at;
  if (at + 1 == text.size() || is_digit(text[at + 1])) return 0;
  return at;
}

std::string reason_of(address_problem problem) {
  switch (problem) {
    case address_problem::none:
      return {};
    case address_problem::scheme:
      return "only http and https addresses are supported";
    case address_problem::slashes:
      return "its scheme is not followed by //";
    case address_problem::credentials:
      return "a user name or password in the address is not accepted";
    case address_problem::host:
      return "the address names no host";
    case address_problem::port:
      return "its port is not a number from 1 to 65535";
    case address_problem::query:
      return "a '?' or '#' in the address is not accepted";
    case address_problem::path:
      return "a web host is a host and a port only";
    case address_problem::unreadable:
      break;
  }
  return "libcurl cannot read it";
}

parsed_address refused(address_problem problem, std::string reason = {}) {
  parsed_address out;
  out.problem = problem;
  if (problem == address_problem::host) out.fault = host_fault::missing;
  out.reason = reason.empty() ? reason_of(problem) : std::move(reason);
  return out;
}

parsed_address refused(host_fault fault, std::string detail = {}) {
  parsed_address out = refused(address_problem::host);
  out.fault = fault;
  out.detail = std::move(detail);
  switch (fault) {
    case host_fault::none:
    case host_fault::missing:
      break;
    case host_fault::read_otherwise:
      out.reason = "libcurl reads its host as " + out.detail;
      break;
    case host_fault::unconvertible:
      out.reason = "libcurl cannot convert its host";
      break;
    case host_fault::ends_with_dot:
      out.reason = "its host ends with a dot";
      break;
    case host_fault::not_ipv4:
      out.reason = "its host ends with a number but is no IPv4 address a.b.c.d";
      break;
    case host_fault::ipv4_compatible:
      out.reason = "its host is an IPv4-compatible IPv6 address, which names no IPv4 host";
      break;
  }
  return out;
}

// One part of the handle; nullopt when the address has none.
std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags = 0) {
  char* text = nullptr;
  const CURLUcode code = curl_url_get(url, which, &text, flags);
  // Freed whatever the outcome: libcurl 7.88 leaves its copy of a host its IDN step could not convert.
  std::optional<std::string> value;
  if (code == CURLUE_OK && text != nullptr) value = text;
  curl_free(text);
  return value;
}

}  // namespace

// How an address is read: with the scheme it was written with, or as libcurl
// reads an address handed to it without one (the scheme guessed); a guessed
// scheme is taken as plain HTTP, and a web host may have no scheme at all.
enum class form { with_scheme, without_scheme, web_host };

// Reads the text with libcurl and checks what the program does not use.
struct address_reader {
  static parsed_address read(std::string_view text, form written) {
    CURLU* handle = curl_url();
    if (handle == nullptr) return refused(address_problem::unreadable, "out of memory");
    auto owned = std::make_shared<const parsed_url>(handle);
    const unsigned flags = CURLU_NON_SUPPORT_SCHEME | (written == form::with_scheme ? 0 : CURLU_GUESS_SCHEME);
    switch (const CURLUcode code = curl_url_set(handle, CURLUPART_URL, std::string(text).c_str(), flags)) {
      case CURLUE_OK:
        break;
      case CURLUE_BAD_PORT_NUMBER:
        return refused(address_problem::port);
      case CURLUE_BAD_SLASHES:
        return refused(address_problem::slashes);
      case CURLUE_NO_HOST:
      case CURLUE_BAD_HOSTNAME:
      case CURLUE_BAD_IPV6:
        return refused(address_problem::host);
      default: {
        parsed_address out =
            refused(address_problem::unreadable, std::string("libcurl cannot read it: ") + curl_url_strerror(code));
        out.detail = curl_url_strerror(code);
        return out;
      }
    }
    if (written != form::with_scheme) {
      // A scheme libcurl found written (one the program did not take for a
      // host's name) is not used; one it guessed from the host ("ftp.") is HTTP.
      const std::string found = part(handle, CURLUPART_SCHEME).value_or("");
      if (text.size() > found.size() && same_word(text.substr(0, found.size()), found) && text[found.size()] == ':')
        return refused(written == form::web_host ? address_problem::path : address_problem::scheme);
      if (curl_url_set(handle, CURLUPART_SCHEME, "http", 0) != CURLUE_OK)
        return refused(address_problem::unreadable, "out of memory");
    }
    const bool web_host = written == form::web_host;
    // The scheme is http or https here, and no '@' was let through: libcurl reads no user name or password.
    const std::string scheme = part(handle, CURLUPART_SCHEME).value_or("");
    if (part(handle, CURLUPART_QUERY) || part(handle, CURLUPART_FRAGMENT)) return refused(address_problem::query);
    std::string host = part(handle, CURLUPART_HOST).value_or("");
    bool ipv6 = false;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
      ipv6 = true;
      host = host.substr(1, host.size() - 2);
      if (const auto zone = part(handle, CURLUPART_ZONEID)) host += "%25" + *zone;
    }
    if (host.empty()) return refused(address_problem::host);
    // The host shown is the host connected to: not one libcurl reads otherwise than it is written ("10.1" as
    // 10.0.0.1, "0x7f.1" as 127.0.0.1).
    if (!names_host(text, host, written == form::with_scheme)) return refused(host_fault::read_otherwise, host);
    if (!is_ascii(host)) {
      // Connected to as libcurl's IDN step converts it, which the handle now
      // holds: the transfer converts nothing more.
      const std::optional<std::string> converted = part(handle, CURLUPART_HOST, CURLU_PUNYCODE);
      if (!converted || !is_ascii(*converted)) return refused(host_fault::unconvertible);
      if (!keeps_labels(host, *converted)) return refused(host_fault::read_otherwise, *converted);
      if (curl_url_set(handle, CURLUPART_HOST, converted->c_str(), 0) != CURLUE_OK)
        return refused(address_problem::unreadable, "libcurl cannot read its host as " + *converted);
      host = *converted;
    }
    // Such a name would be looked up through the resolver, whatever it names.
    if (host.ends_with('.')) return refused(host_fault::ends_with_dot);
    if (ipv6 ? is_ipv4_compatible(host) : ends_in_number(host) && ipv4_of(host) != host)
      return refused(ipv6 ? host_fault::ipv4_compatible : host_fault::not_ipv4);
    const std::string port = part(handle, CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("");
    int number = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (error != std::errc() || end != port.data() + port.size() || number < 1 || number > 65535)
      return refused(address_problem::port);
    std::string path = part(handle, CURLUPART_PATH).value_or("/");
    if (!path.empty() && path.front() == '/') path.erase(0, 1);
    if (web_host && !path.empty()) return refused(address_problem::path);

    parsed_address out;
    out.where.secure_ = scheme == "https";
    out.where.host_ = std::move(host);
    out.where.port_ = number;
    out.where.path_ = std::move(path);
    out.where.url_ = std::move(owned);
    return out;
  }
};

parsed_address parse_address(std::string_view text) {
  text = trimmed(text);
  if (after_last_at_sign(text) != std::string_view::npos) return refused(address_problem::credentials);
  if (const std::size_t scheme = scheme_length(text); scheme > 0) {
    const std::string_view name = text.substr(0, scheme);
    if (!same_word(name, "http") && !same_word(name, "https")) return refused(address_problem::scheme);
    if (text.substr(scheme + 1, 2) != "//" || text.substr(scheme + 3).starts_with('/'))
      return refused(address_problem::slashes);
    return address_reader::read(text, form::with_scheme);
  }
  return address_reader::read(text, form::without_scheme);
}

parsed_address parse_web_host(std::string_view text) {
  text = trimmed(text);
  if (after_last_at_sign(text) != std::string_view::npos) return refused(address_problem::credentials);
  return address_reader::read(text, form::web_host);
}

parsed_address address_of(bool secure, std::string_view host, int port) {
  std::string url = secure ? "https://" : "http://";
  const bool ipv6 = host.find(':') != std::string_view::npos;
  if (ipv6) url += '[';
  url += host;
  if (ipv6) url += ']';
  url += ':' + std::to_string(port) + '/';
  parsed_address parsed = parse_address(url);
  // A host outside ASCII is held converted; the reader has checked that it names the host as written.
  const bool other_host = is_ascii(host) ? parsed.where.host() != host : !parsed.where.path().empty();
  if (parsed.problem == address_problem::none && (other_host || parsed.where.port() != port))
    return refused(address_problem::host);
  return parsed;
}

text_span host_in_shown(std::string_view shown) {
  std::size_t at = scheme_length(shown);
  at = at > 0 && shown.substr(at, 3) == "://" ? at + 3 : 0;
  const std::string_view rest = shown.substr(at);
  std::size_t end = rest.find_first_of(":/?#");
  if (rest.starts_with('[')) {
    const std::size_t close = rest.find(']');
    end = close == std::string_view::npos ? rest.size() : close + 1;
  }
  return {at, std::min(end, rest.size())};
}

std::optional<std::string> name_as_sent(std::string_view name) {
  CURLU* handle = curl_url();
  if (handle == nullptr) return std::nullopt;
  const parsed_url owned(handle);
  if (curl_url_set(handle, CURLUPART_HOST, std::string(name).c_str(), 0) != CURLUE_OK) return std::nullopt;
  std::optional<std::string> converted = part(handle, CURLUPART_HOST, CURLU_PUNYCODE);
  if (!converted || !is_ascii(*converted)) return std::nullopt;
  return converted;
}

std::string shown_address(std::string_view text, address_problem problem) {
  text = trimmed(text);
  std::string_view scheme = text.substr(0, scheme_length(text) + 1);
  if (!same_word(scheme, "http:") && !same_word(scheme, "https:")) scheme = {};
  if (!scheme.empty() && text.substr(scheme.size()).starts_with("//")) scheme = text.substr(0, scheme.size() + 2);
  std::string_view rest = text.substr(scheme.size());
  if (const std::size_t after = after_last_at_sign(text); after != std::string_view::npos)
    rest = text.substr(std::max(after, scheme.size()));
  if (problem == address_problem::port) {
    // The host ends at the brackets of an IPv6 address, else at its port's ':'.
    const std::size_t close = rest.find(']');
    const std::size_t end = !rest.starts_with('[') ? rest.find(':') : close == std::string_view::npos ? close : close + 1;
    rest = rest.substr(0, end);
  }
  return std::string(scheme) + std::string(rest);
}

}  // namespace lumero::platform::http
