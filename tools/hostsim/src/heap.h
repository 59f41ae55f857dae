// The emulated process heap: one first-fit heap behind malloc, HeapAlloc and
// operator new, in a fixed region of the address space.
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
  // Maps the heap's region.
  explicit Heap(AddressSpace& memory);

  // A block of size bytes, zeroed or 0xCD (so that reliance on zeroed memory
  // shows); 0 when the heap is full.
  std::uint32_t Allocate(std::uint32_t size, bool zero);
  // False when address is not a block the heap gave out (or one freed already).
  bool Free(std::uint32_t address);
  const HeapBlock* Find(std::uint32_t address) const;

 private:
  AddressSpace& memory_;
  std::map<std::uint32_t, HeapBlock> used_;
  std::map<std::uint32_t, std::uint32_t> free_;  // address -> size
};

}  // namespace hostsim
