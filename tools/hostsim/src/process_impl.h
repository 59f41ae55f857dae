// The inside of hostsim::Process, shared by the emulator core, the loader and
// the emulated APIs. Not installed; tests use hostsim.h.
#pragma once

#include <unicorn/unicorn.h>

#include <array>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "hostsim/hostsim.h"
#include "hostsim/pe_image.h"

namespace hostsim {

// The emulator's own area: nothing else may be mapped from here up.
inline constexpr std::uint32_t kSystemAreaBegin = 0x7D000000;
// Handles of the emulated system DLLs (not mapped).
inline constexpr std::uint32_t kSystemModuleBase = 0x7D000000;
inline constexpr std::uint32_t kSystemModuleStride = 0x00100000;
inline constexpr std::uint32_t kHeapBase = 0x7E000000;
inline constexpr std::uint32_t kHeapSize = 0x01000000;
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
// Where VirtualAlloc places memory, and relocated DLLs go when their
// preferred base is taken.
inline constexpr std::uint32_t kVirtualAllocBase = 0x50000000;
inline constexpr std::uint32_t kVirtualAllocEnd = 0x60000000;
inline constexpr std::uint32_t kRelocatedDllBase = 0x10000000;

// TEB fields.
inline constexpr std::uint32_t kTebLastError = 0x34;
inline constexpr std::uint32_t kTebTlsSlots = 0xE10;
inline constexpr std::uint32_t kTlsSlotCount = 64;

// Windows error codes the APIs set.
inline constexpr std::uint32_t kErrorInvalidHandle = 6;
inline constexpr std::uint32_t kErrorNotEnoughMemory = 8;
inline constexpr std::uint32_t kErrorFileNotFound = 2;
inline constexpr std::uint32_t kErrorAccessDenied = 5;
inline constexpr std::uint32_t kErrorBadLength = 24;
inline constexpr std::uint32_t kErrorInvalidParameter = 87;
inline constexpr std::uint32_t kErrorInsufficientBuffer = 122;
inline constexpr std::uint32_t kErrorModNotFound = 126;
inline constexpr std::uint32_t kErrorProcNotFound = 127;
inline constexpr std::uint32_t kErrorEnvVarNotFound = 203;
inline constexpr std::uint32_t kErrorInvalidAddress = 487;
inline constexpr std::uint32_t kErrorNoAccess = 998;

// A fault of the emulated program found by an API or a hook (a bad pointer,
// abort(), an unimplemented API): ends the run with this message.
struct GuestFault : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum class Region : std::uint8_t { kNone, kHost, kImage, kStack, kHeap, kSystem, kVirtual };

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

struct ModuleRecord {
  Module info;
  pe::Image image;                           // mapped bytes dropped after loading
  std::vector<std::uint32_t> tls_callbacks;  // absolute
};

struct Thunk;

// One call of an emulated API, seen from its C++ body.
struct ApiCall {
  Process::Impl& p;
  std::uint32_t esp;  // [esp] is the return address, the arguments follow
  const Thunk& thunk;
  std::uint32_t edx = 0;  // the high half of a 64-bit result
  bool set_edx = false;

  std::uint32_t Arg(int i) const;
  std::uint32_t ReturnAddress() const;
  std::string Name() const;  // "KERNEL32.dll!VirtualProtect"
};

using ApiFn = std::uint32_t (*)(ApiCall&);

struct ApiDef {
  const char* dll;  // lower case, e.g. "kernel32.dll"
  const char* name;
  int stdcall_args;  // arguments the callee pops; kCdecl for the caller-pops ones
  ApiFn fn;
};
inline constexpr int kCdecl = -1;

struct Thunk {
  std::string dll;  // as the importer spelled it
  std::string name;
  const ApiDef* def = nullptr;  // nullptr: not implemented
};

// The tables of emulated functions, one per DLL (api_*.cpp).
std::span<const ApiDef> Kernel32Apis();
std::span<const ApiDef> User32Apis();
std::span<const ApiDef> MsvcrtApis();
const ApiDef* FindApi(std::string_view dll_lower, std::string_view name);
// msvcrt's exported variables (_iob, __mb_cur_max, _osver, ...), made on
// first use; nullopt for a name that is not one.
std::optional<std::uint32_t> MsvcrtDataObject(Process::Impl& p, std::string_view name);
// Places the x86 helpers (_initterm, ...) in the helper page.
void PlaceHelpers(Process::Impl& p);
// The names of the system DLLs the emulator stands in for (lower case).
std::span<const char* const> SystemDllNames();

// A file opened by the emulated C run-time or CreateFile.
struct OpenFile {
  std::string path;  // as the DLL gave it
  std::vector<std::uint8_t> data;
  std::size_t pos = 0;
  bool text = false;  // msvcrt text mode: CR LF reads as LF, 0x1A ends the file
  bool eof = false;
  bool error = false;
  int fd = -1;
  int ungot = -1;  // ungetc
};

// A store of one instruction into host memory, still growing (a rep movs).
struct PendingWrite {
  bool active = false;
  std::uint32_t address = 0;
  std::vector<std::uint8_t> bytes;
  std::uint64_t seq = 0;
  std::uint32_t from = 0;
};

struct HeapBlock {
  std::uint32_t size = 0;       // block size
  std::uint32_t requested = 0;  // as asked
};

struct Process::Impl {
  explicit Impl(Config config);
  ~Impl();

  Config config;
  uc_engine* uc = nullptr;
  std::array<std::unique_ptr<PageEntry[]>, 1024> page_dir;
  std::map<std::uint32_t, Allocation> allocations;     // by base
  std::vector<std::unique_ptr<ModuleRecord>> modules;  // stable while loads recurse
  std::vector<Module> module_infos;
  std::vector<Event> events;
  std::vector<Violation> violations;
  std::set<std::uint32_t> watched;
  std::vector<Thunk> thunks;
  std::map<std::string, std::uint32_t> thunk_by_key;
  std::map<std::string, std::uint32_t> data_objects;  // "msvcrt.dll!_iob" -> address
  std::map<std::string, std::uint32_t> helpers;       // x86 helpers by name
  std::uint32_t data_next = kDataBase;
  std::map<std::uint32_t, HeapBlock> heap_used;
  std::map<std::uint32_t, std::uint32_t> heap_free;               // address -> size
  std::map<std::uint32_t, OpenFile> files;                        // by FILE* or by handle
  std::map<std::string, std::vector<std::uint8_t>> memory_files;  // lower-case relative path
  std::string console;
  int module_path_calls = 0;
  std::uint32_t next_tls_index = 0;
  std::uint64_t tls_slots_used = 0;
  std::uint32_t next_handle = 0x1000;
  int next_fd = 3;
  std::uint32_t rand_state = 1;
  std::uint32_t tick = 0x01000000;
  std::uint32_t iob = 0;  // _iob: stdin, stdout, stderr
  std::uint32_t errno_addr = 0;
  std::uint32_t tls_array = 0;  // fs:[0x2C]

  // State of one run.
  std::uint64_t run_instructions = 0;
  std::uint64_t total_instructions = 0;
  std::uint64_t seq = 0;  // advances whenever execution moves to another instruction
  std::uint32_t last_pc = 0;
  std::string fault;
  std::exception_ptr error;
  PendingWrite pending;

  // Memory.
  PageEntry Page(std::uint32_t address) const;
  void SetPages(std::uint32_t address, std::uint32_t length, std::uint16_t protection,
                Region region);
  bool RangeMapped(std::uint32_t address, std::uint32_t length) const;
  bool RangeFree(std::uint32_t address, std::uint32_t length) const;
  // Maps fresh pages (RWX to Unicorn) and records the allocation.
  void MapRegion(std::uint32_t address, std::uint32_t length, std::uint16_t protection,
                 Region region, std::uint32_t allocation_protection);
  void UnmapRegion(std::uint32_t address);
  const Allocation* AllocationAt(std::uint32_t address) const;
  std::uint32_t FindFreeRange(std::uint32_t from, std::uint32_t to, std::uint32_t length,
                              std::uint32_t granularity) const;

  // Reads by the emulator; GuestFault on unmapped memory.
  void Read(std::uint32_t address, void* out, std::uint32_t length) const;
  std::vector<std::uint8_t> Read(std::uint32_t address, std::uint32_t length) const;
  std::uint32_t ReadU32(std::uint32_t address) const;
  std::uint16_t ReadU16(std::uint32_t address) const;
  std::uint8_t ReadU8(std::uint32_t address) const;
  std::string ReadCString(std::uint32_t address, std::size_t max = 1u << 20) const;
  std::u16string ReadWString(std::uint32_t address, std::size_t max = 1u << 20) const;
  // Writes by the emulator itself (loader, set-up): no check, no event.
  void Poke(std::uint32_t address, std::span<const std::uint8_t> bytes);
  void PokeU32(std::uint32_t address, std::uint32_t value);
  // Writes an API makes for the program (memcpy, fread, an out-parameter):
  // protection-checked and logged like the program's own stores.
  void GuestWrite(std::uint32_t address, std::span<const std::uint8_t> bytes, const ApiCall& by);
  void GuestWriteU32(std::uint32_t address, std::uint32_t value, const ApiCall& by);
  void GuestWriteU16(std::uint32_t address, std::uint16_t value, const ApiCall& by);
  // The protection check and host logging of one store.
  void CheckStore(std::uint32_t address, std::uint32_t size, std::uint32_t from,
                  const std::string& by);
  void RecordInstructionStore(std::uint32_t address, int size, std::int64_t value);
  void FlushPendingWrite();
  void AddEvent(Event event);

  // Registers and runs.
  std::uint32_t Reg(int id) const;
  void SetReg(int id, std::uint32_t value);
  // Runs from begin until execution reaches until; "" or the fault.
  std::string Run(std::uint32_t begin, std::uint32_t until);
  CallResult Call(Convention convention, std::uint32_t address, std::uint32_t ecx,
                  std::span<const std::uint32_t> args);
  void DispatchApi(std::uint32_t address);
  void Stop(std::string message);

  // Threads and errors.
  std::uint32_t LastError() const;
  void SetLastError(std::uint32_t code);

  // Modules and imports.
  std::uint32_t ResolveSystemImport(const std::string& dll, const std::string& name,
                                    bool stub_if_missing);
  std::uint32_t ThunkFor(const std::string& dll, const std::string& name, const ApiDef* def);
  std::uint32_t DataObject(const std::string& dll_lower, const std::string& name);
  std::optional<std::uint32_t> SystemModuleHandle(std::string_view name) const;
  std::string SystemModuleName(std::uint32_t handle) const;  // "" when not one
  ModuleRecord* FindModule(std::uint32_t base);
  ModuleRecord* FindModuleByName(std::string_view name);
  const ModuleRecord* ModuleContaining(std::uint32_t address) const;
  std::uint32_t ExportOf(const ModuleRecord& m, const pe::Export* e) const;
  LoadResult LoadDll(const std::filesystem::path& path, std::optional<std::uint32_t> base,
                     int depth);
  CallResult Notify(ModuleRecord& module, std::uint32_t reason, std::vector<CallResult>* callbacks);
  std::string ModulePath(std::uint32_t handle, bool* found) const;  // UTF-8, Windows form

  // Heap (malloc, HeapAlloc, operator new through malloc).
  std::uint32_t HeapAlloc(std::uint32_t size, bool zero);
  bool HeapFree(std::uint32_t address);
  const HeapBlock* HeapFind(std::uint32_t address) const;

  // Files.
  std::string WindowsCwd() const;
  // What a path the DLL gave names: relative paths and absolute ones under
  // the Windows current directory map to files added with AddFile, then to
  // the cwd directory, each component matched ignoring case as Windows does.
  struct ResolvedPath {
    enum Kind { kMissing, kFile, kDirectory } kind = kMissing;
    std::filesystem::path host;                         // on disk
    const std::vector<std::uint8_t>* memory = nullptr;  // added with AddFile
  };
  ResolvedPath Resolve(std::string_view path) const;
  // The bytes of a file; nullopt when missing, a directory or unreadable.
  std::optional<std::vector<std::uint8_t>> ReadPath(std::string_view path) const;
  std::uint32_t NewHandle() { return next_handle += 4; }
  // Bump allocation in the system data area (never freed).
  std::uint32_t DataAlloc(std::uint32_t size, std::uint32_t align = 4);

  void SetupSegments();
  void SetupProcessData();
  void InstallHooks();
};

std::string Hex(std::uint32_t value);
std::string Hex8(std::uint32_t value);  // 0x%08X
std::string ToLower(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);
// Windows-1252, the emulated ANSI code page.
std::u16string AnsiToUtf16(std::string_view text);
std::string Utf16ToAnsi(std::u16string_view text);
std::string AnsiToUtf8(std::string_view text);

// printf-style formatting with arguments read from emulated memory (the
// stack, or a va_list), msvcrt flavour: %s is narrow in the narrow functions
// and wide in the wide ones, %S the other way round.
struct VarArgs {
  const Process::Impl& p;
  std::uint32_t at;
  std::uint32_t Next32() {
    const std::uint32_t v = p.ReadU32(at);
    at += 4;
    return v;
  }
  std::uint64_t Next64() {
    const std::uint64_t lo = Next32();
    return lo | (std::uint64_t{Next32()} << 32);
  }
};
std::string FormatNarrow(const Process::Impl& p, std::uint32_t format, VarArgs args);
std::u16string FormatWide(const Process::Impl& p, std::uint32_t format, VarArgs args);

}  // namespace hostsim
