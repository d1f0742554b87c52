#include "portfolio.h"

#include <new>

#include "file_library.h"
#include "library_state.h"
#include "meta_file.h"
#include "portfolio_group.h"
#include "security_summary.h"

namespace quillon {

namespace {

// Portfolios open their folders with this flag; it creates nothing.
constexpr int kPortfolioOpenFlags = 4;

}  // namespace

CMetaStockPortfolio::~CMetaStockPortfolio() { Close(); }

int CMetaStockPortfolio::Open(const char* path) {
  try {
    return OpenFolder(path);
  } catch (const std::bad_alloc&) {
    Close();
    return 0;
  }
}

int CMetaStockPortfolio::OpenFolder(const char* path) {
  Close();
  // A failure leaves its own text, so the host can tell which folder it was.
  clear_last_error();
  if (!path) {
    m_path.clear();
    return 0;
  }
  m_path = path;

  file_library& library = current_file_library();
  msfl::FolderNumber folder = 0;
  const int opened = library.open_folder(path, &folder, kPortfolioOpenFlags);
  if (opened != msfl::kOk) {
    // A folder that needs repairing was opened all the same and fails
    // without a message box; a folder open already stays with whoever opened it.
    if (opened == msfl::kRepairNeeded) {
      library.close_folder(folder);
      NoteMsflResult(opened);
    } else {
      ReportMsflResult(opened);
    }
    return 0;
  }
  m_folder = folder;

  std::uint32_t count = 0;
  if (const int counted = library.count_securities(m_folder, &count); counted != msfl::kOk) {
    Close();
    NoteMsflResult(counted);
    return 0;
  }
  if (count == 0) return 1;

  SecurityInfo first{};
  first.size = sizeof first;
  const int described = library.describe_first_security(m_folder, &first);
  if (described != msfl::kOk && described != 5 && described != 6) {
    Close();
    NoteMsflResult(described);
    return 0;
  }

  m_handles.assign(count, 0);
  m_descriptions.assign(count, SecurityInfo{});
  std::uint32_t listed = 0;
  library.list_securities(m_folder, first.handle, count, m_handles.data(), &listed);
  // Only the securities whose handles arrived are there.
  m_count = listed < count ? listed : count;
  for (std::uint32_t i = 0; i < m_count; ++i) {
    m_descriptions[i].size = sizeof(SecurityInfo);
    library.describe_security(m_handles[i], &m_descriptions[i]);
  }
  return 1;
}

const char* CMetaStockPortfolio::GetPath() { return m_path.c_str(); }

int CMetaStockPortfolio::GetCount() { return static_cast<int>(m_count); }

int CMetaStockPortfolio::GetSecurityInfo(unsigned index, SecurityRec* out) {
  if (index >= m_count || !out) return 0;
  WriteSecuritySummary(m_descriptions[index], *out);
  out->index = static_cast<std::uint8_t>(index);
  return 1;
}

IMetaFile* CMetaStockPortfolio::OpenFile(unsigned index) {
  if (index >= m_count) return nullptr;
  try {
    return new CMetaFile(m_descriptions[index], m_path);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

int CMetaStockPortfolio::Close() {
  // Closing writes the days the index owes appended bars, and may find the folder held by
  // another program: a close that fails leaves its own text, naming the folder; any other, none.
  clear_last_error();
  if (m_folder != 0) {
    if (const int closed = current_file_library().close_folder(m_folder); closed != msfl::kOk)
      ReportMsflResult(closed, "\r\nFolder=" + m_path);
    m_folder = 0;
  }
  m_count = 0;
  m_handles = {};
  m_descriptions = {};
  return 1;
}

void CMetaStockPortfolio::Reserved() {}

CMetaStockPortfolioGroup* CMetaStockPortfolio::Group() const noexcept {
  return dynamic_cast<CMetaStockPortfolioGroup*>(m_owner);
}

IMetaStockPortfolio* CMetaStockPortfolio::GetNext() {
  CMetaStockPortfolioGroup* group = Group();
  return group ? group->Next(m_path) : nullptr;
}

IMetaStockPortfolio* CMetaStockPortfolio::GetPrev() {
  CMetaStockPortfolioGroup* group = Group();
  return group ? group->Previous(m_path) : nullptr;
}

void CMetaStockPortfolio::Release() {
  if (IMetaStockPortfolioGroup* owner = m_owner) {
    // The group takes it out of its map and releases it again, now without owner.
    m_owner = nullptr;
    owner->Remove(this);
    return;
  }
  delete this;
}

}  // namespace quillon
