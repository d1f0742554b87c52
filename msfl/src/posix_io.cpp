#include "posix_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <utility>

namespace msfl::io {
namespace {

bool SetLock(int fd, short type, std::uint64_t offset) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = off_t(offset);
  lock.l_len = 1;
  int rc;
  do {
    rc = fcntl(fd, F_OFD_SETLK, &lock);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

}  // namespace

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

File File::OpenReadWrite(const std::string& path, bool create) {
  return File(::open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0644));
}

File File::OpenOrCreate(const std::string& path, bool* created) {
  *created = false;
  // Someone else may make or remove the file between the two opens: look once more.
  for (int attempt = 0; attempt < 2; ++attempt) {
    File file(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (file.Valid() || errno != ENOENT) return file;
    file = File(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_CREAT | O_EXCL, 0644));
    if (file.Valid()) {
      *created = true;
      return file;
    }
    if (errno != EEXIST) return file;
  }
  return File();
}

File File::OpenReadOnly(const std::string& path) { return File(::open(path.c_str(), O_RDONLY | O_CLOEXEC)); }

namespace {

// The names of a file's extended attributes, as the system lists them to this process;
// none on a file system without them.
std::optional<std::vector<std::string>> AttributeNames(int fd) {
  std::vector<char> list;
  for (;;) {
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0) return errno == ENOTSUP ? std::optional<std::vector<std::string>>(std::vector<std::string>{}) : std::nullopt;
    if (size == 0) return std::vector<std::string>{};
    list.resize(std::size_t(size));
    const ssize_t got = ::flistxattr(fd, list.data(), list.size());
    if (got >= 0) {
      list.resize(std::size_t(got));
      break;
    }
    if (errno != ERANGE) return std::nullopt;  // grew since the first call: ask again
  }
  std::vector<std::string> names;
  for (std::size_t at = 0; at < list.size();) {
    const std::size_t end = std::find(list.begin() + std::ptrdiff_t(at), list.end(), '\0') - list.begin();
    if (end > at) names.emplace_back(list.data() + at, end - at);
    at = end + 1;
  }
  return names;
}

std::optional<std::vector<char>> AttributeValue(int fd, const std::string& name) {
  std::vector<char> value;
  for (;;) {
    const ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
    if (size < 0) return std::nullopt;
    value.resize(std::size_t(size));
    const ssize_t got = size == 0 ? 0 : ::fgetxattr(fd, name.c_str(), value.data(), value.size());
    if (got >= 0) {
      value.resize(std::size_t(got));
      return value;
    }
    if (errno != ERANGE) return std::nullopt;
  }
}

// Gives `to` exactly the extended attributes of `from`: an access control list is one.
// False when one cannot be set or taken away (another user's attribute of the system's
// own kinds), or `from`'s cannot be read. *changed: one was set or taken away.
bool CarryAttributes(int from, int to, bool* changed) {
  *changed = false;
  const auto names = AttributeNames(from), present = AttributeNames(to);
  if (!names || !present) return false;
  for (const std::string& name : *names) {
    const auto value = AttributeValue(from, name);
    if (!value) return false;
    // A new file may have the same one already (a security label, a folder's default list).
    if (AttributeValue(to, name) == value) continue;
    *changed = true;
    if (::fsetxattr(to, name.c_str(), value->data(), value->size(), 0) != 0) return false;
  }
  for (const std::string& name : *present) {
    if (std::find(names->begin(), names->end(), name) != names->end()) continue;
    *changed = true;
    if (::fremovexattr(to, name.c_str()) != 0) return false;
  }
  return true;
}

}  // namespace

File File::CreateLike(const std::string& path, const File& like, const Ownership& as, bool* alike) {
  *alike = true;
  const mode_t mode = mode_t(as.mode & 07777);
  // A folder this process may not change is no failure: the file is not made alike.
  auto notMade = [&] {
    *alike = errno != EACCES && errno != EPERM && errno != EROFS;
    return File();
  };
  // Made afresh, never opened where it stands: the name might lead elsewhere.
  File file(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_CREAT | O_EXCL, mode));
  if (!file.Valid() && errno == EEXIST) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return notMade();
    file = File(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_CREAT | O_EXCL, mode));
  }
  if (!file.Valid()) return notMade();
  auto unlike = [&] {
    ::unlink(path.c_str());
    *alike = false;
    return File();
  };
  // The owner first: a new owner may clear the set-id bits of the mode.
  struct stat made {};
  if (::fstat(file.fd_, &made) != 0) return unlike();
  const bool sameOwner = made.st_uid == as.owner && made.st_gid == as.group;
  if (!sameOwner && ::fchown(file.fd_, as.owner, as.group) != 0) return unlike();
  // The creation mask may have taken bits away; a file system without modes keeps its own.
  // Set only when they differ: a change of mode is one more write of the new file's inode.
  if (!sameOwner || (made.st_mode & 07777) != mode) ::fchmod(file.fd_, mode);
  bool carried = false;
  if (!CarryAttributes(like.fd_, file.fd_, &carried)) return unlike();
  // An access control list set by a user outside the file's group takes its set-group-id bit.
  if (carried && ::fstat(file.fd_, &made) == 0 && (made.st_mode & 07777) != mode) ::fchmod(file.fd_, mode);
  return file;
}

bool File::ReadAt(std::uint64_t offset, void* buffer, std::size_t size) const {
  auto* p = static_cast<char*>(buffer);
  while (size > 0) {
    const ssize_t n = ::pread(fd_, p, size, off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= std::size_t(n);
    offset += std::uint64_t(n);
  }
  return true;
}

bool File::WriteAt(std::uint64_t offset, const void* buffer, std::size_t size) const {
  const auto* p = static_cast<const char*>(buffer);
  while (size > 0) {
    const ssize_t n = ::pwrite(fd_, p, size, off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= std::size_t(n);
    offset += std::uint64_t(n);
  }
  return true;
}

bool File::CopyFrom(const File& from, std::uint64_t offset, std::uint64_t size) const {
  loff_t in = loff_t(offset), out = loff_t(offset);
  while (size > 0) {
    const ssize_t n = ::copy_file_range(from.fd_, &in, fd_, &out, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) break;
    if (n <= 0) return false;
    size -= std::uint64_t(n);
  }
  // Where the system cannot copy between these files, through a buffer.
  std::vector<std::uint8_t> buffer(std::size_t(std::min<std::uint64_t>(size, 1 << 16)));
  while (size > 0) {
    const std::size_t n = std::size_t(std::min<std::uint64_t>(size, buffer.size()));
    if (!from.ReadAt(std::uint64_t(in), buffer.data(), n) || !WriteAt(std::uint64_t(out), buffer.data(), n))
      return false;
    in += loff_t(n);
    out += loff_t(n);
    size -= n;
  }
  return true;
}

bool File::ReadToEnd(std::vector<std::uint8_t>& out) const {
  std::size_t have = 0;
  // One spare byte shows a file that grew; a short read is its end.
  out.resize(out.size() + 1);
  for (;;) {
    const ssize_t n = ::pread(fd_, out.data() + have, out.size() - have, off_t(have));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    have += std::size_t(n);
    if (have < out.size()) break;
    out.resize(out.size() * 2);
  }
  out.resize(have);
  return true;
}

std::optional<std::uint64_t> File::Size() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return std::nullopt;
  return std::uint64_t(st.st_size);
}

namespace {
FileId IdFrom(const struct stat& st) {
  return FileId{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::uint64_t(st.st_size),
                std::int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}
}  // namespace

std::optional<FileId> File::Id() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return std::nullopt;
  return IdFrom(st);
}

bool File::Resize(std::uint64_t size) const { return ::ftruncate(fd_, off_t(size)) == 0; }

bool File::Sync() const { return ::fdatasync(fd_) == 0; }

bool File::TryLockShared(std::uint64_t offset) const { return SetLock(fd_, F_RDLCK, offset); }
bool File::TryLockExclusive(std::uint64_t offset) const { return SetLock(fd_, F_WRLCK, offset); }
void File::Unlock(std::uint64_t offset) const { SetLock(fd_, F_UNLCK, offset); }

ReadStatus ReadWhole(const std::string& path, std::vector<std::uint8_t>& out) {
  File file = File::OpenReadOnly(path);
  if (!file.Valid()) return errno == ENOENT ? ReadStatus::kAbsent : ReadStatus::kFailed;
  const auto size = file.Size();
  if (!size) return ReadStatus::kFailed;
  out.resize(std::size_t(*size));
  return file.ReadToEnd(out) ? ReadStatus::kRead : ReadStatus::kFailed;
}

ReadStatus IdOf(const std::string& path, FileId& out) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? ReadStatus::kAbsent : ReadStatus::kFailed;
  out = IdFrom(st);
  return ReadStatus::kRead;
}

ReadStatus OpenExisting(const std::string& path, bool write, File& out, bool* writable) {
  *writable = false;
  out = write ? File::OpenReadWrite(path, false) : File();
  if (out.Valid()) {
    *writable = true;
    return ReadStatus::kRead;
  }
  out = File::OpenReadOnly(path);
  if (out.Valid()) return ReadStatus::kRead;
  return errno == ENOENT ? ReadStatus::kAbsent : ReadStatus::kFailed;
}

std::map<std::string, std::string> ListNames(const std::string& folder) {
  std::map<std::string, std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    const std::string key = Upper(name);
    // Prefer the canonical upper-case spelling when several differ only in case.
    auto it = names.find(key);
    if (it == names.end() || name == key) names[key] = name;
  }
  ::closedir(dir);
  return names;
}

bool HoldsAnyOf(const std::string& folder, const std::vector<std::string>& upper) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return false;
  bool found = false;
  // Short names stay within the string's own buffer: nothing is allocated per name.
  while (const dirent* entry = ::readdir(dir))
    if ((found = std::find(upper.begin(), upper.end(), Upper(entry->d_name)) != upper.end())) break;
  ::closedir(dir);
  return found;
}

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return text;
}

namespace {

// The one watching instance of the process and the watches in it, while there are any. A
// folder watched twice (two paths to it) has one watch in the system and a registration
// per watcher.
class WatchHub {
 public:
  // The registration's number, or -1 where the system watches nothing for it.
  static int Add(const std::string& folder, std::vector<std::string> upper) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!hub_) hub_ = new WatchHub;
    File& events = hub_->events_;
    if (!events.Valid()) events = File(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    const int watch = events.Valid() ? ::inotify_add_watch(events.Descriptor(), folder.c_str(),
                                                            IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                                                IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR)
                                     : -1;
    if (watch < 0) {
      Release();
      return -1;
    }
    const int id = hub_->nextId_++;
    hub_->registrations_[id] = Registration{watch, std::move(upper), false, false, false};
    return id;
  }

  static void Remove(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!hub_) return;
    auto& registrations = hub_->registrations_;
    const auto it = registrations.find(id);
    if (it == registrations.end()) return;
    const int watch = it->second.watch;
    // A watch the system ended is gone (its number may be another's by now); one of a folder
    // moved away stays in the instance until it is removed.
    const bool ended = it->second.ended;
    registrations.erase(it);
    bool shared = false;
    for (const auto& [other, r] : registrations) shared = shared || r.watch == watch;
    if (!shared && !ended) ::inotify_rm_watch(hub_->events_.Descriptor(), watch);
    Release();
  }

  // Whether the registration's names were touched since the last call, or its watch ended.
  static bool Touched(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!hub_) return true;
    hub_->Drain();
    const auto it = hub_->registrations_.find(id);
    if (it == hub_->registrations_.end()) return true;
    const bool touched = it->second.touched || it->second.lost;
    it->second.touched = false;
    return touched;
  }

  static bool Lost(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!hub_) return true;
    const auto it = hub_->registrations_.find(id);
    return it == hub_->registrations_.end() || it->second.lost;
  }

 private:
  struct Registration {
    int watch;
    std::vector<std::string> upper;
    bool touched;
    bool lost;   // the folder was removed or moved: its reports no longer tell of the path
    bool ended;  // the system ended the watch
  };

  // The instance goes with the last watch, so that a process with no folder open holds none.
  static void Release() {
    if (hub_->registrations_.empty()) {
      delete hub_;
      hub_ = nullptr;
    }
  }

  // Hands every report waiting in the instance to the registrations it concerns.
  void Drain() {
    alignas(inotify_event) char buffer[4096];
    while (events_.Valid()) {
      const ssize_t n = ::read(events_.Descriptor(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // Anything but "nothing more now" leaves reports unknown: every watch may have missed some.
        if (!(n < 0 && errno == EAGAIN))
          for (auto& [id, r] : registrations_) r.touched = true;
        break;
      }
      // A read stops only where the queue ends or the next report would not fit: with room
      // left for the largest one, the queue was empty.
      const bool drained = std::size_t(n) + kLargestEvent <= sizeof buffer;
      for (const char* p = buffer; p < buffer + n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(p);
        p += sizeof(inotify_event) + event->len;
        // An overflow drops reports of every watch, which go on; a folder removed or moved ends its watch.
        if (event->mask & IN_Q_OVERFLOW) {
          for (auto& [id, r] : registrations_) r.touched = true;
          continue;
        }
        const std::string upper = event->len > 0 ? Upper(event->name) : std::string();
        for (auto& [id, r] : registrations_) {
          if (r.watch != event->wd) continue;
          if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) r.lost = true;
          if (event->mask & IN_IGNORED) r.ended = true;
          if (!upper.empty() && std::find(r.upper.begin(), r.upper.end(), upper) != r.upper.end()) r.touched = true;
        }
      }
      if (drained) break;
    }
  }
  static constexpr std::size_t kLargestEvent = sizeof(inotify_event) + NAME_MAX + 1 + sizeof(inotify_event);

  // Constant-initialised: usable by folders closed at the process's exit, whatever else is gone by then.
  static std::mutex mutex_;
  static WatchHub* hub_;
  File events_;
  std::map<int, Registration> registrations_;
  int nextId_ = 0;
};

std::mutex WatchHub::mutex_;
WatchHub* WatchHub::hub_ = nullptr;

}  // namespace

NameWatch::NameWatch(NameWatch&& other) noexcept
    : id_(std::exchange(other.id_, -1)), device_(other.device_), inode_(other.inode_) {}

NameWatch& NameWatch::operator=(NameWatch&& other) noexcept {
  if (this != &other) {
    if (id_ >= 0) WatchHub::Remove(id_);
    id_ = std::exchange(other.id_, -1);
    device_ = other.device_;
    inode_ = other.inode_;
  }
  return *this;
}

NameWatch::~NameWatch() {
  if (id_ >= 0) WatchHub::Remove(id_);
}

NameWatch NameWatch::Of(const std::string& folder, std::vector<std::string> upper) {
  NameWatch watch;
  struct stat before {}, after {};
  // The folder's identity is taken on both sides of the watch's start, so that it is the folder watched.
  if (::stat(folder.c_str(), &before) != 0) return watch;
  const int id = WatchHub::Add(folder, std::move(upper));
  if (id < 0) return watch;
  watch.id_ = id;
  if (::stat(folder.c_str(), &after) != 0 || before.st_dev != after.st_dev || before.st_ino != after.st_ino)
    return NameWatch();
  watch.device_ = std::uint64_t(after.st_dev);
  watch.inode_ = std::uint64_t(after.st_ino);
  return watch;
}

bool NameWatch::Touched(const std::optional<FileId>& folder) {
  if (!Valid()) return true;
  const bool moved = !folder || folder->device != device_ || folder->inode != inode_;
  const bool touched = WatchHub::Touched(id_);
  if (moved || WatchHub::Lost(id_)) *this = NameWatch();
  return touched || moved;
}

bool StampsWithLocalClock(const std::string& folder) {
  struct statfs fs {};
  if (::statfs(folder.c_str(), &fs) != 0) return false;
  switch (std::uint64_t(fs.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0x01021994:  // tmpfs
      return true;
    default:
      return false;
  }
}

bool StampSettled(std::int64_t stamp, std::int64_t now) {
  constexpr std::int64_t kSecond = 1'000'000'000;
  const std::int64_t margin = stamp % kSecond == 0 ? 2 * kSecond : kSecond / 10;
  return stamp < now - margin;
}

std::int64_t StampClockNow() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &ts);
  return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::optional<std::string> CanonicalPath(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return std::nullopt;
  std::string result = resolved;
  std::free(resolved);
  return result;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeDirectory(const std::string& path) { return ::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST; }

bool SyncDirectory(const std::string& folder) {
  File dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return dir.Valid() && ::fsync(dir.Descriptor()) == 0;
}

bool Remove(const std::string& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

bool Rename(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }

NameLook LookAtName(const std::string& path, const File& file) {
  NameLook look;
  struct stat named {}, opened {};
  if (::lstat(path.c_str(), &named) != 0 || ::fstat(file.Descriptor(), &opened) != 0) return look;
  if (S_ISREG(named.st_mode) && opened.st_nlink <= 1)
    look.replaceable = Ownership{std::uint32_t(opened.st_uid), std::uint32_t(opened.st_gid),
                                 std::uint32_t(opened.st_mode & 07777)};
  // A symbolic link names the file it leads to.
  if (S_ISLNK(named.st_mode) && ::stat(path.c_str(), &named) != 0) return look;
  look.names = named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
  return look;
}

void SleepMilliseconds(unsigned ms) {
  timespec ts{time_t(ms / 1000), long(ms % 1000) * 1000000L};
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

}  // namespace msfl::io
