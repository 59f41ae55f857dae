#include "hostpatch/patch.h"

namespace hostpatch {

ProtectionScope::ProtectionScope(HostAddress address_, std::uint32_t length_)
    : address(address_), length(length_), previous_protection(0), lifted(false) {
  lifted = PlatformLift(address, length, &previous_protection);
}

ProtectionScope::~ProtectionScope() {
  // Put back exactly what the lift reported; a refused lift changed nothing.
  if (lifted) PlatformRestore(address, length, previous_protection);
}

void WriteHostByte(HostAddress address, std::uint8_t value) {
  ProtectionScope scope(address, 1);
  if (scope.lifted) PlatformStoreByte(address, value);
}

void WriteHostDword(HostAddress address, std::uint32_t value) {
  ProtectionScope scope(address, 4);
  if (scope.lifted) PlatformStoreDword(address, value);
}

void InstallJumpHook(HostAddress site, HostAddress routine) {
  // Two writes, each under its own guard; the opcode always goes in first.
  WriteHostByte(site, kNearJumpOpcode);
  WriteHostDword(site + 1u, JumpDisplacement(site, routine));
}

}  // namespace hostpatch
