// Reads what a called routine returned by the rule both hosts report it by.
#include "host_common/returned_text.h"

#include <string>

#include "common/text.h"

namespace host_common {

const char* ReturnedAddressPlace(std::uint32_t dll_base, std::uint32_t dll_size,
                                 std::uint32_t address) {
  return address - dll_base < dll_size ? "dll" : "elsewhere";
}

std::optional<std::string> ReadReturnedText(std::uint32_t address, const ReadUnit& read_unit) {
  if ((address & 1) != 0) return std::nullopt;
  std::u16string units;
  for (std::uint32_t at = address; units.size() < kReturnedTextUnits; at += 2) {
    char16_t unit = 0;
    if (at < address || !read_unit(at, &unit)) return std::nullopt;
    if (unit == 0) break;
    units.push_back(unit);
  }
  return common::Utf16ToUtf8(units);
}

}  // namespace host_common
