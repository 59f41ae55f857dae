/*
 * Binds a program's imports of system DLLs and carries out the emulated calls' access to the
 * guest. Resolve turns a DLL and function name into an address: a placed x86 helper, a variable
 * the module makes in the data area, or a thunk whose index in thunks_ fixes its address. ThunkAt
 * maps a thunk address back to its Thunk, whose ApiDef holds the body. ApiCall reads arguments
 * from the stack at esp and writes results through Write, which checks the mapping and logs each
 * store. The constructor must map the areas before the helpers are written into them.
 */
#include "apis.h"

#include <array>

#include "common/little_endian.h"
#include "common/text.h"
#include "loader.h"
#include "process_impl.h"

namespace hostsim {
namespace {

using common::AsciiLowered;
using common::Hex8;

// The system DLLs a program may name; imports from those without an
// emulated module bind to thunks that fault when called.
constexpr std::array<const char*, 18> kSystemDlls = {
    "kernel32.dll", "user32.dll",  "msvcrt.dll",  "ntdll.dll",    "kernelbase.dll", "advapi32.dll",
    "gdi32.dll",    "shell32.dll", "ole32.dll",   "oleaut32.dll", "comctl32.dll",   "comdlg32.dll",
    "ws2_32.dll",   "winmm.dll",   "version.dll", "shlwapi.dll",  "imm32.dll",      "msvcp60.dll"};

// dll_lower must already be lower case, since it is compared exactly with each module's dll; only
// these three modules have bodies, helpers or variables.
const ApiModule* ModuleOf(std::string_view dll_lower) {
  for (const ApiModule* m : {&Kernel32Module(), &User32Module(), &MsvcrtModule()})
    if (dll_lower == m->dll) return m;
  return nullptr;
}

}  // namespace

// Example: a\"b has a quote, so it becomes "a\\\"b": the one backslash before the quote turns into
// 2*1+1 = 3. An empty argument becomes "".
std::string QuoteArgument(std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos)
    return std::string(argument);
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count double before a quote, which itself is escaped.
    out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    out.push_back(c);
    backslashes = 0;
  }
  out.append(2 * backslashes, '\\');  // before the closing quote
  return out + "\"";
}

// ---- ApiCall ----------------------------------------------------------------

std::uint32_t ApiCall::Arg(int i) const {
  // The arguments are 32-bit slots after the return address, so Arg(2) is read at esp + 12.
  return p.memory.ReadU32(esp + 4 + 4 * static_cast<std::uint32_t>(i));
}

std::uint32_t ApiCall::ReturnAddress() const { return p.memory.ReadU32(esp); }

std::string ApiCall::Name() const { return thunk.dll + "!" + thunk.name; }

// With one fixed argument, as in printf, the variadic part starts at esp + 8.
VarArgs ApiCall::Variadic(int fixed) const {
  return {p.memory, esp + 4 + 4 * static_cast<std::uint32_t>(fixed)};
}

VarArgs ApiCall::VaList(std::uint32_t arglist) const { return {p.memory, arglist}; }

std::string ApiCall::ReadString(std::uint32_t address) const {
  return p.memory.ReadCString(address);
}

std::u16string ApiCall::ReadWString(std::uint32_t address) const {
  return p.memory.ReadWString(address);
}

std::string ApiCall::ReadStringOrEmpty(std::uint32_t address) const {
  return address == 0 ? std::string() : p.memory.ReadCString(address);
}

std::u16string ApiCall::ReadWStringOrEmpty(std::uint32_t address) const {
  return address == 0 ? std::u16string() : p.memory.ReadWString(address);
}

void ApiCall::Write(std::uint32_t address, std::span<const std::uint8_t> bytes) const {
  // An empty store skips the mapping check. Otherwise the whole range is checked before any byte
  // is stored, so a fault never leaves a partial write.
  if (bytes.empty()) return;
  if (!p.memory.IsMapped(address, static_cast<std::uint32_t>(bytes.size())))
    throw GuestFault(Name() + " writes to unmapped memory at " + Hex8(address));
  p.log.ApiStore(address, bytes, ReturnAddress(), Name());
  p.memory.Write(address, bytes);
}

void ApiCall::WriteU32(std::uint32_t address, std::uint32_t value) const {
  std::uint8_t bytes[4];
  common::StoreLe32(bytes, value);
  Write(address, bytes);
}

void ApiCall::WriteCString(std::uint32_t address, std::string_view text) const {
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  Write(address, bytes);
}

void ApiCall::WriteWString(std::uint32_t address, std::u16string_view text, bool terminate) const {
  // The buffer starts zeroed, so the two terminator bytes need no store of their own.
  std::vector<std::uint8_t> bytes(2 * text.size() + (terminate ? 2 : 0), 0);
  for (std::size_t i = 0; i < text.size(); ++i) common::StoreLe16(&bytes[2 * i], text[i]);
  Write(address, bytes);
}

std::uint32_t ApiCall::Fail(std::uint32_t error, std::uint32_t result) const {
  p.cpu.SetLastError(error);
  return result;
}

void ApiCall::Fault(const std::string& what) const {
  throw GuestFault(Name() + ": " + what + " (called from " + Hex8(ReturnAddress()) + ")");
}

// ---- SystemDlls -------------------------------------------------------------

SystemDlls::SystemDlls(AddressSpace& memory) : memory_(memory) {
  memory_.Map(kThunkBase, kThunkAreaSize, common::kPageExecuteRead, Region::kSystem,
              common::kPageExecuteRead);
  memory_.Map(kHelperBase, kPageSize, common::kPageExecuteRead, Region::kSystem,
              common::kPageExecuteRead);
  memory_.Map(kDataBase, kDataSize, common::kPageReadWrite, Region::kSystem,
              common::kPageReadWrite);
  // Helpers one after the other, 64 bytes apart.
  std::uint32_t at = kHelperBase;
  // Helpers sit 0x40 bytes apart, so each helper's code must fit in 64 bytes or it overwrites the
  // next one.
  for (const ApiModule* m : {&Kernel32Module(), &User32Module(), &MsvcrtModule()})
    for (const HelperDef& h : m->helpers) {
      memory_.Write(at, h.code);
      helpers_[std::string(m->dll) + "!" + h.name] = at;
      at += 0x40;
    }
}

std::optional<std::uint32_t> SystemDlls::Handle(std::string_view name) const {
  const std::string n = NormalizeModuleName(name);
  // A handle is derived from the position in kSystemDlls: index 1, user32.dll, gives
  // kSystemModuleBase + kSystemModuleStride. Reordering the list changes every handle.
  for (std::size_t i = 0; i < kSystemDlls.size(); ++i)
    if (n == kSystemDlls[i])
      return kSystemModuleBase + static_cast<std::uint32_t>(i) * kSystemModuleStride;
  return std::nullopt;
}

std::string SystemDlls::NameOf(std::uint32_t handle) const {
  // The range test comes first so that the unsigned subtraction cannot wrap.
  if (handle < kSystemModuleBase || (handle - kSystemModuleBase) % kSystemModuleStride != 0)
    return "";
  const std::size_t i = (handle - kSystemModuleBase) / kSystemModuleStride;
  return i < kSystemDlls.size() ? kSystemDlls[i] : "";
}

std::uint32_t SystemDlls::Resolve(Process::Impl& p, const std::string& dll, const std::string& name,
                                  bool stub_if_missing) {
  const std::string lower = AsciiLowered(dll);
  const std::string key = lower + "!" + name;
  // The lookup order is: helpers, then variables already made, then the module's data function
  // (its answer is cached in objects_), then the module's function table. Only the DLL name is
  // lower-cased in the key, so function names must match case exactly.
  if (auto it = helpers_.find(key); it != helpers_.end()) return it->second;
  const ApiModule* module = ModuleOf(lower);
  if (auto it = objects_.find(key); it != objects_.end()) return it->second;
  if (module != nullptr && module->data != nullptr)
    if (const std::optional<std::uint32_t> data = module->data(p, name)) {
      objects_[key] = *data;
      return *data;
    }
  if (module != nullptr)
    for (const ApiDef& def : module->apis)
      if (name == def.name) return ThunkFor(dll, name, &def);
  return stub_if_missing ? ThunkFor(dll, name, nullptr) : 0;
}

std::uint32_t SystemDlls::ThunkFor(const std::string& dll, const std::string& name,
                                   const ApiDef* def) {
  const std::string key = AsciiLowered(dll) + "!" + name;
  // A repeat import reuses the first thunk, and that thunk keeps the DLL spelling of its first
  // importer.
  if (auto it = thunk_by_key_.find(key); it != thunk_by_key_.end()) return it->second;
  const std::uint32_t address =
      kThunkBase + static_cast<std::uint32_t>(thunks_.size()) * kThunkStride;
  if (address + kThunkStride > kThunkBase + kThunkAreaSize)
    throw std::runtime_error("API thunk area exhausted");
  // The thunk's `ret` (with the pop count of stdcall) finishes the call after
  // the body ran.
  if (def != nullptr && def->stdcall_args > 0) {
    // A stdcall body with n arguments gets ret imm16 with 4n: MessageBoxA's 4 give C2 10 00, which
    // pops 16 bytes. kCdecl and zero-argument functions get a plain ret (C3).
    const auto pop = static_cast<std::uint16_t>(4 * def->stdcall_args);
    const std::uint8_t code[] = {0xC2, static_cast<std::uint8_t>(pop & 0xFF),
                                 static_cast<std::uint8_t>(pop >> 8)};
    memory_.Write(address, code);
  } else {
    const std::uint8_t ret = 0xC3;
    memory_.Write(address, {&ret, 1});
  }
  thunks_.push_back({dll, name, def});
  thunk_by_key_[key] = address;
  return address;
}

const Thunk* SystemDlls::ThunkAt(std::uint32_t address) const {
  // An address below kThunkBase wraps to a huge offset, so the index check rejects it. Indexes
  // follow creation order, matching ThunkFor's address formula.
  const std::uint32_t offset = address - kThunkBase;
  const std::size_t index = offset / kThunkStride;
  if (offset % kThunkStride != 0 || index >= thunks_.size()) return nullptr;
  return &thunks_[index];
}

std::uint32_t SystemDlls::DataAlloc(std::uint32_t size, std::uint32_t align) {
  // Rounds up to a multiple of align (align must be nonzero): next at base + 5 with align 4 gives
  // base + 8, if base is aligned. When the area is exhausted it throws before data_next_ moves.
  const std::uint32_t at = (data_next_ + align - 1) / align * align;
  if (at + size > kDataBase + kDataSize) throw std::runtime_error("system data area exhausted");
  data_next_ = at + size;
  return at;
}

}  // namespace hostsim
