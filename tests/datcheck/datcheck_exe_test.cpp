// datcheck.exe, the Windows build, run in the emulated host (hostsim --run)
// beside the native datcheck on the same files and command lines: the same
// standard output apart from CR LF for LF, and the same exit status. The
// files: those under tests/datcheck/, the release samples and the fuzz seed
// corpora of both readers; what --fix writes; and --game on the synthetic
// programs of tests/datcheck/game_programs.h, with their verdicts; --install
// on the installations of tests/datcheck/installations.h. Every JSON output
// parses under the strict reader.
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

#include "datcheck/code_page_cases.h"
#include "datcheck/game_programs.h"
#include "datcheck/installations.h"
#include "datcheck/settings_files.h"
#include "hostsim/hostsim.h"
#include "support/scratch_directory.h"
#include "support/shell.h"

namespace {

namespace fs = std::filesystem;

using test_support::Outcome;
using test_support::ShellQuoted;

// Runs a shell command line in dir; stdout and the exit status.
Outcome Shell(const fs::path& dir, const std::string& command) {
  return test_support::RunShell("cd " + ShellQuoted(dir.string()) + " && " + command +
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

using datcheck_inputs::SettingsFile;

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

INSTANTIATE_TEST_SUITE_P(Files, DatcheckExe,
                         ::testing::ValuesIn(datcheck_inputs::SettingsFiles(SOURCE_DIR)),
                         [](const auto& info) {
                           return datcheck_inputs::TestName(info.param.path);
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

// On a console window datcheck.exe writes UTF-16 with WriteConsoleW (so no
// line end becomes CR LF, and a name outside every code page arrives whole)
// and leaves the console's code page as it found it; a complaint goes to
// the console's error stream the same way.
TEST(DatcheckExeConsole, WritesUtf16ToAConsoleAndLeavesItsCodePage) {
  const test_support::ScratchDirectory dir;
  std::ofstream(dir.path() / "reservenames.dat", std::ios::binary)
      << "TEAM 3F1 \"\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0 \xE6\x9D\xB1\"\n";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"reservenames.dat"},
        std::vector<std::string>{"--season", "missing.dat"}}) {
    SCOPED_TRACE(args.back());
    hostsim::Config config;
    config.exe_path = "C:\\Tools\\datcheck.exe";
    config.cwd = dir.path();
    config.console_window = true;
    config.arguments = args;
    hostsim::Process p(config);
    const hostsim::ProgramResult run = p.RunProgram(DATCHECK_EXE);
    ASSERT_TRUE(run.ok()) << run.error;
    const Outcome native = Shell(dir.path(), ShellQuoted(DATCHECK_PATH) + Words(args));
    EXPECT_EQ(static_cast<int>(run.exit_code), native.status);
    EXPECT_EQ(p.StandardOutput(), native.output);
    if (args.back() == "missing.dat") {
      EXPECT_THAT(p.StandardError(), ::testing::StartsWith("datcheck: missing.dat: cannot open"));
    }
    EXPECT_EQ(p.ConsoleCodePage(), 437u);
  }
}

// A --fix of a file that may not be changed (hostsim refuses any change to a
// file added to the process and shows it read-only) is refused before
// anything is written, and says what to do.
TEST(DatcheckExeConsole, AFixRefusedForWantOfRightsSaysWhatToDo) {
  const test_support::ScratchDirectory dir;
  hostsim::Config config;
  config.exe_path = "C:\\Tools\\datcheck.exe";
  config.cwd = dir.path();
  config.arguments = {"--fix", "reservenames.dat"};
  hostsim::Process p(config);
  const std::string ansi = "TEAM 3F1 \"M\xFCnchen Reserve\"\r\n";
  p.AddFile("reservenames.dat", std::vector<std::uint8_t>(ansi.begin(), ansi.end()));
  const hostsim::ProgramResult run = p.RunProgram(DATCHECK_EXE);
  ASSERT_TRUE(run.ok()) << run.error;
  EXPECT_EQ(run.exit_code, 2u);
  EXPECT_THAT(p.StandardError(),
              ::testing::HasSubstr("reservenames.dat: not changed: the file is read-only (in "
                                   "Explorer, Properties, clear \"Read-only\")"));
  EXPECT_TRUE(fs::is_empty(dir.path()));  // nothing written beside it
}

// --fix rewrites a file in the emulated process as natively: the same words,
// the same exit status, the same bytes in the file and the same files beside
// it (FILE.orig), for every encoding of tests/datcheck/files.
TEST(DatcheckExeFix, RewritesFilesAsTheNativeProgram) {
  const fs::path scratch =
      fs::temp_directory_path() / ("datcheck_exe_fix_" + std::to_string(getpid()));
  for (const fs::path& file : datcheck_inputs::FixFiles(SOURCE_DIR)) {
    const std::string name = file.filename().string();
    SCOPED_TRACE(file.string());
    const fs::path native_dir = scratch / "native", emulated_dir = scratch / "emulated";
    for (const fs::path& dir : {native_dir, emulated_dir}) {
      fs::remove_all(dir);
      fs::create_directories(dir);
      fs::copy_file(file, dir / name);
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

// The replacing rename of --fix fails (another program holds the file, as a
// virus scanner does): datcheck.exe says so, and the folder is as it was, the
// player's file whole. Then, with the rename let through, the file is fixed
// with one replacing MoveFileExW.
TEST(DatcheckExeFix, AFailedReplaceLeavesTheOriginal) {
  const fs::path dir =
      fs::temp_directory_path() / ("datcheck_exe_fix_held_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string ansi = "TEAM 1 \"Malm\xF6\"\r\n";
  std::ofstream(dir / "reservenames.dat", std::ios::binary) << ansi;
  const std::string run = ShellQuoted(HOSTSIM_BIN) + " --run " + ShellQuoted(DATCHECK_EXE) +
                          " --cwd " + ShellQuoted(dir.string());
  const Outcome held = Shell(dir, run + " --move-file-fails 1 -- --fix --json reservenames.dat");
  EXPECT_EQ(held.status, 2);
  EXPECT_THAT(held.output, ::testing::HasSubstr("in use by another program"));
  EXPECT_EQ(Contents(dir / "reservenames.dat"), ansi);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

  const Outcome fixed = Shell(dir, run + " -- --fix reservenames.dat");
  EXPECT_EQ(fixed.status, 0);
  EXPECT_EQ(Contents(dir / "reservenames.dat"), "TEAM 1 \"Malm\xC3\xB6\"\r\n");
  EXPECT_EQ(Contents(dir / "reservenames.dat.orig"), ansi);
  fs::remove_all(dir);
}

// datcheck.exe on a system whose ANSI code page is a Russian, Polish or
// Japanese Windows's (hostsim --ansi-code-page N), on files saved there:
// without --codepage it reads, reports (text and JSON) and fixes each as the
// native build does given --codepage N, as under Wine (tests/wine), but for
// that option in the command the verdict suggests; --fix writes the bytes of
// tests/datcheck/code_page_cases.h.
TEST(DatcheckExeCodePage, ReadsAnsiInTheSystemsCodePage) {
  struct Row {
    const char* file;
    const char* code_page;
  };
  const fs::path scratch =
      fs::temp_directory_path() / ("datcheck_exe_code_page_" + std::to_string(getpid()));
  for (const Row& row :
       {Row{"ansi_cyrillic/reservenames.dat", "1251"}, Row{"ansi_polish/reservenames.dat", "1250"},
        Row{"ansi_japanese/reservenames.dat", "932"}, Row{"unicode_polish/season.dat", "1250"}}) {
    SCOPED_TRACE(std::string(row.file) + " in " + row.code_page);
    const fs::path source = fs::path(SOURCE_DIR) / "tests/datcheck/files" / row.file;
    const std::string name = source.filename().string();
    const fs::path native_dir = scratch / "native", emulated_dir = scratch / "emulated";
    for (const fs::path& dir : {native_dir, emulated_dir}) {
      fs::remove_all(dir);
      fs::create_directories(dir);
      fs::copy_file(source, dir / name);
    }
    const std::string option = std::string("--codepage ") + row.code_page + " ";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{name}, {"--json", name}, {"--fix", name}}) {
      SCOPED_TRACE(args.front());
      const Outcome native =
          Shell(native_dir, ShellQuoted(DATCHECK_PATH) + " " + option + Words(args));
      const Outcome emulated =
          Shell(emulated_dir, ShellQuoted(HOSTSIM_BIN) + " --run " + ShellQuoted(DATCHECK_EXE) +
                                  " --cwd " + ShellQuoted(emulated_dir.string()) +
                                  " --ansi-code-page " + row.code_page + " --" + Words(args));
      EXPECT_EQ(emulated.status, native.status);
      std::string expected = native.output;
      for (std::size_t at; (at = expected.find(option)) != std::string::npos;)
        expected.erase(at, option.size());
      EXPECT_EQ(WithoutCarriageReturns(emulated.output), expected);
    }
    for (const code_page_cases::Case& c : code_page_cases::kCases) {
      if (c.file == std::string(row.file) && c.options.size() == 2 &&
          c.options[1] == row.code_page) {
        EXPECT_EQ(Contents(emulated_dir / name), c.fixed.value());
      }
    }
    EXPECT_EQ(Contents(emulated_dir / (name + ".orig")), Contents(source));
    EXPECT_EQ(Contents(native_dir / name), Contents(emulated_dir / name));
  }
  fs::remove_all(scratch);
}

// A game folder whose whole path is over 260 units (five folders of 62),
// with build B, its plug-ins and both settings files, as under Wine
// (tests/wine): datcheck.exe makes such a path whole with GetFullPathNameW
// and gives it to Windows with the \\?\ prefix. Given relative to the
// current folder and whole (C:\Tools\...), the single-file check, --install
// and --game each print what the native build prints of the same folder,
// the folder above it and the separators made alike, the words compared
// (where a report wraps depends on the root's length).
TEST(DatcheckExeLongPath, ReachesAFolderOver260Units) {
  const test_support::ScratchDirectory root;
  std::string name;
  for (int i = 0; i < 5; ++i)
    name += (i ? "/" : "") + std::string("folder_") + std::string(55, 'a' + i);
  const fs::path game = root.path() / name;
  fs::create_directories(game);
  installations::RightForBuildB(game);
  std::string windows_name = name;
  std::replace(windows_name.begin(), windows_name.end(), '/', '\\');
  const auto command_lines = [](const std::string& folder, const std::string& separator) {
    return std::vector<std::vector<std::string>>{
        {folder + separator + "plugins" + separator + "reservenames.dat"},
        {"--json", "--install", folder},
        {"--game", folder + separator + "Colvane.exe"}};
  };
  const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
      text.replace(at, from.size(), to);
    return text;
  };
  const auto words = [](const std::string& text) {
    std::string out;
    for (const char c : text) {
      const bool space = c == ' ' || c == '\n';
      if (!(space && !out.empty() && out.back() == ' ')) out += space ? ' ' : c;
    }
    return out;
  };
  for (const bool whole : {false, true}) {
    const auto native_lines = command_lines(whole ? game.string() : name, "/");
    const auto emulated_lines =
        command_lines(whole ? "C:\\Tools\\" + windows_name : windows_name, "\\");
    for (std::size_t i = 0; i < native_lines.size(); ++i) {
      SCOPED_TRACE((whole ? "whole:" : "relative:") + Words(emulated_lines[i]));
      const Outcome native =
          Shell(root.path(), ShellQuoted(DATCHECK_PATH) + Words(native_lines[i]));
      const Outcome emulated =
          Shell(root.path(), ShellQuoted(HOSTSIM_BIN) + " --run " + ShellQuoted(DATCHECK_EXE) +
                                 " --cwd " + ShellQuoted(root.path().string()) + " --" +
                                 Words(emulated_lines[i]));
      ASSERT_NE(emulated.status, 125) << "hostsim could not run datcheck.exe to its end";
      EXPECT_EQ(emulated.status, native.status);
      const bool json = native_lines[i].front() == "--json";
      const std::string emulated_out =
          installations::WithSlashes(replaced(WithoutCarriageReturns(emulated.output),
                                              json ? "C:\\\\Tools" : "C:\\Tools", "ROOT"),
                                     json);
      EXPECT_EQ(words(emulated_out), words(replaced(native.output, root.path().string(), "ROOT")));
      EXPECT_NE(native.output.find("folder_aaa"), std::string::npos) << native.output;
    }
  }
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
  const std::vector<std::string> args = game_programs::PlaceProgram(c, dir);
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
  EXPECT_EQ(game_programs::SeasonPathWithSlashes(WithoutCarriageReturns(emulated(args).output)),
            native.output);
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
  EXPECT_EQ(game_programs::SeasonPathWithSlashes(WithoutCarriageReturns(emulated.output)),
            native.output);
  EXPECT_THAT(native.output,
              ::testing::HasSubstr("Season start year: 2015, from plugins/season.dat\n"));
  fs::remove_all(dir);
}

// --install in the emulated host: each installation of the table built in
// the folder hostsim gives datcheck.exe, the table's warnings and exit
// status, and the same report as the native program's, text and JSON (paths
// with the system's separator made alike).
class DatcheckExeInstall : public ::testing::TestWithParam<installations::Installation> {};

TEST_P(DatcheckExeInstall, GivesTheTablesWarnings) {
  const installations::Installation& installation = GetParam();
  const test_support::ScratchDirectory dir;
  if (installation.unreadable_folder && !test_support::UnreadableFoldersHold(dir.path()))
    GTEST_SKIP() << "a folder with mode 000 is readable here (root keeps its capabilities)";
  const installations::Built built(installation, dir.path());
  for (const bool json : {true, false}) {
    SCOPED_TRACE(json ? "--json" : "text");
    const std::string args = json ? " --install game --json" : " --install game";
    const auto emulated = installations::RunInstallCheck(
        dir.path(), ShellQuoted(HOSTSIM_BIN) + " --run " + ShellQuoted(DATCHECK_EXE) + " --cwd " +
                        ShellQuoted(dir.path().string()) + " --" + args);
    ASSERT_NE(emulated.status, 125) << "hostsim could not run datcheck.exe to its end";
    const auto native =
        installations::RunInstallCheck(dir.path(), ShellQuoted(DATCHECK_PATH) + args);
    const std::string output = WithoutCarriageReturns(emulated.out);
    if (json)
      installations::ExpectReport(installation, emulated.status,
                                  installations::WithSlashes(output, true));
    EXPECT_EQ(emulated.status, native.status);
    EXPECT_EQ(installations::WithSlashes(output, json),
              installations::WithSlashes(native.out, json));
  }
}

INSTANTIATE_TEST_SUITE_P(Installations, DatcheckExeInstall,
                         ::testing::ValuesIn(installations::Installations()),
                         [](const auto& info) { return info.param.title; });

}  // namespace
