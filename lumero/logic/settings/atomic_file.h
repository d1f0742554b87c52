#pragma once
// A file replaced as a whole: the new content goes into a temporary file in
// the same folder (mode 0600), which is flushed to disk and then renamed over
// the old file. Until Commit succeeds the old file stays as it was; a file
// never committed is removed. A path that is a symbolic link is written
// through: the file it leads to is replaced and the link stays. A file that
// may not be written (see MayReplace) is never replaced. Paths are in the
// file system's encoding.

#include <string>

namespace lumero {

class AtomicFile {
 public:
  explicit AtomicFile(std::string path);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  const std::string& path() const noexcept { return path_; }
  // Creates the temporary file; true when it is open (again true when it
  // already is). False, with nothing made, when the file may not be replaced.
  bool Open();
  // Appends all bytes; false on any failure, which also fails the commit.
  bool Append(const void* data, std::size_t size);
  // Flushes, closes and renames; false (old file unchanged) when anything
  // failed since Open.
  bool Commit();
  // Like Commit, but never over an existing file: the content goes to the
  // first of the numbered names of path that does not exist yet. Returns
  // that name; empty on failure.
  std::string CommitUnderFreeName();

  // The names CommitUnderFreeName tries, in order: path (number 0), then
  // path.1, path.2, ... up to kMaxNumbered.
  static constexpr int kMaxNumbered = 1000;
  static std::string NumberedName(const std::string& path, int number);

  // Whether the file at path (its links followed) may be replaced: it is
  // missing, or its permissions let this user write it. A file whose owner
  // took the write permission away stays as it is, for the super-user too.
  static bool MayReplace(const std::string& path);

  // Removes the temporary files that saves of path interrupted by a kill or a
  // power loss left beside it (and beside the file a link at path leads to).
  // Only a file this program provably made goes: its name carries a random
  // part and a check of it and of path's name, and it is still a regular file
  // of this user with mode 0600 and one name. Anything else stays, the
  // user's copies of the file among them.
  static void RemoveLeftovers(const std::string& path);

 private:
  void Discard() noexcept;

  std::string path_;
  std::string temporary_;
  std::string target_;  // the file the temporary replaces: path_ with its links followed
  int descriptor_ = -1;
  bool failed_ = false;
};

}  // namespace lumero
