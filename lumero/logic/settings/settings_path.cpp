/*
 * Picks the settings file from the command line, or else from the per-user configuration folder.
 */
#include "logic/settings/settings_path.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace lumero {

std::string SettingsFilePath(const QStringList& arguments) {
  // The program's name is dropped, so the arguments "lumero", "my" and "cfg" give "my cfg".
  const QString given = arguments.mid(1).join(QLatin1Char(' '));
  if (!given.isEmpty()) return QFile::encodeName(given).toStdString();
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
  // Creates the folder so the file can later be written inside it.
  QDir().mkpath(folder);
  return QFile::encodeName(folder + QStringLiteral("/lumero.cfg")).toStdString();
}

}  // namespace lumero
