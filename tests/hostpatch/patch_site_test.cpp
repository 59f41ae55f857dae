// Patch tables: value rules and row-by-row application.
#include "hostpatch/patch_site.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <span>
#include <vector>

#include "hostpatch/sim_host.h"

using hostpatch::ApplyPatchTable;
using hostpatch::HostAddress;
using hostpatch::PatchInputs;
using hostpatch::PatchRule;
using hostpatch::PatchSite;
using hostpatch::PatchSiteValue;
namespace sim = hostpatch::sim;

namespace {

// kSettingPlus adds the row's number to the setting in 32-bit arithmetic: 0 + -1999 gives
// 0xFFFFF831, INT32_MAX + 1 gives 0x80000000, and INT32_MIN - 1 gives 0x7FFFFFFF. kDataAddress
// with 1 picks data[1]. kConstant ignores the setting.
TEST(PatchSiteValueTest, RulesWrapModulo2To32) {
  const HostAddress data[] = {0x6A001000, 0x6A002000};
  // One PatchInputs is reused for all cases; only its setting changes, at the top of the loop.
  PatchInputs in{2012, data};
  struct Case {
    PatchSite site;
    std::int32_t setting;
    std::uint32_t value;
  } cases[] = {
      {{0x1000, 4, PatchRule::kConstant, 99999999}, 2012, 99999999},
      {{0x1000, 4, PatchRule::kSettingPlus, 1}, 2012, 2013},
      {{0x1000, 4, PatchRule::kSettingPlus, -1999}, 0, static_cast<std::uint32_t>(-1999)},
      {{0x1000, 4, PatchRule::kSettingPlus, 1},
       std::numeric_limits<std::int32_t>::max(),
       0x80000000u},
      {{0x1000, 4, PatchRule::kSettingPlus, -1},
       std::numeric_limits<std::int32_t>::min(),
       0x7FFFFFFFu},
      {{0x1000, 4, PatchRule::kDataAddress, 1}, 0, 0x6A002000},
  };
  for (const auto& c : cases) {
    in.setting = c.setting;
    EXPECT_EQ(PatchSiteValue(c.site, in), c.value);
  }
}

// A data-address row whose index names none of the addresses given is a
// fault of the table, not of the host: it gives 0, reads nothing past the
// addresses (kept on the heap, so AddressSanitizer sees such a read), and
// the row is still written, as 0, like any other.
TEST(PatchSiteValueTest, DataAddressOutOfRangeGivesZero) {
  const std::vector<HostAddress> data = {0x6A001000, 0x6A002000};
  const struct {
    std::int32_t index;
    std::span<const HostAddress> addresses;
    std::uint32_t value;
  } cases[] = {
      {0, data, 0x6A001000},
      {1, data, 0x6A002000},
      {2, data, 0},
      {3, data, 0},
      {-1, data, 0},
      {std::numeric_limits<std::int32_t>::max(), data, 0},
      {std::numeric_limits<std::int32_t>::min(), data, 0},
      {0, {}, 0},
  };
  // Only indices 0 and 1 name an address; any other index, whether negative, past the end or
  // extreme, gives 0, and an empty span gives 0 even for index 0.
  for (const auto& c : cases) {
    const PatchSite site{0x1000, 4, PatchRule::kDataAddress, c.index};
    EXPECT_EQ(PatchSiteValue(site, PatchInputs{2012, c.addresses}), c.value)
        << c.index << " of " << c.addresses.size();
  }

  sim::Reset();
  sim::MapPages(0x400000, 0x1000, common::kPageExecuteRead);
  // Both rows are out of range, yet each is written at its own width: four zero bytes for the
  // first row, one for the second.
  const PatchSite table[] = {
      {0x400010, 4, PatchRule::kDataAddress, 2},
      {0x400020, 1, PatchRule::kDataAddress, -1},
  };
  ApplyPatchTable(table, PatchInputs{2012, data});
  const auto stores = sim::EventsOf(sim::EventKind::kStore);
  ASSERT_EQ(stores.size(), 2u);
  EXPECT_EQ(stores[0].address, 0x400010u);
  EXPECT_EQ(stores[0].bytes, (std::vector<std::uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(stores[1].address, 0x400020u);
  EXPECT_EQ(stores[1].bytes, (std::vector<std::uint8_t>{0}));
  EXPECT_EQ(sim::Violations(), 0);
}

TEST(ApplyPatchTableTest, WritesEveryRowInOrderWithItsWidthAndSkipsRefusedOnes) {
  sim::Reset();
  sim::MapPages(0x400000, 0x1000, common::kPageExecuteRead);
  const PatchSite table[] = {
      {0x400010, 4, PatchRule::kSettingPlus, 2},
      {0x990000, 4, PatchRule::kConstant, 5},  // not mapped: skipped
      {0x400004, 1, PatchRule::kConstant, 0x1FF},
  };
  // The first row stores 2012 + 2 = 2014 = 0x07DE, little-endian as DE 07 00 00. The row at
  // 0x990000 has its lift refused and is skipped. The width-1 row keeps only the low byte of
  // 0x1FF, which is 0xFF.
  ApplyPatchTable(table, PatchInputs{2012, {}});
  const auto stores = sim::EventsOf(sim::EventKind::kStore);
  ASSERT_EQ(stores.size(), 2u);
  EXPECT_EQ(stores[0].address, 0x400010u);
  EXPECT_EQ(stores[0].bytes, (std::vector<std::uint8_t>{0xDE, 0x07, 0, 0}));
  EXPECT_EQ(stores[1].address, 0x400004u);
  EXPECT_EQ(stores[1].bytes, (std::vector<std::uint8_t>{0xFF}));
  // A lift is tried for each of the three rows, the refused one included, but only the two that
  // were lifted get a restore.
  EXPECT_EQ(sim::EventsOf(sim::EventKind::kLift).size(), 3u);
  EXPECT_EQ(sim::EventsOf(sim::EventKind::kRestore).size(), 2u);
  EXPECT_EQ(sim::Violations(), 0);
}

}  // namespace
