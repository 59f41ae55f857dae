// The start routine against the simulated host: the names file first, then
// the one hook that fits the executable, or the notice. The sites come from
// the oracle (support/oracle.h).
#include "reserve_names/reserve_names_start.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/text.h"
#include "hostpatch/sim_host.h"
#include "reserve_names_test_files.h"
#include "support/expected_writes.h"
#include "support/host_names.h"
#include "support/oracle.h"
#include "support/sim_steps.h"

using hostpatch::HostAddress;
namespace sim = hostpatch::sim;

namespace {

using reserve_names_test::ScratchDirectory;
using reserve_names_test::WorkingDirectory;

// Three distinct routine addresses in the order game, editor 13, other editor; the tests only
// check which one a jump targets.
constexpr ReserveNameRoutines kRoutines = {0x6A401000, 0x6A402000, 0x6A403000};

class ReserveNamesStartTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetHost("C:\\Games\\Colvane.exe"); }

  // Puts the simulated host back with the given executable path and empties the lists, which
  // loading only appends to. ExpectOnlyHook checks that the byte after the five-byte jump still
  // holds the 0x55 given here.
  void ResetHost(const char* path) {
    test_support::ResetSimHost(pages_, path, 0x55);
    countries_.clear();
    teams_.clear();
  }

  void Start() { StartReserveNames(countries_, teams_, kRoutines); }

  // The five bytes of a jump from site to routine went in as two protected
  // writes, and nothing else happened.
  void ExpectOnlyHook(HostAddress site, HostAddress routine) {
    // The recorded steps must equal the jump's writes exactly, so any other recorded step fails
    // the test.
    EXPECT_TRUE(test_support::SameSteps(
        test_support::SimSteps(),
        test_support::WriteSteps(test_support::JumpHookWrites(site, routine), pages_)));
    EXPECT_EQ(sim::PeekByte(site + 5), 0x55);
    test_support::ExpectSimHostTidy(pages_);
  }

  const test_support::Pages pages_ = test_support::ReserveNamesPages();
  ScratchDirectory dir_;
  ReserveNameList countries_, teams_;
};

// A host of kind kNone gets no hook and records no step at all.
TEST_F(ReserveNamesStartTest, HookChosenByTheExecutableName) {
  for (const auto& host : test_support::kHostNames) {
    SCOPED_TRACE(host.path);
    ResetHost(host.path);
    Start();
    switch (host.kind) {
      case test_support::HostKind::kGame:
        ExpectOnlyHook(oracle::kGameReserve.site, kRoutines.game);
        break;
      case test_support::HostKind::kEditor13:
        ExpectOnlyHook(oracle::kEditor13Reserve.site, kRoutines.editor13);
        break;
      case test_support::HostKind::kEditorOther:
        ExpectOnlyHook(oracle::kEditorOtherReserve.site, kRoutines.editor_other);
        break;
      case test_support::HostKind::kNone:
        EXPECT_TRUE(test_support::SameSteps(test_support::SimSteps(), {}));
        break;
    }
  }
}

TEST_F(ReserveNamesStartTest, EditorVersionUnobtainableShowsTheNoticeAndHooksNothing) {
  // Module path calls: game test, editor test, executable name, version.
  const struct {
    std::u16string path;
    // Module path calls from this one on fail. At 4 only the version is lost, so the notice names
    // the editor. At 3 the name is lost too, leaving the notice's name empty. At 2 the editor test
    // fails, so nothing is hooked and nothing is shown. The %s%n name appears verbatim in the
    // notice.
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
    // SetUp runs again so each case starts from a fresh host and empty lists.
    SetUp();
    sim::SetModulePath(c.path);
    sim::FailModulePathFromCall(c.failing_from);
    Start();
    std::vector<std::string> expected;
    if (c.text)
      expected.push_back(
          test_support::MessageStep("MessageBoxW", common::Utf16ToUtf8(*c.text), "hookloom"));
    EXPECT_TRUE(test_support::SameSteps(test_support::SimSteps(), expected));
  }
}

// The file is looked for in plugins under the working directory, whatever the executable.
// ResetHost empties the lists before each host, so each load is counted alone.
TEST_F(ReserveNamesStartTest, NamesFileIsLoadedFromThePluginsFolderInEveryHost) {
  dir_.Write("plugins/reservenames.dat", "COUNTRY 14 \"%s B\"\nTEAM 3F1 \"Harbour Town Colts\"\n");
  WorkingDirectory cwd(dir_.path());
  for (const char* path :
       {"C:\\Games\\Colvane.exe", "C:\\Games\\EdColvane13.exe", "C:\\Launcher.exe"}) {
    ResetHost(path);
    Start();
    ASSERT_EQ(countries_.size(), 1u);
    EXPECT_EQ(std::u16string(countries_[0].name), u"%s B");
    ASSERT_EQ(teams_.size(), 1u);
    EXPECT_EQ(teams_[0].id, 0x3F1);
  }
}

// Without a names file the lists stay empty, but the hook still goes in.
TEST_F(ReserveNamesStartTest, WithoutNamesFileTheHookGoesInAllTheSame) {
  WorkingDirectory cwd(dir_.path());
  Start();
  EXPECT_TRUE(countries_.empty());
  EXPECT_TRUE(teams_.empty());
  ExpectOnlyHook(oracle::kGameReserve.site, kRoutines.game);
}

}  // namespace
