// The emulated system DLLs: what an emulated function looks like from its
// C++ body (ApiCall), how a DLL's functions, x86 helpers and variables are
// declared (ApiModule, one per DLL, each function's row beside its body), and
// the thunks, handles and data area that stand in for the DLLs in the process.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "address_space.h"
#include "hostsim/hostsim.h"

namespace hostsim {

struct Thunk;

// Arguments read from emulated memory one 32-bit slot after the other: the
// variadic part of the stack, or a va_list.
struct VarArgs {
  const AddressSpace& memory;
  std::uint32_t at;
  std::uint32_t Next32() {
    const std::uint32_t v = memory.ReadU32(at);
    at += 4;
    return v;
  }
  std::uint64_t Next64() {
    const std::uint64_t lo = Next32();
    return lo | (std::uint64_t{Next32()} << 32);
  }
};

// One call of an emulated function, seen from its body: the arguments, and
// stores made for the program, which are protection-checked and logged like
// the program's own.
struct ApiCall {
  Process::Impl& p;
  std::uint32_t esp;  // [esp] is the return address, the arguments follow
  const Thunk& thunk;

  std::uint32_t Arg(int i) const;
  std::uint32_t ReturnAddress() const;
  std::string Name() const;  // "KERNEL32.dll!VirtualProtect"
  // The variadic arguments after the first `fixed` ones; the arguments a
  // va_list points at.
  VarArgs Variadic(int fixed) const;
  VarArgs VaList(std::uint32_t arglist) const;

  // The NUL-terminated text at address.
  std::string ReadString(std::uint32_t address) const;
  std::u16string ReadWString(std::uint32_t address) const;
  // The NUL-terminated text at address; a NULL pointer reads as "" (message
  // texts, captions, paths).
  std::string ReadStringOrEmpty(std::uint32_t address) const;
  std::u16string ReadWStringOrEmpty(std::uint32_t address) const;

  void Write(std::uint32_t address, std::span<const std::uint8_t> bytes) const;
  void WriteU32(std::uint32_t address, std::uint32_t value) const;
  // text and its terminator.
  void WriteCString(std::uint32_t address, std::string_view text) const;
  void WriteWString(std::uint32_t address, std::u16string_view text, bool terminate = true) const;

  // Sets the last error and returns result.
  std::uint32_t Fail(std::uint32_t error, std::uint32_t result = 0) const;
  // Ends the run: the program did something the function cannot survive.
  [[noreturn]] void Fault(const std::string& what) const;
};

using ApiFn = std::uint32_t (*)(ApiCall&);
inline constexpr int kCdecl = -1;

// One emulated function: its exported name, the arguments it pops (stdcall)
// or kCdecl (the caller pops), and its body, which returns EAX.
struct ApiDef {
  const char* name;
  int stdcall_args;
  ApiFn fn;
};

// x86 code in the process for a function that calls back into emulated code.
struct HelperDef {
  const char* name;
  std::span<const std::uint8_t> code;
};

// An emulated DLL.
struct ApiModule {
  const char* dll;  // lower case
  std::span<const ApiDef> apis;
  std::span<const HelperDef> helpers;
  // Makes the variable the DLL exports under name (asked once per name);
  // nullopt when name is none.
  std::optional<std::uint32_t> (*data)(Process::Impl& p, std::string_view name);
};

const ApiModule& Kernel32Module();
const ApiModule& User32Module();
const ApiModule& MsvcrtModule();

// The emulated C run-time's own state: the exit handlers a program
// registered (_onexit, atexit), and which standard streams are in text mode
// (an LF written goes out as CR LF).
struct CrtState {
  std::vector<std::uint32_t> exit_handlers;
  bool text_mode[3] = {true, true, true};  // stdin, stdout, stderr
};

// The process's command line, made in the heap on first use: the text
// GetCommandLineA/W give (ANSI, Windows-1252, and UTF-16) and the argv
// arrays __getmainargs and __wgetmainargs give.
struct CommandLine {
  std::uint32_t narrow = 0, wide = 0;
  std::uint32_t argc = 0, argv = 0, wargv = 0;
  std::uint32_t environment = 0;  // an empty list, for envp
};

// argument as it goes into a command line: as it is, or in double quotes
// with backslashes before a quote doubled, as CommandLineToArgvW and msvcrt
// read it back.
std::string QuoteArgument(std::string_view argument);

// What an import of a system DLL binds to.
struct Thunk {
  std::string dll;  // as the importer spelled it
  std::string name;
  const ApiDef* def = nullptr;  // nullptr: not emulated
};

class SystemDlls {
 public:
  // Maps the thunk, helper and data pages and places the helpers.
  explicit SystemDlls(AddressSpace& memory);

  // The handle of a system DLL by name ("KERNEL32", "user32.dll"), whether
  // emulated or not; nullopt for other names.
  std::optional<std::uint32_t> Handle(std::string_view name) const;
  // The lower-case name behind a handle; "" when it is none.
  std::string NameOf(std::uint32_t handle) const;

  // The address an import binds to: a helper, a variable, or the thunk of an
  // emulated function; else a thunk that faults when called
  // (stub_if_missing), or 0.
  std::uint32_t Resolve(Process::Impl& p, const std::string& dll, const std::string& name,
                        bool stub_if_missing);
  // The thunk at address; nullptr when address is none.
  const Thunk* ThunkAt(std::uint32_t address) const;

  // Bump allocation in the data area (never freed).
  std::uint32_t DataAlloc(std::uint32_t size, std::uint32_t align = 4);
  // A named object of the data area; 0 until it is made.
  std::uint32_t& Object(const std::string& key) { return objects_[key]; }
  // A handle for a kernel object (a semaphore nothing waits on, a file),
  // open until CloseHandle, which is false for a handle not open.
  std::uint32_t NewHandle() {
    handles_.insert(next_handle_ += 4);
    return next_handle_;
  }
  bool CloseHandle(std::uint32_t handle) { return handles_.erase(handle) != 0; }

 private:
  std::uint32_t ThunkFor(const std::string& dll, const std::string& name, const ApiDef* def);

  AddressSpace& memory_;
  std::vector<Thunk> thunks_;
  std::map<std::string, std::uint32_t> thunk_by_key_;  // "kernel32.dll!Name"
  std::map<std::string, std::uint32_t> helpers_;       // "msvcrt.dll!_initterm"
  std::map<std::string, std::uint32_t> objects_;       // variables and static buffers
  std::uint32_t data_next_ = kDataBase;
  std::uint32_t next_handle_ = 0x1000;
  std::set<std::uint32_t> handles_;
};

}  // namespace hostsim
