/*
 * Turns what OpenSettingsFile found into the single start-up message and decides whether the run
 * may write the file. The two agree: every case that MayWriteSettingsFile refuses also gets a
 * non-empty text, while a read or missing file gets neither.
 */
#include "logic/settings/settings_file_notice.h"

#include <QFile>

#include "logic/text/outside_text.h"

namespace lumero {

namespace {

// The path arrives in the file system's encoding and is decoded before it goes into any message.
QString Shown(const std::string& path) { return OutsideText(QFile::decodeName(QByteArray::fromStdString(path))); }

}  // namespace

QString SettingsFileNotice(const std::string& path, const SettingsFileOpened& opened) {
  const QString file = QStringLiteral("Файл настроек\n%1\n").arg(Shown(path));
  const QString untouched = QStringLiteral(" Программа не читает и не записывает его.");
  switch (opened.state) {
    case SettingsFileState::read:
    case SettingsFileState::missing:
      return {};
    case SettingsFileState::damaged: {
      // An empty kept means KeepCopy made no copy, so the message also says the file will not be
      // written.
      if (opened.kept.empty())
        return file + QStringLiteral("повреждён и прочитан не полностью, а сохранить его копию не удалось. Программа не "
                                     "будет записывать этот файл.");
      QString text = file + QStringLiteral("повреждён и прочитан не полностью. Его прежнее содержимое сохранено в файле\n") +
                     Shown(opened.kept);
      // The copy is the file's bytes as they were: a password in it is only base64, whatever the secret store holds.
      if (opened.keptPassword)
        text += QStringLiteral("\nВ копии остался пароль (в base64, не зашифрован): удалите её, когда она станет не "
                               "нужна.");
      return text;
    }
    case SettingsFileState::refused:
      switch (opened.refusal) {
        case SettingsFileRefusal::not_regular:
          return file + QStringLiteral("не является обычным файлом.") + untouched;
        case SettingsFileRefusal::too_large:
          // With kMaxSettingsFileBytes at 4 * 1024 * 1024, the message shows 4.
          return file + QStringLiteral("больше %1 МБ.").arg(kMaxSettingsFileBytes / (1024 * 1024)) + untouched;
        case SettingsFileRefusal::unreadable:
        // A refusal of none is shown as an unreadable file, with whatever error number was set.
        case SettingsFileRefusal::none:
          return file + QStringLiteral("не удалось открыть (код ошибки %1).").arg(opened.error) + untouched;
      }
  }
  // Reached only for a state value outside the enum.
  return {};
}

bool MayWriteSettingsFile(const SettingsFileOpened& opened) {
  if (opened.state == SettingsFileState::refused) return false;
  // A damaged file may be written over only once its bytes sit in the kept copy.
  return opened.state != SettingsFileState::damaged || !opened.kept.empty();
}

}  // namespace lumero
