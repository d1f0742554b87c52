/*
 * Implements the tracking heap as one never-destroyed heap object whose mutex guards a doubly
 * linked list of block headers, the counters, the flags and the report hook. allocate places each
 * new malloc'd header, with the next sequence number, at the newest end, and release unlinks it in
 * constant time. checkpoint copies the counters, and describe_since walks back to the checkpoint's
 * sequence and then forward so that it prints oldest first. Every dump goes through report, which
 * reads the hook under the lock but calls it outside.
 */
#include "platform/debug_heap.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>

namespace lumero::platform::debug_heap {

namespace {

// The header keeps the user's block aligned as malloc's own blocks are.
struct alignas(alignof(std::max_align_t)) header {
  // previous points to the next newer block (null for the newest), and next points to the next
  // older one.
  header* previous;
  header* next;
  const char* file;
  // Numbers start at 1 and only grow, so a state with sequence 0 lies below every block;
  // report_leaks relies on this.
  std::uint64_t sequence;
  std::size_t size;
  int line;
};

struct heap {
  std::mutex lock;
  header* newest = nullptr;  // the list runs from the newest block back to the oldest
  std::uint64_t sequence = 0;
  std::size_t blocks = 0;
  std::size_t bytes = 0;
  int flags = ALLOC_MEM_DF;
  bool leak_check_armed = false;
  report_hook hook = nullptr;
  void* context = nullptr;
};

// Never destroyed: blocks may be given back during exit, after every static destructor.
heap& the_heap() {
  static heap* const instance = new heap;
  return *instance;
}

void report(const std::string& text) {
  heap& h = the_heap();
  report_hook hook;
  void* context;
  {
    std::lock_guard guard(h.lock);
    hook = h.hook;
    context = h.context;
  }
  // The hook runs after the lock is released, so a hook that allocates or installs another hook
  // does not deadlock on the non-recursive mutex.
  if (hook)
    hook(text.c_str(), context);
  else
    std::fputs(text.c_str(), stderr);
}

void leak_check_at_exit() {
  if (the_heap().flags & LEAK_CHECK_DF) report_leaks();
}

}  // namespace

int set_flags(int flags) noexcept {
  heap& h = the_heap();
  bool arm = false;
  int previous;
  {
    std::lock_guard guard(h.lock);
    previous = h.flags;
    h.flags = flags;
    // The flag is set under the lock so that concurrent callers register the exit report only
    // once.
    if ((flags & LEAK_CHECK_DF) && !h.leak_check_armed) arm = h.leak_check_armed = true;
  }
  // Registration happens outside the lock. leak_check_at_exit reads the flags at exit, so clearing
  // LEAK_CHECK_DF later silences the report again.
  if (arm) std::atexit(leak_check_at_exit);
  return previous;
}

void* allocate(std::size_t size, const char* file, int line) noexcept {
  // This guards the header-plus-size sum against wrapping: for example, SIZE_MAX - 8 plus the
  // header would otherwise wrap to a tiny malloc.
  if (size > SIZE_MAX - sizeof(header)) return nullptr;
  auto* block = static_cast<header*>(std::malloc(sizeof(header) + size));
  if (!block) return nullptr;
  block->previous = nullptr;
  block->file = file;
  block->size = size;
  block->line = line;
  heap& h = the_heap();
  std::lock_guard guard(h.lock);
  block->sequence = ++h.sequence;
  block->next = h.newest;
  if (h.newest) h.newest->previous = block;
  h.newest = block;
  ++h.blocks;
  h.bytes += size;
  // The user's block starts just past the header, whose alignas keeps it max-aligned.
  return block + 1;
}

void release(void* pointer) noexcept {
  if (!pointer) return;
  // This step back to the header is valid only for pointers returned by allocate.
  header* block = static_cast<header*>(pointer) - 1;
  heap& h = the_heap();
  {
    std::lock_guard guard(h.lock);
    if (block->previous)
      block->previous->next = block->next;
    else
      h.newest = block->next;
    if (block->next) block->next->previous = block->previous;
    --h.blocks;
    h.bytes -= block->size;
  }
  // The memory is freed after the lock is dropped, since the block is already off the list.
  std::free(block);
}

void checkpoint(state& now) noexcept {
  heap& h = the_heap();
  std::lock_guard guard(h.lock);
  now.sequence = h.sequence;
  now.blocks = h.blocks;
  now.bytes = h.bytes;
}

bool difference(state& result, const state& old, const state& now) noexcept {
  // The fields are unsigned, so a drop in use wraps around; the return value compares the raw
  // counts instead.
  result.sequence = now.sequence - old.sequence;
  result.blocks = now.blocks - old.blocks;
  result.bytes = now.bytes - old.bytes;
  // Sequence is not compared, so blocks allocated and released between the two states count as no
  // difference.
  return now.blocks != old.blocks || now.bytes != old.bytes;
}

std::string describe_since(const state& since) {
  heap& h = the_heap();
  std::string text;
  std::lock_guard guard(h.lock);
  // Walk from the oldest block newer than the checkpoint up to the newest.
  header* oldest = nullptr;
  // The list is newest first with falling sequences, so the walk stops at the first block not
  // newer than the checkpoint. For example, with sequences 7,6,5,4 and since 5, it visits 7 and 6,
  // leaves oldest at 6, and the loop below prints 6 then 7.
  for (header* block = h.newest; block && block->sequence > since.sequence; block = block->next) oldest = block;
  for (header* block = oldest; block; block = block->previous) {
    char line[128];
    // snprintf cuts off at 128 characters, so the file name of unbounded length is appended
    // separately.
    std::snprintf(line, sizeof line, "{%llu} normal block at %p, %zu bytes long, ",
                  static_cast<unsigned long long>(block->sequence), static_cast<void*>(block + 1), block->size);
    text += line;
    text += block->file ? block->file : "(unknown)";
    text += ':';
    text += std::to_string(block->line);
    text += '\n';
  }
  return text;
}

void dump_since(const state& since) noexcept {
  try {
    // Building the strings may throw, and the catch keeps the noexcept promise.
    report("Dumping objects ->\n" + describe_since(since) + "Object dump complete.\n");
  } catch (...) {
    // Without memory for the text there is no dump.
  }
}

void report_leaks() noexcept {
  try {
    const std::string blocks = describe_since(state{});
    // An empty description means no block is in use, so nothing at all is reported.
    if (!blocks.empty()) report("Detected memory leaks!\nDumping objects ->\n" + blocks + "Object dump complete.\n");
  } catch (...) {
  }
}

void set_report_hook(report_hook hook, void* context) noexcept {
  heap& h = the_heap();
  std::lock_guard guard(h.lock);
  // Hook and context are changed together under the lock, so report never pairs one hook with
  // another's context.
  h.hook = hook;
  h.context = context;
}

}  // namespace lumero::platform::debug_heap
