// Does this machine's CPU run 32-bit x86 code itself? The Wine tier runs
// 32-bit Wine through qemu where it can; where binfmt_misc cannot take qemu
// it runs Wine directly, which needs what a 32-bit process needs: code run
// through the code segment 0x23 (compatibility mode) and the 32-bit system
// calls (int 0x80), set_thread_area among them. Some virtual machines refuse
// both. Each is tried in a child process, which a refusal kills. Exit status
// 0 when both work, 1 otherwise, saying what is missing.
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Where the stack pointer waits while 32-bit code runs: the upper halves of
// the registers are not kept across the switch, memory is.
std::uint64_t g_saved_rsp;

// A page below 4 GB for the 32-bit code and its stack.
std::uint8_t* LowPage() {
  void* p = mmap(nullptr, 0x2000, PROT_READ | PROT_WRITE | PROT_EXEC,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
  return p == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(p);
}

// Far-returns into code at the start of page with CS 0x23; the code does
// `mov eax, 0x12345678` (with int80: `int 0x80` with EAX = 20, getpid,
// instead), then a far return to 64-bit code (CS 0x33) at page + 0x100,
// which jumps back here. Returns EAX.
std::uint32_t Run32(std::uint8_t* page, bool int80) {
  std::uint8_t* c = page;
  if (int80) {
    const std::uint8_t getpid[] = {0xB8, 20, 0, 0, 0, 0xCD, 0x80};  // mov eax, 20; int 0x80
    std::memcpy(c, getpid, sizeof getpid);
    c += sizeof getpid;
  } else {
    const std::uint8_t mark[] = {0xB8, 0x78, 0x56, 0x34, 0x12};  // mov eax, 0x12345678
    std::memcpy(c, mark, sizeof mark);
    c += sizeof mark;
  }
  *c = 0xCB;  // retf: pops EIP and CS (4 bytes each in 32-bit code)
  // At page + 0x100, in 64-bit code again: jmp [rip + 0] to the address
  // stored in *back, where the assembly below stores its label.
  const std::uint8_t jump[] = {0xFF, 0x25, 0, 0, 0, 0};
  std::memcpy(page + 0x100, jump, sizeof jump);
  std::uint64_t* back = reinterpret_cast<std::uint64_t*>(page + 0x100 + sizeof jump);
  const std::uint64_t stack = reinterpret_cast<std::uint64_t>(page) + 0x2000;
  const std::uint64_t target = reinterpret_cast<std::uint64_t>(page);
  const std::uint32_t landing = static_cast<std::uint32_t>(target + 0x100);
  std::uint64_t eax = 0;
  // The callee-saved registers wait on the stack, the stack pointer in
  // memory (below the red zone the compiler may use).
  __asm__ volatile(
      "subq $128, %%rsp\n\t"
      "pushq %%rbx\n\t"
      "pushq %%rbp\n\t"
      "pushq %%r12\n\t"
      "pushq %%r13\n\t"
      "pushq %%r14\n\t"
      "pushq %%r15\n\t"
      "leaq 1f(%%rip), %%rax\n\t"
      "movq %%rax, (%3)\n\t"
      "movq %%rsp, %5\n\t"
      "movq %1, %%rsp\n\t"
      "subq $8, %%rsp\n\t"
      "movl %4, (%%rsp)\n\t"      // the 32-bit far return's EIP
      "movl $0x33, 4(%%rsp)\n\t"  // and CS: 64-bit code
      "pushq $0x23\n\t"
      "pushq %2\n\t"
      "lretq\n\t"
      "1:\n\t"
      "movq %5, %%rsp\n\t"
      "popq %%r15\n\t"
      "popq %%r14\n\t"
      "popq %%r13\n\t"
      "popq %%r12\n\t"
      "popq %%rbp\n\t"
      "popq %%rbx\n\t"
      "addq $128, %%rsp\n\t"
      : "=&a"(eax)
      : "r"(stack), "r"(target), "r"(back), "r"(landing), "m"(g_saved_rsp)
      : "rcx", "rdx", "rsi", "rdi", "r8", "r9", "r10", "r11", "memory");
  return static_cast<std::uint32_t>(eax);
}

// Runs the probe in a child; true when it came back with what it should.
bool Works(bool int80) {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    std::uint8_t* page = LowPage();
    if (page == nullptr) _exit(3);
    const std::uint32_t eax = Run32(page, int80);
    _exit(int80 ? (eax == static_cast<std::uint32_t>(getpid()) ? 0 : 2)
                : (eax == 0x12345678 ? 0 : 2));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main() {
  const bool compat = Works(false);
  const bool int80 = compat && Works(true);
  if (compat && int80) {
    std::printf("32-bit code in 64-bit processes: yes\n");
    return 0;
  }
  std::printf("32-bit code in 64-bit processes: no (%s)\n",
              !compat ? "the CPU refuses the 32-bit code segment 0x23"
                      : "32-bit system calls (int 0x80) are refused");
  return 1;
}
