// The few file-system calls the library makes, over POSIX.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace msfl::io {

// An open file descriptor, closed with the object. All descriptors are close-on-exec.
// Which file a name stands for, and how large it is.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  // Status-change time in nanoseconds: every write moves it, no program can set it back; a
  // folder's moves as a name in it is made, removed or renamed.
  std::int64_t changed = 0;
  bool SameFile(const FileId& other) const { return device == other.device && inode == other.inode; }
  // The same file, not written since: its size and status-change time are as they were.
  bool SameStamp(const FileId& other) const { return SameFile(other) && size == other.size && changed == other.changed; }
};

// A file's owner, group and permission bits: what a file that takes its place must have.
struct Ownership {
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  std::uint32_t mode = 0;
};

class File {
 public:
  File() = default;
  explicit File(int fd) : fd_(fd) {}
  File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  // Opens for reading and writing; create makes a missing file.
  static File OpenReadWrite(const std::string& path, bool create);
  // Opens for reading and writing, making the file only when it does not exist.
  // *created is true only when this call made it: a file that could not be
  // opened for any other reason is reported as a failure, never as new.
  static File OpenOrCreate(const std::string& path, bool* created);
  static File OpenReadOnly(const std::string& path);
  // Makes a new, empty file at path (one left there before is removed first), for
  // reading and writing, with the owner, group and permissions `as` (those of `like`)
  // and the extended attributes (its access control lists among them) of `like`. Invalid
  // when it cannot be made so; *alike is then false when this process may not make it
  // there or give it all of that (the system's own rules decide), rather than failing.
  static File CreateLike(const std::string& path, const File& like, const Ownership& as, bool* alike);

  bool Valid() const { return fd_ >= 0; }
  int Descriptor() const { return fd_; }
  // Whole reads and writes; false on any error or short read.
  bool ReadAt(std::uint64_t offset, void* buffer, std::size_t size) const;
  // Reads the whole file into out, expecting about out.size() bytes; false on an error.
  bool ReadToEnd(std::vector<std::uint8_t>& out) const;
  bool WriteAt(std::uint64_t offset, const void* buffer, std::size_t size) const;
  // Copies `size` bytes at `offset` of `from` to the same offset here, inside the
  // system where it can; false on an error or when `from` ends sooner.
  bool CopyFrom(const File& from, std::uint64_t offset, std::uint64_t size) const;
  std::optional<std::uint64_t> Size() const;
  std::optional<FileId> Id() const;
  bool Resize(std::uint64_t size) const;
  bool Sync() const;

  // Byte-range locks on one byte, seen by every process and owned by this descriptor.
  bool TryLockShared(std::uint64_t offset) const;
  bool TryLockExclusive(std::uint64_t offset) const;
  void Unlock(std::uint64_t offset) const;

 private:
  int fd_ = -1;
};

enum class ReadStatus { kRead, kAbsent, kFailed };
// The whole file, or why not.
ReadStatus ReadWhole(const std::string& path, std::vector<std::uint8_t>& out);
// The id of the file a path names now (kRead), or why not.
ReadStatus IdOf(const std::string& path, FileId& out);
// Opens an existing file, for reading and writing when `write` and the file
// allows it (then *writable is true), else for reading only.
ReadStatus OpenExisting(const std::string& path, bool write, File& out, bool* writable);

// Names in a folder keyed by their upper-case form (MetaStock names match without regard to case).
std::map<std::string, std::string> ListNames(const std::string& folder);
// Whether the folder holds a name that, upper-cased, is one of `upper`'s: a look
// that builds no list, for when only a few names matter.
bool HoldsAnyOf(const std::string& folder, const std::vector<std::string>& upper);
std::string Upper(std::string text);

// The names of one folder that were made, removed or renamed, as the system reports
// each such change the moment it is made: while none that matters is reported, a
// list of the folder's names stays true without a look at the folder. Every watch of
// the process shares one of the system's watching instances (a user gets few of them),
// with a watch of its own in it.
class NameWatch {
 public:
  NameWatch() = default;
  NameWatch(NameWatch&& other) noexcept;
  NameWatch& operator=(NameWatch&& other) noexcept;
  NameWatch(const NameWatch&) = delete;
  NameWatch& operator=(const NameWatch&) = delete;
  ~NameWatch();
  // Watches `folder` for the names that upper-cased are one of `upper`'s; watches
  // nothing where the system cannot (its limits, or a file system that reports no
  // changes), and then every question answers true.
  static NameWatch Of(const std::string& folder, std::vector<std::string> upper);
  bool Valid() const { return id_ >= 0; }
  // Whether, since the last call, one of its names was made, removed or renamed in the
  // folder, or the system may have lost a report: the changes were too many to keep, or
  // `folder` (the id of what its path names now, none when unknown) is another folder
  // than the one watched.
  bool Touched(const std::optional<FileId>& folder);

 private:
  int id_ = -1;  // its watch in the shared instance
  std::uint64_t device_ = 0, inode_ = 0;  // the folder watched
};
// Whether the folder's file system stamps changes with this machine's clock to the
// nanosecond (the usual local ones); network and FAT-style file systems do not.
bool StampsWithLocalClock(const std::string& folder);
// The clock file systems stamp changes with, read cheaply, in nanoseconds.
std::int64_t StampClockNow();
// Whether a change stamped `stamp`, seen at `now` (read before the stamp), is far
// enough behind that any later change gets another stamp: a few ticks of the clock,
// or two seconds where stamps fall on whole seconds.
bool StampSettled(std::int64_t stamp, std::int64_t now);

std::optional<std::string> CanonicalPath(const std::string& path);
bool IsDirectory(const std::string& path);
bool MakeDirectory(const std::string& path);
bool SyncDirectory(const std::string& folder);
bool Remove(const std::string& path);
// Gives the file at `from` the name `to` in one step, in place of any file `to` named.
bool Rename(const std::string& from, const std::string& to);
// How the name `path` stands to the file open as `file`, from one look at each.
struct NameLook {
  bool names = false;  // the name leads to that file
  // Where a new file can take the name without its user noticing, as far as the name and
  // the file tell (the name is no symbolic link, the file has no other name): the
  // ownership the new file must have. Whether this process may make one so, and in that
  // folder, is File::CreateLike's to find out.
  std::optional<Ownership> replaceable;
};
NameLook LookAtName(const std::string& path, const File& file);
void SleepMilliseconds(unsigned ms);

}  // namespace msfl::io
