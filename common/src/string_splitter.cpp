/*
 * Splits text at each occurrence of a separator string, storing the pieces in the object itself
 * and replacing whatever it held before. Indexed access is bounds-checked.
 */
#include "common/string_splitter.h"

#include <iterator>
#include <stdexcept>

namespace orvane {

CStringSplitter::CStringSplitter(const char* text, char separator) { Split(text, separator); }

CStringSplitter::CStringSplitter(const std::string& text, char separator) { Split(text, separator); }

CStringSplitter::CStringSplitter(const std::string& text, const std::string& separator) { Split(text, separator); }

void CStringSplitter::Split(const char* text, char separator) {
  // Null text leaves the object empty.
  if (!text) {
    clear();
    return;
  }
  Split(std::string(text), std::string(1, separator));
}

void CStringSplitter::Split(const std::string& text, char separator) { Split(text, std::string(1, separator)); }

void CStringSplitter::Split(const std::string& text, const std::string& separator) {
  // An empty separator would be found at the same place forever.
  if (separator.empty()) throw std::invalid_argument("CStringSplitter: empty separator");
  clear();
  std::string::size_type from = 0;
  // Every separator makes a cut, so "a,,b" with ',' gives "a", "" and "b", and text without a
  // separator gives one piece.
  for (auto at = text.find(separator); at != std::string::npos; at = text.find(separator, from)) {
    push_back(text.substr(from, at - from));
    from = at + separator.size();
  }
  // The rest after the last separator is always added, so empty text gives one empty piece.
  push_back(text.substr(from));
}

// Throws std::out_of_range for negative or too-large indexes.
std::string& CStringSplitter::operator[](int index) {
  if (index < 0 || static_cast<size_type>(index) >= size())
    throw std::out_of_range("CStringSplitter: no piece at this index");
  return *std::next(begin(), index);
}

const std::string& CStringSplitter::operator[](int index) const { return const_cast<CStringSplitter&>(*this)[index]; }

}  // namespace orvane
