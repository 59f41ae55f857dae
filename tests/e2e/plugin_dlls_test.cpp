// What every plug-in DLL shares, each loaded in the emulated Windows host:
// DllMain's answers, and nothing changed in an executable none of them
// serves.
#include "support/plugin_dlls.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/expected_writes.h"
#include "support/plugin_run.h"

namespace {

using test_support::kPluginDlls;
using test_support::PluginRun;
using test_support::SameSteps;

// Every page any plug-in writes, so that a store in the wrong host shows.
test_support::Pages AllPages() {
  test_support::Pages pages = test_support::SeasonPages();
  pages.merge(test_support::CharTablesPages());
  pages.merge(test_support::ReserveNamesPages());
  return pages;
}

PluginRun Load(const char* dll, const char* exe_path) {
  test_support::PluginLoad load;
  load.dll = dll;
  load.config.exe_path = exe_path;
  load.pages = AllPages();
  PluginRun run = test_support::RunPlugin(load);
  test_support::ExpectCleanLoad(run, load.pages);
  return run;
}

TEST(PluginDllsTest, TheTableNamesTheDllsTheBuildMakes) {
  std::vector<std::string> built, listed;
  std::istringstream names(PLUGIN_DLLS);
  for (std::string name; std::getline(names, name, ',');) built.push_back(name + ".dll");
  for (const auto& dll : kPluginDlls) listed.push_back(dll.file);
  EXPECT_EQ(listed, built);
}

// DllMain answers TRUE to all four notifications and does its work on
// process attach only (or in a static initialiser before it).
TEST(PluginDllsTest, DllMainSaysTrueAndWorksOnProcessAttachOnly) {
  for (const auto& dll : kPluginDlls) {
    for (const char* exe :
         {"C:\\Games\\Colvane.exe", "C:\\Editor\\EdColvane13.exe", "C:\\Tools\\Other.exe"}) {
      SCOPED_TRACE(std::string(dll.file) + " in " + exe);
      PluginRun run = Load(dll.file, exe);
      run.process->ClearEvents();
      for (const std::uint32_t reason :
           {hostsim::kDllThreadAttach, hostsim::kDllThreadDetach, hostsim::kDllProcessDetach}) {
        const hostsim::CallResult r = run.process->Notify(run.load.module.base, reason);
        EXPECT_TRUE(r.ok()) << reason << ": " << r.Problem();
        EXPECT_EQ(r.eax, 1u) << reason;
      }
      EXPECT_TRUE(SameSteps(test_support::EventSteps(run.process->Events()), {}));
      EXPECT_TRUE(run.process->Violations().empty());
    }
  }
}

// Each DLL changes the hosts it serves and leaves the others alone (what it
// writes there, the suite of each plug-in checks).
TEST(PluginDllsTest, EachChangesTheHostsItServesOnly) {
  for (const auto& dll : kPluginDlls) {
    SCOPED_TRACE(dll.file);
    EXPECT_EQ(!Load(dll.file, "C:\\Games\\Colvane.exe").host_steps.empty(), dll.in_game);
    EXPECT_EQ(!Load(dll.file, "C:\\Editor\\EdColvane13.exe").host_steps.empty(), dll.in_editor);
  }
}

// In an executable that is neither the game nor the editor a plug-in reads
// its settings file, if it has one, and does nothing else.
TEST(PluginDllsTest, InAnyOtherExecutableOnlyTheSettingsFileIsRead) {
  for (const auto& dll : kPluginDlls) {
    SCOPED_TRACE(dll.file);
    const PluginRun run = Load(dll.file, "C:\\Tools\\Other.exe");
    std::vector<std::string> expected;
    if (dll.settings != nullptr)
      expected.push_back("fopen " + test_support::FileStep(dll.settings, "rb", false));
    EXPECT_TRUE(SameSteps(
        test_support::EventSteps(run.process->EventsOf(hostsim::EventType::kFile)), expected));
    EXPECT_TRUE(SameSteps(run.host_steps, {}));
    EXPECT_TRUE(run.process->EventsOf(hostsim::EventType::kMessage).empty());
  }
}

}  // namespace
