#pragma once
// The MetaStock file library calls Quillon makes, behind one interface so
// that tests can watch them or make them fail. Every call returns a result
// code of msfl/result.h. Folder paths come in the ANSI code page, as the
// host gives them; the MetaStock file library gets them in the file system's
// encoding.

#include <cstdint>

#include "msfl/msfl.h"

namespace quillon {

class file_library {
 public:
  virtual ~file_library() = default;

  virtual int initialise() = 0;
  virtual int shut_down() = 0;
  virtual int open_folder(const char* path, msfl::FolderNumber* folder, int flags) = 0;
  virtual int repair_folder(msfl::FolderNumber folder) = 0;
  virtual int close_folder(msfl::FolderNumber folder) = 0;
  virtual int count_securities(msfl::FolderNumber folder, std::uint32_t* count) = 0;
  virtual int describe_first_security(msfl::FolderNumber folder, SecurityInfo* info) = 0;
  virtual int list_securities(msfl::FolderNumber folder, msfl::SecurityHandle first, std::uint32_t maximum,
                              msfl::SecurityHandle* handles, std::uint32_t* count) = 0;
  virtual int describe_security(msfl::SecurityHandle security, SecurityInfo* info) = 0;
  virtual int security_file_name(msfl::SecurityHandle security, char* buffer, unsigned size) = 0;
  virtual int add_security(msfl::FolderNumber folder, SecurityInfo* info, int flags) = 0;
  virtual int delete_security(msfl::SecurityHandle security, int mode) = 0;
  virtual int lock_security(msfl::SecurityHandle security, int kind) = 0;
  virtual int unlock_security(msfl::SecurityHandle security) = 0;
  virtual int count_records(msfl::SecurityHandle security, std::uint16_t* count) = 0;
  virtual int sync_security(msfl::SecurityHandle security) = 0;
  virtual int read_records(msfl::SecurityHandle security, PriceRec* buffer, const msfl::RecordKey* from,
                           std::uint16_t* count, int mode) = 0;
  virtual int remove_records(msfl::SecurityHandle security, const msfl::RecordKey* from, std::uint16_t* count,
                             int mode) = 0;
  virtual int write_record(msfl::SecurityHandle security, const PriceRec* record, int mode) = 0;
  virtual int flush_writes(msfl::SecurityHandle security, const msfl::WriteSummary* summary) = 0;
  virtual int result_text(int code, char* buffer, unsigned size) = 0;
};

// Forwards every call to the MetaStock file library.
class msfl_library : public file_library {
 public:
  int initialise() override;
  int shut_down() override;
  int open_folder(const char* path, msfl::FolderNumber* folder, int flags) override;
  int repair_folder(msfl::FolderNumber folder) override;
  int close_folder(msfl::FolderNumber folder) override;
  int count_securities(msfl::FolderNumber folder, std::uint32_t* count) override;
  int describe_first_security(msfl::FolderNumber folder, SecurityInfo* info) override;
  int list_securities(msfl::FolderNumber folder, msfl::SecurityHandle first, std::uint32_t maximum,
                      msfl::SecurityHandle* handles, std::uint32_t* count) override;
  int describe_security(msfl::SecurityHandle security, SecurityInfo* info) override;
  int security_file_name(msfl::SecurityHandle security, char* buffer, unsigned size) override;
  int add_security(msfl::FolderNumber folder, SecurityInfo* info, int flags) override;
  int delete_security(msfl::SecurityHandle security, int mode) override;
  int lock_security(msfl::SecurityHandle security, int kind) override;
  int unlock_security(msfl::SecurityHandle security) override;
  int count_records(msfl::SecurityHandle security, std::uint16_t* count) override;
  int sync_security(msfl::SecurityHandle security) override;
  int read_records(msfl::SecurityHandle security, PriceRec* buffer, const msfl::RecordKey* from,
                   std::uint16_t* count, int mode) override;
  int remove_records(msfl::SecurityHandle security, const msfl::RecordKey* from, std::uint16_t* count,
                     int mode) override;
  int write_record(msfl::SecurityHandle security, const PriceRec* record, int mode) override;
  int flush_writes(msfl::SecurityHandle security, const msfl::WriteSummary* summary) override;
  int result_text(int code, char* buffer, unsigned size) override;
};

// The library in use: the one installed, else the MetaStock file library.
file_library& current_file_library() noexcept;
// Installs a library (null: the MetaStock file library); returns the previous one installed.
file_library* install_file_library(file_library* library) noexcept;

}  // namespace quillon
