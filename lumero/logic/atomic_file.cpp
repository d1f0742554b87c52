#include "atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lumero {

namespace {

// Temporary files are "<name>.saving-" and six letters or digits; earlier
// versions named them "<name>." and six letters or digits.
constexpr char kTemporaryMark[] = ".saving-";
constexpr std::size_t kRandomLength = 6;
// Links followed before a path counts as a loop, as the system counts them.
constexpr int kMaxLinks = 40;
// Numbered names tried for a file that must not replace another.
constexpr int kMaxNumbered = 1000;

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

template <typename Test>
bool AllOf(const std::string& text, Test test) {
  return std::all_of(text.begin(), text.end(), [test](char c) { return test(static_cast<unsigned char>(c)); });
}

// Whether text reads as a word or a number, as a name the user gives a copy
// does: [A-Z]?[a-z]+[0-9]*, [A-Z]+[0-9]*, or [0-9]+.
bool LooksLikeWordOrNumber(const std::string& text) {
  auto at = text.begin();
  const auto skip = [&](char from, char to) {
    const auto start = at;
    while (at != text.end() && *at >= from && *at <= to) ++at;
    return at - start;
  };
  const auto capitals = skip('A', 'Z');
  const auto small = skip('a', 'z');
  skip('0', '9');
  return at == text.end() && (small == 0 || capitals <= 1);
}

// Whether an entry of the folder is a temporary file of a save of name.
bool IsLeftoverName(const std::string& entry, const std::string& name) {
  if (entry.size() != name.size() + 1 + kRandomLength && entry.size() != name.size() + 8 + kRandomLength) return false;
  if (entry.compare(0, name.size(), name) != 0) return false;
  const std::string rest = entry.substr(name.size());
  const std::string random = rest.substr(rest.size() - kRandomLength);
  const auto letterOrDigit = [](int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  if (!AllOf(random, letterOrDigit)) return false;
  if (rest.size() == 8 + kRandomLength) return rest.compare(0, 8, kTemporaryMark) == 0;
  // The older form could also be a copy the user named ("Backup", "OLD123").
  return rest[0] == '.' && !LooksLikeWordOrNumber(random);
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
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid() ||
        (status.st_mode & 07777) != 0600)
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
  std::vector<char> name(target_.begin(), target_.end());
  for (const char c : std::string(kTemporaryMark) + "XXXXXX") name.push_back(c);
  name.push_back('\0');
  // mkstemp makes the file 0600 and never reuses an existing name.
  descriptor_ = ::mkostemp(name.data(), O_CLOEXEC);
  if (descriptor_ < 0) return false;
  temporary_ = name.data();
  failed_ = false;
  return true;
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
    const std::string name = number == 0 ? target_ : target_ + '.' + std::to_string(number);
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

void AtomicFile::Discard() noexcept {
  if (descriptor_ >= 0) ::close(descriptor_);
  descriptor_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

void AtomicFile::RemoveLeftovers(const std::string& path) {
  if (path.empty()) return;
  RemoveLeftoversIn(FolderOf(path), NameOf(path));
  const std::optional<std::string> target = FollowLinks(path);
  if (target && *target != path) RemoveLeftoversIn(FolderOf(*target), NameOf(*target));
}

}  // namespace lumero
