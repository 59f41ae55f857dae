// The emulated process's memory: Unicorn's pages (all mapped read-write-
// execute) and the Windows protection of each page, which the emulator keeps
// itself, with what VirtualQuery reports of each allocation.
#pragma once

#include <unicorn/unicorn.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace hostsim {

// The map of the emulated process.
// The emulator's own area: nothing else may be mapped from here up.
inline constexpr std::uint32_t kSystemAreaBegin = 0x7D000000;
// Handles of the emulated system DLLs (not mapped).
inline constexpr std::uint32_t kSystemModuleBase = 0x7D000000;
inline constexpr std::uint32_t kSystemModuleStride = 0x00100000;
inline constexpr std::uint32_t kStackBase = 0x7F100000;  // lowest address
inline constexpr std::uint32_t kStackSize = 0x00100000;
inline constexpr std::uint32_t kStackTop = kStackBase + kStackSize;
// One small thunk per emulated API; reaching one runs its C++ body.
inline constexpr std::uint32_t kThunkBase = 0x7F800000;
inline constexpr std::uint32_t kThunkAreaSize = 0x00010000;
inline constexpr std::uint32_t kThunkStride = 8;
// x86 helpers (_initterm) and the return address that ends a call.
inline constexpr std::uint32_t kHelperBase = 0x7F810000;
inline constexpr std::uint32_t kMagicReturn = kHelperBase + 0xFF0;
// Data objects of the system DLLs (_iob, __mb_cur_max, ...).
inline constexpr std::uint32_t kDataBase = 0x7F820000;
inline constexpr std::uint32_t kDataSize = 0x00010000;
inline constexpr std::uint32_t kGdtBase = 0x7FFD0000;
inline constexpr std::uint32_t kTebBase = 0x7FFDE000;
inline constexpr std::uint32_t kPebBase = 0x7FFDF000;
inline constexpr std::uint32_t kUserSpaceEnd = 0x7FFF0000;
// Where DLLs go when their preferred base is taken.
inline constexpr std::uint32_t kRelocatedDllBase = 0x10000000;
// The process heap: reserved whole, between the relocated DLLs and the
// preferred bases of MinGW DLLs, and committed as it is used, as a Windows
// process heap grows.
inline constexpr std::uint32_t kHeapBase = 0x40000000;
inline constexpr std::uint32_t kHeapReserve = 0x20000000;  // 512 MiB

// A fault of the emulated program found by an API or the emulator (a bad
// pointer, abort(), an unimplemented API): ends the run with this message.
struct GuestFault : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Who a page belongs to: host pages are the ones whose stores are logged.
enum class Region : std::uint8_t { kNone, kHost, kImage, kStack, kHeap, kSystem };

struct PageEntry {
  std::uint16_t protection = 0;
  Region region = Region::kNone;
};

// One mapping, as VirtualQuery reports it.
struct Allocation {
  std::uint32_t base = 0;
  std::uint32_t size = 0;
  std::uint32_t protection = 0;  // AllocationProtect
  Region region = Region::kNone;
};

class AddressSpace {
 public:
  AddressSpace();
  ~AddressSpace();
  AddressSpace(const AddressSpace&) = delete;
  AddressSpace& operator=(const AddressSpace&) = delete;

  // The engine, for the CPU that runs on this memory.
  uc_engine* engine() const { return uc_; }

  // Maps the pages covering the range (throws std::invalid_argument when
  // Unicorn refuses) and records them as one allocation.
  void Map(std::uint32_t address, std::uint32_t length, std::uint16_t protection, Region region,
           std::uint32_t allocation_protection);
  // Records the pages covering the range as one allocation of region with
  // no access, none of them mapped (MEM_RESERVE); Commit maps a part of it.
  void Reserve(std::uint32_t address, std::uint32_t length, Region region,
               std::uint32_t allocation_protection);
  // Maps reserved pages with protection (throws std::invalid_argument when
  // Unicorn refuses).
  void Commit(std::uint32_t address, std::uint32_t length, std::uint16_t protection);
  // Unmaps the allocation based at address.
  void Unmap(std::uint32_t base);
  PageEntry Page(std::uint32_t address) const;
  // Sets the protection of the pages covering the range, keeping their owner.
  void Protect(std::uint32_t address, std::uint32_t length, std::uint16_t protection);
  bool IsMapped(std::uint32_t address, std::uint32_t length) const;
  bool IsFree(std::uint32_t address, std::uint32_t length) const;
  const Allocation* AllocationAt(std::uint32_t address) const;
  // The first free range of length at a multiple of granularity in
  // [from, to); 0 when there is none.
  std::uint32_t FindFree(std::uint32_t from, std::uint32_t to, std::uint32_t length,
                         std::uint32_t granularity) const;

  // Reads; GuestFault on unmapped memory.
  void Read(std::uint32_t address, void* out, std::uint32_t length) const;
  std::vector<std::uint8_t> Read(std::uint32_t address, std::uint32_t length) const;
  std::uint32_t ReadU32(std::uint32_t address) const;
  std::uint16_t ReadU16(std::uint32_t address) const;
  std::uint8_t ReadU8(std::uint32_t address) const;
  // NUL-terminated; a NULL pointer faults.
  std::string ReadCString(std::uint32_t address, std::size_t max = 1u << 20) const;
  std::u16string ReadWString(std::uint32_t address, std::size_t max = 1u << 20) const;

  // Writes without a protection check or an event (the emulator's own, the
  // loader's, set-up); translated code of the bytes is dropped. GuestFault on
  // unmapped memory.
  void Write(std::uint32_t address, std::span<const std::uint8_t> bytes);
  void WriteU32(std::uint32_t address, std::uint32_t value);

 private:
  void SetPages(std::uint32_t address, std::uint32_t length, PageEntry entry);

  uc_engine* uc_ = nullptr;
  // Two-level page table of the 4 GiB space, 1024 tables of 1024 pages.
  std::array<std::unique_ptr<PageEntry[]>, 1024> page_dir_;
  std::map<std::uint32_t, Allocation> allocations_;  // by base
};

// The number of pages [address, address + length) touches.
std::uint64_t PageCount(std::uint32_t address, std::uint32_t length);

}  // namespace hostsim
