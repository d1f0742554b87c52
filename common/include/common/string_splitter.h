#pragma once

#include <list>
#include <string>

namespace orvane {

// The pieces of a text split at a separator, in text order. A text with n
// separators gives n + 1 pieces (empty ones included); the empty text gives
// one empty piece.
class CStringSplitter : public std::list<std::string> {
 public:
  CStringSplitter() = default;
  // A null text gives no pieces.
  CStringSplitter(const char* text, char separator);
  CStringSplitter(const std::string& text, char separator);
  // Throws std::invalid_argument for an empty separator.
  CStringSplitter(const std::string& text, const std::string& separator);

  // Replaces the pieces with those of text.
  void Split(const char* text, char separator);
  void Split(const std::string& text, char separator);
  // Throws std::invalid_argument for an empty separator.
  void Split(const std::string& text, const std::string& separator);

  // The piece at index, counted from 0; throws std::out_of_range when there
  // is no such piece.
  std::string& operator[](int index);
  const std::string& operator[](int index) const;
};

}  // namespace orvane
