#pragma once
// Path texts taken apart. Both separators ('\' and '/') count everywhere but
// in the network-path test; every part returned is a view into the argument's
// own symbols, so the caller keeps the text alive while it uses the part. A
// part that is not there has length 0.
//
// The char forms read their text in the ANSI code page, the wchar_t forms as
// wide text; nothing converts between the two.

#include "vexil/text/string_ref.h"

namespace vexil::io {

class path {
 public:
  // A drive letter of a present drive followed by a colon ("C:dir" too), or
  // two leading backslashes; with the file system's slash roots on, also a
  // text that starts with '/'. A failed drive query is reported.
  static bool is_absolute(string_ref_t<char> p);
  static bool is_absolute(string_ref_t<wchar_t> p);
  // The text names a file or folder. Only the view's symbols are asked about.
  static bool exists(string_ref_t<char> p);
  static bool exists(string_ref_t<wchar_t> p);
  // The last component, trailing separators passed over.
  static string_ref_t<char> name(string_ref_t<char> p);
  static string_ref_t<wchar_t> name(string_ref_t<wchar_t> p);
  // Drive letter and colon of an absolute drive path.
  static string_ref_t<char> root(string_ref_t<char> p);
  static string_ref_t<wchar_t> root(string_ref_t<wchar_t> p);
  // The whole text when it is an existing folder, else up to and including the last separator.
  static string_ref_t<char> directory(string_ref_t<char> p);
  static string_ref_t<wchar_t> directory(string_ref_t<wchar_t> p);
  // Up to and including the separator in front of the last component.
  static string_ref_t<char> parent(string_ref_t<char> p);
  static string_ref_t<wchar_t> parent(string_ref_t<wchar_t> p);
  // The last component without its last extension; nothing for an existing folder.
  static string_ref_t<char> filename(string_ref_t<char> p);
  static string_ref_t<wchar_t> filename(string_ref_t<wchar_t> p);
  // From the last dot of the last component to the end, dot included; nothing for an existing folder.
  static string_ref_t<char> extension(string_ref_t<char> p);
  static string_ref_t<wchar_t> extension(string_ref_t<wchar_t> p);
};

}  // namespace vexil::io
