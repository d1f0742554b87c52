/*
 * Thread entry: runs Enter on the given CpreTThread; a null pointer returns 0.
 */
#include "common/thread_msg.h"

namespace orvane::ThreadsMsg {

unsigned long RunMyThreadOrvane(void* thread) {
  if (!thread) return 0;
  return static_cast<CpreTThread*>(thread)->Enter();
}

}  // namespace orvane::ThreadsMsg
