#pragma once
// Makes a running MetaStock reload its charts: finds its main window among
// the top-level windows (title containing "metastock", program mswin.exe)
// and sends every child of its MDI client the reload command.

#include <string>

#include "platform/process_table.h"
#include "platform/window_system.h"

namespace quillon {

// The menu command that makes a chart window reload its data.
inline constexpr unsigned kChartReloadCommand = 5782;

class CMetaStockRefresh {
 public:
  // Does the whole refresh; nothing happens without a MetaStock main window
  // or without an MDI client in it.
  CMetaStockRefresh(lumero::platform::window_system& windows, lumero::platform::process_table& processes);
  virtual ~CMetaStockRefresh();
  CMetaStockRefresh(const CMetaStockRefresh&) = delete;
  CMetaStockRefresh& operator=(const CMetaStockRefresh&) = delete;

 private:
  // True when window is MetaStock's main window; then it is kept with its process.
  bool TakeIfMetaStock(lumero::platform::window_handle window);
  void RefreshCharts();

  lumero::platform::window_system& m_windows;
  lumero::platform::process_table& m_processes;
  lumero::platform::window_handle m_mainWindow = 0;
  lumero::platform::process_handle m_process = 0;
  unsigned long m_processId = 0;
};

}  // namespace quillon
