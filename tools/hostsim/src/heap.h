// The emulated process heap: one first-fit heap behind malloc, HeapAlloc and
// operator new. Like a Windows process heap it reserves a large range of the
// address space (kHeapReserve) and commits it as it is used.
#pragma once

#include <cstdint>
#include <map>

#include "address_space.h"

namespace hostsim {

struct HeapBlock {
  std::uint32_t size = 0;       // block size
  std::uint32_t requested = 0;  // as asked
};

class Heap {
 public:
  // Reserves the heap's range and commits its first part.
  explicit Heap(AddressSpace& memory);

  // A block of size bytes, zeroed or 0xCD (so that reliance on zeroed memory
  // shows); 0 when the reserved range has no room for it.
  std::uint32_t Allocate(std::uint32_t size, bool zero);
  // False when address is not a block the heap gave out (or one freed already).
  bool Free(std::uint32_t address);
  const HeapBlock* Find(std::uint32_t address) const;
  // Bytes committed so far, from kHeapBase.
  std::uint32_t committed() const { return committed_; }

 private:
  // Commits the range up to end (and more, so that a growing heap commits
  // seldom).
  void CommitTo(std::uint64_t end);

  AddressSpace& memory_;
  std::uint32_t committed_ = 0;
  std::map<std::uint32_t, HeapBlock> used_;
  std::map<std::uint32_t, std::uint32_t> free_;  // address -> size
};

}  // namespace hostsim
