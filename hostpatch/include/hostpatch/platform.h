// The platform operations that hostpatch needs, and nothing else.
//
// One implementation per build, chosen at link time: platform_windows.cpp in
// the DLLs, the simulated host (hostpatch/sim) in the native tests.
#pragma once

#include <cstdint>

#include "common/page_protection.h"

namespace hostpatch {

// An absolute address in the 32-bit host process.
using HostAddress = std::uint32_t;

// The only protection hostpatch ever asks for (read, write and execute).
using common::kPageExecuteReadWrite;

// Capacity, in UTF-16 units with the terminator, of the module-path buffer.
inline constexpr std::uint32_t kModulePathCapacity = 260;

// Gives every page that holds a byte of [address, address + length) the
// protection PAGE_EXECUTE_READWRITE. On success stores the protection the
// first of those pages had before in *previous and returns true; on refusal
// nothing changes and false is returned.
bool PlatformLift(HostAddress address, std::uint32_t length, std::uint32_t* previous);

// Puts the protection reported by a lift back. Its outcome is not used.
void PlatformRestore(HostAddress address, std::uint32_t length, std::uint32_t previous);

// One plain store, no read-back.
void PlatformStoreByte(HostAddress address, std::uint8_t value);
void PlatformStoreDword(HostAddress address, std::uint32_t value);  // little-endian, any alignment

// Copies the path of the process's executable into buffer (capacity units,
// cut to fit with surrogate pairs kept whole, and always terminated) and
// returns the number of units copied without the terminator; 0 when the path
// cannot be obtained.
std::uint32_t PlatformModulePath(char16_t* buffer, std::uint32_t capacity);

// Shows a modal message box with no owner window, one OK button and no icon
// (MessageBoxA / MessageBoxW), and returns when the user has closed it.
void PlatformShowMessageA(const char* text, const char* caption);
void PlatformShowMessageW(const char16_t* text, const char16_t* caption);

}  // namespace hostpatch
