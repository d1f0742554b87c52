#pragma once
// Adding a security to a data folder and deleting one, each opening the
// folder for the length of the call (and leaving it open when it was open
// before).

namespace quillon {

// 1 when the security was added; else 0 with the last error text set and,
// GUI flag on, a task-modal box titled "Create Metastock File Failed".
int CreateDataFile(const char* folder, const char* name, const char* symbol, char periodicity, int interval);

// 1 when the first security with that symbol, periodicity and interval was
// deleted; else 0 and the failure text, if any, in errorText (all of its
// errorTextSize bytes cleared, at most errorTextSize - 1 copied).
int DeleteDataFile(const char* folder, const char* symbol, char periodicity, int interval, char* errorText,
                   unsigned errorTextSize);

}  // namespace quillon
