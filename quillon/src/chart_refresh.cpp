/*
 * Finds MetaStock's main window by walking the top-level windows and, on a match, sends each chart
 * under its MDI client the reload command, all from the constructor. The process handle opened
 * while matching is kept and is closed by the destructor.
 */
#include "chart_refresh.h"

#include <cstdio>

namespace quillon {

namespace {

using lumero::platform::window_handle;

// Lowercases only the bytes A to Z, so the title, module and class comparisons ignore ASCII case;
// every other byte is left as it is.
std::string lower_case(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

constexpr std::size_t kMaxTitle = 1023;
constexpr std::size_t kMaxClassName = 127;

}  // namespace

CMetaStockRefresh::CMetaStockRefresh(lumero::platform::window_system& windows,
                                     lumero::platform::process_table& processes)
    : m_windows(windows), m_processes(processes) {
  // The callback returns false once a window is taken, which ends the walk at the first match.
  m_windows.enum_windows([this](window_handle window) { return !TakeIfMetaStock(window); });
  if (m_mainWindow) RefreshCharts();
}

CMetaStockRefresh::~CMetaStockRefresh() {
  if (m_process) m_processes.close_process(m_process);
}

bool CMetaStockRefresh::TakeIfMetaStock(window_handle window) {
  if (!m_windows.is_window(window)) return false;
  if (lower_case(m_windows.window_text(window, kMaxTitle)).find("metastock") == std::string::npos) return false;
  const unsigned long processId = m_windows.window_process_id(window);
  const lumero::platform::process_handle process = m_processes.open_process(
      processId, lumero::platform::PROCESS_QUERY_INFORMATION | lumero::platform::PROCESS_VM_READ);
  if (!process) return false;
  // A title match alone is not enough: the program's first module must also be mswin.exe,
  // otherwise the handle is closed so that only the kept process stays open.
  if (lower_case(m_processes.first_module_base_name(process)).find("mswin.exe") == std::string::npos) {
    m_processes.close_process(process);
    return false;
  }
  m_mainWindow = window;
  m_process = process;
  m_processId = processId;
  return true;
}

void CMetaStockRefresh::RefreshCharts() {
  window_handle client = m_windows.first_child(m_mainWindow);
  // The MDI client is looked for by class name among the main window's direct children only.
  while (client && lower_case(m_windows.class_name(client, kMaxClassName)) != "mdiclient")
    client = m_windows.next_sibling(client);
  if (!client) return;
  for (window_handle chart = m_windows.first_child(client); chart; chart = m_windows.next_sibling(chart)) {
    std::printf("%s\n", lower_case(m_windows.class_name(chart, kMaxClassName)).c_str());
    m_windows.send_command(chart, kChartReloadCommand, 0);
  }
  std::fflush(stdout);
}

}  // namespace quillon
