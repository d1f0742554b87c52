#include "pugi_writer.h"

#include <QFile>
#include <utility>

#include "settings_file.h"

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
  prompt_.Ask(IPrompt::Kind::error, QStringLiteral("Ошибка"),
              QStringLiteral("Не удалось открыть файл \n") + path +
                  QStringLiteral("\nв режиме записи для сохранениея настроек.\n"),
              IPrompt::Ok);
}

bool SaveSettingsDocument(const pugi::xml_document& document, const std::string& path, IPrompt& prompt) {
  CPugiWriter writer(path, prompt);
  // The texts are in the ANSI code page: the declaration says so, in place of pugixml's own.
  const std::string declaration = SettingsDeclaration();
  writer.write(declaration.data(), declaration.size());
  document.save(writer, "\t", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_auto);
  return writer.Finish();
}

}  // namespace lumero
