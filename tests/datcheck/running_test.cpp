// datcheck --running's judging, over processes made up here: the modules are
// the real DLLs (identified by their version resource, as --install does),
// the memory a map filled from the oracle's rows as each plug-in leaves the
// game or the editor, then spoilt the ways a player's game can be. The
// reading of real processes is proven under Wine (tests/wine/running_wine_test.cpp).
#include "datcheck/running.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "datcheck/running_json.h"
#include "datcheck/running_text.h"
#include "datcheck/running_words.h"
#include "run_datcheck.h"
#include "support/json_reader.h"
#include "support/oracle.h"
#include "support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;

using datcheck::ProcessView;
using test_support::Json;
using test_support::ParseJson;

// The directory holding the built plug-in DLLs. The made-up modules point at these real files, and
// the text tests expect this path in each "from" clause.
const std::string kDllDir = PLUGIN_DLL_DIR;

// Where the made-up modules lie.
constexpr std::uint32_t kSeasonBBase = 0x10000000, kSeasonABase = 0x10100000,
                        kCharBase = 0x10200000, kNamesBase = 0x10300000, kOtherBase = 0x20000000,
                        kModuleSize = 0x20000;

// A sparse image of a process's memory. Only addresses present in the map can be read, so leaving
// a byte out (or erasing it) makes any read that covers it fail.
struct Memory {
  std::map<std::uint32_t, std::uint8_t> bytes;
  // Stores little-endian, the way the game keeps a dword: 2015 (0x7DF) becomes DF 07 00 00 at
  // address to address + 3.
  void Put32(std::uint32_t address, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[address + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
  // Writes a 5-byte E9 rel32 jump. The displacement counts from the end of the instruction, hence
  // target - site - 5.
  void Jump(std::uint32_t site, std::uint32_t target) {
    bytes[site] = 0xE9;
    Put32(site + 1, target - site - 5);
  }
};

struct Module {
  std::string path;
  std::uint32_t base;
};

// Builds what JudgeRunning would get from a real process. The executable itself comes first,
// followed by each given module at its base with kModuleSize.
ProcessView View(std::uint32_t pid, const std::string& exe, const std::vector<Module>& modules,
                 const Memory& memory) {
  ProcessView view;
  view.pid = pid;
  view.path = "C:\\Games\\Colvane\\" + exe;
  // The executable's own module spans 0x400000 for 16 MB, so game sites such as 0xEDBED0 are
  // attributed to it rather than to a plug-in.
  view.modules.push_back({view.path, 0x400000, 0x1000000});
  for (const Module& m : modules) view.modules.push_back({m.path, m.base, kModuleSize});
  // The lambda captures memory by value, so changes made to the Memory after View returns do not
  // reach the view.
  view.read = [memory](std::uint32_t address, std::size_t n, std::uint8_t* out) {
    for (std::size_t i = 0; i < n; ++i) {
      const auto at = memory.bytes.find(address + static_cast<std::uint32_t>(i));
      // A read succeeds only if every byte is present. When one is missing it returns false,
      // possibly after filling the bytes before it.
      if (at == memory.bytes.end()) return false;
      out[i] = at->second;
    }
    return true;
  };
  return view;
}

// Stores each row as the plug-in would for the given year. Fixed rows get n itself, and the others
// get year + n; for example, n = 1 with year 2015 stores 2016.
void SeasonRows(Memory& m, std::span<const oracle::Row> rows, std::int32_t year) {
  for (const oracle::Row& row : rows)
    m.Put32(row.address, row.value == oracle::Value::kFixed
                             ? static_cast<std::uint32_t>(row.n)
                             : static_cast<std::uint32_t>(year + row.n));
}

// The game as the four plug-ins leave it, for the season year 2015.
Memory RightGame() {
  Memory m;
  // Both builds' season rows are filled, so the same memory serves views that load build A, build
  // B, or both.
  SeasonRows(m, oracle::kSeasonGameB, 2015);
  SeasonRows(m, oracle::kSeasonGameA, 2015);
  for (const oracle::ByteRange& r : oracle::kCharClearedRanges)
    for (std::uint32_t a = r.first; a < r.end; ++a) m.bytes[a] = 0;
  // Rows that are not fixed hold addresses inside char_tables' module, 0x40 apart from kCharBase +
  // 0x3000. For example, n = 2 gives 0x10203080.
  for (const oracle::Row& row : oracle::kCharTableRows)
    m.Put32(row.address, row.value == oracle::Value::kFixed
                             ? static_cast<std::uint32_t>(row.n)
                             : kCharBase + 0x3000 + 0x40 * static_cast<std::uint32_t>(row.n));
  // The routine sites jump into the loaded plug-ins. If a jump led anywhere else, the judge would
  // report hook_elsewhere, as in the cases below.
  m.Jump(oracle::kCharTableLengthSite, kCharBase + 0x1230);
  m.Jump(oracle::kGameReserve.site, kNamesBase + 0x1000);
  return m;
}

const Module kSeasonB{kDllDir + "/season_year_b.dll", kSeasonBBase};
const Module kSeasonA{kDllDir + "/season_year_a.dll", kSeasonABase};
const Module kChar{kDllDir + "/char_tables.dll", kCharBase};
const Module kNames{kDllDir + "/reserve_names.dll", kNamesBase};
// Lies outside kDllDir and is not one of the plug-ins. It serves as the foreign target of a jump
// and as a module the judge must not claim.
const Module kOther{"C:\\Games\\Colvane\\other.dll", kOtherBase};

// held counts the places that hold what the plug-in writes, out of places. The year is the one
// those values were found to hold.
struct PluginExpected {
  std::string plugin, state;
  int year;  // 0: none
  int held, places;
};

// A table row for the parameterized test. Plug-ins are expected in the order their modules appear
// in the view.
struct Case {
  std::string name;
  std::vector<ProcessView> processes;
  std::vector<std::vector<PluginExpected>> plugins;  // per process
  std::vector<std::string> warnings;                 // codes, worst first
  int exit;
};

// Makes gtest print a failing case by its name instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::vector<Case> Cases() {
  std::vector<Case> cases;
  // Only build B is loaded, so build A's rows in memory are not judged. Every place holds, there
  // are no warnings, and the exit status is 0.
  cases.push_back({"RightGame",
                   {View(7, "Colvane.exe", {kSeasonB, kChar, kNames}, RightGame())},
                   {{{"season_year_b", "in_place", 2015, 11, 11},
                     {"char_tables", "in_place", 0, 18, 18},
                     {"reserve_names", "in_place", 0, 1, 1}}},
                   {},
                   0});
  // Each DLL is in place on its own, but having both loaded is itself a warning, which is enough
  // for exit 1.
  cases.push_back(
      {"BothSeasonDlls",
       {View(7, "Colvane.exe", {kSeasonA, kSeasonB}, RightGame())},
       {{{"season_year_a", "in_place", 2015, 1, 1}, {"season_year_b", "in_place", 2015, 11, 11}}},
       {"both_season_dlls"},
       1});
  {
    Memory m = RightGame();
    m.Put32(0x82A19D, 0);  // row 2 of build B's table, changed behind the plug-in's back
    // One of the 11 rows now holds 0, so 10 still hold 2015 and the state becomes values_not_ours.
    cases.push_back({"OneValueChanged",
                     {View(7, "Colvane.exe", {kSeasonB}, m)},
                     {{{"season_year_b", "values_not_ours", 2015, 10, 11}}},
                     {"values_not_ours"},
                     1});
  }
  {
    Memory m = RightGame();
    // With every row overwritten by the same junk, no year can be read back. The expected year is
    // therefore 0 (null in the JSON), with 0 places held.
    for (const oracle::Row& row : oracle::kSeasonGameB) m.Put32(row.address, 0x90909090);
    cases.push_back({"NoYear",
                     {View(7, "Colvane.exe", {kSeasonB}, m)},
                     {{{"season_year_b", "values_not_ours", 0, 0, 11}}},
                     {"values_not_ours"},
                     1});
  }
  {
    Memory m = RightGame();
    // The jump is still there but leads into other.dll, which is loaded in the view so the target
    // can be named.
    m.Jump(oracle::kGameReserve.site, kOtherBase + 0x500);
    cases.push_back({"HookElsewhere",
                     {View(7, "Colvane.exe", {kNames, kOther}, m)},
                     {{{"reserve_names", "hook_elsewhere", 0, 0, 1}}},
                     {"hook_elsewhere"},
                     1});
  }
  {
    Memory m = RightGame();
    m.bytes[oracle::kGameReserve.site] = 0x55;  // the routine's own first byte
    // Without an E9 at the site there is no jump to follow at all, which is a different state from
    // hook_elsewhere.
    cases.push_back({"NotHooked",
                     {View(7, "Colvane.exe", {kNames}, m)},
                     {{{"reserve_names", "not_hooked", 0, 0, 1}}},
                     {"not_hooked"},
                     1});
  }
  {
    Memory m = RightGame();
    m.bytes.erase(0x24CFBF4);  // a cleared byte that cannot be read
    // The single unreadable byte takes one place out of the held count (17 of 18) and turns the
    // state into not_read.
    cases.push_back({"PlaceNotRead",
                     {View(7, "Colvane.exe", {kChar}, m)},
                     {{{"char_tables", "not_read", 0, 17, 18}}},
                     {"not_read"},
                     1});
  }
  // With no plug-in module among those listed, the program is still reported, but with an empty
  // plug-in list and the none_of_ours warning.
  cases.push_back({"NoneOfOurs",
                   {View(7, "COLVANE2016.EXE", {kOther}, RightGame())},
                   {{}},
                   {"none_of_ours"},
                   1});
  {
    // A process whose opening was refused, with Windows error 5. It has no modules and no read
    // function, yet it still gets a program entry and a not_read warning.
    ProcessView refused;
    refused.pid = 9;
    refused.path = "Colvane.exe";
    refused.error = datcheck::ProcessError{datcheck::ProcessStep::kOpen,
                                           datcheck::ProcessErrorKind::kAccessDenied, 5};
    cases.push_back({"MayNotBeRead", {refused}, {{}}, {"not_read"}, 1});
  }
  {
    // The second copy's jump leads into the first: the plug-in is twice there
    // and only one of the two hooked the routine.
    Module second{kDllDir + "/reserve_names.dll", kOtherBase};
    // Both copies are reported. The warnings list the duplicate first and the stray hook second,
    // the order the case expects.
    cases.push_back(
        {"SamePluginTwice",
         {View(7, "Colvane.exe", {kNames, second}, RightGame())},
         {{{"reserve_names", "in_place", 0, 1, 1}, {"reserve_names", "hook_elsewhere", 0, 0, 1}}},
         {"same_plugin_twice", "hook_elsewhere"},
         1});
  }
  {
    Memory m;
    // The editor's season rows for 2013, and the editor's reserve site jumping into reserve_names.
    // Build B finds nothing to do here and reports 0 of 0 with no year.
    SeasonRows(m, oracle::kSeasonEditor, 2013);
    m.Jump(oracle::kEditor13Reserve.site, kNamesBase + 0x2000);
    cases.push_back({"Editor13",
                     {View(8, "EdColvane13.exe", {kSeasonA, kSeasonB, kNames}, m)},
                     {{{"season_year_a", "in_place", 2013, 96, 96},
                       {"season_year_b", "does_nothing_here", 0, 0, 0},
                       {"reserve_names", "in_place", 0, 1, 1}}},
                     {},
                     0});
  }
  // No processes means no programs and no warnings, and that counts as success: exit 0.
  cases.push_back({"NothingRunning", {}, {}, {}, 0});
  return cases;
}

class RunningTable : public ::testing::TestWithParam<Case> {};

TEST_P(RunningTable, PluginsWarningsAndExitStatus) {
  const Case& c = GetParam();
  // Each case is checked through the JSON form, so the test also covers JsonRunning's field names
  // and nesting.
  const datcheck::RunningReport report = datcheck::JudgeRunning(c.processes);
  Json j;
  // On a parse failure, the raw JSON is printed to show what was produced.
  ASSERT_TRUE(ParseJson(datcheck::JsonRunning(report), &j)) << datcheck::JsonRunning(report);
  EXPECT_EQ(j["exit"].number, c.exit);
  // The exit status in the JSON and the one from ExitStatus must agree with each other as well as
  // with the case.
  EXPECT_EQ(datcheck::ExitStatus(report), c.exit);
  // One program entry per process, in the same order as the processes were given.
  ASSERT_EQ(j["programs"].items.size(), c.plugins.size());
  for (std::size_t p = 0; p < c.plugins.size(); ++p) {
    const Json& program = j["programs"].items[p];
    ASSERT_EQ(program["plugins"].items.size(), c.plugins[p].size());
    for (std::size_t i = 0; i < c.plugins[p].size(); ++i) {
      const PluginExpected& want = c.plugins[p][i];
      const Json& got = program["plugins"].items[i];
      SCOPED_TRACE(want.plugin);
      EXPECT_EQ(got["plugin"].string, want.plugin);
      // The version is taken from the DLL's version resource, so every real plug-in built here
      // must carry PROJECT_VERSION.
      EXPECT_EQ(got["version"].string, PROJECT_VERSION);
      EXPECT_EQ(got["state"].string, want.state);
      // A year of 0 in the table stands for a JSON null, not for the number 0.
      if (want.year == 0)
        EXPECT_EQ(got["year"].type, Json::Type::kNull);
      else
        EXPECT_EQ(got["year"].number, want.year);
      EXPECT_EQ(got["held"].number, want.held);
      EXPECT_EQ(got["places"].number, want.places);
    }
  }
  std::vector<std::string> codes;
  for (const Json& w : j["warnings"].items) codes.push_back(w["code"].string);
  // The codes are compared as an ordered list, which checks both the warnings' order and any
  // duplicates.
  EXPECT_EQ(codes, c.warnings);
}

// Test names come from Case::name, so each name must be unique and contain only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Processes, RunningTable, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

// What a player reads for a right game and for one whose plug-ins are not
// all in place.
TEST(RunningText, RightAndWrongGame) {
  const std::string v = PROJECT_VERSION;
  EXPECT_EQ(datcheck::TextRunning(
                datcheck::JudgeRunning({View(7, "Colvane.exe", {kSeasonB, kNames}, RightGame())})),
            "Running: 1 game or editor (datcheck only read them; it changed nothing)\n"
            "\n"
            "Colvane.exe, process 7 (the game): C:\\Games\\Colvane\\Colvane.exe\n"
            "  season_year_b " +
                v + " from " + kDllDir +
                ": loaded, 11 of 11 values hold 2015\n"
                "  reserve_names " +
                v + " from " + kDllDir +
                ": loaded, the jump at 0x00EDBED0 leads into it\n"
                "\n"
                "No warnings.\n");

  // A game with several faults at once, used to check the detail lines and warnings that the text
  // adds for each.
  Memory m = RightGame();
  m.Put32(0x82A19D, 0);
  m.Jump(oracle::kGameReserve.site, kOtherBase + 0x500);
  const std::string text = datcheck::TextRunning(
      datcheck::JudgeRunning({View(7, "Colvane.exe", {kSeasonA, kSeasonB, kNames, kOther}, m)}));
  EXPECT_NE(text.find("  season_year_b " + v + " from " + kDllDir +
                      ": loaded, 10 of 11 values hold 2015; the others do not hold our values\n"
                      "      0x0082A19D  holds 00 00 00 00\n"),
            std::string::npos)
      << text;
  // The bytes shown are the jump that Memory::Jump wrote: 0x20000500 - 0xEDBED0 - 5 = 0x1F12462B,
  // which is stored little-endian as 2b 46 12 1f after the e9.
  EXPECT_NE(text.find(": loaded, the jump at 0x00EDBED0 leads to 0x20000500 in other.dll\n"
                      "      0x00EDBED0  holds e9 2b 46 12 1f, leads to 0x20000500 in other.dll\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Warnings:\n"
                      "  ! Colvane.exe (process 7) has both season plug-ins loaded:"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("  ! Colvane.exe (process 7), season_year_b: not what the plug-in writes at\n"
                      "    0x0082A19D: something changed it"),
            std::string::npos)
      << text;
}

// The values hold the year the plug-in read when the game started; a
// season.dat beside the game that says another now is named.
TEST(RunningText, SeasonFileSaysAnotherYearNow) {
  // season.dat is placed in a plugins folder beside the made-up executable's path, where the judge
  // looks for it.
  test_support::ScratchDirectory dir;
  fs::create_directories(dir.path() / "plugins");
  std::ofstream(dir.path() / "plugins" / "season.dat") << "SEASON_START_YEAR 2016\n";
  ProcessView view = View(7, "Colvane.exe", {kSeasonB}, RightGame());
  // The view's path is moved into the scratch folder so that its plugins folder is the one found.
  view.path = (dir.path() / "Colvane.exe").string();
  const datcheck::RunningReport report = datcheck::JudgeRunning({view});
  ASSERT_EQ(report.programs.size(), 1u);
  ASSERT_EQ(report.programs[0].plugins.size(), 1u);
  EXPECT_EQ(report.programs[0].plugins[0].summary,
            "loaded, 11 of 11 values hold 2015; " +
                (dir.path() / "plugins" / "season.dat").string() +
                " says 2016 now (the plug-in read its year when the game started, from the "
                "folder it runs in)");
  // A settings file that names another year only adds a note. It is not a warning, so the exit
  // status stays 0.
  EXPECT_EQ(datcheck::ExitStatus(report), 0);
}

TEST(RunningText, NothingRunningSuggestsInstall) {
  EXPECT_EQ(datcheck::TextRunning(datcheck::JudgeRunning({})),
            "No game or editor is running.\n"
            "Start the game and run datcheck --running again; to check the installation\n"
            "without the game, run datcheck --install.\n");
}

// What datcheck.exe says when Windows refuses a step: the common errors in a
// player's words, the others by their number.
TEST(RunningWords, WhyAProcessWasNotRead) {
  using datcheck::ProcessErrorKind;
  using datcheck::ProcessStep;
  // Each step and kind of failure is paired with the text a player sees. Listing the processes
  // reports even access denied by its number.
  const struct {
    datcheck::ProcessError error;
    const char* text;
  } cases[] = {
      {{ProcessStep::kOpen, ProcessErrorKind::kAccessDenied, 5},
       "access denied (it runs as another user, or as administrator)"},
      {{ProcessStep::kOpen, ProcessErrorKind::kEnded, 87}, "it ended before it could be read"},
      {{ProcessStep::kOpen, ProcessErrorKind::kOther, 1450}, "Windows error 1450"},
      {{ProcessStep::kListModules, ProcessErrorKind::kAccessDenied, 5},
       "its modules cannot be listed (access denied (it runs as another user, or as "
       "administrator))"},
      {{ProcessStep::kListModules, ProcessErrorKind::kOther, 299},
       "its modules cannot be listed (Windows error 299)"},
      {{ProcessStep::kListProcesses, ProcessErrorKind::kAccessDenied, 5},
       "the running processes cannot be listed (Windows error 5)"},
  };
  for (const auto& c : cases) EXPECT_EQ(datcheck::ProcessErrorText(c.error), c.text);
}

// Natively there is no Windows process to read: the refusal, exit 2.
TEST(RunningNative, NeedsWindows) {
  // Without Windows, --running refuses with exit 2 and explains why on stderr.
  const auto text = datcheck_test::RunDatcheck({"--running"});
  EXPECT_EQ(text.status, 2);
  EXPECT_NE(text.err.find("--running reads the running game's memory, which needs Windows"),
            std::string::npos)
      << text.err;
  // With --json, the refusal comes as JSON on stdout and carries the same exit status and an error
  // string.
  const auto json = datcheck_test::RunDatcheck({"--running", "--json"});
  EXPECT_EQ(json.status, 2);
  Json j;
  ASSERT_TRUE(ParseJson(json.out, &j)) << json.out;
  EXPECT_EQ(j["exit"].number, 2);
  EXPECT_NE(j["error"].string.find("needs Windows"), std::string::npos);
  // An extra argument, or --running combined with --install, also ends with exit 2.
  EXPECT_EQ(datcheck_test::RunDatcheck({"--running", "game"}).status, 2);
  EXPECT_EQ(datcheck_test::RunDatcheck({"--running", "--install"}).status, 2);
}

}  // namespace
