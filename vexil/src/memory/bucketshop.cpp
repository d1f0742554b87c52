/*
 * Owns a fixed array of bucket pointers, zeroed at construction, with `m_top` marking the end of
 * the used part. The destructor clears and deletes each non-null entry below `m_top`, nulls it,
 * then resets `m_top` to the start.
 */
#include "vexil/memory/bucketshop.h"

#include <string.h>

#include "vexil/patterns/singleton.h"
#include "vexil/runtime/check.h"

namespace vexil::memory::internals {

bucketshop::bucketshop() noexcept
    : m_top(m_buckets)
#if !VEXIL_MEMORY_POOLED
      ,
      m_screamer(0)
#endif
{
  ::explicit_bzero(m_buckets, sizeof m_buckets);
}

bucketshop::~bucketshop() {
#if !VEXIL_MEMORY_POOLED
  VEXIL_CHECK_TEXT(m_screamer.count() == 0, L"!m_screamer", VEXIL_MESSAGE_LOGIC_ERROR);
#endif
  for (bucket** entry = m_buckets; entry < m_top; ++entry) {
    if (!*entry) continue;
    (*entry)->words[0] = (*entry)->words[1] = 0;
    (*entry)->flag = 0;
    delete *entry;
    *entry = nullptr;
  }
  m_top = m_buckets;
}

bucketshop& bucketshop::instance() { return singleton<bucketshop, cpp_lifetime, thread_safe>::instance(); }

}  // namespace vexil::memory::internals
