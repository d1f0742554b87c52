#pragma once
// One security of an open data folder: its price records in memory, merged
// with the records the host adds, and written back through the file library.

#include <memory>
#include <string>

#include "memory_storage.h"
#include "msfl/records.h"
#include "quillon/meta_file.h"

namespace quillon {

class CMetaFile final : public IMetaFile {
 public:
  CMetaFile(const SecurityInfo& info, std::string folderPath);

  int Load() override;
  int Save() override;
  int Clear() override;
  int GetCount() override;
  int GetRecord(int index, PriceRec* out) override;
  int AddRecord(const PriceRec* record) override;
  int GetInfo(SecurityRec* out) override;
  int IsValid() override;
  const char* GetLastError() override;
  void Release() override;

 private:
  ~CMetaFile() override = default;

  // The last record: the last appended, else the last loaded, else the
  // first prepended one. The first: the last prepended, else the first
  // loaded, else the first appended one. Null when there is none.
  PriceRec* LastRecord() noexcept;
  PriceRec* FirstRecord() noexcept;
  // Adds to the list, making it when needed; false when memory runs out.
  static bool AddTo(std::unique_ptr<PriceList>& list, const PriceRec& record) noexcept;
  int LoadRecords();
  int SaveRecords();
  // Writes the records under the write lock; a result code, or refusal set
  // when nothing was written because the stored records are not the loaded ones.
  int WriteLocked(std::string& refusal);
  // "\r\nSymbol=<symbol> Name=<name> <periodicity>:<interval>"
  std::string SecurityText() const;
  // The same and "\r\nFile=" with the path of its price file, when the file
  // library names it: a failure of the file itself says which file it was.
  std::string FileText() const;
  // Makes text (and the security) the last error, shows it while the GUI flag is on; returns -1.
  int SaveFailed(const std::string& text);

  SecurityInfo m_info;
  std::unique_ptr<PriceList> m_loaded;
  std::unique_ptr<PriceList> m_appended;
  std::unique_ptr<PriceList> m_prepended;
  std::string m_folderPath;
  // How many records were stored when Load read them, -1 when that is not
  // known; only a save that finds that many may replace them all.
  int m_storedAtLoad = -1;
  // Cleared after Load: the next save replaces every stored record with those added since.
  bool m_cleared = false;
};

// YYMMDD and CYYMMDD dates (below the year 1900) as YYYYMMDD.
std::int32_t FullDate(std::int32_t date) noexcept;

}  // namespace quillon
