// The block shared by the heap strings: an 8-byte capacity header followed by
// the characters, on the process heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/windows.h"

namespace base {
namespace utility {
namespace heapblock {

constexpr std::size_t kHeaderBytes = sizeof(std::uint64_t);
constexpr std::uint64_t kFirstCapacity = 128;

inline std::uint64_t* HeaderOf(void* text) noexcept {
  return text ? reinterpret_cast<std::uint64_t*>(static_cast<char*>(text) - kHeaderBytes) : nullptr;
}

// The smallest capacity of the series start, 2 start, 4 start... above n; 0 when
// no block of that many characters could exist.
template <class C>
std::uint64_t CapacityAbove(std::uint64_t start, std::size_t n) noexcept {
  constexpr std::uint64_t kMax = (static_cast<std::uint64_t>(PTRDIFF_MAX) - kHeaderBytes) / sizeof(C);
  std::uint64_t capacity = start;
  while (capacity <= n) {
    if (capacity > kMax / 2) return 0;
    capacity *= 2;
  }
  return capacity <= kMax ? capacity : 0;
}

// Makes room for n characters and the terminator in the block behind text.
// Returns the (maybe moved) text pointer; on failure the old one, unchanged.
template <class C>
C* Reserve(C* text, std::size_t n) noexcept {
  const HANDLE heap = ::GetProcessHeap();
  if (!text) {
    const std::uint64_t capacity = CapacityAbove<C>(kFirstCapacity, n);
    if (capacity == 0) return text;
    void* block = ::HeapAlloc(heap, 0, kHeaderBytes + capacity * sizeof(C));
    if (!block) return text;
    *static_cast<std::uint64_t*>(block) = capacity;
    C* fresh = reinterpret_cast<C*>(static_cast<char*>(block) + kHeaderBytes);
    fresh[0] = 0;
    return fresh;
  }
  std::uint64_t* header = HeaderOf(text);
  if (*header > n) return text;
  const std::uint64_t capacity = CapacityAbove<C>(*header, n);
  if (capacity == 0) return text;
  void* block = ::HeapReAlloc(heap, 0, header, kHeaderBytes + capacity * sizeof(C));
  if (!block) return text;
  *static_cast<std::uint64_t*>(block) = capacity;
  return reinterpret_cast<C*>(static_cast<char*>(block) + kHeaderBytes);
}

template <class C>
void Free(C*& text) noexcept {
  if (text) {
    ::HeapFree(::GetProcessHeap(), 0, HeaderOf(text));
    text = nullptr;
  }
}

// A block of the same capacity holding the same text; null when there is none.
template <class C>
C* Duplicate(C* text) noexcept {
  if (!text) return nullptr;
  const std::uint64_t capacity = *HeaderOf(text);
  void* block = ::HeapAlloc(::GetProcessHeap(), 0, kHeaderBytes + capacity * sizeof(C));
  if (!block) return nullptr;
  std::memcpy(block, HeaderOf(text), kHeaderBytes + capacity * sizeof(C));
  return reinterpret_cast<C*>(static_cast<char*>(block) + kHeaderBytes);
}

}  // namespace heapblock
}  // namespace utility
}  // namespace base
