#pragma once
// Price records in memory: a growable array of fixed-size elements kept in
// chunks that never move, so adding never moves earlier elements.

#include <cstddef>
#include <map>
#include <memory>

#include "common/lock.h"
#include "msfl/records.h"

namespace quillon {

class CMemoryStorage {
 public:
  // Allocates chunk 0 (zero-filled); chunkCapacity elements per chunk, at
  // least 1. Throws std::bad_alloc when memory runs out.
  CMemoryStorage(int chunkCapacity, std::size_t elementSize);
  virtual ~CMemoryStorage();
  CMemoryStorage(const CMemoryStorage&) = delete;
  CMemoryStorage& operator=(const CMemoryStorage&) = delete;

  // Element index, adding zero-filled chunks until its chunk exists; null
  // for a negative index or when memory runs out.
  void* GetElement(int index) noexcept;

 private:
  struct Chunk {
    void* data;
    std::size_t size;
  };

  bool AddChunk(int number) noexcept;

  std::map<int, Chunk> m_chunks;
  Common::CLock m_lock;
  std::size_t m_elementSize;
  int m_chunkCapacity;
};

// A list of price records over its own storage.
class PriceList {
 public:
  // Capacity is the number of records per chunk; below 1 it is 10000.
  // Throws std::bad_alloc when memory runs out.
  explicit PriceList(int capacity);

  int Count() const noexcept { return m_count; }
  // Record index below Count(); null otherwise.
  PriceRec* At(int index) noexcept;
  // The records of chunk 0, contiguous: as many as the capacity.
  PriceRec* FirstChunk() noexcept { return m_firstChunk; }
  // Marks the first count records of chunk 0 as in use.
  void SetCount(int count) noexcept { m_count = count; }
  // Copies the record to the end; false when memory runs out.
  bool Add(const PriceRec& record) noexcept;

 private:
  std::unique_ptr<CMemoryStorage> m_storage;
  int m_count = 0;
  PriceRec* m_firstChunk;
};

}  // namespace quillon
