#pragma once
// The settings file as a whole: reading it into the settings document,
// bounded in size and depth; keeping beside it a file that could not be read
// in full before anything is written over it; the XML declaration it is
// written with.
//
// The document holds its texts in the ANSI code page. The file is written in
// that code page and says so in its declaration; a file read back is taken in
// UTF-8 when it begins with UTF-8's byte-order mark, else in the encoding its
// declaration names, and one without a declaration, or with none named, in
// the ANSI code page (as earlier versions wrote it).

#include <cstddef>
#include <pugixml.hpp>
#include <string>

namespace lumero {

// Past these a file counts as damaged: larger files are not read at all,
// elements nested deeper are left out.
inline constexpr std::size_t kMaxSettingsFileBytes = 4 * 1024 * 1024;
inline constexpr int kMaxSettingsDepth = 32;

enum class SettingsFileState {
  read,     // read in full (an empty file too)
  missing,  // no file: the defaults apply
  damaged,  // not XML, cut short, too large or too deep: the document holds what could be read
};

// Reads the file into document, which is reset first.
SettingsFileState ReadSettingsFile(const std::string& path, pugi::xml_document& document);

// The declaration every save begins with, naming the ANSI code page.
std::string SettingsDeclaration();

// Where a damaged file is first kept: "<path>.bad". Where an earlier copy
// is there already, the copy goes to the first free one of "<path>.bad.1",
// "<path>.bad.2", ...
std::string DamagedSettingsPath(const std::string& path);

// What OpenSettingsFile found.
struct SettingsFileOpened {
  SettingsFileState state = SettingsFileState::missing;
  // Damaged only: the file (mode 0600) its bytes are now also in. Empty when
  // they could not be kept, and the file must not be written over.
  std::string kept;
};

// The start of a run: removes what interrupted saves and copies left beside
// the file, reads it, and keeps a damaged file's bytes beside it, never over
// an earlier copy.
SettingsFileOpened OpenSettingsFile(const std::string& path, pugi::xml_document& document);

}  // namespace lumero
