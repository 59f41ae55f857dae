// Stores into host memory: through hostpatch's guarded writes and jump
// hooks (lift, store, restore), and plain stores that must show as
// violations where the page forbids them.
#include <windows.h>

#include <cstdint>
#include <cstring>

#include "hostpatch/host_identity.h"
#include "hostpatch/patch.h"

using hostpatch::InstallJumpHook;
using hostpatch::IsEditorHost;
using hostpatch::IsGameHost;
using hostpatch::WriteHostDword;

namespace {
const std::uint32_t kReadOnlyTable[4] = {1, 2, 3, 4};
}  // namespace

extern "C" {

__declspec(dllexport) void install_jump_hook(std::uint32_t site, std::uint32_t routine) {
  InstallJumpHook(site, routine);
}

__declspec(dllexport) void write_host_dword(std::uint32_t address, std::uint32_t value) {
  WriteHostDword(address, value);
}

// A store with no protection lift.
__declspec(dllexport) void store_byte(std::uint32_t address, std::uint8_t value) {
  *reinterpret_cast<volatile std::uint8_t*>(address) = value;
}

// memcpy into host memory under a lift of the whole range.
__declspec(dllexport) int copy_into_host(std::uint32_t address, const void* bytes,
                                         std::size_t length) {
  DWORD old = 0;
  void* target = reinterpret_cast<void*>(address);
  if (!VirtualProtect(target, length, PAGE_EXECUTE_READWRITE, &old)) return 0;
  std::memcpy(target, bytes, length);
  VirtualProtect(target, length, old, &old);
  return 1;
}

// A store into this DLL's own read-only data.
__declspec(dllexport) void store_into_own_rdata() {
  const_cast<volatile std::uint32_t*>(kReadOnlyTable)[1] = 20;
}

__declspec(dllexport) BOOL virtual_protect(std::uint32_t address, std::uint32_t length,
                                           DWORD protection, DWORD* previous) {
  return VirtualProtect(reinterpret_cast<void*>(address), length, protection, previous);
}

__declspec(dllexport) SIZE_T virtual_query(std::uint32_t address, MEMORY_BASIC_INFORMATION* out) {
  return VirtualQuery(reinterpret_cast<const void*>(address), out, sizeof *out);
}

__declspec(dllexport) DWORD last_error() { return GetLastError(); }

__declspec(dllexport) int host_kind() { return IsGameHost() ? 1 : IsEditorHost() ? 2 : 0; }

}  // extern "C"
