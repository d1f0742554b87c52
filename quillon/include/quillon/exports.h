#pragma once
// The functions libQuillon.so exports by name, besides NewDBCFeeder
// (quillon/dbc_feeder.h). Texts are bytes in the ANSI code page.
//
// The library keeps one last error text for all its objects and one GUI
// flag, on at load: while it is on, failures of the MetaStock file library
// and of CreateMetastockDataFile are also shown in message boxes. Neither is
// locked: the data operations are meant for one thread at a time.

#include "quillon/meta_file.h"
#include "quillon/portfolio.h"

// Message boxes on (non-zero) or off.
extern "C" __attribute__((visibility("default"))) void SetGUI(int show);

// Copies at most size - 1 bytes of the last error text and a terminating
// zero; does nothing for a null buffer or a size of 0.
extern "C" __attribute__((visibility("default"))) void MSGetLastError(char* buffer, unsigned size);

// A new, unopened portfolio that belongs to owner (may be null); null when memory runs out.
extern "C" __attribute__((visibility("default"))) IMetaStockPortfolio* NewMetaStockPortfolio(
    IMetaStockPortfolioGroup* owner);

// A new, empty group. Hosts may pass one argument; it is ignored.
extern "C" __attribute__((visibility("default"))) IMetaStockPortfolioGroup* NewMetaStockPortfolioGroup();

// Makes every chart window of a running MetaStock reload its data; does
// nothing when MetaStock is not running.
extern "C" __attribute__((visibility("default"))) void RefreshMetastockCharts();

// Adds an empty security to the data folder (made when there is none). 1 on
// success; 0 with the last error text set (and, GUI flag on, a message box)
// otherwise. The name may have at most 45 bytes, the symbol at most 14.
extern "C" __attribute__((visibility("default"))) int CreateMetastockDataFile(const char* folder, const char* name,
                                                                              const char* symbol, char periodicity,
                                                                              int interval);

// Deletes the first security of the folder with exactly that symbol,
// periodicity and interval. 1 when one was deleted; else 0, and the failure
// text (cut to errorTextSize - 1 bytes) in errorText when there is one.
// Neither the last error text nor a message box is touched.
extern "C" __attribute__((visibility("default"))) int DeleteMetastockDataFile(const char* folder, const char* symbol,
                                                                              char periodicity, int interval,
                                                                              char* errorText,
                                                                              unsigned errorTextSize);
