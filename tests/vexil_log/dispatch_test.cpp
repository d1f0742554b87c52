/*
 * Tests how a record passes from a channel to a transport: the layer turns the record into text,
 * and the transport's output receives that text with a severity chosen by the kind of record.
 * fixed_layer gives a fixed text for each kind, or none while silent is set, and
 * recording_transport keeps every output call in order. The AlertForms test checks the text,
 * severity and location that each alert constructor stores.
 */
#include <gtest/gtest.h>

#include "fixtures.h"
#include "vexil/log/channel.h"
#include "vexil/log/transport.h"

namespace {

using namespace vexil_log_test;

// Gives a fixed text for each record kind, or nothing when told to.
class fixed_layer final : public vexil::log::layer {
 public:
  // Set to make every stringize add nothing.
  bool silent = false;

 private:
  void section(vexil::wstring&, section_type) override {}
  void stringize(vexil::wstring&, const vexil::debug::callstack&) override {}
  // Adds the channel name, showing which name the transport passes to the layer.
  void stringize(vexil::wstring& out, const vexil::log::exception&, vexil::wstring_ref channel) override {
    if (!silent) out.append(L"exception@").append(channel.data(), channel.length());
  }
  void stringize(vexil::wstring& out, const vexil::log::alert&, vexil::wstring_ref) override {
    if (!silent) out += L"alert";
  }
  void stringize(vexil::wstring& out, const vexil::log::message&, vexil::wstring_ref) override {
    if (!silent) out += L"message";
  }
};

class recording_transport final : public vexil::log::transport {
 public:
  using transport::transport;
  // Every output call in order: severity and text.
  std::vector<std::pair<vexil::log::severity_code, std::wstring>> outputs;

 private:
  void output(vexil::log::severity_code severity, const vexil::wstring& text) override {
    outputs.emplace_back(severity, str(text));
  }
};

// A message maps to info, an alert to the severity it was built with, and an exception to
// severity_exception.
TEST(Dispatch, EachRecordKindOutputsWithItsSeverity) {
  fixed_layer layer;
  recording_transport output(layer);
  vexil::log::channel channel(L"dispatch test channel");
  channel.inject(output);
  channel.write(vexil::log::message(L"m", place()));
  channel.write(vexil::log::alert(L"e", L"m", place(), vexil::log::severity_warning, nullptr));
  channel.write(vexil::log::exception(L"m", place(), nullptr));
  channel.eject(output);
  using vexil::log::severity_code;
  EXPECT_EQ(output.outputs, (std::vector<std::pair<severity_code, std::wstring>>{
                                {vexil::log::severity_info, L"message"},
                                {vexil::log::severity_warning, L"alert"},
                                {vexil::log::severity_exception, L"exception@dispatch test channel"}}));
}

// accept is called without a channel; empty text from the layer means output is not called at all.
TEST(Dispatch, ALayerThatGivesNoTextCausesNoOutput) {
  fixed_layer layer;
  layer.silent = true;
  recording_transport output(layer);
  output.accept(vexil::log::message(L"m", place()), vexil::wstring_ref(L"c"));
  output.accept(vexil::log::exception(L"m", place(), nullptr), vexil::wstring_ref(L"c"));
  EXPECT_TRUE(output.outputs.empty());
}

// The three-argument form makes a panic with no expression; a null context leaves the call stack
// empty.
TEST(AlertForms, TextsSeverityAndAnEmptyStackWithoutContext) {
  const vexil::log::alert invalid(vexil::wstring(L"Invalid parameter"), place(), nullptr);
  EXPECT_EQ(invalid.severity(), vexil::log::severity_panic);
  EXPECT_TRUE(invalid.expression().empty());
  EXPECT_EQ(str(invalid.message()), L"Invalid parameter");
  EXPECT_TRUE(invalid.callstack().empty());

  const vexil::log::alert pure(L"pure call", vexil::wstring(L"msg"), place(), vexil::log::severity_panic, nullptr);
  EXPECT_EQ(str(pure.expression()), L"pure call");
  EXPECT_EQ(str(pure.message()), L"msg");

  const std::wstring longer = L"expression and more";
  // The view covers the first 10 symbols, expression; a null message gives an empty one.
  const vexil::log::alert check(vexil::wstring_ref(longer.c_str(), 10), nullptr, place(), vexil::log::severity_error,
                                nullptr);
  EXPECT_EQ(str(check.expression()), L"expression");
  EXPECT_TRUE(check.message().empty());
  // Line and file come from the location that place() builds.
  EXPECT_EQ(check.location().line(), 45);
  EXPECT_EQ(str(check.location().file().str<vexil::wstring>()), L"C:\\src\\trigger.h");
}

}  // namespace
