// hostsim: an emulated 32-bit Windows process on the Unicorn CPU emulator.
//
// A Process holds host memory at absolute addresses (the game's or the
// editor's pages, with Windows page protections), loads real PE32 DLLs into
// it, runs their start-up as Windows would (TLS callbacks, then the entry
// point with DLL_PROCESS_ATTACH), emulates the KERNEL32, USER32 and msvcrt
// functions they import, and records what they do to the host: protection
// changes, stores, message boxes, file opens and calls of host routines. It
// also runs 32-bit console programs (RunProgram) with a command line, a
// console and an exit code.
//
//   hostsim::Config config;
//   config.exe_path = "C:\\Games\\Colvane.exe";
//   config.cwd = dir;
//   hostsim::Process p(config);
//   p.MapHost(0x82A000, 0xD000, common::kPageExecuteRead);
//   p.PlaceConstantRoutine(0x54ED70, 2024);
//   const hostsim::LoadResult load = p.LoadDll("reserve_names.dll");
//   ASSERT_TRUE(load.ok()) << load.error;
//   for (const hostsim::Event& e : p.Events()) ...
//   const hostsim::CallResult r = p.CallThiscall(0xEDBED0, 0x3125208, {5});
//   EXPECT_TRUE(r.ok()) << r.Problem();
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/page_protection.h"

namespace hostsim {

inline constexpr std::uint32_t kPageSize = 0x1000;

// DllMain notifications.
inline constexpr std::uint32_t kDllProcessDetach = 0;
inline constexpr std::uint32_t kDllProcessAttach = 1;
inline constexpr std::uint32_t kDllThreadAttach = 2;
inline constexpr std::uint32_t kDllThreadDetach = 3;

// A byte range of the emulated process: [address, address + length).
struct AddressRange {
  std::uint32_t address = 0;
  std::uint32_t length = 0;
};

struct Config {
  // What GetModuleFileName reports for the executable (UTF-8).
  std::string exe_path = "C:\\Games\\Colvane.exe";
  // The Linux directory behind the process's current directory: fopen of
  // "plugins\\x.dat" reads cwd/plugins/x.dat. Empty: only files added with
  // AddFile exist.
  std::filesystem::path cwd;
  // The Windows current directory; absolute paths under it map to cwd.
  // Empty: the executable's directory.
  std::string windows_cwd;
  // GetModuleFileNameA/W fail (return 0) from this call on, counting every
  // call from 1; 0: never. And on exactly the calls listed.
  int module_path_fails_from = 0;
  std::set<int> module_path_failing_calls;
  // MoveFileExW fails on exactly these calls, counting every call from 1,
  // with ERROR_SHARING_VIOLATION and nothing moved: another program (a
  // virus scanner) holding the file.
  std::set<int> move_file_failing_calls;
  // The system's ANSI code page (GetACP, and CP_ACP in MultiByteToWideChar
  // and WideCharToMultiByte): 874, 932, 936, 949, 950 or 1250..1258, as a
  // system locale sets it (1251 Russian, 1250 Polish, 932 Japanese).
  std::uint32_t ansi_code_page = 1252;
  // VirtualProtect(Ex) refuses every call whose range shares a byte with one
  // of these (ERROR_ACCESS_DENIED, nothing changes), while the pages stay
  // mapped and readable: a host range that will not be made writable.
  std::vector<AddressRange> protect_refused;
  // What MessageBoxA/W answer: IDOK.
  std::uint32_t message_box_answer = 1;
  // A run (a call, a start-up) that executes more instructions faults.
  std::uint64_t instruction_limit = 200'000'000;
  // GetModuleHandle(NULL); the host's memory itself comes from MapHost.
  // RunProgram replaces it with the program's base.
  std::uint32_t exe_base = 0x400000;
  // The program's arguments after its name, for RunProgram: the command line
  // is exe_path, quoted, and these, quoted where Windows needs it (UTF-8).
  std::vector<std::string> arguments;
  // What GetConsoleProcessList counts: 2, a program started from a command
  // prompt (1 would be a program alone on its console, as after a
  // double-click).
  std::uint32_t console_processes = 2;
  // The standard output and error are a console window: GetConsoleMode
  // answers for them and WriteConsoleW writes there (shown as UTF-8). False:
  // they are redirected, as hostsim's own output is, and only WriteFile
  // reaches them.
  bool console_window = false;
};

enum class Convention { kCdecl, kStdcall, kThiscall };

enum class EventType {
  kProtect,  // VirtualProtect called by emulated code
  kWrite,    // a store into host memory
  kMessage,  // MessageBoxA/W
  kCall,     // a placed host routine was entered
  kFile,     // a file looked at, opened, written, renamed or deleted
  kHeap,     // an allocation the emulated heap refused (malloc, calloc, realloc)
};

// One thing the DLL did, in the order it happened. Plain fields; which ones
// mean something depends on the type.
struct Event {
  EventType type = EventType::kWrite;
  std::uint32_t address = 0;         // protect, write, call
  std::uint32_t length = 0;          // protect: as asked; heap: the bytes asked for
  std::uint32_t protection = 0;      // protect: asked for
  std::uint32_t previous = 0;        // protect: reported back (0 when refused)
  bool ok = false;                   // protect: accepted; file: found, or done
  std::vector<std::uint8_t> bytes;   // write: what was stored, one instruction's worth
  std::vector<std::uint8_t> before;  // write: what those bytes held until then
  std::uint32_t ecx = 0;             // call
  std::string api;                   // message, file, heap: the function; write: the C run-time
                                     // function that stored ("" for an instruction)
  std::uint32_t owner = 0;           // message: the owner window
  std::string text, caption;         // message: UTF-8 (a NULL pointer reads as "")
  std::uint32_t style = 0;           // message
  std::string path, mode;            // file: as the DLL passed them (UTF-8)
  std::string to;                    // file: the new name (MoveFileExW)
  std::uint32_t from = 0;            // the instruction (write, call) or return address (APIs)
};

// A store into a page whose protection forbade it at that moment.
struct Violation {
  std::uint32_t address = 0;
  std::uint32_t size = 0;
  std::uint32_t protection = 0;
  std::uint32_t from = 0;  // the storing instruction, or the API's return address
  std::string by;          // "" for an instruction, else the API ("msvcrt.dll!memcpy")
};

struct HostCall {
  std::uint32_t address = 0;
  std::uint32_t ecx = 0;
  bool operator==(const HostCall&) const = default;
};

struct CallResult {
  std::uint32_t eax = 0;
  std::string fault;  // empty when the routine came back to its return address
  // ESP after the return: the value just after the call minus the return
  // address (cdecl), plus the arguments (stdcall, thiscall).
  bool esp_ok = false;
  std::uint32_t esp_expected = 0, esp_actual = 0;
  bool callee_saved_ok = false;      // EBX, ESI, EDI, EBP as they were
  bool all_but_eax_ok = false;       // and ECX, EDX too
  std::vector<HostCall> host_calls;  // placed routines entered during the call
  std::uint64_t instructions = 0;

  // Came back, popped what its convention demands, kept EBX/ESI/EDI/EBP.
  bool ok() const { return fault.empty() && esp_ok && callee_saved_ok; }
  // What is wrong, for test messages; "" when ok().
  std::string Problem() const;
};

struct Module {
  std::string name;  // file name, e.g. "reserve_names.dll"
  std::filesystem::path path;
  std::uint32_t base = 0;
  std::uint32_t size = 0;
  std::uint32_t preferred_base = 0;
  std::uint32_t entry = 0;  // absolute; 0 when the image has none
};

struct LoadResult {
  bool loaded = false;  // mapped, relocated, imports bound
  // Why it did not load, or the first fault or calling-convention break of
  // its start-up; empty when all went well.
  std::string error;
  Module module;
  std::vector<CallResult> tls_callbacks;  // DLL_PROCESS_ATTACH, in order
  CallResult entry;                       // the entry point's run
  std::uint32_t entry_result = 0;         // its EAX (DllMain's BOOL)
  std::uint64_t instructions = 0;         // the whole start-up

  bool ok() const { return loaded && error.empty(); }
};

// How a console program ended.
struct ProgramResult {
  bool loaded = false;  // mapped, relocated, imports bound
  // Why it did not load, or the fault that ended it (one of its exit
  // handlers' included); empty when it exited.
  std::string error;
  Module module;
  // It ended by exit(), ExitProcess or returning from its entry point, with
  // this code.
  bool exited = false;
  std::uint32_t exit_code = 0;
  std::uint64_t instructions = 0;  // start-up, run and exit handlers

  bool ok() const { return loaded && error.empty() && exited; }
};

class Process {
 public:
  explicit Process(Config config = {});
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  Process(Process&&) noexcept;
  Process& operator=(Process&&) noexcept;

  const Config& config() const;

  // Host memory: maps the pages covering [address, address + length) with the
  // protection, filled with fill. Throws std::invalid_argument when the range
  // overlaps anything mapped or the emulator's own area (0x7D000000 and up).
  void MapHost(std::uint32_t address, std::uint32_t length, std::uint32_t protection,
               std::uint8_t fill = 0xCC);
  // Host memory from a program's own file (the player's executable) in
  // place of a layout: its headers read-only at its image base, each section
  // at its address with the protection its characteristics give, holding its
  // bytes from the file and zeros past them; GetModuleHandle(NULL) names it.
  // Throws pe::PeError ("pe/pe_image.h") for a file that is not a sound
  // 32-bit image for i386, std::invalid_argument when it overlaps mapped
  // memory or reaches the emulator's own area, or two sections share a page.
  void MapImage(std::span<const std::uint8_t> file);
  // Places `mov eax, value; ret pop_bytes` at address (in mapped memory) and
  // logs a call event with ECX each time it is entered.
  void PlaceConstantRoutine(std::uint32_t address, std::uint32_t value,
                            std::uint16_t pop_bytes = 0);
  // Logs a call event whenever execution reaches address (code placed with
  // WriteMemory, or a layout's bytes).
  void WatchRoutine(std::uint32_t address);
  // Sets the tracked protection of the pages; not an event.
  void SetProtection(std::uint32_t address, std::uint32_t length, std::uint32_t protection);
  // The tracked protection of the page holding address; 0 when unmapped.
  std::uint32_t Protection(std::uint32_t address) const;
  bool IsMapped(std::uint32_t address) const;

  // Reads and writes for set-up and checks: not logged, no protection check.
  // Throw std::out_of_range on unmapped memory.
  std::vector<std::uint8_t> ReadMemory(std::uint32_t address, std::uint32_t length) const;
  std::uint32_t ReadDword(std::uint32_t address) const;
  std::string ReadString(std::uint32_t address) const;      // NUL-terminated bytes
  std::string ReadWideString(std::uint32_t address) const;  // UTF-16 to UTF-8
  void WriteMemory(std::uint32_t address, std::span<const std::uint8_t> bytes);
  void WriteDword(std::uint32_t address, std::uint32_t value);
  // The target of a five-byte near jump (E9) at site; nullopt when the byte
  // at site is not E9.
  std::optional<std::uint32_t> JumpTarget(std::uint32_t site) const;

  // Heap blocks for test data (the emulated malloc's heap).
  std::uint32_t Allocate(std::uint32_t size);
  std::uint32_t AllocateString(std::string_view text);      // NUL-terminated
  std::uint32_t AllocateWideString(std::string_view utf8);  // as UTF-16

  // A file visible to the emulated C run-time, relative to the current
  // directory ("plugins/season.dat" or "plugins\\season.dat"); it takes
  // precedence over the cwd directory.
  void AddFile(std::string_view path, std::vector<std::uint8_t> bytes);

  // Loads a DLL at base (nullopt: its preferred base, or elsewhere when that
  // is taken), binds its imports, runs its TLS callbacks and its entry point
  // with DLL_PROCESS_ATTACH. DLLs it imports that are not system DLLs are
  // loaded first from the same directory.
  LoadResult LoadDll(const std::filesystem::path& path,
                     std::optional<std::uint32_t> base = std::nullopt);
  // Sends a notification (kDllProcessDetach, kDllThreadAttach, ...) to a
  // loaded DLL: its TLS callbacks, then its entry point. The result is the
  // entry point's, or the first callback's that failed.
  CallResult Notify(std::uint32_t module_base, std::uint32_t reason);
  // Runs a console program (an EXE) as Windows starts one: loaded at base
  // (nullopt: its preferred base), its TLS callbacks and its entry point,
  // and, once it has exited, the handlers it registered with atexit/_onexit
  // in reverse order. GetModuleHandle(NULL) is its base from then on; its
  // command line comes from Config::exe_path and Config::arguments; stdin is
  // at end of file. One program per process.
  ProgramResult RunProgram(const std::filesystem::path& path,
                           std::optional<std::uint32_t> base = std::nullopt);
  // The modules loaded: the program, if any, and the DLLs, in load order.
  const std::vector<Module>& Modules() const;

  // The address of an export of a loaded DLL (by its base); 0 when absent.
  std::uint32_t ExportAddress(std::uint32_t module_base, std::string_view name) const;
  // What GetProcAddress would give: an emulated API ("KERNEL32.dll",
  // "VirtualProtect") or a loaded DLL's export; 0 when there is none.
  std::uint32_t ProcAddress(std::string_view dll, std::string_view name);

  // Runs the routine at address as a call with the convention: ECX (only
  // meaningful for thiscall) and the stack arguments, left to right. The
  // other registers get distinctive values so that clobbering shows.
  CallResult Call(Convention convention, std::uint32_t address, std::uint32_t ecx,
                  std::vector<std::uint32_t> args = {});
  CallResult CallCdecl(std::uint32_t address, std::vector<std::uint32_t> args = {});
  CallResult CallStdcall(std::uint32_t address, std::vector<std::uint32_t> args = {});
  CallResult CallThiscall(std::uint32_t address, std::uint32_t ecx,
                          std::vector<std::uint32_t> args = {});

  const std::vector<Event>& Events() const;
  std::vector<Event> EventsOf(EventType type) const;
  void ClearEvents();
  const std::vector<Violation>& Violations() const;
  // What the emulated code wrote to stdout and stderr, in order, as the C
  // run-time writes it (text mode: CR LF for each LF), and each stream alone.
  const std::string& ConsoleOutput() const;
  const std::string& StandardOutput() const;
  const std::string& StandardError() const;
  // The console's output code page: 437 until the program sets another.
  std::uint32_t ConsoleCodePage() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace hostsim
