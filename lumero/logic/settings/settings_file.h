#pragma once
// The settings file as a whole: reading it into the settings document,
// bounded in size and depth; keeping beside it a file that could not be read
// in full before anything is written over it; the XML declaration it is
// written with.
//
// The document holds its texts in the ANSI code page. The file is written in
// that code page and says so in its declaration; a file read back is taken in
// UTF-8 when it begins with UTF-8's byte-order mark, else in the encoding its
// declaration names; one without a declaration, or with none named, in UTF-8
// when the whole file is valid UTF-8, else in the ANSI code page (as earlier
// versions wrote it without naming it). A text is taken only
// when it reads exactly: invalid in its encoding, holding a character the
// ANSI code page cannot hold, or not plain ASCII under an encoding this
// program does not know, it is left out, never turned into '?'.

#include <cstddef>
#include <pugixml.hpp>
#include <string>

namespace lumero {

// Past these a file counts as damaged: larger files are not read at all,
// elements nested deeper are left out. Saves stay within the size.
inline constexpr std::size_t kMaxSettingsFileBytes = 4 * 1024 * 1024;
inline constexpr int kMaxSettingsDepth = 32;

enum class SettingsFileState {
  read,     // read in full (an empty file too)
  missing,  // no file: the defaults apply
  damaged,  // not XML, cut short, too deep, or with texts that do not read exactly: the document holds what could
  refused,  // not a regular file, larger than kMaxSettingsFileBytes or not readable: nothing is read, and the
            // file must not be written over
};

// Why a file was refused.
enum class SettingsFileRefusal { none, not_regular, too_large, unreadable };

// Reads the file into document, which is reset first. Only a regular file
// is read, opened without waiting (a FIFO never blocks the start).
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
  // Refused only: why, and the system's error number of an unreadable file.
  SettingsFileRefusal refusal = SettingsFileRefusal::none;
  int error = 0;
  // Damaged only: the file (mode 0600) its bytes are now also in. Empty when
  // they could not be kept, and the file must not be written over.
  std::string kept;
  // Damaged only: the copy holds a password element with a value (base64,
  // not encrypted), whether or not the secret store holds it too.
  bool keptPassword = false;
};

// The start of a run: removes what interrupted saves and copies left beside
// the file, reads it, and keeps a damaged file's bytes beside it, never over
// an earlier copy, and not again when an earlier copy holds the same bytes.
// The copy is made of the bytes read, so it is bounded as the reading is.
SettingsFileOpened OpenSettingsFile(const std::string& path, pugi::xml_document& document);

}  // namespace lumero
