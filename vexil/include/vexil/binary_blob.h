#pragma once
// A block of bytes: a pointer and a size, and an allocator type that says who
// owns them.
//   binary_blob<allocator<unsigned char>>       owns n uninitialised bytes from
//                                               the memory manager, given back
//                                               when the blob goes;
//   binary_blob<fake_allocator<unsigned char>>  a view of someone else's bytes,
//                                               releasing nothing.
// A view of a null pointer with a non-zero size is reported as a failed check
// and keeps the values given; its size then says nothing about readable bytes.

#include <cstddef>
#include <type_traits>

#include "vexil/memory/allocator.h"
#include "vexil/memory/fake_allocator.h"
#include "vexil/runtime/check.h"

namespace vexil {

template <typename Alloc>
class binary_blob {
 public:
  using value_type = typename Alloc::value_type;
  static constexpr bool owning = !std::is_same_v<Alloc, fake_allocator<value_type>>;
  using pointer = std::conditional_t<owning, value_type*, const value_type*>;

  // Owning: size bytes, not initialised; a size of 0 allocates nothing.
  explicit binary_blob(std::size_t size)
    requires owning
      : m_data(size ? Alloc().allocate(size) : nullptr), m_size(m_data ? size : 0) {}

  // A view of bytes that outlive it.
  binary_blob(const value_type* blob, std::size_t size) noexcept
    requires(!owning)
      : m_data(blob), m_size(size) {
    VEXIL_CHECK_TEXT(blob || !size, L"blob || !size()", VEXIL_MESSAGE_INVALID_PARAMETER);
  }

  ~binary_blob() {
    if (m_data) Alloc().deallocate(const_cast<value_type*>(m_data), m_size);
  }
  binary_blob(const binary_blob&) = delete;
  binary_blob& operator=(const binary_blob&) = delete;

  pointer data() const noexcept { return m_data; }
  std::size_t size() const noexcept { return m_size; }

 private:
  pointer m_data = nullptr;
  std::size_t m_size = 0;
};

}  // namespace vexil
