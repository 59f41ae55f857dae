// The start routines of both season plug-ins against the simulated host: what
// each host gets shown and written, in which order.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "season_fixtures.h"
#include "season_settings.h"
#include "season_year_a.h"
#include "season_year_b.h"
#include "sim_host.h"

namespace {

using season_test::FixtureDir;
using sim::EventKind;

constexpr std::uint32_t kHostProtection = sim::kPageExecuteRead;

std::string Hex(std::uint32_t v) {
  char out[16];
  std::snprintf(out, sizeof out, "%08X", v);
  return out;
}

std::string Narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

std::string MessageStep(const std::string& text) {
  return "message A \"" + text + "\" \"ZERB COLVANE\"";
}

// What the plug-in did to the host, one line per platform call; the module
// path look-ups are left out.
std::vector<std::string> HostSteps() {
  std::vector<std::string> steps;
  for (const auto& e : sim::Events()) {
    switch (e.kind) {
      case EventKind::kLift:
        steps.push_back("lift " + Hex(e.address) + "+" + std::to_string(e.length) + " to " +
                        Hex(e.protection) + (e.ok ? " was " + Hex(e.previous) : " refused"));
        break;
      case EventKind::kStore: {
        std::string s = "store " + Hex(e.address);
        for (auto b : e.bytes) s += " " + Hex(b).substr(6);
        steps.push_back(s);
        break;
      }
      case EventKind::kRestore:
        steps.push_back("restore " + Hex(e.address) + "+" + std::to_string(e.length) + " to " +
                        Hex(e.protection));
        break;
      case EventKind::kMessage:
        steps.push_back(e.wide ? "message W"
                               : MessageStep(Narrow(e.text)) +
                                     (e.caption == u"ZERB COLVANE" ? "" : " caption?"));
        break;
      case EventKind::kModulePath:
        break;
    }
  }
  return steps;
}

// One protected dword write per row, in table order: lift, store, restore.
void AppendRowWrites(std::vector<std::string>& steps, std::span<const PatchSite> rows,
                     std::int32_t year, std::optional<HostAddress> unmapped = std::nullopt) {
  for (const auto& row : rows) {
    const std::string at = Hex(row.address);
    if (unmapped && row.address / sim::kPageSize == *unmapped / sim::kPageSize) {
      steps.push_back("lift " + at + "+4 to 00000040 refused");
      continue;
    }
    const auto v = static_cast<std::uint32_t>(year) + static_cast<std::uint32_t>(row.operand);
    const std::uint32_t value =
        row.rule == PatchRule::kConstant ? static_cast<std::uint32_t>(row.operand) : v;
    steps.push_back("lift " + at + "+4 to 00000040 was " + Hex(kHostProtection));
    std::string store = "store " + at;
    for (int i = 0; i < 4; ++i) store += " " + Hex((value >> (8 * i)) & 0xFF).substr(6);
    steps.push_back(store);
    steps.push_back("restore " + at + "+4 to " + Hex(kHostProtection));
  }
}

void MapRows(std::span<const PatchSite> rows, std::optional<HostAddress> except = std::nullopt) {
  for (const auto& row : rows)
    if (!except || row.address / sim::kPageSize != *except / sim::kPageSize)
      sim::MapPages(row.address, row.width, kHostProtection);
}

// Every page the plug-in touched has its protection back, and no store went
// into a page that was not writable at that moment.
void ExpectHostTidy(std::span<const PatchSite> rows) {
  EXPECT_EQ(sim::Violations(), 0);
  for (const auto& row : rows) {
    if (sim::IsMapped(row.address)) {
      EXPECT_EQ(sim::PageProtection(row.address), kHostProtection) << Hex(row.address);
    }
  }
}

enum class Host { kGame, kEditor, kNone };

struct HostCase {
  std::optional<std::u16string> path;  // nullopt: the module path is unobtainable
  Host a;                              // what season_year_a takes it for
  Host b;                              // what season_year_b takes it for
  int fail_module_path_from = 0;
};

const HostCase kHostCases[] = {
    {u"C:\\Games\\Colvane.exe", Host::kGame, Host::kGame},
    {u"COLVANE2016.EXE", Host::kGame, Host::kGame},
    {u"D:\\x\\.colvane.exe", Host::kGame, Host::kGame},
    {u"C:\\Games\\Colvane.Demo.exe", Host::kGame, Host::kGame},
    {u"C:\\Games\\EdColvane13.exe", Host::kEditor, Host::kNone},
    {u"EdColvane.exe", Host::kEditor, Host::kNone},
    {u"edcolvane13a.exe", Host::kEditor, Host::kNone},
    {u"XColvane.exe", Host::kNone, Host::kNone},
    {u"C:\\Colvane\\Launcher.exe", Host::kNone, Host::kNone},
    {u".EdColvane13.exe", Host::kNone, Host::kNone},
    {u"Colvan.exe", Host::kNone, Host::kNone},
    {std::nullopt, Host::kNone, Host::kNone},
    // The path is there for the game test and gone for the editor test.
    {u"C:\\Games\\EdColvane13.exe", Host::kNone, Host::kNone, 2},
};

void SetUpHost(const HostCase& c) {
  sim::Reset();
  MapRows(SeasonSitesGameA);
  MapRows(SeasonSitesGameB);
  MapRows(SeasonSitesEditor);
  sim::SetModulePath(c.path);
  sim::FailModulePathFromCall(c.fail_module_path_from);
}

class SeasonStartTest : public ::testing::Test {
 protected:
  void SetUp() override { SeasonStartYear = kDefaultSeasonStartYear; }
  void TearDown() override { SeasonStartYear = kDefaultSeasonStartYear; }
  FixtureDir dir_;
};

TEST_F(SeasonStartTest, YearAShowsTheDateOnceThenWritesTheHostsTable) {
  const std::string settings = dir_.Write("season.dat", "SEASON_START_YEAR 2015\n");
  for (const auto& c : kHostCases) {
    SCOPED_TRACE(c.path ? Narrow(*c.path) : "(no module path)");
    SetUpHost(c);
    SeasonStartYear = kDefaultSeasonStartYear;
    StartSeasonYearA(settings.c_str());

    std::vector<std::string> expected;
    if (c.a != Host::kNone) {
      expected.push_back(MessageStep("Start Date: 01.07.2015"));
      AppendRowWrites(expected,
                      c.a == Host::kGame ? std::span<const PatchSite>(SeasonSitesGameA)
                                         : std::span<const PatchSite>(SeasonSitesEditor),
                      2015);
    }
    EXPECT_EQ(HostSteps(), expected);
    EXPECT_EQ(SeasonStartYear, 2015);  // read in every host
    ExpectHostTidy(SeasonSitesEditor);
    ExpectHostTidy(SeasonSitesGameA);
  }
}

TEST_F(SeasonStartTest, YearBWritesElevenValuesInTheGameOnlyAndShowsNothing) {
  const std::string settings = dir_.Write("season.dat", "SEASON_START_YEAR 2015\n");
  for (const auto& c : kHostCases) {
    SCOPED_TRACE(c.path ? Narrow(*c.path) : "(no module path)");
    SetUpHost(c);
    SeasonStartYear = kDefaultSeasonStartYear;
    StartSeasonYearB(settings.c_str());

    std::vector<std::string> expected;
    if (c.b == Host::kGame) AppendRowWrites(expected, SeasonSitesGameB, 2015);
    EXPECT_EQ(HostSteps(), expected);
    EXPECT_EQ(SeasonStartYear, 2015);
    ExpectHostTidy(SeasonSitesGameB);
  }
}

struct YearCase {
  const char* settings;  // nullptr: no settings file
  std::int32_t year;
  const char* message;
};

const YearCase kYearCases[] = {
    {nullptr, 2012, "Start Date: 01.07.2012"},
    {"", 2012, "Start Date: 01.07.2012"},
    {"SEASON_START_YEAR 0\n", 0, "Start Date: 01.07.0000"},
    {"SEASON_START_YEAR -5\n", -5, "Start Date: 01.07.-005"},
    {"SEASON_START_YEAR 12345\n", 12345, "Start Date: 01.07.12345"},
    {"SEASON_START_YEAR 2147483647\n", INT32_MAX, "Start Date: 01.07.2147483647"},
};

TEST_F(SeasonStartTest, YearAInTheEditorForEachYear) {
  for (const auto& y : kYearCases) {
    SCOPED_TRACE(y.message);
    SetUpHost({u"C:\\Editor\\EdColvane13.exe", Host::kEditor, Host::kNone});
    SeasonStartYear = kDefaultSeasonStartYear;
    StartSeasonYearA(y.settings ? dir_.Write("season.dat", y.settings).c_str()
                                : dir_.Missing().c_str());
    std::vector<std::string> expected{MessageStep(y.message)};
    AppendRowWrites(expected, SeasonSitesEditor, y.year);
    EXPECT_EQ(HostSteps(), expected);
    EXPECT_EQ(sim::PeekDword(0x429EB3), 99999999u);  // whatever the year
  }
}

TEST_F(SeasonStartTest, NamedValuesLandInHostMemory) {
  struct Case {
    bool editor;
    const char* settings;
    HostAddress address;
    std::int32_t value;
  } cases[] = {
      {true, nullptr, 0x431AFE, 13},
      {true, nullptr, 0x431B15, 313},
      {true, nullptr, 0x4C4BA4, 212},
      {true, nullptr, 0x429FDB, 2032},
      {true, "SEASON_START_YEAR 0", 0x431AFE, -1999},
      {false, nullptr, 0xF5B122, 2012},
      {false, "SEASON_START_YEAR -5", 0xF5B122, -5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Hex(c.address));
    SetUpHost({c.editor ? u"EdColvane13.exe" : u"Colvane.exe", Host::kNone, Host::kNone});
    SeasonStartYear = kDefaultSeasonStartYear;
    StartSeasonYearA(c.settings ? dir_.Write("season.dat", c.settings).c_str()
                                : dir_.Missing().c_str());
    EXPECT_EQ(sim::PeekDword(c.address), static_cast<std::uint32_t>(c.value));
  }
  // The game path never touches an editor row, nor the editor path the game's.
  SetUpHost({u"Colvane.exe", Host::kNone, Host::kNone});
  StartSeasonYearA(dir_.Missing().c_str());
  for (const auto& row : SeasonSitesEditor) EXPECT_EQ(sim::PeekDword(row.address), 0xCCCCCCCCu);
  SetUpHost({u"EdColvane.exe", Host::kNone, Host::kNone});
  StartSeasonYearA(dir_.Missing().c_str());
  EXPECT_EQ(sim::PeekDword(0xF5B122), 0xCCCCCCCCu);
}

TEST_F(SeasonStartTest, YearBForEachYear) {
  for (const auto& y : kYearCases) {
    SCOPED_TRACE(y.message);
    SetUpHost({u"Colvane.exe", Host::kNone, Host::kGame});
    SeasonStartYear = kDefaultSeasonStartYear;
    StartSeasonYearB(y.settings ? dir_.Write("season.dat", y.settings).c_str()
                                : dir_.Missing().c_str());
    std::vector<std::string> expected;
    AppendRowWrites(expected, SeasonSitesGameB, y.year);
    EXPECT_EQ(HostSteps(), expected);
  }
  // The documented defaults, byte for byte in host memory.
  SetUpHost({u"Colvane.exe", Host::kNone, Host::kGame});
  SeasonStartYear = kDefaultSeasonStartYear;
  StartSeasonYearB(dir_.Missing().c_str());
  EXPECT_EQ(sim::PeekDword(0x830DC2), 2013u);
  for (std::size_t i = 1; i <= 9; ++i)
    EXPECT_EQ(sim::PeekDword(SeasonSitesGameB[i].address), 2014u);
  EXPECT_EQ(sim::PeekDword(0xE5F10D), 2016u);
}

// A row whose page the host does not have is refused and skipped; every later
// row is still written.
TEST_F(SeasonStartTest, UnmappedRowIsSkippedAndTheRestWritten) {
  struct Case {
    const char* name;
    std::u16string path;
    void (*start)(const char*);
    std::span<const PatchSite> rows;
    HostAddress unmapped;
    bool message;
  } cases[] = {
      {"editor, early row", u"EdColvane13.exe", StartSeasonYearA, SeasonSitesEditor, 0x4C4BA4,
       true},
      {"editor, row 93", u"EdColvane13.exe", StartSeasonYearA, SeasonSitesEditor, 0x64B8A5, true},
      {"game A, only row", u"Colvane.exe", StartSeasonYearA, SeasonSitesGameA, 0xF5B122, true},
      {"game B, row 9", u"Colvane.exe", StartSeasonYearB, SeasonSitesGameB, 0x8355C5, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Reset();
    MapRows(c.rows, c.unmapped);
    sim::SetModulePath(c.path);
    SeasonStartYear = kDefaultSeasonStartYear;
    c.start(dir_.Missing().c_str());
    std::vector<std::string> expected;
    if (c.message) expected.push_back(MessageStep("Start Date: 01.07.2012"));
    AppendRowWrites(expected, c.rows, 2012, c.unmapped);
    EXPECT_EQ(HostSteps(), expected);
    ExpectHostTidy(c.rows);
  }
}

}  // namespace
