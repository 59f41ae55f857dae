// The platform operations on 32-bit Windows.
#include <windows.h>

#include <cstring>

#include "hostpatch/platform.h"

namespace {
void* AtHost(HostAddress address) {
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(address));
}
}  // namespace

bool PlatformLift(HostAddress address, std::uint32_t length, std::uint32_t* previous) {
  DWORD old = 0;
  const BOOL ok = VirtualProtect(AtHost(address), length, PAGE_EXECUTE_READWRITE, &old);
  *previous = old;
  return ok != 0;
}

void PlatformRestore(HostAddress address, std::uint32_t length, std::uint32_t previous) {
  DWORD scratch = 0;
  VirtualProtect(AtHost(address), length, previous, &scratch);
}

void PlatformStoreByte(HostAddress address, std::uint8_t value) {
  *static_cast<volatile std::uint8_t*>(AtHost(address)) = value;
}

void PlatformStoreDword(HostAddress address, std::uint32_t value) {
  // x86 stores unaligned dwords in one instruction; memcpy keeps it defined.
  std::memcpy(AtHost(address), &value, sizeof value);
}

std::uint32_t PlatformModulePath(char16_t* buffer, std::uint32_t capacity) {
  static_assert(sizeof(wchar_t) == sizeof(char16_t));
  wchar_t path[kModulePathCapacity];
  const DWORD copied = GetModuleFileNameW(nullptr, path, kModulePathCapacity);
  if (copied == 0 || capacity == 0) return 0;
  std::uint32_t n = 0;
  for (; n + 1 < capacity && n < copied && n + 1 < kModulePathCapacity; ++n)
    buffer[n] = static_cast<char16_t>(path[n]);
  buffer[n] = u'\0';
  return n;
}
