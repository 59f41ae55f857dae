// datcheck --install: the table of installations run by the native program,
// the report a player reads for a wrong one, each warning's words, how far
// it looks, the folder it takes without arguments, and JSON for names that
// are no UTF-8.
#include "datcheck/install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "datcheck/install_words.h"
#include "datcheck/platform.h"
#include "installations.h"
#include "run_datcheck.h"
#include "support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;

using datcheck_test::ExpectFitsTheConsole;
using datcheck_test::ExpectNoQuoteBroken;
using datcheck_test::Printed;
using datcheck_test::RunDatcheck;
using installations::Installation;
using test_support::Json;
using test_support::ParseJson;
using test_support::ScratchDirectory;

// Checks datcheck --install, which walks a folder and the folders up to three levels below it,
// finds our plug-in DLLs by their bytes under almost any name, the game and editor programs and
// the settings files, and prints a report with its warnings worst first. InstallTable lays out
// each installations::Installation in a scratch folder and runs the program at DATCHECK_PATH
// through a shell, once with --json (checked by installations::ExpectReport) and once as text. The
// other tests pin the exact text for several installations, how deep the walk goes and what it
// counts, which names it opens, the guard that stops a long walk, the progress line, the folder
// taken without arguments, JSON for odd names, and each warning's sentences built from FoundDll
// and FoundSettings facts. Quoted wraps a path in single quotes for those shell commands.
std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// An empty fixture; each instance gets one Installation as its parameter.
class InstallTable : public ::testing::TestWithParam<Installation> {};

TEST_P(InstallTable, VerdictsAndExitStatus) {
  const Installation& installation = GetParam();
  ScratchDirectory dir;
  // A case with an unreadable folder needs mode 000 to keep the walk out; where it does not (run
  // as root) the case is skipped, not failed.
  if (installation.unreadable_folder && !test_support::UnreadableFoldersHold(dir.path()))
    GTEST_SKIP() << "a folder with mode 000 is readable here (root keeps its capabilities)";
  // Built writes the installation's files under the scratch folder before either run.
  const installations::Built built(installation, dir.path());
  // The command runs from the scratch folder, so the relative folder name "game" resolves inside
  // it.
  const auto json =
      installations::RunInstallCheck(dir.path(), Quoted(DATCHECK_PATH) + " --install game --json");
  installations::ExpectReport(installation, json.status, json.out);

  // The text: the same exit status, the warnings counted, an 80-column
  // console; for a folder that cannot be read nothing on stdout.
  const auto text =
      installations::RunInstallCheck(dir.path(), Quoted(DATCHECK_PATH) + " --install game");
  EXPECT_EQ(text.status, installation.exit_status);
  // When the folder cannot be read (exit 2) nothing goes to stdout, so the count and console
  // checks below do not apply and the test ends here.
  if (installation.exit_status == 2) {
    EXPECT_EQ(text.out, "");
    return;
  }
  // The wording follows the count: 0 gives "Nothing wrong found.", 1 "1 warning, worst first:",
  // and 3 gives "3 warnings, worst first:"; each form starts on a new line.
  const std::size_t n = installation.warnings.size();
  EXPECT_NE(text.out.find(n == 0   ? "\nNothing wrong found.\n"
                          : n == 1 ? "\n1 warning, worst first:\n"
                                   : "\n" + std::to_string(n) + " warnings, worst first:\n"),
            std::string::npos)
      << text.out;
  // Every line must fit an 80-column console, and no quoted path or command may be split across
  // lines.
  ExpectFitsTheConsole(text.out);
  ExpectNoQuoteBroken(text.out);
}

// Each installation's title becomes the test's name, so titles must be unique and valid gtest
// names.
INSTANTIATE_TEST_SUITE_P(Installations, InstallTable,
                         ::testing::ValuesIn(installations::Installations()),
                         [](const auto& info) { return info.param.title; });

// What a player reads for an installation gone wrong in three ways: both
// season DLLs in the game's folder, a settings file beside the DLLs instead
// of in plugins, and a renamed DLL (which is no fault).
TEST(InstallTest, AWrongInstallationAsThePlayerSeesIt) {
  ScratchDirectory dir;
  const fs::path game = dir.path() / "game";
  // Writes a build B game program as Colvane.exe in game, which the report lists as the game by
  // its name.
  installations::GameBuildB(game);
  // CopyDll copies the named plug-in's DLL to the given path under the folder; both season DLLs in
  // one folder give the first warning.
  installations::CopyDll(game, "season_year_a", "season_year_a.dll");
  installations::CopyDll(game, "season_year_b", "season_year_b.dll");
  // A renamed .asi in scripts is still known as reserve_names and listed as renamed, which gives
  // no warning.
  installations::CopyDll(game, "reserve_names", "scripts/reserve_names.asi");
  // season.dat under scripts is not where the plug-ins read it, which gives warning 3.
  installations::WriteFile(game / "scripts/season.dat", "SEASON_START_YEAR 2015\r\n");
  // reservenames.dat in plugins is read, and its one COUNTRY line is what the summary counts.
  installations::WriteFile(game / "plugins/reservenames.dat", "COUNTRY 14 \"%s B\"\r\n");
  const test_support::WorkingDirectory in(dir.path());
  const Printed run = RunDatcheck({"--install", "game"});
  // Warnings give exit 1, and nothing goes to stderr.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "");
  // kVersion is the release this datcheck belongs to; each intact DLL here carries the bytes of
  // that release.
  const std::string v = installations::kVersion;
  // The 8 entries are Colvane.exe, the two season DLLs, scripts with its .asi and season.dat, and
  // plugins with reservenames.dat. The warnings run from both season DLLs, to the one that does
  // not fit, to the settings file not read; the advice of the first keeps season_year_b.dll
  // because it fits.
  EXPECT_EQ(run.out,
            "Installation in game\n"
            "datcheck " +
                v +
                " looked at 8 files and folders here and in the folders 3 levels\n"
                "down; it changed nothing.\n"
                "\n"
                "The game and the editor:\n"
                "  Colvane.exe: the game (by its name)\n"
                "    season_year_a.dll in game build A: does-not-fit\n"
                "    season_year_b.dll in game build B: fits, base year 2012\n"
                "    char_tables.dll in game: fits\n"
                "    reserve_names.dll in game: cannot-tell\n"
                "Our DLLs:\n"
                "  season_year_a.dll: season_year_a " +
                v + ", intact (the bytes of release " + v +
                ")\n"
                "  season_year_b.dll: season_year_b " +
                v + ", intact (the bytes of release " + v +
                ")\n"
                "  scripts/reserve_names.asi: reserve_names " +
                v + ", renamed, intact (the bytes of\n    release " + v +
                ")\n"
                "Settings files:\n"
                "  plugins/reservenames.dat: read by the plug-ins. 1 country entry, 0 team\n"
                "    entries.\n"
                "  scripts/season.dat: not read by the plug-ins\n"
                "\n"
                "3 warnings, worst first:\n"
                "1. Both season DLLs where a loader that loads one loads the other too (the same\n"
                "   folder, or a folder and its plugins or scripts folder): season_year_a.dll\n"
                "   and season_year_b.dll. Each writes to the places of its own game build, so\n"
                "   one of them changes the wrong bytes of the game.\n"
                "   To fix: keep only season_year_b.dll, the one that fits the game here, and\n"
                "   delete the other.\n"
                "2. season_year_a.dll is season_year_a, made for game build A, and does not fit\n"
                "   Colvane.exe: 0x00F5B122 (year): not bytes of the program's file (outside\n"
                "   every section or past its data).\n"
                "   To fix: delete it, or move it where your loader does not load it for\n"
                "   Colvane.exe: there it would change the wrong bytes.\n"
                "3. scripts/season.dat: the plug-ins will not read this file: they read\n"
                "   plugins\\season.dat under the game's working folder.\n"
                "   To fix: move it to plugins\\season.dat in the game's folder.\n"
                "\n"
                "datcheck cannot know which folder your plug-in loader loads DLLs from (see the\n"
                "loader's instructions): it lists every copy of ours in this folder and the ones\n"
                "below it, and a copy where the loader does not look changes nothing.\n");
}

// DLLs that are not the files we shipped, as a player reads them: one byte
// of code changed, and one whose version resource no longer says it is
// ours, beside an intact one. Each DLL's SHA-256 in the JSON is what
// sha256sum prints for the file.
TEST(InstallTest, AlteredDllsAsThePlayerSeesThem) {
  ScratchDirectory dir;
  const fs::path game = dir.path() / "game";
  // The three shipped DLLs under their own names, before two of them are damaged.
  for (const char* plugin : {"char_tables", "reserve_names", "season_year_b"})
    installations::CopyDll(game, plugin, std::string(plugin) + ".dll");
  // One byte of code changed: the version resource still says char_tables of this release, but the
  // bytes are not the shipped ones, so it is listed as altered.
  installations::ChangeCodeByte(game / "char_tables.dll");
  // Damages the first byte of the UTF-16 "VS_VERSION_INFO" key, so no version resource of ours is
  // found and the DLL is known only by its name.
  installations::ChangeFirstByteOf(game / "reserve_names.dll",
                                   installations::Utf16("VS_VERSION_INFO"));
  const test_support::WorkingDirectory in(dir.path());
  const Printed run = RunDatcheck({"--install", "game"});
  // Two altered DLLs give two warnings and exit 1; the intact season_year_b gives none.
  EXPECT_EQ(run.status, 1);
  const std::string v = installations::kVersion;
  EXPECT_NE(run.out.find(
                "Our DLLs:\n"
                "  char_tables.dll: char_tables " +
                v +
                ", as this datcheck, altered: not the bytes\n"
                "    we shipped\n"
                "  reserve_names.dll: reserve_names (by its name: no version resource of ours),\n"
                "    altered: not the bytes we shipped\n"
                "  season_year_b.dll: season_year_b " +
                v + ", intact (the bytes of release " + v + ")\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find(
                "2 warnings, worst first:\n"
                "1. char_tables.dll has our name and version (char_tables " +
                v +
                "), but not the\n"
                "   bytes we shipped: damaged or altered (a broken download, or a program that\n"
                "   changed it).\n"
                "   To fix: replace it from the package this datcheck came with (char_tables.dll\n"
                "   in the zip).\n"
                "2. reserve_names.dll has the name of our reserve_names plug-in but not its\n"
                "   version resource, which every DLL we shipped has: it is not the file we\n"
                "   shipped (damaged or altered, or another program's DLL of that name).\n"),
            std::string::npos)
      << run.out;

  Json json;
  ASSERT_TRUE(ParseJson(RunDatcheck({"--install", "game", "--json"}).out, &json));
  ASSERT_EQ(json["dlls"].items.size(), 3u);
  // sha256sum prints the 64 hex digits first and then the file name, so only the first 64
  // characters are compared with each DLL's sha256.
  for (const Json& d : json["dlls"].items) {
    const std::string sha256sum =
        datcheck_test::RunShell("sha256sum " + Quoted((game / d["file"].string).string())).out;
    EXPECT_EQ(d["sha256"].string, sha256sum.substr(0, 64)) << d["file"].string;
  }
  // The DLLs come in the order of the text (char_tables, reserve_names, season_year_b): the
  // damaged reserve_names is known by its name, the intact season_year_b by its version resource.
  EXPECT_EQ(json["dlls"].items[1]["known_by"].string, "name");
  EXPECT_EQ(json["dlls"].items[2]["known_by"].string, "version_resource");
}

// A pipe, or a link to a device, where the plug-ins read season.dat beside
// the program: never opened (reading one waits for a writer, or for ever),
// and said. Each run is cut after 20 seconds, so that a hang fails.
TEST(InstallTest, APipeOrDeviceWhereSeasonDatBelongsIsNotOpened) {
  ScratchDirectory dir;
  const fs::path game = dir.path() / "game";
  installations::GameBuildB(game);
  // The plugins folder is created so that mkfifo and create_symlink have a parent.
  fs::create_directories(game / "plugins");
  const fs::path season = game / "plugins/season.dat";
  // Two rounds, a named pipe and then a symbolic link to /dev/zero, each put in place after the
  // previous round's entry is removed.
  for (const bool pipe : {true, false}) {
    SCOPED_TRACE(pipe ? "pipe" : "link to /dev/zero");
    fs::remove(season);
    if (pipe)
      ASSERT_EQ(::mkfifo(season.c_str(), 0644), 0);
    else
      fs::create_symlink("/dev/zero", season);
    // timeout ends a run that hangs after 20 seconds and exits with 124, which fails the status
    // checks below.
    const std::string datcheck = "timeout 20 " + Quoted(DATCHECK_PATH);
    // Running from the scratch folder keeps the path relative, as it is printed in the season
    // note.
    const Printed program = datcheck_test::RunShell("cd " + Quoted(dir.path()) + " && " + datcheck +
                                                    " --game game/Colvane.exe");
    EXPECT_EQ(program.status, 0);
    // The year stays 2012, and the note says why season.dat beside the program was not read.
    EXPECT_NE(program.out.find("Season start year: 2012 (game/plugins/season.dat beside the "
                               "program is a\nfolder, pipe or device, not a file: not read)\n"),
              std::string::npos)
        << program.out;
    // The walk sees the pipe or link but does not count it as a settings file, so it finds nothing
    // of ours.
    const Printed install =
        datcheck_test::RunShell("cd " + Quoted(dir.path()) + " && " + datcheck + " --install game");
    EXPECT_EQ(install.status, 1);  // nothing of ours here
    EXPECT_NE(install.out.find("Nothing of ours here"), std::string::npos) << install.out;
    // Given the pipe or link directly as the file to read, datcheck refuses it with exit 2; 2>&1
    // puts stderr into out so the message can be searched.
    const Printed file =
        datcheck_test::RunShell(datcheck + " " + Quoted(season.string()) + " 2>&1");
    EXPECT_EQ(file.status, 2);
    EXPECT_NE(file.out.find(": a pipe or a device, not a file\n"), std::string::npos) << file.out;
  }
}

// What a player reads for a game under "Program Files (x86)": a copy
// switched off, an old copy beside the right one, a launcher named like the
// game, a season.dat with a line the plug-in skips. Quoted paths and commands
// are never broken; each warning gives one piece of advice.
TEST(InstallTest, ThePlayersWordsForAGameUnderProgramFiles) {
  ScratchDirectory dir;
  // A folder name with spaces and parentheses, so that the command in the advice has to be quoted
  // whole.
  const std::string folder = "Program Files (x86)/Colvane Game";
  const fs::path game = dir.path() / folder;
  // A correct build B installation: the game program and the DLLs and settings that fit it.
  installations::RightForBuildB(game);
  // The .bak ending switches the copy off: it is listed, but counts in no warning.
  installations::CopyDll(game, "season_year_a", "season_year_a.dll.bak");
  // A second reserve_names in old/, which gives warning 3.
  installations::CopyDll(game, "reserve_names", "old/reserve_names.dll");
  // Age makes this copy an older one; the report shows it as 0.9.0.
  installations::Age(game / "old/reserve_names.dll");
  // The launcher holds the bytes of a program of the wrong build; its name starts with Colvane, so
  // the plug-ins take it for the game too, and the two plug-ins that fit Colvane.exe do not fit it
  // (warnings 1 and 2).
  const std::vector<std::uint8_t> launcher = game_programs::Bytes(game_programs::WrongBuild());
  installations::WriteFile(game / "ColvaneConfig.exe",
                           std::string(launcher.begin(), launcher.end()));
  // "=" in place of the space makes a line that looks meant as an entry but is not taken, so the
  // year stays 2012 (warning 4).
  installations::WriteFile(game / "plugins/season.dat", "SEASON_START_YEAR=2015\r\n");
  const test_support::WorkingDirectory in(dir.path());
  const Printed run = RunDatcheck({"--install", folder});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "");
  ExpectFitsTheConsole(run.out);
  ExpectNoQuoteBroken(run.out);
  const std::string v = installations::kVersion;
  // Only the text from the warning count to the end is compared whole; the part before it is
  // checked only for width and quoting.
  const std::size_t warnings = run.out.find("\n4 warnings");
  ASSERT_NE(warnings, std::string::npos) << run.out;
  EXPECT_EQ(run.out.substr(warnings),
            "\n4 warnings, worst first:\n"
            "1. char_tables.dll is char_tables: it fits Colvane.exe, but by its name the\n"
            "   plug-ins take ColvaneConfig.exe for the game too, and it does not fit that\n"
            "   program: 0x0117752D (table 1) holds 0x4208BFCE, not an address in the\n"
            "   program's image (0x400000 to 0x24D0000).\n"
            "   To fix: keep it for Colvane.exe. If your loader also loads plug-ins into\n"
            "   ColvaneConfig.exe (see the loader's instructions), char_tables would write\n"
            "   into that program's bytes there: start the game with Colvane.exe, or keep\n"
            "   the loader out of ColvaneConfig.exe.\n"
            "2. season_year_b.dll is season_year_b: it fits Colvane.exe, but by its name the\n"
            "   plug-ins take ColvaneConfig.exe for the game too, and it does not fit that\n"
            "   program: row 2 at 0x0082A19D gives -582132133, row 1 at 0x00830DC2 gives\n"
            "   -1743024671: not the build this table is for.\n"
            "   To fix: keep it for Colvane.exe. If your loader also loads plug-ins into\n"
            "   ColvaneConfig.exe (see the loader's instructions), season_year_b would write\n"
            "   into that program's bytes there: start the game with Colvane.exe, or keep\n"
            "   the loader out of ColvaneConfig.exe.\n"
            "3. reserve_names is here 2 times: reserve_names.dll (" +
                v +
                ") and\n"
                "   old/reserve_names.dll (0.9.0). A loader that loads more than one runs the\n"
                "   plug-in more than once, and the copy loaded last wins.\n"
                "   To fix: keep one copy of this datcheck's version, " +
                v +
                " (reserve_names.dll\n"
                "   is one), in the folder your loader loads plug-ins from, and delete the\n"
                "   others.\n"
                "4. plugins/season.dat: No key line: the season plug-ins use 2012. 1 line looks\n"
                "   meant as an entry but is not taken.\n"
                "   To fix: see which lines, and why, with:\n"
                "   datcheck \"Program Files (x86)/Colvane Game/plugins/season.dat\"\n"
                "\n"
                "datcheck cannot know which folder your plug-in loader loads DLLs from (see the\n"
                "loader's instructions): it lists every copy of ours in this folder and the ones\n"
                "below it, and a copy where the loader does not look changes nothing.\n");
  // The copy switched off is listed as such, and counts in no warning.
  EXPECT_NE(
      run.out.find("  season_year_a.dll.bak: season_year_a " + v +
                   ", switched off by its name (no\n    loader loads it), intact (the bytes of "
                   "release " +
                   v + ")\n"),
      std::string::npos);
}

// Three levels of folders below the one given and no deeper; what only
// looks like a DLL of ours is none.
TEST(InstallTest, LooksThreeLevelsDown) {
  ScratchDirectory dir;
  const fs::path game = dir.path() / "game";
  // a/b/c is three levels below game and is looked at; a/b/c/d is four and is not.
  installations::CopyDll(game, "reserve_names", "a/b/c/reserve_names.dll");
  installations::CopyDll(game, "char_tables", "a/b/c/d/char_tables.dll");
  // A DLL's first half, "MZ" alone, the version resource's name damaged.
  const std::string dll = installations::ReadFile(game / "a/b/c/reserve_names.dll");
  // Half a DLL, the two bytes "MZ", and a whole DLL with its version key damaged: none of them is
  // taken as one of ours.
  installations::WriteFile(game / "half.dll", dll.substr(0, dll.size() / 2));
  installations::WriteFile(game / "mz.dll", "MZ");
  std::string damaged = dll;
  // The first 11 bytes of "VS_VER" in UTF-16LE, each letter followed by a zero byte except the
  // last; changing the first 'V' to 'X' breaks the key.
  const std::string key("V\0S\0_\0V\0E\0R", 11);
  // Checked first, so the index below is never npos.
  ASSERT_NE(damaged.find(key), std::string::npos);
  damaged[damaged.find(key)] = 'X';
  installations::WriteFile(game / "damaged.dll", damaged);

  // Called directly with the default guard, which this small folder never reaches.
  const datcheck::InstallReport report = datcheck::CheckInstallation(game.string());
  ASSERT_EQ(report.dlls.size(), 1u);
  EXPECT_EQ(report.dlls[0].path, "a/b/c/reserve_names.dll");
  // The guard did not stop this walk.
  EXPECT_FALSE(report.stopped);
  EXPECT_EQ(report.entries, 8u);  // a, b, c, d; 3 files here, 1 in c; the one in d unseen
}

// A renamed DLL of ours is found whatever its name, but for the endings of
// pictures, sound and video, which are not opened; nor is a file whose
// listed size rules it out.
TEST(InstallTest, FindsOurDllsUnderAnyNameButAPictures) {
  ScratchDirectory dir;
  const fs::path game = dir.path() / "game";
  // Each name gets its own copy of the reserve_names DLL.
  for (const char* name :
       {"reserve_names.asi", "reserve_names.dll.off", "reserve_names.bak", "reserve_names",
        "reserve_names.dll.png", "RESERVE_NAMES.ASI.JPG", "reserve_names.dat2", "x.png.dll",
        "reserve_names.png", "reserve_names.JPEG", "reserve_names.wav"})
    installations::CopyDll(game, "reserve_names", name);
  const datcheck::InstallReport report = datcheck::CheckInstallation(game.string());
  std::vector<std::string> found;
  for (const datcheck::FoundDll& d : report.dlls) found.push_back(d.path);
  // Expected in case-blind name order. The copies ending .png, .JPEG and .wav are left out, but a
  // picture ending after .dll or .asi (reserve_names.dll.png, RESERVE_NAMES.ASI.JPG) still gets
  // the file opened, and so does x.png.dll.
  EXPECT_EQ(found, (std::vector<std::string>{"reserve_names", "reserve_names.asi",
                                             "RESERVE_NAMES.ASI.JPG", "reserve_names.bak",
                                             "reserve_names.dat2", "reserve_names.dll.off",
                                             "reserve_names.dll.png", "x.png.dll"}));

  // For a .dll name, listed sizes from 512 to 4 << 20 are opened, while 511 and one byte over 4 <<
  // 20 are not. With kSizeUnknown the size rules nothing out and only the name decides: .png and
  // .Tga in any case (even a bare ".png") are never opened, while "a.png.backup" is, since its
  // last ending is no picture one.
  const struct {
    const char* name;
    std::uint64_t size;
    bool opened;
  } cases[] = {
      {"season_year_b.dll", 22528, true},
      {"season_year_b.dll", 511, false},
      {"season_year_b.dll", 512, true},
      {"season_year_b.dll", 4u << 20, true},
      {"season_year_b.dll", (4u << 20) + 1, false},
      {"face.png", 22528, false},
      {"face.png", datcheck::platform::kSizeUnknown, false},
      {"kit.Tga", datcheck::platform::kSizeUnknown, false},
      {"season_year_b.dll.bak", datcheck::platform::kSizeUnknown, true},
      {"readme", datcheck::platform::kSizeUnknown, true},
      {".png", datcheck::platform::kSizeUnknown, false},
      {"a.png.backup", datcheck::platform::kSizeUnknown, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(datcheck::MayBeOurDll(c.name, c.size), c.opened) << c.name << " " << c.size;
}

// The guard against a folder without end: the folder itself and the
// loaders' folders are looked at whole; what it did not look into is said,
// with advice the player can follow whether or not this is the game's folder.
TEST(InstallTest, TheGuardSaysWhatItDidNotLookInto) {
  ScratchDirectory dir;
  const fs::path game = dir.path() / "game";
  installations::GameBuildB(game);
  // A DLL in mods, one of the loaders' folders, which are looked at whole.
  installations::CopyDll(game, "season_year_b", "mods/season_year_b.dll");
  // plugins/season.dat is read; Scripts/reservenames.dat is in a loader folder but not where the
  // plug-ins read it, which gives the settings_not_read warning.
  installations::WriteFile(game / "plugins/season.dat", "SEASON_START_YEAR 2015\r\n");
  installations::WriteFile(game / "Scripts/reservenames.dat", "COUNTRY 14 \"%s B\"\r\n");
  // FacePack fills a folder with files; a, b and plugins/c are what the guard leaves out.
  installations::FacePack(game / "a", 3);
  installations::FacePack(game / "b", 3);
  installations::FacePack(game / "plugins/c", 3);

  // A limit of 1 stops the walk at once, yet the folder itself and plugins, Scripts and mods are
  // still looked at whole; Scripts counts as a loader folder despite its capital.
  const datcheck::InstallReport report = datcheck::CheckInstallation(game.string(), 1);
  EXPECT_TRUE(report.stopped);
  EXPECT_EQ(report.entries, 10u);  // 6 here, 2 in plugins, 1 each in mods and Scripts
  EXPECT_EQ(report.folders_left, 3u);
  // The folders not looked into, in the order the warning names them.
  EXPECT_EQ(report.left, (std::vector<std::string>{"a", "b", "plugins/c"}));
  ASSERT_EQ(report.dlls.size(), 1u);
  EXPECT_EQ(report.dlls[0].path, "mods/season_year_b.dll");
  ASSERT_EQ(report.settings.size(), 2u);
  ASSERT_EQ(report.warnings.size(), 2u);
  // The stop warning comes last, after the settings warning.
  EXPECT_EQ(report.warnings[0].kind, datcheck::InstallWarningKind::kSettingsNotRead);
  const datcheck::InstallWarning& stop = report.warnings[1];
  EXPECT_EQ(stop.kind, datcheck::InstallWarningKind::kStoppedAtLimit);
  // The stop warning's files are exactly the folders left out.
  EXPECT_EQ(stop.files, report.left);
  EXPECT_EQ(stop.what,
            "datcheck stopped after 10 files and folders, its guard against a folder without "
            "end. It looked at all of this folder itself and of the folders plug-in loaders "
            "load from (plugins, scripts, mods), but not into 3 folders below: a, b and "
            "plugins/c. A DLL or settings file in them is not checked.");
  // The advice names the first folder left out, a, by its full path.
  EXPECT_EQ(stop.fix, "check a folder left out on its own: datcheck --install " +
                          (game / "a").string() +
                          "; or move what the game does not need out of its folder.");

  // No program here: perhaps a folder above the game's.
  fs::remove(game / "Colvane.exe");
  const datcheck::InstallReport above = datcheck::CheckInstallation(game.string(), 1);
  ASSERT_FALSE(above.warnings.empty());
  EXPECT_EQ(above.warnings.back().fix,
            "if this is a folder above the game's, run datcheck --install on the game's folder "
            "itself; else check a folder left out on its own: datcheck --install " +
                (game / "a").string() + "; or move what the game does not need out of its folder.");
  // More folders left than are named.
  installations::FacePack(game / "d", 1);
  installations::FacePack(game / "e", 1);
  const datcheck::InstallReport more = datcheck::CheckInstallation(game.string(), 1);
  EXPECT_EQ(more.folders_left, 5u);
  EXPECT_NE(more.warnings.back().what.find("not into 5 folders below: a, b, d and 2 more."),
            std::string::npos)
      << more.warnings.back().what;
}

// How far a long walk is, on one line of stderr rewritten and cleared before
// the report: only on a console, never with --json.
TEST(InstallTest, ProgressOnAConsoleOnly) {
  ScratchDirectory dir;
  // 5000 files, so the walk passes 4,096 entries, the count the first progress line shows.
  installations::FacePack(dir.path() / "game", 5000);
  datcheck::Environment env;
  // No delay before the first progress line.
  env.progress_after_ms = 0;
  const Printed plain = RunDatcheck({"--install", (dir.path() / "game").string()}, env);
  // Without err_is_console nothing goes to stderr.
  EXPECT_EQ(plain.err, "");
  env.err_is_console = true;
  const Printed shown = RunDatcheck({"--install", (dir.path() / "game").string()}, env);
  // The report on stdout is the same whether or not progress is shown.
  EXPECT_EQ(shown.out, plain.out);
  const std::string line = "looked at 4,096 files and folders ...";
  // The line is drawn after a carriage return, with the count grouped by commas.
  EXPECT_TRUE(shown.err.starts_with("\r" + line)) << shown.err;
  // At the end the line is overwritten with as many spaces and a carriage return, so the report
  // starts on a clean line; no newline is ever written to stderr.
  EXPECT_TRUE(shown.err.ends_with("\r" + std::string(line.size(), ' ') + "\r")) << shown.err;
  EXPECT_EQ(shown.err.find('\n'), std::string::npos);
  // With --json there is no progress, even on a console.
  EXPECT_EQ(RunDatcheck({"--install", "--json", (dir.path() / "game").string()}, env).err, "");
}

// Started without arguments (a double click): the current folder when it
// holds the game or the editor, else the program's own folder.
TEST(InstallTest, WithoutArgumentsChecksTheGamesFolder) {
  ScratchDirectory dir;
  installations::GameBuildB(dir.path() / "game");
  // The editor's folder only needs a file by that name: its bytes are no program, and the name
  // alone decides the folder.
  installations::WriteFile(dir.path() / "editor/EdColvane13.exe", "not read as a program here");
  fs::create_directories(dir.path() / "tools");
  fs::create_directories(dir.path() / "desktop");
  // Each row gives the current folder, the program's folder and the folder expected: a current
  // folder holding the game or the editor is taken; otherwise the program's folder, whatever it
  // holds; with no program folder, the current one.
  const struct {
    fs::path current, program, checked;
  } cases[] = {
      {dir.path() / "game", dir.path() / "tools", dir.path() / "game"},
      {dir.path() / "editor", dir.path() / "tools", dir.path() / "editor"},
      {dir.path() / "desktop", dir.path() / "game", dir.path() / "game"},
      {dir.path() / "desktop", dir.path() / "tools", dir.path() / "tools"},
      {dir.path() / "desktop", "", dir.path() / "desktop"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.current.string() + " " + c.program.string());
    datcheck::Environment env;
    env.current_folder = c.current.string();
    env.program_folder = c.program.string();
    const Printed run = RunDatcheck({}, env);
    EXPECT_TRUE(run.out.starts_with("Installation in " + c.checked.string() + "\n")) << run.out;
    // --install alone takes the current folder.
    EXPECT_TRUE(RunDatcheck({"--install"}, env)
                    .out.starts_with("Installation in " + c.current.string() + "\n"));
  }
}

// Names that are no UTF-8 and names with quotes and backslashes: the report
// still parses under the strict reader, the bytes shown as \xNN.
TEST(InstallTest, JsonIsValidForAnyName) {
  ScratchDirectory dir;
  // The folder name holds the byte 0xFF, a double quote and a backslash, and the "/" after them
  // starts season.dat inside it; a folder that is not plugins, so the file is not read.
  installations::WriteFile(dir.path() / "game/bad\xFF\"\\/season.dat", "SEASON_START_YEAR 2015\n");
  const Printed run = RunDatcheck({"--install", "--json", (dir.path() / "game").string()});
  EXPECT_EQ(run.status, 1);
  Json json;
  // The report must parse under the strict JSON reader despite the byte that is no UTF-8.
  ASSERT_TRUE(ParseJson(run.out, &json)) << run.out;
  ASSERT_EQ(json["warnings"].items.size(), 1u);
  EXPECT_EQ(json["warnings"].items[0]["code"].string, "settings_not_read");
  // After parsing, the bad byte is the four characters \xFF, while the quote and the backslash are
  // themselves.
  EXPECT_EQ(json["warnings"].items[0]["files"].items[0].string, "bad\\xFF\"\\/season.dat");
  EXPECT_EQ(json["settings"].items[0]["read"].boolean, false);
}

TEST(InstallTest, AFolderThatCannotBeRead) {
  ScratchDirectory dir;
  const std::string file = dir.Write("file.txt", "");
  // Two folders that cannot be read: a path that does not exist ("not found") and a plain file
  // ("not a folder").
  for (const auto& [folder, why] :
       {std::pair{dir.Missing(), "not found"}, std::pair{file, "not a folder"}}) {
    const Printed text = RunDatcheck({"--install", folder});
    EXPECT_EQ(text.status, 2);
    EXPECT_EQ(text.out, "");
    // The text gives the whole reason on one line of stderr and nothing on stdout.
    EXPECT_EQ(text.err, "datcheck: " + folder + ": cannot be read: " + why + "\n");
    // With --json the same reason and the exit number 2 come as JSON on stdout.
    const Printed json = RunDatcheck({"--json", "--install", folder});
    Json parsed;
    ASSERT_TRUE(ParseJson(json.out, &parsed));
    EXPECT_EQ(parsed["error"].string, why);
    EXPECT_EQ(parsed["exit"].number, 2);
  }
}

TEST(InstallTest, UsageErrors) {
  // Each of these combinations with --install must be refused with exit 2 and the usage text;
  // every one has at least two words, so args[1] exists.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--install", "a", "b"},
                                               std::vector<std::string>{"--install", "--plan", "a"},
                                               std::vector<std::string>{"--install", "--game", "a"},
                                               std::vector<std::string>{"--install", "--fix", "a"},
                                               std::vector<std::string>{"--install", "--season"}}) {
    const Printed run = RunDatcheck(args);
    EXPECT_EQ(run.status, 2) << args[1];
    EXPECT_NE(run.err.find("usage: datcheck"), std::string::npos);
  }
}

// Each shape of warning in the player's words, from the facts the judging
// gathers: the sentences the installations above do not show whole.
datcheck::FoundDll Dll(const std::string& path, const std::string& plugin,
                       datcheck::Version version, int compared, bool version_known = true) {
  datcheck::FoundDll d;
  d.path = path;
  d.plugin = plugin;
  d.version = version;
  d.compared = compared;
  d.version_known = version_known;
  return d;
}

datcheck::FoundSettings Settings(const std::string& path, datcheck::FileKind kind,
                                 bool misnamed = false) {
  // misnamed marks a settings file under a name the plug-ins do not read, such as
  // plugins/Season.txt below.
  datcheck::FoundSettings s;
  s.path = path;
  s.kind = kind;
  s.misnamed = misnamed;
  return s;
}

TEST(InstallTest, EachWarningInThePlayersWords) {
  using datcheck::FileKind;
  // reserve_names 0.9.0 in mods, older than this datcheck.
  const datcheck::FoundDll old = Dll("mods/reserve_names.dll", "reserve_names", {0, 9, 0, 0}, -1);
  // No version: an empty Version with version_known false, shown as "(no version)".
  const datcheck::FoundDll no_version = Dll("reserve_names.asi", "reserve_names", {}, 0, false);
  datcheck::FoundProgram program;
  program.path = "ColvaneX.exe";
  // The program's error is put into the sentence as it stands.
  program.report.error = "it is no Windows program (no MZ header)";
  datcheck::FoundSettings locked = Settings("plugins/season.dat", FileKind::kSeason);
  locked.error = "cannot open: Permission denied";
  datcheck::FoundSettings warns = Settings("plugins/reservenames.dat", FileKind::kNames);
  warns.summary = "1 country entry, 0 team entries.";
  // Each file warning is a code, a sentence and advice; the empty advice of the line-end warning
  // adds nothing, so only the first advice and the command that shows the lines remain.
  warns.file_warnings = {{"encoding", "It is saved as UTF-8.", "Convert it: datcheck --fix x"},
                         {"line_ends", "Its lines end in LF.", ""}};
  datcheck::InstallReport stopped;
  stopped.folder = "/games/Colvane";
  // A report that stopped at the guard, so the NothingFound sentence speaks only of the folders
  // datcheck looked into.
  stopped.stopped = true;
  const std::string v = installations::kVersion;

  struct Case {
    datcheck::InstallWarning warning;
    std::string code;
    std::vector<std::string> files;
    std::string what, fix;
  };
  // Each case builds a warning through its public builder and gives its code, files, sentence and
  // advice. A season plug-in's name as the last argument (PackageCopied, WrongBuildFolder) makes
  // the advice name that DLL; an empty one gives advice that points to datcheck --game.
  const Case cases[] = {
      {datcheck::BothSeasonDlls({"season_year_a.dll", "plugins/season_year_b.dll"}, ""),
       "both_season_dlls",
       {"season_year_a.dll", "plugins/season_year_b.dll"},
       "Both season DLLs where a loader that loads one loads the other too (the same folder, or "
       "a folder and its plugins or scripts folder): season_year_a.dll and "
       "plugins/season_year_b.dll. Each writes to the places of its own game build, so one of "
       "them changes the wrong bytes of the game.",
       "keep only the one your game needs (datcheck --game on the game's .exe tells which) and "
       "delete the other."},
      {datcheck::ProgramUnreadable(program),
       "program_unreadable",
       {"ColvaneX.exe"},
       "ColvaneX.exe is named as the game or the editor, but it is no Windows program (no MZ "
       "header).",
       "the plug-ins work only in the 32-bit Windows game and editor: check that this is the "
       "game's own program file."},
      {datcheck::SamePluginTwice("reserve_names", {&old, &no_version}, nullptr),
       "same_plugin_twice",
       {"mods/reserve_names.dll", "reserve_names.asi"},
       "reserve_names is here 2 times: mods/reserve_names.dll (0.9.0) and reserve_names.asi (no "
       "version). A loader that loads more than one runs the plug-in more than once, and the "
       "copy loaded last wins.",
       "keep one copy, in the folder your loader loads plug-ins from, and delete the others; "
       "then replace the one you kept with reserve_names.dll from the package this datcheck "
       "came with."},
      {datcheck::NoVersion(no_version),
       "other_version",
       {"reserve_names.asi"},
       "reserve_names.asi is reserve_names, but its version resource gives no version.",
       "replace it with reserve_names.dll from the package this datcheck came with."},
      {datcheck::OlderVersion(old),
       "other_version",
       {"mods/reserve_names.dll"},
       "mods/reserve_names.dll is reserve_names 0.9.0, older than this datcheck (" + v + ").",
       "replace it with reserve_names.dll from the package this datcheck came with."},
      {datcheck::NewerVersion(Dll("char_tables.dll", "char_tables", {9, 0, 0, 2}, 1)),
       "other_version",
       {"char_tables.dll"},
       "char_tables.dll is char_tables 9.0.0.2, newer than this datcheck (" + v +
           "), which may not know what it does.",
       "check it with the datcheck.exe of its own package."},
      {datcheck::PackageCopied(
           {"pkg", "pkg/reserve_names.dll", "pkg/game build A/season_year_a.dll"},
           {"reserve_names.dll"}, ""),
       "package_copied",
       {"pkg", "pkg/reserve_names.dll", "pkg/game build A/season_year_a.dll"},
       "pkg holds a copy of the unpacked package (INSTALL.md and its DLLs): a plug-in loader "
       "does not load DLLs from there, and the plug-ins do not read the settings files in its "
       "plugins folder.",
       "copy reserve_names.dll and the one season DLL your game needs (datcheck --game on the "
       "game's .exe tells which) (the files, not their folders) into the folder your loader "
       "loads plug-ins from, and the package's plugins folder into the game's folder; then "
       "delete pkg."},
      {datcheck::PackageCopied({"pkg", "pkg/season_year_b.dll"}, {}, "season_year_b"),
       "package_copied",
       {"pkg", "pkg/season_year_b.dll"},
       "pkg holds a copy of the unpacked package (INSTALL.md and its DLLs): a plug-in loader "
       "does not load DLLs from there, and the plug-ins do not read the settings files in its "
       "plugins folder.",
       "copy season_year_b.dll (the files, not their folders) into the folder your loader loads "
       "plug-ins from, and the package's plugins folder into the game's folder; then delete "
       "pkg."},
      {datcheck::BuildFolderCopied({"game build B", "game build B/season_year_b.dll"},
                                   {"season_year_b.dll"}, ""),
       "package_copied",
       {"game build B", "game build B/season_year_b.dll"},
       "game build B is the package's folder for season_year_b.dll: a plug-in loader loads "
       "plug-ins from its own folder, not from folders inside it, so the DLL in it is not "
       "loaded.",
       "if your game needs it (datcheck --game on the game's .exe tells), copy "
       "season_year_b.dll itself, not its folder, into the folder your loader loads plug-ins "
       "from; then delete game build B."},
      {datcheck::WrongBuildFolder(
           {"game build A", "game build A/season_year_a.dll", "game build A/reserve_names.dll"},
           {"season_year_a.dll", "reserve_names.dll"}, "season_year_b"),
       "package_copied",
       {"game build A", "game build A/season_year_a.dll", "game build A/reserve_names.dll"},
       "game build A is the package's folder for the season DLL: a plug-in loader loads "
       "plug-ins from its own folder, not from folders inside it, so the DLL in it is not "
       "loaded.",
       "delete game build A: the game here needs season_year_b.dll, not the season DLL."},
      {datcheck::SettingsIsFolder({"plugins/season.dat"}, FileKind::kSeason, ""),
       "settings_is_folder",
       {"plugins/season.dat"},
       "plugins/season.dat is a folder, not a file: the plug-ins cannot read it, and the season "
       "starts in 2012.",
       "delete the folder plugins/season.dat (or rename it), and put your season.dat in plugins "
       "in its place."},
      {datcheck::SettingsIsFolder(
           {"plugins/reservenames.dat", "plugins/reservenames.dat/reservenames.dat"},
           FileKind::kNames, "plugins/reservenames.dat/reservenames.dat"),
       "settings_is_folder",
       {"plugins/reservenames.dat", "plugins/reservenames.dat/reservenames.dat"},
       "plugins/reservenames.dat is a folder, not a file: the plug-ins cannot read it, and every "
       "reserve team keeps the club's name and \" Res\".",
       "rename the folder plugins/reservenames.dat first (to reservenames.dat-folder, say), "
       "then move plugins/reservenames.dat/reservenames.dat out of it into plugins as "
       "reservenames.dat."},
      {datcheck::SettingsNotRead(Settings("plugins/Season.txt", FileKind::kSeason, true), false),
       "settings_not_read",
       {"plugins/Season.txt"},
       "plugins/Season.txt: the plug-ins will not read this file: they read plugins\\season.dat, "
       "and no other name under the game's working folder.",
       "move it to plugins\\season.dat in the game's folder, named season.dat."},
      {datcheck::SettingsNotRead(Settings("mods/season.dat.txt", FileKind::kSeason), false),
       "settings_not_read",
       {"mods/season.dat.txt"},
       "mods/season.dat.txt: the plug-ins will not read this file: they read "
       "plugins\\season.dat under the game's working folder.",
       "move it to plugins\\season.dat in the game's folder, without the .txt at the end."},
      {datcheck::SettingsNotRead(Settings("scripts/reservenames.dat", FileKind::kNames), true),
       "settings_not_read",
       {"scripts/reservenames.dat"},
       "scripts/reservenames.dat: the plug-ins will not read this file: they read "
       "plugins\\reservenames.dat under the game's working folder.",
       "delete it, or carry what you changed in it over to plugins\\reservenames.dat."},
      {datcheck::SettingsUnreadable(locked),
       "settings_warning",
       {"plugins/season.dat"},
       "plugins/season.dat cannot be read: cannot open: Permission denied.",
       "check that it is a file you can open in Notepad."},
      // Each fix on a line of its own, and the command that shows the lines
      // with the whole path quoted.
      {datcheck::SettingsWarns(warns, "/games/Colvane & co"),
       "settings_warning",
       {"plugins/reservenames.dat"},
       "plugins/reservenames.dat: 1 country entry, 0 team entries. It is saved as UTF-8. Its "
       "lines end in LF.",
       "Convert it: datcheck --fix x\nTo see each line: datcheck \"/games/Colvane & "
       "co/plugins/reservenames.dat\""},
      {datcheck::OriginalLeft("plugins/season.dat", "plugins/season.dat.orig",
                              {"plugins/season.dat.datcheck-new"}),
       "fix_interrupted",
       {"plugins/season.dat.orig", "plugins/season.dat.datcheck-new"},
       "plugins/season.dat is missing, and plugins/season.dat.orig, the original datcheck --fix "
       "keeps, is there: a --fix was stopped before it put the new file in place, so the "
       "plug-ins read no season.dat here.",
       "rename plugins/season.dat.orig back to season.dat, and delete "
       "plugins/season.dat.datcheck-new, then run datcheck --fix on it again if you want it "
       "converted."},
      {datcheck::OriginalLeft("plugins/season.dat", "plugins/season.dat.orig", {}),
       "fix_interrupted",
       {"plugins/season.dat.orig"},
       "plugins/season.dat is missing, and plugins/season.dat.orig, the original datcheck --fix "
       "keeps, is there: a --fix was stopped before it put the new file in place, so the "
       "plug-ins read no season.dat here.",
       "rename plugins/season.dat.orig back to season.dat then run datcheck --fix on it again "
       "if you want it converted."},
      {datcheck::NewFileLeft("mods/reservenames.dat", {"mods/reservenames.dat.datcheck-new"}),
       "fix_interrupted",
       {"mods/reservenames.dat.datcheck-new"},
       "mods/reservenames.dat is missing, and mods/reservenames.dat.datcheck-new, the new file "
       "datcheck --fix writes, is there: a --fix was stopped before it put the new file in "
       "place.",
       "rename mods/reservenames.dat.datcheck-new to reservenames.dat."},
      {datcheck::NewFileBeside("plugins/season.dat", "plugins/season.dat.orig",
                               {"plugins/season.dat.datcheck-new"}),
       "fix_interrupted",
       {"plugins/season.dat.orig", "plugins/season.dat.datcheck-new"},
       "plugins/season.dat.datcheck-new is the new file of a datcheck --fix that was stopped "
       "before it put it in place: plugins/season.dat is still the one the plug-ins read, and "
       "the leftover keeps --fix from working.",
       "delete plugins/season.dat.datcheck-new, then run datcheck --fix again if you want."},
      {datcheck::FolderNotLookedInto({"locked", "access denied"}),
       "folder_not_read",
       {"locked"},
       "locked could not be looked into (access denied): a DLL or settings file in it is not "
       "checked.",
       "let your user account read it (in Explorer: Properties, Security), then run datcheck "
       "again."},
      {datcheck::NothingFound(stopped),
       "nothing_found",
       {},
       "Nothing of ours here: no plug-in DLL and no settings file in /games/Colvane or in the "
       "folders below it that datcheck looked into.",
       "install the plug-ins as INSTALL.md says; if your plug-in loader loads DLLs from another "
       "folder, run datcheck --install on that folder too."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Several builders share a code: NoVersion, OlderVersion and NewerVersion all give
    // other_version, and PackageCopied, BuildFolderCopied and WrongBuildFolder all give
    // package_copied.
    EXPECT_EQ(datcheck::InstallWarningCode(c.warning.kind), c.code);
    EXPECT_EQ(c.warning.files, c.files);
    EXPECT_EQ(c.warning.what, c.what);
    // The advice is compared whole, including the second line that SettingsWarns adds, which
    // carries the command with the whole path quoted.
    EXPECT_EQ(c.warning.fix, c.fix);
  }
  // The two notes take no facts, so their text is fixed.
  EXPECT_EQ(datcheck::NoProgramNote(),
            "No program here is named as the game (Colvane... or .Colvane...) or the editor "
            "(EdColvane...), so which plug-ins fit cannot be checked. Is this the game's folder?");
  EXPECT_EQ(datcheck::NoDllNote(),
            "No plug-in DLL of ours here: if your loader loads plug-ins from another folder, run "
            "datcheck --install on that folder too.");
}

}  // namespace
