/*
 * Checks the XPath helpers from xml_path.h against small documents parsed with pugixml.
 * XmlGetValue reads the text of the first node a query finds, or a default; XmlMakePath finds or
 * appends each element of a path; XmlSetValue leaves an element with one text child. Parse and
 * Serialized are shared by all three tests: one loads a string and fails the test on bad XML, the
 * other prints a node raw, so whole subtrees compare as single strings.
 */
#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <sstream>
#include <string>

#include "logic/settings/xml_path.h"

namespace lumero {
namespace {

pugi::xml_document Parse(const char* text) {
  pugi::xml_document document;
  // EXPECT rather than ASSERT, because gtest's ASSERT cannot be used in a function that returns a
  // value. On bad XML the test is marked failed and goes on with an empty document.
  EXPECT_TRUE(document.load_string(text));
  return document;
}

std::string Serialized(const pugi::xml_node& node) {
  std::ostringstream out;
  // With format_raw and no indent, no whitespace or newlines are added, so expected strings are
  // written on one line, just like the input.
  node.print(out, "", pugi::format_raw);
  return out.str();
}

TEST(XmlGetValue, ReadsTheFirstChildOrTheDefault) {
  const pugi::xml_document document = Parse(
      "<SETTINGS a=\"attr\"><txtLogin>user</txtLogin><empty/><nested><inner>x</inner>tail</nested>"
      "<cdata><![CDATA[<raw>]]></cdata><txtLogin>second</txtLogin></SETTINGS>");
  const pugi::xml_node settings = document.child("SETTINGS");
  // Each pair is a query relative to SETTINGS and the text expected back, with "default" as the
  // fallback.
  const std::pair<std::string, std::string> cases[] = {
      {"txtLogin", "user"},   // the first of two in document order
      {"empty", "default"},   // an element without children
      {"nested", ""},         // first child an element: empty text, not the default
      {"cdata", "<raw>"},
      {"missing", "default"},
      {"@a", "default"},      // an attribute is no node
  };
  for (const auto& [query, expected] : cases) EXPECT_EQ(XmlGetValue(settings, query, "default"), expected) << query;
  EXPECT_EQ(XmlGetValue(document, "SETTINGS/txtLogin", "d"), "user");
  // A null node gives the default instead of failing.
  EXPECT_EQ(XmlGetValue(pugi::xml_node(), "txtLogin", "d"), "d");
  // Malformed XPath is not turned into the default: pugixml's exception comes out of XmlGetValue.
  EXPECT_THROW(XmlGetValue(settings, "[[", "d"), pugi::xpath_exception);
}

TEST(XmlMakePath, FindsOrAppendsEachElementOfThePath) {
  pugi::xml_document document = Parse("<root><a>1</a><b/><a>2</a></root>");
  const pugi::xml_node root = document.child("root");

  const pugi::xml_node first = XmlMakePath(root, "a");
  EXPECT_EQ(first, root.child("a")) << "follows the first of two";
  const pugi::xml_node made = XmlMakePath(root, "c/d");
  // The second call makes nothing new, so calls with the same path are idempotent.
  EXPECT_EQ(XmlMakePath(root, "c/d"), made) << "a second call finds what the first made";
  // New elements go after all existing children, and the second <a> is left untouched.
  EXPECT_EQ(Serialized(root), "<root><a>1</a><b/><a>2</a><c><d/></c></root>");
  EXPECT_EQ(XmlMakePath(root, ""), root);
  EXPECT_FALSE(XmlMakePath(pugi::xml_node(), "x"));
}

TEST(XmlSetValue, LeavesExactlyOneTextChildAndKeepsAttributes) {
  pugi::xml_document document = Parse("<root><v k=\"1\">old<child/>more</v></root>");
  const pugi::xml_node root = document.child("root");

  EXPECT_TRUE(XmlSetValue(root, "v", "new"));
  // The attribute k stays, while the text, <child/> and the trailing text are all replaced by one
  // text node.
  EXPECT_EQ(Serialized(root), "<root><v k=\"1\">new</v></root>");

  // Even an empty value leaves a text child rather than no children at all, which the checks below
  // show.
  EXPECT_TRUE(XmlSetValue(root, "v", ""));
  const pugi::xml_node v = root.child("v");
  ASSERT_TRUE(v.first_child());
  EXPECT_EQ(v.first_child().type(), pugi::node_pcdata);
  EXPECT_EQ(v.first_child().next_sibling(), pugi::xml_node());
  EXPECT_STREQ(v.first_child().value(), "");

  // Missing elements on the path are created first, as XmlMakePath does.
  EXPECT_TRUE(XmlSetValue(root, "w/x", "deep"));
  EXPECT_EQ(XmlGetValue(root, "w/x", ""), "deep");
  EXPECT_FALSE(XmlSetValue(pugi::xml_node(), "v", "x"));
}

}  // namespace
}  // namespace lumero
