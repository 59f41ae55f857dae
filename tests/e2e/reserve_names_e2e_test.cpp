// reserve_names.dll in the emulated Windows host: the hook its start-up puts
// in each host, and the routine behind it called as the host calls it. Sites,
// buffers, offsets and routines come from the oracle (support/oracle.h).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "support/expected_writes.h"
#include "support/host_bytes.h"
#include "support/host_names.h"
#include "support/oracle.h"
#include "support/plugin_run.h"

namespace {

using test_support::Wide;

using hostsim::EventType;
using hostsim::HostCall;
using hostsim::Process;
using test_support::HostKind;
using test_support::PluginRun;
using test_support::SameSteps;

constexpr char kNamesFile[] = "plugins\\reservenames.dat";
// Country 30's pattern makes a name longer than either host's buffer holds.
// Countries 40 to 43 end in U+1F600 (UTF-8 F0 9F 98 80, UTF-16 D83D DE00),
// placed so that a buffer's end falls inside the pair or just after it.
const std::string kLongTail(60, 'x');
const std::string kGrin = "\xF0\x9F\x98\x80";
const std::string kNames =
    "COUNTRY 14 \"%s B\"\n"
    "COUNTRY 21 \"%s R\xC3\xA9serve\"\n"
    "COUNTRY 30 \"%s" +
    kLongTail +
    "\"\n"
    "COUNTRY 40 \"%s" +
    kGrin +
    "\"\n"
    "COUNTRY 41 \"%s" +
    std::string(56, 'x') + kGrin +
    "\"\n"
    "COUNTRY 42 \"%s" +
    std::string(53, 'y') + kGrin +
    "\"\n"
    "COUNTRY 43 \"%s" +
    std::string(52, 'y') + kGrin +
    "\"\n"
    "TEAM 3F1 \"Harbour Town Colts\"\n";
const std::u16string kPair = {0xD83D, 0xDE00};

const oracle::GameReserveFacts& kGame = oracle::kGameReserve;
constexpr std::uint32_t kGameBufferBytes = 2 * oracle::kGameReserveBufferUnits;
constexpr std::uint32_t kEditorBufferBytes = 2 * oracle::kEditorReserveBufferUnits;

constexpr std::uint32_t kClub = 0x10000000;  // a club object of the host
constexpr std::uint32_t kClubName = 0x10000800;

// The host's memory as the plug-in needs it, and a club object.
test_support::Pages HostPages() {
  test_support::Pages pages = test_support::ReserveNamesPages();
  test_support::AddPages(pages, kClub, 0x1000, common::kPageReadWrite);
  return pages;
}

PluginRun Load(const std::string& exe, bool names_file, hostsim::Config config = {},
               std::optional<std::uint32_t> base = std::nullopt) {
  test_support::PluginLoad load;
  load.dll = "reserve_names.dll";
  load.config = config;
  load.config.exe_path = exe;
  load.pages = HostPages();
  if (names_file) load.files.emplace_back(kNamesFile, kNames);
  load.base = base;
  PluginRun run = test_support::RunPlugin(load);
  test_support::ExpectCleanLoad(run, load.pages);
  return run;
}

std::vector<hostsim::Event> HostWrites(const Process& p) { return p.EventsOf(EventType::kWrite); }

// ---- Start-up ----

std::optional<std::uint32_t> HookSite(HostKind kind) {
  switch (kind) {
    case HostKind::kGame:
      return kGame.site;
    case HostKind::kEditor13:
      return oracle::kEditor13Reserve.site;
    case HostKind::kEditorOther:
      return oracle::kEditorOtherReserve.site;
    case HostKind::kNone:
      break;
  }
  return std::nullopt;
}

TEST(ReserveNamesDllTest, HookChosenByTheExecutableName) {
  const test_support::Pages pages = HostPages();
  for (const auto& host : test_support::kHostNames) {
    SCOPED_TRACE(host.path);
    const PluginRun run = Load(host.path, true);
    EXPECT_TRUE(run.process->EventsOf(EventType::kMessage).empty());
    const std::optional<std::uint32_t> site = HookSite(host.kind);
    if (!site) {
      EXPECT_TRUE(SameSteps(run.host_steps, {}));
      for (const auto& [page, protection] : pages)
        if (protection == common::kPageExecuteRead) {
          EXPECT_EQ(run.process->ReadMemory(page, test_support::kPageSize),
                    std::vector<std::uint8_t>(test_support::kPageSize, 0xCC));
        }
      continue;
    }
    // Five bytes in two protected writes: the opcode, then the displacement
    // to a routine of the plug-in.
    const std::uint32_t routine = test_support::HookTargetInDll(run, *site);
    EXPECT_TRUE(
        SameSteps(run.host_steps,
                  test_support::WriteSteps(test_support::JumpHookWrites(*site, routine), pages)));
    EXPECT_EQ(run.process->ReadMemory(*site + 5, 1)[0], 0xCC);
  }
}

TEST(ReserveNamesDllTest, EditorVersionUnobtainableShowsTheNotice) {
  // GetModuleFileNameW calls: game test, editor test, executable name, version.
  const struct {
    int failing_from;
    const char* text;
  } cases[] = {
      {4, "Unknown Editor version: EdColvane13"},
      {3, "Unknown Editor version: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing_from);
    hostsim::Config config;
    config.module_path_fails_from = c.failing_from;
    const PluginRun run = Load("C:\\Games\\EdColvane13.exe", true, config);
    EXPECT_TRUE(
        SameSteps(run.steps, {"fopen " + test_support::FileStep(kNamesFile, "rb", true),
                              test_support::MessageStep("MessageBoxW", c.text, "hookloom")}));
  }
}

// ---- The game's routine ----

class GameRoutineTest : public ::testing::Test {
 protected:
  void Start(bool names_file, std::optional<std::uint32_t> base = std::nullopt) {
    run_ = Load("C:\\Games\\Colvane.exe", names_file, {}, base);
    p().WriteMemory(kClubName, Wide(u"Easton"));
    SetClub(0x1234, 14);
    p().WriteDword(kGame.flag, 0);
  }
  Process& p() { return *run_.process; }

  // The neighbours of the country byte are set, so a wider read shows.
  void SetClub(std::uint32_t team, std::uint8_t country) {
    p().WriteDword(kClub + kGame.team_offset, team);
    p().WriteMemory(kClub + kGame.country_offset - 1,
                    std::vector<std::uint8_t>{0x5A, country, 0xA5});
  }

  // The host's call: ECX the club object, the name's address on the stack.
  hostsim::CallResult Call() {
    p().ClearEvents();
    const auto r = p().CallThiscall(kGame.site, kClub, {kClubName});
    EXPECT_TRUE(r.ok()) << r.Problem();  // came back, 4 bytes popped, EBX/ESI/EDI/EBP kept
    EXPECT_TRUE(p().Violations().empty());
    return r;
  }

  PluginRun run_;
};

TEST_F(GameRoutineTest, CountryPatternIntoTheBuffersInTurn) {
  Start(true);
  auto r = Call();
  EXPECT_EQ(r.eax, kGame.buffers[1]);
  EXPECT_EQ(p().ReadWideString(kGame.buffers[1]), "Easton B");
  EXPECT_EQ(p().ReadDword(kGame.flag), 1u);
  ASSERT_FALSE(HostWrites(p()).empty());
  for (const auto& w : HostWrites(p())) {
    const bool in_buffer = w.address >= kGame.buffers[1] &&
                           w.address + w.bytes.size() <= kGame.buffers[1] + kGameBufferBytes;
    const bool in_flag = w.address == kGame.flag && w.bytes.size() <= 4;
    EXPECT_TRUE(in_buffer || in_flag) << std::hex << w.address;
  }

  SetClub(0x1234, 21);
  r = Call();
  EXPECT_EQ(r.eax, kGame.buffers[0]);
  EXPECT_EQ(p().ReadWideString(kGame.buffers[0]), "Easton R\xC3\xA9serve");
  EXPECT_EQ(p().ReadDword(kGame.flag), 0u);
  EXPECT_EQ(p().ReadWideString(kGame.buffers[1]), "Easton B");

  SetClub(0x1234, 15);
  r = Call();
  EXPECT_EQ(r.eax, kGame.buffers[1]);
  EXPECT_EQ(p().ReadWideString(kGame.buffers[1]), "Easton Res");
}

// The game's buffers hold 64 units: the name keeps 63 and its terminator,
// never half a surrogate pair, and nothing lands beyond the buffer. Each
// expected text is compared unit for unit, its terminator included.
TEST_F(GameRoutineTest, LongNamesAreCutWithinTheBuffer) {
  Start(true);
  const struct {
    const char* what;
    std::u16string club;
    std::uint8_t country;
    std::u16string expected;
  } cases[] = {
      {"66 units keep 63", u"Easton", 30, u"Easton" + std::u16string(57, u'x')},
      {"a pair at units 63 and 64 goes", std::u16string(62, u'x'), 40, std::u16string(62, u'x')},
      {"a pair of the pattern at units 63 and 64 goes", u"Easton", 41,
       u"Easton" + std::u16string(56, u'x')},
      {"a pair at units 62 and 63 stays", std::u16string(61, u'x'), 40,
       std::u16string(61, u'x') + kPair},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    p().WriteMemory(kClubName, Wide(c.club));
    SetClub(0x1234, c.country);
    p().WriteDword(kGame.flag, 0);
    const auto r = Call();
    EXPECT_EQ(r.eax, kGame.buffers[1]);
    const std::vector<std::uint8_t> expected = Wide(c.expected);
    EXPECT_EQ(p().ReadMemory(kGame.buffers[1], static_cast<std::uint32_t>(expected.size())),
              expected);
    for (const auto& w : HostWrites(p())) {
      const bool in_buffer = w.address >= kGame.buffers[1] &&
                             w.address + w.bytes.size() <= kGame.buffers[1] + kGameBufferBytes;
      EXPECT_TRUE(in_buffer || w.address == kGame.flag) << std::hex << w.address;
    }
  }
}

TEST_F(GameRoutineTest, TeamEntryLeavesTheHostAlone) {
  Start(true);
  SetClub(0x3F1, 14);
  const auto r = Call();
  EXPECT_NE(r.eax, kGame.buffers[0]);  // the name as the plug-in stores it
  EXPECT_NE(r.eax, kGame.buffers[1]);
  EXPECT_EQ(p().ReadWideString(r.eax), "Harbour Town Colts");
  EXPECT_EQ(p().ReadDword(kGame.flag), 0u);
  EXPECT_TRUE(HostWrites(p()).empty());
}

TEST_F(GameRoutineTest, LoadedAwayFromItsPreferredBase) {
  Start(true, 0x30000000);
  ASSERT_EQ(run_.load.module.base, 0x30000000u);
  ASSERT_NE(run_.load.module.preferred_base, 0x30000000u);
  EXPECT_EQ(Call().eax, kGame.buffers[1]);
  EXPECT_EQ(p().ReadWideString(kGame.buffers[1]), "Easton B");
  SetClub(0x3F1, 14);
  EXPECT_EQ(p().ReadWideString(Call().eax), "Harbour Town Colts");
}

// A file of 60,000 team entries (7.9 MB of entries while the list grows)
// fits the emulated heap as it fits a Windows process's: the last team gets
// its own name, and the heap refuses nothing.
TEST(ReserveNamesDllTest, AFileOf60000TeamsIsReadToItsLastEntry) {
  std::string teams;
  for (std::uint32_t team = 1; team <= 60000; ++team) {
    char line[64];
    std::snprintf(line, sizeof line, "TEAM %X \"Team number %u reserves\"\r\n", team, team);
    teams += line;
  }
  test_support::PluginLoad load;
  load.dll = "reserve_names.dll";
  load.config.exe_path = "C:\\Games\\Colvane.exe";
  load.pages = HostPages();
  load.files.emplace_back(kNamesFile, teams);
  PluginRun run = test_support::RunPlugin(load);
  test_support::ExpectCleanLoad(run, load.pages);
  Process& p = *run.process;
  p.WriteMemory(kClubName, Wide(u"Easton"));
  p.WriteDword(kClub + kGame.team_offset, 60000);
  p.WriteMemory(kClub + kGame.country_offset - 1, std::vector<std::uint8_t>{0x5A, 14, 0xA5});
  const auto r = p.CallThiscall(kGame.site, kClub, {kClubName});
  ASSERT_TRUE(r.ok()) << r.Problem();
  EXPECT_EQ(p.ReadWideString(r.eax), "Team number 60000 reserves");
  EXPECT_TRUE(p.EventsOf(EventType::kHeap).empty());
}

TEST_F(GameRoutineTest, WithoutNamesFileEveryNameIsTheFallback) {
  Start(false);
  SetClub(0x3F1, 14);
  const auto r = Call();
  EXPECT_EQ(r.eax, kGame.buffers[1]);
  EXPECT_EQ(p().ReadWideString(kGame.buffers[1]), "Easton Res");
  EXPECT_EQ(p().ReadDword(kGame.flag), 1u);
}

// ---- The editors' routines ----

struct EditorBuild {
  const char* exe;
  const oracle::EditorReserveFacts& facts;
};

void PrintTo(const EditorBuild& e, std::ostream* os) { *os << e.exe; }

const EditorBuild kEditorBuilds[] = {
    {"C:\\Editor\\EdColvane13.exe", oracle::kEditor13Reserve},
    {"C:\\Editor\\EdColvane14.exe", oracle::kEditorOtherReserve},
};

class EditorRoutineTest : public ::testing::TestWithParam<EditorBuild> {
 protected:
  void Start(bool names_file) {
    run_ = Load(GetParam().exe, names_file);
    for (std::uint32_t i = 0; i < 4; ++i)
      p().WriteMemory(NameSlot(i),
                      Wide(u"Club" + std::u16string(1, static_cast<char16_t>(u'0' + i))));
  }
  Process& p() { return *run_.process; }
  const oracle::EditorReserveFacts& e() const { return GetParam().facts; }

  static std::uint32_t NameSlot(std::uint32_t index) {
    return kClub + oracle::kEditorNameSlotsOffset + oracle::kEditorNameSlotBytes * index;
  }

  // The number routines answer team and country; ECX the club object, the
  // name slot's index on the stack.
  hostsim::CallResult Call(std::uint32_t team, std::uint32_t country, std::uint32_t index) {
    p().PlaceConstantRoutine(e().team_routine, team);
    p().PlaceConstantRoutine(e().country_routine, country);
    p().ClearEvents();
    const auto r = p().CallThiscall(e().site, kClub, {index});
    EXPECT_TRUE(r.ok()) << r.Problem();
    EXPECT_TRUE(p().Violations().empty());
    return r;
  }

  PluginRun run_;
};

TEST_P(EditorRoutineTest, CounterRotatesAndTheNumberRoutinesSeeThisPlusEight) {
  Start(true);
  p().WriteDword(e().counter, 3);
  auto r = Call(0x1234, 0x10E, 2);  // country 270: only its low 8 bits, 14, count
  EXPECT_EQ(r.eax, e().buffers[3]);
  EXPECT_EQ(p().ReadWideString(e().buffers[3]), "Club2 B");
  EXPECT_EQ(p().ReadDword(e().counter), 0u);
  const std::uint32_t numbers = kClub + oracle::kEditorNumbersOffset;
  const std::vector<HostCall> both = {{e().team_routine, numbers}, {e().country_routine, numbers}};
  EXPECT_EQ(r.host_calls, both);
  ASSERT_FALSE(HostWrites(p()).empty());
  for (const auto& w : HostWrites(p())) {
    const bool in_buffer = w.address >= e().buffers[3] &&
                           w.address + w.bytes.size() <= e().buffers[3] + kEditorBufferBytes;
    const bool in_counter = w.address == e().counter && w.bytes.size() <= 4;
    EXPECT_TRUE(in_buffer || in_counter) << std::hex << w.address;
  }

  r = Call(0x1234, 99, 0);
  EXPECT_EQ(r.eax, e().buffers[0]);
  EXPECT_EQ(p().ReadWideString(e().buffers[0]), "Club0 Res");
  EXPECT_EQ(p().ReadDword(e().counter), 1u);
  EXPECT_EQ(p().ReadWideString(e().buffers[3]), "Club2 B");
}

// The counter's old value picks the buffer, so four calls fill the four
// buffers in turn and bring the counter back to 0; the other results stay.
TEST_P(EditorRoutineTest, FourCallsFillTheFourBuffersInTurn) {
  Start(true);
  p().WriteDword(e().counter, 0);
  for (std::uint32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Call(0x1234, 14, i).eax, e().buffers[i]);
    EXPECT_EQ(p().ReadDword(e().counter), (i + 1) & 3);
  }
  for (std::uint32_t i = 0; i < 4; ++i)
    EXPECT_EQ(p().ReadWideString(e().buffers[i]), "Club" + std::to_string(i) + " B");
}

// The editors' buffers hold 60 units: the name keeps 59 and its terminator,
// never half a surrogate pair, and nothing lands beyond the buffer.
TEST_P(EditorRoutineTest, LongNamesAreCutWithinTheBuffer) {
  Start(true);
  const struct {
    const char* what;
    std::uint32_t country;
    std::u16string expected;
  } cases[] = {
      {"65 units keep 59", 30, u"Club1" + std::u16string(54, u'x')},
      {"a pair at units 59 and 60 goes", 42, u"Club1" + std::u16string(53, u'y')},
      {"a pair at units 58 and 59 stays", 43, u"Club1" + std::u16string(52, u'y') + kPair},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    p().WriteDword(e().counter, 1);
    const auto r = Call(0x1234, c.country, 1);
    EXPECT_EQ(r.eax, e().buffers[1]);
    const std::vector<std::uint8_t> expected = Wide(c.expected);
    EXPECT_EQ(p().ReadMemory(e().buffers[1], static_cast<std::uint32_t>(expected.size())),
              expected);
    for (const auto& w : HostWrites(p())) {
      const bool in_buffer = w.address >= e().buffers[1] &&
                             w.address + w.bytes.size() <= e().buffers[1] + kEditorBufferBytes;
      EXPECT_TRUE(in_buffer || w.address == e().counter) << std::hex << w.address;
    }
  }
}

TEST_P(EditorRoutineTest, TeamEntryCallsOnlyTheTeamRoutine) {
  Start(true);
  p().WriteDword(e().counter, 2);
  const auto r = Call(0x3F1, 14, 1);
  EXPECT_EQ(p().ReadWideString(r.eax), "Harbour Town Colts");
  EXPECT_EQ(r.host_calls,
            (std::vector<HostCall>{{e().team_routine, kClub + oracle::kEditorNumbersOffset}}));
  EXPECT_EQ(p().ReadDword(e().counter), 2u);
  EXPECT_TRUE(HostWrites(p()).empty());
}

TEST_P(EditorRoutineTest, WithoutNamesFileEveryNameIsTheFallback) {
  Start(false);
  p().WriteDword(e().counter, 0);
  const auto r = Call(0x3F1, 14, 1);
  EXPECT_EQ(r.eax, e().buffers[0]);
  EXPECT_EQ(p().ReadWideString(e().buffers[0]), "Club1 Res");
  EXPECT_EQ(p().ReadDword(e().counter), 1u);
}

INSTANTIATE_TEST_SUITE_P(Builds, EditorRoutineTest, ::testing::ValuesIn(kEditorBuilds),
                         [](const auto& info) { return info.index == 0 ? "Build13" : "Other"; });

}  // namespace
