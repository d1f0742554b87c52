#pragma once
// What the text engines share: a piece is (pointer, count) of one argument's
// text, taken from its literal. Literals are built in argument order and
// destroyed in reverse when the engine's core has run; a trailing bool
// argument is the engine's newline flag, not a piece.

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include "vexil/format/literal.h"

namespace vexil::internals {

using wide_piece = std::pair<const wchar_t*, unsigned int>;
using narrow_piece = std::pair<const char*, unsigned int>;

template <typename C>
using piece_t = std::pair<const C*, unsigned int>;

template <typename C, typename Core>
void build_pieces(piece_t<C>* pieces, unsigned int count, const Core& core) {
  core(pieces, count);
}

template <typename C, typename Core, typename A, typename... Rest>
void build_pieces(piece_t<C>* pieces, unsigned int count, const Core& core, const A& argument, const Rest&... rest) {
  const lit::literal<std::decay_t<A>, C> literal(argument);
  pieces[count - sizeof...(Rest) - 1] = piece_t<C>(literal.data(), static_cast<unsigned int>(literal.length()));
  build_pieces<C>(pieces, count, core, rest...);
}

// Calls core(pieces, count) with one piece per argument, valid during the call.
template <typename C, typename Core, typename... Args>
void with_pieces(const Core& core, const Args&... arguments) {
  constexpr unsigned int count = sizeof...(Args);
  piece_t<C> pieces[count ? count : 1];
  build_pieces<C>(pieces, count, core, arguments...);
}

template <typename... Args>
constexpr bool ends_in_newline() {
  if constexpr (sizeof...(Args) == 0)
    return false;
  else
    return std::is_same_v<std::tuple_element_t<sizeof...(Args) - 1, std::tuple<Args...>>, bool>;
}

template <typename Body, typename Tuple, std::size_t... I>
void call_without_last(const Body& body, const Tuple& all, std::index_sequence<I...>) {
  body(std::get<sizeof...(I)>(all), std::get<I>(all)...);
}

// Calls body(newline, arguments...) with the trailing bool taken off as the newline flag (false without one).
template <typename Body, typename... Args>
void split_newline(const Body& body, const Args&... arguments) {
  if constexpr (ends_in_newline<Args...>())
    call_without_last(body, std::forward_as_tuple(arguments...), std::make_index_sequence<sizeof...(Args) - 1>());
  else
    body(false, arguments...);
}

}  // namespace vexil::internals
