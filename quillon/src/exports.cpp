// The functions the library exports by name.
#include "quillon/exports.h"

#include <cstring>
#include <new>

#include "chart_refresh.h"
#include "data_file_actions.h"
#include "library_state.h"
#include "portfolio.h"
#include "portfolio_group.h"

extern "C" {

void SetGUI(int show) { quillon::set_gui_enabled(show != 0); }

void MSGetLastError(char* buffer, unsigned size) {
  if (!buffer || size == 0) return;
  const std::string& text = quillon::last_error();
  // Clamps the copy to size - 1 so the zero fits: a 10-byte text with size 4 gives 3 bytes and the
  // zero.
  const std::size_t length = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
}

IMetaStockPortfolio* NewMetaStockPortfolio(IMetaStockPortfolioGroup* owner) {
  // The nothrow new returns null instead of throwing when allocation fails.
  return new (std::nothrow) quillon::CMetaStockPortfolio(owner);
}

IMetaStockPortfolioGroup* NewMetaStockPortfolioGroup() {
  try {
    // The try keeps bad_alloc from crossing the C boundary and returns null instead.
    return new quillon::CMetaStockPortfolioGroup();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void RefreshMetastockCharts() {
  try {
    // The refresh runs entirely in the constructor; at the end of this block, the destructor
    // closes the MetaStock process handle.
    quillon::CMetaStockRefresh refresh(lumero::platform::system_windows(), lumero::platform::system_processes());
  } catch (const std::bad_alloc&) {
    // Nothing is reported: the charts simply stay as they are.
  }
}

int CreateMetastockDataFile(const char* folder, const char* name, const char* symbol, char periodicity,
                            int interval) {
  try {
    // Only bad_alloc is caught; it becomes the failure value 0, and the last error text is not
    // set.
    return quillon::CreateDataFile(folder, name, symbol, periodicity, interval);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

int DeleteMetastockDataFile(const char* folder, const char* symbol, char periodicity, int interval,
                            char* errorText, unsigned errorTextSize) {
  try {
    // An allocation failure returns 0 with errorText left as it was.
    return quillon::DeleteDataFile(folder, symbol, periodicity, interval, errorText, errorTextSize);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

}  // extern "C"
