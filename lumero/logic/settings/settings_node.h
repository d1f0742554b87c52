#pragma once
// The settings document's element "SETTINGS": one child element per stored
// control, named after it, holding its value as text.

#include <pugixml.hpp>
#include <string>

namespace lumero {

class SettingsNode {
 public:
  SettingsNode() = default;
  explicit SettingsNode(pugi::xml_node node) : node_(node) {}

  pugi::xml_node node() const noexcept { return node_; }
  void set_node(pugi::xml_node node) noexcept { node_ = node; }

  // The element's text; the default when there is no such element or it is empty,
  // or when there is no settings element at all.
  std::string GetValue(const std::string& name, const std::string& defaultValue) const;
  // Appended after the existing children when missing; nothing without a settings element.
  void SetValue(const std::string& name, const std::string& value);
  // "1" or "0".
  void SetBoolValue(const std::string& name, bool value);

 private:
  pugi::xml_node node_;
};

}  // namespace lumero
