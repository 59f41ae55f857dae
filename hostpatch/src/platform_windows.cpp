// The platform operations on 32-bit Windows.
#include <windows.h>

#include <cstring>

#include "common/bounded_utf16.h"
#include "common/page_protection.h"
#include "hostpatch/platform.h"

// The page-protection values every room names are the Windows headers' own.
static_assert(common::kPageNoAccess == PAGE_NOACCESS);
static_assert(common::kPageReadOnly == PAGE_READONLY);
static_assert(common::kPageReadWrite == PAGE_READWRITE);
static_assert(common::kPageWriteCopy == PAGE_WRITECOPY);
static_assert(common::kPageExecute == PAGE_EXECUTE);
static_assert(common::kPageExecuteRead == PAGE_EXECUTE_READ);
static_assert(common::kPageExecuteReadWrite == PAGE_EXECUTE_READWRITE);
static_assert(common::kPageExecuteWriteCopy == PAGE_EXECUTE_WRITECOPY);
static_assert(common::kPageGuard == PAGE_GUARD);
static_assert(common::kPageNoCache == PAGE_NOCACHE);
static_assert(common::kPageWriteCombine == PAGE_WRITECOMBINE);

namespace hostpatch {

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
  // A path that filled the buffer arrives cut by the system (copied is then
  // the buffer's size): its last unit finds no room here, so the cut is made
  // again by the rule that keeps surrogate pairs whole.
  common::BoundedUtf16 out{buffer, capacity < kModulePathCapacity ? capacity : kModulePathCapacity};
  for (DWORD i = 0; i < copied && common::Append(out, static_cast<char16_t>(path[i])); ++i) {
  }
  return static_cast<std::uint32_t>(common::Terminate(out));
}

}  // namespace hostpatch
