#include "security_summary.h"

#include <cstring>

namespace quillon {

namespace {

// The text of a field that need not be terminated, cut to fit target with a zero after it.
template <std::size_t Source, std::size_t Target>
void copy_text(const char (&source)[Source], char (&target)[Target]) noexcept {
  std::memset(target, 0, Target);
  std::memcpy(target, source, ::strnlen(source, Source < Target - 1 ? Source : Target - 1));
}

}  // namespace

void WriteSecuritySummary(const SecurityInfo& info, SecurityRec& out) noexcept {
  copy_text(info.name, out.name);
  copy_text(info.symbol, out.symbol);
  out.firstDate = static_cast<std::int32_t>(info.firstDate);
  out.lastDate = static_cast<std::int32_t>(info.lastDate);
  out.periodicity = info.periodicity;
  out.interval = info.interval;
}

}  // namespace quillon
