/*
 * The emulated process heap. The constructor reserves the whole heap range, records it as one free
 * run in free_, and commits a first part. Allocate takes the lowest-addressed free run that fits
 * (both maps are ordered by address) and splits it. It calls CommitTo so that committed memory
 * always covers every handed-out block. Free moves a block from used_ back to free_ and joins it
 * with free neighbours at either end.
 */
#include "heap.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "hostsim/hostsim.h"

namespace hostsim {

namespace {

// What is committed first, and the least a growth commits.
constexpr std::uint32_t kFirstCommit = 0x00100000;

}  // namespace

Heap::Heap(AddressSpace& memory) : memory_(memory) {
  memory_.Reserve(kHeapBase, kHeapReserve, Region::kHeap, common::kPageReadWrite);
  free_[kHeapBase] = kHeapReserve;
  CommitTo(kHeapBase + std::uint64_t{kFirstCommit});
}

void Heap::CommitTo(std::uint64_t end) {
  const std::uint64_t needed = end - kHeapBase;
  if (needed <= committed_) return;
  // Doubling keeps the commits (and the emulator's mappings) few.
  std::uint64_t grown =
      std::max<std::uint64_t>({needed, std::uint64_t{committed_} * 2, kFirstCommit});
  // The size is rounded up to 64 KiB and capped at the reservation. For example, with 0x100000
  // committed and 0x100010 needed, the largest of the three is 0x200000, which is already aligned.
  grown = std::min<std::uint64_t>((grown + 0xFFFF) & ~std::uint64_t{0xFFFF}, kHeapReserve);
  memory_.Commit(kHeapBase + committed_, static_cast<std::uint32_t>(grown - committed_),
                 common::kPageReadWrite);
  committed_ = static_cast<std::uint32_t>(grown);
}

std::uint32_t Heap::Allocate(std::uint32_t size, bool zero) {
  if (size > kHeapReserve) return 0;
  // Blocks are 16-byte multiples with a minimum of 16. A size of 0 or 1 gives 16, and 17 gives 32.
  const std::uint32_t block = std::max<std::uint32_t>(16, (size + 15) & ~15u);
  for (auto it = free_.begin(); it != free_.end(); ++it) {
    if (it->second < block) continue;
    const std::uint32_t address = it->first;
    CommitTo(std::uint64_t{address} + block);
    const std::uint32_t rest = it->second - block;
    free_.erase(it);
    if (rest != 0) free_[address + block] = rest;
    used_[address] = {block, size};
    // Only the requested bytes are filled; the padding up to the block size is left as it was.
    memory_.Write(address, std::vector<std::uint8_t>(size, zero ? 0x00 : 0xCD));
    return address;
  }
  return 0;
}

bool Heap::Free(std::uint32_t address) {
  auto it = used_.find(address);
  if (it == used_.end()) return false;
  std::uint32_t start = address;
  std::uint32_t size = it->second.size;
  used_.erase(it);
  // The block is merged first with a free run starting right at its end, then with one ending
  // right at its start.
  auto next = free_.find(start + size);
  if (next != free_.end()) {
    size += next->second;
    free_.erase(next);
  }
  auto after = free_.upper_bound(start);
  if (after != free_.begin()) {
    auto prev = std::prev(after);
    if (prev->first + prev->second == start) {
      start = prev->first;
      size += prev->second;
      free_.erase(prev);
    }
  }
  free_[start] = size;
  return true;
}

const HeapBlock* Heap::Find(std::uint32_t address) const {
  auto it = used_.find(address);
  return it == used_.end() ? nullptr : &it->second;
}

}  // namespace hostsim
