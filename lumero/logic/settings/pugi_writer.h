#pragma once
// The sink through which the settings document is saved: pugixml hands it the
// serialized text chunk by chunk; the file at the path is replaced only when
// the whole text has been written (Finish). When the file cannot be written
// the user is told once, with the path, and the old file stays.

#include <pugixml.hpp>
#include <string>

#include "logic/settings/atomic_file.h"
#include "logic/prompts/prompt.h"

namespace lumero {

class CPugiWriter : public pugi::xml_writer {
 public:
  // Opens nothing yet.
  CPugiWriter(std::string path, IPrompt& prompt);
  // A save never finished leaves the old file as it was.
  ~CPugiWriter() override = default;

  void write(const void* data, size_t size) override;
  // Puts the written text in place of the file; false when any part failed.
  bool Finish();

 private:
  void Fail();

  AtomicFile file_;
  IPrompt& prompt_;
  bool told_ = false;
  bool failed_ = false;
};

// Saves the document (the declaration naming the ANSI code page, tab indents,
// indented, the texts as the document holds them) through a CPugiWriter;
// false when the file was not replaced. The file never grows past what the
// reader takes: a document whose indented text would is written without
// indents, and one too large even so is not written (the user is told).
bool SaveSettingsDocument(const pugi::xml_document& document, const std::string& path, IPrompt& prompt);

}  // namespace lumero
