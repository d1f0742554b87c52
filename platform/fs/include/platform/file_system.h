#pragma once
// The file system as the framework's file layer expects it: drive letters,
// attribute queries, file and folder calls with the system's semantics, folder
// searches, version records and the run-time's low-level file I/O.
//
// Paths come in the system's form: narrow texts in the ANSI code page, wide
// texts one wchar_t per code point. At this boundary a mapped drive "X:" is
// replaced by its host folder and every '\' becomes '/'; a drive letter that
// is not mapped and a network path ("\\server\share") name nothing. A text
// that starts with '/' is a host path as it stands.
//
// Every failing call sets the thread's last error (platform/last_error.h) to
// the operating system's error number.

#include <cstdint>
#include <string>

#include "platform/system_time.h"

namespace lumero::platform::fs {

// --- drives -----------------------------------------------------------------

// Maps a drive letter (either case) to a host folder; an empty folder unmaps it.
void map_drive(char letter, const std::string& host_folder);
// Bit 0 for A up to bit 25 for Z, one per mapped drive; 0 with the last error set when none is mapped.
std::uint32_t logical_drives() noexcept;

// Whether a text that starts with '/' counts as absolute (on by default). Off,
// only drive and network paths are absolute, as on the original platform.
void set_slash_roots(bool enabled) noexcept;
bool slash_roots() noexcept;

// The host path a system path names; false (last error set) when it names
// nothing reachable: an unmapped drive, a network path, or a text that does
// not convert.
bool host_path(const char* path, std::string& out);
bool host_path(const wchar_t* path, std::string& out);

// --- attributes -------------------------------------------------------------

inline constexpr std::uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
inline constexpr std::uint32_t FILE_ATTRIBUTE_READONLY = 0x1;
inline constexpr std::uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr std::uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
// A symbolic link; the other flags describe its target.
inline constexpr std::uint32_t FILE_ATTRIBUTE_REPARSE_POINT = 0x400;

// Read-only means the owner-write bit is clear.
std::uint32_t get_file_attributes(const char* path) noexcept;
std::uint32_t get_file_attributes(const wchar_t* path) noexcept;

// --- files --------------------------------------------------------------------

using handle = int;
inline constexpr handle INVALID_HANDLE_VALUE = -1;

inline constexpr std::uint32_t OPEN_ALWAYS = 4;
inline constexpr std::uint32_t OPEN_EXISTING = 3;

// Opens a file or folder for queries: OPEN_EXISTING fails when it is missing,
// OPEN_ALWAYS creates a missing file empty.
handle create_file(const char* path, std::uint32_t disposition) noexcept;
handle create_file(const wchar_t* path, std::uint32_t disposition) noexcept;
bool close_handle(handle file) noexcept;
bool get_file_size(handle file, std::uint64_t& size) noexcept;
// Any slot may be null. The creation time is the birth time; a file system
// without one gives the last write time.
bool get_file_time(handle file, FILETIME* creation, FILETIME* access, FILETIME* write) noexcept;

// Copies a file's bytes and its last write time; with fail_if_exists an
// existing target is never touched (ERROR: EEXIST).
bool copy_file(const char* source, const char* target, bool fail_if_exists) noexcept;
bool copy_file(const wchar_t* source, const wchar_t* target, bool fail_if_exists) noexcept;

inline constexpr std::uint32_t MOVEFILE_COPY_ALLOWED = 0x2;
// Renames a file or folder; an existing target is never replaced. With
// MOVEFILE_COPY_ALLOWED a file on another volume is copied, then deleted.
bool move_file_ex(const char* source, const char* target, std::uint32_t flags) noexcept;
bool move_file_ex(const wchar_t* source, const wchar_t* target, std::uint32_t flags) noexcept;

// Refuses folders and read-only files (EACCES).
bool delete_file(const char* path) noexcept;
bool delete_file(const wchar_t* path) noexcept;

// --- folders ------------------------------------------------------------------

bool create_directory(const char* path) noexcept;
bool create_directory(const wchar_t* path) noexcept;
// Only an empty folder is removed.
bool remove_directory(const char* path) noexcept;
bool remove_directory(const wchar_t* path) noexcept;

// One entry of a folder search: its name, attributes and size.
template <typename C>
struct find_data {
  std::uint32_t attributes;
  std::uint64_t size;
  C name[260];
};
using find_data_a = find_data<char>;
using find_data_w = find_data<wchar_t>;

struct search;
using search_handle = search*;

// Starts a search of folder/pattern: the pattern is the last component, with
// '*' for any run and '?' for any one symbol, letters compared without case.
// "." and ".." are listed like any entry. Null when nothing matches.
search_handle find_first_file(const char* pattern, find_data_a& entry) noexcept;
search_handle find_first_file(const wchar_t* pattern, find_data_w& entry) noexcept;
// False (ERROR: ENOENT) after the last entry.
bool find_next_file(search_handle search, find_data_a& entry) noexcept;
bool find_next_file(search_handle search, find_data_w& entry) noexcept;
bool find_close(search_handle search) noexcept;

// --- version records ----------------------------------------------------------

// A file's fixed version record: the block that starts with the signature
// 0xFEEF04BD (little-endian) anywhere in the file, followed by the record's
// version and the file version's two 32-bit words.
struct VS_FIXEDFILEINFO {
  std::uint32_t dwSignature;
  std::uint32_t dwStrucVersion;
  std::uint32_t dwFileVersionMS;
  std::uint32_t dwFileVersionLS;
  std::uint32_t dwProductVersionMS;
  std::uint32_t dwProductVersionLS;
  std::uint32_t dwFileFlagsMask;
  std::uint32_t dwFileFlags;
  std::uint32_t dwFileOS;
  std::uint32_t dwFileType;
  std::uint32_t dwFileSubtype;
  std::uint32_t dwFileDateMS;
  std::uint32_t dwFileDateLS;
};
inline constexpr std::uint32_t VS_FFI_SIGNATURE = 0xFEEF04BDu;

// The size of the file's version block, 0 (last error set) when it has none.
std::uint32_t get_file_version_info_size(const wchar_t* path, std::uint32_t* handle) noexcept;
// Reads the version block into data (size bytes).
bool get_file_version_info(const wchar_t* path, std::uint32_t handle, std::uint32_t size, void* data) noexcept;
// Only the root block "\" is known: it gives the fixed record inside data.
bool ver_query_value(const void* data, const wchar_t* block, void** out, std::uint32_t* size) noexcept;

// --- low-level file I/O of the run-time -------------------------------------

inline constexpr int O_BINARY_FLAG = 0x8000;
inline constexpr int O_CREAT_FLAG = 0x0100;
inline constexpr int O_WRONLY_FLAG = 0x0001;
inline constexpr int SH_DENYWR = 0x20;

// Opens a file for appending writes (write-only, created when missing, never
// truncated). With SH_DENYWR no other open of the file for writing with that
// share mode succeeds while this one lives. Returns 0 and the descriptor, or
// the error number with *descriptor = -1. Sets errno too.
int wsopen(int* descriptor, const wchar_t* path, int flags, int share, int mode) noexcept;
// Writes every byte, retrying short writes; the byte count written, or -1.
long write_all(int descriptor, const void* data, std::size_t size) noexcept;
// 1 when the position is at the end of the file, 0 when not, -1 on error.
int eof(int descriptor) noexcept;
long long seek_end(int descriptor) noexcept;
// Writes the system's buffers of the file to the disk.
int commit(int descriptor) noexcept;
int close(int descriptor) noexcept;

namespace testing {
// How many commits this process has made, so tests can tell which writes were synced.
unsigned long commit_count() noexcept;
}  // namespace testing

}  // namespace lumero::platform::fs
