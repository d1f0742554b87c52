/*
 * The msfl_library methods forward each call to the matching msfl function and return its result
 * code unchanged. Only open_folder changes an argument: it converts a non-empty path from the ANSI
 * code page to UTF-8 first. current_file_library returns the installed library when one is set,
 * and otherwise a function-local msfl_library. install_file_library swaps the installed pointer
 * and returns the previous one, so a caller can put it back later. No lock guards the installed
 * pointer.
 */
#include "file_library.h"

#include <string>

#include "vexil/text/conversions.h"

namespace quillon {

namespace {

// The installed library, or null when none is installed. Only the pointer is kept here and nothing
// here deletes it, so whoever installs a library must keep it alive while it is installed.
file_library* g_installed = nullptr;

}  // namespace

int msfl_library::initialise() { return msfl::Initialise(msfl::kApiVersion); }
int msfl_library::shut_down() { return msfl::ShutDown(); }
int msfl_library::open_folder(const char* path, msfl::FolderNumber* folder, int flags) {
  // A null or empty path is passed on as given, without conversion, so OpenFolder deals with it
  // itself.
  if (path == nullptr || *path == '\0') return msfl::OpenFolder(path, folder, flags);
  // Hosts name folders in the ANSI code page; the file system's names are UTF-8.
  const std::string name = vexil::ansi_to_utf8(std::string(path));
  // name lives until the function returns, so the pointer from c_str stays valid for the whole
  // OpenFolder call.
  return msfl::OpenFolder(name.c_str(), folder, flags);
}
int msfl_library::repair_folder(msfl::FolderNumber folder) { return msfl::RepairFolder(folder); }
int msfl_library::close_folder(msfl::FolderNumber folder) { return msfl::CloseFolder(folder); }
int msfl_library::count_securities(msfl::FolderNumber folder, std::uint32_t* count) {
  return msfl::CountSecurities(folder, count);
}
int msfl_library::describe_first_security(msfl::FolderNumber folder, SecurityInfo* info) {
  return msfl::DescribeFirstSecurity(folder, info);
}
int msfl_library::list_securities(msfl::FolderNumber folder, msfl::SecurityHandle first, std::uint32_t maximum,
                                  msfl::SecurityHandle* handles, std::uint32_t* count) {
  return msfl::ListSecurities(folder, first, maximum, handles, count);
}
int msfl_library::describe_security(msfl::SecurityHandle security, SecurityInfo* info) {
  return msfl::DescribeSecurity(security, info);
}
int msfl_library::security_file_name(msfl::SecurityHandle security, char* buffer, unsigned size) {
  return msfl::SecurityFileName(security, buffer, size);
}
int msfl_library::add_security(msfl::FolderNumber folder, SecurityInfo* info, int flags) {
  return msfl::AddSecurity(folder, info, flags);
}
int msfl_library::delete_security(msfl::SecurityHandle security, int mode) {
  return msfl::DeleteSecurity(security, mode);
}
int msfl_library::lock_security(msfl::SecurityHandle security, int kind) {
  return msfl::LockSecurity(security, kind);
}
int msfl_library::unlock_security(msfl::SecurityHandle security) { return msfl::UnlockSecurity(security); }
int msfl_library::count_records(msfl::SecurityHandle security, std::uint16_t* count) {
  return msfl::CountRecords(security, count);
}
int msfl_library::sync_security(msfl::SecurityHandle security) { return msfl::SyncSecurity(security); }
int msfl_library::read_records(msfl::SecurityHandle security, PriceRec* buffer, const msfl::RecordKey* from,
                               std::uint16_t* count, int mode) {
  return msfl::ReadRecords(security, buffer, from, count, mode);
}
int msfl_library::remove_records(msfl::SecurityHandle security, const msfl::RecordKey* from, std::uint16_t* count,
                                 int mode) {
  return msfl::RemoveRecords(security, from, count, mode);
}
int msfl_library::write_record(msfl::SecurityHandle security, const PriceRec* record, int mode) {
  return msfl::WriteRecord(security, record, mode);
}
int msfl_library::flush_writes(msfl::SecurityHandle security, const msfl::WriteSummary* summary) {
  return msfl::FlushWrites(security, summary);
}
int msfl_library::result_text(int code, char* buffer, unsigned size) { return msfl::ResultText(code, buffer, size); }

file_library& current_file_library() noexcept {
  // This is built on the first call even when a library is installed, because control always
  // passes its declaration before the return. It is destroyed at program exit.
  static msfl_library library;
  return g_installed ? *g_installed : library;
}

// For example, installing a test library returns null, and installing that null again later
// restores the msfl library. The returned pointer is the previous override, not the library that
// was in use.
file_library* install_file_library(file_library* library) noexcept {
  file_library* previous = g_installed;
  g_installed = library;
  return previous;
}

}  // namespace quillon
