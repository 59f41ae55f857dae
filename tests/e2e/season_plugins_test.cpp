// The real season_year_a.dll and season_year_b.dll in the emulated Windows
// host: what each host is shown and what is written into it, in which order.
// The expected writes come from the oracle (support/oracle.h).
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "support/expected_writes.h"
#include "support/host_names.h"
#include "support/oracle.h"
#include "support/plugin_run.h"

namespace {

using test_support::PluginRun;
using test_support::RowWrites;
using test_support::SameSteps;
using test_support::SeasonYearARows;
using test_support::SeasonYearBRows;
using test_support::StartDateStep;

constexpr char kSettingsFile[] = "plugins\\season.dat";

// One DLL loaded into a process whose executable is exe_path, with every
// season page mapped (but one, if asked) and plugins\season.dat holding
// settings (nullptr: no file).
PluginRun Load(const char* dll, const char* exe_path, const char* settings,
               int module_path_fails_from = 0, std::uint32_t unmapped = 0) {
  test_support::PluginLoad load;
  load.dll = dll;
  load.config.exe_path = exe_path;
  load.config.module_path_fails_from = module_path_fails_from;
  load.pages = test_support::SeasonPages();
  if (unmapped != 0) load.pages.erase(unmapped & ~(test_support::kPageSize - 1));
  if (settings != nullptr) load.files.emplace_back(kSettingsFile, settings);
  PluginRun run = test_support::RunPlugin(load);
  test_support::ExpectCleanLoad(run, load.pages);
  return run;
}

std::string SettingsOpen(bool found) {
  return "fopen " + test_support::FileStep(kSettingsFile, "rb", found);
}

// What a DLL does at load: it opens the settings file in every host, then,
// in a host it serves, shows the date (season_year_a only) and writes rows.
std::vector<std::string> ExpectedSteps(bool found, const char* shown,
                                       std::span<const oracle::Row> rows, std::int32_t year,
                                       const test_support::Pages& pages) {
  std::vector<std::string> steps{SettingsOpen(found)};
  if (shown != nullptr && !rows.empty()) steps.push_back(StartDateStep(shown));
  test_support::AppendWriteSteps(steps, RowWrites(rows, year), pages);
  return steps;
}
TEST(SeasonPluginsTest, EachDllTellsItsHostsFromTheExecutableName) {
  const test_support::Pages pages = test_support::SeasonPages();
  for (const auto& host : test_support::kHostNames) {
    SCOPED_TRACE(host.path);
    PluginRun a = Load("season_year_a.dll", host.path, "SEASON_START_YEAR 2015\n");
    EXPECT_TRUE(
        SameSteps(a.steps, ExpectedSteps(true, "2015", SeasonYearARows(host.kind), 2015, pages)));
    PluginRun b = Load("season_year_b.dll", host.path, "SEASON_START_YEAR 2015\n");
    EXPECT_TRUE(
        SameSteps(b.steps, ExpectedSteps(true, nullptr, SeasonYearBRows(host.kind), 2015, pages)));
  }
  // Without a module path neither DLL knows its host: it reads its file and
  // does nothing else.
  for (const char* dll : {"season_year_a.dll", "season_year_b.dll"}) {
    SCOPED_TRACE(dll);
    PluginRun run = Load(dll, "C:\\Games\\Colvane.exe", "SEASON_START_YEAR 2015\n", 1);
    EXPECT_TRUE(SameSteps(run.steps, {SettingsOpen(true)}));
  }
}

TEST(SeasonPluginsTest, YearFromTheSettingsFileOrTheDefault) {
  struct Year {
    const char* settings;  // nullptr: no file
    std::int32_t year;
    const char* shown;
  } years[] = {
      {nullptr, 2012, "2012"},
      {"SEASON_START_YEAR 2015\r\n", 2015, "2015"},
      {"SEASON_START_YEAR 0", 0, "0000"},
      {"# before\n  season_start_year\t-5 years\n", -5, "-005"},
  };
  struct Host {
    const char* dll;
    const char* exe_path;
    std::span<const oracle::Row> rows;
    bool message;
  } hosts[] = {
      {"season_year_a.dll", "C:\\Games\\Colvane.exe", oracle::kSeasonGameA, true},
      {"season_year_a.dll", "C:\\Editor\\EdColvane13.exe", oracle::kSeasonEditor, true},
      {"season_year_b.dll", "C:\\Games\\Colvane.exe", oracle::kSeasonGameB, false},
  };
  const test_support::Pages pages = test_support::SeasonPages();
  for (const auto& h : hosts) {
    for (const auto& y : years) {
      SCOPED_TRACE(std::string(h.dll) + " " + h.exe_path + " " + y.shown);
      const PluginRun run = Load(h.dll, h.exe_path, y.settings);
      EXPECT_TRUE(
          SameSteps(run.steps, ExpectedSteps(y.settings != nullptr, h.message ? y.shown : nullptr,
                                             h.rows, y.year, pages)));
    }
  }
}

// A few values spelled out, read back from host memory.
TEST(SeasonPluginsTest, NamedValuesInHostMemory) {
  struct Case {
    const char* dll;
    const char* exe_path;
    const char* settings;
    std::uint32_t address;
    std::int32_t value;
  } cases[] = {
      {"season_year_b.dll", "Colvane.exe", nullptr, 0x830DC2, 2013},
      {"season_year_b.dll", "Colvane.exe", nullptr, 0x82A19D, 2014},
      {"season_year_b.dll", "Colvane.exe", nullptr, 0xE5F02D, 2014},
      {"season_year_b.dll", "Colvane.exe", nullptr, 0xE5F10D, 2016},
      {"season_year_b.dll", "Colvane.exe", "SEASON_START_YEAR -5", 0xE5F10D, -1},
      {"season_year_b.dll", "Colvane.exe", "SEASON_START_YEAR 2147483647", 0x830DC2, INT32_MIN},
      {"season_year_a.dll", "Colvane.exe", nullptr, 0xF5B122, 2012},
      {"season_year_a.dll", "EdColvane13.exe", nullptr, 0x431AFE, 13},
      {"season_year_a.dll", "EdColvane13.exe", nullptr, 0x431B15, 313},
      {"season_year_a.dll", "EdColvane13.exe", nullptr, 0x4C4BA4, 212},
      {"season_year_a.dll", "EdColvane13.exe", nullptr, 0x429EB3, 99999999},
      {"season_year_a.dll", "EdColvane13.exe", nullptr, 0x429FDB, 2032},
      {"season_year_a.dll", "EdColvane13.exe", "SEASON_START_YEAR 0", 0x431AFE, -1999},
      {"season_year_a.dll", "EdColvane13.exe", "SEASON_START_YEAR 0", 0x429EB3, 99999999},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.dll) + " " + c.exe_path + " " + std::to_string(c.address));
    const PluginRun run = Load(c.dll, c.exe_path, c.settings);
    EXPECT_EQ(run.process->ReadDword(c.address), static_cast<std::uint32_t>(c.value));
  }
}

// A row whose page the process does not have is refused and skipped; every
// later row is still written.
TEST(SeasonPluginsTest, RowOnAMissingPageIsSkippedAndTheRestWritten) {
  struct Case {
    const char* dll;
    const char* exe_path;
    std::span<const oracle::Row> rows;
    std::uint32_t unmapped;
    bool message;
  } cases[] = {
      {"season_year_a.dll", "EdColvane13.exe", oracle::kSeasonEditor, 0x4C4BA4, true},
      {"season_year_a.dll", "EdColvane13.exe", oracle::kSeasonEditor, 0x64B8A5, true},
      {"season_year_a.dll", "Colvane.exe", oracle::kSeasonGameA, 0xF5B122, true},
      {"season_year_b.dll", "Colvane.exe", oracle::kSeasonGameB, 0x8355C5, false},
      {"season_year_b.dll", "Colvane.exe", oracle::kSeasonGameB, 0x830DC2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.dll) + " without the page of " + std::to_string(c.unmapped));
    const PluginRun run = Load(c.dll, c.exe_path, nullptr, 0, c.unmapped);
    test_support::Pages pages = test_support::SeasonPages();
    pages.erase(c.unmapped & ~(test_support::kPageSize - 1));
    EXPECT_TRUE(SameSteps(run.steps,
                          ExpectedSteps(false, c.message ? "2012" : nullptr, c.rows, 2012, pages)));
  }
}

}  // namespace
