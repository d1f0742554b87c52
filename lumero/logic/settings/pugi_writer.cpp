#include "logic/settings/pugi_writer.h"

#include <QFile>
#include <utility>

#include "logic/settings/settings_file.h"
#include "logic/text/outside_text.h"

namespace lumero {

CPugiWriter::CPugiWriter(std::string path, IPrompt& prompt) : file_(std::move(path)), prompt_(prompt) {}

void CPugiWriter::write(const void* data, size_t size) {
  // A chunk lost in the middle would leave a cut document: one failure fails the save.
  if (failed_) return;
  if (!file_.Open() || !file_.Append(data, size)) Fail();
}

bool CPugiWriter::Finish() {
  if (!failed_ && !file_.Open()) Fail();  // nothing was written: still a save
  if (failed_) return false;
  if (!file_.Commit()) {
    Fail();
    return false;
  }
  return true;
}

void CPugiWriter::Fail() {
  failed_ = true;
  if (told_) return;
  told_ = true;
  const QString path = QFile::decodeName(QByteArray::fromStdString(file_.path()));
  prompt_.Tell(IPrompt::Kind::error, QStringLiteral("Ошибка"),
               QStringLiteral("Не удалось открыть файл \n") + OutsideText(path) +
                   QStringLiteral("\nв режиме записи для сохранениея настроек.\n"));
}

namespace {

// The length of the document's text in a format, counted without keeping it.
std::size_t SavedLength(const pugi::xml_document& document, unsigned format) {
  struct Counter final : pugi::xml_writer {
    void write(const void*, size_t size) override { length += size; }
    std::size_t length = 0;
  } counter;
  document.save(counter, "\t", format, pugi::encoding_auto);
  return counter.length;
}

}  // namespace

bool SaveSettingsDocument(const pugi::xml_document& document, const std::string& path, IPrompt& prompt) {
  // The texts are in the ANSI code page: the declaration says so, in place of pugixml's own.
  const std::string declaration = SettingsDeclaration();
  // What is written must read back in full: indented while that fits within
  // the reader's bound (indents grow with depth), else without indents.
  unsigned format = pugi::format_indent | pugi::format_no_declaration;
  if (declaration.size() + SavedLength(document, format) > kMaxSettingsFileBytes) {
    format = pugi::format_raw | pugi::format_no_declaration;
    if (declaration.size() + SavedLength(document, format) > kMaxSettingsFileBytes) {
      const QString shown = QFile::decodeName(QByteArray::fromStdString(path));
      prompt.Tell(IPrompt::Kind::error, QStringLiteral("Ошибка"),
                  QStringLiteral("Настройки не сохранены в файл \n%1\nОни заняли бы больше %2 МБ, а файл такого "
                                 "размера программа не читает.\n")
                      .arg(OutsideText(shown), QString::number(kMaxSettingsFileBytes / (1024 * 1024))));
      return false;
    }
  }
  CPugiWriter writer(path, prompt);
  writer.write(declaration.data(), declaration.size());
  document.save(writer, "\t", format, pugi::encoding_auto);
  return writer.Finish();
}

}  // namespace lumero
