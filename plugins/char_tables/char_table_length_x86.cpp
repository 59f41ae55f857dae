// CharTableLength, the routine the game reaches through the jump at its
// table-length routine.
//
// The game calls it as a standard C routine (cdecl: one 32-bit table kind on
// the stack, removed by the caller, the length in EAX) and relies on every
// other register keeping its value. Compiled C++ is free to use ECX, EDX and
// the flags, so the routine is written in assembly: it touches EAX alone and
// saves and restores the flags around its arithmetic.
#include "char_tables/char_table_length_x86.h"

#include <cstdint>

#include "char_tables/char_tables.h"

extern "C" const std::uint32_t CharTableLengthByKind[kCharTableCount] = {
    kCharTableLengths[0], kCharTableLengths[1], kCharTableLengths[2], kCharTableLengths[3],
    kCharTableLengths[4]};

// The same rule as CharTableLengthOfKind: kind - 1 taken unsigned; above 4 the
// answer is 0, otherwise the length of that kind.
static_assert(kCharTableCount == 5, "the routine below compares with 4");
asm(R"(
    .text
    .p2align 4
    .globl _CharTableLength
    .def _CharTableLength; .scl 2; .type 32; .endef
_CharTableLength:
    pushfl                      # the caller's flags
    movl 8(%esp), %eax          # kind, above the flags and the return address
    decl %eax
    cmpl $4, %eax
    ja 1f                       # unsigned: 0 and negative kinds land here too
    movl _CharTableLengthByKind(,%eax,4), %eax
    popfl
    ret                         # cdecl: the caller removes the argument
1:
    xorl %eax, %eax
    popfl
    ret
)");
