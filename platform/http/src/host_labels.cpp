/*
 * Checks that a host name converted by an IDN step still names the host as written. Both texts are
 * split at dots into as many labels; an ASCII label must match its converted label ignoring case,
 * and any other label must be "xn--" and a Punycode encoding that decodes to as many characters,
 * ASCII where the written one is ASCII and outside ASCII where it is not.
 */
#include "host_labels.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumero::platform::http {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// Every dot starts a new label, so "a.b." gives "a", "b" and an empty last label, and an empty
// host gives one empty label.
std::vector<std::string_view> labels_of(std::string_view host) {
  std::vector<std::string_view> labels;
  for (;;) {
    const std::size_t dot = host.find('.');
    labels.push_back(host.substr(0, dot));
    if (dot == std::string_view::npos) return labels;
    host.remove_prefix(dot + 1);
  }
}

// The code points of an encoded label's text after "xn--" (RFC 3492's
// decoding); nullopt when it is no such encoding.
std::optional<std::u32string> punycode_decoded(std::string_view text) {
  // RFC 3492's constants for Punycode.
  constexpr std::uint32_t base = 36, tmin = 1, tmax = 26, skew = 38, damp = 700;
  // The largest code point; every sum and product below is checked against it so nothing overflows
  // 32 bits.
  constexpr std::uint32_t max = 0x10FFFF;
  auto adapt = [](std::uint32_t delta, std::uint32_t points, bool first) {
    delta = first ? delta / damp : delta / 2;
    delta += delta / points;
    std::uint32_t k = 0;
    while (delta > ((base - tmin) * tmax) / 2) {
      delta /= base - tmin;
      k += base;
    }
    return k + (base - tmin + 1) * delta / (delta + skew);
  };
  auto digit = [](char c) -> std::uint32_t {
    if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0' + 26);
    if (c >= 'a' && c <= 'z') return static_cast<std::uint32_t>(c - 'a');
    if (c >= 'A' && c <= 'Z') return static_cast<std::uint32_t>(c - 'A');
    return base;
  };
  std::u32string out;
  std::size_t at = 0;
  // Everything before the last dash is basic code points copied as they stand; without a dash the
  // whole text is deltas.
  if (const std::size_t dash = text.rfind('-'); dash != std::string_view::npos) {
    for (const char c : text.substr(0, dash)) out += static_cast<char32_t>(static_cast<unsigned char>(c));
    at = dash + 1;
  }
  std::uint32_t n = 0x80, i = 0, bias = 72;
  while (at < text.size()) {
    const std::uint32_t old = i;
    std::uint32_t weight = 1;
    // Reads one variable-length number: each digit adds d times the weight, and a digit below the
    // threshold t ends it.
    for (std::uint32_t k = base;; k += base) {
      if (at >= text.size()) return std::nullopt;
      const std::uint32_t d = digit(text[at++]);
      // A character that is no digit, or a sum past the largest code point, makes the text no
      // encoding.
      if (d >= base || d > (max - i) / weight) return std::nullopt;
      i += d * weight;
      // The threshold stays from 1 to 26, moved by the bias.
      const std::uint32_t t = k <= bias ? tmin : k >= bias + tmax ? tmax : k - bias;
      if (d < t) break;
      if (weight > max / (base - t)) return std::nullopt;
      weight *= base - t;
    }
    const auto points = static_cast<std::uint32_t>(out.size() + 1);
    // Only the first delta is damped by 700; later ones are halved.
    bias = adapt(i - old, points, old == 0);
    if (i / points > max - n) return std::nullopt;
    n += i / points;
    i %= points;
    if (n < 0x80) return std::nullopt;
    // The code point goes in at position i, and i steps past it for the next delta.
    out.insert(out.begin() + i, static_cast<char32_t>(n));
    ++i;
  }
  return out;
}

// A label written outside ASCII against its encoded conversion.
bool keeps_label(std::string_view written, std::string_view converted) {
  // The prefix is matched without regard to case, "XN--" as well.
  if (converted.size() < 4 || !same_ignoring_case(converted.substr(0, 4), "xn--")) return false;
  const std::optional<std::u32string> decoded = punycode_decoded(converted.substr(4));
  if (!decoded) return false;
  std::size_t at = 0;
  for (const char c : written) {
    const auto byte = static_cast<unsigned char>(c);
    // UTF-8 continuation bytes are skipped, so each written character is counted once, by its lead
    // byte.
    if (byte >= 0x80 && byte < 0xC0) continue;  // continues a character
    if (at >= decoded->size()) return false;
    const char32_t read = (*decoded)[at++];
    // An ASCII character must decode to the same letter ignoring case, and a character outside
    // ASCII to a code point outside it: a written "ｌ" decoding to "l" fails.
    if (byte < 0x80 ? read >= 0x80 || lower(static_cast<char>(read)) != lower(c) : read < 0x80) return false;
  }
  // Decoded characters left over fail the label too.
  return at == decoded->size();
}

}  // namespace

bool is_ascii(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

bool keeps_labels(std::string_view written, std::string_view converted) {
  const std::vector<std::string_view> as_written = labels_of(written), as_converted = labels_of(converted);
  // A label count that differs fails at once: "127。0。0。1" is one label as written but four once
  // converted.
  if (as_written.size() != as_converted.size()) return false;
  for (std::size_t i = 0; i < as_written.size(); ++i) {
    const bool kept = is_ascii(as_written[i]) ? same_ignoring_case(as_written[i], as_converted[i])
                                              : keeps_label(as_written[i], as_converted[i]);
    if (!kept) return false;
  }
  return true;
}

}  // namespace lumero::platform::http
