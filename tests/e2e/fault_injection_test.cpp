// What the platform and a player's plugins\ folder can do to the host through
// the real DLLs in the emulated Windows process: every protection lift of
// every plug-in refused in turn, the module path failing, and hostile
// settings files. None of it may crash the host, store where a plug-in has no
// site, or keep the other sites from being written.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "common/text.h"
#include "hostsim/hostsim.h"
#include "support/expected_writes.h"
#include "support/host_bytes.h"
#include "support/oracle.h"
#include "support/plugin_run.h"
#include "support/scratch_directory.h"

namespace {

using test_support::Junk;

using hostsim::Event;
using hostsim::EventType;
using hostsim::Process;
using test_support::PluginRun;
using test_support::SameSteps;
using test_support::Writes;

constexpr std::uint8_t kFill = 0xCC;
constexpr char kSeasonFile[] = "plugins\\season.dat";
constexpr char kNamesFile[] = "plugins\\reservenames.dat";

// A club object of the host, and where the game keeps its name.
constexpr std::uint32_t kClub = 0x10000000;
constexpr std::uint32_t kClubName = kClub + 0x800;

// A plug-in in one host: the settings file it reads (nullptr: none), the
// host pages it needs, and what its load writes, from the oracle. The
// addresses of the plug-in's own tables and routines only the load decides,
// so the writes are built once the load has shown them.
struct Target {
  std::string name;
  const char* dll;
  const char* exe;
  const char* settings;
  test_support::Pages pages;
  std::function<Writes(const PluginRun&)> writes;
};

void PrintTo(const Target& t, std::ostream* os) { *os << t.name; }

std::function<Writes(const PluginRun&)> SeasonWrites(std::span<const oracle::Row> rows) {
  return [rows](const PluginRun&) { return test_support::RowWrites(rows, oracle::kDefaultYear); };
}

std::function<Writes(const PluginRun&)> HookWrites(std::uint32_t site) {
  return [site](const PluginRun& run) {
    return test_support::JumpHookWrites(site, test_support::HookTargetInDll(run, site));
  };
}

// The tables' addresses are the load's (char_tables_e2e_test checks what
// lies there).
Writes CharTablesWrites(const PluginRun& run) {
  return test_support::CharTablesWrites(
      test_support::CharTableAddressesGiven(run),
      test_support::HookTargetInDll(run, oracle::kCharTableLengthSite));
}

test_support::Pages NamesPages() {
  test_support::Pages pages = test_support::ReserveNamesPages();
  test_support::AddPages(pages, kClub, 0x1000, common::kPageReadWrite);
  return pages;
}

const std::vector<Target>& Targets() {
  static const std::vector<Target> targets = {
      {"SeasonB_Game", "season_year_b.dll", "C:\\Games\\Colvane.exe", kSeasonFile,
       test_support::SeasonPages(), SeasonWrites(oracle::kSeasonGameB)},
      {"SeasonA_Game", "season_year_a.dll", "C:\\Games\\Colvane.exe", kSeasonFile,
       test_support::SeasonPages(), SeasonWrites(oracle::kSeasonGameA)},
      {"SeasonA_Editor", "season_year_a.dll", "C:\\Editor\\EdColvane13.exe", kSeasonFile,
       test_support::SeasonPages(), SeasonWrites(oracle::kSeasonEditor)},
      {"CharTables_Game", "char_tables.dll", "C:\\Games\\Colvane.exe", nullptr,
       test_support::CharTablesPages(), CharTablesWrites},
      {"ReserveNames_Game", "reserve_names.dll", "C:\\Games\\Colvane.exe", kNamesFile, NamesPages(),
       HookWrites(oracle::kGameReserve.site)},
      {"ReserveNames_Editor13", "reserve_names.dll", "C:\\Editor\\EdColvane13.exe", kNamesFile,
       NamesPages(), HookWrites(oracle::kEditor13Reserve.site)},
      {"ReserveNames_EditorOther", "reserve_names.dll", "C:\\Editor\\EdColvane14.exe", kNamesFile,
       NamesPages(), HookWrites(oracle::kEditorOtherReserve.site)},
  };
  return targets;
}

const Target& TargetNamed(const std::string& name) {
  for (const Target& t : Targets())
    if (t.name == name) return t;
  throw std::invalid_argument(name);
}

std::string TargetName(const ::testing::TestParamInfo<Target>& info) { return info.param.name; }

// The host's memory, page by page, for comparing before and after.
using Snapshot = std::map<std::uint32_t, std::vector<std::uint8_t>>;

Snapshot TakeSnapshot(const Process& p, const test_support::Pages& pages) {
  Snapshot s;
  for (const auto& [page, protection] : pages)
    s[page] = p.ReadMemory(page, test_support::kPageSize);
  return s;
}

std::vector<std::uint8_t> BytesAt(const Snapshot& s, std::uint32_t address, std::uint32_t n) {
  for (const auto& [base, bytes] : s)
    if (address >= base && address - base + n <= bytes.size())
      return {bytes.begin() + (address - base), bytes.begin() + (address - base + n)};
  ADD_FAILURE() << "no snapshot of " << common::Hex8(address);
  return {};
}

// The memory before with the writes made, but the one numbered skipped.
Snapshot Written(Snapshot memory, const Writes& writes, std::size_t skipped) {
  for (std::size_t i = 0; i < writes.size(); ++i) {
    if (i == skipped) continue;
    for (std::uint32_t b = 0; b < writes[i].bytes.size(); ++b) {
      const std::uint32_t a = writes[i].address + b;
      memory[a & ~(test_support::kPageSize - 1)][a & (test_support::kPageSize - 1)] =
          writes[i].bytes[b];
    }
  }
  return memory;
}

// The addresses at which two snapshots differ, the first few of them; "" when equal.
std::string Differences(const Snapshot& got, const Snapshot& expected) {
  std::string out;
  int shown = 0;
  for (const auto& [base, bytes] : got) {
    const std::vector<std::uint8_t>& want = expected.at(base);
    for (std::size_t i = 0; i < bytes.size() && shown < 8; ++i) {
      if (bytes[i] == want[i]) continue;
      out += common::Hex8(base + static_cast<std::uint32_t>(i)) + " ";
      ++shown;
    }
  }
  return out;
}

// One load of a target's DLL into a fresh process, with the host's memory
// before and after.
struct TargetRun {
  PluginRun run;
  Snapshot before, after;
};

TargetRun Load(const Target& t, hostsim::Config config,
               const std::function<void(Process&)>& prepare = {}) {
  TargetRun out;
  test_support::PluginLoad load;
  load.dll = t.dll;
  load.config = config;
  load.config.exe_path = t.exe;
  load.pages = t.pages;
  load.prepare = [&](Process& p) {
    if (prepare) prepare(p);
    out.before = TakeSnapshot(p, t.pages);
  };
  out.run = test_support::RunPlugin(load);
  out.after = TakeSnapshot(*out.run.process, t.pages);
  test_support::ExpectCleanLoad(out.run, t.pages);
  return out;
}

// ---- Refused lifts ----

// A full load writes what the oracle says, each write under its own lift.
Writes ExpectFullLoad(const Target& t, const TargetRun& full) {
  const Writes writes = t.writes(full.run);
  EXPECT_TRUE(SameSteps(full.run.host_steps, test_support::WriteSteps(writes, t.pages)));
  EXPECT_EQ(Differences(full.after, Written(full.before, writes, test_support::kNoRefusal)), "");
  return writes;
}

class RefusedLiftTest : public ::testing::TestWithParam<Target> {};

TEST_P(RefusedLiftTest, EachSiteAloneStaysAsItWasAndEveryOtherIsWritten) {
  const Target& t = GetParam();
  const TargetRun full = Load(t, {});
  const Writes writes = ExpectFullLoad(t, full);
  ASSERT_FALSE(::testing::Test::HasFailure());

  for (std::size_t i = 0; i < writes.size(); ++i) {
    const test_support::ExpectedWrite& refused = writes[i];
    const auto width = static_cast<std::uint32_t>(refused.bytes.size());
    SCOPED_TRACE("refused: write " + std::to_string(i + 1) + " at " +
                 common::Hex8(refused.address));
    hostsim::Config config;
    config.protect_refused = {{refused.address, width}};
    const TargetRun run = Load(t, config);
    EXPECT_TRUE(SameSteps(run.run.host_steps, test_support::WriteSteps(writes, t.pages, i)));
    EXPECT_EQ(run.run.other_steps, full.run.other_steps);
    // The refused site keeps what the host had there; every other byte is as
    // the writes leave it.
    EXPECT_EQ(Differences(run.after, Written(run.before, writes, i)), "");
    EXPECT_EQ(BytesAt(run.after, refused.address, width), std::vector<std::uint8_t>(width, kFill));
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, RefusedLiftTest, ::testing::ValuesIn(Targets()), TargetName);

// A few writes spelled out as bytes, a check on the oracle's own arithmetic:
// the full load writes these bytes there (2012 without a settings file), and
// each target makes the number of writes its host needs.
TEST(SiteListTest, NamedAddressesAndTableSizes) {
  const struct {
    const char* target;
    std::uint32_t address;
    std::vector<std::uint8_t> bytes;
  } named[] = {
      {"SeasonB_Game", 0x830DC2, {0xDD, 0x07, 0x00, 0x00}},      // 2013
      {"SeasonB_Game", 0xE5F10D, {0xE0, 0x07, 0x00, 0x00}},      // 2016
      {"SeasonA_Game", 0xF5B122, {0xDC, 0x07, 0x00, 0x00}},      // 2012
      {"SeasonA_Editor", 0x429EB3, {0xFF, 0xE0, 0xF5, 0x05}},    // 99999999
      {"SeasonA_Editor", 0x4C4BA4, {0xD4, 0x00, 0x00, 0x00}},    // 212
      {"SeasonA_Editor", 0x429FDB, {0xF0, 0x07, 0x00, 0x00}},    // 2032
      {"CharTables_Game", 0x24A3774, {0x00}},                    // first cleared byte
      {"CharTables_Game", 0x24CFBFD, {0x00}},                    // last cleared byte
      {"CharTables_Game", 0x1177532, {0x0A, 0x00, 0x00, 0x00}},  // 10
      {"CharTables_Game", 0x117754A, {0x34, 0x00, 0x00, 0x00}},  // 52
      {"CharTables_Game", 0x11775F0, {0xE9}},                    // the hook's opcode
      {"ReserveNames_Game", 0xEDBED0, {0xE9}},                   // the hooks' opcodes
      {"ReserveNames_Editor13", 0x4C4110, {0xE9}},
      {"ReserveNames_EditorOther", 0x4C5630, {0xE9}},
  };
  std::map<std::string, TargetRun> runs;
  for (const auto& n : named) {
    SCOPED_TRACE(std::string(n.target) + " " + common::Hex8(n.address));
    const Target& t = TargetNamed(n.target);
    if (!runs.count(n.target)) runs.emplace(n.target, Load(t, {}));
    const TargetRun& run = runs.at(n.target);
    bool listed = false;
    for (const auto& w : t.writes(run.run)) listed |= w.address == n.address && w.bytes == n.bytes;
    EXPECT_TRUE(listed);
    EXPECT_EQ(BytesAt(run.after, n.address, static_cast<std::uint32_t>(n.bytes.size())), n.bytes);
  }
  const std::map<std::string, std::size_t> writes = {
      {"SeasonB_Game", 11},           {"SeasonA_Game", 1},      {"SeasonA_Editor", 96},
      {"CharTables_Game", 62},        {"ReserveNames_Game", 2}, {"ReserveNames_Editor13", 2},
      {"ReserveNames_EditorOther", 2}};
  for (const auto& [name, n] : writes) {
    const Target& t = TargetNamed(name);
    if (!runs.count(name)) runs.emplace(name, Load(t, {}));
    EXPECT_EQ(t.writes(runs.at(name).run).size(), n) << name;
  }
}

// ---- The module path ----

enum class Outcome {
  kAll,      // as if nothing had failed
  kNothing,  // the host left as it was, nothing shown
  kNotice,   // the host left as it was, the unknown-editor notice shown
};

// GetModuleFileNameW is asked once per host test: the game test, then (not
// the game) the editor test, then in reserve_names' editor the executable's
// name and the version suffix. A failed request makes its test false.
TEST(ModulePathTest, FailingOnTheFirstSecondOrThirdRequest) {
  constexpr Outcome A = Outcome::kAll, N = Outcome::kNothing, M = Outcome::kNotice;
  const struct {
    const char* target;
    Outcome alone[3];  // only request 1, 2 or 3 fails
    Outcome from[3];   // request 1, 2 or 3 and every one after it fail
  } cases[] = {
      {"SeasonB_Game", {N, A, A}, {N, A, A}},
      {"SeasonA_Game", {N, A, A}, {N, A, A}},  // not the game, then not the editor
      {"SeasonA_Editor", {A, N, A}, {N, N, A}},
      {"CharTables_Game", {N, A, A}, {N, A, A}},
      {"ReserveNames_Game", {N, A, A}, {N, A, A}},
      // The executable's name serves only the notice, which the version's
      // failure brings.
      {"ReserveNames_Editor13", {A, N, A}, {N, N, M}},
      {"ReserveNames_EditorOther", {A, N, A}, {N, N, M}},
  };
  for (const auto& c : cases) {
    const Target& t = TargetNamed(c.target);
    const TargetRun full = Load(t, {});
    ExpectFullLoad(t, full);
    for (int failing = 1; failing <= 3; ++failing) {
      for (const bool and_later : {false, true}) {
        SCOPED_TRACE(std::string(c.target) + ": request " + std::to_string(failing) +
                     (and_later ? " and later" : " alone") + " fails");
        const Outcome outcome = (and_later ? c.from : c.alone)[failing - 1];
        hostsim::Config config;
        if (and_later)
          config.module_path_fails_from = failing;
        else
          config.module_path_failing_calls = {failing};
        const TargetRun run = Load(t, config);
        const auto messages = run.run.process->EventsOf(EventType::kMessage);
        switch (outcome) {
          case Outcome::kAll:
            EXPECT_EQ(run.run.host_steps, full.run.host_steps);
            EXPECT_EQ(run.run.other_steps, full.run.other_steps);
            EXPECT_EQ(Differences(run.after, full.after), "");
            break;
          case Outcome::kNothing:
          case Outcome::kNotice:
            EXPECT_TRUE(SameSteps(run.run.host_steps, {}));
            EXPECT_EQ(Differences(run.after, run.before), "");
            if (outcome == Outcome::kNothing) {
              EXPECT_TRUE(messages.empty());
            } else {
              EXPECT_EQ(messages.size(), 1u);
              if (!messages.empty()) {
                EXPECT_EQ(messages[0].text, "Unknown Editor version: ");
              }
            }
            break;
        }
      }
    }
  }
}

// ---- Hostile settings files ----

struct HostileFile {
  const char* name;
  std::string bytes;
  bool directory;  // a directory stands where the file should be
  // A DLL reads its file before it looks at the host, so one host per DLL
  // shows all there is for the slowest file.
  bool every_host = true;
};

void PrintTo(const HostileFile& f, std::ostream* os) { *os << f.name; }

const HostileFile kHostileFiles[] = {
    {"Empty", "", false},
    {"BinaryJunk", Junk(64 * 1024), false},
    // One line with no line feed: the start of an entry or key line, then
    // 5 MB that never completes it.
    {"FiveMegabyteLine", "COUNTRY 14 SEASON_START_YEAR " + std::string(5 << 20, 'x'), false, false},
    {"NulBytes",
     std::string(64, '\0') + "SEASON_START_YEAR 1999\n" + std::string(3, '\0') +
         "COUNTRY 14 \"%s B\"\n\0",
     false},
    {"InvalidUtf8FirstByte",
     "\xFF"
     "SEASON_START_YEAR 1999\nCOUNTRY 14 \"%s B\"\n",
     false},
    {"Directory", "", true},
};

// The hooked routine called as the host calls it, with a club named Club
// whose team and country have no entry: the fallback name must come back.
void ExpectFallbackName(Process& p, const Target& t) {
  constexpr std::uint32_t kTeam = 0x3F1, kCountry = 14;
  const std::vector<std::uint8_t> club_name = {'C', 0, 'l', 0, 'u', 0, 'b', 0, 0, 0};
  std::uint32_t site, argument, buffer;
  std::vector<test_support::ExpectedWrite> writable;  // the ranges it may store into
  if (t.name == "ReserveNames_Game") {
    const oracle::GameReserveFacts& game = oracle::kGameReserve;
    site = game.site;
    p.WriteDword(kClub + game.team_offset, kTeam);
    p.WriteMemory(kClub + game.country_offset, std::vector<std::uint8_t>{kCountry});
    p.WriteMemory(kClubName, club_name);
    p.WriteDword(game.flag, 0);
    argument = kClubName;
    buffer = game.buffers[1];  // the flag goes from 0 to 1
    writable = {{buffer, std::vector<std::uint8_t>(2 * oracle::kGameReserveBufferUnits)},
                {game.flag, std::vector<std::uint8_t>(4)}};
  } else {
    const oracle::EditorReserveFacts& editor =
        t.name == "ReserveNames_Editor13" ? oracle::kEditor13Reserve : oracle::kEditorOtherReserve;
    site = editor.site;
    p.PlaceConstantRoutine(editor.team_routine, kTeam);
    p.PlaceConstantRoutine(editor.country_routine, kCountry);
    argument = 1;
    p.WriteMemory(kClub + oracle::kEditorNameSlotsOffset + oracle::kEditorNameSlotBytes * argument,
                  club_name);
    p.WriteDword(editor.counter, 0);
    buffer = editor.buffers[0];  // the counter's old value, 0
    writable = {{buffer, std::vector<std::uint8_t>(2 * oracle::kEditorReserveBufferUnits)},
                {editor.counter, std::vector<std::uint8_t>(4)}};
  }
  p.ClearEvents();
  const hostsim::CallResult r = p.CallThiscall(site, kClub, {argument});
  ASSERT_TRUE(r.ok()) << r.Problem();
  EXPECT_EQ(r.eax, buffer);
  EXPECT_EQ(p.ReadWideString(buffer), "Club Res");
  EXPECT_TRUE(p.Violations().empty());
  for (const Event& w : p.EventsOf(EventType::kWrite)) {
    bool inside = false;
    for (const auto& g : writable)
      inside |= w.address >= g.address && w.address + w.bytes.size() <= g.address + g.bytes.size();
    EXPECT_TRUE(inside) << "the routine stored at " << common::Hex8(w.address);
  }
}

class HostileFileTest : public ::testing::TestWithParam<std::pair<Target, HostileFile>> {};

TEST_P(HostileFileTest, DefaultsAppliedAndNothingWrittenOutsideTheSites) {
  const auto& [t, file] = GetParam();
  const TargetRun full = Load(t, {});  // no settings file at all: the defaults
  ExpectFullLoad(t, full);
  ASSERT_FALSE(::testing::Test::HasFailure());

  const std::string leaf = std::string(t.settings).substr(sizeof "plugins\\" - 1);
  const test_support::ScratchDirectory cwd;  // the host's current directory
  hostsim::Config config;
  config.cwd = cwd.path();
  // A read of 5 MB through the emulated CPU takes more than the usual limit.
  config.instruction_limit = 4'000'000'000;
  if (file.directory) std::filesystem::create_directories(cwd.path() / "plugins" / leaf);
  const TargetRun run = Load(t, config, [&](Process& p) {
    if (!file.directory)
      p.AddFile(t.settings, std::vector<std::uint8_t>(file.bytes.begin(), file.bytes.end()));
  });
  // The settings file was looked for.
  const auto opens = run.run.process->EventsOf(EventType::kFile);
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0].ok, !file.directory);

  // The same writes as without a file: the defaults.
  EXPECT_TRUE(SameSteps(run.run.host_steps, full.run.host_steps));
  EXPECT_EQ(Differences(run.after, full.after), "");
  for (const auto& m : run.run.process->EventsOf(EventType::kMessage))
    EXPECT_EQ(m.text, "Start Date: 01.07.2012");
  if (t.settings != kSeasonFile) ExpectFallbackName(*run.run.process, t);
}

std::vector<std::pair<Target, HostileFile>> HostileCases() {
  std::vector<std::pair<Target, HostileFile>> cases;
  std::set<std::string> dlls;
  for (const Target& t : Targets()) {
    if (t.settings == nullptr) continue;
    const bool first_of_dll = dlls.insert(t.dll).second;
    for (const HostileFile& f : kHostileFiles)
      if (f.every_host || first_of_dll) cases.emplace_back(t, f);
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Files, HostileFileTest, ::testing::ValuesIn(HostileCases()),
                         [](const auto& info) {
                           return info.param.first.name + "_" + info.param.second.name;
                         });

}  // namespace
