/*
 * Keeps the emulated process's memory in two layers: Unicorn's own mappings, each made with every
 * access allowed, and a two-level table holding each 4 KiB page's Windows protection and owning
 * region, plus a map of allocations by base for VirtualQuery-style lookups. Map sets both layers
 * at once, while Reserve only marks pages as taken so that IsFree refuses them, and Commit later
 * maps part of such a range into Unicorn, keeping the region Reserve recorded. Reads and writes
 * check the page table before going to Unicorn and throw GuestFault on unmapped bytes, so a bad
 * guest pointer ends the run with a message. Writes outside the heap and stack also drop Unicorn's
 * translated code for the bytes.
 */
#include "address_space.h"

#include <algorithm>

#include "common/little_endian.h"
#include "common/text.h"
#include "hostsim/hostsim.h"

namespace hostsim {
namespace {

using common::Hex;
using common::Hex8;

std::uint32_t PageOf(std::uint32_t address) { return address & ~(kPageSize - 1); }

[[noreturn]] void Unmapped(const char* what, std::uint32_t address, std::uint32_t length) {
  throw GuestFault(std::string(what) + " unmapped memory at " + Hex8(address) + " (" +
                   std::to_string(length) + " bytes)");
}

}  // namespace

// Counts in 64 bits so a range ending at the top of the address space does not wrap; e.g. address
// 0x1FFF, length 2 gives first page 1, last page 2, so 2 pages, and length 0 gives 0.
std::uint64_t PageCount(std::uint32_t address, std::uint32_t length) {
  if (length == 0) return 0;
  const std::uint64_t first = address / kPageSize;
  const std::uint64_t last = (std::uint64_t{address} + length - 1) / kPageSize;
  return last - first + 1;
}

AddressSpace::AddressSpace() {
  if (uc_open(UC_ARCH_X86, UC_MODE_32, &uc_) != UC_ERR_OK)
    throw std::runtime_error("uc_open failed");
}

AddressSpace::~AddressSpace() {
  if (uc_ != nullptr) uc_close(uc_);
}

void AddressSpace::SetPages(std::uint32_t address, std::uint32_t length, PageEntry entry) {
  std::uint32_t page = PageOf(address);
  for (std::uint64_t n = PageCount(address, length); n > 0; --n, page += kPageSize) {
    // The top 10 bits pick a table, created on first use with every entry defaulted to region
    // kNone, and the next 10 pick the entry; page 0x0082A000 lands in table 2, entry 0x2A.
    auto& table = page_dir_[page >> 22];
    if (!table) table = std::make_unique<PageEntry[]>(1024);
    table[(page >> 12) & 0x3FF] = entry;
  }
}

PageEntry AddressSpace::Page(std::uint32_t address) const {
  const auto& table = page_dir_[address >> 22];
  // A table never created means every page of its 4 MiB is unmapped, reported as a default entry.
  if (!table) return {};
  return table[(address >> 12) & 0x3FF];
}

void AddressSpace::Protect(std::uint32_t address, std::uint32_t length, std::uint16_t protection) {
  std::uint32_t page = PageOf(address);
  for (std::uint64_t n = PageCount(address, length); n > 0; --n, page += kPageSize)
    SetPages(page, 1, {protection, Page(page).region});
}

bool AddressSpace::IsMapped(std::uint32_t address, std::uint32_t length) const {
  std::uint32_t page = PageOf(address);
  for (std::uint64_t n = PageCount(address, length); n > 0; --n, page += kPageSize)
    if (Page(page).region == Region::kNone) return false;
  return true;
}

bool AddressSpace::IsFree(std::uint32_t address, std::uint32_t length) const {
  // Refuses a range running past 4 GiB before the page walk, whose 32-bit page counter would
  // otherwise wrap to low pages.
  if (std::uint64_t{address} + length > 0x100000000ull) return false;
  std::uint32_t page = PageOf(address);
  for (std::uint64_t n = PageCount(address, length); n > 0; --n, page += kPageSize)
    if (Page(page).region != Region::kNone) return false;
  return true;
}

void AddressSpace::Map(std::uint32_t address, std::uint32_t length, std::uint16_t protection,
                       Region region, std::uint32_t allocation_protection) {
  const std::uint32_t base = PageOf(address);
  const auto size = static_cast<std::uint32_t>(PageCount(address, length) * kPageSize);
  // A reserved range is not mapped in Unicorn yet, but taken all the same.
  if (!IsFree(base, size) || uc_mem_map(uc_, base, size, UC_PROT_ALL) != UC_ERR_OK)
    throw std::invalid_argument("cannot map " + Hex(base) + " + " + Hex(size));
  // The page table and the allocation record change only after Unicorn has accepted the mapping,
  // so a failed Map leaves no trace.
  SetPages(base, size, {protection, region});
  allocations_[base] = {base, size, allocation_protection, region};
}

void AddressSpace::Reserve(std::uint32_t address, std::uint32_t length, Region region,
                           std::uint32_t allocation_protection) {
  const std::uint32_t base = PageOf(address);
  const auto size = static_cast<std::uint32_t>(PageCount(address, length) * kPageSize);
  // Protection 0 with no Unicorn mapping: IsFree now refuses these pages, yet their region is set,
  // so IsMapped accepts them.
  SetPages(base, size, {0, region});
  allocations_[base] = {base, size, allocation_protection, region};
}

void AddressSpace::Commit(std::uint32_t address, std::uint32_t length, std::uint16_t protection) {
  const std::uint32_t base = PageOf(address);
  const auto size = static_cast<std::uint32_t>(PageCount(address, length) * kPageSize);
  if (uc_mem_map(uc_, base, size, UC_PROT_ALL) != UC_ERR_OK)
    throw std::invalid_argument("cannot commit " + Hex(base) + " + " + Hex(size));
  // The region comes from the first page, the one Reserve recorded for the whole range.
  SetPages(base, size, {protection, Page(base).region});
}

void AddressSpace::Unmap(std::uint32_t base) {
  auto it = allocations_.find(base);
  // An address that is not exactly an allocation's base is ignored.
  if (it == allocations_.end()) return;
  uc_mem_unmap(uc_, it->second.base, it->second.size);
  SetPages(it->second.base, it->second.size, {});
  allocations_.erase(it);
}

const Allocation* AddressSpace::AllocationAt(std::uint32_t address) const {
  // upper_bound then one step back finds the last allocation starting at or below address; the
  // unsigned difference rejects addresses past its end, e.g. base 0x40000000, size 0x2000 holds
  // 0x40001FFF but not 0x40002000.
  auto it = allocations_.upper_bound(address);
  if (it == allocations_.begin()) return nullptr;
  --it;
  if (address - it->second.base < it->second.size) return &it->second;
  return nullptr;
}

std::uint32_t AddressSpace::FindFree(std::uint32_t from, std::uint32_t to, std::uint32_t length,
                                     std::uint32_t granularity) const {
  // Rounds from up to the granularity in 64 bits, so from 0x10001234 with granularity 0x10000
  // starts at 0x10010000; the result 0 doubles as not found, so address 0 itself is never
  // returned.
  for (std::uint64_t a = (from + granularity - 1) / granularity * granularity; a + length <= to;
       a += granularity) {
    if (IsFree(static_cast<std::uint32_t>(a), length)) return static_cast<std::uint32_t>(a);
  }
  return 0;
}

void AddressSpace::Read(std::uint32_t address, void* out, std::uint32_t length) const {
  if (length == 0) return;
  // The page-table check comes first, then Unicorn's; reserved but uncommitted pages pass the
  // first and fault on the second.
  if (!IsMapped(address, length) || uc_mem_read(uc_, address, out, length) != UC_ERR_OK)
    Unmapped("read of", address, length);
}

std::vector<std::uint8_t> AddressSpace::Read(std::uint32_t address, std::uint32_t length) const {
  // A wild length from the program faults before anything is allocated.
  if (!IsMapped(address, length)) Unmapped("read of", address, length);
  std::vector<std::uint8_t> bytes(length);
  Read(address, bytes.data(), length);
  return bytes;
}

std::uint32_t AddressSpace::ReadU32(std::uint32_t address) const {
  std::uint8_t b[4];
  Read(address, b, 4);
  return common::LoadLe32(b);
}

std::uint16_t AddressSpace::ReadU16(std::uint32_t address) const {
  std::uint8_t b[2];
  Read(address, b, 2);
  return common::LoadLe16(b);
}

std::uint8_t AddressSpace::ReadU8(std::uint32_t address) const {
  std::uint8_t v;
  Read(address, &v, 1);
  return v;
}

std::string AddressSpace::ReadCString(std::uint32_t address, std::size_t max) const {
  if (address == 0) throw GuestFault("read of a string through a NULL pointer");
  std::string out;
  char chunk[256];
  while (out.size() < max) {
    // Never read past the current page in one go: the next may be unmapped.
    const std::uint32_t n = std::min<std::uint32_t>(sizeof chunk, kPageSize - (address & 0xFFF));
    Read(address, chunk, n);
    for (std::uint32_t i = 0; i < n && out.size() < max; ++i) {
      if (chunk[i] == 0) return out;
      out.push_back(chunk[i]);
    }
    address += n;
  }
  return out;
}

std::u16string AddressSpace::ReadWString(std::uint32_t address, std::size_t max) const {
  if (address == 0) throw GuestFault("read of a string through a NULL pointer");
  std::u16string out;
  while (out.size() < max) {
    // One unit per read, so only memory up to the terminator is touched; after max units they are
    // returned as they are.
    const char16_t c = ReadU16(address);
    if (c == 0) return out;
    out.push_back(c);
    address += 2;
  }
  return out;
}

void AddressSpace::Write(std::uint32_t address, std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  const auto n = static_cast<std::uint32_t>(bytes.size());
  if (!IsMapped(address, n) || uc_mem_write(uc_, address, bytes.data(), n) != UC_ERR_OK)
    throw GuestFault("write to unmapped memory at " + Hex8(address));
  // Translated code of these bytes is stale now; the heap and the stack never
  // hold code, so they skip the flush.
  const Region r = Page(address).region;
  if (r != Region::kHeap && r != Region::kStack) uc_ctl_remove_cache(uc_, address, address + n);
}

void AddressSpace::WriteU32(std::uint32_t address, std::uint32_t value) {
  std::uint8_t bytes[4];
  common::StoreLe32(bytes, value);
  Write(address, bytes);
}

}  // namespace hostsim
