// The MetaStock file library, with calls that a test records or makes fail.
#pragma once

#include <optional>
#include <vector>

#include "file_library.h"
#include "msfl/records.h"

namespace quillon::test {

// The MetaStock file library, with calls that a test records or makes fail.
class watched_library : public msfl_library {
 public:
  std::vector<int> open_flags;
  int close_calls = 0;
  int repair_calls = 0;
  std::vector<SecurityInfo> added;
  std::vector<PriceRec> written;
  std::vector<std::uint16_t> removed;
  int flushes = 0;

  std::optional<int> count_records_result;     // answered without asking the library
  std::optional<int> count_records_code;       // the library's count, with this result
  std::optional<std::uint16_t> stored_records; // count reported to a write-locked security
  int fail_write_at = -1;                      // index in `written` whose write fails
  int write_failure = msfl::kFileError;
  std::optional<int> delete_result;
  std::optional<int> close_result;  // the folder is closed, with this result

  int open_folder(const char* path, msfl::FolderNumber* folder, int flags) override {
    open_flags.push_back(flags);
    return msfl_library::open_folder(path, folder, flags);
  }
  int repair_folder(msfl::FolderNumber folder) override {
    ++repair_calls;
    return msfl_library::repair_folder(folder);
  }
  int close_folder(msfl::FolderNumber folder) override {
    ++close_calls;
    const int result = msfl_library::close_folder(folder);
    return close_result ? *close_result : result;
  }
  int add_security(msfl::FolderNumber folder, SecurityInfo* info, int flags) override {
    added.push_back(*info);
    return msfl_library::add_security(folder, info, flags);
  }
  int delete_security(msfl::SecurityHandle security, int mode) override {
    return delete_result ? *delete_result : msfl_library::delete_security(security, mode);
  }
  int count_records(msfl::SecurityHandle security, std::uint16_t* count) override {
    if (count_records_result) return *count_records_result;
    const int result = msfl_library::count_records(security, count);
    if (stored_records) *count = *stored_records;
    return result == msfl::kOk && count_records_code ? *count_records_code : result;
  }
  int remove_records(msfl::SecurityHandle security, const msfl::RecordKey* from, std::uint16_t* count,
                     int mode) override {
    removed.push_back(*count);
    return msfl_library::remove_records(security, from, count, mode);
  }
  int write_record(msfl::SecurityHandle security, const PriceRec* record, int mode) override {
    const bool fail = static_cast<int>(written.size()) == fail_write_at;
    written.push_back(*record);
    return fail ? write_failure : msfl_library::write_record(security, record, mode);
  }
  int flush_writes(msfl::SecurityHandle security, const msfl::WriteSummary* summary) override {
    ++flushes;
    return msfl_library::flush_writes(security, summary);
  }
};

// Installs a watched library for the length of a test.
class watching {
 public:
  watching() { m_previous = install_file_library(&library); }
  ~watching() { install_file_library(m_previous); }
  watching(const watching&) = delete;
  watching& operator=(const watching&) = delete;

  watched_library library;

 private:
  file_library* m_previous;
};

}  // namespace quillon::test
