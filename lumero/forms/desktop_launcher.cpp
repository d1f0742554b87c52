/*
 * Opens a target with the desktop's default handler, and starts programs detached from this
 * process.
 */
#include "desktop_launcher.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace lumero {

void DesktopShell::Open(const QString& target) {
  // An existing path becomes a file URL; anything else is parsed as a URL as it stands.
  const QUrl url = QFileInfo::exists(target) ? QUrl::fromLocalFile(target) : QUrl(target);
  QDesktopServices::openUrl(url);
}

bool DesktopShell::Start(const QString& program, const QStringList& arguments, const QString& folder) {
  return QProcess::startDetached(program, arguments, folder);
}

}  // namespace lumero
