/*
 * Emulates the process's single x86 thread on the shared Unicorn engine. It builds a flat GDT with
 * an FS segment over the TEB and fills the TEB and PEB. It installs hooks that count instructions,
 * hand thunk addresses to the emulated APIs, log watched host routines and pass every store to the
 * EventLog. Call lays out a stack frame that returns to kMagicReturn and runs the routine through
 * Run, which resets the per-run state the hooks share. Call then checks the returned stack pointer
 * and registers against their starting values.
 */
#include "cpu.h"

#include <utility>

#include "common/text.h"

namespace hostsim {
namespace {

using common::Hex8;

// Register values a call starts with, so that a clobbered one shows.
constexpr std::uint32_t kInitEax = 0xEAEAEAEA;
constexpr std::uint32_t kInitEbx = 0xEBEBEBEB;
constexpr std::uint32_t kInitEdx = 0xEDEDEDED;
constexpr std::uint32_t kInitEsi = 0x5E5E5E5E;
constexpr std::uint32_t kInitEdi = 0xD1D1D1D1;
constexpr std::uint32_t kInitEbp = 0xBEBEBEBE;

constexpr std::uint16_t kCodeSelector = 0x08;
constexpr std::uint16_t kDataSelector = 0x10;
constexpr std::uint16_t kFsSelector = 0x18;

constexpr std::uint32_t kTebLastError = 0x34;
constexpr std::uint32_t kTebTlsSlots = 0xE10;

// A segment descriptor: present, accessed already set so the CPU never writes
// the table back.
std::uint64_t Descriptor(std::uint32_t base, std::uint32_t limit, std::uint8_t access,
                         std::uint8_t flags) {
  // Packs the fields into the x86 descriptor layout: limit bits 0–15 at bit 0, base bits 0–23 at
  // bit 16, access at bit 40, limit bits 16–19 at bit 48, flags at bit 52, base bits 24–31 at bit
  // 56. For a limit of 0xFFFFF, 0xFFFF lands low and 0xF at bit 48.
  std::uint64_t d = limit & 0xFFFF;
  d |= std::uint64_t{base & 0xFFFFFF} << 16;
  d |= std::uint64_t{access} << 40;
  d |= std::uint64_t{(limit >> 16) & 0xF} << 48;
  d |= std::uint64_t{flags & 0xFu} << 52;
  d |= std::uint64_t{base >> 24} << 56;
  return d;
}

}  // namespace

Cpu::Cpu(AddressSpace& memory, EventLog& log, const Config& config, std::uint32_t tls_array,
         std::function<void(std::uint32_t)> on_thunk)
    : memory_(memory),
      log_(log),
      uc_(memory.engine()),
      instruction_limit_(config.instruction_limit),
      tls_array_(tls_array),
      on_thunk_(std::move(on_thunk)) {
  // Maps the system pages before SetupSegments and SetupThread run, since both write into them
  // through memory_.
  memory_.Map(kGdtBase, kPageSize, common::kPageReadOnly, Region::kSystem, common::kPageReadOnly);
  memory_.Map(kTebBase, kPageSize, common::kPageReadWrite, Region::kSystem, common::kPageReadWrite);
  memory_.Map(kPebBase, kPageSize, common::kPageReadWrite, Region::kSystem, common::kPageReadWrite);
  memory_.Map(kStackBase, kStackSize, common::kPageReadWrite, Region::kStack,
              common::kPageReadWrite);
  SetupSegments();
  SetupThread(config.exe_base);
  // Every hook shares this one handle variable, and the handles are not kept afterwards.
  uc_hook h;
  // All code: instruction count, API thunks, watched host routines.
  uc_hook_add(uc_, &h, UC_HOOK_CODE, reinterpret_cast<void*>(&HookCode), this, 1, 0);
  // All stores: protection check everywhere, logging in host memory.
  uc_hook_add(uc_, &h, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(&HookWrite), this, 1, 0);
  // Unmapped accesses and protection faults share one handler, which ends the run.
  uc_hook_add(uc_, &h, UC_HOOK_MEM_UNMAPPED | UC_HOOK_MEM_PROT,
              reinterpret_cast<void*>(&HookInvalid), this, 1, 0);
  uc_hook_add(uc_, &h, UC_HOOK_INTR, reinterpret_cast<void*>(&HookInterrupt), this, 1, 0);
  uc_hook_add(uc_, &h, UC_HOOK_INSN_INVALID, reinterpret_cast<void*>(&HookInvalidInstruction), this,
              1, 0);
}

void Cpu::SetupSegments() {
  // Flat 32-bit code and data, and FS on the TEB. Unicorn ignores FS_BASE in
  // 32-bit mode, so FS must come from a real descriptor.
  const std::uint64_t gdt[4] = {
      0,
      Descriptor(0, 0xFFFFF, 0x9B, 0xC),
      Descriptor(0, 0xFFFFF, 0x93, 0xC),
      Descriptor(kTebBase, 0xFFF, 0x93, 0x4),
  };
  // Each 64-bit descriptor goes into memory as two little-endian 32-bit halves at 8 * i. Selector
  // 0x08 picks entry 1, 0x10 entry 2 and 0x18 entry 3.
  for (std::uint32_t i = 0; i < 4; ++i) {
    memory_.WriteU32(kGdtBase + 8 * i, static_cast<std::uint32_t>(gdt[i]));
    memory_.WriteU32(kGdtBase + 8 * i + 4, static_cast<std::uint32_t>(gdt[i] >> 32));
  }
  uc_x86_mmr gdtr{};
  gdtr.base = kGdtBase;
  // Four 8-byte entries give a limit of 31.
  gdtr.limit = sizeof gdt - 1;
  uc_reg_write(uc_, UC_X86_REG_GDTR, &gdtr);
  // SS first: loading any segment register recomputes the stack width from SS.
  const std::pair<int, std::uint32_t> order[] = {
      {UC_X86_REG_SS, kDataSelector}, {UC_X86_REG_CS, kCodeSelector},
      {UC_X86_REG_DS, kDataSelector}, {UC_X86_REG_ES, kDataSelector},
      {UC_X86_REG_FS, kFsSelector},   {UC_X86_REG_GS, kDataSelector}};
  for (const auto& [reg, selector] : order) {
    std::uint32_t v = selector;
    // A segment that will not load leaves the thread unusable, so construction fails.
    if (uc_reg_write(uc_, reg, &v) != UC_ERR_OK)
      throw std::runtime_error("cannot load segment register " + std::to_string(reg));
  }
}

void Cpu::SetupThread(std::uint32_t exe_base) {
  // TEB: the fields MinGW's run-time and the Win32 functions read.
  memory_.WriteU32(kTebBase + 0x00, 0xFFFFFFFF);  // no SEH frame
  memory_.WriteU32(kTebBase + 0x04, kStackTop);
  memory_.WriteU32(kTebBase + 0x08, kStackBase);
  // The TEB's own linear address, so code that reads fs:[0x18] gets a flat pointer to it.
  memory_.WriteU32(kTebBase + 0x18, kTebBase);
  memory_.WriteU32(kTebBase + 0x20, 0x0F00);  // process id
  memory_.WriteU32(kTebBase + 0x24, 0x0F04);  // thread id
  // The static TLS array that the program reaches through fs:[0x2C].
  memory_.WriteU32(kTebBase + 0x2C, tls_array_);
  memory_.WriteU32(kTebBase + 0x30, kPebBase);
  // PEB.
  memory_.WriteU32(kPebBase + 0x08, exe_base);
  memory_.WriteU32(kPebBase + 0x18, kHeapBase);  // the process heap's handle
  memory_.WriteU32(kPebBase + 0x64, 1);          // processors
  memory_.WriteU32(kPebBase + 0xA4, 6);          // Windows 7 SP1
  memory_.WriteU32(kPebBase + 0xA8, 1);
  memory_.WriteU32(kPebBase + 0xAC, 7601);
  memory_.WriteU32(kPebBase + 0xB0, 2);
  const std::uint8_t hlt = 0xF4;  // the magic return address; the run stops before it
  memory_.Write(kMagicReturn, {&hlt, 1});
}

// ---- Hooks ----------------------------------------------------------------

void Cpu::HookCode(uc_engine*, std::uint64_t address, std::uint32_t, void* self) {
  Cpu& cpu = *static_cast<Cpu*>(self);
  const auto pc = static_cast<std::uint32_t>(address);
  // A rep-prefixed instruction comes back here once per iteration; only a
  // move to another instruction starts a new store.
  if (pc != cpu.last_pc_) {
    // HookWrite tags each store with seq_, so the stores of one rep instruction share a number and
    // gather into one event.
    ++cpu.seq_;
    cpu.last_pc_ = pc;
  }
  // Once Stop or an escaped exception has ended the run, hooks still delivered before the engine
  // halts do nothing more.
  if (!cpu.fault_.empty() || cpu.error_) return;
  try {
    // This counts every iteration of a rep prefix, since each one calls this hook.
    if (++cpu.run_instructions_ > cpu.instruction_limit_) {
      cpu.Stop("instruction limit of " + std::to_string(cpu.instruction_limit_) + " reached at " +
               Hex8(pc));
      return;
    }
    // Unsigned wrap-around makes this one compare test both bounds, because a pc below kThunkBase
    // becomes a huge difference.
    if (pc - kThunkBase < kThunkAreaSize) {
      // Closes any store still gathering, so its event comes before whatever the API logs.
      cpu.log_.Flush();
      cpu.on_thunk_(pc);
    } else if (!cpu.watched_.empty() && cpu.watched_.count(pc) != 0) {
      Event e;
      e.type = EventType::kCall;
      e.address = pc;
      e.ecx = cpu.Reg(UC_X86_REG_ECX);
      // On entry to a watched routine, [ESP] holds the caller's return address.
      e.from = cpu.memory_.ReadU32(cpu.Reg(UC_X86_REG_ESP));
      cpu.log_.Add(std::move(e));
    }
  } catch (const GuestFault& f) {
    cpu.Stop(f.what());
  } catch (const std::exception& e) {
    // An API body that could not cope (say, an allocation for a wild
    // length): the run ends with the reason instead of unwinding the test.
    cpu.Stop(std::string("emulator error at ") + Hex8(pc) + ": " + e.what());
  } catch (...) {
    // Exceptions of unknown type are kept rather than unwound through the engine's C frames. Run
    // rethrows them after uc_emu_start returns.
    cpu.error_ = std::current_exception();
    uc_emu_stop(cpu.uc_);
  }
}

void Cpu::HookWrite(uc_engine*, uc_mem_type, std::uint64_t address, int size, std::int64_t value,
                    void* self) {
  Cpu& cpu = *static_cast<Cpu*>(self);
  try {
    // last_pc_ and seq_ come from HookCode, which runs before the storing instruction executes.
    cpu.log_.InstructionStore(static_cast<std::uint32_t>(address), static_cast<std::uint32_t>(size),
                              static_cast<std::uint64_t>(value), cpu.last_pc_, cpu.seq_);
  } catch (const GuestFault& f) {
    cpu.Stop(f.what());
  } catch (...) {
    cpu.error_ = std::current_exception();
    uc_emu_stop(cpu.uc_);
  }
}

bool Cpu::HookInvalid(uc_engine*, uc_mem_type type, std::uint64_t address, int size, std::int64_t,
                      void* self) {
  Cpu& cpu = *static_cast<Cpu*>(self);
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
      type == UC_MEM_FETCH_UNMAPPED ? static_cast<std::uint32_t>(address) : cpu.last_pc_;
  cpu.Stop(std::string(what) + " at " + Hex8(static_cast<std::uint32_t>(address)) + " (" +
           std::to_string(size) + " bytes) by the instruction at " + Hex8(at));
  // Returning false leaves the access unhandled, so the engine stops. Run reports fault_ ahead of
  // the engine's error.
  return false;
}

void Cpu::HookInterrupt(uc_engine*, std::uint32_t number, void* self) {
  Cpu& cpu = *static_cast<Cpu*>(self);
  std::string what = "interrupt " + std::to_string(number);
  // These replace the generic text for a few well-known vectors.
  if (number == 3) what = "breakpoint (int3)";
  if (number == 0) what = "divide error";
  if (number == 6) what = "invalid opcode";
  if (number == 13) what = "general protection fault";
  cpu.Stop(what + " at " + Hex8(cpu.last_pc_));
}

bool Cpu::HookInvalidInstruction(uc_engine*, void* self) {
  Cpu& cpu = *static_cast<Cpu*>(self);
  cpu.Stop("invalid instruction at " + Hex8(cpu.last_pc_));
  return false;
}

// ---- Registers and runs ---------------------------------------------------

std::uint32_t Cpu::Reg(int id) const {
  std::uint32_t v = 0;
  uc_reg_read(uc_, id, &v);
  return v;
}

void Cpu::SetReg(int id, std::uint32_t value) { uc_reg_write(uc_, id, &value); }

void Cpu::Stop(std::string message) {
  // Later messages are dropped, so the reason that ended the run is the one reported.
  if (fault_.empty()) fault_ = std::move(message);
  uc_emu_stop(uc_);
}

std::string Cpu::Run(std::uint32_t begin, std::uint32_t until) {
  // Clears everything the hooks share before the next run starts.
  fault_.clear();
  error_ = nullptr;
  exit_code_.reset();
  run_instructions_ = 0;
  // A pc no instruction has, so the first instruction always counts as a move and advances seq_.
  last_pc_ = 0xFFFFFFFF;
  // A store still gathering from an interrupted run must not merge with this run's stores.
  log_.DropPending();
  const uc_err err = uc_emu_start(uc_, begin, until, 0, 0);
  log_.Flush();
  total_instructions_ += run_instructions_;
  // Checks go in priority order: a host exception is rethrown, then a hook's fault, then the
  // engine's error. Last comes a stop short of until, such as a halt at an address the hooks did
  // not flag.
  if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
  if (!fault_.empty()) return fault_;
  if (err != UC_ERR_OK)
    return std::string("emulation error: ") + uc_strerror(err) + " at " + Hex8(last_pc_);
  const std::uint32_t eip = Reg(UC_X86_REG_EIP);
  if (eip != until) return "emulation stopped at " + Hex8(eip);
  return "";
}

CallResult Cpu::Call(Convention convention, std::uint32_t address, std::uint32_t ecx,
                     std::span<const std::uint32_t> args) {
  const auto n = static_cast<std::uint32_t>(args.size());
  // The arguments start 16-byte aligned, as a GCC caller leaves them.
  const std::uint32_t args_at = (kStackTop - 0x100 - 4 * n) & ~0xFu;
  for (std::uint32_t i = 0; i < n; ++i) memory_.WriteU32(args_at + 4 * i, args[i]);
  const std::uint32_t esp = args_at - 4;
  // A return lands on the hlt at kMagicReturn, and Run stops there because it is until.
  memory_.WriteU32(esp, kMagicReturn);
  // Distinct patterns in every other register make a clobbered one visible after the call.
  SetReg(UC_X86_REG_EAX, kInitEax);
  SetReg(UC_X86_REG_EBX, kInitEbx);
  SetReg(UC_X86_REG_ECX, ecx);
  SetReg(UC_X86_REG_EDX, kInitEdx);
  SetReg(UC_X86_REG_ESI, kInitEsi);
  SetReg(UC_X86_REG_EDI, kInitEdi);
  SetReg(UC_X86_REG_EBP, kInitEbp);
  SetReg(UC_X86_REG_ESP, esp);
  // Sets IF along with the always-one bit 1.
  SetReg(UC_X86_REG_EFLAGS, 0x202);

  CallResult r;
  // Marks where this call's events start, so host_calls collects only this call's events.
  const std::size_t first_event = log_.events().size();
  const std::uint64_t before = total_instructions_;
  r.fault = Run(address, kMagicReturn);
  r.instructions = total_instructions_ - before;
  r.eax = Reg(UC_X86_REG_EAX);
  r.esp_actual = Reg(UC_X86_REG_ESP);
  // The callee pops the return address, and for every convention but cdecl the arguments too. In
  // the example above, cdecl expects 0xFF0 and the other convention 0xFFC.
  r.esp_expected = esp + 4 + (convention == Convention::kCdecl ? 0 : 4 * n);
  // The registers mean nothing after a fault, so the checks are made only on a clean return.
  if (r.fault.empty()) {
    r.esp_ok = r.esp_actual == r.esp_expected;
    r.callee_saved_ok = Reg(UC_X86_REG_EBX) == kInitEbx && Reg(UC_X86_REG_ESI) == kInitEsi &&
                        Reg(UC_X86_REG_EDI) == kInitEdi && Reg(UC_X86_REG_EBP) == kInitEbp;
    // ECX and EDX must also keep their starting values.
    r.all_but_eax_ok =
        r.callee_saved_ok && Reg(UC_X86_REG_ECX) == ecx && Reg(UC_X86_REG_EDX) == kInitEdx;
  }
  const std::vector<Event>& events = log_.events();
  for (std::size_t i = first_event; i < events.size(); ++i)
    if (events[i].type == EventType::kCall)
      r.host_calls.push_back({events[i].address, events[i].ecx});
  return r;
}

// ---- The TEB ----------------------------------------------------------------

std::uint32_t Cpu::LastError() const { return memory_.ReadU32(kTebBase + kTebLastError); }

void Cpu::SetLastError(std::uint32_t code) { memory_.WriteU32(kTebBase + kTebLastError, code); }

std::optional<std::uint32_t> Cpu::AllocateTlsSlot() {
  // Takes the lowest clear bit. With slots 0–2 used (mask 0b111), this returns 3.
  for (std::uint32_t i = 0; i < kTlsSlotCount; ++i) {
    if ((tls_slots_used_ >> i) & 1) continue;
    tls_slots_used_ |= std::uint64_t{1} << i;
    // Zeroes the slot on allocation, since FreeTlsSlot leaves the old value in memory.
    memory_.WriteU32(TlsSlotAddress(i), 0);
    return i;
  }
  return std::nullopt;
}

bool Cpu::FreeTlsSlot(std::uint32_t index) {
  // Refuses indexes out of range and slots that were never allocated or are already freed.
  if (index >= kTlsSlotCount || !((tls_slots_used_ >> index) & 1)) return false;
  tls_slots_used_ &= ~(std::uint64_t{1} << index);
  return true;
}

std::uint32_t Cpu::TlsSlotAddress(std::uint32_t index) const {
  // Slots are 4 bytes apart from kTebTlsSlots, so slot 2 is at kTebBase + 0xE18.
  return kTebBase + kTebTlsSlots + 4 * index;
}

}  // namespace hostsim
