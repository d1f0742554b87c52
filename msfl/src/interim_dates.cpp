// The dates the index gives a security while its price file changes, where they are neither
// those before nor those after (see Folder::CommitRecords).
#include <algorithm>

#include "folder.h"

namespace msfl {
namespace {

bool Same(const PriceRec& bar, const Moment& m, bool timed) { return bar.date == m.date && (!timed || bar.time == m.time); }

// The entry with these first and last moments as its dates (and times), or none at all: they then name no bar.
format::Entry WithMoments(format::Entry entry, const std::optional<Moment>& first, const std::optional<Moment>& last) {
  entry.firstDate = entry.lastDate = entry.firstTime = entry.lastTime = 0;
  if (first && last && *first <= *last) {
    entry.firstDate = first->date;
    entry.lastDate = last->date;
    entry.firstTime = first->time / 10;
    entry.lastTime = last->time / 10;
  }
  return entry;
}

}  // namespace

format::Entry Folder::Narrowed(const Security& security, const Span& before, const Span& after, bool timed) const {
  const PendingRecords& records = security.records;
  const auto reader = Reader(security);
  const std::uint32_t stored = records.FileCount(), count = records.Count();
  // The first bar at or after `key` (upTo: the last one before it), among the file's bars as
  // they were (inFile) or as the change leaves them.
  auto at = [&](bool inFile, const RecordKey& key, bool upTo) -> std::optional<Moment> {
    std::uint32_t index = 0;
    if ((inFile ? records.FindInFile(reader, key, &index) : records.Find(reader, key, &index)) != kOk)
      return std::nullopt;
    if (upTo) {
      if (index == 0) return std::nullopt;
      --index;
    } else if (index >= (inFile ? stored : count)) {
      return std::nullopt;
    }
    PriceRec bar;
    if ((inFile ? records.ReadFromFile(reader, index, &bar) : records.Read(reader, index, 1, &bar)) != kOk)
      return std::nullopt;
    return Moment{bar.date, timed ? bar.time : 0};
  };
  // Keys that find the first bar at or after a moment, or (as the first after it) the last at or before it.
  auto from = [timed](const Moment& m) { return RecordKey{m.date, timed ? m.time : 0}; };
  auto past = [timed](const Moment& m) { return timed ? RecordKey{m.date, m.time + 1} : RecordKey{m.date + 1, 0}; };
  // A moment both files have a bar at, found from one end of what they share.
  auto shared = [&](Moment m, bool upTo) -> std::optional<Moment> {
    for (int tries = 0; tries < 8; ++tries) {
      const auto old = at(true, upTo ? past(m) : from(m), upTo);
      const auto now = old ? at(false, upTo ? past(*old) : from(*old), upTo) : std::nullopt;
      if (!now) return std::nullopt;
      if (*now == *old) return now;
      m = *now;
    }
    return std::nullopt;
  };
  const auto first = shared(std::max(before.first, after.first), false);
  const auto last = shared(std::min(before.last, after.last), true);
  // Without such bars, no dates at all: they name no bar of either file.
  return WithMoments(security.entry, first, last);
}


bool Folder::Steady(const Security& security, const Moment& m, bool timed, std::optional<std::uint32_t> at) const {
  const PendingRecords& records = security.records;
  const auto reader = Reader(security);
  const std::uint32_t counted = std::min(records.FileCount(), records.Count());
  // Records the change does not write stay whatever they hold.
  if (records.Prefix() >= counted) return true;
  std::uint32_t index = 0;
  if (at) {
    index = *at;
  } else if (records.FindInFile(reader, RecordKey{m.date, m.time}, &index) != kOk) {
    return false;
  }
  PriceRec was, now;
  return index < counted && records.ReadFromFile(reader, index, &was) == kOk && Same(was, m, timed) &&
         (index < records.Prefix() || (records.Read(reader, index, 1, &now) == kOk && Same(now, m, timed)));
}

format::Entry Folder::SteadyDates(const Security& security, bool timed) const {
  const PendingRecords& records = security.records;
  const auto reader = Reader(security);
  const std::uint32_t counted = std::min(records.FileCount(), records.Count()), prefix = records.Prefix();
  // The records before the prefix are not written at all; of the rest, those rewritten as they were.
  std::optional<std::uint32_t> first, last;
  if (prefix > 0) {
    first = 0;
    last = std::min(prefix, counted) - 1;
  }
  constexpr std::uint32_t kChunk = 4096;
  std::vector<PriceRec> was, now;
  for (std::uint32_t at = prefix; at < counted; at += kChunk) {
    const std::uint32_t n = std::min(kChunk, counted - at);
    was.resize(n);
    now.resize(n);
    if (!reader(at, n, was.data()) || records.Read(reader, at, n, now.data()) != kOk) return WithMoments(security.entry, {}, {});
    for (std::uint32_t k = 0; k < n; ++k) {
      if (!Same(now[k], Moment{was[k].date, timed ? was[k].time : 0}, timed)) continue;
      if (!first) first = at + k;
      last = at + k;
    }
  }
  auto moment = [&](const std::optional<std::uint32_t>& at) -> std::optional<Moment> {
    PriceRec bar;
    if (!at || records.ReadFromFile(reader, *at, &bar) != kOk) return std::nullopt;
    return Moment{bar.date, timed ? bar.time : 0};
  };
  return WithMoments(security.entry, moment(first), moment(last));
}

}  // namespace msfl
