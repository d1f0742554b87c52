/*
 * Checks that the MetaStock chart refresh sends the reload command to every chart window of a
 * running MetaStock, using fake desktops and process tables. Creating CMetaStockRefresh does the
 * whole refresh against the fake window_system and process_table it is given. The test then reads
 * what the fakes recorded: the chart handles commanded, in order, and which processes were opened
 * and left open. The tests show that a top-level window's process is opened only when its title
 * contains metastock, in any case. The process is searched only when it runs the MetaStock
 * program, and chart windows are found under its MDIClient child.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "chart_refresh.h"

namespace quillon {
namespace {

using lumero::platform::process_handle;
using lumero::platform::window_handle;

// Windows of a desktop as a test lays them out.
class fake_windows final : public lumero::platform::window_system {
 public:
  // The alive flag lets destroy make is_window fail while the window's title, class and children
  // stay readable.
  struct window {
    std::string title;
    std::string class_name;
    unsigned long process = 0;
    std::vector<window_handle> children;
    bool alive = true;
  };

  // enum_windows visits top-level windows in the order they were added here.
  window_handle add_top(const std::string& title, const std::string& class_name, unsigned long process) {
    const window_handle handle = add(title, class_name, process);
    m_top.push_back(handle);
    return handle;
  }
  // The parent link recorded here is what next_sibling uses to find the child's position among its
  // siblings.
  window_handle add_child(window_handle parent, const std::string& title, const std::string& class_name,
                          unsigned long process) {
    const window_handle handle = add(title, class_name, process);
    m_windows[parent].children.push_back(handle);
    m_parent[handle] = parent;
    return handle;
  }
  void destroy(window_handle handle) { m_windows[handle].alive = false; }

  std::vector<window_handle> commanded;

  // Enumeration stops at the first visit that returns false, so the code under test can end its
  // search early.
  void enum_windows(const std::function<bool(window_handle)>& visit) override {
    for (window_handle handle : m_top)
      if (!visit(handle)) return;
  }
  // count is checked before operator[], so an unknown handle reports false without adding an empty
  // record to the map.
  bool is_window(window_handle handle) override { return m_windows.count(handle) && m_windows[handle].alive; }
  std::string window_text(window_handle handle, std::size_t max) override {
    return m_windows[handle].title.substr(0, max);
  }
  std::string class_name(window_handle handle, std::size_t max) override {
    return m_windows[handle].class_name.substr(0, max);
  }
  unsigned long window_process_id(window_handle handle) override { return m_windows[handle].process; }
  // 0 stands for no window; no real handle is 0 because handles start at 100.
  window_handle first_child(window_handle handle) override {
    const auto& children = m_windows[handle].children;
    return children.empty() ? 0 : children.front();
  }
  // Looks the handle up in its parent's child list and returns the next entry, or 0 after the
  // last. A top-level window has no recorded parent, so it maps to parent 0, which has no
  // children, and gets 0.
  window_handle next_sibling(window_handle handle) override {
    const auto& siblings = m_windows[m_parent[handle]].children;
    for (std::size_t i = 0; i + 1 < siblings.size(); ++i)
      if (siblings[i] == handle) return siblings[i + 1];
    return 0;
  }
  // Every command must carry the same command number and a zero parameter; the handle is recorded
  // so the test can compare the order of commands.
  long send_command(window_handle handle, unsigned command, long parameter) override {
    EXPECT_EQ(command, 5782u);
    EXPECT_EQ(parameter, 0);
    commanded.push_back(handle);
    return 0;
  }

 private:
  // Handles count up from 100, so they are unique and never 0.
  window_handle add(const std::string& title, const std::string& class_name, unsigned long process) {
    const window_handle handle = m_next++;
    m_windows[handle] = window{title, class_name, process, {}, true};
    return handle;
  }

  window_handle m_next = 100;
  std::vector<window_handle> m_top;
  std::map<window_handle, window> m_windows;
  std::map<window_handle, window_handle> m_parent;
};

class fake_processes final : public lumero::platform::process_table {
 public:
  std::map<unsigned long, std::string> programs;
  std::map<process_handle, unsigned long> open;
  int opened = 0;

  // An id with no program registered fails with 0 and is not counted. Each successful open gets a
  // new handle from 1001 upward and counts in opened, so tests can tell how many processes were
  // looked into.
  process_handle open_process(unsigned long id, unsigned access) override {
    EXPECT_EQ(access, lumero::platform::PROCESS_QUERY_INFORMATION | lumero::platform::PROCESS_VM_READ);
    if (!programs.count(id)) return 0;
    ++opened;
    const process_handle handle = 1000 + opened;
    open[handle] = id;
    return handle;
  }
  // An empty name for a handle that is not open.
  std::string first_module_base_name(process_handle handle) override {
    return open.count(handle) ? programs[open[handle]] : std::string();
  }
  // Returns true only for a handle that is currently open, so closing the same handle twice fails
  // the second time. Any handle left in open after a refresh was never closed.
  bool close_process(process_handle handle) override { return open.erase(handle) == 1; }
};

class ChartRefresh : public ::testing::Test {
 protected:
  // MetaStock's main window with an MDI client holding the given number of charts.
  window_handle add_metastock(int charts, bool with_client = true) {
    // Process 7 runs the MetaStock program, and the main window's title contains MetaStock.
    processes.programs[7] = "MsWin.exe";
    const window_handle main = windows.add_top("MetaStock Professional - [SBER]", "MetaStockFrame", 7);
    // The status bar comes before the MDI client, so the search has to walk past siblings to reach
    // the client.
    windows.add_child(main, "", "msctls_statusbar32", 7);
    if (!with_client) return main;
    const window_handle client = windows.add_child(main, "", "MDIClient", 7);
    for (int i = 0; i < charts; ++i) chart_windows.push_back(windows.add_child(client, "SBER", "ChartWnd", 7));
    return main;
  }

  // The object is discarded at once; the refresh happens during construction.
  void refresh() { CMetaStockRefresh refresh(windows, processes); }

  fake_windows windows;
  fake_processes processes;
  std::vector<window_handle> chart_windows;
};

TEST_F(ChartRefresh, EveryChartGetsTheReloadCommandInOrder) {
  add_metastock(3);
  refresh();
  // Charts are commanded in sibling order, which here is the order in which they were created.
  EXPECT_EQ(windows.commanded, chart_windows);
  EXPECT_TRUE(processes.open.empty()) << "every process opened is closed";
}

TEST_F(ChartRefresh, AMetaStockWindowOfAnotherProgramIsSkipped) {
  // A Notepad window whose lower-case title mentions metastock and that even has an MDIClient with
  // a child. Its process is opened, but because its program is notepad.exe, none of its windows
  // gets a command.
  processes.programs[5] = "notepad.exe";
  const window_handle other = windows.add_top("metastock notes.txt - Notepad", "Notepad", 5);
  const window_handle other_client = windows.add_child(other, "", "MDIClient", 5);
  windows.add_child(other_client, "", "Edit", 5);
  windows.add_top("Terminal", "Console", 6);
  add_metastock(2);
  refresh();
  EXPECT_EQ(windows.commanded, chart_windows);
  // Two processes are opened: Notepad's and MetaStock's. The Terminal window's process is never
  // opened.
  EXPECT_EQ(processes.opened, 2) << "only windows titled with metastock are looked into";
  EXPECT_TRUE(processes.open.empty());
}

TEST_F(ChartRefresh, NoChartMeansNoCommand) {
  add_metastock(0);
  refresh();
  EXPECT_TRUE(windows.commanded.empty());
  EXPECT_TRUE(processes.open.empty());
}

TEST_F(ChartRefresh, NoMdiClientMeansNoCommand) {
  const window_handle main = add_metastock(0, false);
  // Charts straight under the main window are not MDI children.
  windows.add_child(main, "SBER", "ChartWnd", 7);
  refresh();
  EXPECT_TRUE(windows.commanded.empty());
  EXPECT_TRUE(processes.open.empty());
}

TEST_F(ChartRefresh, WindowsThatAreGoneOrUnreadableAreSkipped) {
  processes.programs[7] = "mswin.exe";
  // The destroyed window is skipped before its process is opened, even though process 7 could be
  // opened. The second window's process 99 has no program, so opening it fails and opened stays 0.
  const window_handle gone = windows.add_top("MetaStock", "MetaStockFrame", 7);
  const window_handle gone_client = windows.add_child(gone, "", "MDIClient", 7);
  windows.add_child(gone_client, "", "ChartWnd", 7);
  windows.destroy(gone);
  windows.add_top("MetaStock", "MetaStockFrame", 99);  // a process that cannot be opened
  refresh();
  EXPECT_TRUE(windows.commanded.empty());
  EXPECT_EQ(processes.opened, 0);
}

// Uses the real process table on the test binary itself: the first module's base name is the
// executable's name. Opening id 0 with no access rights returns 0.
TEST(SystemProcesses, NamesTheProgramOfAProcessAndClosesIt) {
  lumero::platform::process_table& table = lumero::platform::system_processes();
  const process_handle self = table.open_process(
      static_cast<unsigned long>(::getpid()),
      lumero::platform::PROCESS_QUERY_INFORMATION | lumero::platform::PROCESS_VM_READ);
  ASSERT_NE(self, 0);
  EXPECT_EQ(table.first_module_base_name(self), "quillon_core_tests");
  EXPECT_TRUE(table.close_process(self));
  EXPECT_EQ(table.open_process(0, 0), 0);
}

}  // namespace
}  // namespace quillon
