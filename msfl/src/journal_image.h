// A change's journal, kept at the start of the folder's lock file: for each file the
// change touches, what undoing it takes (the bytes it overwrites or cuts away, its old
// size, the whole of a file it deletes) and what it leaves there, as checksums of what
// it writes, block by block, so that an undoing can tell a file that still holds what
// the change left from one another program has changed since. The journal is cleared
// by overwriting its mark; its header stays behind, saying whether the last change put
// its files on the disk before it returned.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "posix_io.h"

namespace msfl::journal {

using Bytes = std::vector<std::uint8_t>;

// A disk writes a block of this many bytes whole or not at all: a power failure may cut a
// write short between blocks, never inside one.
inline constexpr std::uint64_t kBlock = 512;

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size);
// The checksum of two stretches one after the other, from the checksum of each and the second's size.
std::uint32_t Crc32Joined(std::uint32_t first, std::uint32_t second, std::size_t secondSize);

// Calls fn(from, to) for each part of the write [offset, offset + size) that lies within one
// block of the file and on one side of `split` (where the file ended before: an undoing puts
// back the old bytes below it and cuts what lies above); with `writeSteps`, also within one
// block's length counted from the write's start, since a file system that passes a long write
// on in pieces (a network share's largest write) counts them from there. A write torn either
// way leaves each part holding its old bytes, its new ones or none.
template <typename Fn>
void ForEachPart(std::uint64_t offset, std::uint64_t size, std::uint64_t split, bool writeSteps, Fn&& fn) {
  const std::uint64_t end = offset + size;
  for (std::uint64_t at = offset; at < end;) {
    std::uint64_t to = std::min(end, (at / kBlock + 1) * kBlock);
    if (writeSteps) to = std::min(to, offset + ((at - offset) / kBlock + 1) * kBlock);
    if (at < split && split < to) to = split;
    fn(at, to);
    at = to;
  }
}

// One stretch of a file that the change writes, or cuts away.
struct Range {
  std::uint64_t offset = 0;
  std::uint64_t written = 0;  // bytes the change writes from offset on; 0 for the part a cut takes away
  Bytes old;                  // what was there, as far as the file went
  std::uint32_t sum = 0;      // checksum of what the change writes
  std::vector<std::uint32_t> blockSums;  // of each of its parts (see ForEachPart)
  // Its parts end at the write's own block steps too; journals of earlier versions split them
  // at the file's blocks only.
  bool writeSteps = true;
  Bytes fresh;                // what the change writes, kept for a file it makes
  Bytes mid;                  // what it writes there first, where it writes twice
};

// What undoing one file takes, and what the change leaves in it.
struct FileUndo {
  std::string name;
  bool existed = false;  // there before the change
  bool goes = false;     // deleted by it
  std::uint64_t oldSize = 0;
  std::uint64_t newSize = 0;
  std::vector<Range> ranges;
};

// Writes the journal of a change; `synced`: the change is on the disk when it returns, and
// the journal is synced before anything else changes. The journal's size in *size.
bool Write(const io::File& journal, const std::vector<FileUndo>& undo, bool synced, std::uint64_t* size);
// The journal of a change that was not finished, or none when it is cleared, was cut short
// while being written, or is not one of ours. *size: the journal file's size.
std::optional<std::vector<FileUndo>> Read(const io::File& journal, std::uint64_t* size);
// Invalidates the journal, synced when `sync`. `size` is how large the journal file is
// (at least the last journal written to it).
bool Clear(const io::File& journal, std::uint64_t size, bool sync);
// Whether a journal holds a change that was not finished (a cheap check).
bool Pending(const io::File& journal);
// Whether the last change written to the journal (finished or not) was one that left its
// files to the system's write-back: the disk may hold less than they do.
bool LastNotSynced(const io::File& journal);
// Marks a change that needs no journal and is not synced: LastNotSynced is then true.
bool MarkNotSynced(const io::File& journal);

}  // namespace msfl::journal
