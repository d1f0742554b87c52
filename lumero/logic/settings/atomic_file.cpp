#include "logic/settings/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lumero {

namespace {

// Temporary files are "<name>.saving-", a random part and a check of the
// random part and the name: a name nobody types, and one the clean-up at the
// next start can prove its own. Names of earlier versions, which a user's
// copy could have, are left alone.
constexpr char kTemporaryMark[] = ".saving-";
constexpr std::size_t kRandomLength = 10;
constexpr std::size_t kCheckLength = 6;
constexpr char kNameAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kAlphabetSize = sizeof kNameAlphabet - 1;
// Names tried before a folder full of taken names gives up.
constexpr int kMaxTemporaryTries = 100;
// Links followed before a path counts as a loop, as the system counts them.
constexpr int kMaxLinks = 40;

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file path names once its symbolic links are followed (a missing file
// at the end of them included); nullopt for a loop or an unreadable link.
std::optional<std::string> FollowLinks(std::string path) {
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
    std::vector<char> target(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 255) + 1);
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return std::nullopt;
    std::string next(target.data(), static_cast<std::size_t>(n));
    if (next[0] != '/') {
      const std::size_t slash = path.rfind('/');
      if (slash != std::string::npos) next = path.substr(0, slash + 1) + next;
    }
    path = std::move(next);
  }
  return std::nullopt;
}

// The check part of a temporary name: FNV-1a of the file's name and the
// random part, in the names' letters.
std::string CheckOf(const std::string& name, const std::string& random) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const std::string& part : {std::string("lumero settings save/"), name, std::string("/"), random})
    for (const unsigned char c : part) hash = (hash ^ c) * 1099511628211ull;
  std::string check;
  for (std::size_t i = 0; i < kCheckLength; ++i, hash /= kAlphabetSize) check += kNameAlphabet[hash % kAlphabetSize];
  return check;
}

// A temporary name beside the file at path, from fresh random bytes.
std::optional<std::string> TemporaryNameFor(const std::string& path) {
  unsigned char bytes[kRandomLength];
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return std::nullopt;
  std::string random;
  for (const unsigned char byte : bytes) random += kNameAlphabet[byte % kAlphabetSize];
  return path + kTemporaryMark + random + CheckOf(NameOf(path), random);
}

// Whether an entry of the folder is named as a temporary file of a save of name.
bool IsLeftoverName(const std::string& entry, const std::string& name) {
  const std::size_t markLength = sizeof kTemporaryMark - 1;
  if (entry.size() != name.size() + markLength + kRandomLength + kCheckLength) return false;
  if (entry.compare(0, name.size(), name) != 0 || entry.compare(name.size(), markLength, kTemporaryMark) != 0)
    return false;
  const std::string random = entry.substr(name.size() + markLength, kRandomLength);
  return entry.compare(entry.size() - kCheckLength, kCheckLength, CheckOf(name, random)) == 0;
}

void RemoveLeftoversIn(const std::string& folder, const std::string& name) {
  DIR* entries = ::opendir(folder.c_str());
  if (entries == nullptr) return;
  std::vector<std::string> found;
  while (const dirent* entry = ::readdir(entries))
    if (IsLeftoverName(entry->d_name, name)) found.emplace_back(entry->d_name);
  ::closedir(entries);
  for (const std::string& entry : found) {
    const std::string path = folder + '/' + entry;
    struct stat status {};
    // Still as the save made it: a file of this user, 0600, under this one name.
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid() ||
        (status.st_mode & 07777) != 0600 || status.st_nlink != 1)
      continue;
    ::unlink(path.c_str());
  }
}

}  // namespace

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {}

AtomicFile::~AtomicFile() { Discard(); }

bool AtomicFile::Open() {
  if (descriptor_ >= 0) return true;
  if (path_.empty()) return false;
  const std::optional<std::string> target = FollowLinks(path_);
  if (!target) return false;
  target_ = *target;
  if (!MayReplace(target_)) return false;
  for (int tries = 0; tries < kMaxTemporaryTries; ++tries) {
    const std::optional<std::string> name = TemporaryNameFor(target_);
    if (!name) return false;
    // Never an existing name; 0600 whatever the umask.
    descriptor_ = ::open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor_ < 0 && errno == EEXIST) continue;
    if (descriptor_ < 0) return false;
    temporary_ = *name;
    if (::fchmod(descriptor_, 0600) != 0) {
      Discard();
      return false;
    }
    failed_ = false;
    return true;
  }
  return false;
}

bool AtomicFile::Append(const void* data, std::size_t size) {
  if (descriptor_ < 0 || failed_) {
    failed_ = true;
    return false;
  }
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(descriptor_, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_ = true;
      return false;
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool AtomicFile::Commit() {
  if (descriptor_ < 0 || failed_) {
    Discard();
    return false;
  }
  const bool synced = ::fsync(descriptor_) == 0;
  const bool closed = ::close(descriptor_) == 0;
  descriptor_ = -1;
  if (!synced || !closed || std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    Discard();
    return false;
  }
  temporary_.clear();
  return true;
}

std::string AtomicFile::CommitUnderFreeName() {
  if (descriptor_ < 0 || failed_) {
    Discard();
    return {};
  }
  const bool synced = ::fsync(descriptor_) == 0;
  const bool closed = ::close(descriptor_) == 0;
  descriptor_ = -1;
  for (int number = 0; synced && closed && number <= kMaxNumbered; ++number) {
    const std::string name = NumberedName(target_, number);
    int renamed = ::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE);
    // A file system without the flag: the name is checked first.
    if (renamed != 0 && (errno == EINVAL || errno == ENOSYS)) {
      struct stat status {};
      if (::lstat(name.c_str(), &status) == 0) continue;
      renamed = errno == ENOENT ? std::rename(temporary_.c_str(), name.c_str()) : -1;
    }
    if (renamed == 0) {
      temporary_.clear();
      return name;
    }
    if (errno != EEXIST) break;
  }
  Discard();
  return {};
}

std::string AtomicFile::NumberedName(const std::string& path, int number) {
  return number == 0 ? path : path + '.' + std::to_string(number);
}

void AtomicFile::Discard() noexcept {
  if (descriptor_ >= 0) ::close(descriptor_);
  descriptor_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

bool AtomicFile::MayReplace(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return errno == ENOENT;
  if (status.st_uid == ::geteuid()) return (status.st_mode & S_IWUSR) != 0;
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

void AtomicFile::RemoveLeftovers(const std::string& path) {
  if (path.empty()) return;
  RemoveLeftoversIn(FolderOf(path), NameOf(path));
  const std::optional<std::string> target = FollowLinks(path);
  if (target && *target != path) RemoveLeftoversIn(FolderOf(*target), NameOf(*target));
}

}  // namespace lumero
