/*
 * Computes each patch site's value from its rule and the inputs, then writes the table in order,
 * with one guarded host write per site.
 */
#include "hostpatch/patch_site.h"

#include "hostpatch/patch.h"

namespace hostpatch {

std::uint32_t PatchSiteValue(const PatchSite& site, const PatchInputs& inputs) {
  const auto operand = static_cast<std::uint32_t>(site.operand);
  switch (site.rule) {
    case PatchRule::kConstant:
      return operand;
    case PatchRule::kSettingPlus:
      // Unsigned arithmetic: the sum wraps modulo 2^32 without signed overflow.
      return static_cast<std::uint32_t>(inputs.setting) + operand;
    case PatchRule::kDataAddress:
      // An operand past the end of data_addresses gives 0 instead of reading out of range.
      return operand < inputs.data_addresses.size() ? inputs.data_addresses[operand] : 0u;
  }
  return 0;
}

void ApplyPatchTable(std::span<const PatchSite> table, const PatchInputs& inputs) {
  for (const PatchSite& site : table) {
    const std::uint32_t value = PatchSiteValue(site, inputs);
    // Width 1 writes only the value's low byte; any other width writes all four bytes.
    if (site.width == 1)
      WriteHostByte(site.address, static_cast<std::uint8_t>(value));
    else
      WriteHostDword(site.address, value);
  }
}

}  // namespace hostpatch
