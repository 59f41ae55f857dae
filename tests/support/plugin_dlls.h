// The four plug-in DLLs, for the suites that go through all of them (the
// CMake list in tests/CMakeLists.txt names the same four for the checks of
// the built files).
#pragma once

namespace test_support {

struct PluginDll {
  const char* file;      // under PLUGIN_DLL_DIR
  const char* settings;  // the settings file it reads at load; nullptr: none
  bool in_game;          // the hosts it changes
  bool in_editor;
};

inline constexpr PluginDll kPluginDlls[] = {
    {"reserve_names.dll", "plugins\\reservenames.dat", true, true},
    {"season_year_a.dll", "plugins\\season.dat", true, true},
    {"season_year_b.dll", "plugins\\season.dat", true, false},
    {"char_tables.dll", nullptr, true, false},
};

}  // namespace test_support
