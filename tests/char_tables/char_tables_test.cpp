// The character tables, their patch table and the start routine against the
// simulated host, checked against the oracle (support/oracle.h).
#include "char_tables/char_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "hostpatch/sim_host.h"
#include "support/expected_writes.h"
#include "support/host_names.h"
#include "support/oracle.h"
#include "support/sim_steps.h"

using hostpatch::HostAddress;
using hostpatch::PatchRule;
using hostpatch::PatchSite;
namespace sim = hostpatch::sim;

namespace {

// Pairs a table's first code with the bytes its array holds, so a test can check the codes and any
// terminator apart.
struct TableView {
  const std::uint8_t* codes;
  std::size_t stored;  // bytes held, a terminator included
};

// Each size is taken with sizeof on the array itself, so a stored terminator is counted in it.
std::array<TableView, kCharTableCount> Tables() {
  return {{{g_char_tables.kind1, sizeof g_char_tables.kind1},
           {g_char_tables.kind2, sizeof g_char_tables.kind2},
           {g_char_tables.kind3, sizeof g_char_tables.kind3},
           {g_char_tables.kind4, sizeof g_char_tables.kind4},
           {g_char_tables.kind5, sizeof g_char_tables.kind5}}};
}

TEST(CharTablesTest, LengthsAndTerminators) {
  const auto tables = Tables();
  ASSERT_EQ(kCharTableCount, std::size(oracle::kCharTableLengths));
  for (std::size_t k = 0; k < kCharTableCount; ++k) {
    SCOPED_TRACE(k + 1);
    const std::uint32_t length = oracle::kCharTableLengths[k];
    EXPECT_EQ(kCharTableLengths[k], length);
    EXPECT_EQ(CharTableData(k + 1), tables[k].codes);
    // A terminated kind must hold exactly one byte more than its length, and an unterminated one
    // none: with length 10, stored is 11 or 10.
    EXPECT_EQ(tables[k].stored, length + (oracle::kCharTableTerminated[k] ? 1 : 0));
    if (oracle::kCharTableTerminated[k]) {
      EXPECT_EQ(tables[k].codes[length], 0);
    }
    // No zero may appear among the counted codes, so a terminator can only sit at index length.
    for (std::size_t i = 0; i < length; ++i) EXPECT_NE(tables[k].codes[i], 0);
  }
  // Kinds are numbered from 1: both 0 and 6 fall outside and must give no table.
  EXPECT_EQ(CharTableData(0), nullptr);
  EXPECT_EQ(CharTableData(6), nullptr);
}

// Across all five tables each code of the oracle's run must appear exactly once, and no code
// outside it; no table may be in ascending order.
TEST(CharTablesTest, EveryCodeOfTheRunOnceNoneOutsideNoTableAscending) {
  int seen[256] = {};
  for (std::size_t k = 0; k < kCharTableCount; ++k) {
    const std::uint8_t* codes = Tables()[k].codes;
    const std::size_t n = oracle::kCharTableLengths[k];
    for (std::size_t i = 0; i < n; ++i) ++seen[codes[i]];
    // Only the counted codes are checked for order, not the terminator.
    EXPECT_FALSE(std::is_sorted(codes, codes + n)) << "kind " << k + 1;
  }
  for (int code = 0; code < 256; ++code) {
    const bool in_run = code >= oracle::kFirstCharCode && code <= oracle::kLastCharCode;
    EXPECT_EQ(seen[code], in_run ? 1 : 0) << "code " << code;
  }
}

// Only kinds 1 to 5 have lengths (10, 35, 52, 46, 10); zero, negatives and both int extremes must
// give 0.
TEST(CharTableLengthOfKindTest, LengthForKindsOneToFiveZeroForEveryOtherValue) {
  const struct {
    std::int32_t kind;
    std::uint32_t length;
  } cases[] = {{1, 10}, {2, 35}, {3, 52}, {4, 46},      {5, 10},     {0, 0},
               {6, 0},  {-1, 0}, {-4, 0}, {INT_MAX, 0}, {INT_MIN, 0}};
  for (const auto& c : cases) EXPECT_EQ(CharTableLengthOfKind(c.kind), c.length) << c.kind;
}

// The patch table, the cleared ranges and the hook site against the oracle:
// for each kind the table's address at two places, then its length.
TEST(CharTableSitesTest, ThreeDwordRowsPerKindAtTheirFixedPlaces) {
  ASSERT_EQ(std::size(CharTableSites), std::size(oracle::kCharTableRows));
  for (std::size_t i = 0; i < std::size(CharTableSites); ++i) {
    SCOPED_TRACE("row " + std::to_string(i + 1));
    const PatchSite& row = CharTableSites[i];
    const oracle::Row& want = oracle::kCharTableRows[i];
    EXPECT_EQ(row.address, want.address) << std::hex << want.address;
    EXPECT_EQ(row.width, want.width);
    if (want.value == oracle::Value::kTableAddress) {
      EXPECT_EQ(row.rule, PatchRule::kDataAddress);
      // The operand indexes the tables' addresses from zero, so kind 3's rows carry operand 2.
      EXPECT_EQ(row.operand, want.n - 1);  // the tables' addresses by kind - 1
    } else {
      EXPECT_EQ(row.rule, PatchRule::kConstant);
      EXPECT_EQ(row.operand, want.n);
    }
  }
  ASSERT_EQ(std::size(CharClearedRanges), std::size(oracle::kCharClearedRanges));
  for (std::size_t i = 0; i < std::size(CharClearedRanges); ++i) {
    EXPECT_EQ(CharClearedRanges[i].first, oracle::kCharClearedRanges[i].first);
    EXPECT_EQ(CharClearedRanges[i].end, oracle::kCharClearedRanges[i].end);
  }
  EXPECT_EQ(kCharTableLengthSite, oracle::kCharTableLengthSite);
}

TEST(CharTableSitesTest, RowsRangesAndHookArePairwiseDisjoint) {
  struct Span {
    HostAddress first, end;
  };
  std::vector<Span> spans;
  // Each row is taken as four bytes and the hook as five, an E9 and its 32-bit distance, so no
  // write may touch another's bytes.
  for (const PatchSite& row : CharTableSites) spans.push_back({row.address, row.address + 4});
  for (const ClearedRange& range : CharClearedRanges) spans.push_back({range.first, range.end});
  spans.push_back({kCharTableLengthSite, kCharTableLengthSite + 5});
  for (std::size_t i = 0; i < spans.size(); ++i)
    for (std::size_t j = i + 1; j < spans.size(); ++j)
      EXPECT_TRUE(spans[i].end <= spans[j].first || spans[j].end <= spans[i].first)
          << std::hex << spans[i].first << " overlaps " << spans[j].first;
}

// Table addresses and a routine address as a load of the library could give.
constexpr HostAddress kTables[kCharTableCount] = {0x6A003000, 0x6A00300C, 0x6A003030, 0x6A003064,
                                                  0x6A003094};
// The hook's target: the jump written at 0x11775F0 must reach this address.
constexpr HostAddress kRoutine = 0x6A001230;

class StartCharTablesTest : public ::testing::Test {
 protected:
  // The game's pages, with the protections its image has there.
  const test_support::Pages pages_ = test_support::CharTablesPages();
};

// Each game host's path runs the routine, and the simulated host's steps must match the expected
// clears, row writes and hook in order.
TEST_F(StartCharTablesTest, InTheGameClearsWritesTheRowsAndHooksInThatOrder) {
  const test_support::Writes writes = test_support::CharTablesWrites(kTables, kRoutine);
  for (const auto& host : test_support::kHostNames) {
    if (host.kind != test_support::HostKind::kGame) continue;
    SCOPED_TRACE(host.path);
    test_support::ResetSimHost(pages_, host.path);
    StartCharTables(kTables, kRoutine);
    EXPECT_TRUE(test_support::SameSteps(test_support::SimSteps(),
                                        test_support::WriteSteps(writes, pages_)));

    // The jump, spelled out: E9 and the distance from the byte after it.
    EXPECT_EQ(sim::PeekByte(0x11775F0), 0xE9);
    // The distance counts from 0x11775F5, the byte after the jump: 0x6A001230 - 0x11775F5 =
    // 0x68E89C3B.
    EXPECT_EQ(sim::PeekDword(0x11775F1), 0x68E89C3Bu);
    // The ranges are zero; the bytes around them and after the hook are not.
    for (HostAddress a = 0x24A3774; a < 0x24A3797; ++a) EXPECT_EQ(sim::PeekByte(a), 0);
    for (HostAddress a = 0x24CFBF4; a < 0x24CFBFE; ++a) EXPECT_EQ(sim::PeekByte(a), 0);
    // The byte just before and just after each cleared range, and the byte after the five-byte
    // hook, must still read 0xCC, so no write ran past its bounds.
    for (HostAddress a : {0x24A3773u, 0x24A3797u, 0x24CFBF3u, 0x24CFBFEu, 0x11775F5u})
      EXPECT_EQ(sim::PeekByte(a), 0xCC) << std::hex << a;
    // Checks whatever ExpectSimHostTidy looks at once the routine is done, against these same
    // pages.
    test_support::ExpectSimHostTidy(pages_);
  }
}

// Hosts that are not the game must see no step at all, not even a read.
TEST_F(StartCharTablesTest, OutsideTheGameChangesNothing) {
  for (const auto& host : test_support::kHostNames) {
    if (host.kind == test_support::HostKind::kGame) continue;
    SCOPED_TRACE(host.path);
    test_support::ResetSimHost(pages_, host.path);
    StartCharTables(kTables, kRoutine);
    EXPECT_TRUE(test_support::SameSteps(test_support::SimSteps(), {}));
  }
  test_support::ResetSimHost(pages_, "C:\\Games\\Colvane.exe");
  // A game path is set first, then the module path taken away: a host whose path cannot be had
  // counts as not the game.
  sim::SetModulePath(std::nullopt);
  StartCharTables(kTables, kRoutine);
  EXPECT_TRUE(test_support::SameSteps(test_support::SimSteps(), {}));
}

TEST_F(StartCharTablesTest, RefusedRangeIsSkippedAndTheRestStillDone) {
  // Page 0x24CF000 holds the second cleared range, 0x24CFBF4 to 0x24CFBFE.
  test_support::Pages pages = pages_;  // the second range's page is missing
  pages.erase(0x24CF000);
  test_support::ResetSimHost(pages, "C:\\Games\\Colvane.exe");
  StartCharTables(kTables, kRoutine);
  // The expected steps are built from the reduced pages, so they leave out what the missing page
  // refuses.
  EXPECT_TRUE(test_support::SameSteps(
      test_support::SimSteps(),
      test_support::WriteSteps(test_support::CharTablesWrites(kTables, kRoutine), pages)));
  // A row after the refused range still gets the fifth table's address, and the hook is still
  // written.
  EXPECT_EQ(sim::PeekDword(0x1177683), kTables[4]);
  EXPECT_EQ(sim::PeekByte(0x11775F0), 0xE9);
  test_support::ExpectSimHostTidy(pages);
}

}  // namespace
