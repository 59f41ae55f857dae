// KERNEL32.dll (stdcall: the callee pops its arguments): memory protection
// with Windows semantics, module lookup, TLS, the heap, files, and quiet
// stand-ins for synchronisation in a single-threaded process.
#include <algorithm>
#include <array>

#include "api_util.h"

namespace hostsim {
namespace {

constexpr std::uint32_t kMemCommit = 0x1000;
constexpr std::uint32_t kMemReserve = 0x2000;
constexpr std::uint32_t kMemDecommit = 0x4000;
constexpr std::uint32_t kMemRelease = 0x8000;
constexpr std::uint32_t kMemFree = 0x10000;
constexpr std::uint32_t kMemPrivate = 0x20000;
constexpr std::uint32_t kMemImage = 0x1000000;
constexpr std::uint32_t kInvalidHandle = 0xFFFFFFFF;
constexpr std::uint32_t kStdInput = 0x03, kStdOutput = 0x07, kStdError = 0x0B;

// A protection VirtualProtect accepts: exactly one base value, plus the
// GUARD / NOCACHE / WRITECOMBINE modifiers.
bool ValidProtection(std::uint32_t protection) {
  if ((protection & ~0x7FFu) != 0) return false;
  const std::uint32_t base = protection & 0xFF;
  return base != 0 && (base & (base - 1)) == 0;
}

std::uint32_t Fail(ApiCall& c, std::uint32_t error, std::uint32_t result = 0) {
  c.p.SetLastError(error);
  return result;
}

std::uint32_t True(ApiCall&) { return 1; }
std::uint32_t Zero(ApiCall&) { return 0; }
std::uint32_t FirstArg(ApiCall& c) { return c.Arg(0); }

[[noreturn]] void Fault(const ApiCall& c, const std::string& what) {
  throw GuestFault(c.Name() + ": " + what + " (called from " + Hex8(c.ReturnAddress()) + ")");
}

// ---- Memory ---------------------------------------------------------------

// True when [address, address + length) shares a byte with one of ranges.
bool TouchesRefusedRange(const std::vector<AddressRange>& ranges, std::uint32_t address,
                         std::uint32_t length) {
  const std::uint64_t end = std::uint64_t{address} + length;
  for (const AddressRange& r : ranges)
    if (r.length != 0 && address < std::uint64_t{r.address} + r.length && r.address < end)
      return true;
  return false;
}

// The arguments start at first: VirtualProtectEx has the process handle
// before them.
std::uint32_t ProtectImpl(ApiCall& c, int first) {
  Process::Impl& p = c.p;
  const std::uint32_t address = c.Arg(first), length = c.Arg(first + 1),
                      protection = c.Arg(first + 2), old_out = c.Arg(first + 3);
  Event e;
  e.type = EventType::kProtect;
  e.address = address;
  e.length = length;
  e.protection = protection;
  e.from = c.ReturnAddress();
  std::uint32_t error = 0;
  if (!ValidProtection(protection) || length == 0) {
    error = kErrorInvalidParameter;
  } else if (std::uint64_t{address} + length > kUserSpaceEnd || !p.RangeMapped(address, length)) {
    error = kErrorInvalidAddress;  // any unmapped page refuses the whole call
  } else if (TouchesRefusedRange(p.config.protect_refused, address, length)) {
    error = kErrorAccessDenied;
  } else if (old_out == 0 || !p.RangeMapped(old_out, 4) ||
             !IsWritableProtection(p.Page(old_out).protection)) {
    error = kErrorNoAccess;  // the out-parameter is probed before anything changes
  }
  if (error != 0) {
    p.AddEvent(std::move(e));
    return Fail(c, error);
  }
  // The previous protection reported is the first page's; every page changes.
  e.previous = p.Page(address).protection;
  e.ok = true;
  const std::uint32_t first_page = address & ~(kPageSize - 1);
  const std::uint32_t pages = (address + length - 1 - first_page) / kPageSize + 1;
  for (std::uint32_t i = 0; i < pages; ++i) {
    const std::uint32_t page = first_page + i * kPageSize;
    p.SetPages(page, 1, static_cast<std::uint16_t>(protection), p.Page(page).region);
  }
  p.AddEvent(e);
  WriteU32(c, old_out, e.previous);
  return 1;
}

std::uint32_t VirtualProtect(ApiCall& c) { return ProtectImpl(c, 0); }

std::uint32_t VirtualProtectEx(ApiCall& c) {
  if (c.Arg(0) != 0xFFFFFFFF) Fault(c, "only the current process (-1) is emulated");
  return ProtectImpl(c, 1);
}

std::uint32_t VirtualQuery(ApiCall& c) {
  Process::Impl& p = c.p;
  const std::uint32_t address = c.Arg(0), out = c.Arg(1), size = c.Arg(2);
  if (size < 28) return Fail(c, kErrorBadLength);
  if (address >= kUserSpaceEnd) return Fail(c, kErrorInvalidParameter);
  const std::uint32_t page = address & ~(kPageSize - 1);
  std::array<std::uint32_t, 7> mbi{};  // MEMORY_BASIC_INFORMATION
  mbi[0] = page;
  if (const Allocation* a = p.AllocationAt(page)) {
    const std::uint16_t protection = p.Page(page).protection;
    std::uint32_t end = page;
    while (end - a->base < a->size && p.Page(end).protection == protection) end += kPageSize;
    mbi[1] = a->base;
    mbi[2] = a->protection;
    mbi[3] = end - page;
    mbi[4] = kMemCommit;
    mbi[5] = protection;
    mbi[6] = a->region == Region::kImage || a->region == Region::kHost ? kMemImage : kMemPrivate;
  } else {
    std::uint32_t end = page;
    while (end < kUserSpaceEnd && p.Page(end).region == Region::kNone) end += kPageSize;
    mbi[3] = end - page;
    mbi[4] = kMemFree;
    mbi[5] = kPageNoAccess;
  }
  WriteBytes(c, out, {reinterpret_cast<const std::uint8_t*>(mbi.data()), 28});
  return 28;
}

std::uint32_t VirtualAlloc(ApiCall& c) {
  Process::Impl& p = c.p;
  std::uint32_t address = c.Arg(0);
  const std::uint32_t size = c.Arg(1), type = c.Arg(2), protection = c.Arg(3);
  if (size == 0 || !ValidProtection(protection) || (type & (kMemCommit | kMemReserve)) == 0)
    return Fail(c, kErrorInvalidParameter);
  const std::uint16_t effective =
      (type & kMemCommit) != 0 ? static_cast<std::uint16_t>(protection) : kPageNoAccess;
  if (address != 0) {
    const Allocation* a = p.AllocationAt(address);
    if (a != nullptr && a->region == Region::kVirtual && (type & kMemCommit) != 0 &&
        p.RangeMapped(address, size)) {
      p.SetPages(address, size, effective, Region::kVirtual);  // commit within a reservation
      return address & ~(kPageSize - 1);
    }
    address &= ~0xFFFFu;
    if (!p.RangeFree(address, size) || address + size > kSystemAreaBegin)
      return Fail(c, kErrorInvalidAddress);
  } else {
    address = p.FindFreeRange(kVirtualAllocBase, kVirtualAllocEnd, size, 0x10000);
    if (address == 0) return Fail(c, kErrorNotEnoughMemory);
  }
  p.MapRegion(address, size, effective, Region::kVirtual, protection);
  return address;
}

std::uint32_t VirtualFree(ApiCall& c) {
  Process::Impl& p = c.p;
  const std::uint32_t address = c.Arg(0), size = c.Arg(1), type = c.Arg(2);
  const Allocation* a = p.AllocationAt(address);
  if (a == nullptr || a->region != Region::kVirtual) return Fail(c, kErrorInvalidAddress);
  if (type == kMemRelease) {
    if (a->base != address || size != 0) return Fail(c, kErrorInvalidParameter);
    p.UnmapRegion(address);
    return 1;
  }
  if (type == kMemDecommit) {
    p.SetPages(address, size == 0 ? a->size : size, kPageNoAccess, Region::kVirtual);
    return 1;
  }
  return Fail(c, kErrorInvalidParameter);
}

std::uint32_t FlushInstructionCache(ApiCall& c) {
  if (c.Arg(1) != 0 && c.Arg(2) != 0) uc_ctl_remove_cache(c.p.uc, c.Arg(1), c.Arg(1) + c.Arg(2));
  return 1;
}

// ---- Heap -----------------------------------------------------------------

constexpr std::uint32_t kHeapZeroMemory = 0x08;

std::uint32_t HeapAllocApi(ApiCall& c) {
  const std::uint32_t address = c.p.HeapAlloc(c.Arg(2), (c.Arg(1) & kHeapZeroMemory) != 0);
  if (address == 0) c.p.SetLastError(kErrorNotEnoughMemory);
  return address;
}

std::uint32_t FreeBlock(ApiCall& c, std::uint32_t address) {
  if (address != 0 && !c.p.HeapFree(address))
    Fault(c, "free of " + Hex8(address) + ", which the heap did not give out (or freed already)");
  return 1;
}

std::uint32_t HeapFreeApi(ApiCall& c) { return FreeBlock(c, c.Arg(2)); }

std::uint32_t HeapReAllocApi(ApiCall& c) {
  const std::uint32_t address = c.Arg(2), size = c.Arg(3);
  const HeapBlock* old = c.p.HeapFind(address);
  if (old == nullptr) Fault(c, "HeapReAlloc of " + Hex8(address) + ", not a heap block");
  const std::uint32_t keep = std::min(old->requested, size);
  const std::uint32_t fresh = c.p.HeapAlloc(size, (c.Arg(1) & kHeapZeroMemory) != 0);
  if (fresh == 0) return Fail(c, kErrorNotEnoughMemory);
  c.p.Poke(fresh, c.p.Read(address, keep));
  c.p.HeapFree(address);
  return fresh;
}

std::uint32_t HeapSizeApi(ApiCall& c) {
  const HeapBlock* b = c.p.HeapFind(c.Arg(2));
  return b == nullptr ? 0xFFFFFFFF : b->requested;
}

std::uint32_t ProcessHeap(ApiCall&) { return kHeapBase; }

std::uint32_t LocalAlloc(ApiCall& c) { return c.p.HeapAlloc(c.Arg(1), (c.Arg(0) & 0x40) != 0); }
std::uint32_t LocalFree(ApiCall& c) {
  FreeBlock(c, c.Arg(0));
  return 0;
}

// ---- Modules --------------------------------------------------------------

bool ModulePathFails(Process::Impl& p) {
  const int n = ++p.module_path_calls;
  return (p.config.module_path_fails_from > 0 && n >= p.config.module_path_fails_from) ||
         p.config.module_path_failing_calls.count(n) != 0;
}

// Vista and later: a path that does not fit is cut to size - 1 units plus the
// terminator, and the result is size with ERROR_INSUFFICIENT_BUFFER.
std::uint32_t ModuleFileName(ApiCall& c, bool wide) {
  Process::Impl& p = c.p;
  const std::uint32_t buffer = c.Arg(1), size = c.Arg(2);
  if (ModulePathFails(p)) return Fail(c, kErrorNotEnoughMemory);
  bool found = false;
  const std::string path = p.ModulePath(c.Arg(0), &found);
  if (!found) return Fail(c, kErrorModNotFound);
  if (size == 0) return Fail(c, kErrorInsufficientBuffer);
  const std::u16string w = Utf8ToUtf16(path);
  const std::uint32_t length = static_cast<std::uint32_t>(wide ? w.size() : Utf16ToAnsi(w).size());
  if (wide)
    WriteWStringCapped(c, buffer, w, size);
  else
    WriteCStringCapped(c, buffer, Utf16ToAnsi(w), size);
  if (length >= size) return Fail(c, kErrorInsufficientBuffer, size);
  return length;
}

std::uint32_t GetModuleFileNameW(ApiCall& c) { return ModuleFileName(c, true); }
std::uint32_t GetModuleFileNameA(ApiCall& c) { return ModuleFileName(c, false); }

std::uint32_t ModuleHandleByName(ApiCall& c, const std::string& name) {
  Process::Impl& p = c.p;
  if (ModuleRecord* m = p.FindModuleByName(name)) return m->info.base;
  if (auto h = p.SystemModuleHandle(name)) return *h;
  return Fail(c, kErrorModNotFound);
}

std::uint32_t GetModuleHandleA(ApiCall& c) {
  if (c.Arg(0) == 0) return c.p.config.exe_base;
  return ModuleHandleByName(c, ArgString(c, 0));
}

std::uint32_t GetModuleHandleW(ApiCall& c) {
  if (c.Arg(0) == 0) return c.p.config.exe_base;
  return ModuleHandleByName(c, Utf16ToUtf8(ArgWString(c, 0)));
}

constexpr std::uint32_t kFromAddress = 0x4;

std::uint32_t ModuleHandleEx(ApiCall& c, bool wide) {
  Process::Impl& p = c.p;
  const std::uint32_t flags = c.Arg(0), name = c.Arg(1), out = c.Arg(2);
  if (out == 0) return Fail(c, kErrorInvalidParameter);
  std::uint32_t handle = 0;
  if (flags & kFromAddress) {
    if (const ModuleRecord* m = p.ModuleContaining(name))
      handle = m->info.base;
    else if (p.Page(name).region == Region::kHost)
      handle = p.config.exe_base;
  } else if (name == 0) {
    handle = p.config.exe_base;
  } else {
    const std::string n = wide ? Utf16ToUtf8(ArgWString(c, 1)) : ArgString(c, 1);
    if (ModuleRecord* m = p.FindModuleByName(n))
      handle = m->info.base;
    else if (auto h = p.SystemModuleHandle(n))
      handle = *h;
  }
  WriteU32(c, out, handle);
  if (handle == 0) return Fail(c, kErrorModNotFound);
  return 1;
}

std::uint32_t GetModuleHandleExA(ApiCall& c) { return ModuleHandleEx(c, false); }
std::uint32_t GetModuleHandleExW(ApiCall& c) { return ModuleHandleEx(c, true); }

std::uint32_t GetProcAddress(ApiCall& c) {
  Process::Impl& p = c.p;
  const std::uint32_t handle = c.Arg(0), name = c.Arg(1);
  const bool by_ordinal = name < 0x10000;
  const std::string symbol = by_ordinal ? "#" + std::to_string(name) : ArgString(c, 1);
  if (ModuleRecord* m = p.FindModule(handle)) {
    const pe::Export* e = by_ordinal ? m->image.FindExport(name) : m->image.FindExport(symbol);
    if (e != nullptr && !e->forwarder.empty()) {
      const auto dot = e->forwarder.find('.');
      if (std::uint32_t a = p.ResolveSystemImport(e->forwarder.substr(0, dot) + ".dll",
                                                  e->forwarder.substr(dot + 1), false))
        return a;
    } else if (e != nullptr) {
      return m->info.base + e->rva;
    }
    return Fail(c, kErrorProcNotFound);
  }
  const std::string system = p.SystemModuleName(handle);
  if (system.empty())
    return Fail(c, handle == p.config.exe_base ? kErrorProcNotFound : kErrorModNotFound);
  if (by_ordinal) return Fail(c, kErrorProcNotFound);
  // Only what the emulator implements: a program probing for an optional
  // function must see that it is missing.
  if (std::uint32_t a = p.ResolveSystemImport(system, symbol, false)) return a;
  return Fail(c, kErrorProcNotFound);
}

// Succeeds for the emulated system DLLs and DLLs already loaded; loading a
// new DLL at run time is not emulated.
std::uint32_t LoadLibraryByName(ApiCall& c, const std::string& name) {
  return ModuleHandleByName(c, name);
}
std::uint32_t LoadLibraryA(ApiCall& c) { return LoadLibraryByName(c, ArgString(c, 0)); }
std::uint32_t LoadLibraryW(ApiCall& c) {
  return LoadLibraryByName(c, Utf16ToUtf8(ArgWString(c, 0)));
}

// ---- Threads: TLS, last error ----------------------------------------------

std::uint32_t TlsAlloc(ApiCall& c) {
  for (std::uint32_t i = 0; i < kTlsSlotCount; ++i) {
    if ((c.p.tls_slots_used >> i) & 1) continue;
    c.p.tls_slots_used |= std::uint64_t{1} << i;
    c.p.PokeU32(kTebBase + kTebTlsSlots + 4 * i, 0);
    return i;
  }
  return Fail(c, kErrorNotEnoughMemory, 0xFFFFFFFF);  // TLS_OUT_OF_INDEXES
}

std::uint32_t TlsFree(ApiCall& c) {
  const std::uint32_t i = c.Arg(0);
  if (i >= kTlsSlotCount || !((c.p.tls_slots_used >> i) & 1))
    return Fail(c, kErrorInvalidParameter);
  c.p.tls_slots_used &= ~(std::uint64_t{1} << i);
  return 1;
}

std::uint32_t TlsGetValue(ApiCall& c) {
  const std::uint32_t i = c.Arg(0);
  if (i >= kTlsSlotCount) return Fail(c, kErrorInvalidParameter);
  c.p.SetLastError(0);  // callers tell a stored 0 from a failure by this
  return c.p.ReadU32(kTebBase + kTebTlsSlots + 4 * i);
}

std::uint32_t TlsSetValue(ApiCall& c) {
  const std::uint32_t i = c.Arg(0);
  if (i >= kTlsSlotCount) return Fail(c, kErrorInvalidParameter);
  c.p.PokeU32(kTebBase + kTebTlsSlots + 4 * i, c.Arg(1));
  return 1;
}

std::uint32_t GetLastError(ApiCall& c) { return c.p.LastError(); }
std::uint32_t SetLastError(ApiCall& c) {
  c.p.SetLastError(c.Arg(0));
  return 0;
}

std::uint32_t CurrentProcess(ApiCall&) { return 0xFFFFFFFF; }
std::uint32_t CurrentThread(ApiCall&) { return 0xFFFFFFFE; }
std::uint32_t CurrentProcessId(ApiCall& c) { return c.p.ReadU32(kTebBase + 0x20); }
std::uint32_t CurrentThreadId(ApiCall& c) { return c.p.ReadU32(kTebBase + 0x24); }
std::uint32_t NewHandle(ApiCall& c) { return c.p.NewHandle(); }

std::uint32_t ReleaseSemaphore(ApiCall& c) {
  if (c.Arg(2) != 0) WriteU32(c, c.Arg(2), 0);
  return 1;
}

// ---- Interlocked -------------------------------------------------------------

std::uint32_t InterlockedAdd(ApiCall& c, std::uint32_t delta) {
  const std::uint32_t v = c.p.ReadU32(c.Arg(0)) + delta;
  WriteU32(c, c.Arg(0), v);
  return v;
}
std::uint32_t InterlockedIncrement(ApiCall& c) { return InterlockedAdd(c, 1); }
std::uint32_t InterlockedDecrement(ApiCall& c) { return InterlockedAdd(c, 0xFFFFFFFF); }
std::uint32_t InterlockedExchange(ApiCall& c) {
  const std::uint32_t old = c.p.ReadU32(c.Arg(0));
  WriteU32(c, c.Arg(0), c.Arg(1));
  return old;
}
std::uint32_t InterlockedExchangeAdd(ApiCall& c) {
  const std::uint32_t old = c.p.ReadU32(c.Arg(0));
  WriteU32(c, c.Arg(0), old + c.Arg(1));
  return old;
}
std::uint32_t InterlockedCompareExchange(ApiCall& c) {
  const std::uint32_t old = c.p.ReadU32(c.Arg(0));
  if (old == c.Arg(2)) WriteU32(c, c.Arg(0), c.Arg(1));
  return old;
}

// ---- Time and system information (fixed, so runs repeat exactly) ------------

std::uint32_t GetTickCount(ApiCall& c) { return c.p.tick += 16; }

std::uint32_t GetTickCount64(ApiCall& c) {
  c.set_edx = true;
  c.edx = 0;
  return c.p.tick += 16;
}

void WriteU64(ApiCall& c, std::uint32_t address, std::uint64_t value) {
  const std::uint32_t parts[2] = {static_cast<std::uint32_t>(value),
                                  static_cast<std::uint32_t>(value >> 32)};
  WriteBytes(c, address, {reinterpret_cast<const std::uint8_t*>(parts), 8});
}

std::uint32_t QueryPerformanceCounter(ApiCall& c) {
  c.p.tick += 16;
  WriteU64(c, c.Arg(0), std::uint64_t{c.p.tick} * 10000);
  return 1;
}

std::uint32_t QueryPerformanceFrequency(ApiCall& c) {
  WriteU64(c, c.Arg(0), 10'000'000);
  return 1;
}

std::uint32_t GetSystemTimeAsFileTime(ApiCall& c) {
  WriteU64(c, c.Arg(0), 133485408000000000ull);  // 2024-01-01 00:00:00 UTC
  return 0;
}

std::uint32_t GetSystemTime(ApiCall& c) {
  const std::uint16_t t[8] = {2024, 1, 1, 1, 0, 0, 0, 0};  // SYSTEMTIME, a Monday
  WriteBytes(c, c.Arg(0), {reinterpret_cast<const std::uint8_t*>(t), sizeof t});
  return 0;
}

std::uint32_t GetSystemInfo(ApiCall& c) {
  std::uint32_t info[9] = {0, kPageSize, 0x10000, kUserSpaceEnd - 1, 1, 1, 586, 0x10000, 6};
  WriteBytes(c, c.Arg(0), {reinterpret_cast<const std::uint8_t*>(info), sizeof info});
  return 0;
}

std::uint32_t GetVersion(ApiCall&) { return (7601u << 16) | (1u << 8) | 6u; }

std::uint32_t GetVersionEx(ApiCall& c, bool wide) {
  const std::uint32_t out = c.Arg(0);
  const std::uint32_t size = c.p.ReadU32(out);
  if (size != (wide ? 276u : 148u) && size != (wide ? 284u : 156u))
    return Fail(c, kErrorInsufficientBuffer);
  const std::uint32_t head[5] = {size, 6, 1, 7601, 2};
  WriteBytes(c, out, {reinterpret_cast<const std::uint8_t*>(head), sizeof head});
  if (wide)
    WriteWString(c, out + 20, u"Service Pack 1");
  else
    WriteCString(c, out + 20, "Service Pack 1");
  return 1;
}
std::uint32_t GetVersionExA(ApiCall& c) { return GetVersionEx(c, false); }
std::uint32_t GetVersionExW(ApiCall& c) { return GetVersionEx(c, true); }

std::uint32_t IsProcessorFeaturePresent(ApiCall& c) {
  const std::uint32_t feature = c.Arg(0);
  return feature == 6 || feature == 10 ? 1 : 0;  // SSE and SSE2
}

std::uint32_t GetStartupInfo(ApiCall& c) {
  std::vector<std::uint8_t> info(68, 0);
  info[0] = 68;
  WriteBytes(c, c.Arg(0), info);
  return 0;
}

std::uint32_t CommandLineA(ApiCall& c) {
  return c.p.ReadU32(c.p.DataObject("msvcrt.dll", "_acmdln"));
}
std::uint32_t CommandLineW(ApiCall& c) {
  return c.p.ReadU32(c.p.DataObject("msvcrt.dll", "_wcmdln"));
}

std::uint32_t EnvironmentStrings(ApiCall& c) {
  std::uint32_t& at = c.p.data_objects["kernel32.dll!<environment>"];
  if (at == 0) at = c.p.DataAlloc(4);  // an empty block: two terminators
  return at;
}

std::uint32_t GetEnvironmentVariable(ApiCall& c) { return Fail(c, kErrorEnvVarNotFound); }

std::uint32_t CurrentDirectory(ApiCall& c, bool wide) {
  const std::string cwd = c.p.WindowsCwd();
  const std::u16string w = Utf8ToUtf16(cwd);
  const std::uint32_t length = static_cast<std::uint32_t>(wide ? w.size() : Utf16ToAnsi(w).size());
  if (c.Arg(0) <= length) return length + 1;  // the size needed, with the terminator
  if (wide)
    WriteWString(c, c.Arg(1), w);
  else
    WriteCString(c, c.Arg(1), Utf16ToAnsi(w));
  return length;
}
std::uint32_t GetCurrentDirectoryA(ApiCall& c) { return CurrentDirectory(c, false); }
std::uint32_t GetCurrentDirectoryW(ApiCall& c) { return CurrentDirectory(c, true); }

// ---- Errors and termination ---------------------------------------------------

std::uint32_t RaiseException(ApiCall& c) { Fault(c, "exception " + Hex8(c.Arg(0)) + " raised"); }
std::uint32_t ExitProcess(ApiCall& c) {
  Fault(c, "the process exits with code " + std::to_string(static_cast<std::int32_t>(c.Arg(0))));
}
std::uint32_t TerminateProcess(ApiCall& c) {
  Fault(c,
        "the process terminates with code " + std::to_string(static_cast<std::int32_t>(c.Arg(1))));
}
std::uint32_t FatalAppExitA(ApiCall& c) { Fault(c, "fatal exit: " + ArgStringOrEmpty(c, 1)); }
std::uint32_t FatalAppExitW(ApiCall& c) {
  Fault(c, "fatal exit: " + Utf16ToUtf8(ArgWStringOrEmpty(c, 1)));
}

std::uint32_t OutputDebugStringA(ApiCall& c) {
  c.p.console += ArgStringOrEmpty(c, 0);
  return 0;
}
std::uint32_t OutputDebugStringW(ApiCall& c) {
  c.p.console += Utf16ToUtf8(ArgWStringOrEmpty(c, 0));
  return 0;
}

// ---- Text ---------------------------------------------------------------------

constexpr std::uint32_t kCpUtf8 = 65001;

std::uint32_t MultiByteToWideChar(ApiCall& c) {
  const std::uint32_t code_page = c.Arg(0), source = c.Arg(2), out = c.Arg(4), capacity = c.Arg(5);
  const auto length = static_cast<std::int32_t>(c.Arg(3));
  std::string bytes;
  if (length < 0) {
    bytes = c.p.ReadCString(source);
    bytes.push_back('\0');
  } else {
    const auto raw = c.p.Read(source, static_cast<std::uint32_t>(length));
    bytes.assign(raw.begin(), raw.end());
  }
  if (bytes.empty()) return Fail(c, kErrorInvalidParameter);
  const std::u16string w = code_page == kCpUtf8 ? Utf8ToUtf16(bytes) : AnsiToUtf16(bytes);
  if (capacity == 0) return static_cast<std::uint32_t>(w.size());
  if (w.size() > capacity) return Fail(c, kErrorInsufficientBuffer);
  WriteWString(c, out, w, false);
  return static_cast<std::uint32_t>(w.size());
}

std::uint32_t WideCharToMultiByte(ApiCall& c) {
  const std::uint32_t code_page = c.Arg(0), source = c.Arg(2), out = c.Arg(4), capacity = c.Arg(5);
  const auto length = static_cast<std::int32_t>(c.Arg(3));
  std::u16string w;
  if (length < 0) {
    w = c.p.ReadWString(source);
    w.push_back(u'\0');
  } else {
    for (std::int32_t i = 0; i < length; ++i)
      w.push_back(static_cast<char16_t>(c.p.ReadU16(source + 2 * i)));
  }
  if (w.empty()) return Fail(c, kErrorInvalidParameter);
  const std::string s = code_page == kCpUtf8 ? Utf16ToUtf8(w) : Utf16ToAnsi(w);
  if (c.Arg(7) != 0) WriteU32(c, c.Arg(7), 0);  // no default character used
  if (capacity == 0) return static_cast<std::uint32_t>(s.size());
  if (s.size() > capacity) return Fail(c, kErrorInsufficientBuffer);
  WriteBytes(c, out, {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
  return static_cast<std::uint32_t>(s.size());
}

std::uint32_t GetACP(ApiCall&) { return 1252; }
std::uint32_t GetOEMCP(ApiCall&) { return 437; }
std::uint32_t GetCPInfo(ApiCall& c) {
  std::vector<std::uint8_t> info(20, 0);  // CPINFO: one byte per character, '?' default
  info[0] = 1;
  info[4] = '?';
  WriteBytes(c, c.Arg(1), info);
  return 1;
}

std::uint32_t LstrlenA(ApiCall& c) {
  return c.Arg(0) == 0 ? 0 : static_cast<std::uint32_t>(ArgString(c, 0).size());
}
std::uint32_t LstrlenW(ApiCall& c) {
  return c.Arg(0) == 0 ? 0 : static_cast<std::uint32_t>(ArgWString(c, 0).size());
}
std::uint32_t LstrcpyA(ApiCall& c) {
  WriteCString(c, c.Arg(0), ArgString(c, 1));
  return c.Arg(0);
}
std::uint32_t LstrcpyW(ApiCall& c) {
  WriteWString(c, c.Arg(0), ArgWString(c, 1));
  return c.Arg(0);
}
std::uint32_t LstrcpynA(ApiCall& c) {
  WriteCStringCapped(c, c.Arg(0), ArgString(c, 1), c.Arg(2));
  return c.Arg(0);
}
std::uint32_t LstrcpynW(ApiCall& c) {
  WriteWStringCapped(c, c.Arg(0), ArgWString(c, 1), c.Arg(2));
  return c.Arg(0);
}
std::uint32_t LstrcatW(ApiCall& c) {
  const std::u16string head = ArgWString(c, 0);
  WriteWString(c, c.Arg(0) + 2 * static_cast<std::uint32_t>(head.size()), ArgWString(c, 1));
  return c.Arg(0);
}
std::uint32_t LstrcmpiW(ApiCall& c) {
  auto fold = [](std::u16string s) {
    for (char16_t& ch : s)
      if (ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch + 32);
    return s;
  };
  const int r = fold(ArgWString(c, 0)).compare(fold(ArgWString(c, 1)));
  return Signed((r > 0) - (r < 0));
}

std::uint32_t MulDiv(ApiCall& c) {
  const auto a = static_cast<std::int32_t>(c.Arg(0)), b = static_cast<std::int32_t>(c.Arg(1)),
             d = static_cast<std::int32_t>(c.Arg(2));
  if (d == 0) return Signed(-1);
  const std::int64_t product = std::int64_t{a} * b;
  const std::int64_t half = (d < 0 ? -d : d) / 2;
  const std::int64_t q = (product + ((product < 0) != (d < 0) ? -half : half)) / d;
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(q));
}

// ---- Files ---------------------------------------------------------------------

constexpr std::uint32_t kGenericRead = 0x80000000;
constexpr std::uint32_t kGenericWrite = 0x40000000;

std::uint32_t CreateFileImpl(ApiCall& c, const std::string& api, const std::string& path) {
  Process::Impl& p = c.p;
  const std::uint32_t access = c.Arg(1), disposition = c.Arg(4);
  Event e;
  e.type = EventType::kFile;
  e.api = api;
  e.path = path;
  e.mode = (access & kGenericWrite) != 0 ? "write" : "read";
  e.from = c.ReturnAddress();
  std::uint32_t handle = kInvalidHandle;
  std::uint32_t error = 0;
  const Process::Impl::ResolvedPath r = p.Resolve(path);
  if ((access & kGenericWrite) != 0 || (disposition != 3 && disposition != 4)) {
    error = kErrorAccessDenied;  // the emulated file system is read-only
  } else if (r.kind == Process::Impl::ResolvedPath::kDirectory) {
    error = kErrorAccessDenied;
  } else if (auto bytes = p.ReadPath(path)) {
    handle = p.NewHandle();
    OpenFile f;
    f.path = path;
    f.data = std::move(*bytes);
    f.fd = -1;
    p.files[handle] = std::move(f);
  } else {
    error = kErrorFileNotFound;
  }
  e.ok = handle != kInvalidHandle;
  p.AddEvent(std::move(e));
  if (error != 0) return Fail(c, error, kInvalidHandle);
  return handle;
}

std::uint32_t CreateFileA(ApiCall& c) { return CreateFileImpl(c, "CreateFileA", ArgString(c, 0)); }
std::uint32_t CreateFileW(ApiCall& c) {
  return CreateFileImpl(c, "CreateFileW", Utf16ToUtf8(ArgWString(c, 0)));
}

OpenFile* HandleFile(ApiCall& c, std::uint32_t handle) {
  auto it = c.p.files.find(handle);
  return it == c.p.files.end() || it->second.fd != -1 ? nullptr : &it->second;
}

std::uint32_t ReadFile(ApiCall& c) {
  OpenFile* f = HandleFile(c, c.Arg(0));
  if (f == nullptr) return Fail(c, kErrorInvalidHandle);
  const std::size_t n =
      std::min<std::size_t>(c.Arg(2), f->data.size() - std::min(f->pos, f->data.size()));
  WriteBytes(c, c.Arg(1), {f->data.data() + f->pos, n});
  f->pos += n;
  if (c.Arg(3) != 0) WriteU32(c, c.Arg(3), static_cast<std::uint32_t>(n));
  return 1;
}

std::uint32_t WriteFile(ApiCall& c) {
  const std::uint32_t handle = c.Arg(0);
  if (handle != kStdOutput && handle != kStdError) return Fail(c, kErrorAccessDenied);
  const auto bytes = c.p.Read(c.Arg(1), c.Arg(2));
  c.p.console.append(bytes.begin(), bytes.end());
  if (c.Arg(3) != 0) WriteU32(c, c.Arg(3), c.Arg(2));
  return 1;
}

std::uint32_t GetFileSize(ApiCall& c) {
  OpenFile* f = HandleFile(c, c.Arg(0));
  if (f == nullptr) return Fail(c, kErrorInvalidHandle, 0xFFFFFFFF);
  if (c.Arg(1) != 0) WriteU32(c, c.Arg(1), 0);
  return static_cast<std::uint32_t>(f->data.size());
}

std::uint32_t GetFileSizeEx(ApiCall& c) {
  OpenFile* f = HandleFile(c, c.Arg(0));
  if (f == nullptr) return Fail(c, kErrorInvalidHandle);
  WriteU64(c, c.Arg(1), f->data.size());
  return 1;
}

std::uint32_t SetFilePointer(ApiCall& c) {
  OpenFile* f = HandleFile(c, c.Arg(0));
  if (f == nullptr) return Fail(c, kErrorInvalidHandle, 0xFFFFFFFF);
  const auto distance = static_cast<std::int32_t>(c.Arg(1));
  std::int64_t origin = 0;
  if (c.Arg(3) == 1) origin = static_cast<std::int64_t>(f->pos);
  if (c.Arg(3) == 2) origin = static_cast<std::int64_t>(f->data.size());
  const std::int64_t target = origin + distance;
  if (target < 0) return Fail(c, 131, 0xFFFFFFFF);  // ERROR_NEGATIVE_SEEK
  f->pos = static_cast<std::size_t>(target);
  if (c.Arg(2) != 0) WriteU32(c, c.Arg(2), 0);
  return static_cast<std::uint32_t>(target);
}

std::uint32_t CloseHandle(ApiCall& c) {
  if (HandleFile(c, c.Arg(0)) != nullptr) c.p.files.erase(c.Arg(0));
  return 1;
}

std::uint32_t GetFileAttributesImpl(ApiCall& c, const std::string& api, const std::string& path) {
  const Process::Impl::ResolvedPath r = c.p.Resolve(path);
  Event e;
  e.type = EventType::kFile;
  e.api = api;
  e.path = path;
  e.from = c.ReturnAddress();
  e.ok = r.kind != Process::Impl::ResolvedPath::kMissing;
  c.p.AddEvent(std::move(e));
  if (r.kind == Process::Impl::ResolvedPath::kDirectory) return 0x10;
  if (r.kind == Process::Impl::ResolvedPath::kFile) return 0x20;  // ARCHIVE
  return Fail(c, kErrorFileNotFound, 0xFFFFFFFF);
}

std::uint32_t GetFileAttributesA(ApiCall& c) {
  return GetFileAttributesImpl(c, "GetFileAttributesA", ArgString(c, 0));
}
std::uint32_t GetFileAttributesW(ApiCall& c) {
  return GetFileAttributesImpl(c, "GetFileAttributesW", Utf16ToUtf8(ArgWString(c, 0)));
}

std::uint32_t GetStdHandle(ApiCall& c) {
  switch (static_cast<std::int32_t>(c.Arg(0))) {
    case -10:
      return kStdInput;
    case -11:
      return kStdOutput;
    case -12:
      return kStdError;
    default:
      return Fail(c, kErrorInvalidHandle, kInvalidHandle);
  }
}

std::uint32_t GetFileType(ApiCall& c) {
  const std::uint32_t h = c.Arg(0);
  if (h == kStdInput || h == kStdOutput || h == kStdError) return 2;  // FILE_TYPE_CHAR
  return HandleFile(c, h) != nullptr ? 1 : 0;
}

constexpr ApiDef kApis[] = {
    // Memory.
    {"kernel32.dll", "VirtualProtect", 4, VirtualProtect},
    {"kernel32.dll", "VirtualProtectEx", 5, VirtualProtectEx},
    {"kernel32.dll", "VirtualQuery", 3, VirtualQuery},
    {"kernel32.dll", "VirtualAlloc", 4, VirtualAlloc},
    {"kernel32.dll", "VirtualFree", 3, VirtualFree},
    {"kernel32.dll", "FlushInstructionCache", 3, FlushInstructionCache},
    // Heap.
    {"kernel32.dll", "GetProcessHeap", 0, ProcessHeap},
    {"kernel32.dll", "HeapCreate", 3, ProcessHeap},
    {"kernel32.dll", "HeapDestroy", 1, True},
    {"kernel32.dll", "HeapAlloc", 3, HeapAllocApi},
    {"kernel32.dll", "HeapFree", 3, HeapFreeApi},
    {"kernel32.dll", "HeapReAlloc", 4, HeapReAllocApi},
    {"kernel32.dll", "HeapSize", 3, HeapSizeApi},
    {"kernel32.dll", "HeapValidate", 3, True},
    {"kernel32.dll", "HeapSetInformation", 4, True},
    {"kernel32.dll", "LocalAlloc", 2, LocalAlloc},
    {"kernel32.dll", "LocalFree", 1, LocalFree},
    {"kernel32.dll", "GlobalAlloc", 2, LocalAlloc},
    {"kernel32.dll", "GlobalFree", 1, LocalFree},
    {"kernel32.dll", "GlobalLock", 1, FirstArg},
    {"kernel32.dll", "GlobalUnlock", 1, True},
    // Modules.
    {"kernel32.dll", "GetModuleFileNameW", 3, GetModuleFileNameW},
    {"kernel32.dll", "GetModuleFileNameA", 3, GetModuleFileNameA},
    {"kernel32.dll", "GetModuleHandleA", 1, GetModuleHandleA},
    {"kernel32.dll", "GetModuleHandleW", 1, GetModuleHandleW},
    {"kernel32.dll", "GetModuleHandleExA", 3, GetModuleHandleExA},
    {"kernel32.dll", "GetModuleHandleExW", 3, GetModuleHandleExW},
    {"kernel32.dll", "GetProcAddress", 2, GetProcAddress},
    {"kernel32.dll", "LoadLibraryA", 1, LoadLibraryA},
    {"kernel32.dll", "LoadLibraryW", 1, LoadLibraryW},
    {"kernel32.dll", "LoadLibraryExA", 3, LoadLibraryA},
    {"kernel32.dll", "LoadLibraryExW", 3, LoadLibraryW},
    {"kernel32.dll", "FreeLibrary", 1, True},
    {"kernel32.dll", "DisableThreadLibraryCalls", 1, True},
    // Threads, TLS, errors.
    {"kernel32.dll", "TlsAlloc", 0, TlsAlloc},
    {"kernel32.dll", "TlsFree", 1, TlsFree},
    {"kernel32.dll", "TlsGetValue", 1, TlsGetValue},
    {"kernel32.dll", "TlsSetValue", 2, TlsSetValue},
    {"kernel32.dll", "FlsAlloc", 1, TlsAlloc},
    {"kernel32.dll", "FlsFree", 1, TlsFree},
    {"kernel32.dll", "FlsGetValue", 1, TlsGetValue},
    {"kernel32.dll", "FlsSetValue", 2, TlsSetValue},
    {"kernel32.dll", "GetLastError", 0, GetLastError},
    {"kernel32.dll", "SetLastError", 1, SetLastError},
    {"kernel32.dll", "GetCurrentProcess", 0, CurrentProcess},
    {"kernel32.dll", "GetCurrentThread", 0, CurrentThread},
    {"kernel32.dll", "GetCurrentProcessId", 0, CurrentProcessId},
    {"kernel32.dll", "GetCurrentThreadId", 0, CurrentThreadId},
    // Synchronisation: one thread, so nothing ever waits.
    {"kernel32.dll", "InitializeCriticalSection", 1, Zero},
    {"kernel32.dll", "InitializeCriticalSectionAndSpinCount", 2, True},
    {"kernel32.dll", "InitializeCriticalSectionEx", 3, True},
    {"kernel32.dll", "EnterCriticalSection", 1, Zero},
    {"kernel32.dll", "TryEnterCriticalSection", 1, True},
    {"kernel32.dll", "LeaveCriticalSection", 1, Zero},
    {"kernel32.dll", "DeleteCriticalSection", 1, Zero},
    {"kernel32.dll", "InitializeSRWLock", 1, Zero},
    {"kernel32.dll", "AcquireSRWLockExclusive", 1, Zero},
    {"kernel32.dll", "ReleaseSRWLockExclusive", 1, Zero},
    {"kernel32.dll", "AcquireSRWLockShared", 1, Zero},
    {"kernel32.dll", "ReleaseSRWLockShared", 1, Zero},
    {"kernel32.dll", "InitializeConditionVariable", 1, Zero},
    {"kernel32.dll", "WakeConditionVariable", 1, Zero},
    {"kernel32.dll", "WakeAllConditionVariable", 1, Zero},
    {"kernel32.dll", "CreateSemaphoreA", 4, NewHandle},
    {"kernel32.dll", "CreateSemaphoreW", 4, NewHandle},
    {"kernel32.dll", "ReleaseSemaphore", 3, ReleaseSemaphore},
    {"kernel32.dll", "CreateMutexA", 3, NewHandle},
    {"kernel32.dll", "CreateMutexW", 3, NewHandle},
    {"kernel32.dll", "ReleaseMutex", 1, True},
    {"kernel32.dll", "CreateEventA", 4, NewHandle},
    {"kernel32.dll", "CreateEventW", 4, NewHandle},
    {"kernel32.dll", "SetEvent", 1, True},
    {"kernel32.dll", "ResetEvent", 1, True},
    {"kernel32.dll", "WaitForSingleObject", 2, Zero},
    {"kernel32.dll", "WaitForSingleObjectEx", 3, Zero},
    {"kernel32.dll", "WaitForMultipleObjects", 4, Zero},
    {"kernel32.dll", "Sleep", 1, Zero},
    {"kernel32.dll", "SleepEx", 2, Zero},
    {"kernel32.dll", "SwitchToThread", 0, Zero},
    {"kernel32.dll", "InterlockedIncrement", 1, InterlockedIncrement},
    {"kernel32.dll", "InterlockedDecrement", 1, InterlockedDecrement},
    {"kernel32.dll", "InterlockedExchange", 2, InterlockedExchange},
    {"kernel32.dll", "InterlockedExchangeAdd", 2, InterlockedExchangeAdd},
    {"kernel32.dll", "InterlockedCompareExchange", 3, InterlockedCompareExchange},
    // Time and system information.
    {"kernel32.dll", "GetTickCount", 0, GetTickCount},
    {"kernel32.dll", "GetTickCount64", 0, GetTickCount64},
    {"kernel32.dll", "QueryPerformanceCounter", 1, QueryPerformanceCounter},
    {"kernel32.dll", "QueryPerformanceFrequency", 1, QueryPerformanceFrequency},
    {"kernel32.dll", "GetSystemTimeAsFileTime", 1, GetSystemTimeAsFileTime},
    {"kernel32.dll", "GetSystemTime", 1, GetSystemTime},
    {"kernel32.dll", "GetLocalTime", 1, GetSystemTime},
    {"kernel32.dll", "GetSystemInfo", 1, GetSystemInfo},
    {"kernel32.dll", "GetNativeSystemInfo", 1, GetSystemInfo},
    {"kernel32.dll", "GetVersion", 0, GetVersion},
    {"kernel32.dll", "GetVersionExA", 1, GetVersionExA},
    {"kernel32.dll", "GetVersionExW", 1, GetVersionExW},
    {"kernel32.dll", "IsProcessorFeaturePresent", 1, IsProcessorFeaturePresent},
    {"kernel32.dll", "IsDebuggerPresent", 0, Zero},
    {"kernel32.dll", "GetStartupInfoA", 1, GetStartupInfo},
    {"kernel32.dll", "GetStartupInfoW", 1, GetStartupInfo},
    {"kernel32.dll", "GetCommandLineA", 0, CommandLineA},
    {"kernel32.dll", "GetCommandLineW", 0, CommandLineW},
    {"kernel32.dll", "GetEnvironmentStringsA", 0, EnvironmentStrings},
    {"kernel32.dll", "GetEnvironmentStringsW", 0, EnvironmentStrings},
    {"kernel32.dll", "FreeEnvironmentStringsA", 1, True},
    {"kernel32.dll", "FreeEnvironmentStringsW", 1, True},
    {"kernel32.dll", "GetEnvironmentVariableA", 3, GetEnvironmentVariable},
    {"kernel32.dll", "GetEnvironmentVariableW", 3, GetEnvironmentVariable},
    {"kernel32.dll", "GetCurrentDirectoryA", 2, GetCurrentDirectoryA},
    {"kernel32.dll", "GetCurrentDirectoryW", 2, GetCurrentDirectoryW},
    // Errors and termination.
    {"kernel32.dll", "SetUnhandledExceptionFilter", 1, Zero},
    {"kernel32.dll", "UnhandledExceptionFilter", 1, Zero},
    {"kernel32.dll", "AddVectoredExceptionHandler", 2, NewHandle},
    {"kernel32.dll", "RemoveVectoredExceptionHandler", 1, True},
    {"kernel32.dll", "SetErrorMode", 1, Zero},
    {"kernel32.dll", "GetErrorMode", 0, Zero},
    {"kernel32.dll", "RaiseException", 4, RaiseException},
    {"kernel32.dll", "ExitProcess", 1, ExitProcess},
    {"kernel32.dll", "TerminateProcess", 2, TerminateProcess},
    {"kernel32.dll", "FatalAppExitA", 2, FatalAppExitA},
    {"kernel32.dll", "FatalAppExitW", 2, FatalAppExitW},
    {"kernel32.dll", "OutputDebugStringA", 1, OutputDebugStringA},
    {"kernel32.dll", "OutputDebugStringW", 1, OutputDebugStringW},
    {"kernel32.dll", "EncodePointer", 1, FirstArg},
    {"kernel32.dll", "DecodePointer", 1, FirstArg},
    // Text.
    {"kernel32.dll", "MultiByteToWideChar", 6, MultiByteToWideChar},
    {"kernel32.dll", "WideCharToMultiByte", 8, WideCharToMultiByte},
    {"kernel32.dll", "IsDBCSLeadByte", 1, Zero},
    {"kernel32.dll", "IsDBCSLeadByteEx", 2, Zero},
    {"kernel32.dll", "GetACP", 0, GetACP},
    {"kernel32.dll", "GetOEMCP", 0, GetOEMCP},
    {"kernel32.dll", "GetCPInfo", 2, GetCPInfo},
    {"kernel32.dll", "IsValidCodePage", 1, True},
    {"kernel32.dll", "lstrlenA", 1, LstrlenA},
    {"kernel32.dll", "lstrlenW", 1, LstrlenW},
    {"kernel32.dll", "lstrcpyA", 2, LstrcpyA},
    {"kernel32.dll", "lstrcpyW", 2, LstrcpyW},
    {"kernel32.dll", "lstrcpynA", 3, LstrcpynA},
    {"kernel32.dll", "lstrcpynW", 3, LstrcpynW},
    {"kernel32.dll", "lstrcatW", 2, LstrcatW},
    {"kernel32.dll", "lstrcmpiW", 2, LstrcmpiW},
    {"kernel32.dll", "MulDiv", 3, MulDiv},
    // Files (read-only).
    {"kernel32.dll", "CreateFileA", 7, CreateFileA},
    {"kernel32.dll", "CreateFileW", 7, CreateFileW},
    {"kernel32.dll", "ReadFile", 5, ReadFile},
    {"kernel32.dll", "WriteFile", 5, WriteFile},
    {"kernel32.dll", "GetFileSize", 2, GetFileSize},
    {"kernel32.dll", "GetFileSizeEx", 2, GetFileSizeEx},
    {"kernel32.dll", "SetFilePointer", 4, SetFilePointer},
    {"kernel32.dll", "CloseHandle", 1, CloseHandle},
    {"kernel32.dll", "GetFileAttributesA", 1, GetFileAttributesA},
    {"kernel32.dll", "GetFileAttributesW", 1, GetFileAttributesW},
    {"kernel32.dll", "GetStdHandle", 1, GetStdHandle},
    {"kernel32.dll", "GetFileType", 1, GetFileType},
    {"kernel32.dll", "GetConsoleMode", 2, Zero},
};

}  // namespace

std::span<const ApiDef> Kernel32Apis() { return kApis; }

}  // namespace hostsim
