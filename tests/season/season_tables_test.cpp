// The season patch tables, checked against the oracle, and the start-date text.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "season_year_a/season_year_a.h"
#include "season_year_b/season_year_b.h"
#include "support/expected_writes.h"
#include "support/oracle.h"

using hostpatch::HostAddress;
using hostpatch::PatchInputs;
using hostpatch::PatchRule;
using hostpatch::PatchSite;
using hostpatch::PatchSiteValue;

namespace {

// Pairs a plug-in table with the oracle rows it must equal; the name labels failures and traces.
struct TablePair {
  const char* name;
  std::span<const PatchSite> rows;
  std::span<const oracle::Row> expected;
};

// Every test below loops over these three pairs, so a table added here is checked by all of them.
const TablePair kTables[] = {
    {"game A", SeasonSitesGameA, oracle::kSeasonGameA},
    {"game B", SeasonSitesGameB, oracle::kSeasonGameB},
    {"editor", SeasonSitesEditor, oracle::kSeasonEditor},
};

// Each plug-in table against the rows written out in support/oracle.h:
// address, width, value rule and operand, in the same order.
TEST(SeasonTablesTest, EveryRowAsTheOracleHasIt) {
  for (const auto& t : kTables) {
    // ASSERT stops this test on a size mismatch, which keeps t.expected[i] in range in the loop
    // below.
    ASSERT_EQ(t.rows.size(), t.expected.size()) << t.name;
    for (std::size_t i = 0; i < t.rows.size(); ++i) {
      SCOPED_TRACE(std::string(t.name) + " row " + std::to_string(i + 1));
      const PatchSite& row = t.rows[i];
      const oracle::Row& want = t.expected[i];
      EXPECT_EQ(row.address, want.address) << std::hex << want.address;
      EXPECT_EQ(row.width, want.width);
      // Only kFixed oracle rows map to kConstant; every other oracle value kind is expected as
      // kSettingPlus.
      EXPECT_EQ(row.rule, want.value == oracle::Value::kFixed ? PatchRule::kConstant
                                                              : PatchRule::kSettingPlus);
      EXPECT_EQ(row.operand, want.n);
    }
  }
}

// No address twice and no two writes overlapping, so no write undoes another.
TEST(SeasonTablesTest, NoTwoRowsOverlap) {
  for (const auto& t : kTables) {
    // A sorted copy, so only neighbours need comparing.
    std::vector<PatchSite> sorted(t.rows.begin(), t.rows.end());
    std::sort(sorted.begin(), sorted.end(),
              [](const PatchSite& a, const PatchSite& b) { return a.address < b.address; });
    // The gap to the next address must be at least the lower row's width. For example, a four-byte
    // row at 0x100 and a row at 0x103 give a gap of 3 and fail, and a repeated address gives 0.
    for (std::size_t i = 1; i < sorted.size(); ++i)
      EXPECT_GE(sorted[i].address - sorted[i - 1].address, sorted[i - 1].width)
          << t.name << ": " << std::hex << sorted[i - 1].address << " and " << sorted[i].address;
  }
}

// What every row writes for years at and around the edges of the range,
// through the value rule the plug-ins apply.
TEST(SeasonTablesTest, EveryRowsValueForEveryYear) {
  for (const auto& t : kTables) {
    ASSERT_EQ(t.rows.size(), t.expected.size()) << t.name;
    // The years are the default, zero, a negative, another ordinary year and both int32 extremes,
    // where kSettingPlus wraps around. The second PatchInputs member is left empty.
    for (const std::int32_t year : {2012, 0, -5, 1999, INT32_MAX, INT32_MIN}) {
      for (std::size_t i = 0; i < t.rows.size(); ++i) {
        SCOPED_TRACE(std::string(t.name) + " row " + std::to_string(i + 1) + " year " +
                     std::to_string(year));
        // RowValue computes the expectation in unsigned arithmetic, so a wrapped plug-in value
        // must match bit for bit.
        EXPECT_EQ(PatchSiteValue(t.rows[i], PatchInputs{year, {}}),
                  test_support::RowValue(t.expected[i], year));
      }
    }
  }
}

// Spot values spelled out. Game B row 1 adds 1, so INT32_MAX gives INT32_MIN. Editor row 7 adds
// -1999, so 2012 gives 13 and 0 gives -1999. Editor row 10 stays 99999999 whatever the year.
TEST(SeasonTablesTest, ValuesAtNamedRows) {
  constexpr std::int32_t kMax = INT32_MAX;
  struct Case {
    const char* table;
    std::span<const PatchSite> rows;
    std::size_t row;  // counted from 1
    HostAddress address;
    std::int32_t year;
    std::int32_t value;
  } cases[] = {
      {"game A", SeasonSitesGameA, 1, 0xF5B122, 2012, 2012},
      {"game A", SeasonSitesGameA, 1, 0xF5B122, -5, -5},
      {"game B", SeasonSitesGameB, 1, 0x830DC2, 2012, 2013},
      {"game B", SeasonSitesGameB, 2, 0x82A19D, 2012, 2014},
      {"game B", SeasonSitesGameB, 10, 0xE5F02D, 2012, 2014},
      {"game B", SeasonSitesGameB, 11, 0xE5F10D, 2012, 2016},
      {"game B", SeasonSitesGameB, 1, 0x830DC2, 0, 1},
      {"game B", SeasonSitesGameB, 11, 0xE5F10D, 0, 4},
      {"game B", SeasonSitesGameB, 1, 0x830DC2, -5, -4},
      {"game B", SeasonSitesGameB, 2, 0x82A19D, -5, -3},
      {"game B", SeasonSitesGameB, 11, 0xE5F10D, -5, -1},
      {"game B", SeasonSitesGameB, 1, 0x830DC2, kMax, INT32_MIN},
      {"game B", SeasonSitesGameB, 9, 0x8355C5, kMax, INT32_MIN + 1},
      {"game B", SeasonSitesGameB, 11, 0xE5F10D, kMax, INT32_MIN + 3},
      {"editor", SeasonSitesEditor, 7, 0x431AFE, 2012, 13},
      {"editor", SeasonSitesEditor, 8, 0x431B15, 2012, 313},
      {"editor", SeasonSitesEditor, 9, 0x4C4BA4, 2012, 212},
      {"editor", SeasonSitesEditor, 10, 0x429EB3, 2012, 99999999},
      {"editor", SeasonSitesEditor, 96, 0x429FDB, 2012, 2032},
      {"editor", SeasonSitesEditor, 7, 0x431AFE, 0, -1999},
      {"editor", SeasonSitesEditor, 10, 0x429EB3, 0, 99999999},
      {"editor", SeasonSitesEditor, 38, 0x44ECBF, 0, -103},
      {"editor", SeasonSitesEditor, 7, 0x431AFE, -5, -2004},
      {"editor", SeasonSitesEditor, 10, 0x429EB3, -5, 99999999},
      {"editor", SeasonSitesEditor, 96, 0x429FDB, -5, 15},
      {"editor", SeasonSitesEditor, 1, 0x422DE1, kMax, kMax},
      {"editor", SeasonSitesEditor, 7, 0x431AFE, kMax, kMax - 1999},
      {"editor", SeasonSitesEditor, 10, 0x429EB3, kMax, 99999999},
      {"editor", SeasonSitesEditor, 95, 0x4949F4, kMax, INT32_MIN},
      {"editor", SeasonSitesEditor, 96, 0x429FDB, kMax, INT32_MIN + 19},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.table) + " row " + std::to_string(c.row) + " year " +
                 std::to_string(c.year));
    // row is counted from 1, hence the minus one.
    const PatchSite& site = c.rows[c.row - 1];
    EXPECT_EQ(site.address, c.address);
    // The signed expectation is compared as its 32-bit unsigned pattern, so -1999 matches the
    // wrapped sum.
    EXPECT_EQ(PatchSiteValue(site, PatchInputs{c.year, {}}), static_cast<std::uint32_t>(c.value));
  }
}

// The year is zero-padded to at least four characters with the minus sign counted: -5 gives
// "-005", -1234 gives "-1234", and 12345 is printed whole.
TEST(FormatStartDateTest, YearAtLeastFourWideSignCounted) {
  struct Case {
    std::int32_t year;
    const char* text;
  } cases[] = {
      {2012, "Start Date: 01.07.2012"},
      {0, "Start Date: 01.07.0000"},
      {7, "Start Date: 01.07.0007"},
      {999, "Start Date: 01.07.0999"},
      {12345, "Start Date: 01.07.12345"},
      {-5, "Start Date: 01.07.-005"},
      {-123, "Start Date: 01.07.-123"},
      {-1234, "Start Date: 01.07.-1234"},
      {INT32_MAX, "Start Date: 01.07.2147483647"},
      {INT32_MIN, "Start Date: 01.07.-2147483648"},
  };
  for (const auto& c : cases) {
    char text[kStartDateTextCapacity];
    // Prefilled with '#', so a missing terminator shows up as trailing '#' in the comparison.
    std::fill(std::begin(text), std::end(text), '#');
    const std::size_t length = FormatStartDate(c.year, text, sizeof text);
    EXPECT_STREQ(text, c.text);
    // The returned length is that of the full text, without the terminator.
    EXPECT_EQ(length, std::string(c.text).size());
  }
}

// A short buffer gets what fits and a terminator, and nothing beyond.
TEST(FormatStartDateTest, CutToCapacity) {
  struct Case {
    std::size_t capacity;
    const char* text;
  } cases[] = {
      {1, ""},
      {8, "Start D"},
      {23, "Start Date: 01.07.-214"},
      {29, "Start Date: 01.07.-214748364"},
      {30, "Start Date: 01.07.-2147483648"},
  };
  // The capacity counts the terminator: 8 leaves seven characters, "Start D". The full INT32_MIN
  // text is 29 characters, so 30 is the first capacity that holds all of it.
  for (const auto& c : cases) {
    char text[40];
    std::fill(std::begin(text), std::end(text), '#');
    FormatStartDate(INT32_MIN, text, c.capacity);
    EXPECT_STREQ(text, c.text);
    // The byte just past the capacity is still '#', so nothing was written beyond the buffer.
    EXPECT_EQ(text[c.capacity], '#') << c.capacity;
  }
  char untouched = '#';
  // Capacity 0 writes nothing at all, not even a terminator, and returns 0.
  EXPECT_EQ(FormatStartDate(2012, &untouched, 0), 0u);
  EXPECT_EQ(untouched, '#');
}

}  // namespace
