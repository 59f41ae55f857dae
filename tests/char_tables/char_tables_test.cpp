// The character tables, their patch table and the start routine against the
// simulated host.
#include "char_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "sim_host.h"

namespace {

using sim::Event;
using sim::EventKind;

struct TableView {
  const std::uint8_t* codes;
  std::size_t stored;  // bytes held, a terminator included
};

std::array<TableView, kCharTableCount> Tables() {
  return {{{g_char_tables.kind1, sizeof g_char_tables.kind1},
           {g_char_tables.kind2, sizeof g_char_tables.kind2},
           {g_char_tables.kind3, sizeof g_char_tables.kind3},
           {g_char_tables.kind4, sizeof g_char_tables.kind4},
           {g_char_tables.kind5, sizeof g_char_tables.kind5}}};
}

TEST(CharTablesTest, LengthsAndTerminators) {
  const bool terminated[kCharTableCount] = {true, true, false, true, true};
  const auto tables = Tables();
  for (std::size_t k = 0; k < kCharTableCount; ++k) {
    SCOPED_TRACE(k + 1);
    EXPECT_EQ(CharTableData(k + 1), tables[k].codes);
    EXPECT_EQ(tables[k].stored, kCharTableLengths[k] + (terminated[k] ? 1 : 0));
    if (terminated[k]) {
      EXPECT_EQ(tables[k].codes[kCharTableLengths[k]], 0);
    }
    for (std::size_t i = 0; i < kCharTableLengths[k]; ++i) EXPECT_NE(tables[k].codes[i], 0);
  }
  EXPECT_EQ(CharTableData(0), nullptr);
  EXPECT_EQ(CharTableData(6), nullptr);
}

TEST(CharTablesTest, EveryCodeOfTheRunOnceNoneOutsideNoTableAscending) {
  int seen[256] = {};
  for (std::size_t k = 0; k < kCharTableCount; ++k) {
    const std::uint8_t* codes = Tables()[k].codes;
    const std::size_t n = kCharTableLengths[k];
    for (std::size_t i = 0; i < n; ++i) ++seen[codes[i]];
    EXPECT_FALSE(std::is_sorted(codes, codes + n)) << "kind " << k + 1;
  }
  for (int code = 0; code < 256; ++code) {
    const bool in_run = code >= kFirstCharCode && code <= kLastCharCode;
    EXPECT_EQ(seen[code], in_run ? 1 : 0) << "code " << code;
  }
}

TEST(CharTableLengthOfKindTest, LengthForKindsOneToFiveZeroForEveryOtherValue) {
  const struct {
    std::int32_t kind;
    std::uint32_t length;
  } cases[] = {{1, 10}, {2, 35}, {3, 52}, {4, 46},      {5, 10},     {0, 0},
               {6, 0},  {-1, 0}, {-4, 0}, {INT_MAX, 0}, {INT_MIN, 0}};
  for (const auto& c : cases) EXPECT_EQ(CharTableLengthOfKind(c.kind), c.length) << c.kind;
  for (std::size_t k = 1; k <= kCharTableCount; ++k)
    EXPECT_EQ(CharTableLengthOfKind(static_cast<std::int32_t>(k)), kCharTableLengths[k - 1]);
}

TEST(CharTableSitesTest, ThreeDwordRowsPerKindAtTheirFixedPlaces) {
  for (std::size_t k = 0; k < kCharTableCount; ++k) {
    SCOPED_TRACE(k + 1);
    const PatchSite* rows = &CharTableSites[3 * k];
    const auto step = static_cast<HostAddress>(k);
    EXPECT_EQ(rows[0].address, 0x117752Du + 12 * step);
    EXPECT_EQ(rows[1].address, 0x1177667u + 7 * step);
    EXPECT_EQ(rows[2].address, 0x1177532u + 12 * step);
    for (int r = 0; r < 2; ++r) {
      EXPECT_EQ(rows[r].rule, PatchRule::kDataAddress);
      EXPECT_EQ(rows[r].operand, static_cast<std::int32_t>(k));
    }
    EXPECT_EQ(rows[2].rule, PatchRule::kConstant);
    EXPECT_EQ(static_cast<std::uint32_t>(rows[2].operand), kCharTableLengths[k]);
    for (int r = 0; r < 3; ++r) EXPECT_EQ(rows[r].width, 4);
  }
}

TEST(CharTableSitesTest, RowsRangesAndHookArePairwiseDisjoint) {
  struct Span {
    HostAddress first, end;
  };
  std::vector<Span> spans;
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
constexpr HostAddress kRoutine = 0x6A001230;

class StartCharTablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::Reset();
    // The game's pages, with the protections its image has there.
    sim::MapPages(0x1177000, 0x1000, sim::kPageExecuteRead);
    sim::MapPages(0x24A3000, 0x1000, sim::kPageReadWrite);
    sim::MapPages(0x24CF000, 0x1000, sim::kPageReadWrite);
  }

  static std::vector<Event> WriteEvents() {
    std::vector<Event> out;
    for (const Event& e : sim::Events())
      if (e.kind != EventKind::kModulePath) out.push_back(e);
    return out;
  }
};

void ExpectWrite(const Event* e, HostAddress address, std::vector<std::uint8_t> bytes,
                 std::uint32_t protection) {
  const auto length = static_cast<std::uint32_t>(bytes.size());
  EXPECT_EQ(e[0].kind, EventKind::kLift);
  EXPECT_EQ(e[0].address, address);
  EXPECT_EQ(e[0].length, length);
  EXPECT_EQ(e[1].kind, EventKind::kStore);
  EXPECT_EQ(e[1].address, address);
  EXPECT_EQ(e[1].bytes, bytes);
  EXPECT_EQ(e[2].kind, EventKind::kRestore);
  EXPECT_EQ(e[2].address, address);
  EXPECT_EQ(e[2].length, length);
  EXPECT_EQ(e[2].protection, protection);
}

std::vector<std::uint8_t> LittleEndian(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

TEST_F(StartCharTablesTest, InTheGameClearsWritesTheRowsAndHooksInThatOrder) {
  for (const char16_t* path :
       {u"C:\\Games\\Colvane.exe", u"D:\\x\\.colvane.exe", u"C:\\Games\\COLVANE2011.EXE"}) {
    SetUp();
    sim::SetModulePath(std::u16string(path));
    StartCharTables(kTables, kRoutine);

    const auto ev = WriteEvents();
    ASSERT_EQ(ev.size(), 3u * (35 + 10 + 15 + 2));
    const Event* e = ev.data();
    for (HostAddress a = 0x24A3774; a < 0x24A3797; ++a, e += 3)
      ExpectWrite(e, a, {0}, sim::kPageReadWrite);
    for (HostAddress a = 0x24CFBF4; a < 0x24CFBFE; ++a, e += 3)
      ExpectWrite(e, a, {0}, sim::kPageReadWrite);
    const struct {
      HostAddress address;
      std::uint32_t value;
    } rows[] = {
        {0x117752D, kTables[0]}, {0x1177667, kTables[0]}, {0x1177532, 10},
        {0x1177539, kTables[1]}, {0x117766E, kTables[1]}, {0x117753E, 35},
        {0x1177545, kTables[2]}, {0x1177675, kTables[2]}, {0x117754A, 52},
        {0x1177551, kTables[3]}, {0x117767C, kTables[3]}, {0x1177556, 46},
        {0x117755D, kTables[4]}, {0x1177683, kTables[4]}, {0x1177562, 10},
    };
    for (const auto& row : rows) {
      ExpectWrite(e, row.address, LittleEndian(row.value), sim::kPageExecuteRead);
      EXPECT_EQ(sim::PeekDword(row.address), row.value);
      e += 3;
    }
    ExpectWrite(e, 0x11775F0, {0xE9}, sim::kPageExecuteRead);
    ExpectWrite(e + 3, 0x11775F1, {0x3B, 0x9C, 0xE8, 0x68}, sim::kPageExecuteRead);

    // The ranges are zero; the bytes around them and after the hook are not.
    for (HostAddress a = 0x24A3774; a < 0x24A3797; ++a) EXPECT_EQ(sim::PeekByte(a), 0);
    for (HostAddress a = 0x24CFBF4; a < 0x24CFBFE; ++a) EXPECT_EQ(sim::PeekByte(a), 0);
    for (HostAddress a : {0x24A3773u, 0x24A3797u, 0x24CFBF3u, 0x24CFBFEu, 0x11775F5u})
      EXPECT_EQ(sim::PeekByte(a), 0xCC) << std::hex << a;
    EXPECT_EQ(sim::PageProtection(0x1177000), sim::kPageExecuteRead);
    EXPECT_EQ(sim::Violations(), 0);
    EXPECT_TRUE(sim::EventsOf(EventKind::kMessage).empty());
  }
}

TEST_F(StartCharTablesTest, OutsideTheGameChangesNothing) {
  const std::optional<std::u16string> paths[] = {u"C:\\Games\\EdColvane13.exe",
                                                 u"C:\\Games\\EdColvane.exe",
                                                 u"C:\\Colvane\\Launcher.exe",
                                                 u"MyColvane.exe",
                                                 u"Colvan.exe",
                                                 std::nullopt};
  for (const auto& path : paths) {
    SetUp();
    sim::SetModulePath(path);
    StartCharTables(kTables, kRoutine);
    EXPECT_TRUE(WriteEvents().empty()) << (path ? path->size() : 0);
    EXPECT_EQ(sim::PeekByte(0x24A3774), 0xCC);
    EXPECT_EQ(sim::PeekByte(0x11775F0), 0xCC);
  }
}

TEST_F(StartCharTablesTest, RefusedRangeIsSkippedAndTheRestStillDone) {
  sim::Reset();  // the second range's page is missing
  sim::MapPages(0x1177000, 0x1000, sim::kPageExecuteRead);
  sim::MapPages(0x24A3000, 0x1000, sim::kPageReadWrite);
  StartCharTables(kTables, kRoutine);

  const auto lifts = sim::EventsOf(EventKind::kLift);
  ASSERT_EQ(lifts.size(), 35u + 10 + 15 + 2);
  for (std::size_t i = 0; i < lifts.size(); ++i) EXPECT_EQ(lifts[i].ok, i < 35 || i >= 45) << i;
  EXPECT_EQ(sim::EventsOf(EventKind::kStore).size(), 35u + 15 + 2);
  EXPECT_EQ(sim::PeekDword(0x1177683), kTables[4]);
  EXPECT_EQ(sim::PeekByte(0x11775F0), 0xE9);
  EXPECT_EQ(sim::Violations(), 0);
}

}  // namespace
