// The four plug-in DLLs start up cleanly in the emulated game and editor:
// entry TRUE, no fault, no violation. As they grow, an import the emulator
// lacks shows up here by name.
#include <gtest/gtest.h>

#include "test_support.h"

namespace {

struct Host {
  const char* layout;
  const char* exe;
};

struct Case {
  const char* dll;
  Host host;
  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.dll << " in " << c.host.layout; }
};

class PluginStartUp : public ::testing::TestWithParam<Case> {};

TEST_P(PluginStartUp, ReturnsTrueWithoutFaultsOrViolations) {
  const auto& [dll, host] = GetParam();
  hostsim_test::TempDir cwd;
  hostsim::Config config;
  config.exe_path = host.exe;
  config.cwd = cwd.path();
  hostsim::Process p(config);
  // The layout is applied before LoadDll, so it is already in place when the DLL's entry point
  // runs during the load.
  hostsim_test::ApplyShippedLayout(p, host.layout);
  const hostsim::LoadResult load =
      p.LoadDll(std::filesystem::path(PLUGIN_DLL_DIR) / (std::string(dll) + ".dll"));
  ASSERT_TRUE(load.loaded) << load.error;
  EXPECT_TRUE(load.error.empty()) << load.error;
  // 1 is TRUE from the entry point; a failed or faulting start-up leaves another value here.
  EXPECT_EQ(load.entry_result, 1u);
  // Each violation is reported as its own failure, so every bad store shows up, not only the
  // first.
  for (const hostsim::Violation& v : p.Violations())
    ADD_FAILURE() << "store at 0x" << std::hex << v.address << " into protection 0x" << v.protection
                  << " from 0x" << v.from << " " << v.by;
}

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  // Four DLLs times two hosts gives eight cases, each started in a fresh Process.
  for (const char* dll : {"reserve_names", "season_year_a", "season_year_b", "char_tables"})
    for (const Host& host :
         {Host{"game", "C:\\Games\\Colvane.exe"}, Host{"editor", "C:\\Games\\EdColvane13.exe"}})
      cases.push_back({dll, host});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(AllPlugins, PluginStartUp, ::testing::ValuesIn(AllCases()),
                         [](const auto& info) {
                           // This builds names such as reserve_names_in_game, which use only
                           // letters and underscores as gtest requires.
                           return std::string(info.param.dll) + "_in_" + info.param.host.layout;
                         });

}  // namespace
