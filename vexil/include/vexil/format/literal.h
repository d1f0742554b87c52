#pragma once
// Argument literals: the adapter that shows one argument of a text engine
// (vexil::write, vexil::format) as a run of symbols of the output's symbol
// type, through data and length. Views copy nothing; the converting kinds
// own the converted text; integers render into the literal itself. A
// literal lives only during the call that made it.
//
// Kinds for wide output (C = wchar_t): wide text (array or pointer, up to its
// first zero; null gives nothing), vexil::wstring and std::wstring (whole,
// zeros included), string_ref_t<wchar_t>, one wchar_t (nothing for a zero),
// unsigned int (decimal), a ready integer_t (referred to, not copied),
// std::string and narrow text (widened from the ANSI code page).
// Kinds for narrow output (C = char): narrow text, vexil::string, one char,
// wide text and vexil::wstring (narrowed to the ANSI code page).
// A conversion that fails gives an empty text. Any other argument type does
// not compile.

#include <cstddef>
#include <string>

#include "vexil/format/literals.h"
#include "vexil/text/conversions.h"
#include "vexil/text/string_ref.h"
#include "vexil/text/strings.h"

namespace vexil::lit {

template <typename T, typename C = wchar_t>
class literal;

namespace internals {

// A view over the argument's own symbols.
template <typename C>
class view_literal {
 public:
  explicit view_literal(string_ref_t<C> text) noexcept : m_text(text) {}
  const C* data() const noexcept { return m_text.data(); }
  std::size_t length() const noexcept { return m_text.length(); }
  operator string_ref_t<C>() const noexcept { return m_text; }

 private:
  string_ref_t<C> m_text;
};

// One symbol followed by a zero.
template <typename C>
class symbol_literal {
 public:
  explicit symbol_literal(C symbol) noexcept : m_symbols{symbol, C()} {}
  const C* data() const noexcept { return m_symbols; }
  std::size_t length() const noexcept { return m_symbols[0] == C() ? 0 : 1; }

 private:
  C m_symbols[2];
};

// Text converted into a string the literal owns.
template <typename String>
class owned_literal {
 public:
  const typename String::value_type* data() const noexcept { return m_text.data(); }
  std::size_t length() const noexcept { return m_text.size(); }

 protected:
  String m_text;
};

}  // namespace internals

// Wide output.

template <>
class literal<const wchar_t*, wchar_t> : public internals::view_literal<wchar_t> {
 public:
  literal(const wchar_t* text) noexcept : view_literal(string_ref_t<wchar_t>(text)) {}
};
template <>
class literal<wchar_t*, wchar_t> : public literal<const wchar_t*, wchar_t> {
 public:
  using literal<const wchar_t*, wchar_t>::literal;
};
template <std::size_t N>
literal(const wchar_t (&)[N]) -> literal<const wchar_t*, wchar_t>;

template <>
class literal<wstring, wchar_t> : public internals::view_literal<wchar_t> {
 public:
  literal(const wstring& text) noexcept : view_literal(string_ref_t<wchar_t>(text)) {}
};

template <>
class literal<std::wstring, wchar_t> : public internals::view_literal<wchar_t> {
 public:
  literal(const std::wstring& text) noexcept : view_literal(string_ref_t<wchar_t>(text)) {}
};

template <>
class literal<string_ref_t<wchar_t>, wchar_t> : public internals::view_literal<wchar_t> {
 public:
  literal(const string_ref_t<wchar_t>& text) noexcept : view_literal(text) {}
};

template <>
class literal<wchar_t, wchar_t> : public internals::symbol_literal<wchar_t> {
 public:
  literal(wchar_t symbol) noexcept : symbol_literal(symbol) {}
};

template <>
class literal<unsigned int, wchar_t> {
 public:
  literal(unsigned int value) noexcept : m_number(value, 0) {}
  const wchar_t* data() const noexcept { return m_number.data(); }
  std::size_t length() const noexcept { return m_number.length(); }

 private:
  integer_t<unsigned int, wchar_t, 10> m_number;
};

template <typename T, unsigned R>
class literal<integer_t<T, wchar_t, R>, wchar_t> {
 public:
  literal(const integer_t<T, wchar_t, R>& number) noexcept : m_number(&number) {}
  const wchar_t* data() const noexcept { return m_number->data(); }
  std::size_t length() const noexcept { return m_number->length(); }

 private:
  const integer_t<T, wchar_t, R>* m_number;
};

template <>
class literal<std::string, wchar_t> : public internals::owned_literal<wstring> {
 public:
  literal(const std::string& text) {
    if (!ansi_to_wide(m_text, string_ref_t<char>(text))) m_text.clear();
  }
};

template <>
class literal<const char*, wchar_t> : public internals::owned_literal<wstring> {
 public:
  literal(const char* text) {
    if (!ansi_to_wide(m_text, string_ref_t<char>(text))) m_text.clear();
  }
};
template <>
class literal<char*, wchar_t> : public literal<const char*, wchar_t> {
 public:
  using literal<const char*, wchar_t>::literal;
};

// Narrow output.

template <>
class literal<const char*, char> : public internals::view_literal<char> {
 public:
  literal(const char* text) noexcept : view_literal(string_ref_t<char>(text)) {}
};
template <>
class literal<char*, char> : public literal<const char*, char> {
 public:
  using literal<const char*, char>::literal;
};

template <>
class literal<string, char> : public internals::view_literal<char> {
 public:
  literal(const string& text) noexcept : view_literal(string_ref_t<char>(text)) {}
};

template <>
class literal<char, char> : public internals::symbol_literal<char> {
 public:
  literal(char symbol) noexcept : symbol_literal(symbol) {}
};

template <>
class literal<const wchar_t*, char> : public internals::owned_literal<string> {
 public:
  literal(const wchar_t* text) {
    if (!wide_to_ansi(m_text, string_ref_t<wchar_t>(text))) m_text.clear();
  }
};
template <>
class literal<wchar_t*, char> : public literal<const wchar_t*, char> {
 public:
  using literal<const wchar_t*, char>::literal;
};

template <>
class literal<wstring, char> : public internals::owned_literal<string> {
 public:
  literal(const wstring& text) {
    if (!wide_to_ansi(m_text, string_ref_t<wchar_t>(text))) m_text.clear();
  }
};

}  // namespace vexil::lit
