// The real season_year_a.dll and season_year_b.dll in the emulated Windows
// host: what each host is shown and what is written into it, in which order.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "hostsim/hostsim.h"
#include "season_year_a.h"
#include "season_year_b.h"

namespace {

constexpr std::uint32_t kHostProtection = hostsim::kPageExecuteRead;
constexpr std::uint32_t kMbOk = 0;

std::filesystem::path DllPath(const char* name) {
  return std::filesystem::path(PLUGIN_DLL_DIR) / name;
}

std::string Hex(std::uint32_t v) {
  char out[16];
  std::snprintf(out, sizeof out, "%08X", v);
  return out;
}

std::string Bytes(const std::vector<std::uint8_t>& bytes) {
  std::string s;
  for (auto b : bytes) s += " " + Hex(b).substr(6);
  return s;
}

// What the DLL did to the process, one line per event.
std::vector<std::string> Steps(const std::vector<hostsim::Event>& events) {
  std::vector<std::string> steps;
  for (const auto& e : events) {
    switch (e.type) {
      case hostsim::EventType::kProtect:
        steps.push_back("protect " + Hex(e.address) + "+" + std::to_string(e.length) + " to " +
                        Hex(e.protection) + (e.ok ? " was " + Hex(e.previous) : " refused"));
        break;
      case hostsim::EventType::kWrite:
        steps.push_back("write " + Hex(e.address) + Bytes(e.bytes) +
                        (e.api.empty() ? "" : " by " + e.api));
        break;
      case hostsim::EventType::kMessage:
        steps.push_back(e.api + " owner " + Hex(e.owner) + " \"" + e.text + "\" \"" + e.caption +
                        "\" style " + Hex(e.style));
        break;
      case hostsim::EventType::kCall:
        steps.push_back("call " + Hex(e.address));
        break;
      case hostsim::EventType::kFile:
        steps.push_back(e.api + " " + e.path + " " + e.mode + (e.ok ? "" : " (missing)"));
        break;
    }
  }
  return steps;
}

std::string MessageStep(const std::string& text) {
  return "MessageBoxA owner 00000000 \"" + text + "\" \"ZERB COLVANE\" style " + Hex(kMbOk);
}

// One protected dword write per row, in table order: lift, store, restore. A
// row whose page the host does not have is refused and nothing else happens.
void AppendRowWrites(std::vector<std::string>& steps, std::span<const PatchSite> rows,
                     std::int32_t year, std::optional<std::uint32_t> unmapped_page = {}) {
  for (const auto& row : rows) {
    const std::string at = Hex(row.address);
    if (unmapped_page && row.address / hostsim::kPageSize == *unmapped_page / hostsim::kPageSize) {
      steps.push_back("protect " + at + "+4 to 00000040 refused");
      continue;
    }
    const std::uint32_t value =
        static_cast<std::uint32_t>(row.operand) +
        (row.rule == PatchRule::kSettingPlus ? static_cast<std::uint32_t>(year) : 0u);
    steps.push_back("protect " + at + "+4 to 00000040 was " + Hex(kHostProtection));
    steps.push_back(
        "write " + at +
        Bytes({static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
               static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)}));
    steps.push_back("protect " + at + "+4 to " + Hex(kHostProtection) + " was 00000040");
  }
}

// The pages of every season table, execute-read like the host image's code.
void MapSeasonPages(hostsim::Process& p, std::optional<std::uint32_t> except_page = {}) {
  std::set<std::uint32_t> pages;
  for (auto rows :
       {std::span<const PatchSite>(SeasonSitesGameA), std::span<const PatchSite>(SeasonSitesGameB),
        std::span<const PatchSite>(SeasonSitesEditor)})
    for (const auto& row : rows) {
      pages.insert(row.address / hostsim::kPageSize);
      pages.insert((row.address + row.width - 1) / hostsim::kPageSize);
    }
  for (auto page : pages)
    if (!except_page || page != *except_page / hostsim::kPageSize)
      p.MapHost(page * hostsim::kPageSize, hostsim::kPageSize, kHostProtection);
}

std::vector<std::uint8_t> Text(const std::string& text) { return {text.begin(), text.end()}; }

// Loads one DLL into a fresh process whose executable is exe_path, with the
// season tables' pages mapped (but one, if asked) and plugins\season.dat
// holding settings (none: no file).
struct PluginLoad {
  std::unique_ptr<hostsim::Process> process;
  hostsim::LoadResult load;
  std::vector<std::string> steps;
};

PluginLoad Load(const char* dll, const std::string& exe_path, const char* settings,
                int module_path_fails_from = 0, std::optional<std::uint32_t> unmapped_page = {}) {
  hostsim::Config config;
  config.exe_path = exe_path;
  config.module_path_fails_from = module_path_fails_from;
  PluginLoad run;
  run.process = std::make_unique<hostsim::Process>(config);
  MapSeasonPages(*run.process, unmapped_page);
  if (settings != nullptr) run.process->AddFile("plugins\\season.dat", Text(settings));
  run.load = run.process->LoadDll(DllPath(dll));
  run.steps = Steps(run.process->Events());
  return run;
}

std::string SettingsOpen(bool found) {
  return std::string("fopen plugins\\season.dat rb") + (found ? "" : " (missing)");
}

// The load went through, DllMain said TRUE, nothing was stored where it may
// not be, and every page the plug-in lifted has its protection back.
void ExpectCleanLoad(const PluginLoad& run) {
  EXPECT_TRUE(run.load.ok()) << run.load.error;
  EXPECT_EQ(run.load.entry_result, 1u);
  EXPECT_TRUE(run.process->Violations().empty());
  for (auto rows :
       {std::span<const PatchSite>(SeasonSitesGameA), std::span<const PatchSite>(SeasonSitesGameB),
        std::span<const PatchSite>(SeasonSitesEditor)})
    for (const auto& row : rows) {
      if (run.process->IsMapped(row.address)) {
        EXPECT_EQ(run.process->Protection(row.address), kHostProtection) << Hex(row.address);
      }
    }
}

enum class Host { kGame, kEditor, kNone };

TEST(SeasonPluginsTest, EachDllTellsItsHostsFromTheExecutableName) {
  struct Case {
    const char* exe_path;
    int module_path_fails_from;
    Host a, b;  // what season_year_a and season_year_b take the process for
  } cases[] = {
      {"C:\\Games\\Colvane.exe", 0, Host::kGame, Host::kGame},
      {"C:\\Games\\COLVANE2016.EXE", 0, Host::kGame, Host::kGame},
      {"D:\\x\\.colvane.exe", 0, Host::kGame, Host::kGame},
      {"C:\\Editor\\EdColvane13.exe", 0, Host::kEditor, Host::kNone},
      {"C:\\Editor\\EdColvane.exe", 0, Host::kEditor, Host::kNone},
      {"C:\\Games\\XColvane.exe", 0, Host::kNone, Host::kNone},
      {"C:\\Colvane\\Launcher.exe", 0, Host::kNone, Host::kNone},
      {"C:\\Games\\Colvane.exe", 1, Host::kNone, Host::kNone},  // no module path
  };
  for (const auto& c : cases) {
    for (const bool a : {true, false}) {
      SCOPED_TRACE(std::string(a ? "season_year_a " : "season_year_b ") + c.exe_path +
                   (c.module_path_fails_from ? " (no module path)" : ""));
      const PluginLoad run = Load(a ? "season_year_a.dll" : "season_year_b.dll", c.exe_path,
                                  "SEASON_START_YEAR 2015\n", c.module_path_fails_from);
      ExpectCleanLoad(run);
      std::vector<std::string> expected{SettingsOpen(true)};  // read in every host
      const Host host = a ? c.a : c.b;
      if (a && host != Host::kNone) expected.push_back(MessageStep("Start Date: 01.07.2015"));
      if (host == Host::kGame)
        AppendRowWrites(expected,
                        a ? std::span<const PatchSite>(SeasonSitesGameA)
                          : std::span<const PatchSite>(SeasonSitesGameB),
                        2015);
      if (host == Host::kEditor) AppendRowWrites(expected, SeasonSitesEditor, 2015);
      EXPECT_EQ(run.steps, expected);
    }
  }
}

TEST(SeasonPluginsTest, YearFromTheSettingsFileOrTheDefault) {
  struct Year {
    const char* settings;  // nullptr: no file
    std::int32_t year;
    const char* message;
  } years[] = {
      {nullptr, 2012, "Start Date: 01.07.2012"},
      {"SEASON_START_YEAR 2015\r\n", 2015, "Start Date: 01.07.2015"},
      {"SEASON_START_YEAR 0", 0, "Start Date: 01.07.0000"},
      {"# before\n  season_start_year\t-5 years\n", -5, "Start Date: 01.07.-005"},
  };
  struct Host {
    const char* dll;
    const char* exe_path;
    std::span<const PatchSite> rows;
    bool message;
  } hosts[] = {
      {"season_year_a.dll", "C:\\Games\\Colvane.exe", SeasonSitesGameA, true},
      {"season_year_a.dll", "C:\\Editor\\EdColvane13.exe", SeasonSitesEditor, true},
      {"season_year_b.dll", "C:\\Games\\Colvane.exe", SeasonSitesGameB, false},
  };
  for (const auto& h : hosts) {
    for (const auto& y : years) {
      SCOPED_TRACE(std::string(h.dll) + " " + h.exe_path + " " + y.message);
      const PluginLoad run = Load(h.dll, h.exe_path, y.settings);
      ExpectCleanLoad(run);
      std::vector<std::string> expected{SettingsOpen(y.settings != nullptr)};
      if (h.message) expected.push_back(MessageStep(y.message));
      AppendRowWrites(expected, h.rows, y.year);
      EXPECT_EQ(run.steps, expected);
    }
  }
}

// A few values spelled out, read back from host memory.
TEST(SeasonPluginsTest, NamedValuesInHostMemory) {
  struct Case {
    const char* dll;
    const char* exe_path;
    const char* settings;
    std::uint32_t address;
    std::int32_t value;
  } cases[] = {
      {"season_year_b.dll", "Colvane.exe", nullptr, 0x830DC2, 2013},
      {"season_year_b.dll", "Colvane.exe", nullptr, 0x82A19D, 2014},
      {"season_year_b.dll", "Colvane.exe", nullptr, 0xE5F02D, 2014},
      {"season_year_b.dll", "Colvane.exe", nullptr, 0xE5F10D, 2016},
      {"season_year_b.dll", "Colvane.exe", "SEASON_START_YEAR -5", 0xE5F10D, -1},
      {"season_year_b.dll", "Colvane.exe", "SEASON_START_YEAR 2147483647", 0x830DC2, INT32_MIN},
      {"season_year_a.dll", "Colvane.exe", nullptr, 0xF5B122, 2012},
      {"season_year_a.dll", "EdColvane13.exe", nullptr, 0x431AFE, 13},
      {"season_year_a.dll", "EdColvane13.exe", nullptr, 0x431B15, 313},
      {"season_year_a.dll", "EdColvane13.exe", nullptr, 0x4C4BA4, 212},
      {"season_year_a.dll", "EdColvane13.exe", nullptr, 0x429EB3, 99999999},
      {"season_year_a.dll", "EdColvane13.exe", nullptr, 0x429FDB, 2032},
      {"season_year_a.dll", "EdColvane13.exe", "SEASON_START_YEAR 0", 0x431AFE, -1999},
      {"season_year_a.dll", "EdColvane13.exe", "SEASON_START_YEAR 0", 0x429EB3, 99999999},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.dll) + " " + c.exe_path + " " + Hex(c.address));
    const PluginLoad run = Load(c.dll, c.exe_path, c.settings);
    ExpectCleanLoad(run);
    EXPECT_EQ(run.process->ReadDword(c.address), static_cast<std::uint32_t>(c.value));
  }
}

// A row whose page the process does not have is refused and skipped; every
// later row is still written.
TEST(SeasonPluginsTest, RowOnAMissingPageIsSkippedAndTheRestWritten) {
  struct Case {
    const char* dll;
    const char* exe_path;
    std::span<const PatchSite> rows;
    std::uint32_t unmapped;
    bool message;
  } cases[] = {
      {"season_year_a.dll", "EdColvane13.exe", SeasonSitesEditor, 0x4C4BA4, true},
      {"season_year_a.dll", "EdColvane13.exe", SeasonSitesEditor, 0x64B8A5, true},
      {"season_year_a.dll", "Colvane.exe", SeasonSitesGameA, 0xF5B122, true},
      {"season_year_b.dll", "Colvane.exe", SeasonSitesGameB, 0x8355C5, false},
      {"season_year_b.dll", "Colvane.exe", SeasonSitesGameB, 0x830DC2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.dll) + " without the page of " + Hex(c.unmapped));
    const PluginLoad run = Load(c.dll, c.exe_path, nullptr, 0, c.unmapped);
    ExpectCleanLoad(run);
    std::vector<std::string> expected{SettingsOpen(false)};
    if (c.message) expected.push_back(MessageStep("Start Date: 01.07.2012"));
    AppendRowWrites(expected, c.rows, 2012, c.unmapped);
    EXPECT_EQ(run.steps, expected);
  }
}

// DllMain answers TRUE to all four notifications and does its work on
// process attach only.
TEST(SeasonPluginsTest, DllMainSaysTrueAndWorksOnProcessAttachOnly) {
  for (const char* dll : {"season_year_a.dll", "season_year_b.dll"}) {
    for (const char* exe :
         {"C:\\Games\\Colvane.exe", "C:\\Editor\\EdColvane13.exe", "C:\\Tools\\Other.exe"}) {
      SCOPED_TRACE(std::string(dll) + " in " + exe);
      PluginLoad run = Load(dll, exe, nullptr);
      ExpectCleanLoad(run);
      run.process->ClearEvents();
      for (const std::uint32_t reason :
           {hostsim::kDllThreadAttach, hostsim::kDllThreadDetach, hostsim::kDllProcessDetach}) {
        const hostsim::CallResult r = run.process->Notify(run.load.module.base, reason);
        EXPECT_TRUE(r.ok()) << reason << ": " << r.Problem();
        EXPECT_EQ(r.eax, 1u) << reason;
      }
      EXPECT_EQ(Steps(run.process->Events()), std::vector<std::string>{});
      EXPECT_TRUE(run.process->Violations().empty());
    }
  }
}

}  // namespace
