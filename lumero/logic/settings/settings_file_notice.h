#pragma once
// What the user is told at the start about a settings file that was not
// taken in full, and whether the run may write over it.

#include <QString>
#include <string>

#include "logic/settings/settings_file.h"

namespace lumero {

// The text of the one box about the file at path; empty when there is
// nothing to tell.
QString SettingsFileNotice(const std::string& path, const SettingsFileOpened& opened);

// False for a file that must be left as it is: refused, or damaged without a
// copy beside it.
bool MayWriteSettingsFile(const SettingsFileOpened& opened);

}  // namespace lumero
