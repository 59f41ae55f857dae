// The host's memory at its fixed addresses, laid out from the layout files
// hostsim reads too.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "common/page_protection.h"
#include "winehost.h"

// The host's low addresses. Under Wine the low address space is not free when
// main starts (heaps, Wine's own DLLs and the NLS files sit between 0x450000 and
// 0x1130000), so the image itself holds them: this uninitialised section is
// put first, at 0x401000, by the linker script CMakeLists.txt makes, and
// reaches past the highest fixed address the plug-ins use below the game's
// data. The image's own code and data follow it.
asm(".section .hostmem,\"bw\"\n"
    ".globl _winehost_low_memory\n"
    "_winehost_low_memory:\n"
    ".space 0xD77000\n"
    ".text\n");
// The asm above defines this symbol with a leading underscore, which is how a 32-bit Windows C
// symbol is spelled, so both names refer to the same start of the section. PrepareHostSection
// checks that it landed at kLowStart.
extern "C" unsigned char winehost_low_memory[];

namespace winehost {
namespace {

constexpr std::uint32_t kPage = 0x1000;
constexpr std::uint32_t kLowStart = 0x401000;
// kLowEnd - kLowStart = 0x1178000 - 0x401000 = 0xD77000, exactly the size the asm reserves, so the
// whole low range lies inside the image's section.
constexpr std::uint32_t kLowEnd = 0x1178000;
// VirtualAlloc reservations start on 64 KiB boundaries, so AllocateAt reserves whole blocks of
// this size.
constexpr std::uint32_t kAllocationGranularity = 0x10000;

// Layout addresses are used directly as pointers in this process, and they all fit in 32 bits.
void* At(std::uint32_t address) { return reinterpret_cast<void*>(address); }

// Sixteen chars hold "0x", eight digits and the terminator, so 0x401000 prints as "0x00401000".
std::string Hex(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(v));
  return text;
}

// Only the layout line is named here; LayOutHost in main.cpp puts the file name in front.
[[noreturn]] void Fail(const host_common::LayoutEntry& e, const std::string& what) {
  throw std::runtime_error("line " + std::to_string(e.line) + ": " + what);
}

// Pages above the image: reserved in allocation-granularity blocks at their
// own addresses (where nothing else may be), then committed.
void AllocateAt(const host_common::LayoutEntry& e, std::uint32_t first, std::uint32_t end) {
  // The loop starts at the 64 KiB block that holds first and stops after the block that holds end
  // - 1. For first 0x1234000 and end 0x1256000 it reserves 0x1230000, 0x1240000 and 0x1250000.
  for (std::uint32_t block = first & ~(kAllocationGranularity - 1); block < end;
       block += kAllocationGranularity) {
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(At(block), &info, sizeof info) == 0) Fail(e, "cannot query " + Hex(block));
    // Skipping a block that is not free lets two regions share one 64 KiB block: the second region
    // finds it already reserved.
    if (info.State != MEM_FREE) continue;  // reserved for an earlier region
    // The reservation must come back at exactly the asked address, since the layout's addresses
    // are fixed.
    if (VirtualAlloc(At(block), kAllocationGranularity, MEM_RESERVE, PAGE_NOACCESS) != At(block))
      Fail(e, "cannot reserve " + Hex(block) + " (error " + std::to_string(GetLastError()) + ")");
  }
  // Only [first, end) is committed, so the rest of a block stays reserved and inaccessible. The
  // pages start read-write so that Map can fill them before it sets their final protection.
  if (VirtualAlloc(At(first), end - first, MEM_COMMIT, PAGE_READWRITE) != At(first))
    Fail(e, "cannot commit " + Hex(first) + " (error " + std::to_string(GetLastError()) + ")");
}

void Map(const host_common::LayoutEntry& e, std::vector<Region>& regions) {
  // Whole pages, as hostsim's MapHost maps them.
  const std::uint32_t first = e.address & ~(kPage - 1);
  // The sum is done in 64 bits so that a range near the top of the address space cannot wrap
  // around to a small end.
  const std::uint64_t end64 =
      (std::uint64_t{e.address} + e.length + kPage - 1) & ~std::uint64_t{kPage - 1};
  if (end64 > 0x7FFF0000) Fail(e, "beyond the 32-bit user address space");
  const auto end = static_cast<std::uint32_t>(end64);
  // These are half-open intervals checked against every earlier region. Because the same vector is
  // passed for each layout file, a region also conflicts with regions from earlier files.
  for (const Region& r : regions)
    if (first < r.address + r.length && r.address < end) Fail(e, "overlaps " + Hex(r.address));
  DWORD previous = 0;
  // Pages in the low range already exist inside the image's section and only need opening. A range
  // that starts below kLowStart, or that crosses kLowEnd, reaches the failure branch.
  if (first >= kLowStart && end <= kLowEnd) {
    if (!RawProtect(At(first), end - first, PAGE_READWRITE, &previous))
      Fail(e, "cannot open " + Hex(first) + " in the image");
  } else if (first >= kLowEnd) {
    AllocateAt(e, first, end);
  } else {
    Fail(e, Hex(first) + "-" + Hex(end) + " is neither inside " + Hex(kLowStart) + "-" +
                Hex(kLowEnd) + " nor above it");
  }
  // The fill covers the whole rounded pages, including the slack before address and after address
  // + length.
  std::memset(At(first), e.fill, end - first);
  // The final protection is set only after the fill, so read-only or no-access regions can still
  // be filled.
  if (!RawProtect(At(first), end - first, e.protection, &previous))
    Fail(e, "protection " + Hex(e.protection) + " refused (error " +
                std::to_string(GetLastError()) + ")");
  // The rounded range is stored, so later overlap checks, snapshots and protection runs all work
  // in whole pages.
  regions.push_back({first, end - first, e.protection});
}

}  // namespace

BOOL RawProtect(void* address, SIZE_T length, DWORD protection, DWORD* previous) {
  return VirtualProtectEx(GetCurrentProcess(), address, length, protection, previous);
}

void PrepareHostSection() {
  if (winehost_low_memory != At(kLowStart))
    throw std::runtime_error("the image's host section is at " +
                             Hex(reinterpret_cast<std::uint32_t>(winehost_low_memory)) +
                             ", not at " + Hex(kLowStart) + ": linked without winehost.ld?");
  DWORD previous = 0;
  // Only the pages that Map later opens become usable. Touching any other low host address faults.
  if (!RawProtect(At(kLowStart), kLowEnd - kLowStart, PAGE_NOACCESS, &previous))
    throw std::runtime_error("cannot protect the image's host section");
}

// All maps run before any routine or byte entry. This lets an earlier line place bytes in a region
// that a later line of the same file maps.
void ApplyLayout(const host_common::Layout& layout, std::vector<Region>& regions) {
  for (const host_common::LayoutEntry& e : layout.entries)
    if (e.kind == host_common::LayoutEntry::kMap) Map(e, regions);
  for (const host_common::LayoutEntry& e : layout.entries) {
    switch (e.kind) {
      case host_common::LayoutEntry::kMap:
        break;
      case host_common::LayoutEntry::kRoutine:
        PlaceRoutine(e.address, e.value, e.pop);
        break;
      case host_common::LayoutEntry::kBytes:
        WriteHost(e.address, e.bytes);
        break;
      case host_common::LayoutEntry::kWatch:
        // Fail throws, so this case never falls out of the switch.
        Fail(e, "watch is not supported under Wine (it would need the routine's code moved)");
    }
  }
}

void WriteHost(std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
  // Page by page: one VirtualProtect over pages of different protections
  // would report only the first page's.
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::uint32_t at = address + static_cast<std::uint32_t>(done);
    // n runs to the end of the current page. Writing 0x30 bytes at 0x401FF0 takes 0x10 bytes
    // first, then 0x20 bytes at 0x402000.
    const std::size_t n = std::min<std::size_t>(bytes.size() - done, kPage - (at & (kPage - 1)));
    DWORD previous = 0;
    // Execute-read-write makes the page writable whatever it was before, and leaves it runnable if
    // it holds code.
    if (!RawProtect(At(at), n, PAGE_EXECUTE_READWRITE, &previous))
      throw std::runtime_error("cannot write at " + Hex(at) + " (error " +
                               std::to_string(GetLastError()) + ")");
    std::memcpy(At(at), bytes.data() + done, n);
    // The bytes may be code that a later call runs, so the instruction cache is flushed.
    FlushInstructionCache(GetCurrentProcess(), At(at), n);
    // This puts back the page's earlier protection. Its result is not checked.
    RawProtect(At(at), n, previous, &previous);
    done += n;
  }
}

Snapshot TakeSnapshot(const std::vector<Region>& regions) {
  Snapshot s;
  for (const Region& r : regions) {
    std::vector<std::uint8_t> bytes(r.length);
    // Every region is a whole number of pages, so copying kPage bytes at each step stays inside
    // bytes.
    for (std::uint32_t offset = 0; offset < r.length; offset += kPage) {
      MEMORY_BASIC_INFORMATION info{};
      VirtualQuery(At(r.address + offset), &info, sizeof info);
      DWORD previous = 0;
      // No-access and other unreadable pages are made readable only for the copy and restored
      // right after. RawProtect is used so the snapshot adds nothing to ApiEvents.
      const bool lift = !common::IsReadableProtection(info.Protect);
      if (lift) RawProtect(At(r.address + offset), kPage, PAGE_READONLY, &previous);
      std::memcpy(bytes.data() + offset, At(r.address + offset), kPage);
      if (lift) RawProtect(At(r.address + offset), kPage, previous, &previous);
    }
    s.bytes.push_back(std::move(bytes));
  }
  return s;
}

// Both snapshots must come from the same regions vector, so bytes[i] has regions[i].length bytes.
std::vector<ChangedRun> Changes(const std::vector<Region>& regions, const Snapshot& before,
                                const Snapshot& after) {
  std::vector<ChangedRun> runs;
  for (std::size_t i = 0; i < regions.size(); ++i) {
    bool in_run = false;
    // Any byte that is equal in both snapshots ends a run. If bytes 3, 4 and 6 differ, the result
    // is a 2-byte run at address + 3 and a 1-byte run at address + 6.
    for (std::uint32_t k = 0; k < regions[i].length; ++k) {
      if (before.bytes[i][k] == after.bytes[i][k]) {
        in_run = false;
        continue;
      }
      if (!in_run) runs.push_back({regions[i].address + k, {}});
      runs.back().bytes.push_back(after.bytes[i][k]);
      in_run = true;
    }
  }
  return runs;
}

std::vector<ProtectionRun> Protections(const std::vector<Region>& regions) {
  std::vector<ProtectionRun> runs;
  for (const Region& r : regions) {
    bool first = true;
    for (std::uint32_t offset = 0; offset < r.length; offset += kPage) {
      MEMORY_BASIC_INFORMATION info{};
      VirtualQuery(At(r.address + offset), &info, sizeof info);
      // MEM_IMAGE marks pages inside winehost's own host section. Regions above kLowEnd are
      // private allocations.
      const bool image = info.Type == MEM_IMAGE;
      // Consecutive pages merge while both protection and image flag match. The first page of each
      // region always opens a new run, so a run never spans two regions, even adjacent ones.
      if (!first && runs.back().protection == info.Protect && runs.back().image == image) {
        runs.back().length += kPage;
      } else {
        runs.push_back({r.address + offset, kPage, info.Protect, image});
      }
      first = false;
    }
  }
  return runs;
}

}  // namespace winehost
