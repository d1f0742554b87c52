/*
 * Guards a settings element so that, when it is null, reads give the default and writes do nothing
 * before the XML helpers are reached.
 */
#include "logic/settings/settings_node.h"

#include "logic/settings/xml_path.h"

namespace lumero {

// The name is passed on as an XPath query.
std::string SettingsNode::GetValue(const std::string& name, const std::string& defaultValue) const {
  if (!node_) return defaultValue;
  return XmlGetValue(node_, name, defaultValue);
}

void SettingsNode::SetValue(const std::string& name, const std::string& value) {
  if (node_) XmlSetValue(node_, name, value);
}

void SettingsNode::SetBoolValue(const std::string& name, bool value) { SetValue(name, value ? "1" : "0"); }

}  // namespace lumero
