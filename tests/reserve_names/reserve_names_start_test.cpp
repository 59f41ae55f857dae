// The start routine against the simulated host: the names file first, then
// the one hook that fits the executable, or the notice.
#include "reserve_names_start.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "hostpatch/patch.h"
#include "reserve_names_test_files.h"
#include "sim_host.h"

namespace {

using reserve_names_test::ScratchDirectory;
using reserve_names_test::WorkingDirectory;
using sim::EventKind;

constexpr ReserveNameRoutines kRoutines = {0x6A401000, 0x6A402000, 0x6A403000};
constexpr HostAddress kSites[] = {0xEDBED0, 0x4C4110, 0x4C5630};

class ReserveNamesStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::Reset();
    for (HostAddress site : kSites) sim::MapPages(site, 5, sim::kPageExecuteRead, 0x55);
  }

  void Start() { StartReserveNames(countries_, teams_, kRoutines); }

  // The five bytes of a jump from site to routine went in as two protected
  // writes, and nothing else was stored.
  static void ExpectOnlyHook(HostAddress site, HostAddress routine) {
    const auto stores = sim::EventsOf(EventKind::kStore);
    ASSERT_EQ(stores.size(), 2u);
    EXPECT_EQ(stores[0].address, site);
    EXPECT_EQ(stores[0].bytes, std::vector<std::uint8_t>{0xE9});
    EXPECT_EQ(stores[1].address, site + 1);
    EXPECT_EQ(sim::PeekDword(site + 1), JumpDisplacement(site, routine));
    EXPECT_EQ(sim::PeekByte(site + 5), 0x55);
    EXPECT_EQ(sim::PageProtection(site), sim::kPageExecuteRead);
    EXPECT_EQ(sim::Violations(), 0);
  }

  ScratchDirectory dir_;
  ReserveNameList countries_, teams_;
};

TEST_F(ReserveNamesStartTest, HookChosenByTheExecutableName) {
  const struct {
    const char16_t* path;
    std::optional<int> hook;  // index into kSites
  } cases[] = {
      {u"C:\\Games\\Colvane.exe", 0},
      {u"C:\\Games\\COLVANE2011.EXE", 0},
      {u"D:\\x\\.colvane.exe", 0},
      {u"C:\\Games\\EdColvane13.exe", 1},
      {u"C:\\Games\\edcolvane13.exe", 1},
      {u"C:\\Games\\EDCOLVANE13.EXE", 1},
      {u"C:\\Games\\EdColvane14.exe", 2},
      {u"C:\\Games\\EdColvane13a.exe", 2},
      {u"C:\\Games\\EdColvane013.exe", 2},
      {u"C:\\Games\\EdColvane.exe", 2},
      {u"C:\\Games\\EdColvane 13.exe", 2},
      {u"C:\\Games\\EdColvane13.0.exe", 2},  // name EdColvane13.0
      {u"C:\\Colvane\\Launcher.exe", std::nullopt},
      {u"C:\\Games\\MyColvane.exe", std::nullopt},
      {u"C:\\Games\\.EdColvane13.exe", std::nullopt},
  };
  const HostAddress routines[] = {kRoutines.game, kRoutines.editor13, kRoutines.editor_other};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path)));
    SetUp();
    sim::SetModulePath(c.path);
    Start();
    if (c.hook) {
      ExpectOnlyHook(kSites[*c.hook], routines[*c.hook]);
    } else {
      EXPECT_TRUE(sim::EventsOf(EventKind::kLift).empty());
      EXPECT_TRUE(sim::EventsOf(EventKind::kStore).empty());
    }
    EXPECT_TRUE(sim::EventsOf(EventKind::kMessage).empty());
  }
}

TEST_F(ReserveNamesStartTest, EditorVersionUnobtainableShowsTheNoticeAndHooksNothing) {
  // Module path calls: game test, editor test, executable name, version.
  const struct {
    std::u16string path;
    int failing_from;
    std::optional<std::u16string> text;
  } cases[] = {
      {u"C:\\Games\\EdColvane13.exe", 4, u"Unknown Editor version: EdColvane13"},
      {u"C:\\Games\\EdColvane%s%n.exe", 4, u"Unknown Editor version: EdColvane%s%n"},
      {u"C:\\Games\\EdColvane13.exe", 3, u"Unknown Editor version: "},
      {u"C:\\Games\\EdColvane13.exe", 2, std::nullopt},  // no editor, no notice
      {u"C:\\Games\\Colvane.exe", 1, std::nullopt},
      // The longest name there can be, 255 units, fits the notice.
      {u"C:EdColvane" + std::u16string(246, u'9'), 4,
       u"Unknown Editor version: EdColvane" + std::u16string(246, u'9')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing_from);
    SetUp();
    sim::SetModulePath(c.path);
    sim::FailModulePathFromCall(c.failing_from);
    Start();
    EXPECT_TRUE(sim::EventsOf(EventKind::kLift).empty());
    EXPECT_TRUE(sim::EventsOf(EventKind::kStore).empty());
    const auto messages = sim::EventsOf(EventKind::kMessage);
    if (!c.text) {
      EXPECT_TRUE(messages.empty());
      continue;
    }
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, *c.text);
    EXPECT_EQ(messages[0].caption, u"hookloom");
    EXPECT_TRUE(messages[0].wide);
  }
}

TEST_F(ReserveNamesStartTest, NamesFileIsLoadedFromThePluginsFolderInEveryHost) {
  dir_.Write("plugins/reservenames.dat", "COUNTRY 14 \"%s B\"\nTEAM 3F1 \"Harbour Town Colts\"\n");
  WorkingDirectory cwd(dir_.path());
  for (const char16_t* path :
       {u"C:\\Games\\Colvane.exe", u"C:\\Games\\EdColvane13.exe", u"C:\\Launcher.exe"}) {
    SetUp();
    countries_.clear();
    teams_.clear();
    sim::SetModulePath(std::u16string(path));
    Start();
    ASSERT_EQ(countries_.size(), 1u);
    EXPECT_EQ(std::u16string(countries_[0].name), u"%s B");
    ASSERT_EQ(teams_.size(), 1u);
    EXPECT_EQ(teams_[0].id, 0x3F1);
  }
}

TEST_F(ReserveNamesStartTest, WithoutNamesFileTheHookGoesInAllTheSame) {
  WorkingDirectory cwd(dir_.path());
  sim::SetModulePath(u"C:\\Games\\Colvane.exe");
  Start();
  EXPECT_TRUE(countries_.empty());
  EXPECT_TRUE(teams_.empty());
  ExpectOnlyHook(0xEDBED0, kRoutines.game);
}

}  // namespace
