/*
 * Tests vexil::log::channel handles. Handles built from the same name share one set of transports,
 * one level and one verbosity. A record reaches each injected transport once, in injection order,
 * through the layer's text. Ejecting an unknown transport raises a check, and a default-built
 * handle ignores every call. Each test ejects what it injected before its local transports are
 * destroyed.
 */
#include "vexil/log/channel.h"

#include <gtest/gtest.h>

#include "capture.h"

namespace {

using namespace vexil_test;
using vexil::log::channel;

// A warning alert with a real location, used wherever any record will do.
vexil::log::alert some_alert() {
  return vexil::log::alert(L"x != 0", L"went wrong", VEXIL_LOCATION(), vexil::log::severity_warning, nullptr);
}

// Injecting through one handle while writing and configuring through another shows that the name,
// not the handle object, carries the state.
TEST(Channel, TwoHandlesWithOneNameShareTransportsAndLevel) {
  channel first(L"shared test channel");
  channel second(L"shared test channel");
  std::vector<std::wstring> journal;
  capture_layer layer;
  capture_transport output(layer, L"t", journal);
  first.inject(output);
  second.write(some_alert());
  second.set_level(2);
  second.set_verbose(true);
  EXPECT_FALSE(first.check_level(3));
  EXPECT_TRUE(first.is_verbose());
  first.eject(output);
  ASSERT_EQ(layer.records.size(), 1u);
  EXPECT_EQ(layer.records[0].channel, L"shared test channel");
  EXPECT_EQ(output.outputs[0].first, vexil::log::severity_warning);
}

// A fresh channel passes every code, even the largest unsigned value; after set_level(2), codes 0
// through 2 pass and codes 3 and above are refused.
TEST(Channel, LevelPassesCodesUpToIt) {
  channel fresh(L"level test channel");
  EXPECT_TRUE(fresh.check_level(4));
  EXPECT_TRUE(fresh.check_level(0xFFFFFFFFu));
  EXPECT_FALSE(fresh.is_verbose());
  fresh.set_level(2);
  for (unsigned code : {0u, 1u, 2u}) EXPECT_TRUE(fresh.check_level(code)) << code;
  for (unsigned code : {3u, 4u}) EXPECT_FALSE(fresh.check_level(code)) << code;
}

TEST(Channel, RecordsReachTransportsInOrderOfInjectionAndOnceEach) {
  channel target(L"order test channel");
  std::vector<std::wstring> journal;
  capture_layer layer;
  capture_transport text(layer, L"text", journal), xml(layer, L"xml", journal);
  target.inject(text);
  target.inject(xml);
  // Injecting the same transport twice keeps a single entry, so "text" appears in the journal only
  // once.
  target.inject(text);  // no duplicate
  target.write(some_alert());
  target.eject(text);
  target.eject(xml);
  EXPECT_EQ(journal, (std::vector<std::wstring>{L"text", L"xml"}));
}

TEST(Channel, RecordSeveritiesAndEmptyTextsReachOutput) {
  channel target(L"severity test channel");
  std::vector<std::wstring> journal;
  capture_layer layer;
  capture_transport output(layer, L"t", journal);
  target.inject(output);
  target.write(vexil::log::message(L"hello", VEXIL_LOCATION()));
  target.write(vexil::log::message(L"", VEXIL_LOCATION()));  // the layer gives no text: no output
  target.write(vexil::log::exception(L"access violation", VEXIL_LOCATION(), nullptr));
  target.eject(output);
  // All three records reached the layer but only two outputs were made: the empty message gave no
  // text, and the exception kept its own severity.
  ASSERT_EQ(output.outputs.size(), 2u);
  EXPECT_EQ(output.outputs[0].first, vexil::log::severity_info);
  EXPECT_EQ(output.outputs[1].first, vexil::log::severity_exception);
  EXPECT_EQ(layer.records.size(), 3u);
}

// The check on the unknown transport fires, yet the kept transport still receives the later write,
// as the journal holding only "kept" shows.
TEST(Channel, EjectingAStrangerIsReportedAndKeepsTheOthers) {
  scoped_presenter sink;
  channel target(L"eject test channel");
  std::vector<std::wstring> journal;
  capture_layer layer;
  capture_transport kept(layer, L"kept", journal), stranger(layer, L"stranger", journal);
  target.inject(kept);
  target.eject(stranger);
  ASSERT_EQ(sink.presenter.shown().size(), check_reports);
  if (check_reports) {
    EXPECT_NE(sink.presenter.shown()[0].find(L"A logical error detected."), std::wstring::npos);
  }
  target.write(some_alert());
  target.eject(kept);
  EXPECT_EQ(journal, (std::vector<std::wstring>{L"kept"}));
}

// A default handle has no name, passes no level, keeps no verbosity, and silently drops inject,
// write and eject.
TEST(Channel, NullHandleDoesNothing) {
  channel none;
  std::vector<std::wstring> journal;
  capture_layer layer;
  capture_transport output(layer, L"t", journal);
  EXPECT_TRUE(none.name().empty());
  EXPECT_FALSE(none.check_level(0));
  none.set_verbose(true);
  EXPECT_FALSE(none.is_verbose());
  none.inject(output);
  none.write(some_alert());
  none.eject(output);
  EXPECT_TRUE(journal.empty());
}

}  // namespace
