// datcheck --game on synthetic programs: each plug-in's verdict, base year
// and reason, the exit status, the report a player reads, and a program
// dropped on datcheck.exe.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "game_programs.h"
#include "run_datcheck.h"
#include "support/scratch_directory.h"

namespace {

using datcheck_test::Printed;
using datcheck_test::RunDatcheck;
using test_support::Json;
using test_support::ParseJson;
using test_support::ScratchDirectory;

// Runs datcheck through RunDatcheck on synthetic Windows programs from game_programs and checks
// what --game reports: each plug-in's verdict, base year and reason, the exit status, and which
// stream each message goes to. GameTable takes every case from game_programs::Cases(), runs the
// same file once as text and once with --json, and leaves the JSON checks to
// game_programs::ExpectReport. The other tests pin the exact text a player reads, the first reason
// given for programs that do not fit, the refusals of files that are no 32-bit program, a program
// dropped on the executable, and usage errors. Each test writes into its own ScratchDirectory, and
// Text turns the builders' byte vectors into the string that Write takes.
std::string Text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// An empty fixture; each instance gets one game_programs::Case as its parameter.
class GameTable : public ::testing::TestWithParam<game_programs::Case> {};

TEST_P(GameTable, VerdictsAndExitStatus) {
  const game_programs::Case& c = GetParam();
  ScratchDirectory dir;
  // The file gets the case's own name because datcheck decides game or editor from the name (see
  // ProgramNoPlugInActsIn), so a name outside both gives no verdicts at all.
  const std::string path = dir.Write(c.file_name, Text(c.bytes));
  std::vector<std::string> args = {"--game"};
  // The case's options go between --game and the path, so the path is always the last argument.
  args.insert(args.end(), c.options.begin(), c.options.end());
  args.push_back(path);
  const Printed text = RunDatcheck(args);
  // --json is put in front of the very same arguments, so both runs see the same options and file
  // and their verdicts can be compared; ExpectReport checks the JSON run's status and output
  // against the case.
  args.insert(args.begin(), "--json");
  const Printed json = RunDatcheck(args);
  game_programs::ExpectReport(c, json.status, json.out);

  // The text says the same: one verdict line per plug-in; a refused file only
  // on stderr.
  EXPECT_EQ(text.status, c.exit_status);
  // Each plug-in's verdict line in the text begins right after a newline with its DLL name
  // followed by " in ", for example "\nseason_year_b.dll in ".
  for (const auto& v : c.verdicts)
    EXPECT_NE(text.out.find("\n" + v.plugin + ".dll in "), std::string::npos) << v.plugin;
  // stdout is empty exactly when the file is refused (exit 2); any other status means verdicts
  // were printed.
  EXPECT_EQ(text.out.empty(), c.exit_status == 2);
  // stderr stays empty only for exit 0, so every run with another status is expected to write
  // something there; the stream is printed when this fails.
  EXPECT_EQ(text.err.empty(), c.exit_status == 0) << text.err;
  if (c.exit_status == 2) {
    // A refusal names the file and then ": " and the reason, so only the part from ": " on has to
    // match the case's error text.
    EXPECT_NE(text.err.find(": " + c.error), std::string::npos) << text.err;
  }
  // Both streams together must be valid UTF-8, whatever bytes the case's file name or program
  // holds.
  EXPECT_TRUE(test_support::IsUtf8(text.out + text.err));
}

// Each case's title becomes the test's name, so titles must be unique and made only of letters,
// digits and underscores, as gtest requires of parameter names.
INSTANTIATE_TEST_SUITE_P(Programs, GameTable, ::testing::ValuesIn(game_programs::Cases()),
                         [](const auto& info) { return info.param.title; });

// What a player reads for a program that fits: the year from season.dat
// beside it, each place's bytes now and the bytes written.
TEST(GameTest, TextOfAFittingProgram) {
  ScratchDirectory dir;
  // Makes the scratch directory the current folder, so the relative path below is the one datcheck
  // prints and season.dat is looked for relative to it.
  test_support::WorkingDirectory here(dir.path());
  const std::string path = "game/Colvane.exe";
  // A build B game program with base year 2012; the name Colvane.exe makes it the game by its
  // name.
  dir.Write(path, Text(game_programs::Bytes(game_programs::GameBuildB(2012))));
  // season.dat in plugins beside the program supplies the year 2015 the report shows; without it
  // the report says 2012, as the next test shows.
  dir.Write("game/plugins/season.dat", "SEASON_START_YEAR 2015\n");
  const Printed run = RunDatcheck({"--game", path});
  // Status 0 although one plug-in does not fit and one cannot tell: the verdicts alone do not
  // change the exit status.
  EXPECT_EQ(run.status, 0);
  // Every line within 79 columns, broken between words, a count of bytes
  // kept whole.
  const std::vector<std::string> lines = {
      "game/Colvane.exe: a 32-bit Windows program, preferred base 0x400000, which\n"
      "Windows does not move\n"
      "To the plug-ins: the game (by its name)\n"
      "Season start year: 2015, from game/plugins/season.dat\n\n",
      "season_year_a.dll in game build A: does-not-fit - 0x00F5B122 (year): not bytes\n"
      "    of the program's file (outside every section or past its data)\n"
      "  0x00F5B122  year        (outside the image) -> df 07 00 00\n\n",
      "season_year_b.dll in game build B: fits, base year 2012 - all 11 year rows give\n"
      "    2012\n"
      "  0x00830DC2  year+1      dd 07 00 00 -> e0 07 00 00\n"
      "  0x0082A19D  year+2      de 07 00 00 -> e1 07 00 00\n",
      "  0x00E5F10D  year+4      e0 07 00 00 -> e3 07 00 00\n\n",
      "char_tables.dll in game: fits - each of the 10 table-address rows holds an\n"
      "    address in the program's image\n"
      "  0x024A3774  cleared     (not in the file) -> 00 00 00 00 00 00 00 00\n"
      "                          ... (35 bytes)\n"
      "  0x024CFBF4  cleared     5a 5a 5a 5a 5a 5a 5a 5a ... (10 bytes) -> 00 00 00 00\n"
      "                          00 00 00 00 ... (10 bytes)\n"
      "  0x0117752D  table 1     00 f1 4c 02 -> ?? ?? ?? ??\n"
      "  0x01177667  table 1     00 f1 4c 02 -> ?? ?? ?? ??\n"
      "  0x01177532  10          0a 00 00 00 -> 0a 00 00 00\n",
      "  0x011775F0  jump        55 8b ec 83 ec -> e9 ?? ?? ?? ??\n\n"
      "reserve_names.dll in game: cannot-tell - the routine at 0x00EDBED0 lies in the\n"
      "    program's code, but nothing in its bytes tells whether it is the one the\n"
      "    plug-in replaces\n"
      "  0x00EDBED0  jump        55 8b ec 83 ec -> e9 ?? ?? ?? ??\n",
  };
  // The fragments must appear in this order, with other text allowed between them: `at` marks
  // where the last match ended and each search starts there. For example, the season_year_b
  // fragment ends after the year+2 row and the next one begins at the year+4 row, so the rows
  // between them are allowed but not checked.
  std::size_t at = 0;
  for (const std::string& part : lines) {
    const std::size_t found = run.out.find(part, at);
    ASSERT_NE(found, std::string::npos) << part << "\nin\n" << run.out;
    at = found + part.size();
  }
  // The last fragment has to end exactly at the end of the output, so nothing may follow the
  // reserve_names block.
  EXPECT_EQ(at, run.out.size());
  datcheck_test::ExpectFitsTheConsole(run.out);

  // The same places in --json, the bytes as hex strings.
  Json json;
  // ASSERT stops the test when the JSON does not parse, since every lookup below depends on it.
  ASSERT_TRUE(ParseJson(RunDatcheck({"--json", "--game", path}).out, &json));
  EXPECT_EQ(json["program"]["year"].number, 2015);
  EXPECT_TRUE(json["program"]["year_found"].boolean);
  EXPECT_EQ(json["program"]["image_base"].string, "0x400000");
  // The plugins array follows the order of the text: item 0 is season_year_a, 1 season_year_b, 2
  // char_tables, 3 reserve_names.
  const Json& b = json["plugins"].items[1];
  EXPECT_EQ(b["base_year"].number, 2012);
  EXPECT_EQ(b["sites"].items.size(), 11u);
  // JSON addresses carry no zero padding ("0x830DC2"), while the text pads them to eight hex
  // digits ("0x00830DC2").
  EXPECT_EQ(b["sites"].items[0]["address"].string, "0x830DC2");
  EXPECT_EQ(b["sites"].items[0]["now"].string, "dd 07 00 00");
  EXPECT_EQ(b["sites"].items[0]["writes"].string, "e0 07 00 00");
  const Json& chars = json["plugins"].items[2]["sites"];
  // The first char_tables place lies in the image but not in the file (zero filled), so "now" is
  // null while in_image is true; season_year_a's place, outside the image, also has a null "now"
  // (see the last check).
  EXPECT_EQ(chars.items[0]["now"].type, Json::Type::kNull);  // zero fill
  EXPECT_TRUE(chars.items[0]["in_image"].boolean);
  EXPECT_EQ(chars.items[2]["writes"].string, "?? ?? ?? ??");
  // The jump is the last char_tables row of the text, and here it is expected as item 17 of the
  // sites array.
  EXPECT_EQ(chars.items[17]["kind"].string, "jump");
  EXPECT_EQ(json["plugins"].items[0]["sites"].items[0]["now"].type, Json::Type::kNull);
}

// The first reason of a program that does not fit, and the year without a
// settings file.
TEST(GameTest, ReasonsOfProgramsThatDoNotFit) {
  ScratchDirectory dir;
  // Each case pairs a program shape with one line the report must contain; the rest of the report
  // is not checked. The first shape writes 2022 at 0x830D6D, which the report reads as row 5
  // giving 2020 against row 1's 2012. The last case checks only the start of its line, up to
  // "holds 0x".
  const struct {
    game_programs::Shape shape;
    std::string line;
  } cases[] = {
      {game_programs::Changed(game_programs::GameBuildB(2012), 0x830D6D, 2022),
       "season_year_b.dll in game build B: does-not-fit - row 5 at 0x00830D6D gives 2020, row 1 "
       "at 0x00830DC2 gives 2012: not the build this table is for\n"},
      {game_programs::GameBuildA(-5),
       "season_year_a.dll in game build A: does-not-fit - row 1 at 0x00F5B122 gives -5, not a year "
       "a season starts in (1900 to 2200): not the build this table is for\n"},
      {game_programs::Movable(game_programs::GameBuildB(2012), true, true),
       "char_tables.dll in game: does-not-fit - Windows may load this program at another address "
       "(dynamic base, with relocations), where the plug-in's fixed addresses miss\n"},
      {game_programs::Based(game_programs::GameBuildB(2012), 0x10000000),
       "reserve_names.dll in game: does-not-fit - its preferred base is 0x10000000; the plug-in's "
       "addresses assume 0x400000\n"},
      {game_programs::GameBuildA(2012),
       "char_tables.dll in game: does-not-fit - 0x024A3774 (35 bytes cleared): outside every "
       "section of the program\n"},
      {game_programs::WrongBuild(),
       "char_tables.dll in game: does-not-fit - 0x0117752D (table 1) holds 0x"},
  };
  // Every round rewrites the same Colvane.exe, so every shape is taken as the game by its name,
  // and with no season.dat beside it each run reports the year 2012.
  for (const auto& c : cases) {
    const std::string path = dir.Write("Colvane.exe", Text(game_programs::Bytes(c.shape)));
    const Printed run = RunDatcheck({"--game", path});
    // A program that does not fit still exits 0; only a refused file gives 2.
    EXPECT_EQ(run.status, 0);
    // Both sides are compared in their Joined form, so a line written on one line here can match
    // text that the report wraps over several lines.
    const std::string said = datcheck_test::Joined(run.out);
    EXPECT_NE(said.find(datcheck_test::Joined(c.line)), std::string::npos) << c.line << "\nin\n"
                                                                           << run.out;
    // The note names the absent file's full path, the plugins folder beside the program in the
    // scratch directory followed by "/season.dat".
    EXPECT_NE(said.find("Season start year: 2012 (no " + (dir.path() / "plugins").string() +
                        "/season.dat beside the program)"),
              std::string::npos);
  }
}

// A program none of the plug-ins act in, by its name: no verdicts, and how to
// say what a renamed copy is.
TEST(GameTest, ProgramNoPlugInActsIn) {
  ScratchDirectory dir;
  // The same bytes as a fitting build B program, but Launcher.exe is named as neither the game nor
  // the editor, so no plug-in is judged.
  const std::string path =
      dir.Write("Launcher.exe", Text(game_programs::Bytes(game_programs::GameBuildB(2012))));
  const Printed run = RunDatcheck({"--game", path});
  EXPECT_EQ(run.status, 0);
  // The whole report is compared, joined into one line, including the hint to use --as for a
  // renamed copy.
  EXPECT_EQ(datcheck_test::Joined(run.out),
            path +
                ": a 32-bit Windows program, preferred base 0x400000, which Windows does not "
                "move "
                "To the plug-ins: neither the game nor the editor, by its name "
                "None of our plug-ins act in this program: they act only in the game (a name "
                "starting with Colvane or .Colvane) and the editor (EdColvane). For a renamed "
                "copy, say which it is: --as game or --as editor.");
  Json json;
  ASSERT_TRUE(ParseJson(RunDatcheck({"--game", "--json", path}).out, &json));
  // Without a role the JSON gives null for it and an empty plugins array.
  EXPECT_EQ(json["program"]["role"].type, Json::Type::kNull);
  EXPECT_TRUE(json["plugins"].items.empty());
}

// Files that are no 32-bit Windows program: exit 2 and why, on stderr.
TEST(GameTest, FilesThatAreNoProgram) {
  ScratchDirectory dir;
  // dll describes a DLL with one code section of a single byte; arm reuses it as a program (dll
  // false) with only the machine field changed, so the machine alone is the reason it is refused.
  test_support::PeSpec dll;
  dll.dll = true;
  dll.sections = {{".text", 0, 0, {0xC3}, test_support::kPeCode}};
  test_support::PeSpec arm = dll;
  arm.dll = false;
  arm.machine = 0x1C4;
  const struct {
    std::string name;
    std::string bytes;
    std::string why;
  } cases[] = {
      {"Colvane.exe", Text(game_programs::SixtyFourBit()),
       "a 64-bit program (PE32+), not a 32-bit one"},
      {"Colvane.exe", Text(test_support::WritePe(arm).bytes),
       "made for machine 0x1C4, not for 32-bit x86 (0x14C)"},
      {"Colvane.exe", Text(test_support::WritePe(dll).bytes), "a DLL, not a program"},
      {"Colvane.exe", Text(game_programs::NoSignature()), "not a Windows program: no PE signature"},
      {"Colvane.exe", "", "the file is empty (0 bytes), not a program"},
      {"Colvane.exe", "MZ", "not a Windows program: no MZ header"},
      {"Colvane.exe", Text(game_programs::Truncated()), "not a Windows program: "},
  };
  // Every case writes Colvane.exe again, so the name is never the reason for refusing; an empty
  // string and the two bytes "MZ" stand for files too short to be programs.
  for (const auto& c : cases) {
    const std::string path = dir.Write(c.name, c.bytes);
    const Printed run = RunDatcheck({"--game", path});
    EXPECT_EQ(run.status, 2);
    // A refused file writes nothing to stdout.
    EXPECT_EQ(run.out, "");
    // The message begins "datcheck: ", then the path and the reason; for the truncated program
    // only the common prefix "not a Windows program: " is checked.
    EXPECT_TRUE(run.err.starts_with("datcheck: " + path + ": " + c.why)) << run.err;
  }
  // Missing() gives a path that does not exist; the system's reason after "cannot open: " is not
  // checked.
  const Printed missing = RunDatcheck({"--game", dir.Missing()});
  EXPECT_EQ(missing.status, 2);
  EXPECT_TRUE(missing.err.starts_with("datcheck: " + dir.Missing() + ": cannot open: "));
  const Printed folder = RunDatcheck({"--game", dir.path().string()});
  EXPECT_EQ(folder.status, 2);
  // A folder given as the program is refused with this exact line, newline included.
  EXPECT_EQ(folder.err, "datcheck: " + dir.path().string() + ": a folder, not a file\n");
}

// A program dropped on datcheck.exe arrives as its only argument: it is
// checked as --game checks it, and the window waits for Enter.
TEST(GameTest, DroppedProgramIsChecked) {
  ScratchDirectory dir;
  // An upper-case COLVANE.EXE is still taken as the game, as the build B verdict below shows.
  const std::string path =
      dir.Write("COLVANE.EXE", Text(game_programs::Bytes(game_programs::GameBuildB(2012))));
  datcheck::Environment env;
  // alone_on_console stands for a console window opened only for this run; with it set, datcheck
  // calls wait_for_enter before it exits.
  env.alone_on_console = true;
  int waited = 0;
  // Counts the waits, so the test can require exactly one.
  env.wait_for_enter = [&] { ++waited; };
  // The program path is the only argument, with no --game.
  const Printed dropped = RunDatcheck({path}, env);
  EXPECT_EQ(dropped.status, 0);
  EXPECT_EQ(waited, 1);
  // The output is that of a plain --game run followed by the kPressEnter prompt, so a dropped
  // program gets the same report and nothing else.
  EXPECT_EQ(dropped.out, RunDatcheck({"--game", path}).out + datcheck::kPressEnter);
  EXPECT_NE(dropped.out.find("season_year_b.dll in game build B: fits, base year 2012"),
            std::string::npos);
}

TEST(GameTest, UsageErrors) {
  // Each command line must be refused with exit 2 and the usage text: --as with a role that is
  // neither game nor editor, --as with no value, --as on a settings file without --game, --game
  // together with --plan or --season, a program given with --fix alone, and two programs at once.
  const std::vector<std::vector<std::string>> command_lines = {
      {"--game", "--as", "launcher", "Colvane.exe"},
      {"--game", "Colvane.exe", "--as"},
      {"--as", "game", "season.dat"},
      {"--game", "--plan", "Colvane.exe"},
      {"--game", "--season", "Colvane.exe"},
      {"--fix", "Colvane.exe"},
      {"--game", "Colvane.exe", "EdColvane13.exe"},
  };
  for (const auto& args : command_lines) {
    const Printed run = RunDatcheck(args);
    // Every command line here has at least two words, so args[1] always exists.
    EXPECT_EQ(run.status, 2) << args[0] << " " << args[1];
    EXPECT_NE(run.err.find("usage: datcheck"), std::string::npos);
  }
}

}  // namespace
