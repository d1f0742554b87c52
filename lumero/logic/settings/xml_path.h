#pragma once
// Reading and writing XML by element names over pugixml. Texts are stored as
// given (narrow, ANSI code page).

#include <pugixml.hpp>
#include <string>

namespace lumero {

// The text of the first child of the node the XPath query selects under root;
// the default when nothing (or an attribute) is selected or the node is empty;
// an empty text when its first child is an element. An invalid query throws
// pugi::xpath_exception.
std::string XmlGetValue(const pugi::xml_node& root, const std::string& query, const std::string& defaultValue);

// Walks a "/"-separated path of element names from root, following the first
// child of each name and appending the missing ones. Root itself for a path
// without names; the null node when the library cannot append.
pugi::xml_node XmlMakePath(const pugi::xml_node& root, const std::string& path);

// Makes the path and makes value its only content (attributes stay). False
// when the text could not be stored, for instance under a null root.
bool XmlSetValue(const pugi::xml_node& root, const std::string& path, const std::string& value);

}  // namespace lumero
