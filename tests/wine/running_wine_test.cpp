// datcheck.exe --running under Wine, against a live host: winehost, copied
// as Colvane.exe so that the plug-ins and datcheck take it for the game, lays
// out the game's memory, loads the case's DLLs, and stays running (--stay)
// while datcheck.exe, under the same wineserver, reads it. datcheck's report
// is compared with what the host says it holds: where each DLL lies and the
// bytes the loads wrote. Wine only: hostsim emulates one process, and
// --running reads another through the system's process calls.
//
// Wine run through qemu-user (as scripts/wine runs it where the CPU or the
// kernel will not run 32-bit code, and wherever binfmt_misc hands i386
// programs to qemu) cannot read another process's memory: its server reads
// it with ptrace, which qemu-user does not offer, and answers "access
// denied". There datcheck must name the host with that reason (exit 1), and
// the comparison with the host's bytes is skipped with the reason said.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/json_reader.h"
#include "wine_session.h"
#include "winehost_report.h"

namespace {

namespace fs = std::filesystem;

using test_support::Json;
using test_support::ParseJson;
using wine_tier::HexField;
using wine_tier::WrittenBytes;

constexpr char kNoWine[] =
    "no Wine: run by scripts/wine, which sets WINE_TIER_WINE and WINE_TIER_PREFIX";

const fs::path kLayoutDir = fs::path(SOURCE_DIR) / "tools" / "hostsim" / "layouts";

struct Running {
  wine_tier::RunResult host;  // winehost's run, after it was told to end
  Json host_report;
  wine_tier::RunResult text, json;  // datcheck.exe --running, and with --json
  Json report;
};

// The case's folder under drive C: the host as Colvane.exe, the season year
// 2015 in plugins\season.dat, the DLLs (by the name given) in plugins\.
fs::path Prepare(const wine_tier::Session& session, const std::string& name,
                 const std::vector<std::pair<std::string, std::string>>& dlls) {
  const fs::path dir = session.prefix / "drive_c" / "running" / name;
  fs::create_directories(dir / "plugins");
  fs::copy_file(fs::path(PLUGIN_DLL_DIR) / "winehost.exe", dir / "Colvane.exe",
                fs::copy_options::overwrite_existing);
  std::ofstream(dir / "plugins" / "season.dat") << "SEASON_START_YEAR 2015\n";
  for (const auto& [dll, as] : dlls)
    fs::copy_file(fs::path(PLUGIN_DLL_DIR) / dll, dir / "plugins" / as,
                  fs::copy_options::overwrite_existing);
  return dir;
}

wine_tier::RunResult Datcheck(const wine_tier::Session& session, const fs::path& dir,
                              std::vector<std::string> args) {
  return wine_tier::RunWindowsProgram(
      session, dir, wine_tier::WindowsPath(session, PLUGIN_DLL_DIR "/datcheck.exe"), args);
}

// Runs the host with host_args (its DLLs and actions), and datcheck.exe
// --running while it stays; then ends the host. With no host, datcheck alone.
Running RunCase(const std::string& name,
                const std::vector<std::pair<std::string, std::string>>& dlls,
                const std::vector<std::string>& actions, bool host = true) {
  const wine_tier::Session& session = *wine_tier::GetSession();
  const fs::path dir = Prepare(session, name, dlls);
  Running r;
  std::thread thread;
  std::atomic<bool> ended{false};
  const fs::path stay = dir / "host.up";
  fs::remove(stay);
  if (host) {
    std::vector<std::string> args;
    for (std::size_t i = 0; i < dlls.size(); ++i)
      args.insert(args.end(), {i == 0 ? "--dll" : "--also",
                               wine_tier::WindowsPath(session, dir / "plugins" / dlls[i].second)});
    for (const char* layout : {"game.layout", "editor.layout"})
      args.insert(args.end(), {"--layout", wine_tier::WindowsPath(session, kLayoutDir / layout)});
    args.insert(args.end(), actions.begin(), actions.end());
    args.insert(args.end(), {"--stay", wine_tier::WindowsPath(session, stay)});
    thread = std::thread([&, args] {
      r.host = wine_tier::RunWindowsProgram(session, dir, "Colvane.exe", args, 300);
      ended = true;
    });
    // Up once it has made the file; given up if it ends first.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    while (!fs::exists(stay) && std::chrono::steady_clock::now() < deadline && !ended)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  r.text = Datcheck(session, dir, {"--running"});
  r.json = Datcheck(session, dir, {"--running", "--json"});
  if (host) {
    fs::remove(stay);
    thread.join();
    EXPECT_TRUE(ParseJson(r.host.out, &r.host_report)) << r.host.out << r.host.err;
  }
  EXPECT_TRUE(ParseJson(r.json.out, &r.report)) << r.json.out << r.json.err;
  EXPECT_EQ(r.json.status, r.text.status) << r.text.out << r.text.err;
  return r;
}

constexpr char kNoCrossProcessRead[] =
    "this Wine cannot read another process's memory (its server reads it with ptrace, which "
    "qemu-user does not offer): datcheck named the host with the reason, as it must";

// datcheck may not read the host here: then it must have named it, with why,
// as a warning.
bool HostUnreadable(const Running& r) {
  const Json& programs = r.report["programs"];
  if (programs.items.size() != 1 || programs.items[0]["error"].type != Json::Type::kString)
    return false;
  const Json& program = programs.items[0];
  EXPECT_NE(program["error"].string.find("access denied"), std::string::npos) << r.json.out;
  EXPECT_NE(program["file"].string.find("Colvane.exe"), std::string::npos) << r.json.out;
  EXPECT_EQ(r.json.status, 1);
  EXPECT_EQ(r.report["warnings"].items.size(), 1u);
  EXPECT_NE(r.text.out.find("may not be read: "), std::string::npos) << r.text.out;
  std::printf("%s", r.text.out.c_str());
  return true;
}

// The host loaded every DLL it was given.
void ExpectHostLoaded(const Running& r, std::size_t dlls) {
  EXPECT_EQ(r.host.status, 0) << r.host.out << r.host.err;
  EXPECT_EQ(r.host_report["loaded"].boolean, dlls > 0) << r.host.out;
  EXPECT_EQ(r.host_report["also"].items.size(), dlls > 0 ? dlls - 1 : 0);
  for (const Json& also : r.host_report["also"].items)
    EXPECT_TRUE(also["loaded"].boolean) << also["dll"].string;
}

// The one program datcheck saw, which must be the host.
const Json& HostProgram(const Running& r) {
  EXPECT_EQ(r.report["programs"].items.size(), 1u) << r.json.out;
  static const Json none;
  if (r.report["programs"].items.empty()) return none;
  const Json& program = r.report["programs"].items[0];
  EXPECT_EQ(program["role"].string, "game");
  EXPECT_EQ(program["error"].type, Json::Type::kNull) << r.json.out;
  return program;
}

// Each place datcheck read holds what the host says the loads wrote there
// (or changed), and each plug-in lies where the host loaded its DLL.
void ExpectAgreesWithHost(const Running& r, const std::map<std::uint32_t, std::uint8_t>& changed) {
  std::map<std::uint32_t, std::uint8_t> held = WrittenBytes(r.host_report["writes"]);
  for (const auto& [address, byte] : changed) held[address] = byte;
  std::map<std::string, std::uint32_t> bases;  // file name -> base, by the host
  auto name = [](const std::string& path) { return path.substr(path.find_last_of('\\') + 1); };
  bases[name(r.host_report["dll"].string)] = HexField(r.host_report["base"]);
  for (const Json& also : r.host_report["also"].items)
    bases[name(also["dll"].string)] = HexField(also["base"]);
  for (const Json& plugin : HostProgram(r)["plugins"].items) {
    SCOPED_TRACE(plugin["plugin"].string);
    EXPECT_EQ(HexField(plugin["base"]), bases[name(plugin["file"].string)]);
    for (const Json& site : plugin["sites"].items) {
      const std::uint32_t address = HexField(site["address"]);
      const std::string& now = site["now"].string;
      for (std::size_t i = 0; i + 1 < now.size(); i += 2) {
        const auto at = held.find(address + static_cast<std::uint32_t>(i / 2));
        // A cleared byte that was zero already is not among the writes.
        const std::uint8_t want = at == held.end() ? 0 : at->second;
        EXPECT_EQ(std::stoul(now.substr(i, 2), nullptr, 16), want)
            << site["address"].string << " + " << i / 2;
      }
    }
  }
}

std::vector<std::string> Codes(const Running& r) {
  std::vector<std::string> codes;
  for (const Json& w : r.report["warnings"].items) codes.push_back(w["code"].string);
  return codes;
}

const Json& Plugin(const Running& r, std::size_t i) {
  static const Json none;
  const Json& plugins = HostProgram(r)["plugins"];
  return i < plugins.items.size() ? plugins.items[i] : none;
}

TEST(RunningWine, OnePlugin) {
  if (wine_tier::GetSession() == nullptr) GTEST_SKIP() << kNoWine;
  const Running r = RunCase("one", {{"season_year_b.dll", "season_year_b.dll"}}, {});
  ExpectHostLoaded(r, 1);
  if (HostUnreadable(r)) GTEST_SKIP() << kNoCrossProcessRead;
  EXPECT_EQ(r.json.status, 0) << r.text.out;
  ExpectAgreesWithHost(r, {});
  EXPECT_EQ(Plugin(r, 0)["plugin"].string, "season_year_b");
  EXPECT_EQ(Plugin(r, 0)["state"].string, "in_place");
  EXPECT_EQ(Plugin(r, 0)["year"].number, 2015);
  EXPECT_EQ(Plugin(r, 0)["held"].number, 11);
  EXPECT_NE(r.text.out.find("season_year_b " PROJECT_VERSION " from C:\\running\\one\\plugins: "
                            "loaded, 11 of 11 values hold 2015"),
            std::string::npos)
      << r.text.out;
  EXPECT_NE(r.text.out.find("No warnings."), std::string::npos) << r.text.out;
  std::printf("%s", r.text.out.c_str());
}

TEST(RunningWine, AllFourBothSeasonPluginsWarned) {
  if (wine_tier::GetSession() == nullptr) GTEST_SKIP() << kNoWine;
  const Running r = RunCase("four",
                            {{"season_year_b.dll", "season_year_b.dll"},
                             {"season_year_a.dll", "season_year_a.dll"},
                             {"char_tables.dll", "char_tables.dll"},
                             {"reserve_names.dll", "reserve_names.dll"}},
                            {});
  ExpectHostLoaded(r, 4);
  if (HostUnreadable(r)) GTEST_SKIP() << kNoCrossProcessRead;
  EXPECT_EQ(r.json.status, 1) << r.text.out;
  ExpectAgreesWithHost(r, {});
  const char* plugins[] = {"season_year_b", "season_year_a", "char_tables", "reserve_names"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(Plugin(r, i)["plugin"].string, plugins[i]);
    EXPECT_EQ(Plugin(r, i)["state"].string, "in_place") << plugins[i];
  }
  EXPECT_EQ(Plugin(r, 1)["year"].number, 2015);
  EXPECT_EQ(Codes(r), std::vector<std::string>{"both_season_dlls"});
  std::printf("%s", r.text.out.c_str());
}

TEST(RunningWine, RenamedDll) {
  if (wine_tier::GetSession() == nullptr) GTEST_SKIP() << kNoWine;
  const Running r = RunCase("renamed", {{"reserve_names.dll", "zz_names.asi"}}, {});
  ExpectHostLoaded(r, 1);
  if (HostUnreadable(r)) GTEST_SKIP() << kNoCrossProcessRead;
  EXPECT_EQ(r.json.status, 0) << r.text.out;
  ExpectAgreesWithHost(r, {});
  EXPECT_EQ(Plugin(r, 0)["plugin"].string, "reserve_names");
  EXPECT_TRUE(Plugin(r, 0)["renamed"].boolean);
  EXPECT_EQ(Plugin(r, 0)["state"].string, "in_place");
  EXPECT_NE(r.text.out.find("(as zz_names.asi): loaded, the jump at 0x00EDBED0 leads into it"),
            std::string::npos)
      << r.text.out;
}

TEST(RunningWine, HostWithNone) {
  if (wine_tier::GetSession() == nullptr) GTEST_SKIP() << kNoWine;
  const Running r = RunCase("none", {}, {});
  ExpectHostLoaded(r, 0);
  if (HostUnreadable(r)) GTEST_SKIP() << kNoCrossProcessRead;
  EXPECT_EQ(r.json.status, 1) << r.text.out;
  EXPECT_TRUE(HostProgram(r)["plugins"].items.empty());
  EXPECT_EQ(Codes(r), std::vector<std::string>{"none_of_ours"});
  EXPECT_NE(r.text.out.find("none of our DLLs loaded"), std::string::npos) << r.text.out;
}

TEST(RunningWine, ValueChangedBehindThePlugin) {
  if (wine_tier::GetSession() == nullptr) GTEST_SKIP() << kNoWine;
  // Row 2 of build B's table, written over by the host after the load.
  const Running r = RunCase("changed", {{"season_year_b.dll", "season_year_b.dll"}},
                            {"--bytes", "0x82A19D:00000000"});
  ExpectHostLoaded(r, 1);
  if (HostUnreadable(r)) GTEST_SKIP() << kNoCrossProcessRead;
  EXPECT_EQ(r.json.status, 1) << r.text.out;
  ExpectAgreesWithHost(r, {{0x82A19D, 0}, {0x82A19E, 0}, {0x82A19F, 0}, {0x82A1A0, 0}});
  EXPECT_EQ(Plugin(r, 0)["state"].string, "values_not_ours");
  EXPECT_EQ(Plugin(r, 0)["held"].number, 10);
  EXPECT_EQ(Codes(r), std::vector<std::string>{"values_not_ours"});
  EXPECT_NE(r.text.out.find("loaded, 10 of 11 values hold 2015; the others do not hold our values"),
            std::string::npos)
      << r.text.out;
  std::printf("%s", r.text.out.c_str());
}

TEST(RunningWine, NoGameRunning) {
  if (wine_tier::GetSession() == nullptr) GTEST_SKIP() << kNoWine;
  const Running r = RunCase("nothing", {}, {}, false);
  EXPECT_EQ(r.json.status, 0) << r.text.out << r.text.err;
  EXPECT_TRUE(r.report["programs"].items.empty());
  EXPECT_NE(r.text.out.find("No game or editor is running."), std::string::npos) << r.text.out;
  EXPECT_NE(r.text.out.find("datcheck --install"), std::string::npos) << r.text.out;
}

}  // namespace
