#include "platform/http/address.h"

namespace lumero::platform::http {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// The length of a scheme and its ':' at the start of text; 0 for none. A
// letter-led word before a ':' is a scheme unless a digit follows the ':'
// (then it is a host and its port).
std::size_t scheme_length(std::string_view text) {
  if (text.empty() || !is_letter(text.front())) return 0;
  std::size_t at = 1;
  while (at < text.size() && (is_letter(text[at]) || is_digit(text[at]) || text[at] == '+' || text[at] == '-' ||
                              text[at] == '.'))
    ++at;
  if (at >= text.size() || text[at] != ':') return 0;
  if (at + 1 < text.size() && is_digit(text[at + 1])) return 0;
  if (at + 1 == text.size()) return 0;  // "host:" alone
  return at + 1;
}

bool same_word(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (lower(text[i]) != word[i]) return false;
  return true;
}

// The port written after a host: digits up to the first non-digit; the
// default when there are none, 0 when they are outside 1-65535.
int port_of(std::string_view digits, int fallback) {
  long port = 0;
  std::size_t at = 0;
  for (; at < digits.size() && is_digit(digits[at]) && port <= 65535; ++at) port = port * 10 + (digits[at] - '0');
  if (at == 0) return fallback;
  return port >= 1 && port <= 65535 ? static_cast<int>(port) : 0;
}

}  // namespace

parsed_address parse_address(std::string_view text) {
  parsed_address out;
  text = trimmed(text);
  if (text.find('@') != std::string_view::npos) {
    out.problem = address_problem::credentials;
    return out;
  }
  if (const std::size_t scheme = scheme_length(text); scheme > 0) {
    const std::string_view name = text.substr(0, scheme - 1);
    if (!same_word(name, "http") && !same_word(name, "https")) {
      out.problem = address_problem::scheme;
      return out;
    }
    out.where.secure = same_word(name, "https");
    text.remove_prefix(scheme);
    if (text.starts_with("//")) text.remove_prefix(2);
  }
  out.where.port = out.where.secure ? 443 : 80;

  const std::size_t slash = text.find('/');
  std::string_view authority = text.substr(0, slash);
  if (slash != std::string_view::npos) out.where.path = std::string(text.substr(slash + 1));

  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    const std::string_view after = close == std::string_view::npos ? "" : authority.substr(close + 1);
    if (close == std::string_view::npos || (!after.empty() && after.front() != ':')) {
      out.problem = address_problem::host;
      return out;
    }
    out.where.host = std::string(authority.substr(1, close - 1));
    if (!after.empty()) out.where.port = port_of(after.substr(1), out.where.port);
  } else {
    const std::size_t colon = authority.find(':');
    out.where.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) out.where.port = port_of(authority.substr(colon + 1), out.where.port);
  }
  if (out.where.host.empty()) out.problem = address_problem::host;
  else if (out.where.port == 0) out.problem = address_problem::port;
  return out;
}

std::string shown_address(std::string_view text) {
  text = trimmed(text);
  const std::size_t at = text.rfind('@');
  if (at == std::string_view::npos) return std::string(text);
  // Only the scheme of an address that is used stays: any other word before a ':' may be the user's name.
  std::string_view scheme = text.substr(0, scheme_length(text));
  if (!same_word(scheme, "http:") && !same_word(scheme, "https:")) scheme = {};
  if (!scheme.empty() && text.substr(scheme.size()).starts_with("//")) scheme = text.substr(0, scheme.size() + 2);
  return std::string(scheme) + std::string(text.substr(at + 1));
}

std::string address_problem_text(address_problem problem) {
  switch (problem) {
    case address_problem::none:
      return {};
    case address_problem::scheme:
      return "only http and https addresses are supported";
    case address_problem::credentials:
      return "a user name or password in the address is not accepted";
    case address_problem::host:
      return "the address names no host";
    case address_problem::port:
      return "its port is not a number from 1 to 65535";
  }
  return {};
}

}  // namespace lumero::platform::http
