#pragma once
// Test fixtures: a temporary host folder with the drives C: and D: mapped to
// two folders inside it (Q: stays absent), and a record of the reports that
// reach the platform check channel.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/assertion_presenter.h"
#include "platform/file_system.h"
#include "platform/last_error.h"
#include "scoped_presenter.h"
#include "vexil/log/check_channels.h"
#include "vexil/log/transport.h"

namespace vexil_io_test {

namespace fs = lumero::platform::fs;

// Keeps the expression of every alert written to the platform channel.
class platform_reports final : public vexil::log::layer {
 public:
  platform_reports() : m_output(*this) { vexil::log::platform_channel::channel().inject(m_output); }
  ~platform_reports() override { vexil::log::platform_channel::channel().eject(m_output); }

  std::vector<std::wstring> expressions;

 private:
  class sink final : public vexil::log::transport {
   public:
    explicit sink(vexil::log::layer& layer) : transport(layer) {}
    void output(vexil::log::severity_code, const vexil::wstring&) override {}
  };
  void section(vexil::wstring&, section_type) override {}
  void stringize(vexil::wstring&, const vexil::debug::callstack&) override {}
  void stringize(vexil::wstring&, const vexil::log::exception&, vexil::wstring_ref) override {}
  void stringize(vexil::wstring&, const vexil::log::message&, vexil::wstring_ref) override {}
  void stringize(vexil::wstring&, const vexil::log::alert& record, vexil::wstring_ref) override {
    expressions.emplace_back(record.expression().begin(), record.expression().end());
  }
  sink m_output;
};

using lumero::test::check_reports;
using lumero::test::scoped_presenter;

// C: and D: mapped to fresh temporary folders, Q: absent, slash roots off.
class mapped_drives : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "vexil-io-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    host = pattern;
    std::filesystem::create_directory(host / "c");
    std::filesystem::create_directory(host / "d");
    fs::map_drive('C', (host / "c").string());
    fs::map_drive('D', (host / "d").string());
    fs::map_drive('Q', "");
    fs::set_slash_roots(false);
    lumero::platform::set_last_error(0);
  }
  void TearDown() override {
    fs::map_drive('C', "");
    fs::map_drive('D', "");
    fs::set_slash_roots(true);
    std::error_code ignored;
    // Read-only leftovers must not stop the clean-up.
    for (auto& entry : std::filesystem::recursive_directory_iterator(host, ignored))
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(host, ignored);
  }

  // The host path of a file or folder under the mapped drive C: or D:.
  std::filesystem::path on(char drive, const std::string& relative) const {
    return host / std::string(1, drive == 'C' ? 'c' : 'd') / relative;
  }
  void put(const std::filesystem::path& where, const std::string& content) const {
    std::filesystem::create_directories(where.parent_path());
    std::ofstream(where, std::ios::binary) << content;
  }

  std::filesystem::path host;
};

}  // namespace vexil_io_test
