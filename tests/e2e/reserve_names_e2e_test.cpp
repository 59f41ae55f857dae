// reserve_names.dll in the emulated Windows host: the hook its start-up puts
// in each host, and the routine behind it called as the host calls it.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hostsim/hostsim.h"

namespace {

using hostsim::EventType;
using hostsim::HostCall;
using hostsim::Process;

constexpr char kDll[] = PLUGIN_DLL_DIR "/reserve_names.dll";
constexpr char kNamesFile[] = "plugins\\reservenames.dat";
constexpr char kNames[] =
    "COUNTRY 14 \"%s B\"\n"
    "COUNTRY 21 \"%s R\xC3\xA9serve\"\n"
    "TEAM 3F1 \"Harbour Town Colts\"\n";

constexpr std::uint32_t kGameSite = 0xEDBED0;
constexpr std::uint32_t kEditor13Site = 0x4C4110;
constexpr std::uint32_t kEditorOtherSite = 0x4C5630;
constexpr std::uint32_t kSites[] = {kGameSite, kEditor13Site, kEditorOtherSite};

constexpr std::uint32_t kClub = 0x10000000;  // a club object of the host
constexpr std::uint32_t kClubName = 0x10000800;

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<std::uint8_t> Wide(const std::u16string& text) {
  std::vector<std::uint8_t> bytes;
  for (char16_t u : text) {
    bytes.push_back(static_cast<std::uint8_t>(u));
    bytes.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

// The host's memory as the plug-in needs it: the three hooked routines, the
// editors' number routines, the result buffers with their rotation states,
// and a club object.
void MapHost(Process& p) {
  p.MapHost(0xEDB000, 0x2000, hostsim::kPageExecuteRead);
  p.MapHost(0x4C4000, 0x2000, hostsim::kPageExecuteRead);
  p.MapHost(0x54E000, 0x1000, hostsim::kPageExecuteRead);
  p.MapHost(0x550000, 0x1000, hostsim::kPageExecuteRead);
  p.MapHost(0x3124000, 0x2000, hostsim::kPageReadWrite);
  p.MapHost(0x719000, 0x2000, hostsim::kPageReadWrite);
  p.MapHost(0x71B000, 0x2000, hostsim::kPageReadWrite);
  p.MapHost(kClub, 0x1000, hostsim::kPageReadWrite);
}

struct Loaded {
  std::unique_ptr<Process> process;
  hostsim::Module module;
};

Loaded Load(const std::string& exe, bool names_file, hostsim::Config config = {},
            std::optional<std::uint32_t> base = std::nullopt) {
  config.exe_path = exe;
  auto p = std::make_unique<Process>(config);
  MapHost(*p);
  if (names_file) p->AddFile(kNamesFile, Bytes(kNames));
  const auto load = p->LoadDll(kDll, base);
  EXPECT_TRUE(load.ok()) << load.error;
  EXPECT_EQ(load.entry_result, 1u);
  return {std::move(p), load.module};
}

std::vector<hostsim::Event> HostWrites(const Process& p) { return p.EventsOf(EventType::kWrite); }

// ---- Start-up ----

TEST(ReserveNamesDllTest, HookChosenByTheExecutableName) {
  const struct {
    const char* exe;
    std::optional<std::uint32_t> site;
  } cases[] = {
      {"C:\\Games\\Colvane.exe", kGameSite},
      {"C:\\Games\\COLVANE2011.EXE", kGameSite},
      {"D:\\x\\.colvane.exe", kGameSite},
      {"C:\\Games\\EdColvane13.exe", kEditor13Site},
      {"C:\\Games\\edcolvane13.exe", kEditor13Site},
      {"C:\\Games\\EdColvane14.exe", kEditorOtherSite},
      {"C:\\Games\\EdColvane13a.exe", kEditorOtherSite},
      {"C:\\Games\\EdColvane013.exe", kEditorOtherSite},
      {"C:\\Games\\EdColvane.exe", kEditorOtherSite},
      {"C:\\Colvane\\Launcher.exe", std::nullopt},
      {"C:\\Games\\MyColvane.exe", std::nullopt},
      {"C:\\Games\\.EdColvane13.exe", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exe);
    auto [p, module] = Load(c.exe, true);
    EXPECT_TRUE(p->Violations().empty());
    EXPECT_TRUE(p->EventsOf(EventType::kMessage).empty());
    if (!c.site) {
      EXPECT_TRUE(HostWrites(*p).empty());
      EXPECT_TRUE(p->EventsOf(EventType::kProtect).empty());
      for (std::uint32_t site : kSites) EXPECT_EQ(p->ReadMemory(site, 1)[0], 0xCC);
      continue;
    }
    // Five bytes in two protected writes: the opcode, then the displacement
    // to a routine of the plug-in.
    const auto writes = HostWrites(*p);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].address, *c.site);
    EXPECT_EQ(writes[0].bytes, std::vector<std::uint8_t>{0xE9});
    EXPECT_EQ(writes[1].address, *c.site + 1);
    EXPECT_EQ(writes[1].bytes.size(), 4u);
    const auto target = p->JumpTarget(*c.site);
    ASSERT_TRUE(target);
    EXPECT_GE(*target, module.base);
    EXPECT_LT(*target, module.base + module.size);
    EXPECT_EQ(p->ReadMemory(*c.site + 5, 1)[0], 0xCC);
    EXPECT_EQ(p->Protection(*c.site), hostsim::kPageExecuteRead);
    const auto protects = p->EventsOf(EventType::kProtect);
    ASSERT_EQ(protects.size(), 4u);  // lift and restore for each write
    for (const auto& e : protects) EXPECT_TRUE(e.ok);
    EXPECT_EQ(protects[0].protection, hostsim::kPageExecuteReadWrite);
    EXPECT_EQ(protects[1].protection, hostsim::kPageExecuteRead);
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
    auto [p, module] = Load("C:\\Games\\EdColvane13.exe", true, config);
    const auto messages = p->EventsOf(EventType::kMessage);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].api, "MessageBoxW");
    EXPECT_EQ(messages[0].text, c.text);
    EXPECT_EQ(messages[0].caption, "hookloom");
    EXPECT_EQ(messages[0].owner, 0u);
    EXPECT_EQ(messages[0].style, 0u);  // MB_OK, no icon
    EXPECT_TRUE(HostWrites(*p).empty());
    EXPECT_TRUE(p->EventsOf(EventType::kProtect).empty());
  }
}

// ---- The game's routine ----

class GameRoutineTest : public ::testing::Test {
 protected:
  void Start(bool names_file, std::optional<std::uint32_t> base = std::nullopt) {
    loaded_ = Load("C:\\Games\\Colvane.exe", names_file, {}, base);
    p().WriteMemory(kClubName, Wide(u"Easton"));
    SetClub(0x1234, 14);
    p().WriteDword(kFlag, 0);
  }
  Process& p() { return *loaded_.process; }

  void SetClub(std::uint32_t team, std::uint8_t country) {
    p().WriteDword(kClub + 0xF0, team);
    p().WriteMemory(kClub + 0xE9, std::vector<std::uint8_t>{0x5A, country, 0xA5});
  }

  // The host's call: ECX the club object, the name's address on the stack.
  hostsim::CallResult Call() {
    p().ClearEvents();
    const auto r = p().CallThiscall(kGameSite, kClub, {kClubName});
    EXPECT_TRUE(r.ok()) << r.Problem();  // came back, 4 bytes popped, EBX/ESI/EDI/EBP kept
    EXPECT_TRUE(p().Violations().empty());
    return r;
  }

  static constexpr std::uint32_t kFlag = 0x3124E9C;
  static constexpr std::uint32_t kBuffers[2] = {0x3125208, 0x3125288};
  Loaded loaded_;
};

TEST_F(GameRoutineTest, CountryPatternIntoTheBuffersInTurn) {
  Start(true);
  auto r = Call();
  EXPECT_EQ(r.eax, kBuffers[1]);
  EXPECT_EQ(p().ReadWideString(kBuffers[1]), "Easton B");
  EXPECT_EQ(p().ReadDword(kFlag), 1u);
  ASSERT_FALSE(HostWrites(p()).empty());
  for (const auto& w : HostWrites(p())) {
    const bool in_buffer =
        w.address >= kBuffers[1] && w.address + w.bytes.size() <= kBuffers[1] + 128;
    const bool in_flag = w.address == kFlag && w.bytes.size() <= 4;
    EXPECT_TRUE(in_buffer || in_flag) << std::hex << w.address;
  }

  SetClub(0x1234, 21);
  r = Call();
  EXPECT_EQ(r.eax, kBuffers[0]);
  EXPECT_EQ(p().ReadWideString(kBuffers[0]), "Easton R\xC3\xA9serve");
  EXPECT_EQ(p().ReadDword(kFlag), 0u);
  EXPECT_EQ(p().ReadWideString(kBuffers[1]), "Easton B");

  SetClub(0x1234, 15);
  r = Call();
  EXPECT_EQ(r.eax, kBuffers[1]);
  EXPECT_EQ(p().ReadWideString(kBuffers[1]), "Easton Res");
}

TEST_F(GameRoutineTest, TeamEntryLeavesTheHostAlone) {
  Start(true);
  SetClub(0x3F1, 14);
  const auto r = Call();
  EXPECT_NE(r.eax, kBuffers[0]);  // the name as the plug-in stores it
  EXPECT_NE(r.eax, kBuffers[1]);
  EXPECT_EQ(p().ReadWideString(r.eax), "Harbour Town Colts");
  EXPECT_EQ(p().ReadDword(kFlag), 0u);
  EXPECT_TRUE(HostWrites(p()).empty());
}

TEST_F(GameRoutineTest, LoadedAwayFromItsPreferredBase) {
  Start(true, 0x30000000);
  ASSERT_EQ(loaded_.module.base, 0x30000000u);
  ASSERT_NE(loaded_.module.preferred_base, 0x30000000u);
  EXPECT_EQ(Call().eax, kBuffers[1]);
  EXPECT_EQ(p().ReadWideString(kBuffers[1]), "Easton B");
  SetClub(0x3F1, 14);
  EXPECT_EQ(p().ReadWideString(Call().eax), "Harbour Town Colts");
}

TEST_F(GameRoutineTest, WithoutNamesFileEveryNameIsTheFallback) {
  Start(false);
  SetClub(0x3F1, 14);
  const auto r = Call();
  EXPECT_EQ(r.eax, kBuffers[1]);
  EXPECT_EQ(p().ReadWideString(kBuffers[1]), "Easton Res");
  EXPECT_EQ(p().ReadDword(kFlag), 1u);
}

// ---- The editors' routines ----

struct EditorBuild {
  const char* exe;
  std::uint32_t site, team_routine, country_routine;
  std::uint32_t buffers[4];
  std::uint32_t counter;
};

void PrintTo(const EditorBuild& e, std::ostream* os) { *os << e.exe; }

const EditorBuild kEditorBuilds[] = {
    {"C:\\Editor\\EdColvane13.exe",
     kEditor13Site,
     0x54ED70,
     0x54EE00,
     {0x719E90, 0x719F08, 0x719F80, 0x719FF8},
     0x71A070},
    {"C:\\Editor\\EdColvane14.exe",
     kEditorOtherSite,
     0x550AC0,
     0x550B50,
     {0x71BE50, 0x71BEC8, 0x71BF40, 0x71BFB8},
     0x71C030},
};

class EditorRoutineTest : public ::testing::TestWithParam<EditorBuild> {
 protected:
  void Start(bool names_file) {
    loaded_ = Load(GetParam().exe, names_file);
    for (std::uint32_t i = 0; i < 4; ++i)
      p().WriteMemory(kClub + 16 + 60 * i,
                      Wide(u"Club" + std::u16string(1, static_cast<char16_t>(u'0' + i))));
  }
  Process& p() { return *loaded_.process; }

  // The number routines answer team and country; ECX the club object, the
  // name slot's index on the stack.
  hostsim::CallResult Call(std::uint32_t team, std::uint32_t country, std::uint32_t index) {
    p().PlaceConstantRoutine(GetParam().team_routine, team);
    p().PlaceConstantRoutine(GetParam().country_routine, country);
    p().ClearEvents();
    const auto r = p().CallThiscall(GetParam().site, kClub, {index});
    EXPECT_TRUE(r.ok()) << r.Problem();
    EXPECT_TRUE(p().Violations().empty());
    return r;
  }

  Loaded loaded_;
};

TEST_P(EditorRoutineTest, CounterRotatesAndTheNumberRoutinesSeeThisPlusEight) {
  const EditorBuild& e = GetParam();
  Start(true);
  p().WriteDword(e.counter, 3);
  auto r = Call(0x1234, 0x10E, 2);  // country 270: only its low 8 bits, 14, count
  EXPECT_EQ(r.eax, e.buffers[3]);
  EXPECT_EQ(p().ReadWideString(e.buffers[3]), "Club2 B");
  EXPECT_EQ(p().ReadDword(e.counter), 0u);
  const std::vector<HostCall> both = {{e.team_routine, kClub + 8}, {e.country_routine, kClub + 8}};
  EXPECT_EQ(r.host_calls, both);
  ASSERT_FALSE(HostWrites(p()).empty());
  for (const auto& w : HostWrites(p())) {
    const bool in_buffer =
        w.address >= e.buffers[3] && w.address + w.bytes.size() <= e.buffers[3] + 120;
    const bool in_counter = w.address == e.counter && w.bytes.size() <= 4;
    EXPECT_TRUE(in_buffer || in_counter) << std::hex << w.address;
  }

  r = Call(0x1234, 99, 0);
  EXPECT_EQ(r.eax, e.buffers[0]);
  EXPECT_EQ(p().ReadWideString(e.buffers[0]), "Club0 Res");
  EXPECT_EQ(p().ReadDword(e.counter), 1u);
  EXPECT_EQ(p().ReadWideString(e.buffers[3]), "Club2 B");
}

TEST_P(EditorRoutineTest, TeamEntryCallsOnlyTheTeamRoutine) {
  const EditorBuild& e = GetParam();
  Start(true);
  p().WriteDword(e.counter, 2);
  const auto r = Call(0x3F1, 14, 1);
  EXPECT_EQ(p().ReadWideString(r.eax), "Harbour Town Colts");
  EXPECT_EQ(r.host_calls, (std::vector<HostCall>{{e.team_routine, kClub + 8}}));
  EXPECT_EQ(p().ReadDword(e.counter), 2u);
  EXPECT_TRUE(HostWrites(p()).empty());
}

TEST_P(EditorRoutineTest, WithoutNamesFileEveryNameIsTheFallback) {
  const EditorBuild& e = GetParam();
  Start(false);
  p().WriteDword(e.counter, 0);
  const auto r = Call(0x3F1, 14, 1);
  EXPECT_EQ(r.eax, e.buffers[0]);
  EXPECT_EQ(p().ReadWideString(e.buffers[0]), "Club1 Res");
  EXPECT_EQ(p().ReadDword(e.counter), 1u);
}

INSTANTIATE_TEST_SUITE_P(Builds, EditorRoutineTest, ::testing::ValuesIn(kEditorBuilds),
                         [](const auto& info) { return info.index == 0 ? "Build13" : "Other"; });

}  // namespace
