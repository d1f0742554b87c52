/*
 * Lets tests inspect what the logging pipeline passes to a layer and to a transport. A channel
 * hands each record to capture_layer, which copies its fields into records and writes a short tag
 * as the record's text. capture_transport then receives that text together with the record's
 * severity. Several transports can share one journal vector, which collects their names in the
 * order they were called.
 */
#pragma once
// Test doubles: a transport that keeps what it is given, and a scoped
// recording assertion presenter.

#include <string>
#include <vector>

#include "platform/assertion_presenter.h"
#include "scoped_presenter.h"
#include "vexil/log/transport.h"

namespace vexil_test {

// One record as the layer saw it, with the text copied out of the framework's string types into
// std::wstring.
struct captured {
  vexil::log::severity_code severity;
  std::wstring channel;
  std::wstring expression;
  std::wstring message;
  std::wstring function;
  int line;
};

// Renders each record as "<kind>" and keeps the fields it was given.
class capture_layer final : public vexil::log::layer {
 public:
  std::vector<captured> records;

 private:
  // Sections and call stacks add no text.
  void section(vexil::wstring&, section_type) override {}
  void stringize(vexil::wstring&, const vexil::debug::callstack&) override {}
  void stringize(vexil::wstring& out, const vexil::log::exception& record, vexil::wstring_ref channel) override {
    keep(record.severity(), channel, L"", record.message(), record.location());
    out = L"exception";
  }
  void stringize(vexil::wstring& out, const vexil::log::alert& record, vexil::wstring_ref channel) override {
    keep(record.severity(), channel, record.expression(), record.message(), record.location());
    out = L"alert";
  }
  void stringize(vexil::wstring& out, const vexil::log::message& record, vexil::wstring_ref channel) override {
    keep(record.severity(), channel, L"", record.text(), record.location());
    // An empty message leaves out unchanged, so a test can see what the channel does when the
    // layer gives no text.
    if (!record.text().empty()) out = L"message";
  }
  void keep(vexil::log::severity_code severity, vexil::wstring_ref channel, const vexil::wstring& expression,
            const vexil::wstring& message, const vexil::log::location& place) {
    // Copying through begin and end converts any framework string that has iterators into
    // std::wstring.
    records.push_back({severity, channel.str(), std::wstring(expression.begin(), expression.end()),
                       std::wstring(message.begin(), message.end()), place.function().str(), place.line()});
  }
};

// Keeps the texts output, in order, tagged with a name.
class capture_transport final : public vexil::log::transport {
 public:
  // The journal is held by pointer, so it must outlive this transport.
  capture_transport(vexil::log::layer& layer, std::wstring name, std::vector<std::wstring>& journal)
      : transport(layer), m_name(std::move(name)), m_journal(&journal) {}
  std::vector<std::pair<vexil::log::severity_code, std::wstring>> outputs;

 private:
  void output(vexil::log::severity_code severity, const vexil::wstring& text) override {
    outputs.emplace_back(severity, std::wstring(text.begin(), text.end()));
    // Appending the name lets a test that shares one journal across transports see the order they
    // were called in.
    m_journal->push_back(m_name);
  }
  std::wstring m_name;
  std::vector<std::wstring>* m_journal;
};

using lumero::test::check_reports;
using lumero::test::scoped_presenter;

}  // namespace vexil_test
