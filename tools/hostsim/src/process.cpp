// hostsim::Process: the public face of the emulated process, and the wiring
// of its components.
#include <algorithm>
#include <utility>

#include "common/little_endian.h"
#include "common/text.h"
#include "process_impl.h"

namespace hostsim {
namespace {

using common::Hex;

// ECX loaded for every call this file makes without a caller-supplied this pointer: the cdecl and
// stdcall helpers, the TLS callbacks, the program's entry point and its exit handlers.
constexpr std::uint32_t kInitEcx = 0xECECECEC;

// The Windows current directory: as configured, else the executable's.
std::string WindowsCwd(const Config& config) {
  // Example: exe_path "C:\game\a.exe" gives "C:\game", and a path with no slash or backslash gives
  // "C:".
  if (!config.windows_cwd.empty()) return config.windows_cwd;
  const auto slash = config.exe_path.find_last_of("\\/");
  return slash == std::string::npos ? "C:" : config.exe_path.substr(0, slash);
}

}  // namespace

// A fault message outranks the register checks. Otherwise the ESP and callee-saved messages are
// joined with "; ", and an empty result means no problem.
std::string CallResult::Problem() const {
  if (!fault.empty()) return fault;
  std::string problem;
  // The signed cast makes a shortfall negative: ESP 0x0012FF70 against an expected 0x0012FF78
  // reads "-8 bytes off".
  if (!esp_ok)
    problem += "ESP is " + common::Hex8(esp_actual) + " after the return, expected " +
               common::Hex8(esp_expected) + " (" +
               std::to_string(static_cast<std::int32_t>(esp_actual - esp_expected)) + " bytes off)";
  if (!callee_saved_ok) {
    if (!problem.empty()) problem += "; ";
    problem += "EBX, ESI, EDI or EBP not preserved";
  }
  return problem;
}

// ---- The components -------------------------------------------------------

// The thread's TLS array is the data area's first object, then the C
// run-time's streams and errno.
Process::Impl::Impl(Config c)
    : config(std::move(c)),
      log(memory),
      heap(memory),
      files(config.cwd, WindowsCwd(config)),
      system(memory),
      cpu(memory, log, config, system.DataAlloc(4 * kTlsSlotCount),
          [this](std::uint32_t address) { DispatchApi(address); }),
      loader(*this) {
  // Members are built in declaration order, so cpu's initializer has already taken the TLS array
  // from the data area before the C run-time's _iob is resolved here. The lambda given to cpu
  // captures this, which is why the Impl must not move.
  system.Resolve(*this, "msvcrt.dll", "_iob", false);
}

// Reached through the callback handed to cpu whenever execution enters the thunk area. An address
// that is not a thunk start, or a thunk without a body, becomes a GuestFault.
void Process::Impl::DispatchApi(std::uint32_t address) {
  const Thunk* thunk = system.ThunkAt(address);
  if (thunk == nullptr)
    throw GuestFault("execution inside the API thunk area at " + common::Hex8(address));
  if (thunk->def == nullptr)
    throw GuestFault("call of " + thunk->dll + "!" + thunk->name +
                     ", which the emulator does not implement (called from " +
                     common::Hex8(memory.ReadU32(cpu.Reg(UC_X86_REG_ESP))) + ")");
  // The body reads its arguments through the ESP captured here, and its return value becomes EAX.
  ApiCall call{*this, cpu.Reg(UC_X86_REG_ESP), *thunk};
  // The thunk's own `ret` finishes the call.
  cpu.SetReg(UC_X86_REG_EAX, thunk->def->fn(call));
}

// Windows limits a command line to 32767 UTF-16 units.
const CommandLine& Process::Impl::Arguments() {
  // Built only once. Later calls return the same guest addresses, so pointers handed out earlier
  // stay valid.
  if (command_line) return *command_line;
  std::string line = QuoteArgument(config.exe_path);
  // The executable path is always quoted: C:\game\a.exe becomes "C:\game\a.exe", and an already
  // quoted result is left as it is.
  if (line.front() != '"') line = '"' + line + '"';  // as CreateProcess leaves it
  for (const std::string& argument : config.arguments) line += " " + QuoteArgument(argument);
  // The limit is checked in UTF-16 units, so a character outside the BMP counts twice.
  if (common::Utf8ToUtf16(line).size() > 32767)
    throw GuestFault("the command line is longer than the 32767 units Windows allows");
  // Reserves `terminator` bytes past the written data, so each string or array gets its terminator
  // space. A zero from the heap means exhaustion and becomes a GuestFault.
  auto place = [&](std::span<const std::uint8_t> bytes, std::uint32_t terminator) {
    const std::uint32_t at =
        heap.Allocate(static_cast<std::uint32_t>(bytes.size()) + terminator, true);
    if (at == 0) throw GuestFault("the command line does not fit the emulated heap");
    memory.Write(at, bytes);
    return at;
  };
  // Narrow text in the ANSI code page, as Windows converts the command line.
  auto narrow = [&](const std::string& utf8) {
    // The text goes UTF-8 to UTF-16 to code page 1252, with room for one terminating byte.
    const std::string ansi = common::Utf16ToCp1252(common::Utf8ToUtf16(utf8));
    return place({reinterpret_cast<const std::uint8_t*>(ansi.data()), ansi.size()}, 1);
  };
  auto wide = [&](const std::string& utf8) {
    const std::u16string units = common::Utf8ToUtf16(utf8);
    std::vector<std::uint8_t> bytes(2 * units.size());
    // Each unit is stored little-endian, with two terminator bytes reserved.
    for (std::size_t i = 0; i < units.size(); ++i) common::StoreLe16(&bytes[2 * i], units[i]);
    return place(bytes, 2);
  };
  // argv[0] is the bare exe path and the arguments are unquoted, unlike the joined line built
  // above.
  std::vector<std::string> argv = {config.exe_path};
  argv.insert(argv.end(), config.arguments.begin(), config.arguments.end());
  // Each element points at its own freshly placed copy of the string, separate from the joined
  // line. Example: two arguments give argc 3 and a 12-byte pointer array plus 4 terminator bytes.
  auto array = [&](auto convert) {
    std::vector<std::uint8_t> pointers(4 * argv.size());
    for (std::size_t i = 0; i < argv.size(); ++i)
      common::StoreLe32(&pointers[4 * i], convert(argv[i]));
    return place(pointers, 4);  // ends with NULL
  };
  CommandLine c;
  c.narrow = narrow(line);
  c.wide = wide(line);
  c.argc = static_cast<std::uint32_t>(argv.size());
  c.argv = array(narrow);
  c.wargv = array(wide);
  // The environment block has no strings, only its 4 reserved terminator bytes.
  c.environment = place({}, 4);
  // Cached before returning so that any later caller reuses these addresses.
  command_line = c;
  return *command_line;
}

// ---- Process ------------------------------------------------------------

Process::Process(Config config) : impl_(std::make_unique<Impl>(std::move(config))) {}
// Defaulted here, where Impl is a complete type, as std::unique_ptr requires.
Process::~Process() = default;
// The emulator's hooks point at the Impl, which stays where it is.
Process::Process(Process&&) noexcept = default;
Process& Process::operator=(Process&&) noexcept = default;

const Config& Process::config() const { return impl_->config; }

void Process::MapHost(std::uint32_t address, std::uint32_t length, std::uint32_t protection,
                      std::uint8_t fill) {
  // The end is summed in 64 bits, so a range such as 0xFFFFF000 + 0x2000 fails the bound instead
  // of wrapping.
  if (length == 0) throw std::invalid_argument("MapHost: empty range at " + Hex(address));
  if (std::uint64_t{address} + length > kSystemAreaBegin)
    throw std::invalid_argument("MapHost: " + Hex(address) + " + " + Hex(length) +
                                " reaches the emulator's own area at " + Hex(kSystemAreaBegin));
  if (!impl_->memory.IsFree(address, length))
    throw std::invalid_argument("MapHost: " + Hex(address) + " + " + Hex(length) +
                                " overlaps mapped memory");
  impl_->memory.Map(address, length, static_cast<std::uint16_t>(protection), Region::kHost,
                    protection);
  // The fill covers whole pages from the rounded-down base. Bytes before `address` on its first
  // page, and after the range on its last page, get the fill too.
  const std::uint32_t base = address & ~(kPageSize - 1);
  const auto size = static_cast<std::uint32_t>(PageCount(address, length) * kPageSize);
  impl_->memory.Write(base, std::vector<std::uint8_t>(size, fill));
}

// The headers and each section one allocation, as host memory, so that the
// plug-in's stores into the program are checked and logged.
void Process::MapImage(std::span<const std::uint8_t> file) {
  // Headers and sections are each mapped as whole pages that must be free. Two pieces that share a
  // page make the second one throw.
  const pe::Headers h = pe::ReadHeaders(file);
  if (h.IsPe32Plus()) throw pe::PeError("a 64-bit image (PE32+); the game is a 32-bit program");
  if (h.machine != pe::kMachineI386) throw pe::PeError("machine is not i386: " + Hex(h.machine));
  // The image must start on a page boundary and end at or below kSystemAreaBegin.
  if (h.image_base + h.size_of_image > kSystemAreaBegin || (h.image_base & (kPageSize - 1)) != 0)
    throw std::invalid_argument("image at " + Hex(static_cast<std::uint32_t>(h.image_base)) +
                                " + " + Hex(h.size_of_image) +
                                " is unaligned or reaches the emulator's own area");
  const auto base = static_cast<std::uint32_t>(h.image_base);
  auto map = [&](const std::string& what, std::uint32_t rva, std::uint32_t length,
                 std::uint32_t protection, std::span<const std::uint8_t> bytes) {
    const std::uint32_t begin = (base + rva) & ~(kPageSize - 1);
    const auto size = static_cast<std::uint32_t>(PageCount(base + rva, length) * kPageSize);
    if (!impl_->memory.IsFree(begin, size))
      throw std::invalid_argument(what + " at " + Hex(base + rva) +
                                  " shares a page with mapped memory");
    impl_->memory.Map(begin, size, static_cast<std::uint16_t>(protection), Region::kHost,
                      protection);
    // The whole page span is zeroed first, so any part of a piece beyond the file bytes written
    // next reads as zero.
    impl_->memory.Write(begin, std::vector<std::uint8_t>(size, 0));
    impl_->memory.Write(base + rva, bytes);
  };
  map("the headers", 0, h.size_of_headers, common::kPageReadOnly, file.first(h.size_of_headers));
  for (const pe::Section& s : h.sections) {
    const std::uint32_t extent = pe::MappedSize(s);
    // A section with no mapped extent gets no pages at all.
    if (extent == 0) continue;
    // Example: raw_size 0x200 and virtual_size 0x150 copy 0x150 file bytes. With virtual_size 0
    // all raw bytes are copied, and with raw_size 0 the pages are only zeroed.
    const std::uint32_t loaded =
        s.virtual_size != 0 ? std::min(s.raw_size, s.virtual_size) : s.raw_size;
    map("section " + s.name, s.virtual_address, extent, SectionProtection(s.characteristics),
        loaded == 0 ? std::span<const std::uint8_t>() : file.subspan(s.raw_offset, loaded));
  }
  // The loader learns the base only after every piece is in place.
  impl_->loader.SetExeBase(base);
}

// Emits `mov eax, imm32` followed by `ret`, or by `ret imm16` when the callee must pop its stdcall
// arguments. Example: value 1 and pop_bytes 8 give B8 01 00 00 00 C2 08 00.
void Process::PlaceConstantRoutine(std::uint32_t address, std::uint32_t value,
                                   std::uint16_t pop_bytes) {
  std::vector<std::uint8_t> code = {0xB8, 0, 0, 0, 0};
  common::StoreLe32(&code[1], value);
  if (pop_bytes == 0) {
    code.push_back(0xC3);
  } else {
    code.insert(code.end(), {0xC2, 0, 0});
    // Offset 5 holds C2, so the 16-bit pop count occupies offsets 6 and 7.
    common::StoreLe16(&code[6], pop_bytes);
  }
  WriteMemory(address, code);
  WatchRoutine(address);
}

void Process::WatchRoutine(std::uint32_t address) { impl_->cpu.Watch(address); }

void Process::SetProtection(std::uint32_t address, std::uint32_t length, std::uint32_t protection) {
  // The whole range must already be mapped, otherwise this throws std::out_of_range.
  if (!impl_->memory.IsMapped(address, length))
    throw std::out_of_range("SetProtection: unmapped memory in " + Hex(address) + " + " +
                            Hex(length));
  impl_->memory.Protect(address, length, static_cast<std::uint16_t>(protection));
}

std::uint32_t Process::Protection(std::uint32_t address) const {
  return impl_->memory.Page(address).protection;
}

bool Process::IsMapped(std::uint32_t address) const {
  // Any page whose region is not kNone counts, whatever its protection.
  return impl_->memory.Page(address).region != Region::kNone;
}

std::vector<std::uint8_t> Process::ReadMemory(std::uint32_t address, std::uint32_t length) const {
  // A GuestFault is rethrown as std::out_of_range, so callers of the public API see a standard
  // exception. The three methods that follow do the same.
  try {
    return impl_->memory.Read(address, length);
  } catch (const GuestFault& f) {
    throw std::out_of_range(f.what());
  }
}

std::uint32_t Process::ReadDword(std::uint32_t address) const {
  // Going through ReadMemory means a failed read throws out_of_range as well.
  return common::LoadLe32(ReadMemory(address, 4).data());
}

std::string Process::ReadString(std::uint32_t address) const {
  try {
    return impl_->memory.ReadCString(address);
  } catch (const GuestFault& f) {
    throw std::out_of_range(f.what());
  }
}

std::string Process::ReadWideString(std::uint32_t address) const {
  try {
    return common::Utf16ToUtf8(impl_->memory.ReadWString(address));
  } catch (const GuestFault& f) {
    throw std::out_of_range(f.what());
  }
}

void Process::WriteMemory(std::uint32_t address, std::span<const std::uint8_t> bytes) {
  try {
    impl_->memory.Write(address, bytes);
  } catch (const GuestFault& f) {
    throw std::out_of_range(f.what());
  }
}

void Process::WriteDword(std::uint32_t address, std::uint32_t value) {
  std::uint8_t b[4];
  common::StoreLe32(b, value);
  WriteMemory(address, b);
}

std::optional<std::uint32_t> Process::JumpTarget(std::uint32_t site) const {
  // All five bytes must be readable even when the first one is not E9, or this throws.
  const std::vector<std::uint8_t> b = ReadMemory(site, 5);
  if (b[0] != 0xE9) return std::nullopt;
  // rel32 is measured from the next instruction, and the sum wraps, so negative displacements go
  // backwards. Example: site 0x401000 with rel32 0x100 gives 0x401105.
  return site + 5 + common::LoadLe32(&b[1]);
}

std::uint32_t Process::Allocate(std::uint32_t size) {
  const std::uint32_t address = impl_->heap.Allocate(size, true);
  // The heap reports failure as 0, and this method turns it into an exception.
  if (address == 0) throw std::runtime_error("emulated heap exhausted");
  return address;
}

std::uint32_t Process::AllocateString(std::string_view text) {
  // Reserves one byte beyond the text for its terminator.
  const std::uint32_t address = Allocate(static_cast<std::uint32_t>(text.size() + 1));
  WriteMemory(address, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  return address;
}

std::uint32_t Process::AllocateWideString(std::string_view utf8) {
  const std::u16string wide = common::Utf8ToUtf16(utf8);
  // Reserves one extra UTF-16 unit beyond the converted text, for its terminator.
  const std::uint32_t address = Allocate(static_cast<std::uint32_t>(2 * (wide.size() + 1)));
  std::vector<std::uint8_t> bytes(2 * wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) common::StoreLe16(&bytes[2 * i], wide[i]);
  WriteMemory(address, bytes);
  return address;
}

void Process::AddFile(std::string_view path, std::vector<std::uint8_t> bytes) {
  impl_->files.Add(path, std::move(bytes));
}

LoadResult Process::LoadDll(const std::filesystem::path& path, std::optional<std::uint32_t> base) {
  return impl_->loader.Load(path, base);
}

// TLS callbacks and the entry point as for a DLL's start-up, then the exit
// handlers. MinGW's start-up ends with exit(); a return from the entry point
// ends the process too, with its EAX.
ProgramResult Process::RunProgram(const std::filesystem::path& path,
                                  std::optional<std::uint32_t> base) {
  Impl& p = *impl_;
  ProgramResult r;
  // Only one program may run per process, and a second call returns an error without loading
  // anything.
  if (p.loader.has_program()) {
    r.error = "a program runs in this process already";
    return r;
  }
  const LoadResult load = p.loader.LoadProgram(path, base);
  // loaded and module are copied before the error check, so a failed load still reports what it
  // managed.
  r.loaded = load.loaded;
  r.module = load.module;
  if (!load.ok()) {
    r.error = load.error;
    return r;
  }
  // Counted after loading, so the total covers only the TLS callbacks, the entry point and the
  // exit handlers.
  const std::uint64_t before = p.cpu.instructions();
  // One routine of the program; false when it ended the process or faulted.
  auto run = [&](const std::string& what, Convention convention, std::uint32_t address,
                 std::span<const std::uint32_t> args) {
    // A call that ends the process sets exit_code. That is checked before the call's own status,
    // because such a call never returns normally.
    const CallResult c = p.cpu.Call(convention, address, kInitEcx, args);
    if (const auto code = p.cpu.exit_code()) {
      r.exited = true;
      r.exit_code = *code;
      return false;
    }
    if (!c.ok()) {
      r.error = what + ": " + c.Problem();
      return false;
    }
    return true;
  };
  const ModuleRecord& m = *p.loader.Find(load.module.base);
  // The arguments match a DLL's DllMain for process attach: the module base, the reason, and a
  // zero.
  const std::uint32_t attach[3] = {m.info.base, kDllProcessAttach, 0};
  bool going = true;
  for (std::size_t i = 0; going && i < m.tls_callbacks.size(); ++i)
    going = run(m.info.name + " TLS callback " + std::to_string(i), Convention::kStdcall,
                m.tls_callbacks[i], attach);
  if (going && m.info.entry != 0) {
    // Unlike `run`, only a fault counts as a failure here, so a normal return ends the process
    // with EAX as its exit code. Example: an entry point returning 3 gives exit_code 3.
    const CallResult c = p.cpu.Call(Convention::kCdecl, m.info.entry, kInitEcx, {});
    if (const auto code = p.cpu.exit_code()) {
      r.exited = true;
      r.exit_code = *code;
    } else if (!c.fault.empty()) {
      r.error = m.info.name + " entry point: " + c.fault;
    } else {
      r.exited = true;
      r.exit_code = c.eax;
    }
  }
  // The handlers run last registered first, until one faults or exits.
  const std::vector<std::uint32_t> handlers = p.crt.exit_handlers;
  // An error from the entry point or from an earlier handler skips the handlers that remain.
  for (auto it = handlers.rbegin(); r.ok() && it != handlers.rend(); ++it) {
    const std::uint32_t code = r.exit_code;
    // When a handler faults or calls exit, the code recorded before it is put back, so the
    // program's exit code survives.
    if (!run("exit handler " + common::Hex8(*it), Convention::kCdecl, *it, {})) r.exit_code = code;
  }
  r.instructions = p.cpu.instructions() - before;
  return r;
}

CallResult Process::Notify(std::uint32_t module_base, std::uint32_t reason) {
  ModuleRecord* m = impl_->loader.Find(module_base);
  // Only a loaded DLL's exact base is accepted. Any other address throws std::invalid_argument.
  if (m == nullptr) throw std::invalid_argument("Notify: no DLL loaded at " + Hex(module_base));
  return impl_->loader.Notify(*m, reason, nullptr);
}

const std::vector<Module>& Process::Modules() const { return impl_->loader.modules(); }

std::uint32_t Process::ExportAddress(std::uint32_t module_base, std::string_view name) const {
  const ModuleRecord* m = impl_->loader.Find(module_base);
  // An unknown base gives 0 rather than an exception.
  if (m == nullptr) return 0;
  return impl_->loader.ExportAddress(*m, m->image.FindExport(name));
}

std::uint32_t Process::ProcAddress(std::string_view dll, std::string_view name) {
  // Loaded DLLs are searched first, so one of them shadows a system DLL of the same name. A DLL
  // that neither knows gives 0.
  if (ModuleRecord* m = impl_->loader.FindByName(dll))
    return impl_->loader.ExportAddress(*m, m->image.FindExport(name));
  if (!impl_->system.Handle(dll)) return 0;
  return impl_->system.Resolve(*impl_, std::string(dll), std::string(name), false);
}

CallResult Process::Call(Convention convention, std::uint32_t address, std::uint32_t ecx,
                         std::vector<std::uint32_t> args) {
  return impl_->cpu.Call(convention, address, ecx, args);
}

CallResult Process::CallCdecl(std::uint32_t address, std::vector<std::uint32_t> args) {
  return impl_->cpu.Call(Convention::kCdecl, address, kInitEcx, args);
}

CallResult Process::CallStdcall(std::uint32_t address, std::vector<std::uint32_t> args) {
  return impl_->cpu.Call(Convention::kStdcall, address, kInitEcx, args);
}

CallResult Process::CallThiscall(std::uint32_t address, std::uint32_t ecx,
                                 std::vector<std::uint32_t> args) {
  return impl_->cpu.Call(Convention::kThiscall, address, ecx, args);
}

const std::vector<Event>& Process::Events() const { return impl_->log.events(); }

std::vector<Event> Process::EventsOf(EventType type) const {
  std::vector<Event> out;
  // Copies the matching events in the order they were logged.
  for (const Event& e : impl_->log.events())
    if (e.type == type) out.push_back(e);
  return out;
}

void Process::ClearEvents() { impl_->log.ClearEvents(); }

const std::vector<Violation>& Process::Violations() const { return impl_->log.violations(); }

const std::string& Process::ConsoleOutput() const { return impl_->files.Console(); }

// Output(1) and Output(2) select the captured standard output and standard error.
const std::string& Process::StandardOutput() const { return impl_->files.Output(1); }

const std::string& Process::StandardError() const { return impl_->files.Output(2); }

std::uint32_t Process::ConsoleCodePage() const { return impl_->files.ConsoleCodePage(); }

}  // namespace hostsim
