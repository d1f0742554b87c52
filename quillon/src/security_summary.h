#pragma once
// Fills the host's SecurityRec from the file library's SecurityInfo.

#include "msfl/records.h"
#include "quillon/security_rec.h"

namespace quillon {

// Writes name (zero-filled, at most 44 bytes), symbol (zero-filled, at most
// 14 bytes), periodicity, interval and the first and last dates; leaves
// every other byte of out as it was.
void WriteSecuritySummary(const SecurityInfo& info, SecurityRec& out) noexcept;

}  // namespace quillon
