// KERNEL32.dll (stdcall: the callee pops its arguments): memory protection
// with Windows semantics, module lookup, TLS, text conversions, files in the
// emulated current directory, and quiet stand-ins for synchronisation in a
// single-threaded process.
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

// STARTUPINFO: cb, and nothing set.
std::uint32_t GetStartupInfo(ApiCall& c) {
  std::uint8_t info[68] = {68};
  c.Write(c.Arg(0), info);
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

// A path argument; NULL reads as "", which names nothing.
std::string PathArg(ApiCall& c, int i) { return Utf16ToUtf8(c.ReadWStringOrEmpty(c.Arg(i))); }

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

    // Every call is an event, refused ones included. Any unmapped page, a range
    // touching a refused one, an invalid protection, length 0 or an unwritable
    // lpflOldProtect refuses the whole call and changes nothing; else every page
    // changes and the first page's protection is reported.
    {"VirtualProtect", 4,
     [](ApiCall& c) -> std::uint32_t {
       AddressSpace& memory = c.p.memory;
       const std::uint32_t address = c.Arg(0), length = c.Arg(1), protection = c.Arg(2),
                           old_out = c.Arg(3);
       Event e;
       e.type = EventType::kProtect;
       e.address = address;
       e.length = length;
       e.protection = protection;
       e.from = c.ReturnAddress();
       std::uint32_t error = 0;
       if (!common::IsValidProtection(protection) || length == 0) {
         error = kErrorInvalidParameter;
       } else if (std::uint64_t{address} + length > kUserSpaceEnd ||
                  !memory.IsMapped(address, length)) {
         error = kErrorInvalidAddress;
       } else if (TouchesRefusedRange(c.p.config.protect_refused, address, length)) {
         error = kErrorAccessDenied;
       } else if (old_out == 0 || !memory.IsMapped(old_out, 4) ||
                  !common::IsWritableProtection(memory.Page(old_out).protection)) {
         error = kErrorNoAccess;  // the out-parameter is probed before anything changes
       }
       if (error != 0) {
         c.p.log.Add(std::move(e));
         return c.Fail(error);
       }
       e.previous = memory.Page(address).protection;
       e.ok = true;
       memory.Protect(address, length, static_cast<std::uint16_t>(protection));
       c.p.log.Add(e);
       c.WriteU32(old_out, e.previous);
       return 1;
     }},
    // MEMORY_BASIC_INFORMATION: the region is the run of pages with the same
    // protection in the allocation; DLL and host pages are MEM_IMAGE.
    {"VirtualQuery", 3,
     [](ApiCall& c) -> std::uint32_t {
       const AddressSpace& memory = c.p.memory;
       const std::uint32_t address = c.Arg(0), out = c.Arg(1), size = c.Arg(2);
       if (size < 28) return c.Fail(kErrorBadLength);
       if (address >= kUserSpaceEnd) return c.Fail(kErrorInvalidParameter);
       const std::uint32_t page = address & ~(kPageSize - 1);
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
       c.Write(out, bytes);
       return 28;
     }},

    // Modules. LoadLibrary finds what GetModuleHandle finds: loading a DLL at
    // run time is not emulated (the run-time's probe for a shared libgcc
    // must fail).

    // Vista and later: a path that does not fit is cut to size - 1 units plus the
    // terminator, and the result is size with ERROR_INSUFFICIENT_BUFFER.
    {"GetModuleFileNameW", 3,
     [](ApiCall& c) -> std::uint32_t {
       const std::uint32_t buffer = c.Arg(1), size = c.Arg(2);
       if (c.p.loader.NextModulePathFails()) return c.Fail(kErrorNotEnoughMemory);
       const std::optional<std::string> path = c.p.loader.ModulePath(c.Arg(0));
       if (!path) return c.Fail(kErrorModNotFound);
       if (size == 0) return c.Fail(kErrorInsufficientBuffer);
       const std::u16string w = common::Utf8ToUtf16(*path);
       const auto length = static_cast<std::uint32_t>(w.size());
       c.WriteWString(buffer, std::u16string_view(w).substr(0, std::min(length, size - 1)));
       if (length >= size) return c.Fail(kErrorInsufficientBuffer, size);
       return length;
     }},
    {"GetModuleHandleA", 1,
     [](ApiCall& c) -> std::uint32_t {
       return c.Arg(0) == 0 ? c.p.loader.exe_base() : ModuleHandleByName(c, c.String(0));
     }},
    {"GetModuleHandleW", 1,
     [](ApiCall& c) -> std::uint32_t {
       return c.Arg(0) == 0 ? c.p.loader.exe_base()
                            : ModuleHandleByName(c, Utf16ToUtf8(c.WString(0)));
     }},
    {"GetModuleHandleExW", 3,
     [](ApiCall& c) -> std::uint32_t {
       const std::uint32_t flags = c.Arg(0), name = c.Arg(1), out = c.Arg(2);
       if (out == 0) return c.Fail(kErrorInvalidParameter);
       std::uint32_t handle = 0;
       if (flags & kFromAddress) {
         if (const ModuleRecord* m = c.p.loader.Containing(name))
           handle = m->info.base;
         else if (c.p.memory.Page(name).region == Region::kHost)
           handle = c.p.loader.exe_base();
       } else if (name == 0) {
         handle = c.p.loader.exe_base();
       } else {
         const std::string n = Utf16ToUtf8(c.WString(1));
         if (ModuleRecord* m = c.p.loader.FindByName(n))
           handle = m->info.base;
         else if (auto h = c.p.system.Handle(n))
           handle = *h;
       }
       c.WriteU32(out, handle);
       if (handle == 0) return c.Fail(kErrorModNotFound);
       return 1;
     }},
    // Names and ordinals of loaded DLLs; of the system DLLs only what the
    // emulator implements, so that a program probing for an optional function
    // sees that it is missing.
    {"GetProcAddress", 2,
     [](ApiCall& c) -> std::uint32_t {
       const std::uint32_t handle = c.Arg(0), name = c.Arg(1);
       const bool by_ordinal = name < 0x10000;
       const std::string symbol = by_ordinal ? "#" + std::to_string(name) : c.String(1);
       if (ModuleRecord* m = c.p.loader.Find(handle)) {
         const Export* e = by_ordinal ? m->image.FindExport(name) : m->image.FindExport(symbol);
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
       const std::string system = c.p.system.NameOf(handle);
       if (system.empty())
         return c.Fail(handle == c.p.loader.exe_base() ? kErrorProcNotFound : kErrorModNotFound);
       if (by_ordinal) return c.Fail(kErrorProcNotFound);
       if (std::uint32_t a = c.p.system.Resolve(c.p, system, symbol, false)) return a;
       return c.Fail(kErrorProcNotFound);
     }},
    {"LoadLibraryA", 1, [](ApiCall& c) { return ModuleHandleByName(c, c.String(0)); }},
    {"LoadLibraryW", 1,
     [](ApiCall& c) { return ModuleHandleByName(c, Utf16ToUtf8(c.WString(0))); }},
    {"FreeLibrary", 1, True},

    // The thread: TLS slots on the TEB, the last error.
    {"TlsAlloc", 0,
     [](ApiCall& c) -> std::uint32_t {
       if (const auto slot = c.p.cpu.AllocateTlsSlot()) return *slot;
       return c.Fail(kErrorNotEnoughMemory, 0xFFFFFFFF);  // TLS_OUT_OF_INDEXES
     }},
    {"TlsFree", 1,
     [](ApiCall& c) -> std::uint32_t {
       return c.p.cpu.FreeTlsSlot(c.Arg(0)) ? 1 : c.Fail(kErrorInvalidParameter);
     }},
    {"TlsGetValue", 1,
     [](ApiCall& c) -> std::uint32_t {
       if (c.Arg(0) >= kTlsSlotCount) return c.Fail(kErrorInvalidParameter);
       c.p.cpu.SetLastError(0);  // callers tell a stored 0 from a failure by this
       return c.p.memory.ReadU32(c.p.cpu.TlsSlotAddress(c.Arg(0)));
     }},
    {"TlsSetValue", 2,
     [](ApiCall& c) -> std::uint32_t {
       if (c.Arg(0) >= kTlsSlotCount) return c.Fail(kErrorInvalidParameter);
       c.p.memory.WriteU32(c.p.cpu.TlsSlotAddress(c.Arg(0)), c.Arg(1));
       return 1;
     }},
    {"GetLastError", 0, [](ApiCall& c) { return c.p.cpu.LastError(); }},
    {"SetLastError", 1,
     [](ApiCall& c) -> std::uint32_t {
       c.p.cpu.SetLastError(c.Arg(0));
       return 0;
     }},
    {"GetCurrentThreadId", 0, [](ApiCall& c) { return c.p.memory.ReadU32(kTebBase + 0x24); }},

    // Synchronisation: one thread, so nothing ever waits.
    {"InitializeCriticalSection", 1, Zero},
    {"EnterCriticalSection", 1, Zero},
    {"LeaveCriticalSection", 1, Zero},
    {"DeleteCriticalSection", 1, Zero},
    {"CreateSemaphoreW", 4, [](ApiCall& c) { return c.p.system.NewHandle(); }},
    {"ReleaseSemaphore", 3,
     [](ApiCall& c) -> std::uint32_t {
       if (c.Arg(2) != 0) c.WriteU32(c.Arg(2), 0);  // the previous count
       return 1;
     }},
    {"WaitForSingleObject", 2, Zero},  // WAIT_OBJECT_0
    {"Sleep", 1, Zero},
    // DWORD GetTickCount(void): milliseconds since the machine started.
    {"GetTickCount", 0,
     [](ApiCall&) {
       return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::steady_clock::now().time_since_epoch())
                                             .count());
     }},
    // Files, kernel objects, the console's handles and the pseudo-handles of
    // the process and thread (-1, -2) close; a handle not open does not.
    {"CloseHandle", 1,
     [](ApiCall& c) -> std::uint32_t {
       const std::uint32_t handle = c.Arg(0);
       const bool file = c.p.files.CloseFile(handle);
       if (c.p.system.CloseHandle(handle) || file) return 1;
       if (handle == kStdInput || handle == kStdOutput || handle == kStdError ||
           handle >= 0xFFFFFFFE)
         return 1;
       return c.Fail(kErrorInvalidHandle);
     }},

    // The process and its console. Output to the standard handles goes to the
    // console as it is; stdin holds nothing.
    {"GetCommandLineA", 0, [](ApiCall& c) { return c.p.Arguments().narrow; }},
    {"GetCommandLineW", 0, [](ApiCall& c) { return c.p.Arguments().wide; }},
    {"GetStartupInfoA", 1, GetStartupInfo},
    {"GetStartupInfoW", 1, GetStartupInfo},
    {"SetUnhandledExceptionFilter", 1, Zero},  // no filter before
    {"ExitProcess", 1,
     [](ApiCall& c) -> std::uint32_t {
       c.p.cpu.RecordExit(c.Arg(0));
       c.Fault("the process exits with code " +
               std::to_string(static_cast<std::int32_t>(c.Arg(0))));
     }},
    {"GetStdHandle", 1,
     [](ApiCall& c) -> std::uint32_t {
       switch (static_cast<std::int32_t>(c.Arg(0))) {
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
    // WriteFile(handle, bytes, count, written, overlapped): the console's
    // output handles, bytes as they are, and files CreateFileW opened (an
    // event each; OVERLAPPED, the offset it would give, is not emulated).
    {"WriteFile", 5,
     [](ApiCall& c) -> std::uint32_t {
       const std::uint32_t handle = c.Arg(0), count = c.Arg(2), written = c.Arg(3);
       const bool console = handle == kStdOutput || handle == kStdError;
       const FileHandle* file = console ? nullptr : c.p.files.FindHandle(handle);
       if (!console && file == nullptr) return c.Fail(kErrorInvalidHandle);
       const std::vector<std::uint8_t> bytes = c.p.memory.Read(c.Arg(1), count);
       if (console) {
         c.p.files.WriteConsole(handle == kStdOutput ? 1 : 2,
                                {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
         if (written != 0) c.WriteU32(written, count);
         return 1;
       }
       std::uint32_t done = 0;
       const std::uint32_t error =
           c.Arg(4) != 0 ? kErrorInvalidParameter : c.p.files.WriteFile(handle, bytes, &done);
       FileEvent(c, file->path, std::to_string(count) + " bytes", error == 0);
       if (written != 0) c.WriteU32(written, done);
       return error == 0 ? 1 : c.Fail(error);
     }},
    // BOOL GetConsoleMode(HANDLE hConsoleHandle, LPDWORD lpMode): answers for
    // a console window only (Config::console_window); by default the standard
    // streams go to the test that runs the program, as to a pipe, and no
    // handle is a console's: ERROR_INVALID_HANDLE, as Windows says of a pipe.
    {"GetConsoleMode", 2,
     [](ApiCall& c) -> std::uint32_t {
       const std::uint32_t handle = c.Arg(0), mode = c.Arg(1);
       if (!IsConsoleWindow(c, handle) && !(c.p.config.console_window && handle == kStdInput))
         return c.Fail(kErrorInvalidHandle);
       c.WriteU32(mode, 0x3);  // ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT
       return 1;
     }},
    // BOOL WriteConsoleW(HANDLE hConsoleOutput, const VOID* lpBuffer,
    //     DWORD nNumberOfCharsToWrite, LPDWORD lpNumberOfCharsWritten,
    //     LPVOID lpReserved): UTF-16 onto the console window, whatever its code
    // page; not onto a redirected handle (ERROR_INVALID_HANDLE).
    {"WriteConsoleW", 5,
     [](ApiCall& c) -> std::uint32_t {
       const std::uint32_t handle = c.Arg(0), buffer = c.Arg(1), count = c.Arg(2),
                           written = c.Arg(3);
       if (!IsConsoleWindow(c, handle)) return c.Fail(kErrorInvalidHandle);
       std::u16string units;
       for (std::uint32_t i = 0; i < count; ++i)
         units.push_back(static_cast<char16_t>(c.p.memory.ReadU16(buffer + 2 * i)));
       c.p.files.WriteConsole(handle == kStdOutput ? 1 : 2, Utf16ToUtf8(units));
       if (written != 0) c.WriteU32(written, count);
       return 1;
     }},
    // DWORD FormatMessageW(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId,
    //     DWORD dwLanguageId, LPWSTR lpBuffer, DWORD nSize, va_list* Arguments):
    // the system's message of an error the emulated calls give, in English
    // with its CR LF, into the caller's buffer; FORMAT_MESSAGE_FROM_SYSTEM
    // with FORMAT_MESSAGE_IGNORE_INSERTS only (else ERROR_INVALID_PARAMETER).
    // Another error: 0 and ERROR_MR_MID_NOT_FOUND.
    {"FormatMessageW", 7,
     [](ApiCall& c) -> std::uint32_t {
       const std::uint32_t flags = c.Arg(0), message_id = c.Arg(2), buffer = c.Arg(4),
                           size = c.Arg(5);
       if (flags != (kFormatMessageFromSystem | kFormatMessageIgnoreInserts) || buffer == 0)
         return c.Fail(kErrorInvalidParameter);
       for (const auto& [id, text] : kSystemMessages) {
         if (id != message_id) continue;
         const std::u16string_view message = text;
         if (message.size() + 1 > size) return c.Fail(kErrorInsufficientBuffer);
         c.WriteWString(buffer, message);
         return static_cast<std::uint32_t>(message.size());
       }
       return c.Fail(kErrorMessageNotFound);
     }},
    {"SetConsoleOutputCP", 1,
     [](ApiCall& c) -> std::uint32_t {
       if (c.Arg(0) == 0) return c.Fail(kErrorInvalidParameter);
       c.p.files.SetConsoleCodePage(c.Arg(0));
       return 1;
     }},
    {"GetConsoleOutputCP", 0, [](ApiCall& c) { return c.p.files.ConsoleCodePage(); }},
    // GetConsoleProcessList(ids, count): the program, then the command prompt
    // it runs from (Config::console_processes of them); the number, also when
    // the list is too short to take them.
    {"GetConsoleProcessList", 2,
     [](ApiCall& c) -> std::uint32_t {
       const std::uint32_t list = c.Arg(0), capacity = c.Arg(1);
       const std::uint32_t n = c.p.config.console_processes;
       if (list == 0 || capacity == 0) return c.Fail(kErrorInvalidParameter);
       if (capacity >= n)
         for (std::uint32_t i = 0; i < n; ++i)
           c.WriteU32(list + 4 * i,
                      i == 0 ? c.p.memory.ReadU32(kTebBase + 0x20) : kParentProcessId + 4 * i);
       return n;
     }},

    // Files, in the Linux directory behind the current directory and only
    // there (FileSystem::Resolve): a path that leads elsewhere is refused
    // with ERROR_ACCESS_DENIED, and so is a change to an added file.
    {"GetCurrentDirectoryW", 2,
     [](ApiCall& c) {
       return PathOut(c, common::Utf8ToUtf16(c.p.files.CurrentDirectory()), c.Arg(1), c.Arg(0));
     }},
    // GetFullPathNameW(path, size, buffer, file_part): the whole path, as
    // GetCurrentDirectoryW gives one; *file_part at its last component.
    // ERROR_INVALID_NAME for what FileSystem::FullPath cannot make whole.
    {"GetFullPathNameW", 4,
     [](ApiCall& c) -> std::uint32_t {
       const std::optional<std::string> full = c.p.files.FullPath(PathArg(c, 0));
       if (!full) return c.Fail(kErrorInvalidName);
       const std::u16string text = common::Utf8ToUtf16(*full);
       const std::uint32_t n = PathOut(c, text, c.Arg(2), c.Arg(1));
       if (n < c.Arg(1) && c.Arg(3) != 0) {
         const std::size_t last = text.rfind(u'\\') + 1;
         c.WriteU32(c.Arg(3),
                    last == text.size() ? 0 : c.Arg(2) + 2 * static_cast<std::uint32_t>(last));
       }
       return n;
     }},
    {"GetFileAttributesW", 1,
     [](ApiCall& c) -> std::uint32_t {
       const std::string path = PathArg(c, 0);
       std::uint32_t error = 0;
       const std::uint32_t attributes = c.p.files.Attributes(path, &error);
       FileEvent(c, path, "", error == 0);
       return error == 0 ? attributes : c.Fail(error, kInvalidFileAttributes);
     }},
    // The path as it was given, where it exists: a volume without short names.
    {"GetShortPathNameW", 3,
     [](ApiCall& c) -> std::uint32_t {
       if (c.Arg(0) == 0) return c.Fail(kErrorInvalidParameter);
       const std::u16string path = c.WString(0);
       const FileSystem::Resolved r = c.p.files.Resolve(Utf16ToUtf8(path));
       FileEvent(c, Utf16ToUtf8(path), "", r.error == 0);
       if (r.error != 0) return c.Fail(r.error);
       return PathOut(c, path, c.Arg(1), c.Arg(2));
     }},
    // CreateFileW(path, access, share, security, disposition, flags, template):
    // CREATE_ALWAYS and OPEN_ALWAYS on a file that was there set
    // ERROR_ALREADY_EXISTS, else 0. A symbolic link is never followed.
    {"CreateFileW", 7,
     [](ApiCall& c) -> std::uint32_t {
       const std::string path = PathArg(c, 0);
       const std::uint32_t access = c.Arg(1), disposition = c.Arg(4);
       const std::uint32_t handle = c.p.system.NewHandle();
       bool existed = false;
       const std::uint32_t error =
           c.p.files.CreateFile(handle, path, access, c.Arg(2), disposition, &existed);
       FileEvent(c, path, CreateMode(access, disposition), error == 0);
       if (error != 0) {
         c.p.system.CloseHandle(handle);
         return c.Fail(error, kInvalidHandle);
       }
       if (disposition == kCreateAlways || disposition == kOpenAlways)
         c.p.cpu.SetLastError(existed ? kErrorAlreadyExists : 0);
       return handle;
     }},
    // Bytes written are in the Linux file already.
    {"FlushFileBuffers", 1,
     [](ApiCall& c) -> std::uint32_t {
       const std::uint32_t error = c.p.files.FlushFile(c.Arg(0));
       return error == 0 ? 1 : c.Fail(error);
     }},
    {"DeleteFileW", 1,
     [](ApiCall& c) -> std::uint32_t {
       const std::string path = PathArg(c, 0);
       const std::uint32_t error = c.p.files.DeleteFile(path);
       FileEvent(c, path, "", error == 0);
       return error == 0 ? 1 : c.Fail(error);
     }},
    // FindFirstFileW(pattern, data), FindNextFileW(search, data),
    // FindClose(search): a folder's entries (FileSystem::FindFirst), the
    // search a kernel object until FindClose.
    {"FindFirstFileW", 2, [](ApiCall& c) { return FindFirst(c, PathArg(c, 0), c.Arg(1)); }},
    // HANDLE FindFirstFileExW(LPCWSTR lpFileName, FINDEX_INFO_LEVELS fInfoLevelId,
    //   LPVOID lpFindFileData, FINDEX_SEARCH_OPS fSearchOp, LPVOID lpSearchFilter,
    //   DWORD dwAdditionalFlags): FindFirstFileW's search, as Wine takes it.
    // FindExInfoStandard or FindExInfoBasic (no short name in either here),
    // FindExSearchNameMatch or FindExSearchLimitToDirectories (a hint Windows
    // may ignore, as Wine does: files are listed too); another level or
    // operation 87. The filter and the flags (FIND_FIRST_EX_LARGE_FETCH, how
    // many entries a call fetches) change nothing.
    {"FindFirstFileExW", 6,
     [](ApiCall& c) -> std::uint32_t {
       const std::uint32_t info_level = c.Arg(1), find_file_data = c.Arg(2), search_op = c.Arg(3);
       if (info_level > kFindExInfoBasic || search_op > kFindExSearchLimitToDirectories)
         return c.Fail(kErrorInvalidParameter, kInvalidHandle);
       return FindFirst(c, PathArg(c, 0), find_file_data);
     }},
    {"FindNextFileW", 2,
     [](ApiCall& c) -> std::uint32_t {
       FoundEntry next;
       const std::uint32_t error = c.p.files.FindNext(c.Arg(0), &next);
       if (error != 0) return c.Fail(error);
       WriteFindData(c, c.Arg(1), next);
       return 1;
     }},
    {"FindClose", 1,
     [](ApiCall& c) -> std::uint32_t {
       if (!c.p.files.FindClose(c.Arg(0))) return c.Fail(kErrorInvalidHandle);
       c.p.system.CloseHandle(c.Arg(0));
       return 1;
     }},
    // MoveFileExW(from, to, flags): without MOVEFILE_REPLACE_EXISTING a
    // target that exists fails the move with ERROR_ALREADY_EXISTS. Moving at
    // reboot and hard links are not emulated (ERROR_INVALID_PARAMETER). The
    // calls Config::move_file_failing_calls names fail as when another
    // program holds the file.
    {"MoveFileExW", 3,
     [](ApiCall& c) -> std::uint32_t {
       const std::string from = PathArg(c, 0), to = PathArg(c, 1);
       const std::uint32_t flags = c.Arg(2);
       constexpr std::uint32_t kKnown =
           kMoveFileReplaceExisting | kMoveFileCopyAllowed | kMoveFileWriteThrough;
       const bool held = c.p.config.move_file_failing_calls.count(++c.p.move_file_calls) != 0;
       const std::uint32_t error =
           (flags & ~kKnown) != 0 || c.Arg(1) == 0 ? kErrorInvalidParameter
           : held                                  ? kErrorSharingViolation
                  : c.p.files.MoveFile(from, to, (flags & kMoveFileReplaceExisting) != 0);
       FileEvent(c, from,
                 FlagNames(flags, {{kMoveFileReplaceExisting, "MOVEFILE_REPLACE_EXISTING"},
                                   {kMoveFileCopyAllowed, "MOVEFILE_COPY_ALLOWED"},
                                   {kMoveFileWriteThrough, "MOVEFILE_WRITE_THROUGH"}}),
                 error == 0, to);
       return error == 0 ? 1 : c.Fail(error);
     }},

    // Text.

    // The system's ANSI code page.
    {"GetACP", 0, [](ApiCall& c) { return c.p.config.ansi_code_page; }},
    // GetLocaleInfoEx(locale, type, data, units): of any locale, only its
    // default ANSI code page, the system's ("1252", or the number with
    // LOCALE_RETURN_NUMBER); other types ERROR_INVALID_FLAGS.
    {"GetLocaleInfoEx", 4,
     [](ApiCall& c) -> std::uint32_t {
       const std::uint32_t type = c.Arg(1), data = c.Arg(2), units = c.Arg(3);
       if ((type & ~kLocaleReturnNumber) != kLocaleIDefaultAnsiCodePage)
         return c.Fail(kErrorInvalidFlags);
       const bool number = (type & kLocaleReturnNumber) != 0;
       const std::string digits = std::to_string(c.p.config.ansi_code_page);
       const auto needed = static_cast<std::uint32_t>(number ? 2 : digits.size() + 1);
       if (units == 0) return needed;
       if (units < needed) return c.Fail(kErrorInsufficientBuffer);
       if (number)
         c.WriteU32(data, c.p.config.ansi_code_page);
       else
         c.WriteWString(data, common::Utf8ToUtf16(digits));
       return needed;
     }},
    // CP_UTF8 as Windows since Vista decodes it: each byte that does not start a
    // well-formed character (over-long forms and encoded surrogates included)
    // becomes U+FFFD, or with MB_ERR_INVALID_CHARS fails the call
    // (ERROR_NO_UNICODE_TRANSLATION). CP_ACP and CP_THREAD_ACP are the
    // system's ANSI code page; each ANSI code page reads as in Windows
    // (common/code_page.h), bytes that are no character failing the call with
    // MB_ERR_INVALID_CHARS; other code pages ERROR_INVALID_PARAMETER.
    {"MultiByteToWideChar", 6,
     [](ApiCall& c) -> std::uint32_t {
       const std::uint32_t code_page = AnsiOr(c, c.Arg(0)), flags = c.Arg(1), source = c.Arg(2),
                           out = c.Arg(4), capacity = c.Arg(5);
       if (code_page != kCpUtf8 && !common::IsWindowsAnsiCodePage(code_page))
         return c.Fail(kErrorInvalidParameter);
       const auto length = static_cast<std::int32_t>(c.Arg(3));
       std::string bytes;
       if (length < 0) {
         bytes = c.p.memory.ReadCString(source);
         bytes.push_back('\0');
       } else {
         const auto raw = c.p.memory.Read(source, static_cast<std::uint32_t>(length));
         bytes.assign(raw.begin(), raw.end());
       }
       if (bytes.empty()) return c.Fail(kErrorInvalidParameter);
       const bool strict = (flags & kMbErrInvalidChars) != 0;
       std::u16string w;
       if (code_page == kCpUtf8)
         w = common::Utf8ToUtf16(bytes);
       else if (!common::CodePageToUtf16(code_page, bytes, strict, &w))
         return c.Fail(kErrorNoUnicodeTranslation);
       // Well-formed UTF-8 is what comes back the same.
       if (code_page == kCpUtf8 && strict && Utf16ToUtf8(w) != bytes)
         return c.Fail(kErrorNoUnicodeTranslation);
       if (capacity == 0) return static_cast<std::uint32_t>(w.size());
       if (w.size() > capacity) return c.Fail(kErrorInsufficientBuffer);
       c.WriteWString(out, w, false);
       return static_cast<std::uint32_t>(w.size());
     }},
    // int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWCH lpWideCharStr,
    //     int cchWideChar, LPSTR lpMultiByteStr, int cbMultiByte, LPCCH lpDefaultChar,
    //     LPBOOL lpUsedDefaultChar)
    // Each character the code page lacks becomes lpDefaultChar's first byte
    // ('?' without one), and *lpUsedDefaultChar says whether that happened (set on
    // the size query too). CP_UTF8 takes neither pointer: given one, the call
    // fails with ERROR_INVALID_PARAMETER, as in Windows and Wine.
    {"WideCharToMultiByte", 8,
     [](ApiCall& c) -> std::uint32_t {
       const std::uint32_t code_page = AnsiOr(c, c.Arg(0)), wide_text = c.Arg(2),
                           multi_byte = c.Arg(4), multi_byte_size = c.Arg(5),
                           default_char = c.Arg(6), used_default_char = c.Arg(7);
       const auto wide_length = static_cast<std::int32_t>(c.Arg(3));
       if (code_page == kCpUtf8 ? default_char != 0 || used_default_char != 0
                                : !common::IsWindowsAnsiCodePage(code_page))
         return c.Fail(kErrorInvalidParameter);
       std::u16string w;
       if (wide_length < 0) {
         w = c.p.memory.ReadWString(wide_text);
         w.push_back(u'\0');
       } else {
         for (std::int32_t i = 0; i < wide_length; ++i)
           w.push_back(static_cast<char16_t>(c.p.memory.ReadU16(wide_text + 2 * i)));
       }
       if (w.empty()) return c.Fail(kErrorInvalidParameter);
       std::string s = code_page == kCpUtf8 ? Utf16ToUtf8(w) : "";
       bool used = false;
       const char fill =
           default_char != 0 ? static_cast<char>(c.p.memory.ReadU8(default_char)) : '?';
       for (std::size_t i = 0, size; code_page != kCpUtf8 && i < w.size(); i += size) {
         const bool pair =
             i + 1 < w.size() && (w[i] & 0xFC00) == 0xD800 && (w[i + 1] & 0xFC00) == 0xDC00;
         size = pair ? 2 : 1;
         std::string bytes;
         const bool known = common::CharacterToCodePage(code_page, {&w[i], size}, &bytes);
         s += known ? bytes : std::string(1, fill);
         used |= !known;
       }
       if (used_default_char != 0) c.WriteU32(used_default_char, used ? 1 : 0);
       if (multi_byte_size == 0) return static_cast<std::uint32_t>(s.size());
       if (s.size() > multi_byte_size) return c.Fail(kErrorInsufficientBuffer);
       c.Write(multi_byte, {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
       return static_cast<std::uint32_t>(s.size());
     }},
    // IsDBCSLeadByteEx(code_page, byte): of a double-byte ANSI code page.
    {"IsDBCSLeadByteEx", 2,
     [](ApiCall& c) -> std::uint32_t {
       return common::IsLeadByte(AnsiOr(c, c.Arg(0)), static_cast<std::uint8_t>(c.Arg(1))) ? 1 : 0;
     }},
};

}  // namespace

const ApiModule& Kernel32Module() {
  static constexpr ApiModule kModule = {"kernel32.dll", kApis, {}, nullptr};
  return kModule;
}

}  // namespace hostsim
