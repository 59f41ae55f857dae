// What the platform and a player's plugins\ folder can do to the host through
// the real DLLs in the emulated Windows process: every protection lift of
// every plug-in refused in turn, the module path failing, and hostile
// settings files. None of it may crash the host, store where a plug-in has no
// site, or keep the other sites from being written.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "char_tables.h"
#include "hostsim/hostsim.h"
#include "hostsim/report.h"
#include "reserve_name_hooks.h"
#include "season_year_a.h"
#include "season_year_b.h"
#include "support/scratch_directory.h"

namespace {

using hostsim::Event;
using hostsim::EventType;
using hostsim::Process;

constexpr std::uint8_t kFill = 0xCC;

// One protected write of a plug-in: the bytes a single lift covers.
struct Site {
  std::uint32_t address;
  std::uint32_t width;
};

// Host memory a plug-in's routine needs beyond its sites.
struct Region {
  std::uint32_t address, length, protection;
  std::uint8_t fill;
};

// A plug-in in one host: its writes in table order, the settings file it
// reads (nullptr: none), and what its hooked routine needs to be called.
struct Target {
  std::string name;
  const char* dll;
  const char* exe;
  std::vector<Site> sites;
  const char* settings;
  std::vector<Region> regions;
};

void PrintTo(const Target& t, std::ostream* os) { *os << t.name; }

std::vector<Site> RowSites(std::span<const PatchSite> rows) {
  std::vector<Site> sites;
  for (const PatchSite& row : rows) sites.push_back({row.address, row.width});
  return sites;
}

// A jump hook is two writes: the opcode, then the displacement.
std::vector<Site> HookSites(std::uint32_t site) { return {{site, 1}, {site + 1, 4}}; }

std::vector<Site> CharTablesSites() {
  std::vector<Site> sites;
  for (const ClearedRange& range : CharClearedRanges)
    for (std::uint32_t a = range.first; a < range.end; ++a) sites.push_back({a, 1});
  for (const Site& s : RowSites(CharTableSites)) sites.push_back(s);
  for (const Site& s : HookSites(kCharTableLengthSite)) sites.push_back(s);
  return sites;
}

constexpr char kSeasonFile[] = "plugins\\season.dat";
constexpr char kNamesFile[] = "plugins\\reservenames.dat";

// A club object of the host, and where the game keeps its name.
constexpr std::uint32_t kClub = 0x10000000;
constexpr std::uint32_t kClubName = kClub + 0x800;
constexpr std::uint32_t kGameFlag = 0x3124E9C;

const std::vector<Region> kGameNameRegions = {{0x3124000, 0x2000, hostsim::kPageReadWrite, 0},
                                              {kClub, 0x1000, hostsim::kPageReadWrite, 0}};
const std::vector<Region> kEditorNameRegions = {
    {0x54E000, 0x1000, hostsim::kPageExecuteRead, kFill},
    {0x550000, 0x1000, hostsim::kPageExecuteRead, kFill},
    {0x719000, 0x4000, hostsim::kPageReadWrite, 0},
    {kClub, 0x1000, hostsim::kPageReadWrite, 0}};

const std::vector<Target>& Targets() {
  static const std::vector<Target> targets = {
      {"SeasonB_Game",
       "season_year_b.dll",
       "C:\\Games\\Colvane.exe",
       RowSites(SeasonSitesGameB),
       kSeasonFile,
       {}},
      {"SeasonA_Game",
       "season_year_a.dll",
       "C:\\Games\\Colvane.exe",
       RowSites(SeasonSitesGameA),
       kSeasonFile,
       {}},
      {"SeasonA_Editor",
       "season_year_a.dll",
       "C:\\Editor\\EdColvane13.exe",
       RowSites(SeasonSitesEditor),
       kSeasonFile,
       {}},
      {"CharTables_Game",
       "char_tables.dll",
       "C:\\Games\\Colvane.exe",
       CharTablesSites(),
       nullptr,
       {}},
      {"ReserveNames_Game", "reserve_names.dll", "C:\\Games\\Colvane.exe",
       HookSites(kGameReserveNameSite), kNamesFile, kGameNameRegions},
      {"ReserveNames_Editor13", "reserve_names.dll", "C:\\Editor\\EdColvane13.exe",
       HookSites(kEditor13ReserveNameSite), kNamesFile, kEditorNameRegions},
      {"ReserveNames_EditorOther", "reserve_names.dll", "C:\\Editor\\EdColvane14.exe",
       HookSites(kEditorOtherReserveNameSite), kNamesFile, kEditorNameRegions},
  };
  return targets;
}

const Target& TargetNamed(const std::string& name) {
  for (const Target& t : Targets())
    if (t.name == name) return t;
  throw std::invalid_argument(name);
}

std::string TargetName(const ::testing::TestParamInfo<Target>& info) { return info.param.name; }

// Every page a site touches, execute-read as the host's image is: a store
// the plug-in makes without its lift is then a violation.
std::set<std::uint32_t> SitePages(const Target& t) {
  std::set<std::uint32_t> pages;
  for (const Site& s : t.sites)
    for (std::uint32_t a = s.address; a < s.address + s.width; ++a)
      pages.insert(a & ~(hostsim::kPageSize - 1));
  return pages;
}

// The host's memory, page by page, for comparing before and after.
using Snapshot = std::map<std::uint32_t, std::vector<std::uint8_t>>;

Snapshot TakeSnapshot(const Process& p, const Target& t) {
  Snapshot s;
  for (std::uint32_t page : SitePages(t)) s[page] = p.ReadMemory(page, hostsim::kPageSize);
  for (const Region& r : t.regions) s[r.address] = p.ReadMemory(r.address, r.length);
  return s;
}

std::vector<std::uint8_t> BytesAt(const Snapshot& s, std::uint32_t address, std::uint32_t n) {
  for (const auto& [base, bytes] : s)
    if (address >= base && address - base + n <= bytes.size())
      return {bytes.begin() + (address - base), bytes.begin() + (address - base + n)};
  ADD_FAILURE() << "no snapshot of 0x" << std::hex << address;
  return {};
}

// The addresses at which two snapshots differ, the first few of them; "" when equal.
std::string Differences(const Snapshot& got, const Snapshot& expected) {
  std::string out;
  int shown = 0;
  for (const auto& [base, bytes] : got) {
    const std::vector<std::uint8_t>& want = expected.at(base);
    for (std::size_t i = 0; i < bytes.size() && shown < 8; ++i) {
      if (bytes[i] == want[i]) continue;
      char at[16];
      std::snprintf(at, sizeof at, "0x%08X ", base + static_cast<std::uint32_t>(i));
      out += at;
      ++shown;
    }
  }
  return out;
}

// One load of a target's DLL into a fresh process.
struct PluginRun {
  std::unique_ptr<Process> process;
  hostsim::LoadResult load;
  Snapshot before, after;
  std::vector<std::string> host_steps;   // lifts, stores and restores in host memory
  std::vector<std::string> other_steps;  // file opens, messages, the run-time's own calls
};

PluginRun Load(const Target& t, hostsim::Config config,
               const std::function<void(Process&)>& prepare = {}) {
  config.exe_path = t.exe;
  PluginRun run;
  run.process = std::make_unique<Process>(config);
  Process& p = *run.process;
  for (std::uint32_t page : SitePages(t))
    p.MapHost(page, hostsim::kPageSize, hostsim::kPageExecuteRead, kFill);
  for (const Region& r : t.regions) p.MapHost(r.address, r.length, r.protection, r.fill);
  if (prepare) prepare(p);
  run.before = TakeSnapshot(p, t);
  run.load = p.LoadDll(std::filesystem::path(PLUGIN_DLL_DIR) / t.dll);
  run.after = TakeSnapshot(p, t);
  const hostsim::Module& dll = run.load.module;
  for (const Event& e : p.Events()) {
    const bool in_dll = e.address - dll.base < dll.size;
    const bool host = e.type == EventType::kWrite || (e.type == EventType::kProtect && !in_dll);
    (host ? run.host_steps : run.other_steps).push_back(hostsim::FormatEvent(p, e));
  }
  return run;
}

// Loaded, DllMain said TRUE, no fault, nothing stored where the page forbade
// it, and every site's page back to its own protection.
void ExpectCleanLoad(const PluginRun& run, const Target& t) {
  EXPECT_TRUE(run.load.ok()) << run.load.error;
  EXPECT_EQ(run.load.entry_result, 1u);
  for (const hostsim::Violation& v : run.process->Violations())
    ADD_FAILURE() << hostsim::FormatViolation(v);
  for (std::uint32_t page : SitePages(t))
    EXPECT_EQ(run.process->Protection(page), hostsim::kPageExecuteRead) << std::hex << page;
}

std::string Step(const Process& p, EventType type, std::uint32_t address, std::uint32_t length,
                 std::uint32_t protection, std::uint32_t previous, bool ok,
                 std::vector<std::uint8_t> bytes = {}) {
  Event e;
  e.type = type;
  e.address = address;
  e.length = length;
  e.protection = protection;
  e.previous = previous;
  e.ok = ok;
  e.bytes = std::move(bytes);
  return hostsim::FormatEvent(p, e);
}

// The host steps of a load in which every site is written with the bytes the
// written snapshot holds there, but the site numbered refused, whose lift is
// turned down and which gets nothing else.
std::vector<std::string> ExpectedHostSteps(const Process& p, const Target& t,
                                           const Snapshot& written, std::size_t refused) {
  constexpr std::uint32_t kLifted = hostsim::kPageExecuteReadWrite;
  constexpr std::uint32_t kHost = hostsim::kPageExecuteRead;
  std::vector<std::string> steps;
  for (std::size_t i = 0; i < t.sites.size(); ++i) {
    const Site& s = t.sites[i];
    if (i == refused) {
      steps.push_back(Step(p, EventType::kProtect, s.address, s.width, kLifted, 0, false));
      continue;
    }
    steps.push_back(Step(p, EventType::kProtect, s.address, s.width, kLifted, kHost, true));
    steps.push_back(Step(p, EventType::kWrite, s.address, 0, 0, 0, false,
                         BytesAt(written, s.address, s.width)));
    steps.push_back(Step(p, EventType::kProtect, s.address, s.width, kHost, kLifted, true));
  }
  return steps;
}

constexpr std::size_t kNoRefusal = SIZE_MAX;

// ---- Refused lifts ----

class RefusedLiftTest : public ::testing::TestWithParam<Target> {};

TEST_P(RefusedLiftTest, EachSiteAloneStaysAsItWasAndEveryOtherIsWritten) {
  const Target& t = GetParam();
  const PluginRun baseline = Load(t, {});
  ExpectCleanLoad(baseline, t);
  // The DLL writes exactly the header's sites, in table order.
  ASSERT_EQ(baseline.host_steps,
            ExpectedHostSteps(*baseline.process, t, baseline.after, kNoRefusal));

  for (std::size_t i = 0; i < t.sites.size(); ++i) {
    const Site& s = t.sites[i];
    SCOPED_TRACE("refused: site " + std::to_string(i) + " " +
                 hostsim::DescribeAddress(*baseline.process, s.address));
    hostsim::Config config;
    config.protect_refused = {{s.address, s.width}};
    const PluginRun run = Load(t, config);
    ExpectCleanLoad(run, t);
    EXPECT_EQ(run.host_steps, ExpectedHostSteps(*run.process, t, baseline.after, i));
    EXPECT_EQ(run.other_steps, baseline.other_steps);
    // The refused site keeps what the host had there; every other byte is as
    // the full load left it.
    Snapshot expected = baseline.after;
    for (auto& [base, bytes] : expected)
      for (std::uint32_t a = s.address; a < s.address + s.width; ++a)
        if (a - base < bytes.size()) bytes[a - base] = BytesAt(run.before, a, 1)[0];
    EXPECT_EQ(Differences(run.after, expected), "");
    EXPECT_EQ(BytesAt(run.after, s.address, s.width), std::vector<std::uint8_t>(s.width, kFill));
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, RefusedLiftTest, ::testing::ValuesIn(Targets()), TargetName);

// A few sites spelled out, independently of the headers: each is in its
// target's site list, the full load writes these bytes there (2012 without a
// settings file), and the tables have the number of writes the hosts need.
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
  std::map<std::string, PluginRun> runs;
  for (const auto& n : named) {
    SCOPED_TRACE(std::string(n.target) + " " + std::to_string(n.address));
    const Target& t = TargetNamed(n.target);
    bool listed = false;
    for (const Site& s : t.sites) listed |= (s.address == n.address && s.width == n.bytes.size());
    EXPECT_TRUE(listed);
    if (!runs.count(n.target)) runs.emplace(n.target, Load(t, {}));
    EXPECT_EQ(
        BytesAt(runs.at(n.target).after, n.address, static_cast<std::uint32_t>(n.bytes.size())),
        n.bytes);
  }
  const std::map<std::string, std::size_t> writes = {
      {"SeasonB_Game", 11},           {"SeasonA_Game", 1},      {"SeasonA_Editor", 96},
      {"CharTables_Game", 62},        {"ReserveNames_Game", 2}, {"ReserveNames_Editor13", 2},
      {"ReserveNames_EditorOther", 2}};
  for (const auto& [name, n] : writes) EXPECT_EQ(TargetNamed(name).sites.size(), n) << name;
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
    const PluginRun baseline = Load(t, {});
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
        const PluginRun run = Load(t, config);
        ExpectCleanLoad(run, t);
        const auto messages = run.process->EventsOf(EventType::kMessage);
        switch (outcome) {
          case Outcome::kAll:
            EXPECT_EQ(run.host_steps, baseline.host_steps);
            EXPECT_EQ(run.other_steps, baseline.other_steps);
            EXPECT_EQ(Differences(run.after, baseline.after), "");
            break;
          case Outcome::kNothing:
          case Outcome::kNotice:
            EXPECT_EQ(run.host_steps, std::vector<std::string>{});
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

std::string Junk(std::size_t n) {
  std::string out;
  std::uint32_t x = 0x9E3779B9;
  while (out.size() < n) {
    x = x * 1103515245u + 12345u;
    out.push_back(static_cast<char>(x >> 24));
  }
  return out;
}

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
  std::uint32_t site, argument, buffer;
  std::vector<Region> writable;
  if (t.name == "ReserveNames_Game") {
    site = kGameReserveNameSite;
    p.WriteDword(kClub + 0xF0, kTeam);
    p.WriteMemory(kClub + 0xEA, std::vector<std::uint8_t>{kCountry});
    p.WriteMemory(kClubName, std::vector<std::uint8_t>{'C', 0, 'l', 0, 'u', 0, 'b', 0, 0, 0});
    argument = kClubName;
    buffer = 0x3125288;  // the flag goes from 0 to 1
    writable = {{0x3125288, 128, 0, 0}, {kGameFlag, 4, 0, 0}};
  } else {
    const bool build13 = t.name == "ReserveNames_Editor13";
    const EditorReserveLayout& layout =
        build13 ? kEditor13ReserveLayout : kEditorOtherReserveLayout;
    site = build13 ? kEditor13ReserveNameSite : kEditorOtherReserveNameSite;
    p.PlaceConstantRoutine(layout.team_routine, kTeam);
    p.PlaceConstantRoutine(layout.country_routine, kCountry);
    argument = 1;
    p.WriteMemory(kClub + 16 + 60 * argument,
                  std::vector<std::uint8_t>{'C', 0, 'l', 0, 'u', 0, 'b', 0, 0, 0});
    buffer = layout.buffers[0];  // the counter's old value, 0
    writable = {{layout.buffers[0], 120, 0, 0}, {layout.counter, 4, 0, 0}};
  }
  p.ClearEvents();
  const hostsim::CallResult r = p.CallThiscall(site, kClub, {argument});
  ASSERT_TRUE(r.ok()) << r.Problem();
  EXPECT_EQ(r.eax, buffer);
  EXPECT_EQ(p.ReadWideString(buffer), "Club Res");
  EXPECT_TRUE(p.Violations().empty());
  for (const Event& w : p.EventsOf(EventType::kWrite)) {
    bool inside = false;
    for (const Region& g : writable)
      inside |= w.address >= g.address && w.address + w.bytes.size() <= g.address + g.length;
    EXPECT_TRUE(inside) << "the routine stored at 0x" << std::hex << w.address;
  }
}

class HostileFileTest : public ::testing::TestWithParam<std::pair<Target, HostileFile>> {};

TEST_P(HostileFileTest, DefaultsAppliedAndNothingWrittenOutsideTheSites) {
  const auto& [t, file] = GetParam();
  const PluginRun baseline = Load(t, {});  // no settings file at all
  ASSERT_EQ(baseline.host_steps,
            ExpectedHostSteps(*baseline.process, t, baseline.after, kNoRefusal));

  const std::string leaf = std::string(t.settings).substr(sizeof "plugins\\" - 1);
  const test_support::ScratchDirectory cwd;  // the host's current directory
  hostsim::Config config;
  config.cwd = cwd.path();
  // A read of 5 MB through the emulated CPU takes more than the usual limit.
  config.instruction_limit = 4'000'000'000;
  if (file.directory) std::filesystem::create_directories(cwd.path() / "plugins" / leaf);
  PluginRun run = Load(t, config, [&](Process& p) {
    if (!file.directory)
      p.AddFile(t.settings, std::vector<std::uint8_t>(file.bytes.begin(), file.bytes.end()));
  });
  ExpectCleanLoad(run, t);
  // The settings file was looked for.
  const auto opens = run.process->EventsOf(EventType::kFile);
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0].ok, !file.directory);

  // The same writes as without a file: the defaults.
  EXPECT_EQ(run.host_steps, baseline.host_steps);
  EXPECT_EQ(Differences(run.after, baseline.after), "");
  for (const auto& m : run.process->EventsOf(EventType::kMessage))
    EXPECT_EQ(m.text, "Start Date: 01.07.2012");
  if (t.settings == kSeasonFile) {  // the table's first row: 2012 plus the row's addend
    const PatchSite& row = t.name == "SeasonB_Game"   ? SeasonSitesGameB[0]
                           : t.name == "SeasonA_Game" ? SeasonSitesGameA[0]
                                                      : SeasonSitesEditor[0];
    EXPECT_EQ(run.process->ReadDword(row.address), static_cast<std::uint32_t>(2012 + row.operand));
  } else {
    ExpectFallbackName(*run.process, t);
  }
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
