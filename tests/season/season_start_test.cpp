// The start routines of both season plug-ins against the simulated host: what
// each host gets shown and written, in which order. The expected writes come
// from the oracle (support/oracle.h), not from the plug-ins' tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hostpatch/sim_host.h"
#include "season_common/season_settings.h"
#include "season_fixtures.h"
#include "season_year_a/season_year_a.h"
#include "season_year_b/season_year_b.h"
#include "support/expected_writes.h"
#include "support/host_names.h"
#include "support/oracle.h"
#include "support/sim_steps.h"

using hostpatch::HostAddress;
namespace sim = hostpatch::sim;

namespace {

using season_test::FixtureDir;
using test_support::HostKind;
using test_support::Pages;
using test_support::RowWrites;
using test_support::SameSteps;
using test_support::SeasonYearARows;
using test_support::SeasonYearBRows;
using test_support::SimSteps;
using test_support::StartDateStep;
using test_support::WriteSteps;
// What season_year_a does in a host of that kind with the year: the message,
// then the rows.
std::vector<std::string> YearASteps(HostKind kind, std::int32_t year, const Pages& pages) {
  if (SeasonYearARows(kind).empty()) return {};
  std::vector<std::string> steps{StartDateStep(std::to_string(year))};
  test_support::AppendWriteSteps(steps, RowWrites(SeasonYearARows(kind), year), pages);
  return steps;
}

// Hosts that have no executable name to tell: the module path cannot be
// obtained at all, or only for the first look-up (the game test).
struct Unnamed {
  const char* what;
  const char* path;
  int fail_module_path_from;
};
const Unnamed kUnnamedHosts[] = {
    {"no module path", "C:\\Games\\Colvane.exe", 1},
    {"the editor's path gone after the game test", "C:\\Games\\EdColvane13.exe", 2},
};

class SeasonStartTest : public ::testing::Test {
 protected:
  void SetUp() override { SeasonStartYear = kDefaultSeasonStartYear; }
  void TearDown() override { SeasonStartYear = kDefaultSeasonStartYear; }

  // A fresh host with every season page mapped, named path.
  void ResetHost(const char* path, int fail_module_path_from = 0) {
    test_support::ResetSimHost(pages_, path);
    sim::FailModulePathFromCall(fail_module_path_from);
    SeasonStartYear = kDefaultSeasonStartYear;
  }

  std::string Settings(const char* text) {
    return text ? dir_.Write("season.dat", text) : dir_.Missing();
  }

  FixtureDir dir_;
  const Pages pages_ = test_support::SeasonPages();
};

TEST_F(SeasonStartTest, YearAShowsTheDateOnceThenWritesTheHostsTable) {
  const std::string settings = Settings("SEASON_START_YEAR 2015\n");
  for (const auto& host : test_support::kHostNames) {
    SCOPED_TRACE(host.path);
    ResetHost(host.path);
    StartSeasonYearA(settings.c_str());
    EXPECT_TRUE(SameSteps(SimSteps(), YearASteps(host.kind, 2015, pages_)));
    EXPECT_EQ(SeasonStartYear, 2015);  // read in every host
    test_support::ExpectSimHostTidy(pages_);
  }
  for (const auto& host : kUnnamedHosts) {
    SCOPED_TRACE(host.what);
    ResetHost(host.path, host.fail_module_path_from);
    StartSeasonYearA(settings.c_str());
    EXPECT_TRUE(SameSteps(SimSteps(), std::vector<std::string>{}));
    EXPECT_EQ(SeasonStartYear, 2015);
  }
}

TEST_F(SeasonStartTest, YearBWritesElevenValuesInTheGameOnlyAndShowsNothing) {
  const std::string settings = Settings("SEASON_START_YEAR 2015\n");
  for (const auto& host : test_support::kHostNames) {
    SCOPED_TRACE(host.path);
    ResetHost(host.path);
    StartSeasonYearB(settings.c_str());
    EXPECT_TRUE(
        SameSteps(SimSteps(), WriteSteps(RowWrites(SeasonYearBRows(host.kind), 2015), pages_)));
    EXPECT_EQ(SeasonStartYear, 2015);
    test_support::ExpectSimHostTidy(pages_);
  }
  for (const auto& host : kUnnamedHosts) {
    SCOPED_TRACE(host.what);
    ResetHost(host.path, host.fail_module_path_from);
    StartSeasonYearB(settings.c_str());
    EXPECT_TRUE(SameSteps(SimSteps(), std::vector<std::string>{}));
  }
}

struct YearCase {
  const char* settings;  // nullptr: no settings file
  std::int32_t year;
  const char* shown;  // the year as the message shows it
};

const YearCase kYearCases[] = {
    {nullptr, 2012, "2012"},
    {"", 2012, "2012"},
    {"SEASON_START_YEAR 0\n", 0, "0000"},
    {"SEASON_START_YEAR -5\n", -5, "-005"},
    {"SEASON_START_YEAR 12345\n", 12345, "12345"},
    {"SEASON_START_YEAR 2147483647\n", INT32_MAX, "2147483647"},
};

TEST_F(SeasonStartTest, YearAInTheEditorForEachYear) {
  for (const auto& y : kYearCases) {
    SCOPED_TRACE(y.shown);
    ResetHost("C:\\Editor\\EdColvane13.exe");
    StartSeasonYearA(Settings(y.settings).c_str());
    std::vector<std::string> expected{StartDateStep(y.shown)};
    test_support::AppendWriteSteps(expected, RowWrites(oracle::kSeasonEditor, y.year), pages_);
    EXPECT_TRUE(SameSteps(SimSteps(), expected));
    EXPECT_EQ(sim::PeekDword(0x429EB3), 99999999u);  // whatever the year
  }
}

TEST_F(SeasonStartTest, YearBForEachYear) {
  for (const auto& y : kYearCases) {
    SCOPED_TRACE(y.shown);
    ResetHost("Colvane.exe");
    StartSeasonYearB(Settings(y.settings).c_str());
    EXPECT_TRUE(SameSteps(SimSteps(), WriteSteps(RowWrites(oracle::kSeasonGameB, y.year), pages_)));
  }
}

// A few values spelled out, read back from host memory.
TEST_F(SeasonStartTest, NamedValuesLandInHostMemory) {
  struct Case {
    void (*start)(const char*);
    const char* exe;
    const char* settings;
    HostAddress address;
    std::int32_t value;
  } cases[] = {
      {StartSeasonYearA, "EdColvane13.exe", nullptr, 0x431AFE, 13},
      {StartSeasonYearA, "EdColvane13.exe", nullptr, 0x431B15, 313},
      {StartSeasonYearA, "EdColvane13.exe", nullptr, 0x4C4BA4, 212},
      {StartSeasonYearA, "EdColvane13.exe", nullptr, 0x429FDB, 2032},
      {StartSeasonYearA, "EdColvane13.exe", "SEASON_START_YEAR 0", 0x431AFE, -1999},
      {StartSeasonYearA, "Colvane.exe", nullptr, 0xF5B122, 2012},
      {StartSeasonYearA, "Colvane.exe", "SEASON_START_YEAR -5", 0xF5B122, -5},
      // season_year_b's defaults: the +1 row, the +2 rows, the +4 row.
      {StartSeasonYearB, "Colvane.exe", nullptr, 0x830DC2, 2013},
      {StartSeasonYearB, "Colvane.exe", nullptr, 0x82A19D, 2014},
      {StartSeasonYearB, "Colvane.exe", nullptr, 0x8355C5, 2014},
      {StartSeasonYearB, "Colvane.exe", nullptr, 0xE5F02D, 2014},
      {StartSeasonYearB, "Colvane.exe", nullptr, 0xE5F10D, 2016},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.exe) + " " + std::to_string(c.address));
    ResetHost(c.exe);
    c.start(Settings(c.settings).c_str());
    EXPECT_EQ(sim::PeekDword(c.address), static_cast<std::uint32_t>(c.value));
  }
  // The game path never touches an editor row, nor the editor path the game's.
  ResetHost("Colvane.exe");
  StartSeasonYearA(dir_.Missing().c_str());
  for (const auto& row : oracle::kSeasonEditor) EXPECT_EQ(sim::PeekDword(row.address), 0xCCCCCCCCu);
  ResetHost("EdColvane.exe");
  StartSeasonYearA(dir_.Missing().c_str());
  EXPECT_EQ(sim::PeekDword(0xF5B122), 0xCCCCCCCCu);
}

// A row whose page the host does not have is refused and skipped; every later
// row is still written.
TEST_F(SeasonStartTest, UnmappedRowIsSkippedAndTheRestWritten) {
  struct Case {
    const char* name;
    const char* exe;
    void (*start)(const char*);
    std::span<const oracle::Row> rows;
    HostAddress unmapped;
    bool message;
  } cases[] = {
      {"editor, early row", "EdColvane13.exe", StartSeasonYearA, oracle::kSeasonEditor, 0x4C4BA4,
       true},
      {"editor, row 93", "EdColvane13.exe", StartSeasonYearA, oracle::kSeasonEditor, 0x64B8A5,
       true},
      {"game A, only row", "Colvane.exe", StartSeasonYearA, oracle::kSeasonGameA, 0xF5B122, true},
      {"game B, row 9", "Colvane.exe", StartSeasonYearB, oracle::kSeasonGameB, 0x8355C5, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pages pages = pages_;
    pages.erase(c.unmapped & ~(test_support::kPageSize - 1));
    test_support::ResetSimHost(pages, c.exe);
    c.start(dir_.Missing().c_str());
    std::vector<std::string> expected;
    if (c.message) expected.push_back(StartDateStep("2012"));
    test_support::AppendWriteSteps(expected, RowWrites(c.rows, 2012), pages);
    EXPECT_TRUE(SameSteps(SimSteps(), expected));
    test_support::ExpectSimHostTidy(pages);
  }
}

}  // namespace
