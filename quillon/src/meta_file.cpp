#include "meta_file.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "file_library.h"
#include "library_state.h"
#include "security_summary.h"

namespace quillon {

namespace {

constexpr int kOk = msfl::kOk;

int count_of(const std::unique_ptr<PriceList>& list) noexcept { return list ? list->Count() : 0; }

bool later(const PriceRec& a, const PriceRec& b) noexcept {
  return a.date > b.date || (a.date == b.date && a.time > b.time);
}

}  // namespace

std::int32_t FullDate(std::int32_t date) noexcept {
  if (static_cast<int>(static_cast<float>(date) / 10000.0f) < 1900) return date + 19000000;
  return date;
}

CMetaFile::CMetaFile(const SecurityInfo& info, std::string folderPath)
    : m_info(info), m_folderPath(std::move(folderPath)) {}

PriceRec* CMetaFile::LastRecord() noexcept {
  if (count_of(m_appended)) return m_appended->At(m_appended->Count() - 1);
  if (count_of(m_loaded)) return m_loaded->At(m_loaded->Count() - 1);
  if (count_of(m_prepended)) return m_prepended->At(0);
  return nullptr;
}

PriceRec* CMetaFile::FirstRecord() noexcept {
  if (count_of(m_prepended)) return m_prepended->At(m_prepended->Count() - 1);
  if (count_of(m_loaded)) return m_loaded->At(0);
  if (count_of(m_appended)) return m_appended->At(0);
  return nullptr;
}

std::string CMetaFile::SecurityText() const {
  char kind[32];
  std::snprintf(kind, sizeof kind, "%c:%d", m_info.periodicity, static_cast<int>(m_info.interval));
  return "\r\nSymbol=" + std::string(m_info.symbol, ::strnlen(m_info.symbol, sizeof m_info.symbol)) +
         " Name=" + std::string(m_info.name, ::strnlen(m_info.name, sizeof m_info.name)) + " " + kind;
}

std::string CMetaFile::FileText() const {
  char name[32] = {};
  if (current_file_library().security_file_name(m_info.handle, name, sizeof name) != kOk) return SecurityText();
  const bool separated = m_folderPath.empty() || m_folderPath.back() == '/';
  return SecurityText() + "\r\nFile=" + m_folderPath + (separated ? "" : "/") + name;
}

int CMetaFile::Load() {
  try {
    return LoadRecords();
  } catch (const std::bad_alloc&) {
    m_loaded.reset();
    m_storedAtLoad = -1;
    return 0;
  }
}

int CMetaFile::LoadRecords() {
  clear_last_error();
  file_library& library = current_file_library();
  const msfl::SecurityHandle security = m_info.handle;

  const int locked = library.lock_security(security, msfl::kLockRead);
  const std::string lockText = MsflResultText(locked);
  if (!lockText.empty()) {
    set_last_error(lockText + SecurityText());
    return 0;
  }

  std::uint16_t count = 0;
  const int counted = library.count_records(security, &count);
  // A message (a change undone in part) comes with a count to load; an error does not.
  if (counted < kOk) count = 0;
  ReportMsflResult(counted, FileText());
  library.sync_security(security);

  // Whatever an earlier Load read is gone: a failed Load leaves nothing loaded.
  m_loaded.reset();
  m_storedAtLoad = -1;
  m_cleared = false;
  if (count != 0) {
    std::unique_ptr<PriceList> list;
    try {
      list = std::make_unique<PriceList>(count);
    } catch (const std::bad_alloc&) {
      library.unlock_security(security);
      set_last_error("Not enough memory for the records." + SecurityText());
      return 0;
    }
    const msfl::RecordKey from{0, 0};
    std::uint16_t read = count;
    const int result = library.read_records(security, list->FirstChunk(), &from, &read, msfl::kFromKey);
    if (result != kOk) {
      library.unlock_security(security);
      set_last_error(MsflResultText(result) + FileText());
      return 0;
    }
    list->SetCount(read < count ? read : count);
    m_loaded = std::move(list);
  }
  library.unlock_security(security);
  // Without a count nothing stored is known: a save may not replace it.
  m_storedAtLoad = counted == kOk ? count_of(m_loaded) : -1;
  return 1;
}

int CMetaFile::Save() {
  try {
    return SaveRecords();
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

int CMetaFile::SaveRecords() {
  const std::clock_t start = std::clock();
  if ((count_of(m_prepended) || m_cleared) && m_storedAtLoad < 0)
    return SaveFailed("Records before the first bar replace every stored record; load the security first.");

  file_library& library = current_file_library();
  const msfl::SecurityHandle security = m_info.handle;
  int result = library.lock_security(security, msfl::kLockWrite);
  if (result != kOk) return SaveFailed(MsflResultText(result));

  std::string refusal;
  result = WriteLocked(refusal);
  const int unlocked = library.unlock_security(security);
  if (!refusal.empty()) return SaveFailed(refusal);
  if (result == kOk) result = unlocked;
  if (result != kOk) return SaveFailed(MsflResultText(result));

  const std::clock_t ticks = std::clock() - start;
  return ticks > 0 ? static_cast<int>(ticks) : 0;
}

int CMetaFile::WriteLocked(std::string& refusal) {
  file_library& library = current_file_library();
  const msfl::SecurityHandle security = m_info.handle;
  int result = library.sync_security(security);
  if (result != kOk) return result;

  // Records before the first bar, or a cleared file, replace every stored record.
  const bool replacing = count_of(m_prepended) != 0 || m_cleared;
  std::uint16_t stored = 0;
  result = library.count_records(security, &stored);
  if (result < kOk) return result;
  ReportMsflResult(result, FileText());
  // A replacement that cannot fit is refused before anything is written, so
  // the stored records stay as they are. Appended records are written as far
  // as they fit, earliest first; the save then reports the security full.
  const long room = static_cast<long>(msfl::kMaxRecords) - stored;
  if (replacing && long{count_of(m_prepended)} + count_of(m_loaded) + count_of(m_appended) >
                       static_cast<long>(msfl::kMaxRecords))
    return msfl::kTooManyRecords;
  const int appending = replacing || count_of(m_appended) <= room ? count_of(m_appended)
                                                                   : static_cast<int>(room > 0 ? room : 0);
  // Every stored record is removed and only those in memory go back: records
  // another writer stored or removed since Load would be lost or revived.
  if (replacing && stored != m_storedAtLoad) {
    refusal = "The stored records changed after they were loaded; load the security again.";
    return kOk;
  }

  // Until this save is through, the stored records are not those in memory.
  const bool known = stored == m_storedAtLoad;
  m_storedAtLoad = -1;

  // A record that cannot be written does not stop the others: the stored
  // records may have been removed already and must all be written back.
  int failed = kOk;
  const auto write = [&](const PriceRec* record) {
    const int written = library.write_record(security, record, msfl::kReplaceOrInsert);
    if (failed == kOk) failed = written;
  };
  if (replacing) {
    if (stored != 0) {
      const msfl::RecordKey from{0, 0};
      result = library.remove_records(security, &from, &stored, msfl::kFromKey);
      if (result != kOk) return result;
      result = library.sync_security(security);
      if (result != kOk) return result;
    }
    for (int i = count_of(m_prepended) - 1; i >= 0; --i) write(m_prepended->At(i));
  }
  if (const int loaded = count_of(m_loaded)) {
    for (int i = replacing ? 0 : loaded - 1; i < loaded; ++i) write(m_loaded->At(i));
  }
  for (int i = 0; i < appending; ++i) write(m_appended->At(i));
  if (appending < count_of(m_appended) && failed == kOk) failed = msfl::kTooManyRecords;

  msfl::WriteSummary summary{};
  summary.size = sizeof summary;
  if (const PriceRec* first = FirstRecord()) {
    summary.firstDate = first->date;
    summary.hasRecords = 1;
  }
  result = library.flush_writes(security, &summary);
  if (failed != kOk) return failed;
  if (result != kOk) return result;
  // The stored records are now known here, so a later save may replace them
  // all again; not so when another writer changed them before this save.
  std::uint16_t now = 0;
  if (known && library.count_records(security, &now) == kOk) m_storedAtLoad = now;
  // The stored records are those in memory now: a later save appends to them.
  m_cleared = false;
  return kOk;
}

int CMetaFile::SaveFailed(const std::string& text) {
  std::string full = text + FileText();
  show_error_box("MSFL Error", full);
  set_last_error(std::move(full));
  return -1;
}

int CMetaFile::Clear() {
  m_loaded.reset();
  m_appended.reset();
  m_prepended.reset();
  // What Load found stays known: the host clears a loaded file to replace all its records.
  m_cleared = true;
  return 1;
}

int CMetaFile::GetCount() { return count_of(m_loaded) + count_of(m_appended) + count_of(m_prepended); }

int CMetaFile::GetRecord(int index, PriceRec* out) {
  if (!out || !m_loaded) return 0;
  const PriceRec* record = m_loaded->At(index);
  if (!record) return 0;
  *out = *record;
  return 1;
}

bool CMetaFile::AddTo(std::unique_ptr<PriceList>& list, const PriceRec& record) noexcept {
  if (!list) {
    try {
      list = std::make_unique<PriceList>(10000);
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  return list->Add(record);
}

int CMetaFile::AddRecord(const PriceRec* record) {
  if (!record) return 0;
  PriceRec rec = *record;
  rec.date = FullDate(rec.date);

  PriceRec* last = LastRecord();
  if (!last) return AddTo(m_appended, rec) ? 1 : 0;

  if (rec.date == last->date && (rec.time == last->time || m_info.periodicity != 'I')) {
    *last = rec;
    return 1;
  }
  if (!later(rec, *last)) {
    const PriceRec* first = FirstRecord();
    if (!later(*first, rec)) return 0;  // between the first and the last record
    return AddTo(m_prepended, rec) ? 1 : 0;
  }
  return AddTo(m_appended, rec) ? 1 : 0;
}

int CMetaFile::GetInfo(SecurityRec* out) {
  if (!out) return 0;
  WriteSecuritySummary(m_info, *out);
  out->firstTime = static_cast<std::int32_t>(m_info.firstTime);
  out->lastTime = static_cast<std::int32_t>(m_info.lastTime);
  return 1;
}

int CMetaFile::IsValid() { return 1; }

const char* CMetaFile::GetLastError() { return last_error().empty() ? nullptr : last_error().c_str(); }

void CMetaFile::Release() { delete this; }

}  // namespace quillon
