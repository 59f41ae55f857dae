// KERNEL32.dll (stdcall: the callee pops its arguments): memory protection
// with Windows semantics, module lookup, TLS, text conversions, files in the
// emulated current directory, and quiet stand-ins for synchronisation in a
// single-threaded process.
//
// Each function's Windows prototype stands above its row, and its body names
// the arguments as the prototype does.
#include <array>
#include <chrono>
#include <initializer_list>
#include <utility>

#include "apis.h"
#include "common/code_page.h"
#include "common/little_endian.h"
#include "common/page_protection.h"
#include "common/text.h"
#include "process_impl.h"

namespace hostsim {
namespace {

using common::Utf16ToUtf8;

// Windows error codes (the file functions' come with file_system.h).
constexpr std::uint32_t kErrorNotEnoughMemory = 8;
constexpr std::uint32_t kErrorBadLength = 24;
constexpr std::uint32_t kErrorInsufficientBuffer = 122;
constexpr std::uint32_t kErrorModNotFound = 126;
constexpr std::uint32_t kErrorProcNotFound = 127;
constexpr std::uint32_t kErrorInvalidAddress = 487;
constexpr std::uint32_t kErrorNoAccess = 998;

constexpr std::uint32_t kMemCommit = 0x1000;
constexpr std::uint32_t kMemReserve = 0x2000;
constexpr std::uint32_t kMemFree = 0x10000;
constexpr std::uint32_t kMemPrivate = 0x20000;
constexpr std::uint32_t kMemImage = 0x1000000;
constexpr std::uint32_t kCpUtf8 = 65001;
// The names that stand for the system's ANSI code page (Config::ansi_code_page).
constexpr std::uint32_t kCpAcp = 0, kCpThreadAcp = 3;
constexpr std::uint32_t kMbErrInvalidChars = 0x8;
constexpr std::uint32_t kErrorInvalidFlags = 1004;
constexpr std::uint32_t kErrorNoUnicodeTranslation = 1113;
constexpr std::uint32_t kLocaleIDefaultAnsiCodePage = 0x1004;
constexpr std::uint32_t kLocaleReturnNumber = 0x20000000;

// The standard handles GetStdHandle gives, as console handles look.
constexpr std::uint32_t kStdInput = 0x03, kStdOutput = 0x07, kStdError = 0x0B;
constexpr std::uint32_t kInvalidHandle = 0xFFFFFFFF;
// The process id of the command prompt a program runs from.
constexpr std::uint32_t kParentProcessId = 0x0E40;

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

// The code page a call names: CP_ACP and CP_THREAD_ACP are the system's.
std::uint32_t AnsiOr(ApiCall& c, std::uint32_t code_page) {
  return code_page == kCpAcp || code_page == kCpThreadAcp ? c.p.config.ansi_code_page : code_page;
}

// ---- Modules --------------------------------------------------------------

// The emulated system DLLs and the DLLs loaded; nothing else exists.
std::uint32_t ModuleHandleByName(ApiCall& c, const std::string& name) {
  if (ModuleRecord* m = c.p.loader.FindByName(name)) return m->info.base;
  if (auto h = c.p.system.Handle(name)) return *h;
  return c.Fail(kErrorModNotFound);
}

constexpr std::uint32_t kFromAddress = 0x4;

// ---- The process ----------------------------------------------------------

// GetStartupInfoA and GetStartupInfoW: STARTUPINFO's cb, and nothing set.
std::uint32_t GetStartupInfo(ApiCall& c) {
  const std::uint32_t lpStartupInfo = c.Arg(0);
  std::uint8_t info[68] = {68};
  c.Write(lpStartupInfo, info);
  return 0;
}

// The console window's handles, when Config::console_window makes them one.
bool IsConsoleWindow(ApiCall& c, std::uint32_t handle) {
  return c.p.config.console_window && (handle == kStdOutput || handle == kStdError);
}

// The English messages of the errors the emulated calls give, as Windows
// words them (FormatMessageW with FORMAT_MESSAGE_FROM_SYSTEM).
constexpr std::pair<std::uint32_t, const char16_t*> kSystemMessages[] = {
    {2, u"The system cannot find the file specified.\r\n"},
    {3, u"The system cannot find the path specified.\r\n"},
    {5, u"Access is denied.\r\n"},
    {6, u"The handle is invalid.\r\n"},
    {8, u"Not enough memory resources are available to process this command.\r\n"},
    {18, u"There are no more files.\r\n"},
    {32, u"The process cannot access the file because it is being used by another process.\r\n"},
    {80, u"The file exists.\r\n"},
    {87, u"The parameter is incorrect.\r\n"},
    {112, u"There is not enough space on the disk.\r\n"},
    {122, u"The data area passed to a system call is too small.\r\n"},
    {123, u"The filename, directory name, or volume label syntax is incorrect.\r\n"},
    {183, u"Cannot create a file when that file already exists.\r\n"},
    {206, u"The filename or extension is too long.\r\n"},
    {267, u"The directory name is invalid.\r\n"},
};
constexpr std::uint32_t kFormatMessageIgnoreInserts = 0x200;
constexpr std::uint32_t kFormatMessageFromSystem = 0x1000;
constexpr std::uint32_t kErrorMessageNotFound = 317;  // ERROR_MR_MID_NOT_FOUND

std::uint32_t Zero(ApiCall&) { return 0; }
std::uint32_t True(ApiCall&) { return 1; }

// ---- Files ----------------------------------------------------------------

constexpr std::uint32_t kMoveFileReplaceExisting = 0x1;
constexpr std::uint32_t kMoveFileCopyAllowed = 0x2;
constexpr std::uint32_t kMoveFileWriteThrough = 0x8;

// The path at address, in UTF-8; NULL reads as "", which names nothing.
std::string ReadPathOrEmpty(ApiCall& c, std::uint32_t address) {
  return Utf16ToUtf8(c.ReadWStringOrEmpty(address));
}

// Every call that looks at, creates, writes, renames or deletes a file is a
// kFile event, with the path as the program gave it and what it asked.
void FileEvent(ApiCall& c, std::string path, std::string mode, bool ok, std::string to = "") {
  Event e;
  e.type = EventType::kFile;
  e.api = c.thunk.name;
  e.path = std::move(path);
  e.mode = std::move(mode);
  e.to = std::move(to);
  e.ok = ok;
  e.from = c.ReturnAddress();
  c.p.log.Add(std::move(e));
}

// Flags by their names in the Windows headers; bits without one in hex.
std::string FlagNames(std::uint32_t value,
                      std::initializer_list<std::pair<std::uint32_t, const char*>> names) {
  std::string text;
  for (const auto& [bit, name] : names)
    if ((value & bit) != 0) {
      text += (text.empty() ? "" : "|") + std::string(name);
      value &= ~bit;
    }
  if (value != 0) text += (text.empty() ? "" : "|") + common::Hex(value);
  return text;
}

std::string CreateMode(std::uint32_t access, std::uint32_t disposition) {
  static constexpr const char* kDispositions[] = {"CREATE_NEW", "CREATE_ALWAYS", "OPEN_EXISTING",
                                                  "OPEN_ALWAYS", "TRUNCATE_EXISTING"};
  const std::string rights =
      FlagNames(access, {{kGenericRead, "GENERIC_READ"}, {kGenericWrite, "GENERIC_WRITE"}});
  return (rights.empty() ? "0x0" : rights) + " " +
         (disposition - 1 < std::size(kDispositions) ? kDispositions[disposition - 1]
                                                     : common::Hex(disposition));
}

// text and its terminator into a buffer of size units, as
// GetCurrentDirectoryW and GetShortPathNameW give a path: its length when it
// fits, else the size it needs (terminator included), the buffer untouched.
std::uint32_t PathOut(ApiCall& c, std::u16string_view text, std::uint32_t buffer,
                      std::uint32_t size) {
  const auto length = static_cast<std::uint32_t>(text.size());
  if (size <= length) return length + 1;
  c.WriteWString(buffer, text);
  return length;
}

// FINDEX_INFO_LEVELS and FINDEX_SEARCH_OPS: the ones FindFirstFileExW takes.
constexpr std::uint32_t kFindExInfoBasic = 1;
constexpr std::uint32_t kFindExSearchLimitToDirectories = 1;

// WIN32_FIND_DATAW: the attributes, three FILETIMEs (creation, access,
// write), the size (high, low), dwReserved0 (a reparse point's tag), the name
// (260 units) and the short name (14 units, empty: no short names here).
void WriteFindData(ApiCall& c, std::uint32_t at, const FoundEntry& e) {
  std::uint8_t data[592] = {};
  common::StoreLe32(&data[0], e.attributes);
  for (std::size_t time = 4; time <= 20; time += 8) {
    common::StoreLe32(&data[time], static_cast<std::uint32_t>(e.write_time));
    common::StoreLe32(&data[time + 4], static_cast<std::uint32_t>(e.write_time >> 32));
  }
  common::StoreLe32(&data[28], static_cast<std::uint32_t>(e.size >> 32));
  common::StoreLe32(&data[32], static_cast<std::uint32_t>(e.size));
  common::StoreLe32(&data[36], e.reparse_tag);
  for (std::size_t i = 0; i < e.name.size() && i < 259; ++i)
    common::StoreLe16(&data[44 + 2 * i], e.name[i]);
  c.Write(at, data);
}

// The search FindFirstFileW and FindFirstFileExW start: its handle, and the
// first entry in data.
std::uint32_t FindFirst(ApiCall& c, const std::string& pattern, std::uint32_t data) {
  if (data == 0) return c.Fail(kErrorInvalidParameter, kInvalidHandle);
  const std::uint32_t handle = c.p.system.NewHandle();
  FoundEntry first;
  const std::uint32_t error = c.p.files.FindFirst(handle, pattern, &first);
  FileEvent(c, pattern, "", error == 0);
  if (error != 0) {
    c.p.system.CloseHandle(handle);
    return c.Fail(error, kInvalidHandle);
  }
  WriteFindData(c, data, first);
  return handle;
}

constexpr ApiDef kApis[] = {
    // Memory.

    // BOOL WINAPI VirtualProtect(LPVOID lpAddress, SIZE_T dwSize, DWORD flNewProtect,
    //     PDWORD lpflOldProtect)
    // Every call is an event, refused ones included. Any unmapped page, a range
    // touching a refused one, an invalid protection, length 0 or an unwritable
    // lpflOldProtect refuses the whole call and changes nothing; else every page
    // changes and the first page's protection is reported.
    {"VirtualProtect", 4,
     [](ApiCall& c) -> std::uint32_t {
       AddressSpace& memory = c.p.memory;
       const std::uint32_t lpAddress = c.Arg(0), dwSize = c.Arg(1), flNewProtect = c.Arg(2),
                           lpflOldProtect = c.Arg(3);
       Event e;
       e.type = EventType::kProtect;
       e.address = lpAddress;
       e.length = dwSize;
       e.protection = flNewProtect;
       e.from = c.ReturnAddress();
       std::uint32_t error = 0;
       if (!common::IsValidProtection(flNewProtect) || dwSize == 0) {
         error = kErrorInvalidParameter;
       } else if (std::uint64_t{lpAddress} + dwSize > kUserSpaceEnd ||
                  !memory.IsMapped(lpAddress, dwSize)) {
         error = kErrorInvalidAddress;
       } else if (TouchesRefusedRange(c.p.config.protect_refused, lpAddress, dwSize)) {
         error = kErrorAccessDenied;
       } else if (lpflOldProtect == 0 || !memory.IsMapped(lpflOldProtect, 4) ||
                  !common::IsWritableProtection(memory.Page(lpflOldProtect).protection)) {
         error = kErrorNoAccess;  // the out-parameter is probed before anything changes
       }
       if (error != 0) {
         c.p.log.Add(std::move(e));
         return c.Fail(error);
       }
       e.previous = memory.Page(lpAddress).protection;
       e.ok = true;
       memory.Protect(lpAddress, dwSize, static_cast<std::uint16_t>(flNewProtect));
       c.p.log.Add(e);
       c.WriteU32(lpflOldProtect, e.previous);
       return 1;
     }},
    // SIZE_T WINAPI VirtualQuery(LPCVOID lpAddress, PMEMORY_BASIC_INFORMATION lpBuffer,
    //     SIZE_T dwLength)
    // MEMORY_BASIC_INFORMATION: the region is the run of pages with the same
    // protection in the allocation; DLL and host pages are MEM_IMAGE.
    {"VirtualQuery", 3,
     [](ApiCall& c) -> std::uint32_t {
       const AddressSpace& memory = c.p.memory;
       const std::uint32_t lpAddress = c.Arg(0), lpBuffer = c.Arg(1), dwLength = c.Arg(2);
       if (dwLength < 28) return c.Fail(kErrorBadLength);
       if (lpAddress >= kUserSpaceEnd) return c.Fail(kErrorInvalidParameter);
       const std::uint32_t page = lpAddress & ~(kPageSize - 1);
       std::array<std::uint32_t, 7> mbi{};
       mbi[0] = page;
       if (const Allocation* a = memory.AllocationAt(page)) {
         const std::uint16_t protection = memory.Page(page).protection;
         std::uint32_t end = page;
         while (end - a->base < a->size && memory.Page(end).protection == protection)
           end += kPageSize;
         mbi[1] = a->base;
         mbi[2] = a->protection;
         mbi[3] = end - page;
         mbi[4] = protection == 0 ? kMemReserve : kMemCommit;  // the heap's uncommitted part
         mbi[5] = protection;
         mbi[6] =
             a->region == Region::kImage || a->region == Region::kHost ? kMemImage : kMemPrivate;
       } else {
         std::uint32_t end = page;
         while (end < kUserSpaceEnd && memory.Page(end).region == Region::kNone) end += kPageSize;
         mbi[3] = end - page;
         mbi[4] = kMemFree;
         mbi[5] = common::kPageNoAccess;
       }
       std::uint8_t bytes[28];
       for (std::uint32_t i = 0; i < mbi.size(); ++i) common::StoreLe32(bytes + 4 * i, mbi[i]);
       c.Write(lpBuffer, bytes);
       return 28;
     }},

    // Modules. LoadLibrary finds what GetModuleHandle finds: loading a DLL at
    // run time is not emulated (the run-time's probe for a shared libgcc
    // must fail).

    // DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize)
    // Vista and later: a path that does not fit is cut to nSize - 1 units plus
    // the terminator, and the result is nSize with ERROR_INSUFFICIENT_BUFFER.
    {"GetModuleFileNameW", 3,
     [](ApiCall& c) -> std::uint32_t {
       const std::uint32_t hModule = c.Arg(0), lpFilename = c.Arg(1), nSize = c.Arg(2);
       if (c.p.loader.NextModulePathFails()) return c.Fail(kErrorNotEnoughMemory);
       const std::optional<std::string> path = c.p.loader.ModulePath(hModule);
       if (!path) return c.Fail(kErrorModNotFound);
       if (nSize == 0) return c.Fail(kErrorInsufficientBuffer);
       const std::u16string w = common::Utf8ToUtf16(*path);
       const auto length = static_cast<std::uint32_t>(w.size());
       c.WriteWString(lpFilename, std::u16string_view(w).substr(0, std::min(length, nSize - 1)));
       if (length >= nSize) return c.Fail(kErrorInsufficientBuffer, nSize);
       return length;
     }},
    // HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName)
    {"GetModuleHandleA", 1,
     [](ApiCall& c) -> std::uint32_t {
       const std::uint32_t lpModuleName = c.Arg(0);
       return lpModuleName == 0 ? c.p.loader.exe_base()
                                : ModuleHandleByName(c, c.ReadString(lpModuleName));
     }},
    // HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName)
    {"GetModuleHandleW", 1,
     [](ApiCall& c) -> std::uint32_t {
       const std::uint32_t lpModuleName = c.Arg(0);
       return lpModuleName == 0 ? c.p.loader.exe_base()
                                : ModuleHandleByName(c, Utf16ToUtf8(c.ReadWString(lpModuleName)));
     }},
    // BOOL WINAPI GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule)
    // With GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS lpModuleName is an address
    // in the module.
    {"GetModuleHandleExW", 3,
     [](ApiCall& c) -> std::uint32_t {
       const std::uint32_t dwFlags = c.Arg(0), lpModuleName = c.Arg(1), phModule = c.Arg(2);
       if (phModule == 0) return c.Fail(kErrorInvalidParameter);
       std::uint32_t handle = 0;
       if (dwFlags & kFromAddress) {
         if (const ModuleRecord* m = c.p.loader.Containing(lpModuleName))
           handle = m->info.base;
         else if (c.p.memory.Page(lpModuleName).region == Region::kHost)
           handle = c.p.loader.exe_base();
       } else if (lpModuleName == 0) {
         handle = c.p.loader.exe_base();
       } else {
         const std::string n = Utf16ToUtf8(c.ReadWString(lpModuleName));
         if (ModuleRecord* m = c.p.loader.FindByName(n))
           handle = m->info.base;
         else if (auto h = c.p.system.Handle(n))
           handle = *h;
       }
       c.WriteU32(phModule, handle);
       if (handle == 0) return c.Fail(kErrorModNotFound);
       return 1;
     }},
    // FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName)
    // Names and ordinals of loaded DLLs; of the system DLLs only what the
    // emulator implements, so that a program probing for an optional function
    // sees that it is missing.
    {"GetProcAddress", 2,
     [](ApiCall& c) -> std::uint32_t {
       const std::uint32_t hModule = c.Arg(0), lpProcName = c.Arg(1);
       const bool by_ordinal = lpProcName < 0x10000;
       const std::string symbol =
           by_ordinal ? "#" + std::to_string(lpProcName) : c.ReadString(lpProcName);
       if (ModuleRecord* m = c.p.loader.Find(hModule)) {
         const Export* e =
             by_ordinal ? m->image.FindExport(lpProcName) : m->image.FindExport(symbol);
         if (e != nullptr && !e->forwarder.empty()) {
           const auto dot = e->forwarder.find('.');
           if (std::uint32_t a = c.p.system.Resolve(c.p, e->forwarder.substr(0, dot) + ".dll",
                                                    e->forwarder.substr(dot + 1), false))
             return a;
         } else if (e != nullptr) {
           return m->info.base + e->rva;
         }
         return c.Fail(kErrorProcNotFound);
       }
       const std::string system = c.p.system.NameOf(hModule);
       if (system.empty())
         return c.Fail(hModule == c.p.loader.exe_base() ? kErrorProcNotFound : kErrorModNotFound);
       if (by_ordinal) return c.Fail(kErrorProcNotFound);
       if (std::uint32_t a = c.p.system.Resolve(c.p, system, symbol, false)) return a;
       return c.Fail(kErrorProcNotFound);
     }},
    // HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName)
    {"LoadLibraryA", 1,
     [](ApiCall& c) {
       const std::uint32_t lpLibFileName = c.Arg(0);
       return ModuleHandleByName(c, c.ReadString(lpLibFileName));
     }},
    // HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName)
    {"LoadLibraryW", 1,
     [](ApiCall& c) {
       const std::uint32_t lpLibFileName = c.Arg(0);
       return ModuleHandleByName(c, Utf16ToUtf8(c.ReadWString(lpLibFileName)));
     }},
    // BOOL WINAPI FreeLibrary(HMODULE hLibModule)
    {"FreeLibrary", 1, True},

    // The thread: TLS slots on the TEB, the last error.

    // DWORD WINAPI TlsAlloc(void)
    {"TlsAlloc", 0,
     [](ApiCall& c) -> std::uint32_t {
       if (const auto slot = c.p.cpu.AllocateTlsSlot()) return *slot;
       return c.Fail(kErrorNotEnoughMemory, 0xFFFFFFFF);  // TLS_OUT_OF_INDEXES
     }},
    // BOOL WINAPI TlsFree(DWORD dwTlsIndex)
    {"TlsFree", 1,
     [](ApiCall& c) -> std::uint32_t {
       const std::uint32_t dwTlsIndex = c.Arg(0);
       return c.p.cpu.FreeTlsSlot(dwTlsIndex) ? 1 : c.Fail(kErrorInvalidParameter);
     }},
    // LPVOID WINAPI TlsGetValue(DWORD dwTlsIndex)
    {"TlsGetValue", 1,
     [](ApiCall& c) -> std::uint32_t {
       const std::uint32_t dwTlsIndex = c.Arg(0);
       if (dwTlsIndex >= kTlsSlotCount) return c.Fail(kErrorInvalidParameter);
       c.p.cpu.SetLastError(0);  // callers tell a stored 0 from a failure by this
       return c.p.memory.ReadU32(c.p.cpu.TlsSlotAddress(dwTlsIndex));
     }},
    // BOOL WINAPI TlsSetValue(DWORD dwTlsIndex, LPVOID lpTlsValue)
    {"TlsSetValue", 2,
     [](ApiCall& c) -> std::uint32_t {
       const std::uint32_t dwTlsIndex = c.Arg(0), lpTlsValue = c.Arg(1);
       if (dwTlsIndex >= kTlsSlotCount) return c.Fail(kErrorInvalidParameter);
       c.p.memory.WriteU32(c.p.cpu.TlsSlotAddress(dwTlsIndex), lpTlsValue);
       return 1;
     }},
    // DWORD WINAPI GetLastError(void)
    {"GetLastError", 0, [](ApiCall& c) { return c.p.cpu.LastError(); }},
    // void WINAPI SetLastError(DWORD dwErrCode)
    {"SetLastError", 1,
     [](ApiCall& c) -> std::uint32_t {
       const std::uint32_t dwErrCode = c.Arg(0);
       c.p.cpu.SetLastError(dwErrCode);
       return 0;
     }},
    // DWORD WINAPI GetCurrentThreadId(void)
    {"GetCurrentThreadId", 0, [](ApiCall& c) { return c.p.memory.ReadU32(kTebBase + 0x24); }},

    // Synchronisation: one thread, so nothing ever waits.

    // void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
    {"InitializeCriticalSection", 1, Zero},
    // void WINAPI EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
    {"EnterCriticalSection", 1, Zero},
    // void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
    {"LeaveCriticalSection", 1, Zero},
    // void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
    {"DeleteCriticalSection", 1, Zero},
    // HANDLE WINAPI CreateSemaphoreW(LPSECURITY_ATTRIBUTES lpSemaphoreAttributes,
    //     LONG lInitialCount, LONG lMaximumCount, LPCWSTR lpName)
    {"CreateSemaphoreW", 4, [](ApiCall& c) { return c.p.system.NewHandle(); }},
    // BOOL WINAPI ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount,
    //     LPLONG lpPreviousCount)
    {"ReleaseSemaphore", 3,
     [](ApiCall& c) -> std::uint32_t {
       const std::uint32_t lpPreviousCount = c.Arg(2);
       if (lpPreviousCount != 0) c.WriteU32(lpPreviousCount, 0);
       return 1;
     }},
    // DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds)
    {"WaitForSingleObject", 2, Zero},  // WAIT_OBJECT_0
    // void WINAPI Sleep(DWORD dwMilliseconds)
    {"Sleep", 1, Zero},
    // DWORD WINAPI GetTickCount(void): milliseconds since the machine started.
    {"GetTickCount", 0,
     [](ApiCall&) {
       return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::steady_clock::now().time_since_epoch())
                                             .count());
     }},
    // BOOL WINAPI CloseHandle(HANDLE hObject)
    // Files, kernel objects, the console's handles and the pseudo-handles of
    // the process and thread (-1, -2) close; a handle not open does not.
    {"CloseHandle", 1,
     [](ApiCall& c) -> std::uint32_t {
       const std::uint32_t hObject = c.Arg(0);
       const bool file = c.p.files.CloseFile(hObject);
       if (c.p.system.CloseHandle(hObject) || file) return 1;
       if (hObject == kStdInput || hObject == kStdOutput || hObject == kStdError ||
           hObject >= 0xFFFFFFFE)
         return 1;
       return c.Fail(kErrorInvalidHandle);
     }},

    // The process and its console. Output to the standard handles goes to the
    // console as it is; stdin holds nothing.

    // LPSTR WINAPI GetCommandLineA(void)
    {"GetCommandLineA", 0, [](ApiCall& c) { return c.p.Arguments().narrow; }},
    // LPWSTR WINAPI GetCommandLineW(void)
    {"GetCommandLineW", 0, [](ApiCall& c) { return c.p.Arguments().wide; }},
    // void WINAPI GetStartupInfoA(LPSTARTUPINFOA lpStartupInfo)
    {"GetStartupInfoA", 1, GetStartupInfo},
    // void WINAPI GetStartupInfoW(LPSTARTUPINFOW lpStartupInfo)
    {"GetStartupInfoW", 1, GetStartupInfo},
    // LPTOP_LEVEL_EXCEPTION_FILTER WINAPI SetUnhandledExceptionFilter(
    //     LPTOP_LEVEL_EXCEPTION_FILTER lpTopLevelExceptionFilter)
    {"SetUnhandledExceptionFilter", 1, Zero},  // no filter before
    // void WINAPI ExitProcess(UINT uExitCode)
    {"ExitProcess", 1,
     [](ApiCall& c) -> std::uint32_t {
       const std::uint32_t uExitCode = c.Arg(0);
       c.p.cpu.RecordExit(uExitCode);
       c.Fault("the process exits with code " +
               std::to_string(static_cast<std::int32_t>(uExitCode)));
     }},
    // HANDLE WINAPI GetStdHandle(DWORD nStdHandle)
    {"GetStdHandle", 1,
     [](ApiCall& c) -> std::uint32_t {
       const std::uint32_t nStdHandle = c.Arg(0);
       switch (static_cast<std::int32_t>(nStdHandle)) {
         case -10:
           return kStdInput;
         case -11:
           return kStdOutput;
         case -12:
           return kStdError;
         default:
           return c.Fail(kErrorInvalidHandle, kInvalidHandle);
       }
     }},
    // BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
    //     LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped)
    // The console's output handles, bytes as they are, and files CreateFileW
    // opened (an event each; OVERLAPPED, the offset it would give, is not
    // emulated).
    {"WriteFile", 5,
     [](ApiCall& c) -> std::uint32_t {
       const std::uint32_t hFile = c.Arg(0), lpBuffer = c.Arg(1), nNumberOfBytesToWrite = c.Arg(2),
                           lpNumberOfBytesWritten = c.Arg(3), lpOverlapped = c.Arg(4);
       const bool console = hFile == kStdOutput || hFile == kStdError;
       const FileHandle* file = console ? nullptr : c.p.files.FindHandle(hFile);
       if (!console && file == nullptr) return c.Fail(kErrorInvalidHandle);
       const std::vector<std::uint8_t> bytes = c.p.memory.Read(lpBuffer, nNumberOfBytesToWrite);
       if (console) {
         c.p.files.WriteConsole(hFile == kStdOutput ? 1 : 2,
                                {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
         if (lpNumberOfBytesWritten != 0) c.WriteU32(lpNumberOfBytesWritten, nNumberOfBytesToWrite);
         return 1;
       }
       std::uint32_t done = 0;
       const std::uint32_t error =
           lpOverlapped != 0 ? kErrorInvalidParameter : c.p.files.WriteFile(hFile, bytes, &done);
       FileEvent(c, file->path, std::to_string(nNumberOfBytesToWrite) + " bytes", error == 0);
       if (lpNumberOfBytesWritten != 0) c.WriteU32(lpNumberOfBytesWritten, done);
       return error == 0 ? 1 : c.Fail(error);
     }},
    // BOOL WINAPI GetConsoleMode(HANDLE hConsoleHandle, LPDWORD lpMode)
    // Answers for a console window only (Config::console_window); by default
    // the standard streams go to the test that runs the program, as to a
    // pipe, and no handle is a console's: ERROR_INVALID_HANDLE, as Windows
    // says of a pipe.
    {"GetConsoleMode", 2,
     [](ApiCall& c) -> std::uint32_t {
       const std::uint32_t hConsoleHandle = c.Arg(0), lpMode = c.Arg(1);
       if (!IsConsoleWindow(c, hConsoleHandle) &&
           !(c.p.config.console_window && hConsoleHandle == kStdInput))
         return c.Fail(kErrorInvalidHandle);
       c.WriteU32(lpMode, 0x3);  // ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT
       return 1;
     }},
    // BOOL WINAPI WriteConsoleW(HANDLE hConsoleOutput, const VOID* lpBuffer,
    //     DWORD nNumberOfCharsToWrite, LPDWORD lpNumberOfCharsWritten, LPVOID lpReserved)
    // UTF-16 onto the console window, whatever its code page; not onto a
    // redirected handle (ERROR_INVALID_HANDLE).
    {"WriteConsoleW", 5,
     [](ApiCall& c) -> std::uint32_t {
       const std::uint32_t hConsoleOutput = c.Arg(0), lpBuffer = c.Arg(1),
                           nNumberOfCharsToWrite = c.Arg(2), lpNumberOfCharsWritten = c.Arg(3);
       if (!IsConsoleWindow(c, hConsoleOutput)) return c.Fail(kErrorInvalidHandle);
       std::u16string units;
       for (std::uint32_t i = 0; i < nNumberOfCharsToWrite; ++i)
         units.push_back(static_cast<char16_t>(c.p.memory.ReadU16(lpBuffer + 2 * i)));
       c.p.files.WriteConsole(hConsoleOutput == kStdOutput ? 1 : 2, Utf16ToUtf8(units));
       if (lpNumberOfCharsWritten != 0) c.WriteU32(lpNumberOfCharsWritten, nNumberOfCharsToWrite);
       return 1;
     }},
    // DWORD WINAPI FormatMessageW(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId,
    //     DWORD dwLanguageId, LPWSTR lpBuffer, DWORD nSize, va_list* Arguments)
    // The system's message of an error the emulated calls give, in English
    // with its CR LF, into the caller's buffer; FORMAT_MESSAGE_FROM_SYSTEM
    // with FORMAT_MESSAGE_IGNORE_INSERTS only (else ERROR_INVALID_PARAMETER).
    // Another error: 0 and ERROR_MR_MID_NOT_FOUND.
    {"FormatMessageW", 7,
     [](ApiCall& c) -> std::uint32_t {
       const std::uint32_t dwFlags = c.Arg(0), dwMessageId = c.Arg(2), lpBuffer = c.Arg(4),
                           nSize = c.Arg(5);
       if (dwFlags != (kFormatMessageFromSystem | kFormatMessageIgnoreInserts) || lpBuffer == 0)
         return c.Fail(kErrorInvalidParameter);
       for (const auto& [id, text] : kSystemMessages) {
         if (id != dwMessageId) continue;
         const std::u16string_view message = text;
         if (message.size() + 1 > nSize) return c.Fail(kErrorInsufficientBuffer);
         c.WriteWString(lpBuffer, message);
         return static_cast<std::uint32_t>(message.size());
       }
       return c.Fail(kErrorMessageNotFound);
     }},
    // BOOL WINAPI SetConsoleOutputCP(UINT wCodePageID)
    {"SetConsoleOutputCP", 1,
     [](ApiCall& c) -> std::uint32_t {
       const std::uint32_t wCodePageID = c.Arg(0);
       if (wCodePageID == 0) return c.Fail(kErrorInvalidParameter);
       c.p.files.SetConsoleCodePage(wCodePageID);
       return 1;
     }},
    // UINT WINAPI GetConsoleOutputCP(void)
    {"GetConsoleOutputCP", 0, [](ApiCall& c) { return c.p.files.ConsoleCodePage(); }},
    // DWORD WINAPI GetConsoleProcessList(LPDWORD lpdwProcessList, DWORD dwProcessCount)
    // The program, then the command prompt it runs from
    // (Config::console_processes of them); the number, also when the list is
    // too short to take them.
    {"GetConsoleProcessList", 2,
     [](ApiCall& c) -> std::uint32_t {
       const std::uint32_t lpdwProcessList = c.Arg(0), dwProcessCount = c.Arg(1);
       const std::uint32_t n = c.p.config.console_processes;
       if (lpdwProcessList == 0 || dwProcessCount == 0) return c.Fail(kErrorInvalidParameter);
       if (dwProcessCount >= n)
         for (std::uint32_t i = 0; i < n; ++i)
           c.WriteU32(lpdwProcessList + 4 * i,
                      i == 0 ? c.p.memory.ReadU32(kTebBase + 0x20) : kParentProcessId + 4 * i);
       return n;
     }},

    // Files, in the Linux directory behind the current directory and only
    // there (FileSystem::Resolve): a path that leads elsewhere is refused
    // with ERROR_ACCESS_DENIED, and so is a change to an added file.

    // DWORD WINAPI GetCurrentDirectoryW(DWORD nBufferLength, LPWSTR lpBuffer)
    {"GetCurrentDirectoryW", 2,
     [](ApiCall& c) {
       const std::uint32_t nBufferLength = c.Arg(0), lpBuffer = c.Arg(1);
       return PathOut(c, common::Utf8ToUtf16(c.p.files.CurrentDirectory()), lpBuffer,
                      nBufferLength);
     }},
    // DWORD WINAPI GetFullPathNameW(LPCWSTR lpFileName, DWORD nBufferLength,
    //     LPWSTR lpBuffer, LPWSTR* lpFilePart)
    // The whole path, as GetCurrentDirectoryW gives one; *lpFilePart at its
    // last component. ERROR_INVALID_NAME for what FileSystem::FullPath cannot
    // make whole.
    {"GetFullPathNameW", 4,
     [](ApiCall& c) -> std::uint32_t {
       const std::uint32_t lpFileName = c.Arg(0), nBufferLength = c.Arg(1), lpBuffer = c.Arg(2),
                           lpFilePart = c.Arg(3);
       const std::optional<std::string> full = c.p.files.FullPath(ReadPathOrEmpty(c, lpFileName));
       if (!full) return c.Fail(kErrorInvalidName);
       const std::u16string text = common::Utf8ToUtf16(*full);
       const std::uint32_t n = PathOut(c, text, lpBuffer, nBufferLength);
       if (n < nBufferLength && lpFilePart != 0) {
         const std::size_t last = text.rfind(u'\\') + 1;
         c.WriteU32(lpFilePart,
                    last == text.size() ? 0 : lpBuffer + 2 * static_cast<std::uint32_t>(last));
       }
       return n;
     }},
    // DWORD WINAPI GetFileAttributesW(LPCWSTR lpFileName)
    {"GetFileAttributesW", 1,
     [](ApiCall& c) -> std::uint32_t {
       const std::uint32_t lpFileName = c.Arg(0);
       const std::string path = ReadPathOrEmpty(c, lpFileName);
       std::uint32_t error = 0;
       const std::uint32_t attributes = c.p.files.Attributes(path, &error);
       FileEvent(c, path, "", error == 0);
       return error == 0 ? attributes : c.Fail(error, kInvalidFileAttributes);
     }},
    // DWORD WINAPI GetShortPathNameW(LPCWSTR lpszLongPath, LPWSTR lpszShortPath,
    //     DWORD cchBuffer)
    // The path as it was given, where it exists: a volume without short names.
    {"GetShortPathNameW", 3,
     [](ApiCall& c) -> std::uint32_t {
       const std::uint32_t lpszLongPath = c.Arg(0), lpszShortPath = c.Arg(1), cchBuffer = c.Arg(2);
       if (lpszLongPath == 0) return c.Fail(kErrorInvalidParameter);
       const std::u16string path = c.ReadWString(lpszLongPath);
       const FileSystem::Resolved r = c.p.files.Resolve(Utf16ToUtf8(path));
       FileEvent(c, Utf16ToUtf8(path), "", r.error == 0);
       if (r.error != 0) return c.Fail(r.error);
       return PathOut(c, path, lpszShortPath, cchBuffer);
     }},
    // HANDLE WINAPI CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess,
    //     DWORD dwShareMode, LPSECURITY_ATTRIBUTES lpSecurityAttributes,
    //     DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE hTemplateFile)
    // CREATE_ALWAYS and OPEN_ALWAYS on a file that was there set
    // ERROR_ALREADY_EXISTS, else 0. A symbolic link is never followed.
    {"CreateFileW", 7,
     [](ApiCall& c) -> std::uint32_t {
       const std::uint32_t lpFileName = c.Arg(0), dwDesiredAccess = c.Arg(1),
                           dwShareMode = c.Arg(2), dwCreationDisposition = c.Arg(4);
       const std::string path = ReadPathOrEmpty(c, lpFileName);
       const std::uint32_t handle = c.p.system.NewHandle();
       bool existed = false;
       const std::uint32_t error = c.p.files.CreateFile(handle, path, dwDesiredAccess, dwShareMode,
                                                        dwCreationDisposition, &existed);
       FileEvent(c, path, CreateMode(dwDesiredAccess, dwCreationDisposition), error == 0);
       if (error != 0) {
         c.p.system.CloseHandle(handle);
         return c.Fail(error, kInvalidHandle);
       }
       if (dwCreationDisposition == kCreateAlways || dwCreationDisposition == kOpenAlways)
         c.p.cpu.SetLastError(existed ? kErrorAlreadyExists : 0);
       return handle;
     }},
    // BOOL WINAPI FlushFileBuffers(HANDLE hFile)
    // Bytes written are in the Linux file already.
    {"FlushFileBuffers", 1,
     [](ApiCall& c) -> std::uint32_t {
       const std::uint32_t hFile = c.Arg(0);
       const std::uint32_t error = c.p.files.FlushFile(hFile);
       return error == 0 ? 1 : c.Fail(error);
     }},
    // BOOL WINAPI DeleteFileW(LPCWSTR lpFileName)
    {"DeleteFileW", 1,
     [](ApiCall& c) -> std::uint32_t {
       const std::uint32_t lpFileName = c.Arg(0);
       const std::string path = ReadPathOrEmpty(c, lpFileName);
       const std::uint32_t error = c.p.files.DeleteFile(path);
       FileEvent(c, path, "", error == 0);
       return error == 0 ? 1 : c.Fail(error);
     }},
    // HANDLE WINAPI FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData)
    // FindFirstFileW, FindNextFileW and FindClose: a folder's entries
    // (FileSystem::FindFirst), the search a kernel object until FindClose.
    {"FindFirstFileW", 2,
     [](ApiCall& c) {
       const std::uint32_t lpFileName = c.Arg(0), lpFindFileData = c.Arg(1);
       return FindFirst(c, ReadPathOrEmpty(c, lpFileName), lpFindFileData);
     }},
    // HANDLE WINAPI FindFirstFileExW(LPCWSTR lpFileName, FINDEX_INFO_LEVELS fInfoLevelId,
    //     LPVOID lpFindFileData, FINDEX_SEARCH_OPS fSearchOp, LPVOID lpSearchFilter,
    //     DWORD dwAdditionalFlags)
    // FindFirstFileW's search, as Wine takes it. FindExInfoStandard or
    // FindExInfoBasic (no short name in either here), FindExSearchNameMatch or
    // FindExSearchLimitToDirectories (a hint Windows may ignore, as Wine does:
    // files are listed too); another level or operation 87. The filter and the
    // flags (FIND_FIRST_EX_LARGE_FETCH, how many entries a call fetches)
    // change nothing.
    {"FindFirstFileExW", 6,
     [](ApiCall& c) -> std::
                        uint32_t {
                          const std::uint32_t lpFileName = c.Arg(0), fInfoLevelId = c.Arg(1),
                                              lpFindFileData = c.Arg(2), fSearchOp = c.Arg(3);
                          if (fInfoLevelId > kFindExInfoBasic ||
                              fSearchOp > kFindExSearchLimitToDirectories)
                            return c.Fail(kErrorInvalidParameter, kInvalidHandle);
                          return FindFirst(c, ReadPathOrEmpty(c, lpFileName), lpFindFileData);
                        }},
    // BOOL WINAPI FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData)
    {"FindNextFileW", 2,
     [](ApiCall& c) -> std::
                        uint32_t {
                          const std::uint32_t hFindFile = c.Arg(0), lpFindFileData = c.Arg(1);
                          FoundEntry next;
                          const std::uint32_t error = c.p.files.FindNext(hFindFile, &next);
                          if (error != 0) return c.Fail(error);
                          WriteFindData(c, lpFindFileData, next);
                          return 1;
                        }},
    // BOOL WINAPI FindClose(HANDLE hFindFile)
    {"FindClose", 1,
     [](ApiCall& c) -> std::
                        uint32_t {
                          const std::uint32_t hFindFile = c.Arg(0);
                          if (!c.p.files.FindClose(hFindFile)) return c.Fail(kErrorInvalidHandle);
                          c.p.system.CloseHandle(hFindFile);
                          return 1;
                        }},
    // BOOL WINAPI MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName,
    //     DWORD dwFlags)
    // Without MOVEFILE_REPLACE_EXISTING a target that exists fails the move
    // with ERROR_ALREADY_EXISTS. Moving at reboot and hard links are not
    // emulated (ERROR_INVALID_PARAMETER). The calls
    // Config::move_file_failing_calls names fail as when another program
    // holds the file.
    {"MoveFileExW", 3,
     [](ApiCall& c)
         -> std::
             uint32_t {
               const std::uint32_t lpExistingFileName = c.Arg(0), lpNewFileName = c.Arg(1),
                                   dwFlags = c.Arg(2);
               const std::string from = ReadPathOrEmpty(c, lpExistingFileName),
                                 to = ReadPathOrEmpty(c, lpNewFileName);
               constexpr std::uint32_t kKnown =
                   kMoveFileReplaceExisting | kMoveFileCopyAllowed | kMoveFileWriteThrough;
               const bool held =
                   c.p.config.move_file_failing_calls.count(++c.p.move_file_calls) != 0;
               const std::uint32_t error =
                   (dwFlags & ~kKnown) != 0 || lpNewFileName == 0 ? kErrorInvalidParameter
                   : held                                         ? kErrorSharingViolation
                          : c.p.files.MoveFile(from, to, (dwFlags & kMoveFileReplaceExisting) != 0);
               FileEvent(
                   c, from,
                   FlagNames(dwFlags, {{kMoveFileReplaceExisting, "MOVEFILE_REPLACE_EXISTING"},
                                       {kMoveFileCopyAllowed, "MOVEFILE_COPY_ALLOWED"},
                                       {kMoveFileWriteThrough, "MOVEFILE_WRITE_THROUGH"}}),
                   error == 0, to);
               return error == 0 ? 1 : c.Fail(error);
             }},

    // Text.

    // UINT WINAPI GetACP(void): the system's ANSI code page.
    {"GetACP", 0, [](ApiCall& c) { return c.p.config.ansi_code_page; }},
    // int WINAPI GetLocaleInfoEx(LPCWSTR lpLocaleName, LCTYPE LCType, LPWSTR lpLCData,
    //     int cchData)
    // Of any locale, only its default ANSI code page, the system's ("1252", or
    // the number with LOCALE_RETURN_NUMBER); other types ERROR_INVALID_FLAGS.
    {"GetLocaleInfoEx", 4,
     [](ApiCall& c) -> std::
                        uint32_t {
                          const std::uint32_t LCType = c.Arg(1), lpLCData = c.Arg(2),
                                              cchData = c.Arg(3);
                          if ((LCType & ~kLocaleReturnNumber) != kLocaleIDefaultAnsiCodePage)
                            return c.Fail(kErrorInvalidFlags);
                          const bool number = (LCType & kLocaleReturnNumber) != 0;
                          const std::string digits = std::to_string(c.p.config.ansi_code_page);
                          const auto needed =
                              static_cast<std::uint32_t>(number ? 2 : digits.size() + 1);
                          if (cchData == 0) return needed;
                          if (cchData < needed) return c.Fail(kErrorInsufficientBuffer);
                          if (number)
                            c.WriteU32(lpLCData, c.p.config.ansi_code_page);
                          else
                            c.WriteWString(lpLCData, common::Utf8ToUtf16(digits));
                          return needed;
                        }},
    // int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCCH lpMultiByteStr,
    //     int cbMultiByte, LPWSTR lpWideCharStr, int cchWideChar)
    // CP_UTF8 as Windows since Vista decodes it: each byte that does not start a
    // well-formed character (over-long forms and encoded surrogates included)
    // becomes U+FFFD, or with MB_ERR_INVALID_CHARS fails the call
    // (ERROR_NO_UNICODE_TRANSLATION). CP_ACP and CP_THREAD_ACP are the
    // system's ANSI code page; each ANSI code page reads as in Windows
    // (common/code_page.h), bytes that are no character failing the call with
    // MB_ERR_INVALID_CHARS; other code pages ERROR_INVALID_PARAMETER.
    {"MultiByteToWideChar", 6,
     [](ApiCall& c) -> std::
                        uint32_t {
                          const std::uint32_t CodePage = c.Arg(0), dwFlags = c.Arg(1),
                                              lpMultiByteStr = c.Arg(2), lpWideCharStr = c.Arg(4),
                                              cchWideChar = c.Arg(5);
                          const auto cbMultiByte = static_cast<std::int32_t>(c.Arg(3));
                          const std::uint32_t code_page = AnsiOr(c, CodePage);
                          if (code_page != kCpUtf8 && !common::IsWindowsAnsiCodePage(code_page))
                            return c.Fail(kErrorInvalidParameter);
                          std::string bytes;
                          if (cbMultiByte < 0) {
                            bytes = c.p.memory.ReadCString(lpMultiByteStr);
                            bytes.push_back('\0');
                          } else {
                            const auto raw = c.p.memory.Read(
                                lpMultiByteStr, static_cast<std::uint32_t>(cbMultiByte));
                            bytes.assign(raw.begin(), raw.end());
                          }
                          if (bytes.empty()) return c.Fail(kErrorInvalidParameter);
                          const bool strict = (dwFlags & kMbErrInvalidChars) != 0;
                          std::u16string w;
                          if (code_page == kCpUtf8)
                            w = common::Utf8ToUtf16(bytes);
                          else if (!common::CodePageToUtf16(code_page, bytes, strict, &w))
                            return c.Fail(kErrorNoUnicodeTranslation);
                          // Well-formed UTF-8 is what comes back the same.
                          if (code_page == kCpUtf8 && strict && Utf16ToUtf8(w) != bytes)
                            return c.Fail(kErrorNoUnicodeTranslation);
                          if (cchWideChar == 0) return static_cast<std::uint32_t>(w.size());
                          if (w.size() > cchWideChar) return c.Fail(kErrorInsufficientBuffer);
                          c.WriteWString(lpWideCharStr, w, false);
                          return static_cast<std::uint32_t>(w.size());
                        }},
    // int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWCH lpWideCharStr,
    //     int cchWideChar, LPSTR lpMultiByteStr, int cbMultiByte, LPCCH lpDefaultChar,
    //     LPBOOL lpUsedDefaultChar)
    // Each character the code page lacks becomes lpDefaultChar's first byte
    // ('?' without one), and *lpUsedDefaultChar says whether that happened (set on
    // the size query too). CP_UTF8 takes neither pointer: given one, the call
    // fails with ERROR_INVALID_PARAMETER, as in Windows and Wine.
    {"WideCharToMultiByte", 8,
     [](ApiCall& c)
         -> std::
             uint32_t {
               const std::uint32_t CodePage = c.Arg(0), lpWideCharStr = c.Arg(2),
                                   lpMultiByteStr = c.Arg(4), cbMultiByte = c.Arg(5),
                                   lpDefaultChar = c.Arg(6), lpUsedDefaultChar = c.Arg(7);
               const auto cchWideChar = static_cast<std::int32_t>(c.Arg(3));
               const std::uint32_t code_page = AnsiOr(c, CodePage);
               if (code_page == kCpUtf8 ? lpDefaultChar != 0 || lpUsedDefaultChar != 0
                                        : !common::IsWindowsAnsiCodePage(code_page))
                 return c.Fail(kErrorInvalidParameter);
               std::u16string w;
               if (cchWideChar < 0) {
                 w = c.p.memory.ReadWString(lpWideCharStr);
                 w.push_back(u'\0');
               } else {
                 for (std::int32_t i = 0; i < cchWideChar; ++i)
                   w.push_back(static_cast<char16_t>(c.p.memory.ReadU16(lpWideCharStr + 2 * i)));
               }
               if (w.empty()) return c.Fail(kErrorInvalidParameter);
               std::string s = code_page == kCpUtf8 ? Utf16ToUtf8(w) : "";
               bool used = false;
               const char fill =
                   lpDefaultChar != 0 ? static_cast<char>(c.p.memory.ReadU8(lpDefaultChar)) : '?';
               for (std::size_t i = 0, size; code_page != kCpUtf8 && i < w.size(); i += size) {
                 const bool pair =
                     i + 1 < w.size() && (w[i] & 0xFC00) == 0xD800 && (w[i + 1] & 0xFC00) == 0xDC00;
                 size = pair ? 2 : 1;
                 std::string bytes;
                 const bool known = common::CharacterToCodePage(code_page, {&w[i], size}, &bytes);
                 s += known ? bytes : std::string(1, fill);
                 used |= !known;
               }
               if (lpUsedDefaultChar != 0) c.WriteU32(lpUsedDefaultChar, used ? 1 : 0);
               if (cbMultiByte == 0) return static_cast<std::uint32_t>(s.size());
               if (s.size() > cbMultiByte) return c.Fail(kErrorInsufficientBuffer);
               c.Write(lpMultiByteStr, {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
               return static_cast<std::uint32_t>(s.size());
             }},
    // BOOL WINAPI IsDBCSLeadByteEx(UINT CodePage, BYTE TestChar): of a double-byte
    // ANSI code page.
    {"IsDBCSLeadByteEx", 2,
     [](ApiCall& c) -> std::
                        uint32_t {
                          const std::uint32_t CodePage = c.Arg(0), TestChar = c.Arg(1);
                          return common::IsLeadByte(AnsiOr(c, CodePage),
                                                    static_cast<std::uint8_t>(TestChar))
                                     ? 1
                                     : 0;
                        }},
};

}  // namespace

const ApiModule& Kernel32Module() {
  static constexpr ApiModule kModule = {"kernel32.dll", kApis, {}, nullptr};
  return kModule;
}

}  // namespace hostsim
