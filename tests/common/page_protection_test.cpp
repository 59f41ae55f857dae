// The rules of what each page protection lets a program do, value by value
// (the values themselves are proven against the Windows headers where the
// cross build compiles hostpatch's Windows platform).
#include "common/page_protection.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// access: what a load, a store and code may do, "r", "w", "x" or "-" each.
struct RuleCase {
  std::uint32_t protection;
  bool valid;
  const char* access;
};

constexpr RuleCase kRuleCases[] = {
    // Each base value alone.
    {0x01, true, "---"},
    {0x02, true, "r--"},
    {0x04, true, "rw-"},
    {0x08, true, "rw-"},
    {0x10, true, "--x"},
    {0x20, true, "r-x"},
    {0x40, true, "rwx"},
    {0x80, true, "rwx"},
    // With PAGE_GUARD: valid, but nothing is allowed until the first touch.
    {0x101, false, "---"},
    {0x102, true, "---"},
    {0x104, true, "---"},
    {0x108, true, "---"},
    {0x110, true, "---"},
    {0x120, true, "---"},
    {0x140, true, "---"},
    {0x180, true, "---"},
    // With PAGE_NOCACHE or PAGE_WRITECOMBINE: the base value decides.
    {0x201, false, "---"},
    {0x202, true, "r--"},
    {0x204, true, "rw-"},
    {0x210, true, "--x"},
    {0x240, true, "rwx"},
    {0x401, false, "---"},
    {0x408, true, "rw-"},
    {0x420, true, "r-x"},
    {0x480, true, "rwx"},
    // No protection at all: no base value, two of them, two modifiers, or an
    // unknown bit. Nothing is allowed.
    {0x00, false, "---"},
    {0x03, false, "---"},
    {0x06, false, "---"},
    {0x44, false, "---"},
    {0xFF, false, "---"},
    {0x100, false, "---"},
    {0x200, false, "---"},
    {0x400, false, "---"},
    {0x304, false, "---"},
    {0x504, false, "---"},
    {0x604, false, "---"},
    {0x840, false, "---"},
    {0x1004, false, "---"},
    {0x80000004, false, "---"},
};

TEST(PageProtectionTest, EveryValueAgainstTheRules) {
  for (const RuleCase& c : kRuleCases) {
    const std::string access = {common::IsReadableProtection(c.protection) ? 'r' : '-',
                                common::IsWritableProtection(c.protection) ? 'w' : '-',
                                common::IsExecutableProtection(c.protection) ? 'x' : '-'};
    EXPECT_EQ(common::IsValidProtection(c.protection), c.valid) << std::hex << c.protection;
    EXPECT_EQ(access, c.access) << std::hex << c.protection;
  }
}

// The rules are usable where only constants are: the plug-ins' code.
static_assert(common::IsWritableProtection(common::kPageExecuteReadWrite));
static_assert(!common::IsWritableProtection(common::kPageExecuteRead));

}  // namespace
