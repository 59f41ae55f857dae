// How datcheck.exe is used on Windows, with the system's part (the folders,
// the console) given as the Windows entry gives it: started by a double click
// it checks the installation in the game's folder; a file dropped on it is
// its argument; alone on its console it waits for Enter.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "installations.h"
#include "run_datcheck.h"
#include "support/json_reader.h"
#include "support/scratch_directory.h"

namespace {

using datcheck::Environment;
using datcheck::kPressEnter;
using datcheck_test::Printed;
using datcheck_test::RunDatcheck;
using test_support::ScratchDirectory;

const std::string kClean = "COUNTRY 14 \"%s B\"\n";
const std::string kSeason = "SEASON_START_YEAR 2015\n";

Environment In(const std::filesystem::path& current, const std::filesystem::path& program) {
  Environment env;
  env.current_folder = current.string();
  env.program_folder = program.string();
  return env;
}

// The files checked, in order, from the line that starts each one's table.
std::vector<std::string> Checked(const std::string& out) {
  std::vector<std::string> files;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    for (const std::string kind : {": reserve-team names", ": season settings"})
      if (line.ends_with(kind)) files.push_back(line.substr(0, line.size() - kind.size()));
  }
  return files;
}

// Without arguments the installation is checked, and with it the settings
// files where the plug-ins read them, as the single-file check sees them
// (also one that Windows shows without its .txt).
TEST(CommandLineTest, WithoutArgumentsChecksTheSettingsFilesOfTheInstallation) {
  ScratchDirectory dir;
  const auto game = dir.path() / "game", tools = dir.path() / "tools";
  dir.Write("game/Colvane.exe", "");
  dir.Write("game/plugins/reservenames.dat", kClean);
  dir.Write("game/plugins/season.dat", "SEASON_START_YEAR 2O15\n");
  Printed run = RunDatcheck({}, In(game, tools));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("Installation in " + game.string() + "\n"), std::string::npos);
  EXPECT_NE(run.out.find("  plugins/reservenames.dat: read by the plug-ins. 1 country entry, 0 "
                         "team\n    entries.\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find(". plugins/season.dat: Season start year 2, from line 1. 1 line has a "
                         "warning.\n"),
            std::string::npos)
      << run.out;

  // Where Windows hid .txt, the file is found under its whole name.
  dir.Write("other/plugins/reservenames.dat.txt", kClean);
  run = RunDatcheck({}, In(dir.path() / "other", ""));
  EXPECT_EQ(run.status, 1);
  std::string flat;  // the report's wrapped lines joined again
  for (std::size_t i = 0; i < run.out.size(); ++i) {
    if (run.out[i] != '\n') {
      flat += run.out[i];
      continue;
    }
    flat += ' ';
    while (i + 1 < run.out.size() && run.out[i + 1] == ' ') ++i;
  }
  EXPECT_NE(flat.find("Named reservenames.dat.txt: the plug-ins open only reservenames.dat"),
            std::string::npos)
      << run.out;
}

TEST(CommandLineTest, WithoutArgumentsAndNoFolderSaysWhy) {
  ScratchDirectory dir;
  const Printed run = RunDatcheck({}, In(dir.path() / "a", dir.path() / "b"));
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "datcheck: " + (dir.path() / "b").string() + ": cannot be read: not found\n");
}

// Files dropped on the program arrive as its arguments, any number of them.
TEST(CommandLineTest, DroppedFiles) {
  ScratchDirectory dir;
  const std::string names = dir.Write("a/reservenames.dat", "Country 14 \"%s B\"\n");
  const std::string season = dir.Write("b/season.dat", kSeason);
  const Printed both = RunDatcheck({season, names});
  EXPECT_EQ(both.status, 1);
  EXPECT_EQ(Checked(both.out), (std::vector<std::string>{season, names}));

  // Options take one file.
  const Printed json = RunDatcheck({"--json", season, names});
  EXPECT_EQ(json.status, 2);
  EXPECT_NE(json.err.find("one file at a time with options"), std::string::npos);
}

// A folder dropped on the program is the installation to check; a DLL of
// ours says which plug-in it is and where it belongs; a DLL of another maker
// is none of ours; a name of neither kind still needs --names or --season.
TEST(CommandLineTest, DroppedFolderAndDll) {
  ScratchDirectory dir;
  dir.Write("game/plugins/season.dat", kSeason);
  const test_support::WorkingDirectory in(dir.path());
  const Printed folder = RunDatcheck({"game"});
  EXPECT_EQ(folder.status, 0);
  EXPECT_TRUE(folder.out.starts_with("Installation in game\n")) << folder.out;

  std::filesystem::copy_file(std::filesystem::path(PLUGIN_DLL_DIR) / "season_year_b.dll",
                             dir.path() / "season_year_b.dll");
  const std::string v = PROJECT_VERSION;
  const Printed dll = RunDatcheck({"season_year_b.dll"});
  EXPECT_EQ(dll.status, 0);
  EXPECT_EQ(dll.err, "");
  EXPECT_EQ(dll.out,
            "season_year_b.dll: season_year_b " + v + ", intact (the bytes of release " + v +
                ")\n"
                "What it does: sets the season start year in game build B, from its settings\n"
                "  file; never install it beside season_year_a.dll.\n"
                "Where it belongs: put it in the folder your plug-in loader loads plug-ins from\n"
                "  (see the loader's instructions), named season_year_b.dll; its settings file\n"
                "  goes in the game's folder as plugins\\season.dat.\n"
                "Whether it fits your game: drop the game's .exe on datcheck.exe, or run\n"
                "  datcheck --game Colvane.exe in the game's folder.\n");

  // One byte of its code changed: what it is, and that it must be replaced.
  std::filesystem::copy_file(dir.path() / "season_year_b.dll", dir.path() / "altered.dll");
  installations::ChangeCodeByte(dir.path() / "altered.dll");
  const Printed altered = RunDatcheck({"altered.dll"});
  EXPECT_EQ(altered.status, 1);
  EXPECT_EQ(
      altered.out.substr(0, altered.out.find("What it does")),
      "altered.dll: season_year_b " + v +
          ", as this datcheck, renamed, altered: not the\n"
          "  bytes we shipped\n"
          "Its bytes are not the ones we shipped (damaged or altered): replace it from the\n"
          "  package this datcheck came with (game build B\\season_year_b.dll in the zip).\n");
  const Printed altered_json = RunDatcheck({"--json", "altered.dll"});
  EXPECT_EQ(altered_json.status, 1);
  test_support::Json altered_parsed;
  ASSERT_TRUE(test_support::ParseJson(altered_json.out, &altered_parsed)) << altered_json.out;
  EXPECT_EQ(altered_parsed["exit"].number, 1);
  EXPECT_EQ(altered_parsed["fix"].string,
            "replace it from the package this datcheck came with (game build "
            "B\\season_year_b.dll in the zip).");

  // Switched off by its name, and asked for JSON.
  std::filesystem::rename(dir.path() / "season_year_b.dll", dir.path() / "season_year_b.dll.off");
  const Printed json = RunDatcheck({"--json", "season_year_b.dll.off"});
  EXPECT_EQ(json.status, 0);
  test_support::Json parsed;
  ASSERT_TRUE(test_support::ParseJson(json.out, &parsed)) << json.out;
  EXPECT_EQ(parsed["plugin"].string, "season_year_b");
  EXPECT_TRUE(parsed["switched_off"].boolean);
  EXPECT_EQ(parsed["exit"].number, 0);

  dir.Write("other.dll", "MZ not one of ours");
  const Printed other = RunDatcheck({"other.dll"});
  EXPECT_EQ(other.status, 2);
  EXPECT_EQ(other.out, "");
  EXPECT_EQ(other.err,
            "datcheck: other.dll: not a DLL of the Colvane plug-ins (its version resource does "
            "not name them)\n");

  dir.Write("notes.txt", "");
  const Printed neither = RunDatcheck({"notes.txt"});
  EXPECT_EQ(neither.status, 2);
  EXPECT_NE(neither.err.find("say --names or --season"), std::string::npos);
}

// Alone on its console (started from Explorer) it waits for Enter, after
// everything else, whatever the outcome; otherwise it never waits.
TEST(CommandLineTest, WaitsForEnterOnlyWhenAloneOnItsConsole) {
  ScratchDirectory dir;
  const std::string names = dir.Write("reservenames.dat", kClean);
  const struct Case {
    std::vector<std::string> args;
    int status;
  } cases[] = {{{names}, 0}, {{"--year"}, 2}, {{}, 2}};
  for (const Case& c : cases) {
    for (const bool alone : {true, false}) {
      SCOPED_TRACE(::testing::Message() << c.args.size() << " arguments, alone " << alone);
      Environment env = In(dir.path() / "none", "");
      env.alone_on_console = alone;
      int waits = 0;
      env.wait_for_enter = [&] { ++waits; };
      const Printed run = RunDatcheck(c.args, env);
      EXPECT_EQ(run.status, c.status);
      EXPECT_EQ(waits, alone ? 1 : 0);
      EXPECT_EQ(run.out.ends_with(kPressEnter), alone) << run.out;
    }
  }
}

}  // namespace
