#pragma once
// The controls of the settings dialog that are stored, in storing order, and
// the rule of each kind of control between a control's state and its text in
// the settings element.

#include <QString>
#include <QStringList>
#include <optional>
#include <span>
#include <string>

#include "logic/settings/settings_node.h"

namespace lumero {

enum class ControlKind { edit, password_edit, check_box, combo_box, up_down, list_box };

struct StoredControl {
  const char* name;
  ControlKind kind;
};

// Every stored control in the order it is stored, so a new file lists its
// elements in this order.
std::span<const StoredControl> StoredSettingsControls() noexcept;

// Check box: "1"/"0" stored; read back, 0 clears, a positive number ticks and
// a negative one (the default "-1") leaves the box as it is (nullopt).
std::optional<bool> LoadCheckBox(const SettingsNode& settings, const std::string& name);
// Combo box: the index stored; read back with the default "0".
int LoadComboIndex(const SettingsNode& settings, const std::string& name);
// Up-down: the position; the current position when missing.
int LoadUpDownPosition(const SettingsNode& settings, const std::string& name, int current);
// List box: "<name>_Count" and "<name>_Item<i>"; reading stops at the first
// missing or empty item. Stale items beyond the count stay in the file.
void StoreList(SettingsNode& settings, const std::string& name, const QStringList& items);
QStringList LoadList(const SettingsNode& settings, const std::string& name);
// Plain edit box: its text in the ANSI code page.
void StoreEdit(SettingsNode& settings, const std::string& name, const QString& text);
QString LoadEdit(const SettingsNode& settings, const std::string& name);

// The candle-count rule applied when focus leaves the box: below 10 becomes
// 10, above 65000 becomes 64000.
QString ApplyCandleCountRule(const QString& text);

}  // namespace lumero
