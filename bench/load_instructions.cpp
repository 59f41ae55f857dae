// Emulated instructions of each plug-in's load (TLS callbacks and entry point,
// the start routine included) in the game, the editor and another program,
// without its settings file and with the shipped sample. The count is
// deterministic: every load runs twice and both counts must agree.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "hostsim/hostsim.h"
#include "hostsim/layout.h"

namespace {

struct Plugin {
  const char* dll;
  const char* settings;  // the sample under release/plugins, nullptr: none
};

struct Host {
  const char* kind;
  const char* exe;
  const char* layout;
};

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Instructions of one load in a fresh process; nullopt, with a message, when
// the load did not go through.
std::optional<std::uint64_t> LoadInstructions(const Plugin& plugin, const Host& host,
                                              bool with_settings) {
  hostsim::Config config;
  config.exe_path = host.exe;
  hostsim::Process p(config);
  hostsim::ApplyLayout(p, hostsim::ReadLayoutFile(std::filesystem::path(HOSTSIM_LAYOUT_DIR) /
                                                  (std::string(host.layout) + ".layout")));
  if (with_settings)
    p.AddFile(std::string("plugins\\") + plugin.settings,
              ReadFile(std::filesystem::path(SAMPLE_SETTINGS_DIR) / plugin.settings));
  const hostsim::LoadResult load = p.LoadDll(std::filesystem::path(PLUGIN_DLL_DIR) / plugin.dll);
  if (!load.ok()) {
    std::fprintf(stderr, "%s in %s: %s\n", plugin.dll, host.kind, load.error.c_str());
    return std::nullopt;
  }
  return load.instructions;
}

std::string Cell(const Plugin& plugin, const Host& host, bool with_settings, bool& ok) {
  if (with_settings && plugin.settings == nullptr) return "-";
  const auto first = LoadInstructions(plugin, host, with_settings);
  const auto second = LoadInstructions(plugin, host, with_settings);
  if (!first || !second) {
    ok = false;
    return "failed";
  }
  if (*first != *second) {
    ok = false;
    return std::to_string(*first) + "/" + std::to_string(*second) + " (varies)";
  }
  return std::to_string(*first);
}

}  // namespace

int main() {
  const Plugin plugins[] = {
      {"reserve_names.dll", "reservenames.dat"},
      {"season_year_a.dll", "season.dat"},
      {"season_year_b.dll", "season.dat"},
      {"char_tables.dll", nullptr},
  };
  const Host hosts[] = {
      {"game", "C:\\Games\\Colvane.exe", "game"},
      {"editor", "C:\\Editor\\EdColvane13.exe", "editor"},
      {"other", "C:\\Tools\\Launcher.exe", "game"},
  };
  bool ok = true;
  std::printf("Emulated instructions per load (start-up of the DLL, in a fresh process)\n\n");
  std::printf("%-20s %-8s %16s %16s\n", "plug-in", "host", "without file", "with sample file");
  for (const Plugin& plugin : plugins)
    for (const Host& host : hosts)
      std::printf("%-20s %-8s %16s %16s\n", plugin.dll, host.kind,
                  Cell(plugin, host, false, ok).c_str(), Cell(plugin, host, true, ok).c_str());
  return ok ? 0 : 1;
}
