#pragma once
// Which file holds the settings.

#include <QStringList>
#include <string>

namespace lumero {

// The arguments after the program's name, joined by blanks, unchanged when
// there are any; otherwise "lumero.cfg" in the user's configuration folder for
// this program, which is created. The result is in the file system's encoding.
std::string SettingsFilePath(const QStringList& arguments);

}  // namespace lumero
