/*
 * Reads the update step's settings from the SETTINGS element, maps the stored update action to an
 * answer for the library's questions, builds the status and error texts from the library's ANSI
 * texts, and passes the old process's id to a restarted copy through the environment.
 */
#include "logic/startup/update_step.h"

#include <QtGlobal>

#include "logic/text/ansi_text.h"
#include "logic/text/outside_text.h"
#include "logic/text/number_text.h"
#include "logic/text/text_helpers.h"
#include "logic/settings/xml_path.h"

namespace lumero {

UpdateSettings ReadUpdateSettings(const pugi::xml_node& settings) {
  UpdateSettings read;
  read.proxyUser = XmlGetValue(settings, "txtProxyAuthUser", "");
  read.useProxyAuth = ReadLong(XmlGetValue(settings, "chkUseProxyAuth", "")) > 0;
  const long action = ReadLong(XmlGetValue(settings, "cbxUpdateAction", ""));
  // Any value outside 1 to 9, such as 12 or -1, becomes 0, so the question is asked.
  read.updateAction = action >= 1 && action <= 9 ? static_cast<int>(action) : 0;
  read.autoUpdate = ReadLong(XmlGetValue(settings, "strAutoUpdate", "")) > 0;
  read.address = XmlGetValue(settings, "txtUpdateUrl", kDefaultUpdateUrl);
  return read;
}

bool IsSecureUpdateAddress(const std::string& address) {
  std::string scheme = address.substr(0, 8);
  ToLowerInPlace(scheme);
  return scheme == "https://" && address.size() > 8;
}

UpdateAnswer AnswerForAction(int updateAction) {
  if (updateAction == 0) return UpdateAnswer::ask;
  // 1 is yes; every other non-zero value, 10 included, is no.
  return updateAction == 1 ? UpdateAnswer::yes : UpdateAnswer::no;
}

std::optional<QString> UpdateProgressText::OnProgress(const char* file, int bytes) {
  if (file == nullptr) return std::nullopt;
  if (*file != '\0') {
    // A named file with a non-zero count changes nothing; only a name with 0 becomes the current
    // file.
    if (bytes != 0) return std::nullopt;
    currentFile_ = file;
    return QStringLiteral("Updating file '") + OutsideText(AnsiToQString(currentFile_)) + QStringLiteral("'...");
  }
  // An empty name before any file was announced, or with no bytes, keeps the text; the count is
  // shown in whole kilobytes rounded down, so 1500 bytes shows 1Kb and 900 shows 0Kb.
  if (currentFile_.empty() || bytes <= 0) return std::nullopt;
  return QStringLiteral("Download file '") + OutsideText(AnsiToQString(currentFile_)) + QStringLiteral("' : ") +
         QString::number(bytes / 1024) + QStringLiteral("Kb");
}

QString UpdateErrorText(const char* text) {
  return QStringLiteral("Error while updating program.\n") + OutsideText(AnsiToQString(text)) +
         QStringLiteral("\nDo you want to continue work with old version of the program?");
}

void MarkRestartFrom(unsigned long processId) {
  qputenv(kRestartedFromVariable, QByteArray::number(static_cast<qulonglong>(processId)));
}

unsigned long TakeRestartedFrom() {
  const QByteArray value = qgetenv(kRestartedFromVariable);
  // The variable is cleared before its value is judged, so even an unreadable value is not
  // inherited.
  qunsetenv(kRestartedFromVariable);
  const long id = ReadLong(value.toStdString());
  // An id that reads as 0 or below means this copy was not restarted.
  return id > 0 ? static_cast<unsigned long>(id) : 0;
}

}  // namespace lumero
