// The emulator core: address space and page protections, segments, TEB/PEB,
// hooks, runs and calls, and the public Process methods.
#include <algorithm>
#include <cstring>
#include <utility>

#include "process_impl.h"

namespace hostsim {
namespace {

// Register values a call starts with, so that a clobbered one shows.
constexpr std::uint32_t kInitEax = 0xEAEAEAEA;
constexpr std::uint32_t kInitEbx = 0xEBEBEBEB;
constexpr std::uint32_t kInitEcx = 0xECECECEC;
constexpr std::uint32_t kInitEdx = 0xEDEDEDED;
constexpr std::uint32_t kInitEsi = 0x5E5E5E5E;
constexpr std::uint32_t kInitEdi = 0xD1D1D1D1;
constexpr std::uint32_t kInitEbp = 0xBEBEBEBE;

constexpr std::uint16_t kCodeSelector = 0x08;
constexpr std::uint16_t kDataSelector = 0x10;
constexpr std::uint16_t kFsSelector = 0x18;

std::uint32_t PageOf(std::uint32_t address) { return address & ~(kPageSize - 1); }

std::uint64_t PageCount(std::uint32_t address, std::uint32_t length) {
  if (length == 0) return 0;
  const std::uint64_t first = address / kPageSize;
  const std::uint64_t last = (std::uint64_t{address} + length - 1) / kPageSize;
  return last - first + 1;
}

// A segment descriptor: present, accessed already set so the CPU never writes
// the table back.
std::uint64_t Descriptor(std::uint32_t base, std::uint32_t limit, std::uint8_t access,
                         std::uint8_t flags) {
  std::uint64_t d = limit & 0xFFFF;
  d |= std::uint64_t{base & 0xFFFFFF} << 16;
  d |= std::uint64_t{access} << 40;
  d |= std::uint64_t{(limit >> 16) & 0xF} << 48;
  d |= std::uint64_t{flags & 0xFu} << 52;
  d |= std::uint64_t{base >> 24} << 56;
  return d;
}

Process::Impl& ImplOf(void* user) { return *static_cast<Process::Impl*>(user); }

void HookCode(uc_engine*, std::uint64_t address, std::uint32_t, void* user) {
  Process::Impl& p = ImplOf(user);
  const auto pc = static_cast<std::uint32_t>(address);
  // A rep-prefixed instruction comes back here once per iteration; only a
  // move to another instruction starts a new store.
  if (pc != p.last_pc) {
    ++p.seq;
    p.last_pc = pc;
  }
  if (!p.fault.empty() || p.error) return;
  try {
    if (++p.run_instructions > p.config.instruction_limit) {
      p.Stop("instruction limit of " + std::to_string(p.config.instruction_limit) + " reached at " +
             Hex8(pc));
      return;
    }
    if (pc - kThunkBase < kThunkAreaSize) {
      p.DispatchApi(pc);
    } else if (!p.watched.empty() && p.watched.count(pc) != 0) {
      Event e;
      e.type = EventType::kCall;
      e.address = pc;
      e.ecx = p.Reg(UC_X86_REG_ECX);
      e.from = p.ReadU32(p.Reg(UC_X86_REG_ESP));
      p.AddEvent(std::move(e));
    }
  } catch (const GuestFault& f) {
    p.Stop(f.what());
  } catch (const std::exception& e) {
    // An API body that could not cope (say, an allocation for a wild
    // length): the run ends with the reason instead of unwinding the test.
    p.Stop(std::string("emulator error at ") + Hex8(pc) + ": " + e.what());
  } catch (...) {
    p.error = std::current_exception();
    uc_emu_stop(p.uc);
  }
}

void HookWrite(uc_engine*, uc_mem_type, std::uint64_t address, int size, std::int64_t value,
               void* user) {
  Process::Impl& p = ImplOf(user);
  try {
    p.RecordInstructionStore(static_cast<std::uint32_t>(address), size, value);
  } catch (...) {
    p.error = std::current_exception();
    uc_emu_stop(p.uc);
  }
}

bool HookInvalid(uc_engine*, uc_mem_type type, std::uint64_t address, int size, std::int64_t,
                 void* user) {
  Process::Impl& p = ImplOf(user);
  const char* what = "access";
  switch (type) {
    case UC_MEM_READ_UNMAPPED:
      what = "read of unmapped memory";
      break;
    case UC_MEM_WRITE_UNMAPPED:
      what = "write to unmapped memory";
      break;
    case UC_MEM_FETCH_UNMAPPED:
      what = "execution of unmapped memory";
      break;
    default:
      what = "forbidden access";
      break;
  }
  const std::uint32_t at =
      type == UC_MEM_FETCH_UNMAPPED ? static_cast<std::uint32_t>(address) : p.last_pc;
  p.Stop(std::string(what) + " at " + Hex8(static_cast<std::uint32_t>(address)) + " (" +
         std::to_string(size) + " bytes) by the instruction at " + Hex8(at));
  return false;
}

void HookInterrupt(uc_engine*, std::uint32_t number, void* user) {
  Process::Impl& p = ImplOf(user);
  std::string what = "interrupt " + std::to_string(number);
  if (number == 3) what = "breakpoint (int3)";
  if (number == 0) what = "divide error";
  if (number == 6) what = "invalid opcode";
  if (number == 13) what = "general protection fault";
  p.Stop(what + " at " + Hex8(p.last_pc));
}

bool HookInvalidInstruction(uc_engine*, void* user) {
  Process::Impl& p = ImplOf(user);
  p.Stop("invalid instruction at " + Hex8(p.last_pc));
  return false;
}

}  // namespace

bool IsWritableProtection(std::uint32_t protection) {
  switch (protection & 0xFF) {
    case kPageReadWrite:
    case kPageWriteCopy:
    case kPageExecuteReadWrite:
    case kPageExecuteWriteCopy:
      return true;
    default:
      return false;
  }
}

std::string CallResult::Problem() const {
  if (!fault.empty()) return fault;
  std::string problem;
  if (!esp_ok)
    problem += "ESP is " + Hex8(esp_actual) + " after the return, expected " + Hex8(esp_expected) +
               " (" + std::to_string(static_cast<std::int32_t>(esp_actual - esp_expected)) +
               " bytes off)";
  if (!callee_saved_ok) {
    if (!problem.empty()) problem += "; ";
    problem += "EBX, ESI, EDI or EBP not preserved";
  }
  return problem;
}

// ---- Construction -------------------------------------------------------

Process::Impl::Impl(Config c) : config(std::move(c)) {
  if (uc_open(UC_ARCH_X86, UC_MODE_32, &uc) != UC_ERR_OK)
    throw std::runtime_error("uc_open failed");
  MapRegion(kGdtBase, kPageSize, kPageReadOnly, Region::kSystem, kPageReadOnly);
  MapRegion(kTebBase, kPageSize, kPageReadWrite, Region::kSystem, kPageReadWrite);
  MapRegion(kPebBase, kPageSize, kPageReadWrite, Region::kSystem, kPageReadWrite);
  MapRegion(kStackBase, kStackSize, kPageReadWrite, Region::kStack, kPageReadWrite);
  MapRegion(kHeapBase, kHeapSize, kPageReadWrite, Region::kHeap, kPageReadWrite);
  MapRegion(kThunkBase, kThunkAreaSize, kPageExecuteRead, Region::kSystem, kPageExecuteRead);
  MapRegion(kHelperBase, kPageSize, kPageExecuteRead, Region::kSystem, kPageExecuteRead);
  MapRegion(kDataBase, kDataSize, kPageReadWrite, Region::kSystem, kPageReadWrite);
  heap_free[kHeapBase] = kHeapSize;
  SetupSegments();
  SetupProcessData();
  InstallHooks();
}

Process::Impl::~Impl() {
  if (uc != nullptr) uc_close(uc);
}

void Process::Impl::SetupSegments() {
  // Flat 32-bit code and data, and FS on the TEB. Unicorn ignores FS_BASE in
  // 32-bit mode, so FS must come from a real descriptor.
  const std::uint64_t gdt[4] = {
      0,
      Descriptor(0, 0xFFFFF, 0x9B, 0xC),
      Descriptor(0, 0xFFFFF, 0x93, 0xC),
      Descriptor(kTebBase, 0xFFF, 0x93, 0x4),
  };
  Poke(kGdtBase, {reinterpret_cast<const std::uint8_t*>(gdt), sizeof gdt});
  uc_x86_mmr gdtr{};
  gdtr.base = kGdtBase;
  gdtr.limit = sizeof gdt - 1;
  uc_reg_write(uc, UC_X86_REG_GDTR, &gdtr);
  // SS first: loading any segment register recomputes the stack width from SS.
  const std::pair<int, std::uint32_t> order[] = {
      {UC_X86_REG_SS, kDataSelector}, {UC_X86_REG_CS, kCodeSelector},
      {UC_X86_REG_DS, kDataSelector}, {UC_X86_REG_ES, kDataSelector},
      {UC_X86_REG_FS, kFsSelector},   {UC_X86_REG_GS, kDataSelector}};
  for (const auto& [reg, selector] : order) {
    std::uint32_t v = selector;
    if (uc_reg_write(uc, reg, &v) != UC_ERR_OK)
      throw std::runtime_error("cannot load segment register " + std::to_string(reg));
  }
}

void Process::Impl::SetupProcessData() {
  // TEB: the fields MinGW's run-time and the Win32 functions read.
  PokeU32(kTebBase + 0x00, 0xFFFFFFFF);  // no SEH frame
  PokeU32(kTebBase + 0x04, kStackTop);
  PokeU32(kTebBase + 0x08, kStackBase);
  PokeU32(kTebBase + 0x18, kTebBase);
  PokeU32(kTebBase + 0x20, 0x0F00);  // process id
  PokeU32(kTebBase + 0x24, 0x0F04);  // thread id
  tls_array = DataAlloc(4 * kTlsSlotCount);
  PokeU32(kTebBase + 0x2C, tls_array);
  PokeU32(kTebBase + 0x30, kPebBase);
  // PEB.
  PokeU32(kPebBase + 0x08, config.exe_base);
  PokeU32(kPebBase + 0x18, kHeapBase);  // the process heap's handle
  PokeU32(kPebBase + 0x64, 1);          // processors
  PokeU32(kPebBase + 0xA4, 6);          // Windows 7 SP1
  PokeU32(kPebBase + 0xA8, 1);
  PokeU32(kPebBase + 0xAC, 7601);
  PokeU32(kPebBase + 0xB0, 2);
  const std::uint8_t hlt = 0xF4;  // the magic return address; the run stops before it
  Poke(kMagicReturn, {&hlt, 1});
  PlaceHelpers(*this);
  MsvcrtDataObject(*this, "_iob");
}

void Process::Impl::InstallHooks() {
  uc_hook h;
  // All code: instruction count, API thunks, watched host routines.
  uc_hook_add(uc, &h, UC_HOOK_CODE, reinterpret_cast<void*>(&HookCode), this, 1, 0);
  // All stores: protection check everywhere, logging in host memory.
  uc_hook_add(uc, &h, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(&HookWrite), this, 1, 0);
  uc_hook_add(uc, &h, UC_HOOK_MEM_UNMAPPED | UC_HOOK_MEM_PROT,
              reinterpret_cast<void*>(&HookInvalid), this, 1, 0);
  uc_hook_add(uc, &h, UC_HOOK_INTR, reinterpret_cast<void*>(&HookInterrupt), this, 1, 0);
  uc_hook_add(uc, &h, UC_HOOK_INSN_INVALID, reinterpret_cast<void*>(&HookInvalidInstruction), this,
              1, 0);
}

// ---- Memory -------------------------------------------------------------

PageEntry Process::Impl::Page(std::uint32_t address) const {
  const auto& table = page_dir[address >> 22];
  if (!table) return {};
  return table[(address >> 12) & 0x3FF];
}

void Process::Impl::SetPages(std::uint32_t address, std::uint32_t length, std::uint16_t protection,
                             Region region) {
  std::uint32_t page = PageOf(address);
  for (std::uint64_t n = PageCount(address, length); n > 0; --n, page += kPageSize) {
    auto& table = page_dir[page >> 22];
    if (!table) table = std::make_unique<PageEntry[]>(1024);
    table[(page >> 12) & 0x3FF] = {protection, region};
  }
}

bool Process::Impl::RangeMapped(std::uint32_t address, std::uint32_t length) const {
  std::uint32_t page = PageOf(address);
  for (std::uint64_t n = PageCount(address, length); n > 0; --n, page += kPageSize)
    if (Page(page).region == Region::kNone) return false;
  return true;
}

bool Process::Impl::RangeFree(std::uint32_t address, std::uint32_t length) const {
  if (std::uint64_t{address} + length > 0x100000000ull) return false;
  std::uint32_t page = PageOf(address);
  for (std::uint64_t n = PageCount(address, length); n > 0; --n, page += kPageSize)
    if (Page(page).region != Region::kNone) return false;
  return true;
}

void Process::Impl::MapRegion(std::uint32_t address, std::uint32_t length, std::uint16_t protection,
                              Region region, std::uint32_t allocation_protection) {
  const std::uint32_t base = PageOf(address);
  const auto size = static_cast<std::uint32_t>(PageCount(address, length) * kPageSize);
  if (uc_mem_map(uc, base, size, UC_PROT_ALL) != UC_ERR_OK)
    throw std::invalid_argument("cannot map " + Hex(base) + " + " + Hex(size));
  SetPages(base, size, protection, region);
  allocations[base] = {base, size, allocation_protection, region};
}

void Process::Impl::UnmapRegion(std::uint32_t address) {
  auto it = allocations.find(address);
  if (it == allocations.end()) return;
  uc_mem_unmap(uc, it->second.base, it->second.size);
  SetPages(it->second.base, it->second.size, 0, Region::kNone);
  allocations.erase(it);
}

const Allocation* Process::Impl::AllocationAt(std::uint32_t address) const {
  auto it = allocations.upper_bound(address);
  if (it == allocations.begin()) return nullptr;
  --it;
  if (address - it->second.base < it->second.size) return &it->second;
  return nullptr;
}

std::uint32_t Process::Impl::FindFreeRange(std::uint32_t from, std::uint32_t to,
                                           std::uint32_t length, std::uint32_t granularity) const {
  for (std::uint64_t a = (from + granularity - 1) / granularity * granularity; a + length <= to;
       a += granularity) {
    if (RangeFree(static_cast<std::uint32_t>(a), length)) return static_cast<std::uint32_t>(a);
  }
  return 0;
}

void Process::Impl::Read(std::uint32_t address, void* out, std::uint32_t length) const {
  if (length == 0) return;
  if (!RangeMapped(address, length) || uc_mem_read(uc, address, out, length) != UC_ERR_OK)
    throw GuestFault("read of unmapped memory at " + Hex8(address) + " (" + std::to_string(length) +
                     " bytes)");
}

std::vector<std::uint8_t> Process::Impl::Read(std::uint32_t address, std::uint32_t length) const {
  // A wild length from the program faults before anything is allocated.
  if (!RangeMapped(address, length))
    throw GuestFault("read of unmapped memory at " + Hex8(address) + " (" + std::to_string(length) +
                     " bytes)");
  std::vector<std::uint8_t> bytes(length);
  Read(address, bytes.data(), length);
  return bytes;
}

std::uint32_t Process::Impl::ReadU32(std::uint32_t address) const {
  std::uint32_t v;
  Read(address, &v, 4);
  return v;
}

std::uint16_t Process::Impl::ReadU16(std::uint32_t address) const {
  std::uint16_t v;
  Read(address, &v, 2);
  return v;
}

std::uint8_t Process::Impl::ReadU8(std::uint32_t address) const {
  std::uint8_t v;
  Read(address, &v, 1);
  return v;
}

std::string Process::Impl::ReadCString(std::uint32_t address, std::size_t max) const {
  if (address == 0) throw GuestFault("read of a string through a NULL pointer");
  std::string out;
  char chunk[256];
  while (out.size() < max) {
    // Never read past the current page in one go: the next may be unmapped.
    const std::uint32_t n = std::min<std::uint32_t>(sizeof chunk, kPageSize - (address & 0xFFF));
    Read(address, chunk, n);
    for (std::uint32_t i = 0; i < n; ++i) {
      if (chunk[i] == 0) return out;
      out.push_back(chunk[i]);
    }
    address += n;
  }
  return out;
}

std::u16string Process::Impl::ReadWString(std::uint32_t address, std::size_t max) const {
  if (address == 0) throw GuestFault("read of a string through a NULL pointer");
  std::u16string out;
  while (out.size() < max) {
    const char16_t c = ReadU16(address);
    if (c == 0) return out;
    out.push_back(c);
    address += 2;
  }
  return out;
}

void Process::Impl::Poke(std::uint32_t address, std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  const auto n = static_cast<std::uint32_t>(bytes.size());
  if (!RangeMapped(address, n) || uc_mem_write(uc, address, bytes.data(), n) != UC_ERR_OK)
    throw GuestFault("write to unmapped memory at " + Hex8(address));
  // Translated code of these bytes is stale now; the heap and the stack never
  // hold code, so they skip the flush.
  const Region r = Page(address).region;
  if (r != Region::kHeap && r != Region::kStack) uc_ctl_remove_cache(uc, address, address + n);
}

void Process::Impl::PokeU32(std::uint32_t address, std::uint32_t value) {
  Poke(address, {reinterpret_cast<const std::uint8_t*>(&value), 4});
}

void Process::Impl::CheckStore(std::uint32_t address, std::uint32_t size, std::uint32_t from,
                               const std::string& by) {
  std::uint32_t page = PageOf(address);
  for (std::uint64_t n = PageCount(address, size); n > 0; --n, page += kPageSize) {
    const PageEntry e = Page(page);
    if (e.region == Region::kNone) continue;  // the emulator faults on it
    if (!IsWritableProtection(e.protection)) {
      violations.push_back({address, size, e.protection, from, by});
      return;
    }
  }
}

void Process::Impl::GuestWrite(std::uint32_t address, std::span<const std::uint8_t> bytes,
                               const ApiCall& by) {
  if (bytes.empty()) return;
  const auto n = static_cast<std::uint32_t>(bytes.size());
  if (!RangeMapped(address, n))
    throw GuestFault(by.Name() + " writes to unmapped memory at " + Hex8(address));
  CheckStore(address, n, by.ReturnAddress(), by.Name());
  if (Page(address).region == Region::kHost || Page(address + n - 1).region == Region::kHost) {
    Event e;
    e.type = EventType::kWrite;
    e.address = address;
    e.bytes.assign(bytes.begin(), bytes.end());
    e.api = by.Name();
    e.from = by.ReturnAddress();
    AddEvent(std::move(e));
  }
  Poke(address, bytes);
}

void Process::Impl::GuestWriteU32(std::uint32_t address, std::uint32_t value, const ApiCall& by) {
  GuestWrite(address, {reinterpret_cast<const std::uint8_t*>(&value), 4}, by);
}

void Process::Impl::GuestWriteU16(std::uint32_t address, std::uint16_t value, const ApiCall& by) {
  GuestWrite(address, {reinterpret_cast<const std::uint8_t*>(&value), 2}, by);
}

void Process::Impl::RecordInstructionStore(std::uint32_t address, int size, std::int64_t value) {
  const auto n = static_cast<std::uint32_t>(size);
  CheckStore(address, n, last_pc, "");
  if (Page(address).region != Region::kHost && Page(address + n - 1).region != Region::kHost)
    return;
  std::vector<std::uint8_t> bytes(n, 0);
  for (std::uint32_t i = 0; i < n && i < 8; ++i)
    bytes[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i));
  if (pending.active && pending.seq == seq) {
    if (address == pending.address + pending.bytes.size()) {
      pending.bytes.insert(pending.bytes.end(), bytes.begin(), bytes.end());
      return;
    }
    if (address + n == pending.address) {  // a rep store running downwards
      pending.bytes.insert(pending.bytes.begin(), bytes.begin(), bytes.end());
      pending.address = address;
      return;
    }
  }
  FlushPendingWrite();
  pending = {true, address, std::move(bytes), seq, last_pc};
}

void Process::Impl::FlushPendingWrite() {
  if (!pending.active) return;
  Event e;
  e.type = EventType::kWrite;
  e.address = pending.address;
  e.bytes = std::move(pending.bytes);
  e.from = pending.from;
  pending = {};
  events.push_back(std::move(e));
}

void Process::Impl::AddEvent(Event event) {
  FlushPendingWrite();
  events.push_back(std::move(event));
}

std::uint32_t Process::Impl::DataAlloc(std::uint32_t size, std::uint32_t align) {
  const std::uint32_t at = (data_next + align - 1) / align * align;
  if (at + size > kDataBase + kDataSize) throw std::runtime_error("system data area exhausted");
  data_next = at + size;
  return at;
}

// ---- Registers and runs -------------------------------------------------

std::uint32_t Process::Impl::Reg(int id) const {
  std::uint32_t v = 0;
  uc_reg_read(uc, id, &v);
  return v;
}

void Process::Impl::SetReg(int id, std::uint32_t value) { uc_reg_write(uc, id, &value); }

void Process::Impl::Stop(std::string message) {
  if (fault.empty()) fault = std::move(message);
  uc_emu_stop(uc);
}

std::string Process::Impl::Run(std::uint32_t begin, std::uint32_t until) {
  fault.clear();
  error = nullptr;
  run_instructions = 0;
  last_pc = 0xFFFFFFFF;
  pending = {};
  const uc_err err = uc_emu_start(uc, begin, until, 0, 0);
  FlushPendingWrite();
  total_instructions += run_instructions;
  if (error) std::rethrow_exception(std::exchange(error, nullptr));
  if (!fault.empty()) return fault;
  if (err != UC_ERR_OK)
    return std::string("emulation error: ") + uc_strerror(err) + " at " + Hex8(last_pc);
  const std::uint32_t eip = Reg(UC_X86_REG_EIP);
  if (eip != until) return "emulation stopped at " + Hex8(eip);
  return "";
}

CallResult Process::Impl::Call(Convention convention, std::uint32_t address, std::uint32_t ecx,
                               std::span<const std::uint32_t> args) {
  const auto n = static_cast<std::uint32_t>(args.size());
  // The arguments start 16-byte aligned, as a GCC caller leaves them.
  const std::uint32_t args_at = (kStackTop - 0x100 - 4 * n) & ~0xFu;
  for (std::uint32_t i = 0; i < n; ++i) PokeU32(args_at + 4 * i, args[i]);
  const std::uint32_t esp = args_at - 4;
  PokeU32(esp, kMagicReturn);
  SetReg(UC_X86_REG_EAX, kInitEax);
  SetReg(UC_X86_REG_EBX, kInitEbx);
  SetReg(UC_X86_REG_ECX, ecx);
  SetReg(UC_X86_REG_EDX, kInitEdx);
  SetReg(UC_X86_REG_ESI, kInitEsi);
  SetReg(UC_X86_REG_EDI, kInitEdi);
  SetReg(UC_X86_REG_EBP, kInitEbp);
  SetReg(UC_X86_REG_ESP, esp);
  SetReg(UC_X86_REG_EFLAGS, 0x202);

  CallResult r;
  const std::size_t first_event = events.size();
  const std::uint64_t before = total_instructions;
  r.fault = Run(address, kMagicReturn);
  r.instructions = total_instructions - before;
  r.eax = Reg(UC_X86_REG_EAX);
  r.esp_actual = Reg(UC_X86_REG_ESP);
  r.esp_expected = esp + 4 + (convention == Convention::kCdecl ? 0 : 4 * n);
  if (r.fault.empty()) {
    r.esp_ok = r.esp_actual == r.esp_expected;
    r.callee_saved_ok = Reg(UC_X86_REG_EBX) == kInitEbx && Reg(UC_X86_REG_ESI) == kInitEsi &&
                        Reg(UC_X86_REG_EDI) == kInitEdi && Reg(UC_X86_REG_EBP) == kInitEbp;
    r.all_but_eax_ok =
        r.callee_saved_ok && Reg(UC_X86_REG_ECX) == ecx && Reg(UC_X86_REG_EDX) == kInitEdx;
  }
  for (std::size_t i = first_event; i < events.size(); ++i)
    if (events[i].type == EventType::kCall)
      r.host_calls.push_back({events[i].address, events[i].ecx});
  return r;
}

std::uint32_t Process::Impl::LastError() const { return ReadU32(kTebBase + kTebLastError); }

void Process::Impl::SetLastError(std::uint32_t code) {
  Poke(kTebBase + kTebLastError, {reinterpret_cast<const std::uint8_t*>(&code), 4});
}

// ---- APIs ---------------------------------------------------------------

std::uint32_t ApiCall::Arg(int i) const {
  return p.ReadU32(esp + 4 + 4 * static_cast<std::uint32_t>(i));
}

std::uint32_t ApiCall::ReturnAddress() const { return p.ReadU32(esp); }

std::string ApiCall::Name() const { return thunk.dll + "!" + thunk.name; }

void Process::Impl::DispatchApi(std::uint32_t address) {
  FlushPendingWrite();
  const std::uint32_t offset = address - kThunkBase;
  const std::size_t index = offset / kThunkStride;
  if (offset % kThunkStride != 0 || index >= thunks.size())
    throw GuestFault("execution inside the API thunk area at " + Hex8(address));
  const Thunk& thunk = thunks[index];
  if (thunk.def == nullptr || thunk.def->fn == nullptr)
    throw GuestFault("call of " + thunk.dll + "!" + thunk.name +
                     ", which the emulator does not implement (called from " +
                     Hex8(ReadU32(Reg(UC_X86_REG_ESP))) + ")");
  ApiCall call{*this, Reg(UC_X86_REG_ESP), thunk};
  const std::uint32_t eax = thunk.def->fn(call);
  // The thunk's own `ret` (with the pop count of stdcall) finishes the call.
  SetReg(UC_X86_REG_EAX, eax);
  if (call.set_edx) SetReg(UC_X86_REG_EDX, call.edx);
}

std::uint32_t Process::Impl::ThunkFor(const std::string& dll, const std::string& name,
                                      const ApiDef* def) {
  const std::string key = ToLower(dll) + "!" + name;
  if (auto it = thunk_by_key.find(key); it != thunk_by_key.end()) return it->second;
  const std::uint32_t address =
      kThunkBase + static_cast<std::uint32_t>(thunks.size()) * kThunkStride;
  if (address + kThunkStride > kThunkBase + kThunkAreaSize)
    throw std::runtime_error("API thunk area exhausted");
  std::vector<std::uint8_t> code;
  if (def != nullptr && def->stdcall_args > 0) {
    const auto pop = static_cast<std::uint16_t>(4 * def->stdcall_args);
    code = {0xC2, static_cast<std::uint8_t>(pop & 0xFF), static_cast<std::uint8_t>(pop >> 8)};
  } else {
    code = {0xC3};
  }
  Poke(address, code);
  thunks.push_back({dll, name, def});
  thunk_by_key[key] = address;
  return address;
}

std::uint32_t Process::Impl::ResolveSystemImport(const std::string& dll, const std::string& name,
                                                 bool stub_if_missing) {
  const std::string lower = ToLower(dll);
  if (auto it = helpers.find(lower + "!" + name); it != helpers.end()) return it->second;
  if (std::uint32_t data = DataObject(lower, name); data != 0) return data;
  if (const ApiDef* def = FindApi(lower, name)) return ThunkFor(dll, name, def);
  return stub_if_missing ? ThunkFor(dll, name, nullptr) : 0;
}

std::uint32_t Process::Impl::DataObject(const std::string& dll_lower, const std::string& name) {
  const std::string key = dll_lower + "!" + name;
  if (auto it = data_objects.find(key); it != data_objects.end()) return it->second;
  if (dll_lower != "msvcrt.dll") return 0;
  const std::optional<std::uint32_t> address = MsvcrtDataObject(*this, name);
  if (!address) return 0;
  data_objects[key] = *address;
  return *address;
}

// ---- Heap ---------------------------------------------------------------

std::uint32_t Process::Impl::HeapAlloc(std::uint32_t size, bool zero) {
  if (size > kHeapSize) return 0;
  const std::uint32_t block = std::max<std::uint32_t>(16, (size + 15) & ~15u);
  for (auto it = heap_free.begin(); it != heap_free.end(); ++it) {
    if (it->second < block) continue;
    const std::uint32_t address = it->first;
    const std::uint32_t rest = it->second - block;
    heap_free.erase(it);
    if (rest != 0) heap_free[address + block] = rest;
    heap_used[address] = {block, size};
    // Fresh blocks are not zero unless asked, so reliance on it shows.
    const std::vector<std::uint8_t> fill(size, zero ? 0x00 : 0xCD);
    Poke(address, fill);
    return address;
  }
  return 0;
}

bool Process::Impl::HeapFree(std::uint32_t address) {
  auto it = heap_used.find(address);
  if (it == heap_used.end()) return false;
  std::uint32_t start = address;
  std::uint32_t size = it->second.size;
  heap_used.erase(it);
  auto next = heap_free.find(start + size);
  if (next != heap_free.end()) {
    size += next->second;
    heap_free.erase(next);
  }
  auto after = heap_free.upper_bound(start);
  if (after != heap_free.begin()) {
    auto prev = std::prev(after);
    if (prev->first + prev->second == start) {
      start = prev->first;
      size += prev->second;
      heap_free.erase(prev);
    }
  }
  heap_free[start] = size;
  return true;
}

const HeapBlock* Process::Impl::HeapFind(std::uint32_t address) const {
  auto it = heap_used.find(address);
  return it == heap_used.end() ? nullptr : &it->second;
}

// ---- Process ------------------------------------------------------------

Process::Process(Config config) : impl_(std::make_unique<Impl>(std::move(config))) {}
Process::~Process() = default;
// The emulator's hooks point at the Impl, which stays where it is.
Process::Process(Process&&) noexcept = default;
Process& Process::operator=(Process&&) noexcept = default;

const Config& Process::config() const { return impl_->config; }

void Process::MapHost(std::uint32_t address, std::uint32_t length, std::uint32_t protection,
                      std::uint8_t fill) {
  if (length == 0) throw std::invalid_argument("MapHost: empty range at " + Hex(address));
  if (std::uint64_t{address} + length > kSystemAreaBegin)
    throw std::invalid_argument("MapHost: " + Hex(address) + " + " + Hex(length) +
                                " reaches the emulator's own area at " + Hex(kSystemAreaBegin));
  if (!impl_->RangeFree(address, length))
    throw std::invalid_argument("MapHost: " + Hex(address) + " + " + Hex(length) +
                                " overlaps mapped memory");
  impl_->MapRegion(address, length, static_cast<std::uint16_t>(protection), Region::kHost,
                   protection);
  const std::uint32_t base = address & ~(kPageSize - 1);
  const auto size = static_cast<std::uint32_t>(PageCount(address, length) * kPageSize);
  impl_->Poke(base, std::vector<std::uint8_t>(size, fill));
}

void Process::PlaceConstantRoutine(std::uint32_t address, std::uint32_t value,
                                   std::uint16_t pop_bytes) {
  std::vector<std::uint8_t> code = {0xB8};
  for (int i = 0; i < 4; ++i) code.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  if (pop_bytes == 0) {
    code.push_back(0xC3);
  } else {
    code.push_back(0xC2);
    code.push_back(static_cast<std::uint8_t>(pop_bytes & 0xFF));
    code.push_back(static_cast<std::uint8_t>(pop_bytes >> 8));
  }
  WriteMemory(address, code);
  WatchRoutine(address);
}

void Process::WatchRoutine(std::uint32_t address) { impl_->watched.insert(address); }

void Process::SetProtection(std::uint32_t address, std::uint32_t length, std::uint32_t protection) {
  if (!impl_->RangeMapped(address, length))
    throw std::out_of_range("SetProtection: unmapped memory in " + Hex(address) + " + " +
                            Hex(length));
  std::uint32_t page = PageOf(address);
  for (std::uint64_t n = PageCount(address, length); n > 0; --n, page += kPageSize)
    impl_->SetPages(page, 1, static_cast<std::uint16_t>(protection), impl_->Page(page).region);
}

std::uint32_t Process::Protection(std::uint32_t address) const {
  return impl_->Page(address).protection;
}

bool Process::IsMapped(std::uint32_t address) const {
  return impl_->Page(address).region != Region::kNone;
}

std::vector<std::uint8_t> Process::ReadMemory(std::uint32_t address, std::uint32_t length) const {
  try {
    return impl_->Read(address, length);
  } catch (const GuestFault& f) {
    throw std::out_of_range(f.what());
  }
}

std::uint32_t Process::ReadDword(std::uint32_t address) const {
  const std::vector<std::uint8_t> b = ReadMemory(address, 4);
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

std::string Process::ReadString(std::uint32_t address) const {
  try {
    return impl_->ReadCString(address);
  } catch (const GuestFault& f) {
    throw std::out_of_range(f.what());
  }
}

std::string Process::ReadWideString(std::uint32_t address) const {
  try {
    return Utf16ToUtf8(impl_->ReadWString(address));
  } catch (const GuestFault& f) {
    throw std::out_of_range(f.what());
  }
}

void Process::WriteMemory(std::uint32_t address, std::span<const std::uint8_t> bytes) {
  try {
    impl_->Poke(address, bytes);
  } catch (const GuestFault& f) {
    throw std::out_of_range(f.what());
  }
}

void Process::WriteDword(std::uint32_t address, std::uint32_t value) {
  const std::uint8_t b[4] = {
      static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
      static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  WriteMemory(address, b);
}

std::optional<std::uint32_t> Process::JumpTarget(std::uint32_t site) const {
  const std::vector<std::uint8_t> b = ReadMemory(site, 5);
  if (b[0] != 0xE9) return std::nullopt;
  const std::uint32_t displacement =
      b[1] | (b[2] << 8) | (b[3] << 16) | (static_cast<std::uint32_t>(b[4]) << 24);
  return site + 5 + displacement;
}

std::uint32_t Process::Allocate(std::uint32_t size) {
  const std::uint32_t address = impl_->HeapAlloc(size, true);
  if (address == 0) throw std::runtime_error("emulated heap exhausted");
  return address;
}

std::uint32_t Process::AllocateString(std::string_view text) {
  const std::uint32_t address = Allocate(static_cast<std::uint32_t>(text.size() + 1));
  WriteMemory(address, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  return address;
}

std::uint32_t Process::AllocateWideString(std::string_view utf8) {
  const std::u16string wide = Utf8ToUtf16(utf8);
  const std::uint32_t address = Allocate(static_cast<std::uint32_t>(2 * (wide.size() + 1)));
  WriteMemory(address, {reinterpret_cast<const std::uint8_t*>(wide.data()), 2 * wide.size()});
  return address;
}

void Process::AddFile(std::string_view path, std::vector<std::uint8_t> bytes) {
  std::string key;
  for (char c : path) key.push_back(c == '\\' ? '/' : c);
  impl_->memory_files[ToLower(key)] = std::move(bytes);
}

LoadResult Process::LoadDll(const std::filesystem::path& path, std::optional<std::uint32_t> base) {
  return impl_->LoadDll(path, base, 0);
}

CallResult Process::Notify(std::uint32_t module_base, std::uint32_t reason) {
  ModuleRecord* m = impl_->FindModule(module_base);
  if (m == nullptr) throw std::invalid_argument("Notify: no DLL loaded at " + Hex(module_base));
  return impl_->Notify(*m, reason, nullptr);
}

const std::vector<Module>& Process::Modules() const { return impl_->module_infos; }

std::uint32_t Process::ExportAddress(std::uint32_t module_base, std::string_view name) const {
  const ModuleRecord* m = impl_->FindModule(module_base);
  if (m == nullptr) return 0;
  return impl_->ExportOf(*m, m->image.FindExport(name));
}

std::uint32_t Process::ProcAddress(std::string_view dll, std::string_view name) {
  if (ModuleRecord* m = impl_->FindModuleByName(dll))
    return impl_->ExportOf(*m, m->image.FindExport(name));
  if (!impl_->SystemModuleHandle(dll)) return 0;
  return impl_->ResolveSystemImport(std::string(dll), std::string(name), false);
}

CallResult Process::Call(Convention convention, std::uint32_t address, std::uint32_t ecx,
                         std::vector<std::uint32_t> args) {
  return impl_->Call(convention, address, ecx, args);
}

CallResult Process::CallCdecl(std::uint32_t address, std::vector<std::uint32_t> args) {
  return impl_->Call(Convention::kCdecl, address, kInitEcx, args);
}

CallResult Process::CallStdcall(std::uint32_t address, std::vector<std::uint32_t> args) {
  return impl_->Call(Convention::kStdcall, address, kInitEcx, args);
}

CallResult Process::CallThiscall(std::uint32_t address, std::uint32_t ecx,
                                 std::vector<std::uint32_t> args) {
  return impl_->Call(Convention::kThiscall, address, ecx, args);
}

const std::vector<Event>& Process::Events() const { return impl_->events; }

std::vector<Event> Process::EventsOf(EventType type) const {
  std::vector<Event> out;
  for (const Event& e : impl_->events)
    if (e.type == type) out.push_back(e);
  return out;
}

void Process::ClearEvents() { impl_->events.clear(); }

const std::vector<Violation>& Process::Violations() const { return impl_->violations; }

void Process::ClearViolations() { impl_->violations.clear(); }

const std::string& Process::ConsoleOutput() const { return impl_->console; }

std::uint64_t Process::InstructionCount() const { return impl_->total_instructions; }

}  // namespace hostsim
