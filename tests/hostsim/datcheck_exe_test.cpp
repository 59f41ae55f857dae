// datcheck.exe, the Windows build, run in the emulated host (hostsim --run)
// beside the native datcheck on the same files and command lines: the same
// standard output apart from CR LF for LF, and the same exit status. The
// files: those under tests/datcheck/, the release samples and the fuzz seed
// corpora of both readers; what --fix writes; and --game on the synthetic
// programs of tests/datcheck/game_programs.h, with their verdicts. Every JSON
// output parses under the strict reader.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "datcheck/game_programs.h"
#include "shell.h"

namespace {

namespace fs = std::filesystem;

using hostsim_test::Outcome;
using hostsim_test::ShellQuoted;

// Runs a shell command line in dir; stdout and the exit status.
Outcome Shell(const fs::path& dir, const std::string& command) {
  return hostsim_test::RunShell("cd " + ShellQuoted(dir.string()) + " && " + command +
                                " 2>/dev/null");
}

// msvcrt writes a line end to stdout as CR LF.
std::string WithoutCarriageReturns(const std::string& text) {
  std::string lf;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lf.push_back(text[i]);
  return lf;
}

std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Words(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& a : args) out += " " + ShellQuoted(a);
  return out;
}

// Both programs on one command line in dir; what the native one printed.
std::string ExpectSameAsNative(const fs::path& dir, const std::vector<std::string>& args) {
  SCOPED_TRACE("in " + dir.string() + ":" + Words(args));
  const Outcome native = Shell(dir, ShellQuoted(DATCHECK_PATH) + Words(args));
  const Outcome emulated =
      Shell(dir, ShellQuoted(HOSTSIM_BIN) + " --run " + ShellQuoted(DATCHECK_EXE) + " --cwd " +
                     ShellQuoted(dir.string()) + " --" + Words(args));
  EXPECT_NE(emulated.status, 125) << "hostsim could not run datcheck.exe to its end";
  EXPECT_EQ(emulated.status, native.status);
  EXPECT_EQ(WithoutCarriageReturns(emulated.output), native.output);
  return native.output;
}

// A settings file and the option that names its kind ("" when the file's
// name says it).
struct SettingsFile {
  fs::path path;
  std::string kind;
  friend void PrintTo(const SettingsFile& f, std::ostream* os) { *os << f.path.string(); }
};

std::vector<SettingsFile> SettingsFiles() {
  const fs::path root = SOURCE_DIR;
  std::vector<SettingsFile> files;
  auto add = [&](const fs::path& dir, const std::string& kind, bool recursive) {
    std::error_code ec;
    std::vector<fs::path> found;
    if (recursive) {
      for (const auto& e : fs::recursive_directory_iterator(dir, ec))
        if (e.is_regular_file()) found.push_back(e.path());
    } else {
      for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.is_regular_file()) found.push_back(e.path());
    }
    std::sort(found.begin(), found.end());
    for (const fs::path& p : found) {
      const std::string ext = p.extension().string();
      if (ext == ".cpp" || ext == ".h" || ext == ".sh" || p.filename() == "CMakeLists.txt")
        continue;
      files.push_back({p, kind});
    }
  };
  add(root / "tests/datcheck", "", true);
  add(root / "release/plugins", "", false);
  add(root / "fuzz/corpus/reserve_names_file", "--names", false);
  add(root / "fuzz/corpus/season_settings", "--season", false);
  return files;
}

class DatcheckExe : public ::testing::TestWithParam<SettingsFile> {};

TEST_P(DatcheckExe, ReadsTheFileAsTheNativeProgramDoes) {
  const SettingsFile& f = GetParam();
  std::vector<std::string> args;
  if (!f.kind.empty()) args.push_back(f.kind);
  args.push_back(f.path.filename().string());
  ExpectSameAsNative(f.path.parent_path(), args);
  args.insert(args.begin(), "--json");
  const std::string json = ExpectSameAsNative(f.path.parent_path(), args);
  test_support::Json doc;
  EXPECT_TRUE(test_support::ParseJson(json, &doc)) << json;
}

INSTANTIATE_TEST_SUITE_P(Files, DatcheckExe, ::testing::ValuesIn(SettingsFiles()),
                         [](const auto& info) {
                           std::string name = info.param.path.parent_path().filename().string() +
                                              "_" + info.param.path.filename().string();
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

TEST(DatcheckExeCommandLines, PlanNamesMissingFilesAndUsageErrorsAsTheNativeProgram) {
  const fs::path samples = fs::path(SOURCE_DIR) / "release/plugins";
  const std::vector<std::vector<std::string>> command_lines = {
      {"--plan", "season.dat"},
      {"--plan", "--json", "season.dat"},
      {"--names", "reservenames.dat"},
      {"--season", "reservenames.dat"},
      {"missing.dat"},
      {"--json", "missing.dat"},
      {"--bogus", "season.dat"},
  };
  for (const auto& args : command_lines) ExpectSameAsNative(samples, args);
}

// --fix rewrites a file in the emulated process as natively: the same words,
// the same exit status, the same bytes in the file and the same files beside
// it (FILE.orig), for every encoding of tests/datcheck/files.
TEST(DatcheckExeFix, RewritesFilesAsTheNativeProgram) {
  const fs::path files = fs::path(SOURCE_DIR) / "tests/datcheck/files";
  const fs::path scratch =
      fs::temp_directory_path() / ("datcheck_exe_fix_" + std::to_string(getpid()));
  for (const auto& entry : fs::recursive_directory_iterator(files)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(entry.path().string());
    const fs::path native_dir = scratch / "native", emulated_dir = scratch / "emulated";
    for (const fs::path& dir : {native_dir, emulated_dir}) {
      fs::remove_all(dir);
      fs::create_directories(dir);
      fs::copy_file(entry.path(), dir / name);
    }
    const Outcome native = Shell(native_dir, ShellQuoted(DATCHECK_PATH) + Words({"--fix", name}));
    const Outcome emulated = Shell(
        emulated_dir, ShellQuoted(HOSTSIM_BIN) + " --run " + ShellQuoted(DATCHECK_EXE) + " --cwd " +
                          ShellQuoted(emulated_dir.string()) + " --" + Words({"--fix", name}));
    EXPECT_EQ(emulated.status, native.status);
    EXPECT_EQ(WithoutCarriageReturns(emulated.output), native.output);
    for (const auto& file : fs::directory_iterator(native_dir)) {
      const fs::path twin = emulated_dir / file.path().filename();
      ASSERT_TRUE(fs::exists(twin)) << twin;
      EXPECT_EQ(Contents(twin), Contents(file.path())) << file.path().filename();
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(native_dir), fs::directory_iterator()),
              std::distance(fs::directory_iterator(emulated_dir), fs::directory_iterator()));
  }
  fs::remove_all(scratch);
}

// The season file's path as the native program writes it.
std::string WithSlashes(std::string text) {
  for (std::size_t at; (at = text.find("plugins\\season.dat")) != std::string::npos;)
    text[at + 7] = '/';
  return text;
}

// --game in the emulated host: each program of the table written into the
// folder hostsim gives datcheck.exe, the verdicts and exit status of the
// table, and the same report as the native program's (the season file's
// path written with the system's separator).
class DatcheckExeGame : public ::testing::TestWithParam<game_programs::Case> {};

TEST_P(DatcheckExeGame, GivesTheTablesVerdicts) {
  const game_programs::Case& c = GetParam();
  const fs::path dir =
      fs::temp_directory_path() / ("datcheck_exe_game_" + std::to_string(getpid()) + "_" + c.title);
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / c.file_name, std::ios::binary)
      .write(reinterpret_cast<const char*>(c.bytes.data()),
             static_cast<std::streamsize>(c.bytes.size()));
  std::vector<std::string> args = {"--game"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  args.push_back(c.file_name);
  auto emulated = [&](const std::vector<std::string>& a) {
    return Shell(dir, ShellQuoted(HOSTSIM_BIN) + " --run " + ShellQuoted(DATCHECK_EXE) + " --cwd " +
                          ShellQuoted(dir.string()) + " --" + Words(a));
  };
  std::vector<std::string> json_args = args;
  json_args.insert(json_args.begin(), "--json");
  const Outcome json = emulated(json_args);
  ASSERT_NE(json.status, 125) << "hostsim could not run datcheck.exe to its end";
  game_programs::ExpectReport(c, json.status, json.output);

  const Outcome native = Shell(dir, ShellQuoted(DATCHECK_PATH) + Words(args));
  EXPECT_EQ(WithSlashes(WithoutCarriageReturns(emulated(args).output)), native.output);
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Programs, DatcheckExeGame, ::testing::ValuesIn(game_programs::Cases()),
                         [](const auto& info) { return info.param.title; });

// A program dropped on datcheck.exe is its one argument: the game check.
TEST(DatcheckExeGameDrop, ChecksADroppedProgramAsTheNativeProgram) {
  const fs::path dir =
      fs::temp_directory_path() / ("datcheck_exe_drop_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "plugins");
  const std::vector<std::uint8_t> bytes = game_programs::Bytes(game_programs::GameBuildB(2012));
  std::ofstream(dir / "Colvane.exe", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  std::ofstream(dir / "plugins" / "season.dat") << "SEASON_START_YEAR 2015\n";
  const Outcome native = Shell(dir, ShellQuoted(DATCHECK_PATH) + " Colvane.exe");
  const Outcome emulated =
      Shell(dir, ShellQuoted(HOSTSIM_BIN) + " --run " + ShellQuoted(DATCHECK_EXE) + " --cwd " +
                     ShellQuoted(dir.string()) + " -- Colvane.exe");
  EXPECT_EQ(emulated.status, 0);
  EXPECT_EQ(native.status, 0);
  EXPECT_EQ(WithSlashes(WithoutCarriageReturns(emulated.output)), native.output);
  EXPECT_THAT(native.output,
              ::testing::HasSubstr("Season start year: 2015, from plugins/season.dat\n"));
  fs::remove_all(dir);
}

}  // namespace
