/*
 * Keeps one InstrumentEntry per symbol in a hash map. Add never overwrites an existing entry, and
 * Find and ZoneOf read the kept one.
 */
#include "logic/online/zone_map.h"

namespace lumero {

bool ZoneMap::Add(const std::string& symbol, int decimals, int id, int zone) {
  // try_emplace leaves an existing entry untouched; a zone of 0 is stored as kDefaultZone.
  return entries_.try_emplace(symbol, InstrumentEntry{decimals, id, zone == 0 ? kDefaultZone : zone}).second;
}

const InstrumentEntry* ZoneMap::Find(const std::string& symbol) const {
  const auto found = entries_.find(symbol);
  return found == entries_.end() ? nullptr : &found->second;
}

std::optional<int> ZoneMap::ZoneOf(const std::string& symbol) const {
  const InstrumentEntry* entry = Find(symbol);
  return entry == nullptr ? std::nullopt : std::optional<int>(entry->zone);
}

}  // namespace lumero
