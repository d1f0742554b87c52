/*
 * CMemoryStorage keeps fixed-size, zero-filled chunks in a map keyed by chunk number. GetElement,
 * under the lock, maps an index to a chunk and an offset, adding chunks when needed. PriceList
 * adds a record count on top: Add fills the slot at Count, and At refuses indexes from Count up.
 */
#include "memory_storage.h"

#include <cstring>
#include <new>

#include "vexil/memory/manager.h"

namespace quillon {

CMemoryStorage::CMemoryStorage(int chunkCapacity, std::size_t elementSize)
    : m_elementSize(elementSize), m_chunkCapacity(chunkCapacity < 1 ? 1 : chunkCapacity) {
  // Chunk 0 must exist, because GetElement grows from m_chunks.rbegin() and PriceList takes its
  // first-chunk pointer from element 0.
  if (!AddChunk(0)) throw std::bad_alloc();
}

CMemoryStorage::~CMemoryStorage() {
  for (auto& [number, chunk] : m_chunks) vexil::memory::manager::deallocate(chunk.data, chunk.size);
}

bool CMemoryStorage::AddChunk(int number) noexcept {
  const std::size_t size = static_cast<std::size_t>(m_chunkCapacity) * m_elementSize;
  void* data = nullptr;
  try {
    data = vexil::memory::manager::allocate(size);
    m_chunks.emplace(number, Chunk{data, size});
  } catch (const std::bad_alloc&) {
    // This frees the block when emplace threw after the allocation succeeded.
    vexil::memory::manager::deallocate(data, size);
    return false;
  }
  std::memset(data, 0, size);
  return true;
}

void* CMemoryStorage::GetElement(int index) noexcept {
  if (index < 0) return nullptr;
  Common::CLocker locker(&m_lock, true);
  const int number = index / m_chunkCapacity;
  auto found = m_chunks.find(number);
  while (found == m_chunks.end()) {
    // Chunks are added one at a time after the highest number. For example, with capacity 10,
    // index 25 adds chunks 1 and 2, then lands at position 5 of chunk 2.
    if (!AddChunk(m_chunks.rbegin()->first + 1)) return nullptr;
    found = m_chunks.find(number);
  }
  const std::size_t position = static_cast<std::size_t>(index - number * m_chunkCapacity);
  return static_cast<char*>(found->second.data) + position * m_elementSize;
}

PriceList::PriceList(int capacity)
    : m_storage(std::make_unique<CMemoryStorage>(capacity < 1 ? 10000 : capacity, sizeof(PriceRec))),
      m_firstChunk(static_cast<PriceRec*>(m_storage->GetElement(0))) {}

PriceRec* PriceList::At(int index) noexcept {
  if (index < 0 || index >= m_count) return nullptr;
  return static_cast<PriceRec*>(m_storage->GetElement(index));
}

bool PriceList::Add(const PriceRec& record) noexcept {
  auto* slot = static_cast<PriceRec*>(m_storage->GetElement(m_count));
  if (!slot) return false;
  std::memcpy(slot, &record, sizeof record);
  ++m_count;
  return true;
}

}  // namespace quillon
