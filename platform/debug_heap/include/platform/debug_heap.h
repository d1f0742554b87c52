#pragma once
// A tracking heap for the debug configuration of the framework: every block
// carries a header (sequence number, size, allocating file and line) and sits
// in one locked list. Checkpoints record the live blocks; a dump since a
// checkpoint lists the blocks allocated after it and still in use: address,
// size and place only, never the contents, which may hold secrets.
//
// Each library that links this keeps its own heap (hidden visibility).

#include <cstddef>
#include <cstdint>
#include <string>

namespace lumero::platform::debug_heap {

// Flags: track allocations (every block is tracked whatever the flags say);
// report the blocks still in use when the process ends.
inline constexpr int ALLOC_MEM_DF = 0x01;
inline constexpr int LEAK_CHECK_DF = 0x20;

// Replaces the flags, returns the previous ones. Setting LEAK_CHECK_DF arms the
// report at exit (registered once, on the first time it is set).
int set_flags(int flags) noexcept;

// Blocks are aligned for any fundamental type. Null when the heap is exhausted.
void* allocate(std::size_t size, const char* file, int line) noexcept;
// A null block does nothing; the block must come from allocate.
void release(void* block) noexcept;

struct state {
  std::uint64_t sequence = 0;  // of the newest block when the state was taken
  std::size_t blocks = 0;      // blocks in use
  std::size_t bytes = 0;       // bytes in use
};

void checkpoint(state& now) noexcept;
// Fills difference with now minus old; true when the two differ.
bool difference(state& difference, const state& old, const state& now) noexcept;

// One line per block allocated after since and still in use, oldest first:
// "{sequence} normal block at 0x..., N bytes long, file:line" ending in LF.
std::string describe_since(const state& since);
// Sends describe_since to the report output.
void dump_since(const state& since) noexcept;
// Sends the blocks still in use to the report output ("Detected memory leaks!" first); none: nothing.
void report_leaks() noexcept;

// Where dumps go: standard error unless a hook is installed; a null hook restores it.
using report_hook = void (*)(const char* text, void* context);
void set_report_hook(report_hook hook, void* context) noexcept;

}  // namespace lumero::platform::debug_heap
