// Routines written in assembly so that each keeps or breaks exactly one rule
// of its calling convention; the emulator's call checks must tell them apart.
asm(R"(
  .intel_syntax noprefix
  .text

  # int add_cdecl(int a, int b)
  .globl _add_cdecl
_add_cdecl:
  mov eax, [esp + 4]
  add eax, [esp + 8]
  ret

  # int __stdcall add_stdcall(int a, int b)
  .globl _add_stdcall
_add_stdcall:
  mov eax, [esp + 4]
  add eax, [esp + 8]
  ret 8

  # stdcall with two arguments that removes only one
  .globl _stdcall_pops_too_little
_stdcall_pops_too_little:
  mov eax, [esp + 4]
  add eax, [esp + 8]
  ret 4

  # cdecl with two arguments that removes them anyway
  .globl _cdecl_that_pops
_cdecl_that_pops:
  mov eax, [esp + 4]
  add eax, [esp + 8]
  ret 8

  # int __thiscall this_plus_arg(this, int a): this + a
  .globl _this_plus_arg
_this_plus_arg:
  mov eax, ecx
  add eax, [esp + 4]
  ret 4

  # thiscall with one argument that leaves it on the stack
  .globl _thiscall_pops_nothing
_thiscall_pops_nothing:
  mov eax, ecx
  ret

  .globl _clobbers_ebx
_clobbers_ebx:
  mov ebx, 1
  xor eax, eax
  ret

  .globl _clobbers_esi
_clobbers_esi:
  mov esi, 1
  xor eax, eax
  ret

  .globl _clobbers_edi
_clobbers_edi:
  mov edi, 1
  xor eax, eax
  ret

  .globl _clobbers_ebp
_clobbers_ebp:
  mov ebp, 1
  xor eax, eax
  ret

  # allowed by cdecl, but not for a routine that promises to keep all
  .globl _clobbers_ecx_edx
_clobbers_ecx_edx:
  mov ecx, 1
  mov edx, 2
  xor eax, eax
  ret

  .globl _saves_and_restores_ebx
_saves_and_restores_ebx:
  push ebx
  mov ebx, 7
  lea eax, [ebx + 1]
  pop ebx
  ret

  # int calls_host_thiscall(routine, this): the host routine's EAX
  .globl _calls_host_thiscall
_calls_host_thiscall:
  mov ecx, [esp + 8]
  call [esp + 4]
  ret

  .globl _executes_int3
_executes_int3:
  int3
  ret

  .globl _reads_null
_reads_null:
  mov eax, [0]
  ret

  # void rep_store(dst, byte, count): one rep stosb
  .globl _rep_store
_rep_store:
  push edi
  mov edi, [esp + 8]
  mov eax, [esp + 12]
  mov ecx, [esp + 16]
  rep stosb
  pop edi
  ret

  # void loop_store(dst, byte, count): one byte store per loop pass
  .globl _loop_store
_loop_store:
  mov edx, [esp + 4]
  mov eax, [esp + 8]
  mov ecx, [esp + 12]
1:
  mov [edx], al
  inc edx
  dec ecx
  jnz 1b
  ret

  # void store_dword(dst, value)
  .globl _store_dword
_store_dword:
  mov edx, [esp + 4]
  mov eax, [esp + 8]
  mov [edx], eax
  ret

  .globl _spins
_spins:
  jmp _spins

  .att_syntax prefix
)");
