// Calls into host routines as the game and the editor make them, with the
// judgements of hostsim's CallResult.
#include <cstddef>
#include <cstdio>

#include "winehost.h"

namespace {

// Shared with the thunk below; offsets are fixed in its code.
struct Frame {
  std::uint32_t target;     // 0
  std::uint32_t ecx;        // 4
  std::uint32_t nargs;      // 8
  std::uint32_t args[16];   // 12
  std::uint32_t regs[7];    // 76: EAX, EBX, ECX, EDX, ESI, EDI, EBP after the call
  std::uint32_t esp_call;   // 104: ESP at the call instruction (E + 4 in hostsim's terms)
  std::uint32_t esp_after;  // 108
  std::uint32_t saved_esp;  // 112: the thunk's own, to come back after a fault
};
static_assert(offsetof(Frame, regs) == 76 && offsetof(Frame, saved_esp) == 112);

bool g_in_call = false;
std::string g_fault;

}  // namespace

extern "C" {
Frame winehost_frame;
void winehost_call();
void winehost_call_resume();
}

// Saves the callee-saved registers and its ESP, aligns the stack so that ESP
// is 16-byte aligned at the call, pushes the arguments right to left, loads
// the registers as hostsim does and calls; then stores every register and ESP
// as the routine left them, and returns with its own restored.
asm(".text\n"
    ".globl _winehost_call\n"
    "_winehost_call:\n"
    "  pushl %ebp\n"
    "  pushl %ebx\n"
    "  pushl %esi\n"
    "  pushl %edi\n"
    "  movl %esp, _winehost_frame+112\n"
    "  andl $-16, %esp\n"
    "  movl _winehost_frame+8, %ecx\n"
    "  movl %ecx, %eax\n"
    "  shll $2, %eax\n"
    "  negl %eax\n"
    "  andl $15, %eax\n"
    "  subl %eax, %esp\n"
    "1:\n"
    "  testl %ecx, %ecx\n"
    "  jz 2f\n"
    "  pushl _winehost_frame+8(,%ecx,4)\n"
    "  decl %ecx\n"
    "  jmp 1b\n"
    "2:\n"
    "  movl %esp, _winehost_frame+104\n"
    "  pushl $0x202\n"
    "  popfl\n"
    "  movl $0xEAEAEAEA, %eax\n"
    "  movl $0xEBEBEBEB, %ebx\n"
    "  movl _winehost_frame+4, %ecx\n"
    "  movl $0xEDEDEDED, %edx\n"
    "  movl $0x5E5E5E5E, %esi\n"
    "  movl $0xD1D1D1D1, %edi\n"
    "  movl $0xBEBEBEBE, %ebp\n"
    "  call *_winehost_frame\n"
    "  movl %eax, _winehost_frame+76\n"
    "  movl %ebx, _winehost_frame+80\n"
    "  movl %ecx, _winehost_frame+84\n"
    "  movl %edx, _winehost_frame+88\n"
    "  movl %esi, _winehost_frame+92\n"
    "  movl %edi, _winehost_frame+96\n"
    "  movl %ebp, _winehost_frame+100\n"
    "  movl %esp, _winehost_frame+108\n"
    ".globl _winehost_call_resume\n"
    "_winehost_call_resume:\n"
    "  cld\n"
    "  movl _winehost_frame+112, %esp\n"
    "  popl %edi\n"
    "  popl %esi\n"
    "  popl %ebx\n"
    "  popl %ebp\n"
    "  ret\n");

namespace winehost {
namespace {

// A fault in the routine (an access violation, the int3 a layout fills code
// pages with) ends the call, not winehost: back to the thunk's exit.
LONG CALLBACK OnException(EXCEPTION_POINTERS* info) {
  if (!g_in_call) return EXCEPTION_CONTINUE_SEARCH;
  const EXCEPTION_RECORD* r = info->ExceptionRecord;
  char text[96];
  std::snprintf(text, sizeof text, "exception 0x%08lX at 0x%08X",
                static_cast<unsigned long>(r->ExceptionCode),
                static_cast<unsigned>(reinterpret_cast<std::uint32_t>(r->ExceptionAddress)));
  g_fault = text;
  g_in_call = false;
  info->ContextRecord->Eip = reinterpret_cast<DWORD>(&winehost_call_resume);
  return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

CallResult CallRoutine(Convention convention, std::uint32_t address, std::uint32_t ecx,
                       const std::vector<std::uint32_t>& args) {
  static PVOID handler = AddVectoredExceptionHandler(1, OnException);
  (void)handler;
  CallResult r;
  if (args.size() > 16) {
    r.fault = "more than 16 arguments";
    return r;
  }
  Frame& f = winehost_frame;
  f = Frame{};
  f.target = address;
  f.ecx = ecx;
  f.nargs = static_cast<std::uint32_t>(args.size());
  for (std::size_t i = 0; i < args.size(); ++i) f.args[i] = args[i];
  g_fault.clear();
  g_in_call = true;
  winehost_call();
  g_in_call = false;
  r.fault = g_fault;
  r.eax = f.regs[0];
  r.ebx = f.regs[1];
  r.ecx = f.regs[2];
  r.edx = f.regs[3];
  r.esi = f.regs[4];
  r.edi = f.regs[5];
  r.ebp = f.regs[6];
  // E, hostsim's ESP at entry, is the call instruction's ESP minus the
  // return address.
  const std::uint32_t popped = convention == Convention::kCdecl ? 0 : 4 * f.nargs;
  r.esp_expected = f.esp_call + popped;
  r.esp_actual = f.esp_after;
  if (!r.fault.empty()) return r;
  r.esp_ok = r.esp_actual == r.esp_expected;
  r.callee_saved_ok =
      r.ebx == 0xEBEBEBEB && r.esi == 0x5E5E5E5E && r.edi == 0xD1D1D1D1 && r.ebp == 0xBEBEBEBE;
  r.all_but_eax_ok = r.callee_saved_ok && r.ecx == ecx && r.edx == 0xEDEDEDED;
  return r;
}

}  // namespace winehost
