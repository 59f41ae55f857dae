// Host patch tables as data: one PatchSite per row, applied in row order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "hostpatch/platform.h"

namespace hostpatch {

// Every table's addresses are absolute, taken from the host executables at
// the preferred base 32-bit linkers give a program, which the game and the
// editor (no relocations) are never moved from.
inline constexpr HostAddress kHostImageBase = 0x400000;

enum class PatchRule : std::uint8_t {
  kConstant,     // operand, as it stands
  kSettingPlus,  // the plug-in's setting plus operand, modulo 2^32
  kDataAddress,  // the address of the plug-in's data item number operand
};

struct PatchSite {
  HostAddress address;
  std::uint8_t width;  // 1 or 4 bytes
  PatchRule rule;
  std::int32_t operand;
};

// What the value rules draw on: the plug-in's setting (the season start year)
// and the load-time addresses of its data items (the character tables).
struct PatchInputs {
  std::int32_t setting = 0;
  std::span<const HostAddress> data_addresses = {};
};

// The 32 bits a row writes; a width-1 row writes the low byte.
std::uint32_t PatchSiteValue(const PatchSite& site, const PatchInputs& inputs);

// Writes each row with WriteHostByte or WriteHostDword, in table order.
void ApplyPatchTable(std::span<const PatchSite> table, const PatchInputs& inputs);

}  // namespace hostpatch
