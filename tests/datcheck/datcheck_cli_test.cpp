// The datcheck program: exit status, text and JSON output, and the sample
// settings files shipped in the release package.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "datcheck/printable.h"
#include "reserve_names/reserve_name_hooks.h"
#include "run_datcheck.h"
#include "season_common/season_settings.h"
#include "support/json_reader.h"
#include "support/scratch_directory.h"

namespace {

using test_support::Json;
using test_support::ParseJson;
using test_support::ScratchDirectory;

using RunResult = datcheck_test::Printed;

// Runs the datcheck binary through the shell with ARGS pasted in as they are, so callers must
// quote each path themselves with Quoted. Stderr is redirected into stderr.txt in the scratch
// directory and read back into run.err. Every call overwrites that file, so run.err holds only the
// latest run's stderr.
RunResult Datcheck(const ScratchDirectory& dir, const std::string& args) {
  const std::string err_path = (dir.path() / "stderr.txt").string();
  RunResult run = datcheck_test::RunShell(std::string("'") + DATCHECK_PATH + "' " + args + " 2>'" +
                                          err_path + "'");
  run.err = datcheck_test::Bytes(err_path);
  return run;
}

// Single quotes make the shell pass a path that holds spaces as one argument. The case folders in
// ExitStatus are named after sentences, so their paths always contain spaces.
std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// Each case writes its bytes under a folder named after the case, runs datcheck with that case's
// options, and checks two things: the exit status, and that the expected phrase appears somewhere
// in the output. The phrase is looked for on stdout, or on stderr when the status is 2.
TEST(DatcheckCliTest, ExitStatus) {
  std::string binary;
  // Every byte value from 0 to 255 appears once, in order. This includes NUL, a newline at 10, and
  // bytes that are not valid UTF-8. The names reader therefore stops partway, and the season
  // reader finds no key line.
  for (int b = 0; b < 256; ++b) binary += static_cast<char>(b);
  const struct Case {
    const char* what;
    const char* file;  // written under the scratch directory
    std::string bytes;
    std::string options;
    int status;
    const char* says;  // on stdout, or on stderr for status 2
  } cases[] = {
      {"entries and remarks", "reservenames.dat", "# remark\nCOUNTRY 14 \"%s B\"\n", "", 0,
       "1 country entry, 0 team entries."},
      {"a cut name is taken, with a warning", "reservenames.dat",
       "TEAM 1 \"" + std::string(64, 'x') + "\"\n", "", 1,
       "WARNING the name has 64 characters, and the plug-in keeps only the first 63: the rest "
       "is lost"},
      {"keyword case", "reservenames.dat", "Country 14 \"%s B\"\n", "", 1,
       "IGNORED keyword in the wrong case"},
      {"no id", "reservenames.dat", "TEAM G1 \"x\"\n", "", 1, "no hexadecimal team number"},
      {"no quote", "reservenames.dat", "COUNTRY 14\n", "", 1, "no double quote"},
      {"invalid UTF-8", "reservenames.dat", "COUNTRY 1 \"a\"\n\xC3(\n", "", 1,
       "STOPPED not valid UTF-8 from byte 14"},
      {"empty names file", "reservenames.dat", "", "", 0, "No lines."},
      {"binary names file", "reservenames.dat", binary, "", 1, "STOPPED"},
      {"key line", "season.dat", "SEASON_START_YEAR 2015\n", "", 0,
       "Season start year 2015, from line 1."},
      {"no key line", "season.dat", "remark\n", "", 0,
       "No key line: the season plug-ins use 2012."},
      {"key with an equals sign", "season.dat", "SEASON_START_YEAR=2015\n", "", 1,
       "IGNORED key run together"},
      {"second key line", "season.dat", "SEASON_START_YEAR 2015\nSEASON_START_YEAR 2016\n", "", 1,
       "NOT READ after the key line (line 1): a second key line, year 2016 | SEASON_START_YEAR "
       "2016"},
      {"binary season file", "season.dat", binary, "", 1, "No key line"},
      {"kind given", "names.txt", "COUNTRY 14 \"%s B\"\n", "--names", 0, "1 country entry"},
      {"kind given over the name", "reservenames.dat", "SEASON_START_YEAR 2015\n", "--season", 0,
       "Season start year 2015"},
      {"kind unknown", "names.txt", "COUNTRY 14 \"%s B\"\n", "", 2, "say --names or --season"},
      {"unknown option", "season.dat", "", "--year", 2, "unknown option --year"},
      {"plan of a names file", "reservenames.dat", "", "--plan", 2, "--plan is for season.dat"},
  };
  // One scratch directory serves all cases. Each file keeps the name that datcheck tells its kind
  // from (reservenames.dat, season.dat, or names.txt, which needs --names), so the per-case folder
  // is what keeps the files apart.
  ScratchDirectory dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.Write(std::string(c.what) + "/" + c.file, c.bytes);
    const RunResult run = Datcheck(dir, c.options + " " + Quoted(path));
    EXPECT_EQ(run.status, c.status);
    // The output and the expected phrase both go through datcheck_test::Joined, so they are
    // compared in the same form.
    EXPECT_NE(datcheck_test::Joined(c.status == 2 ? run.err : run.out)
                  .find(datcheck_test::Joined(c.says)),
              std::string::npos)
        << run.out << run.err;
  }

  // Files that cannot be read, and command lines without one file.
  const std::string directory = (dir.path() / "folder" / "reservenames.dat").string();
  // A folder that carries a names file's name, so datcheck cannot tell from the name alone that it
  // is no file.
  std::filesystem::create_directories(directory);
  // Five command lines that must all fail with status 2: a missing file given --season, the
  // folder, two files after an option, and --json or --fix with no file at all. None of them may
  // print anything to stdout.
  const std::vector<std::string> unreadable = {Quoted(dir.Missing()) + " --season",
                                               Quoted(directory), "--names a.dat b.dat", "--json",
                                               "--fix"};
  for (const std::string& args : unreadable) {
    SCOPED_TRACE(args);
    const RunResult run = Datcheck(dir, args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err, "");
  }

  // A folder where a file belongs gets one message from every reader, the
  // same in datcheck.exe whatever Windows' C library says of it.
  for (const char* option : {"", "--json", "--fix", "--game"}) {
    SCOPED_TRACE(option);
    // With --json an error can arrive on stdout as a JSON document (JsonIsWellFormed shows a
    // status-2 run whose stdout parses). That is why the message is searched for in stdout and
    // stderr together.
    const RunResult run = Datcheck(dir, std::string(option) + " " + Quoted(directory));
    EXPECT_EQ(run.status, 2);
    EXPECT_NE((run.out + run.err).find("a folder, not a file"), std::string::npos)
        << run.out << run.err;
  }
}

// The text output of a small file, whole: what a user reads.
// Every text report breaks its lines so: between words, never inside a
// command, a path or a quoted text that fits on a line.
TEST(DatcheckCliTest, ReportLinesBreakBetweenWords) {
  // Passed as the 'whole' list, this path must never be split, even though it contains spaces. In
  // the third case, 60 letters plus a space plus the 44-character path make 105 characters, so the
  // path moves whole onto the next line.
  const std::vector<std::string> path = {"C:\\Games\\My Colvane Saves\\plugins\\season.dat"};
  const struct {
    std::string text;
    std::vector<std::string> whole;
    std::string wrapped;
  } kCases[] = {
      {"To fix: in Notepad, File > Save As, Encoding \"UTF-8\", Save; or run: datcheck --fix "
       "reservenames.dat",
       {},
       "To fix: in Notepad, File > Save As, Encoding \"UTF-8\", Save; or run:\n"
       "  datcheck --fix reservenames.dat\n"},
      {"A settings file the plug-ins never open: the copy in \"C:\\Program Files "
       "(x86)\\Colvane\\plugins\\season.dat\" is not read.",
       {},
       "A settings file the plug-ins never open: the copy in\n"
       "  \"C:\\Program Files (x86)\\Colvane\\plugins\\season.dat\" is not read.\n"},
      {std::string(60, 'a') + " C:\\Games\\My Colvane Saves\\plugins\\season.dat", path,
       std::string(60, 'a') + "\n  C:\\Games\\My Colvane Saves\\plugins\\season.dat\n"},
      // A quoted name longer than a line breaks between its words.
      {"TEAM 3F1 (1009) \"Harbour Town Colts Reserve Team of the Northern Coastal League of the "
       "South Sea\"",
       {},
       "TEAM 3F1 (1009) \"Harbour Town Colts Reserve Team of the Northern Coastal League\n"
       "  of the South Sea\"\n"},
      // What cannot break stands alone, however long.
      {"run: datcheck --fix " + std::string(80, 'b') + " now",
       {},
       "run:\n  datcheck --fix " + std::string(80, 'b') + "\n  now\n"},
  };
  // In every expected result, each line after the first starts with the two-space indent given
  // here. The last case shows that an unbreakable run longer than a line gets a line of its own
  // rather than being cut.
  for (const auto& c : kCases) EXPECT_EQ(datcheck::Wrapped(c.text, "", "  ", c.whole), c.wrapped);
}

// The commands a report tells the player to run, for files in folders of
// these names: each pastes into cmd.exe (or a shell) and runs as it reads.
// A path with a space, or with a character cmd.exe reads as its own outside
// quotes (& starts a second command, ^ escapes, % opens a variable), is
// quoted; others are not.
TEST(DatcheckCliTest, CommandsToRunQuoteWhatCmdExeWouldRead) {
  // 'fix' is expected in the single-file report, after "run ". 'check' is expected in the
  // --install report, after a space. Both must end their line.
  const struct {
    const char* folder;
    const char* fix;    // the single-file check of FOLDER/season.dat
    const char* check;  // --install FOLDER, for FOLDER/plugins/season.dat
  } kCases[] = {
      {"Games", "datcheck --fix Games/season.dat", "datcheck Games/plugins/season.dat"},
      {"Games(2)", "datcheck --fix Games(2)/season.dat", "datcheck Games(2)/plugins/season.dat"},
      {"My Games", "datcheck --fix \"My Games/season.dat\"",
       "datcheck \"My Games/plugins/season.dat\""},
      {"R&D", "datcheck --fix \"R&D/season.dat\"", "datcheck \"R&D/plugins/season.dat\""},
      {"Up^Down", "datcheck --fix \"Up^Down/season.dat\"",
       "datcheck \"Up^Down/plugins/season.dat\""},
      {"100%", "datcheck --fix \"100%/season.dat\"", "datcheck \"100%/plugins/season.dat\""},
  };
  ScratchDirectory dir;
  // The scratch directory becomes the working directory, so the relative folder names are what
  // datcheck sees. They then appear in the suggested commands exactly as written in the table.
  const test_support::WorkingDirectory here(dir.path());
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.folder);
    const std::string folder = c.folder;
    // Line ends of a carriage return alone: --fix mends them.
    dir.Write(folder + "/season.dat", "SEASON_START_YEAR 2015\rX\r");
    const datcheck_test::Printed single = datcheck_test::RunDatcheck({folder + "/season.dat"});
    EXPECT_NE(single.out.find(std::string("run ") + c.fix + "\n"), std::string::npos) << single.out;
    // A line the plug-in skips: the command shows which.
    dir.Write(folder + "/plugins/season.dat", "SEASON_START_YEAR=2015\r\n");
    const datcheck_test::Printed install = datcheck_test::RunDatcheck({"--install", folder});
    EXPECT_NE(install.out.find(std::string(" ") + c.check + "\n"), std::string::npos)
        << install.out;
  }
}

TEST(DatcheckCliTest, TextOutput) {
  ScratchDirectory dir;
  test_support::WorkingDirectory here(dir.path());
  dir.Write("reservenames.dat",
            "# names\r\n"
            "COUNTRY 14 \"%s B\"\r\n"
            "\r\n"
            "Country 15 \"%s C\"\r\n"
            "TEAM 3F1 \"\xC3\x85s \"Old\" Colts\"\r\n"
            "TEAM -1 \"x\xFF\"\r\n");
  const RunResult run = Datcheck(dir, "reservenames.dat");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "reservenames.dat: reserve-team names\n"
            "  line    byte  status   what the plug-in makes of it\n"
            "     1       0  remark   # names\n"
            "     2       9  entry    COUNTRY 14 \"%s B\"\n"
            "     3      28  blank\n"
            "     4      30  IGNORED  keyword in the wrong case (COUNTRY and TEAM are\n"
            "                         written in capitals) | Country 15 \"%s C\"\n"
            "     5      49  entry    TEAM 3F1 (1009) \"\xC3\x85s \"Old\" Colts\"\n"
            "                WARNING  more than two double quotes: the name runs from the\n"
            "                         first to the last, as shown; put remarks on lines of\n"
            "                         their own\n"
            "     6      77  entry    TEAM -1 \"x\"\n"
            "                STOPPED  not valid UTF-8 from byte 87: the plug-in reads\n"
            "                         nothing from there on\n"
            "1 country entry, 2 team entries. 1 line looks meant as an entry but is not\n"
            "taken. 1 line has a warning. Reading stops at byte 87 (invalid UTF-8).\n"
            "Part UTF-8, part another encoding (as when a UTF-8 file is saved again as\n"
            "\"ANSI\"): reserve_names.dll stops reading at line 6, byte 87: only the 3 entries\n"
            "before it count.\n"
            "To fix: retype the characters that show wrong in Notepad and save with Encoding\n"
            "\"UTF-8\" (--fix cannot tell which part is in which encoding).\n");
}

// The inputs hold quotes, backslashes, tabs, control bytes, a multibyte character, a name too long
// to keep, and a file that ends inside a name on invalid bytes. The JSON must parse whatever the
// file holds. The last case shows that a missing file still yields a document: status 2, no lines,
// and an error string.
TEST(DatcheckCliTest, JsonIsWellFormed) {
  ScratchDirectory dir;
  const std::string names =
      dir.Write("a/reservenames.dat",
                "# \"quoted\" \\ remark\t\x01\n"
                "COUNTRY 14 \"%s \\B\t\x7F\"\n"
                "Country 15 \"x\"\n"
                "TEAM 3F1 \"\xE2\x82\xAC " +
                    std::string(70, 'y') + "\"\nTEAM 2 \"\xF0\x9F\x98\x80\xFF");
  const std::string season = dir.Write(
      "b/season.dat", "\xEF\xBB\xBFSEASON_START_YEAR 2000\n\x80\x81 SEASON_START_YEAR -5\n");
  const std::string empty = dir.Write("c/season.dat", "");

  const struct Case {
    std::string args;
    int status;
    std::size_t lines;
  } cases[] = {
      {"--json " + Quoted(names), 1, 5},
      {"--json --plan " + Quoted(season), 1, 2},
      {"--json --plan " + Quoted(empty), 0, 0},
      {"--json --names " + Quoted(dir.Missing()), 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const RunResult run = Datcheck(dir, c.args);
    EXPECT_EQ(run.status, c.status);
    Json doc;
    ASSERT_TRUE(ParseJson(run.out, &doc)) << run.out;
    EXPECT_EQ(doc["exit"].number, c.status);
    EXPECT_EQ(doc["lines"].items.size(), c.lines);
    EXPECT_EQ(doc["error"].type, c.status == 2 ? Json::Type::kString : Json::Type::kNull);
  }

  // The values survive the trip.
  Json doc;
  ASSERT_TRUE(ParseJson(Datcheck(dir, "--json " + Quoted(names)).out, &doc));
  const Json& lines = doc["lines"];
  EXPECT_EQ(lines.items[0]["verdict"].string, "remark");
  // In 'text', the tab and the 0x01 byte come back as the literal escapes \x09 and \x01. The name
  // in the next line keeps its tab and 0x7F as they are, so only 'text' is escaped in this way.
  EXPECT_EQ(lines.items[0]["text"].string, "# \"quoted\" \\ remark\\x09\\x01");
  EXPECT_EQ(lines.items[1]["name"].string, "%s \\B\t\x7F");
  EXPECT_EQ(lines.items[1]["id_hex"].string, "0xE");
  EXPECT_EQ(lines.items[2]["verdict"].string, "keyword_case");
  EXPECT_TRUE(lines.items[2]["meant"].boolean);
  EXPECT_FALSE(lines.items[2]["taken"].boolean);
  // The limit counts characters, not bytes. € (three bytes) plus a space plus 61 y's makes the 63
  // characters kept from the 72 written.
  EXPECT_EQ(lines.items[3]["name"].string, "\xE2\x82\xAC " + std::string(61, 'y'));
  EXPECT_TRUE(lines.items[3]["name_cut"].boolean);
  EXPECT_TRUE(lines.items[3]["text_cut"].boolean);
  EXPECT_EQ(lines.items[4]["name"].string, "\xF0\x9F\x98\x80");
  EXPECT_EQ(lines.items[4]["stopped_at"].number, 156);
  EXPECT_EQ(doc["stopped_at"].number, 156);
  EXPECT_EQ(doc["team_entries"].number, 2);

  ASSERT_TRUE(ParseJson(Datcheck(dir, "--json --plan " + Quoted(season)).out, &doc));
  // The byte-order mark before the key means the key line is not taken. The year falls back to
  // 2012 and year_line is null.
  EXPECT_EQ(doc["lines"].items[0]["verdict"].string, "mark_before_key");
  EXPECT_EQ(doc["lines"].items[1]["text"].string, "\\x80\\x81 SEASON_START_YEAR -5");
  EXPECT_EQ(doc["year"].number, 2012);
  EXPECT_EQ(doc["year_line"].type, Json::Type::kNull);
  EXPECT_EQ(doc["plan"]["season_year_a_game"].items.size(), 1u);
}

// The plan lists each plug-in's own table, with its values for the year.
TEST(DatcheckCliTest, PlanForAYear) {
  ScratchDirectory dir;
  const std::string path = dir.Write("season.dat", "SEASON_START_YEAR -5\n");
  Json doc;
  ASSERT_TRUE(ParseJson(Datcheck(dir, "--json --plan " + Quoted(path)).out, &doc));
  const Json& plan = doc["plan"];
  EXPECT_EQ(plan["start_date_message"].string, "Start Date: 01.07.-005");
  const struct {
    const char* table;
    std::size_t rows;
    std::size_t row;
    const char* address;
    double value;
    const char* value_hex;
  } rows[] = {
      {"season_year_b_game", 11, 0, "0x830DC2", -4, "0xFFFFFFFC"},
      {"season_year_b_game", 11, 10, "0xE5F10D", -1, "0xFFFFFFFF"},
      {"season_year_a_game", 1, 0, "0xF5B122", -5, "0xFFFFFFFB"},
      {"season_year_a_editor", 96, 6, "0x431AFE", -2004, "0xFFFFF82C"},
      {"season_year_a_editor", 96, 9, "0x429EB3", 99999999, "0x05F5E0FF"},
      {"season_year_a_editor", 96, 95, "0x429FDB", 15, "0x0000000F"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.table) + " row " + std::to_string(r.row));
    const Json& table = plan[r.table];
    ASSERT_EQ(table.items.size(), r.rows);
    const Json& row = table.items[r.row];
    EXPECT_EQ(row["address"].string, r.address);
    EXPECT_EQ(row["width"].number, 4);
    EXPECT_EQ(row["value"].number, r.value);
    EXPECT_EQ(row["value_hex"].string, r.value_hex);
  }
  // The text form says the same; -5 is no calendar year, which earns a warning.
  const RunResult text = Datcheck(dir, "--plan " + Quoted(path));
  EXPECT_EQ(text.status, 1);
  // The text form pads each address to eight hex digits (0x00429EB3), while the JSON gives
  // 0x429EB3.
  EXPECT_NE(text.out.find("  0x00429EB3  4 bytes  99999999     0x05F5E0FF\n"), std::string::npos);
  EXPECT_NE(text.out.find("season_year_a.dll in editor: 96 writes, after the message "
                          "\"Start Date: 01.07.-005\""),
            std::string::npos);
}

// The sample files of the release package check clean and give what their
// remarks promise.
TEST(DatcheckCliTest, ReleaseSampleFiles) {
  ScratchDirectory dir;
  const std::string names = RELEASE_DIR "/reservenames.dat";
  EXPECT_EQ(Datcheck(dir, Quoted(names)).status, 0);
  Json doc;
  ASSERT_TRUE(ParseJson(Datcheck(dir, "--json " + Quoted(names)).out, &doc));
  struct Entry {
    std::string keyword;
    double id;
    std::string name;
    std::u16string for_easton;  // the reserve team of the club Easton
  };
  // %s stands for the club's name; a team's name is taken as written.
  const std::vector<Entry> promised = {
      {"COUNTRY", 14, "%s B", u"Easton B"},
      {"COUNTRY", 21, "%s II", u"Easton II"},
      {"COUNTRY", 33, "%s Reserves", u"Easton Reserves"},
      {"TEAM", 0x3F1, "Harbour Town Colts", u"Harbour Town Colts"},
      {"TEAM", 0x1A2B, "Easton 100% Youth", u"Easton 100% Youth"},
  };
  std::vector<Entry> got;
  for (const Json& line : doc["lines"].items) {
    // A line that looks meant as an entry but is not taken would be lost to the player, so the
    // shipped sample must have none.
    EXPECT_FALSE(line["meant"].boolean && !line["taken"].boolean) << line["text"].string;
    if (!line["taken"].boolean) continue;
    // FormatReserveName is given a capacity of 64 UTF-16 units. Team names are copied together
    // with their terminator.
    char16_t composed[64];
    std::u16string pattern;
    // Each byte is widened to one char16_t. This gives the right UTF-16 only because every
    // promised name is ASCII.
    for (const char c : line["name"].string) pattern += static_cast<char16_t>(c);
    // Only COUNTRY names are formatted: %s becomes the club's name, so "%s B" gives "Easton B". A
    // TEAM name is copied as written, which is why the % in "Easton 100% Youth" stays.
    if (line["keyword"].string == "COUNTRY")
      FormatReserveName(composed, 64, pattern.c_str(), u"Easton");
    else
      std::copy(pattern.c_str(), pattern.c_str() + pattern.size() + 1, composed);
    got.push_back({line["keyword"].string, line["id"].number, line["name"].string, composed});
  }
  ASSERT_EQ(got.size(), promised.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].keyword, promised[i].keyword);
    EXPECT_EQ(got[i].id, promised[i].id);
    EXPECT_EQ(got[i].name, promised[i].name);
    EXPECT_EQ(got[i].for_easton, promised[i].for_easton);
  }

  // One key line, 2012, the plug-ins' default; every other line a remark.
  const std::string season = RELEASE_DIR "/season.dat";
  EXPECT_EQ(Datcheck(dir, "--plan " + Quoted(season)).status, 0);
  ASSERT_TRUE(ParseJson(Datcheck(dir, "--json " + Quoted(season)).out, &doc));
  EXPECT_EQ(doc["year"].number, kDefaultSeasonStartYear);
  std::size_t meant = 0;
  for (const Json& line : doc["lines"].items) {
    // A true 'meant' adds one, so the count shows that exactly one line of the season sample is
    // meant as a key line.
    meant += line["meant"].boolean;
    if (line["meant"].boolean) {
      EXPECT_EQ(line["verdict"].string, "key_line");
      EXPECT_TRUE(line["taken"].boolean);
    }
  }
  EXPECT_EQ(meant, 1u);
}

}  // namespace
