// The Windows page-protection values, named once, and the rules of what each
// lets a program do with a page.
//
// Header-only and constexpr: the plug-ins' code, the tools and the tests read
// the same values, natively and in the cross build, with no run-time cost.
#pragma once

#include <cstdint>

namespace common {

// The base values: a page has exactly one.
inline constexpr std::uint32_t kPageNoAccess = 0x01;
inline constexpr std::uint32_t kPageReadOnly = 0x02;
inline constexpr std::uint32_t kPageReadWrite = 0x04;
inline constexpr std::uint32_t kPageWriteCopy = 0x08;
inline constexpr std::uint32_t kPageExecute = 0x10;
inline constexpr std::uint32_t kPageExecuteRead = 0x20;
inline constexpr std::uint32_t kPageExecuteReadWrite = 0x40;
inline constexpr std::uint32_t kPageExecuteWriteCopy = 0x80;
inline constexpr std::uint32_t kPageBaseMask = 0xFF;

// The modifiers a base value may carry, one at most.
inline constexpr std::uint32_t kPageGuard = 0x100;
inline constexpr std::uint32_t kPageNoCache = 0x200;
inline constexpr std::uint32_t kPageWriteCombine = 0x400;

// A protection VirtualProtect accepts: exactly one base value, plus at most
// one modifier, and none with PAGE_NOACCESS.
constexpr bool IsValidProtection(std::uint32_t protection) {
  const std::uint32_t base = protection & kPageBaseMask;
  const std::uint32_t modifiers = protection & ~kPageBaseMask;
  const bool one_base = base != 0 && (base & (base - 1)) == 0;
  const bool known_modifiers = (modifiers & ~(kPageGuard | kPageNoCache | kPageWriteCombine)) == 0;
  const bool one_modifier_at_most = (modifiers & (modifiers - 1)) == 0;
  return one_base && known_modifiers && one_modifier_at_most &&
         (base != kPageNoAccess || modifiers == 0);
}

namespace page_protection_detail {
// True when a valid protection without PAGE_GUARD has one of the base values
// in bases. A guard page allows nothing: its first touch faults.
constexpr bool Allows(std::uint32_t protection, std::uint32_t bases) {
  return IsValidProtection(protection) && (protection & kPageGuard) == 0 &&
         (protection & bases) != 0;
}
}  // namespace page_protection_detail

// Whether a load from the page succeeds.
constexpr bool IsReadableProtection(std::uint32_t protection) {
  return page_protection_detail::Allows(
      protection, kPageReadOnly | kPageReadWrite | kPageWriteCopy | kPageExecuteRead |
                      kPageExecuteReadWrite | kPageExecuteWriteCopy);
}

// Whether a store into the page succeeds (a write-copy page gets its own copy).
constexpr bool IsWritableProtection(std::uint32_t protection) {
  return page_protection_detail::Allows(
      protection, kPageReadWrite | kPageWriteCopy | kPageExecuteReadWrite | kPageExecuteWriteCopy);
}

// Whether code on the page may run.
constexpr bool IsExecutableProtection(std::uint32_t protection) {
  return page_protection_detail::Allows(
      protection, kPageExecute | kPageExecuteRead | kPageExecuteReadWrite | kPageExecuteWriteCopy);
}

}  // namespace common
