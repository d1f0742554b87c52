#pragma once
// Fakes of the main window's outside world: a library loader that hands out
// recording libraries, a feeder, a shell and a process table.

#include <QFile>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fake_gelvo.h"
#include "logic/libraries/library_loader.h"
#include "logic/system/process_list.h"
#include "logic/system/shell.h"
#include "path_portfolio.h"
#include "quillon/dbc_feeder.h"
#include "quillon/portfolio.h"

namespace lumero::test {

// Each call is appended to one shared journal, to check orders across objects.
using Journal = std::vector<std::string>;

class RecordingFeeder final : public IDBCFeeder {
 public:
  RecordingFeeder(Journal& journal, std::string settingsPath) : journal_(journal), settingsPath_(std::move(settingsPath)) {}
  int Start() override { return journal_.push_back("feeder Start"), 1; }
  int Stop() override {
    journal_.push_back(QFile::exists(QString::fromStdString(settingsPath_)) ? "feeder Stop (settings saved)"
                                                                            : "feeder Stop");
    return 1;
  }
  int SendQuote(const DBCQuoteRec*) override { return 1; }
  int SetCallback(IDBCFeederCB* cb) override {
    callback = cb;
    journal_.push_back("feeder SetCallback");
    return 1;
  }
  void Release() override { journal_.push_back("feeder Release"); }
  IDBCFeederCB* callback = nullptr;

 private:
  Journal& journal_;
  std::string settingsPath_;
};

// A group without data folders: a history run finds nothing and ends at once.
class EmptyGroup final : public IMetaStockPortfolioGroup {
 public:
  IMetaStockPortfolio* Open(const char*) override { return nullptr; }
  IMetaStockPortfolio* GetFirst() override { return nullptr; }
  IMetaStockPortfolio* Find(const char*) override { return nullptr; }
  void Remove(IMetaStockPortfolio*) override {}
  void Release() override {}
};

// The process-wide state a fake export reaches: one test at a time.
struct FakeLibraries {
  static FakeLibraries*& Current() {
    static FakeLibraries* current = nullptr;
    return current;
  }
  RecordingGelvo gelvo;
  RecordingFeeder* feeder = nullptr;
  IMetaStockPortfolioGroup* group = nullptr;  // what the group factory returns
  int groupsMade = 0;
  std::string lastError;  // what MSGetLastError gives
};

// A group whose folders open without securities and whose close of those in closeFails
// fails, as the library says in its last error. Closes wait while the group is held (5 s at
// most), and note the thread they run on.
class FoldersGroup final : public IMetaStockPortfolioGroup {
 public:
  std::set<std::string> closeFails;

  IMetaStockPortfolio* Open(const char* path) override {
    if (IMetaStockPortfolio* open = Find(path)) return open;
    open_.push_back(std::make_unique<PathPortfolio>(path));
    FakeLibraries::Current()->lastError.clear();
    return open_.back().get();
  }
  IMetaStockPortfolio* GetFirst() override { return open_.empty() ? nullptr : open_.front().get(); }
  IMetaStockPortfolio* Find(const char* path) override {
    for (const auto& p : open_)
      if (path != nullptr && p->GetPath() == std::string(path)) return p.get();
    return nullptr;
  }
  void Remove(IMetaStockPortfolio* portfolio) override {
    std::unique_lock<std::mutex> lock(mutex_);
    // Bounded, so that a close on the window's thread fails the test instead of hanging it.
    released_.wait_for(lock, std::chrono::seconds(5), [this] { return !held_; });
    closedOn.push_back(std::this_thread::get_id());
    const std::string path = portfolio->GetPath();
    std::erase_if(open_, [portfolio](const auto& p) { return p.get() == portfolio; });
    FakeLibraries::Current()->lastError =
        closeFails.count(path) ? "The data folder is busy - -123\r\nFolder=" + path : std::string();
  }
  void Release() override {}

  // Closes wait from now on, until Let.
  void Hold() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = true;
  }
  void Let() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      held_ = false;
    }
    released_.notify_all();
  }
  std::vector<std::thread::id> closedOn;  // read once no close runs

 private:
  std::vector<std::unique_ptr<PathPortfolio>> open_;
  std::mutex mutex_;
  std::condition_variable released_;
  bool held_ = false;
};

inline void FakeMSGetLastError(char* buffer, unsigned size) {
  if (buffer == nullptr || size == 0) return;
  const std::string& text = FakeLibraries::Current()->lastError;
  const std::size_t n = std::min<std::size_t>(text.size(), size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

inline Gelvo::IGelvo* FakeNewIGelvo() { return &FakeLibraries::Current()->gelvo; }
inline IDBCFeeder* FakeNewDBCFeeder() { return FakeLibraries::Current()->feeder; }
inline IMetaStockPortfolioGroup* FakeNewGroup() {
  ++FakeLibraries::Current()->groupsMade;
  return FakeLibraries::Current()->group;
}

class FakeLoader final : public ILibraryLoader {
 public:
  void* Load(const std::string& fileName) override {
    loads.push_back(fileName);
    auto found = libraries.find(fileName);
    return found == libraries.end() ? nullptr : &found->second;
  }
  void* Symbol(void* library, const char* name) override {
    auto& exports = *static_cast<std::map<std::string, void*>*>(library);
    auto found = exports.find(name);
    return found == exports.end() ? nullptr : found->second;
  }
  // The full set of exports of both libraries.
  void AddBoth() {
    libraries[kGelvoLibrary] = {{"NewIGelvo", reinterpret_cast<void*>(&FakeNewIGelvo)}};
    libraries[kQuillonLibrary] = {{"NewMetaStockPortfolioGroup", reinterpret_cast<void*>(&FakeNewGroup)},
                                  {"NewDBCFeeder", reinterpret_cast<void*>(&FakeNewDBCFeeder)},
                                  {"MSGetLastError", reinterpret_cast<void*>(&FakeMSGetLastError)}};
  }
  std::map<std::string, std::map<std::string, void*>> libraries;
  std::vector<std::string> loads;
};

// Gelvo is the recording one; Quillon is the real library of that folder.
class HalfRealLoader final : public ILibraryLoader {
 public:
  explicit HalfRealLoader(const std::string& quillonFolder) : real_(quillonFolder) {}
  void* Load(const std::string& fileName) override {
    if (fileName == kGelvoLibrary) {
      fake_.AddBoth();
      gelvo_ = fake_.Load(fileName);
      return gelvo_;
    }
    return real_.Load(fileName);
  }
  void* Symbol(void* library, const char* name) override {
    return library == gelvo_ ? fake_.Symbol(library, name) : real_.Symbol(library, name);
  }

 private:
  FakeLoader fake_;
  FolderLibraryLoader real_;
  void* gelvo_ = nullptr;
};

class RecordingShell final : public IShell {
 public:
  void Open(const QString& target) override { opened.push_back(target); }
  bool Start(const QString& program, const QStringList& arguments, const QString& folder) override {
    started.push_back(program + QLatin1Char('|') + arguments.join(QLatin1Char(',')) + QLatin1Char('|') + folder);
    return true;
  }
  std::vector<QString> opened, started;
};

class FakeProcesses final : public IProcessTable {
 public:
  std::vector<ProcessEntry> List() override { return processes; }
  bool Terminate(const ProcessEntry& process) override {
    terminated.push_back(process.id);
    std::erase_if(processes, [&](const ProcessEntry& p) { return p.id == process.id; });
    return true;
  }
  unsigned long OwnId() override { return ownId; }
  std::vector<ProcessEntry> processes;
  std::vector<unsigned long> terminated;
  unsigned long ownId = 1;
};

}  // namespace lumero::test
