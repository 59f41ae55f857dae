// Emulated instructions of the plug-ins in the host, counted by hostsim:
// - each plug-in's load (TLS callbacks and entry point, the start routine
//   included) in the game, the editor and another program, without its
//   settings file and with the shipped sample;
// - what one line of each settings file costs: loads of generated files of N
//   and 2N lines, the difference over N;
// - what one protected write costs: the load in the game less the load in a
//   program whose name fails the game's test at its last letter, over the
//   number of writes;
// - the game's name choice (one call of the hooked routine) by list size.
// The counts are deterministic: every load runs twice and both must agree.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "generated_settings.h"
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

constexpr Host kGame = {"game", "C:\\Games\\Colvane.exe", "game"};
// Fails the game's name test at its last letter, so that it costs the test
// about what the game's name does.
constexpr Host kNearlyGame = {"not quite the game", "C:\\Games\\Colvanx.exe", "game"};

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

std::unique_ptr<hostsim::Process> NewProcess(const Host& host) {
  hostsim::Config config;
  config.exe_path = host.exe;
  config.instruction_limit = 2'000'000'000;  // the large generated files
  auto p = std::make_unique<hostsim::Process>(config);
  hostsim::ApplyLayout(*p, hostsim::ReadLayoutFile(std::filesystem::path(HOSTSIM_LAYOUT_DIR) /
                                                   (std::string(host.layout) + ".layout")));
  return p;
}

struct Load {
  std::uint64_t instructions = 0;
  std::size_t protected_writes = 0;  // accepted lifts
};

// One load in a fresh process, with settings (if any) as the plug-in's file;
// nullopt, with a message, when the load did not go through.
std::optional<Load> LoadOnce(const char* dll, const Host& host, const char* settings_name,
                             const std::optional<std::vector<std::uint8_t>>& settings) {
  auto p = NewProcess(host);
  if (settings) p->AddFile(std::string("plugins\\") + settings_name, *settings);
  const hostsim::LoadResult load = p->LoadDll(std::filesystem::path(PLUGIN_DLL_DIR) / dll);
  if (!load.ok()) {
    std::fprintf(stderr, "%s in %s: %s\n", dll, host.kind, load.error.c_str());
    return std::nullopt;
  }
  Load out{load.instructions, 0};
  for (const hostsim::Event& e : p->EventsOf(hostsim::EventType::kProtect))
    if (e.ok && e.protection == common::kPageExecuteReadWrite) ++out.protected_writes;
  return out;
}

// The same load twice; nullopt when either failed or the counts differ.
std::optional<Load> LoadTwice(const char* dll, const Host& host, const char* settings_name,
                              const std::optional<std::vector<std::uint8_t>>& settings) {
  const auto first = LoadOnce(dll, host, settings_name, settings);
  const auto second = LoadOnce(dll, host, settings_name, settings);
  if (!first || !second) return std::nullopt;
  if (first->instructions != second->instructions) {
    std::fprintf(stderr, "%s in %s: %llu, then %llu instructions\n", dll, host.kind,
                 static_cast<unsigned long long>(first->instructions),
                 static_cast<unsigned long long>(second->instructions));
    return std::nullopt;
  }
  return first;
}

std::string Cell(const Plugin& plugin, const Host& host, bool with_settings, bool& ok) {
  if (with_settings && plugin.settings == nullptr) return "-";
  std::optional<std::vector<std::uint8_t>> settings;
  if (with_settings)
    settings = ReadFile(std::filesystem::path(SAMPLE_SETTINGS_DIR) / plugin.settings);
  const auto load = LoadTwice(plugin.dll, host, plugin.settings, settings);
  if (!load) {
    ok = false;
    return "failed";
  }
  return std::to_string(load->instructions);
}

// Instructions per line: loads with N and 2N generated lines.
std::optional<double> PerLine(const char* dll, const char* settings_name,
                              std::string (*generate)(int), int n) {
  const auto small = LoadTwice(dll, kGame, settings_name, Bytes(generate(n)));
  const auto large = LoadTwice(dll, kGame, settings_name, Bytes(generate(2 * n)));
  if (!small || !large) return std::nullopt;
  return static_cast<double>(large->instructions - small->instructions) / n;
}

// Instructions per protected write: the load in the game less the load in a
// program that is not the game, over the game's writes.
std::optional<double> PerWrite(const char* dll, std::size_t* writes) {
  const auto game = LoadTwice(dll, kGame, "none.dat", std::nullopt);
  const auto other = LoadTwice(dll, kNearlyGame, "none.dat", std::nullopt);
  if (!game || !other || game->protected_writes == 0 || other->protected_writes != 0)
    return std::nullopt;
  *writes = game->protected_writes;
  return static_cast<double>(game->instructions - other->instructions) /
         static_cast<double>(game->protected_writes);
}

// The game's club object and its name, as the hooked routine reads them.
constexpr std::uint32_t kGameSite = 0xEDBED0;
constexpr std::uint32_t kClub = 0x10000000;
constexpr std::uint32_t kClubName = kClub + 0x800;

enum class Lookup { kTeamFirst, kTeamLast, kMiss };

// One call of the game's hooked routine after loading lists of `entries`
// teams and countries; nullopt when something failed.
std::optional<std::uint64_t> NameChoice(int entries, Lookup lookup) {
  auto p = NewProcess(kGame);
  p->AddFile("plugins\\reservenames.dat", Bytes(bench::NameChoiceFile(entries)));
  p->MapHost(kClub, 0x1000, common::kPageReadWrite, 0);
  const std::int32_t team = lookup == Lookup::kTeamFirst  ? bench::kFirstTeam
                            : lookup == Lookup::kTeamLast ? bench::kFirstTeam + entries - 1
                                                          : -1;
  p->WriteDword(kClub + 0xF0, static_cast<std::uint32_t>(team));
  p->WriteMemory(kClub + 0xEA, std::vector<std::uint8_t>{bench::kMatchingCountry});
  p->WriteMemory(kClubName, std::vector<std::uint8_t>{'E', 0, 'a', 0, 's', 0, 't', 0, 0, 0});
  const hostsim::LoadResult load =
      p->LoadDll(std::filesystem::path(PLUGIN_DLL_DIR) / "reserve_names.dll");
  if (!load.ok()) {
    std::fprintf(stderr, "reserve_names.dll, %d entries: %s\n", entries, load.error.c_str());
    return std::nullopt;
  }
  const hostsim::CallResult call = p->CallThiscall(kGameSite, kClub, {kClubName});
  if (!call.ok()) {
    std::fprintf(stderr, "name choice, %d entries: %s\n", entries, call.Problem().c_str());
    return std::nullopt;
  }
  const std::string expected = lookup != Lookup::kMiss ? "Harbour Town Colts"
                               : entries == 0          ? "East Res"
                                                       : "East B";
  if (p->ReadWideString(call.eax) != expected) {
    std::fprintf(stderr, "name choice, %d entries: \"%s\"\n", entries,
                 p->ReadWideString(call.eax).c_str());
    return std::nullopt;
  }
  return call.instructions;
}

std::string Number(const std::optional<double>& value, bool& ok) {
  if (!value) {
    ok = false;
    return "failed";
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", *value);
  return text;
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
      kGame,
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

  std::printf("\nEmulated instructions per unit of work\n\n");
  constexpr int kLines = 2000;
  std::printf("%-58s %10s\n", "names line (reserve_names.dll, 2000 vs 4000 lines)",
              Number(PerLine("reserve_names.dll", "reservenames.dat", bench::NamesFile, kLines), ok)
                  .c_str());
  std::printf(
      "%-58s %10s\n", "season line (season_year_b.dll, 2000 vs 4000 lines)",
      Number(PerLine("season_year_b.dll", "season.dat", bench::SeasonFile, kLines), ok).c_str());
  for (const char* dll : {"char_tables.dll", "season_year_b.dll"}) {
    std::size_t writes = 0;
    const auto per_write = PerWrite(dll, &writes);
    const std::string what =
        std::string("protected write (") + dll + ", " + std::to_string(writes) + " writes)";
    std::printf("%-58s %10s\n", what.c_str(), Number(per_write, ok).c_str());
  }

  std::printf(
      "\nEmulated instructions of the game's name choice (one call of its hooked routine)\n\n");
  std::printf("%-18s %16s %16s %16s\n", "entries per list", "team hit first", "team hit last",
              "miss");
  std::optional<std::uint64_t> miss_small, miss_large;
  const int sizes[] = {0, 10, 100, 1000, 10000, 20000};
  for (int entries : sizes) {
    const auto cell = [&ok](const std::optional<std::uint64_t>& v) {
      if (!v) ok = false;
      return v ? std::to_string(*v) : std::string("failed");
    };
    // No team to find in empty lists.
    const std::string first = entries == 0 ? "-" : cell(NameChoice(entries, Lookup::kTeamFirst));
    const std::string last = entries == 0 ? "-" : cell(NameChoice(entries, Lookup::kTeamLast));
    const auto miss = NameChoice(entries, Lookup::kMiss);
    std::printf("%-18d %16s %16s %16s\n", entries, first.c_str(), last.c_str(), cell(miss).c_str());
    if (entries == 1000) miss_small = miss;
    if (entries == 20000) miss_large = miss;
  }
  if (miss_small && miss_large)
    std::printf("per entry scanned (miss, 1000 vs 20000 per list): %.2f\n",
                static_cast<double>(*miss_large - *miss_small) / (2.0 * (20000 - 1000)));
  return ok ? 0 : 1;
}
