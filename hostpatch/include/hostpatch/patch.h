// Protected writes into the host's memory and jump hooks.
//
// Every change a plug-in makes to the host goes through these routines. Each
// write lifts the page protection for exactly the bytes it writes, stores, and
// puts the previous protection back; a write whose lift is refused stores
// nothing. Nothing is read from the host and nothing is reported.
#pragma once

#include <cstdint>

#include "hostpatch/platform.h"

namespace hostpatch {

// The guard of one write: construction lifts, destruction restores, and only
// when the lift was accepted.
struct ProtectionScope {
  HostAddress address;
  std::uint32_t length;
  std::uint32_t previous_protection;
  bool lifted;

  [[nodiscard]] ProtectionScope(HostAddress address, std::uint32_t length);
  ~ProtectionScope();
  ProtectionScope(const ProtectionScope&) = delete;
  ProtectionScope& operator=(const ProtectionScope&) = delete;
};

void WriteHostByte(HostAddress address, std::uint8_t value);
void WriteHostDword(HostAddress address, std::uint32_t value);

// The 32-bit displacement of a near jump at site to routine, counted from the
// byte after the five-byte instruction, in wrap-around arithmetic.
constexpr std::uint32_t JumpDisplacement(HostAddress site, HostAddress routine) {
  return routine - (site + 5u);
}

inline constexpr std::uint8_t kNearJumpOpcode = 0xE9;

// Overwrites site .. site + 4 with a near jump to routine: the opcode first,
// then the displacement, each as its own protected write.
void InstallJumpHook(HostAddress site, HostAddress routine);

}  // namespace hostpatch
