#pragma once
// How the program finds Gelvo's and Quillon's exports: libraries are loaded
// by file name from one folder and never unloaded; tests hand in fakes.

#include <string>

namespace lumero {

class ILibraryLoader {
 public:
  virtual ~ILibraryLoader() = default;
  // The library of that file name, or null when it cannot be loaded.
  virtual void* Load(const std::string& fileName) = 0;
  // The export of that name in a library Load returned, or null.
  virtual void* Symbol(void* library, const char* name) = 0;
  // Why the last Load failed, in the system loader's own words; empty when
  // it did not fail or gave no reason.
  virtual std::string LoadError() const { return {}; }
};

// dlopen and dlsym on files of one folder (the program's own by default).
class FolderLibraryLoader final : public ILibraryLoader {
 public:
  // folder ends with '/'; empty means the program's folder.
  explicit FolderLibraryLoader(std::string folder = {});
  void* Load(const std::string& fileName) override;
  void* Symbol(void* library, const char* name) override;
  std::string LoadError() const override { return loadError_; }

 private:
  std::string folder_;
  std::string loadError_;
};

// The file names of the two libraries on this platform.
inline constexpr const char* kGelvoLibrary = "libGelvo.so";
inline constexpr const char* kQuillonLibrary = "libQuillon.so";

}  // namespace lumero
