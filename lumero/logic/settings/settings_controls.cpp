/*
 * Keeps the settings dialog's stored controls in one fixed table and turns each kind's state into
 * text in a SettingsNode and back. Numbers come from ReadLong and are clamped into int; texts pass
 * through the ANSI code page both ways. Lists spread over a count key and one key per item, which
 * LoadList reads back in the same order.
 */
#include "logic/settings/settings_controls.h"

#include <algorithm>
#include <array>
#include <climits>

#include "logic/text/ansi_text.h"
#include "logic/text/number_text.h"

namespace lumero {

namespace {

constexpr std::array kControls{
    StoredControl{"chkAutoConnect", ControlKind::check_box},
    StoredControl{"chkUseProxyAuth", ControlKind::check_box},
    StoredControl{"txtProxyAuthUser", ControlKind::edit},
    StoredControl{"txtProxyAuthPasswd", ControlKind::password_edit},
    StoredControl{"txtLogin", ControlKind::edit},
    StoredControl{"txtPassword", ControlKind::password_edit},
    StoredControl{"chkUseMSFL", ControlKind::check_box},
    StoredControl{"lbMetatockDataDir", ControlKind::list_box},
    StoredControl{"txtMetastockPath", ControlKind::edit},
    StoredControl{"txtDownloadCandlesCount", ControlKind::edit},
    StoredControl{"chkUpdateTimer", ControlKind::check_box},
    StoredControl{"txtUpdateTimerInterval", ControlKind::edit},
    StoredControl{"updownUpdateTimerInterval", ControlKind::up_down},
    StoredControl{"cbxShowAlertAfterDownloadHistory", ControlKind::check_box},
    StoredControl{"cbxCandleTimeType", ControlKind::combo_box},
    StoredControl{"cbxTimezone", ControlKind::combo_box},
    StoredControl{"chkAutoRefreshMSGraphics", ControlKind::check_box},
    StoredControl{"chkOnlineDataExport", ControlKind::check_box},
    StoredControl{"cbxUpdateAction", ControlKind::combo_box},
};

// Narrows without wrapping where long is 64 bits: 5000000000 becomes INT_MAX and -5000000000
// becomes INT_MIN.
int ClampToInt(long value) { return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX)); }

}  // namespace

// The table has static storage and its names are string literals, so the span stays valid for the
// whole run.
std::span<const StoredControl> StoredSettingsControls() noexcept { return kControls; }

std::optional<bool> LoadCheckBox(const SettingsNode& settings, const std::string& name) {
  const long value = ReadLong(settings.GetValue(name, "-1"));
  if (value < 0) return std::nullopt;
  return value != 0;
}

int LoadComboIndex(const SettingsNode& settings, const std::string& name) {
  // A missing element reads as index 0, the first item.
  return ClampToInt(ReadLong(settings.GetValue(name, "0")));
}

int LoadUpDownPosition(const SettingsNode& settings, const std::string& name, int current) {
  return ClampToInt(ReadLong(settings.GetValue(name, std::to_string(current))));
}

void StoreList(SettingsNode& settings, const std::string& name, const QStringList& items) {
  // The count is written first; {"a","b"} gives name_Count "2", name_Item0 "a" and name_Item1 "b".
  settings.SetValue(name + "_Count", std::to_string(items.size()));
  for (qsizetype i = 0; i < items.size(); ++i)
    settings.SetValue(name + "_Item" + std::to_string(i), QStringToAnsi(items[i]));
}

QStringList LoadList(const SettingsNode& settings, const std::string& name) {
  QStringList items;
  const long count = ReadLong(settings.GetValue(name + "_Count", "0"));
  // A missing count defaults to 0, and a negative one likewise reads no items.
  for (long i = 0; i < count; ++i) {
    const std::string item = settings.GetValue(name + "_Item" + std::to_string(i), "");
    if (item.empty()) break;
    items.append(AnsiToQString(item));
  }
  return items;
}

void StoreEdit(SettingsNode& settings, const std::string& name, const QString& text) {
  settings.SetValue(name, QStringToAnsi(text));
}

QString LoadEdit(const SettingsNode& settings, const std::string& name) {
  return AnsiToQString(settings.GetValue(name, ""));
}

QString ApplyCandleCountRule(const QString& text) {
  long value = ReadLong(QStringToAnsi(text));
  // The bounds are applied in turn: "5" gives 10, "70000" gives 64000, and 65000 itself is kept.
  if (value < 10) value = 10;
  if (value > 65000) value = 64000;
  return QString::number(value);
}

}  // namespace lumero
