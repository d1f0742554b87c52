/*
 * Element-path helpers: XmlSetValue builds its path with XmlMakePath and then replaces the
 * content, while XmlGetValue only reads through XPath.
 */
#include "logic/settings/xml_path.h"

#include "common/string_splitter.h"

namespace lumero {

std::string XmlGetValue(const pugi::xml_node& root, const std::string& query, const std::string& defaultValue) {
  const pugi::xml_node node = root.select_node(query.c_str()).node();
  // For an element with no children, such as an empty "<a/>", the default is returned.
  if (!node || !node.first_child()) return defaultValue;
  return node.first_child().value();
}

pugi::xml_node XmlMakePath(const pugi::xml_node& root, const std::string& path) {
  pugi::xml_node current = root;
  for (const std::string& name : orvane::CStringSplitter(path, '/')) {
    // A failed append leaves current null, which ends the walk and makes the result null.
    if (!current) break;
    if (name.empty()) continue;  // "a//b" and a leading or trailing "/" name nothing
    pugi::xml_node child = current.child(name.c_str());
    if (!child) {
      child = current.append_child(pugi::node_element);
      if (child) child.set_name(name.c_str());
    }
    current = child;
  }
  return current;
}

bool XmlSetValue(const pugi::xml_node& root, const std::string& path, const std::string& value) {
  pugi::xml_node node = XmlMakePath(root, path);
  while (node.first_child()) node.remove_child(node.first_child());
  // Under a null node the appended text is null too, so set_value returns false.
  return node.append_child(pugi::node_pcdata).set_value(value.c_str());
}

}  // namespace lumero
