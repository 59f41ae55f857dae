// The season patch tables and the start-date text.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "season_year_a.h"
#include "season_year_b.h"

namespace {

struct NamedTable {
  const char* name;
  std::span<const PatchSite> rows;
};

const NamedTable kTables[] = {
    {"game A", SeasonSitesGameA},
    {"game B", SeasonSitesGameB},
    {"editor", SeasonSitesEditor},
};

TEST(SeasonTablesTest, RowCountsAndEveryRowIsADword) {
  EXPECT_EQ(std::size(SeasonSitesGameA), 1u);
  EXPECT_EQ(std::size(SeasonSitesGameB), 11u);
  EXPECT_EQ(std::size(SeasonSitesEditor), 96u);
  for (const auto& t : kTables)
    for (const auto& row : t.rows)
      EXPECT_EQ(row.width, 4) << t.name << " " << std::hex << row.address;
}

// No address twice and no two writes overlapping, so no write undoes another.
TEST(SeasonTablesTest, NoTwoRowsOverlap) {
  for (const auto& t : kTables) {
    std::vector<PatchSite> sorted(t.rows.begin(), t.rows.end());
    std::sort(sorted.begin(), sorted.end(),
              [](const PatchSite& a, const PatchSite& b) { return a.address < b.address; });
    for (std::size_t i = 1; i < sorted.size(); ++i)
      EXPECT_GE(sorted[i].address - sorted[i - 1].address, sorted[i - 1].width)
          << t.name << ": " << std::hex << sorted[i - 1].address << " and " << sorted[i].address;
  }
}

// What the editor's rows write, taken together: the operand of every
// year-based row, and the one fixed value.
TEST(SeasonTablesTest, EditorValueMix) {
  std::map<std::int32_t, int> addends;
  std::vector<std::int32_t> constants;
  for (const auto& row : SeasonSitesEditor) {
    if (row.rule == PatchRule::kSettingPlus)
      ++addends[row.operand];
    else if (row.rule == PatchRule::kConstant)
      constants.push_back(row.operand);
    else
      ADD_FAILURE() << "data-address row at " << std::hex << row.address;
  }
  const std::map<std::int32_t, int> expected = {
      {0, 64},  {1, 13},   {2, 1},     {6, 1},     {20, 1},    {-1, 1},
      {-2, 1},  {-11, 1},  {-12, 3},   {-15, 1},   {-18, 1},   {-19, 2},
      {-75, 1}, {-103, 1}, {-1699, 1}, {-1800, 1}, {-1999, 1},
  };
  EXPECT_EQ(addends, expected);
  EXPECT_EQ(constants, std::vector<std::int32_t>{99999999});
}

// Rows 47 to 93 write the plain year, by ascending address.
TEST(SeasonTablesTest, EditorPlainYearBlockAscends) {
  const std::span<const PatchSite> block(SeasonSitesEditor + 46, 47);
  EXPECT_EQ(block.front().address, 0x422A65u);
  EXPECT_EQ(block.back().address, 0x64B8A5u);
  for (std::size_t i = 0; i < block.size(); ++i) {
    EXPECT_EQ(block[i].rule, PatchRule::kSettingPlus);
    EXPECT_EQ(block[i].operand, 0);
    if (i > 0) {
      EXPECT_LT(block[i - 1].address, block[i].address);
    }
  }
}

// Game B: the +1 row, nine +2 rows by ascending address, the +4 row.
TEST(SeasonTablesTest, GameBOrder) {
  EXPECT_EQ(SeasonSitesGameB[0].operand, 1);
  for (std::size_t i = 1; i <= 9; ++i) {
    EXPECT_EQ(SeasonSitesGameB[i].operand, 2);
    if (i > 1) {
      EXPECT_LT(SeasonSitesGameB[i - 1].address, SeasonSitesGameB[i].address);
    }
  }
  EXPECT_EQ(SeasonSitesGameB[10].operand, 4);
}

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
    const PatchSite& site = c.rows[c.row - 1];
    EXPECT_EQ(site.address, c.address);
    EXPECT_EQ(PatchSiteValue(site, PatchInputs{c.year, {}}), static_cast<std::uint32_t>(c.value));
  }
}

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
    std::fill(std::begin(text), std::end(text), '#');
    const std::size_t length = FormatStartDate(c.year, text, sizeof text);
    EXPECT_STREQ(text, c.text);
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
  for (const auto& c : cases) {
    char text[40];
    std::fill(std::begin(text), std::end(text), '#');
    FormatStartDate(INT32_MIN, text, c.capacity);
    EXPECT_STREQ(text, c.text);
    EXPECT_EQ(text[c.capacity], '#') << c.capacity;
  }
  char untouched = '#';
  EXPECT_EQ(FormatStartDate(2012, &untouched, 0), 0u);
  EXPECT_EQ(untouched, '#');
}

}  // namespace
