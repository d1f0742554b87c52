#pragma once
// Folders the program may not read, as a trader meets another user's: made
// under a folder anyone may enter, then given the mode a test asks for. Root
// reads anything: while a NoRights lives, a process of root runs as a user
// without rights.

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <string>
#include <vector>

namespace lumero::test {

class ModedFolders {
 public:
  ModedFolders() { ::chmod(QFile::encodeName(root_.path()).constData(), 0755); }
  // The modes go back, so that the folders can be removed.
  ~ModedFolders() {
    for (const std::string& path : moded_) ::chmod(path.c_str(), 0755);
  }
  ModedFolders(const ModedFolders&) = delete;
  ModedFolders& operator=(const ModedFolders&) = delete;

  // Makes the folder under the root, with its parents; mode 0755.
  std::string Folder(const std::string& relative) const {
    const QString path = root_.filePath(QString::fromStdString(relative));
    QDir().mkpath(path);
    return QFile::encodeName(path).toStdString();
  }
  void SetMode(const std::string& path, mode_t mode) {
    ::chmod(path.c_str(), mode);
    moded_.push_back(path);
  }

 private:
  QTemporaryDir root_;
  std::vector<std::string> moded_;
};

class NoRights {
 public:
  NoRights() {
    if (::geteuid() == 0) changed_ = ::seteuid(kNobody) == 0;
  }
  ~NoRights() {
    if (changed_) (void)::seteuid(0);
  }
  NoRights(const NoRights&) = delete;
  NoRights& operator=(const NoRights&) = delete;
  bool Holds() const { return ::geteuid() != 0; }

 private:
  static constexpr uid_t kNobody = 65534;
  bool changed_ = false;
};

}  // namespace lumero::test
