// What a started framework holds before anyone asks for it: the process-wide
// objects the start makes, the debug heap's flags in the checked build, and
// no thread of its own.
#include <dirent.h>
#include <gtest/gtest.h>

#include "platform/debug_heap.h"
#include "vexil/io/registry.h"
#include "vexil/log/channel.h"
#include "vexil/log/html_layer.h"
#include "vexil/log/text_layer.h"
#include "vexil/log/xml_layer.h"
#include "vexil/memory/bucketshop.h"
#include "vexil/memory/pools.h"
#include "vexil/patterns/singleton.h"
#include "vexil/runtime/exception.h"
#include "vexil/runtime/startup.h"

namespace {

using vexil::cpp_lifetime;
using vexil::singleton;
using vexil::thread_safe;
using vexil::thread_unsafe;

int threads_of_this_process() {
  int count = 0;
  if (DIR* tasks = ::opendir("/proc/self/task")) {
    while (const dirent* entry = ::readdir(tasks))
      if (entry->d_name[0] != '.') ++count;
    ::closedir(tasks);
  }
  return count;
}

// Read before any test body runs: nothing but the start may have made them.
struct at_start {
  bool granulator = singleton<vexil::memory::internals::granulator, cpp_lifetime, thread_safe>::find();
  bool bucketshop = singleton<vexil::memory::internals::bucketshop, cpp_lifetime, thread_safe>::find();
  bool explorer = singleton<vexil::internals::explorer, cpp_lifetime, thread_unsafe>::find();
  bool channels = singleton<vexil::log::internals::channels>::find();
  bool abnormal = singleton<vexil::abnormal::manager, cpp_lifetime, thread_unsafe>::find();
  bool exceptions = singleton<vexil::exceptions::manager, cpp_lifetime, thread_unsafe>::find();
  bool text = singleton<vexil::log::text_layer, cpp_lifetime, thread_unsafe>::find();
  bool xml = singleton<vexil::log::xml_layer, cpp_lifetime, thread_unsafe>::find();
  bool html = singleton<vexil::log::html_layer, cpp_lifetime, thread_unsafe>::find();
  int threads = threads_of_this_process();
};
// Defined after the start-up object of this file, so made after the start.
const at_start g_at_start;

TEST(StartupObjects, TheStartMakesEveryProcessWideObject) {
  EXPECT_TRUE(g_at_start.granulator);
  EXPECT_TRUE(g_at_start.bucketshop);
  EXPECT_TRUE(g_at_start.explorer);
  EXPECT_TRUE(g_at_start.channels);
  EXPECT_TRUE(g_at_start.abnormal);
  EXPECT_TRUE(g_at_start.exceptions);
  EXPECT_TRUE(g_at_start.text);
  EXPECT_TRUE(g_at_start.xml);
  EXPECT_TRUE(g_at_start.html);
}

TEST(StartupObjects, TheStartRunsNoThread) { EXPECT_EQ(g_at_start.threads, 1); }

TEST(StartupObjects, DebugHeapTracksAndReportsOnlyInTheCheckedBuild) {
  namespace heap = lumero::platform::debug_heap;
  const int flags = heap::set_flags(0);
  heap::set_flags(flags);
  if (VEXIL_MEMORY_POOLED) {
    EXPECT_FALSE(flags & heap::LEAK_CHECK_DF) << "the pooled build leaves the debug heap as it finds it";
  } else {
    EXPECT_EQ(flags, heap::ALLOC_MEM_DF | heap::LEAK_CHECK_DF);
  }
}

}  // namespace
