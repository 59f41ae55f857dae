// The loader's steps for a DLL or a program: read, place, relocate, map,
// bind the imports, set up TLS, and run the start-up; and what the process
// knows of its modules afterwards.
#include "loader.h"

#include <algorithm>

#include "common/text.h"
#include "process_impl.h"

namespace hostsim {
namespace {

using common::AsciiLowered;
using common::Hex;
using common::Hex8;

// The file in dir whose name equals name ignoring case, as Windows finds it.
std::optional<std::filesystem::path> FindInDirectory(const std::filesystem::path& dir,
                                                     const std::string& name) {
  // The exact name is tried first, then a scan comparing lower-cased names; with ec, a missing or
  // unreadable directory gives nullopt instead of throwing.
  std::error_code ec;
  if (std::filesystem::is_regular_file(dir / name, ec)) return dir / name;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
    if (AsciiLowered(entry.path().filename().string()) == AsciiLowered(name)) return entry.path();
  return std::nullopt;
}

std::string Ordinal(std::uint32_t ordinal) { return "#" + std::to_string(ordinal); }

// The whole pages an image takes.
std::uint32_t SpanOf(const Image& image) {
  // Adding kPageSize - 1 and clearing the low bits rounds up to whole pages; with 0x1000, a size
  // of 0x2345 becomes 0x3000.
  return (image.size_of_image + kPageSize - 1) & ~(kPageSize - 1);
}

}  // namespace

// The directory is stripped before the dot test, so "C:\\Dir.x\\KERNEL32" becomes "kernel32.dll",
// while "a.b" stays "a.b".
std::string NormalizeModuleName(std::string_view name) {
  std::string n = AsciiLowered(name);
  if (const auto slash = n.find_last_of("\\/"); slash != std::string::npos) n = n.substr(slash + 1);
  if (n.find('.') == std::string::npos) n += ".dll";
  return n;
}

Loader::Loader(Process::Impl& p) : p_(p), exe_base_(p.config.exe_base) {}

ModuleRecord* Loader::Find(std::uint32_t base) {
  for (auto& m : modules_)
    if (m->info.base == base) return m.get();
  return nullptr;
}

ModuleRecord* Loader::FindByName(std::string_view name) {
  const std::string n = NormalizeModuleName(name);
  for (auto& m : modules_)
    if (AsciiLowered(m->info.name) == n) return m.get();
  return nullptr;
}

const ModuleRecord* Loader::Containing(std::uint32_t address) const {
  for (const auto& m : modules_)
    if (address - m->info.base < m->info.size) return m.get();
  return nullptr;
}

std::uint32_t Loader::ExportAddress(const ModuleRecord& m, const Export* e) const {
  if (e == nullptr || !e->forwarder.empty()) return 0;
  return m.info.base + e->rva;
}

std::optional<std::string> Loader::ModulePath(std::uint32_t handle) const {
  const Config& config = p_.config;
  // Handle 0, as GetModuleHandle(NULL) gives, and the executable's base both report the configured
  // exe path.
  if (handle == 0 || handle == exe_base_) return config.exe_path;
  for (const auto& m : modules_)
    if (m->info.base == handle) {
      // A loaded DLL is reported as lying beside the executable: exe_path's directory, then the
      // module's file name, or the bare name when exe_path has no separator.
      const auto slash = config.exe_path.find_last_of("\\/");
      return (slash == std::string::npos ? "" : config.exe_path.substr(0, slash + 1)) +
             m->info.name;
    }
  const std::string system = p_.system.NameOf(handle);
  if (!system.empty()) return "C:\\Windows\\system32\\" + system;
  return std::nullopt;
}

bool Loader::NextModulePathFails() {
  const Config& config = p_.config;
  // Counted from 1 over every call, failing or not; with module_path_fails_from 3 the third and
  // later calls fail, and module_path_failing_calls adds single calls.
  const int n = ++module_path_calls_;
  return (config.module_path_fails_from > 0 && n >= config.module_path_fails_from) ||
         config.module_path_failing_calls.count(n) != 0;
}

LoadResult Loader::Load(const std::filesystem::path& path, std::optional<std::uint32_t> base,
                        int depth) {
  LoadResult r = Map(path, base, depth, false);
  if (!r.loaded) return r;
  ModuleRecord& m = *Find(r.module.base);
  // The count covers only the start-up notification, taken as a difference of the CPU's running
  // counter.
  const std::uint64_t before = p_.cpu.instructions();
  r.entry = Notify(m, kDllProcessAttach, &r.tls_callbacks);
  r.entry_result = r.entry.eax;
  r.instructions = p_.cpu.instructions() - before;
  // Only the first failing callback is reported, and the entry point's problem only when no
  // callback failed.
  for (std::size_t i = 0; i < r.tls_callbacks.size() && r.error.empty(); ++i)
    if (!r.tls_callbacks[i].ok())
      r.error =
          m.info.name + " TLS callback " + std::to_string(i) + ": " + r.tls_callbacks[i].Problem();
  if (r.error.empty() && !r.entry.ok())
    r.error = m.info.name + " entry point: " + r.entry.Problem();
  return r;
}

LoadResult Loader::LoadProgram(const std::filesystem::path& path,
                               std::optional<std::uint32_t> base) {
  LoadResult r = Map(path, base, 0, true);
  if (!r.loaded) return r;
  has_program_ = true;
  SetExeBase(r.module.base);
  return r;
}

void Loader::SetExeBase(std::uint32_t base) {
  exe_base_ = base;
  p_.memory.WriteU32(kPebBase + 0x08, base);  // PEB.ImageBaseAddress
}

LoadResult Loader::Map(const std::filesystem::path& path,
                       std::optional<std::uint32_t> requested_base, int depth, bool program) {
  LoadResult r;
  Image image;
  std::uint32_t base = 0;
  // Each step runs only while r.error is empty, so the first failure's message is returned and
  // nothing is mapped before relocation succeeds.
  r.error = ReadModuleImage(path, depth, program, &image);
  if (r.error.empty()) r.error = ChooseBase(path, image, requested_base, &base);
  if (r.error.empty()) r.error = Relocate(path, image, base);
  if (!r.error.empty()) return r;
  // Mapping precedes binding because BindImports writes the IAT into this mapping; SetUpTls still
  // reads its template from image.mapped.
  MapSections(image, base);

  auto record = std::make_unique<ModuleRecord>();
  record->info = {path.filename().string(),
                  path,
                  base,
                  SpanOf(image),
                  image.image_base,
                  image.entry_rva ? base + image.entry_rva : 0};
  r.error = BindImports(path, image, base, depth);
  if (r.error.empty()) r.error = SetUpTls(image, base, *record);
  // On a failed bind or TLS setup only this image is unmapped; dependencies BindImports already
  // loaded and started stay loaded.
  if (!r.error.empty()) {
    p_.memory.Unmap(base);
    return r;
  }
  // The mapped copy is released since its bytes now live in the address space; the exports a later
  // importer looks up stay in the record.
  image.mapped.clear();
  image.mapped.shrink_to_fit();
  record->image = std::move(image);
  // unique_ptr keeps each record at a fixed address as modules_ grows, so a pointer held across a
  // nested load stays valid.
  modules_.push_back(std::move(record));
  infos_.push_back(modules_.back()->info);
  r.loaded = true;
  r.module = modules_.back()->info;
  return r;
}

std::string Loader::ReadModuleImage(const std::filesystem::path& path, int depth, bool program,
                                    Image* image) {
  const std::string name = path.filename().string();
  // A cycle such as A needs B needs A also ends here, since a module becomes findable by name only
  // after its own load completes.
  if (depth > 16) return "DLL dependencies nest too deeply at " + name;
  try {
    *image = ReadImageFile(path);
  } catch (const pe::PeError& e) {
    return e.what();
  }
  // A DLL given as a program, or a program given as a DLL, is refused.
  if (image->IsDll() != !program)
    return name + (program ? " is a DLL, not a program" : " is not a DLL");
  if (FindByName(name) != nullptr) return "a DLL named " + name + " is already loaded";
  return "";
}

// Where it goes: as asked, else its preferred base, else the first free
// 64 KiB-aligned range from 0x10000000 up, as Windows relocates.
std::string Loader::ChooseBase(const std::filesystem::path& path, const Image& image,
                               std::optional<std::uint32_t> requested_base, std::uint32_t* base) {
  const std::string name = path.filename().string();
  AddressSpace& memory = p_.memory;
  const std::uint32_t size = SpanOf(image);
  // A candidate must be non-zero, page-aligned, end by kSystemAreaBegin (summed in 64 bits so b +
  // size cannot wrap) and be wholly free.
  auto fits = [&](std::uint32_t b) {
    return b != 0 && (b & (kPageSize - 1)) == 0 && std::uint64_t{b} + size <= kSystemAreaBegin &&
           memory.IsFree(b, size);
  };
  // A requested base that does not fit fails the load; it never falls back to the preferred base
  // or a search.
  if (requested_base) {
    if (!fits(*requested_base))
      return "cannot load " + name + " at " + Hex(*requested_base) +
             ": the range is taken, unaligned or reserved";
    *base = *requested_base;
  } else if (fits(image.image_base)) {
    *base = image.image_base;
  } else {
    *base = memory.FindFree(kRelocatedDllBase, kSystemAreaBegin, size, 0x10000);
    if (*base == 0) return "no free address range for " + name;
  }
  return "";
}

// The image's relocations applied for a base other than its preferred one.
std::string Loader::Relocate(const std::filesystem::path& path, Image& image, std::uint32_t base) {
  const std::string name = path.filename().string();
  const std::uint32_t preferred = image.image_base;
  // At the preferred base no fixups are needed, so an image without relocations still loads there.
  if (base == preferred) return "";
  if ((image.characteristics & pe::kFileRelocsStripped) != 0 || !image.has_relocation_directory)
    return name + " has no relocations and its preferred base " + Hex(preferred) +
           " is not available";
  try {
    // The unsigned delta wraps for a lower base: base 0x10000000 with preferred 0x10800000 gives
    // 0xFF800000.
    ApplyRelocations(image.mapped, image.relocations, base - preferred);
  } catch (const pe::PeError& e) {
    return name + ": " + e.what();
  }
  return "";
}

// The image's bytes at base, each section with the protection its
// characteristics give.
void Loader::MapSections(const Image& image, std::uint32_t base) {
  AddressSpace& memory = p_.memory;
  const std::uint32_t size = SpanOf(image);
  // Pages outside every section, such as the headers, keep this read-only protection; so do
  // sections with no mapped size.
  memory.Map(base, size, common::kPageReadOnly, Region::kImage, common::kPageExecuteWriteCopy);
  memory.Write(base, image.mapped);
  for (const pe::Section& s : image.sections) {
    const std::uint32_t extent = pe::MappedSize(s);
    if (extent == 0) continue;
    const std::uint32_t align = std::max<std::uint32_t>(image.section_alignment, kPageSize);
    // Rounded up to the larger of section alignment and page size, then clipped at the image's
    // end: extent 0x1234 with alignment 0x1000 gives 0x2000.
    const std::uint32_t length =
        std::min((extent + align - 1) / align * align, size - s.virtual_address);
    memory.Protect(base + s.virtual_address, length,
                   static_cast<std::uint16_t>(SectionProtection(s.characteristics)));
  }
}

// Imports: the system DLLs are emulated; any other DLL is loaded from the
// importer's directory first (its start-up runs before the importer's).
std::string Loader::BindImports(const std::filesystem::path& path, const Image& image,
                                std::uint32_t base, int depth) {
  const std::string name = path.filename().string();
  for (const Import& imp : image.imports) {
    const std::string symbol = imp.by_ordinal ? Ordinal(imp.ordinal) : imp.name;
    // A DLL the emulated system handles is never looked for on disk; its IAT slot gets the
    // emulated routine's address.
    if (p_.system.Handle(imp.dll)) {
      p_.memory.WriteU32(base + imp.iat_rva, p_.system.Resolve(p_, imp.dll, symbol, true));
      continue;
    }
    // An already loaded DLL is reused; otherwise it is searched only in the importer's directory,
    // and Load runs its start-up before this importer's.
    ModuleRecord* dep = FindByName(imp.dll);
    if (dep == nullptr) {
      const auto file = FindInDirectory(path.parent_path(), imp.dll);
      if (!file) return name + " needs " + imp.dll + ", which is not next to it";
      LoadResult sub = Load(*file, std::nullopt, depth + 1);
      if (!sub.ok()) return name + " needs " + imp.dll + ": " + sub.error;
      // Found again because Load returns only the Module info, not the record whose image holds
      // the exports.
      dep = FindByName(imp.dll);
    }
    const Export* e = imp.by_ordinal ? dep->image.FindExport(std::uint32_t{imp.ordinal})
                                     : dep->image.FindExport(imp.name);
    if (e == nullptr) return name + " imports " + imp.dll + "!" + symbol + ", which it lacks";
    std::uint32_t address = dep->info.base + e->rva;
    // A forwarder resolves only through the emulated system DLLs: the text before the first dot
    // plus ".dll" names the DLL, the rest the symbol.
    if (!e->forwarder.empty()) {
      const auto dot = e->forwarder.find('.');
      address = p_.system.Resolve(p_, e->forwarder.substr(0, dot) + ".dll",
                                  e->forwarder.substr(dot + 1), true);
    }
    p_.memory.WriteU32(base + imp.iat_rva, address);
  }
  return "";
}

// Static TLS: an index, a block copied from the template, and the block in
// the thread's TLS array at fs:[0x2C].
std::string Loader::SetUpTls(const Image& image, std::uint32_t base, ModuleRecord& record) {
  if (!image.tls) return "";
  const Tls& tls = *image.tls;
  // Indices go out in load order and are never reused, so after kTlsSlotCount images with TLS the
  // next one fails.
  if (next_tls_index_ >= kTlsSlotCount) return "out of TLS indices";
  const std::uint32_t index = next_tls_index_++;
  if (tls.index_rva != 0) p_.memory.WriteU32(base + tls.index_rva, index);
  const std::uint32_t template_size = tls.raw_data_end_rva - tls.raw_data_start_rva;
  const std::uint32_t block = p_.heap.Allocate(template_size + tls.zero_fill + 4, true);
  if (template_size != 0)
    p_.memory.Write(block, std::span(image.mapped).subspan(tls.raw_data_start_rva, template_size));
  // Slot index of the TLS array holds the block: index 2 is at tls_array + 8.
  p_.memory.WriteU32(p_.cpu.tls_array() + 4 * index, block);
  for (std::uint32_t rva : tls.callback_rvas) record.tls_callbacks.push_back(base + rva);
  return "";
}

CallResult Loader::Notify(ModuleRecord& m, std::uint32_t reason,
                          std::vector<CallResult>* callbacks) {
  // Every TLS callback and the entry point get the same stdcall arguments: the module's base, the
  // reason and 0.
  const std::uint32_t args[3] = {m.info.base, reason, 0};
  // TLS callbacks first, for every notification, then the entry point.
  for (std::size_t i = 0; i < m.tls_callbacks.size(); ++i) {
    CallResult c = p_.cpu.Call(Convention::kStdcall, m.tls_callbacks[i], 0xECECECEC, args);
    if (callbacks != nullptr) callbacks->push_back(c);
    // A failing callback ends the notification before the entry point runs; a fault text gets the
    // callback's address in front.
    if (!c.ok()) {
      if (!c.fault.empty()) c.fault = "TLS callback " + Hex8(m.tls_callbacks[i]) + ": " + c.fault;
      return c;
    }
  }
  // Without an entry point the notification succeeds as if it returned 1 with every register check
  // passed.
  if (m.info.entry == 0) {
    CallResult none;
    none.eax = 1;
    none.esp_ok = none.callee_saved_ok = none.all_but_eax_ok = true;
    return none;
  }
  return p_.cpu.Call(Convention::kStdcall, m.info.entry, 0xECECECEC, args);
}

}  // namespace hostsim
