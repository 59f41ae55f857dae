// Files as players make them (tests/datcheck/files): Notepad's "ANSI",
// "Unicode" and "Unicode big endian", UTF-16 without a mark, UTF-8 with a
// mark in both files, CR LF line ends and line ends of a CR alone, names
// longer than the plug-in keeps, each warning, a name with .txt after it.
// For each: the verdict, the exit status, and what --fix writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "code_page_cases.h"
#include "run_datcheck.h"
#include "support/json_reader.h"
#include "support/scratch_directory.h"

namespace {

using datcheck_test::Bytes;
using datcheck_test::ExpectFitsTheConsole;
using datcheck_test::Joined;
using datcheck_test::Listing;
using datcheck_test::Printed;
using datcheck_test::RunDatcheck;
using test_support::Json;
using test_support::ParseJson;
using test_support::ScratchDirectory;
using test_support::WorkingDirectory;

// The sample files live below the folder the build passes as TEST_DATA_DIR; each case names a path
// below this one.
const std::filesystem::path kFiles = TEST_DATA_DIR "/files";

// What every form of the sample files holds, in the encoding its plug-in reads.
const std::string kNamesUtf8 =
    "# Reserve-team names, saved by Notepad\r\n"
    "COUNTRY 14 \"%s Amateure\"\r\n"
    "TEAM 3F1 \"Bayern M\xC3\xBCnchen II\"\r\n"
    "TEAM 1A2B \"Atl\xC3\xA9tico B\"\r\n"
    "TEAM 2C \"Malm\xC3\xB6 FF Akademi\"\r\n"
    "COUNTRY 21 \"%s R\xC3\xA9serve\"\r\n";
// The season sample as the season plug-ins read it, in single-byte code page 1252, where ü is the
// one byte 0xFC. The four UTF-16 cases of season.dat expect --fix to write exactly these bytes.
const std::string kSeason1252 =
    "# Saison f\xFCr den Start: 2015\r\n"
    "SEASON_START_YEAR 2015\r\n";

// One sample file and what datcheck must do with it. Checked plain and with --json, it must exit
// with status and name its encoding. With --fix, it must exit with fix_status and say fix_says.
struct PlayerFile {
  const char* file;      // under files/
  // The exit status of both checks, also expected as the JSON's exit member. It is 0 only where
  // the sample has nothing wrong, 1 where the verdict warns.
  int status;            // of the check
  const char* encoding;  // --json
  // Any part of the text output. It is matched as a substring after Joined is applied to both
  // sides.
  const char* verdict;   // in the text
  // 0 when --fix rewrote the file or found nothing wrong. 1 when warnings remain that --fix does
  // not touch. 2 when it refuses, with its message on stderr.
  int fix_status;
  const char* fix_says;              // on stdout, or on stderr when refused
  // When set, the file's exact bytes after --fix. The test then also expects the untouched bytes
  // in name.orig and no third file.
  std::optional<std::string> fixed;  // what --fix writes; nullopt: nothing
};

const PlayerFile kPlayerFiles[] = {
    {"ansi/reservenames.dat", 1, "windows-1252",
     "Saved as \"ANSI\" in code page 1252 (Western), not UTF-8: reserve_names.dll stops reading "
     "at line 3, byte 84: only the 2 entries before it count, and the 3 lines after it are lost. "
     "Its first names, as --fix would write them: \"%s Amateure\" (line 2), \"Bayern "
     "M\xC3\xBCnchen "
     "II\" (line 3), \"Atl\xC3\xA9tico B\" (line 4).\n"
     "To fix: in Notepad, File > Save As, Encoding \"UTF-8\", Save; or run: datcheck --fix "
     "reservenames.dat\n",
     0,
     "Fixed: reservenames.dat: now UTF-8 (was \"ANSI\" in code page 1252 (Western)); the "
     "original is reservenames.dat.orig.\n",
     kNamesUtf8},
    {"ansi/season.dat", 0, "windows-1252", "Season start year 2015, from line 2.\n", 0,
     "Nothing to fix: season.dat is saved as \"ANSI\" in code page 1252 (Western), which its "
     "plug-in reads.\n",
     std::nullopt},
    {"unicode/reservenames.dat", 1, "utf-16le",
     "Saved as UTF-16 LE with a byte-order mark (\"Unicode\" or \"UTF-16 LE\" in Notepad), not "
     "UTF-8: reserve_names.dll takes no entries from it.\n",
     0, "Fixed: reservenames.dat: now UTF-8 (was UTF-16 LE)", kNamesUtf8},
    {"unicode/season.dat", 1, "utf-16le",
     "Saved as UTF-16 LE with a byte-order mark (\"Unicode\" or \"UTF-16 LE\" in Notepad): the "
     "season plug-ins read single-byte text, so they find no key line in it and use 2012.\n"
     "To fix: in Notepad, File > Save As, Encoding \"ANSI\", Save; or run: datcheck --fix "
     "season.dat\n",
     0, "Fixed: season.dat: now \"ANSI\" in code page 1252 (Western) (was UTF-16 LE)", kSeason1252},
    {"unicode_big_endian/reservenames.dat", 1, "utf-16be",
     "Saved as UTF-16 BE with a byte-order mark (\"Unicode big endian\" or \"UTF-16 BE\" in "
     "Notepad), not UTF-8: reserve_names.dll takes no entries from it.\n",
     0, "Fixed: reservenames.dat: now UTF-8 (was UTF-16 BE)", kNamesUtf8},
    {"unicode_big_endian/season.dat", 1, "utf-16be", "they find no key line in it and use 2012.\n",
     0, "Fixed: season.dat: now \"ANSI\" in code page 1252 (Western) (was UTF-16 BE)", kSeason1252},
    {"utf16le_no_mark/reservenames.dat", 1, "utf-16le",
     "Saved as UTF-16 LE without a byte-order mark, not UTF-8: reserve_names.dll takes no "
     "entries from it.\n",
     0, "Fixed:", kNamesUtf8},
    {"utf16le_no_mark/season.dat", 1, "utf-16le",
     "Saved as UTF-16 LE without a byte-order mark: the season plug-ins read single-byte text, so "
     "they find no key line in it and use 2012.\n",
     0, "Fixed:", kSeason1252},
    {"utf16be_no_mark/reservenames.dat", 1, "utf-16be",
     "Saved as UTF-16 BE without a byte-order mark, not UTF-8", 0, "Fixed:", kNamesUtf8},
    {"utf16be_no_mark/season.dat", 1, "utf-16be",
     "Saved as UTF-16 BE without a byte-order mark: the season plug-ins", 0, "Fixed:", kSeason1252},
    {"utf8/reservenames.dat", 0, "utf-8", "2 country entries, 3 team entries.\n", 0,
     "Nothing to fix: reservenames.dat is saved as UTF-8, which its plug-in reads.\n",
     std::nullopt},
    {"utf8_bom/reservenames.dat", 0, "utf-8-mark", "2 country entries, 3 team entries.\n", 0,
     "Nothing to fix: reservenames.dat is saved as UTF-8 with a byte-order mark, which its "
     "plug-in reads.\n",
     std::nullopt},
    {"utf8_bom/season.dat", 1, "utf-8-mark",
     "Saved as UTF-8 with a byte-order mark (\"UTF-8 with BOM\" in Notepad): the mark hides the "
     "key on line 1 from the season plug-ins, so they find no key line in it and use 2012.\n",
     0, "Fixed: season.dat: now UTF-8 (was UTF-8 with a byte-order mark); the original",
     "SEASON_START_YEAR 2015\r\n"},
    // Before a remark the mark does no harm: it only joins the remark.
    {"utf8_bom_remark_first/season.dat", 0, "utf-8-mark", "Season start year 2015, from line 2.\n",
     0,
     "Nothing to fix: season.dat is saved as UTF-8 with a byte-order mark, which its plug-in "
     "reads.\n",
     std::nullopt},
    // A mark, then a letter in Windows-1252: the mark is named, and goes.
    {"mark_and_ansi/season.dat", 1, "mixed",
     "Starts with a UTF-8 byte-order mark, though the rest is not UTF-8: the mark hides the key "
     "on line 1 from the season plug-ins, so they find no key line in it and use 2012.\n"
     "To fix: run datcheck --fix season.dat\n",
     0,
     "Fixed: season.dat: now \"ANSI\" in code page 1252 (Western) (was part UTF-8, part another "
     "encoding); its byte-order mark removed; the original is season.dat.orig.\n",
     "SEASON_START_YEAR 2015\r\n; Z\xFCrich\r\n"},
    // Line ends of a CR alone: one line to the plug-ins.
    {"cr_only/reservenames.dat", 1, "utf-8",
     "Lines end in a carriage return (CR) alone, as classic Mac OS and some editors and download "
     "tools write them: the plug-ins end a line only at a line feed (LF), so reserve_names.dll "
     "reads the file's 3 lines as 1 and takes no entries from it.\n"
     "To fix: run datcheck --fix reservenames.dat\n",
     0,
     "Fixed: reservenames.dat: 3 line ends of a carriage return alone now CR LF; the original "
     "is reservenames.dat.orig.\n",
     "# my reserves\r\nCOUNTRY 14 \"%s B\"\r\nTEAM 3F1 \"Alpha\"\r\n"},
    {"cr_only_entry_first/reservenames.dat", 1, "utf-8",
     "     1       0  entry    COUNTRY 14 \"%s B\"\\x0DTEAM 3F1 \"Alpha\"\n"
     "                WARNING  this line holds line ends of a carriage return (CR) alone, which "
     "end no line for the plug-in: it reads the lines an editor shows here as one, and the "
     "name runs from their first double quote to their last\n"
     "1 country entry, 0 team entries. 1 line has a warning.\n"
     "A line ends in a carriage return (CR) alone, as classic Mac OS and some editors and "
     "download tools write them: the plug-ins end a line only at a line feed (LF), so "
     "reserve_names.dll reads the file's 2 lines as 1 and takes 1 entry from it, not the ones "
     "meant.\n",
     0, "Fixed: reservenames.dat: 2 line ends of a carriage return alone now CR LF",
     "COUNTRY 14 \"%s B\"\r\nTEAM 3F1 \"Alpha\"\r\n"},
    {"cr_only/season.dat", 1, "utf-8",
     "No key line: the season plug-ins use 2012.\n"
     "A line ends in a carriage return (CR) alone, as classic Mac OS and some editors and "
     "download tools write them: the plug-ins end a line only at a line feed (LF), so the season "
     "plug-ins read the file's 2 lines as 1: they find no key line in it and use 2012.\n"
     "To fix: run datcheck --fix season.dat\n",
     0, "Season start year 2015, from line 2.\n", "# season start\r\nSEASON_START_YEAR 2015\r\n"},
    // A character Windows-1252 lacks, in a remark: --fix replaces it, and says so.
    {"unicode_polish/season.dat", 1, "utf-16le",
     "To fix: in Notepad, File > Save As, Encoding \"ANSI\", Save; or run: datcheck --fix "
     "season.dat\n",
     0,
     "Fixed: season.dat: now \"ANSI\" in code page 1252 (Western) (was UTF-16 LE); 2 characters "
     "not in code page 1252 (Western) now \"?\", in text the season plug-ins ignore: \xC5\x81 "
     "(U+0141) on line 1, "
     "\xC5\xBA (U+017A) on line 1; the original is season.dat.orig.\n",
     "# ?\xF3"
     "d?\r\nSEASON_START_YEAR 2015\r\n"},
    // --fix is offered only where it will succeed.
    {"unicode_cut/reservenames.dat", 1, "utf-16le",
     "To fix: in Notepad, File > Save As, Encoding \"UTF-8\", Save (datcheck --fix cannot: it "
     "has an odd number of bytes, so its last character is cut in half)\n",
     2,
     "datcheck: --fix: reservenames.dat: not changed: it has an odd number of bytes, so its last "
     "character is cut in half\n",
     std::nullopt},
    // Names longer than the 63 characters the plug-in keeps.
    {"long_names/reservenames.dat", 1, "utf-8",
     "     2      57  entry    TEAM 3F1 (1009) \"Harbour Town Colts Reserve Team of the Northern "
     "Coastal League \"\n"
     "                WARNING  the name has 67 characters, and the plug-in keeps only the first "
     "63: the rest is lost\n"
     "     3     137  entry    COUNTRY 14 \"The second team of the famous and well-loved "
     "football club of %\"\n"
     "                WARNING  the %s lies past the first 63 characters of the pattern, which "
     "are all the plug-in keeps: every club of country 14 gets the same reserve-team name, "
     "\"The second team of the famous and well-loved football club of %\", and the club's name "
     "is lost\n"
     "1 country entry, 1 team entry. 2 lines have warnings.\n",
     1, "Nothing to fix", std::nullopt},
    {"mixed/reservenames.dat", 1, "mixed",
     "Part UTF-8, part another encoding (as when a UTF-8 file is saved again as \"ANSI\"): "
     "reserve_names.dll stops reading at line 2, byte 44: only the 2 entries before it count.\n",
     2,
     "datcheck: --fix: reservenames.dat: not changed: it is part UTF-8 and part another "
     "encoding, and converting it would garble one part\n",
     std::nullopt},
    {"warnings/reservenames.dat", 1, "utf-8",
     "4 country entries, 4 team entries. 7 lines have warnings.\n", 1, "Nothing to fix",
     std::nullopt},
    {"year_letters/season.dat", 1, "utf-8",
     "     1       0  year     2 | SEASON_START_YEAR 2O15\n"
     "                WARNING  the year ends before \"O15\": the season plug-ins read 2, not "
     "2O15\n"
     "                WARNING  2 is not a calendar year from 1900 to 2200, yet the season "
     "plug-ins take it\n",
     1, "Nothing to fix", std::nullopt},
    {"year_old/season.dat", 1, "utf-8",
     "WARNING  1850 is not a calendar year from 1900 to 2200, yet the season plug-ins take it\n", 1,
     "Nothing to fix", std::nullopt},
    {"hidden_txt/reservenames.dat.txt", 1, "utf-8",
     "Named reservenames.dat.txt: the plug-ins open only reservenames.dat (Windows may be hiding "
     "the \".txt\" at the end of the name).\n"
     "To fix: rename the file to reservenames.dat (in Explorer, View > File name extensions "
     "shows whole names).\n",
     1, "Nothing to fix", std::nullopt},
    // The name's verdict leads.
    {"hidden_txt/season.dat.txt", 1, "utf-8",
     "season.dat.txt: season settings\n"
     "Named season.dat.txt: the plug-ins open only season.dat (Windows may be hiding the "
     "\".txt\" at the end of the name).\n"
     "To fix: rename the file to season.dat (in Explorer, View > File name extensions shows "
     "whole names).\n"
     "What the plug-in would make of it under that name:\n"
     "  line    byte  status   what the plug-in makes of it\n"
     "     1       0  year     2015 | SEASON_START_YEAR 2015\n"
     "Season start year 2015, from line 1.\n",
     1, "Nothing to fix", std::nullopt},
    // Lines a player meant, which the plug-ins skip.
    {"near_miss/season.dat", 1, "utf-8",
     "     1       0  remark   # Season settings. The key is SEASON_START_YEAR, then the year.\n"
     "     2      65  IGNORED  SEASON_STARTYEAR is not the key SEASON_START_YEAR: the season "
     "plug-ins skip this line and use 2012 | SEASON_STARTYEAR 2015\n"
     "     3      88  IGNORED  SEASON START YEAR is not the key SEASON_START_YEAR: the season "
     "plug-ins skip this line and use 2012 | SEASON START YEAR 2015\n"
     "     4     112  IGNORED  SeasonStartYear is not the key SEASON_START_YEAR: the season "
     "plug-ins skip this line and use 2012 | SeasonStartYear 2015\n"
     "No key line: the season plug-ins use 2012. 3 lines look meant as entries but are not "
     "taken.\n",
     1, "Nothing to fix", std::nullopt},
    {"near_miss/reservenames.dat", 1, "utf-8",
     "     1       0  remark   Teams of Spain:\n"
     "     2      17  remark   # TEAM 3F1 \"Harbour Town Colts\"\n"
     "     3      50  IGNORED  COUNTY is no keyword of the plug-in (COUNTRY and TEAM, in "
     "capitals): it skips this line | COUNTY 14 \"%s B\"\n"
     "     4      68  IGNORED  TEM is no keyword of the plug-in (COUNTRY and TEAM, in "
     "capitals): it skips this line | TEM 3F1 \"Harbour Town Colts\"\n"
     "     5      98  IGNORED  TEAMS is no keyword of the plug-in (COUNTRY and TEAM, in "
     "capitals): it skips this line | TEAMS 3F1 \"Harbour Town Colts B\"\n"
     "     6     132  IGNORED  COUNTRIES is no keyword of the plug-in (COUNTRY and TEAM, in "
     "capitals): it skips this line | COUNTRIES 14 \"%s Reserves\"\n"
     "     7     160  entry    COUNTRY 21 \"%s II\"\n"
     "1 country entry, 0 team entries. 4 lines look meant as entries but are not taken.\n",
     1, "Nothing to fix", std::nullopt},
    // A character an editor does not show, before a keyword or the key:
    // named with its offset, and --fix takes it out at the start of a line
    // (and only there: the one inside a name is named and stays).
    {"invisible/reservenames.dat", 1, "utf-8",
     "     1       0  IGNORED  a no-break space (U+00A0) at byte 0 stands before the keyword: "
     "an editor does not show it, and the plug-in takes the line for a remark | "
     "<U+00A0>TEAM 3F1 \"Harbour Town Colts\"\n"
     "     2      33  IGNORED  a zero-width space (U+200B) at byte 33 stands before the "
     "keyword: an editor does not show it, and the plug-in takes the line for a remark | "
     "<U+200B>COUNTRY 14 \"%s B\"\n"
     "     3      55  IGNORED  a byte-order mark (U+FEFF) at byte 57 stands before the "
     "keyword: an editor does not show it, and the plug-in takes the line for a remark | "
     "<U+FEFF>TEAM 2C \"Malm\xC3\xB6 FF Akademi\"\n"
     "     4      89  entry    TEAM 1A2B (6699) \"Atl<U+FEFF>\xC3\xA9tico B\"\n",
     0,
     "Fixed: reservenames.dat: 3 characters an editor does not show taken from the start of a "
     "line; the original is reservenames.dat.orig.\n",
     "TEAM 3F1 \"Harbour Town Colts\"\r\nCOUNTRY 14 \"%s B\"\r\n  TEAM 2C \"Malm\xC3\xB6 FF "
     "Akademi\"\r\nTEAM 1A2B \"Atl\xEF\xBB\xBF\xC3\xA9tico B\"\r\n"},
    {"invisible/season.dat", 1, "utf-8",
     "     2      10  IGNORED  a no-break space (U+00A0) at byte 10 stands before the key: an "
     "editor does not show it, and the plug-in takes the line for a remark; they use 2012 | "
     "<U+00A0>SEASON_START_YEAR 2015\n",
     0, "Season start year 2015, from line 2.\n", "# Saison\r\nSEASON_START_YEAR 2015\r\n"},
    // The same in "ANSI", where the no-break space is the byte 0xA0 alone, and
    // in UTF-16, where --fix takes out a zero-width space before it puts the
    // text into the code page (in which it would be a '?' glued to the key).
    {"invisible_ansi/season.dat", 1, "windows-1252",
     "     2      18  IGNORED  a no-break space (U+00A0) at byte 18 stands before the key: an "
     "editor does not show it, and the plug-in takes the line for a remark; they use 2012 | "
     "<U+00A0>SEASON_START_YEAR 2015\n",
     0, "Season start year 2015, from line 2.\n",
     "# Saison M\xFCnchen\r\nSEASON_START_YEAR 2015\r\n"},
    {"invisible_utf16/season.dat", 1, "utf-16le",
     "Saved as UTF-16 LE with a byte-order mark (\"Unicode\" or \"UTF-16 LE\" in Notepad): the "
     "season plug-ins read single-byte text, so they find no key line in it and use 2012.\n",
     0,
     "Fixed: season.dat: now \"ANSI\" in code page 1252 (Western) (was UTF-16 LE); 1 character an "
     "editor does not show taken from the start of a line; the original is season.dat.orig.\n",
     "# Saison M\xFCnchen\r\nSEASON_START_YEAR 2015\r\n"},
    // A file of NUL bytes (a crash while saving) is no text.
    {"not_text/season.dat", 1, "binary",
     "Not text: it holds bytes no text has (NUL or other control codes), as a file cut short by "
     "a crash while saving does; they find no key line in it and use 2012.\n",
     1, "Nothing to fix: season.dat is not text, which --fix cannot change.\n", std::nullopt},
    {"not_text/reservenames.dat", 1, "binary",
     "Not text: it holds bytes no text has (NUL or other control codes), as a file cut short by "
     "a crash while saving does; reserve_names.dll takes no entries from it.\n",
     2, "not changed: it is not a text file", std::nullopt},
    // A line pasted into the other file.
    {"wrong_file/reservenames.dat", 1, "utf-8",
     "     1       0  IGNORED  a line of season.dat: the season start year goes in "
     "plugins\\season.dat, and reserve_names.dll skips it here | SEASON_START_YEAR 2015\n",
     1, "Nothing to fix", std::nullopt},
    {"wrong_file/season.dat", 1, "utf-8",
     "     1       0  IGNORED  a line of reservenames.dat: reserve-team names go in "
     "plugins\\reservenames.dat, and the season plug-ins skip it here | TEAM 3F1 \"Harbour "
     "Town Colts\"\n"
     "     2      31  year     2015 | SEASON_START_YEAR 2015\n",
     1, "Nothing to fix", std::nullopt},
};

// Each sample gets a fresh scratch folder holding only its copy, then three runs in this order:
// text, --json, --fix. Only the last may change the file, so the first two see the original bytes.
// The listing checks at the end rely on the folder holding nothing else at the start.
TEST(PlayerFilesTest, VerdictExitStatusAndFix) {
  for (const PlayerFile& c : kPlayerFiles) {
    SCOPED_TRACE(c.file);
    ScratchDirectory dir;
    const std::filesystem::path source = kFiles / c.file;
    const std::string name = source.filename().string();
    const std::string original = Bytes(source);
    // Every sample has content, so the later comparisons with original are of real bytes.
    ASSERT_FALSE(original.empty());
    std::filesystem::copy_file(source, dir.path() / name);
    // The runs see the bare file name, so verdicts and fix messages name reservenames.dat or
    // season.dat without a folder.
    WorkingDirectory here(dir.path());

    const Printed text = RunDatcheck({name});
    EXPECT_EQ(text.status, c.status);
    // The verdict of ansi/reservenames.dat is one line in the table, yet the same text in
    // AnsiAndUnicodeNamesFilesInFull is broken over several lines. Joined on both sides lets the
    // substring match despite those breaks.
    EXPECT_NE(Joined(text.out).find(Joined(c.verdict)), std::string::npos) << text.out;
    ExpectFitsTheConsole(text.out);
    const Printed json = RunDatcheck({"--json", name});
    EXPECT_EQ(json.status, c.status);
    Json doc;
    ASSERT_TRUE(ParseJson(json.out, &doc)) << json.out;
    // The JSON run must agree with the text run on status, and both its encoding and exit members
    // are checked.
    EXPECT_EQ(doc["encoding"].string, c.encoding);
    EXPECT_EQ(doc["exit"].number, c.status);

    const Printed fix = RunDatcheck({"--fix", name});
    EXPECT_EQ(fix.status, c.fix_status);
    // A refusal, status 2, is written to stderr as "datcheck: --fix: <name>: not changed: ...";
    // every other outcome goes to stdout.
    EXPECT_NE(Joined(c.fix_status == 2 ? fix.err : fix.out).find(Joined(c.fix_says)),
              std::string::npos)
        << fix.out << fix.err;
    ExpectFitsTheConsole(fix.out);
    // A rewrite keeps the original as name.orig beside the new file and leaves nothing else. The
    // folder must list exactly those two names, so no temporary file may stay.
    if (c.fixed) {
      EXPECT_EQ(Bytes(name), *c.fixed);
      EXPECT_EQ(Bytes(name + ".orig"), original);
      EXPECT_EQ(Listing("."), (std::vector<std::string>{name, name + ".orig"}));
      // The check that follows is of the new file: clean.
      EXPECT_EQ(fix.out.find("To fix:"), std::string::npos) << fix.out;
    } else {
      // Without a rewrite, both the file and the folder stay as they were, with no .orig made.
      EXPECT_EQ(Bytes(name), original);
      EXPECT_EQ(Listing("."), std::vector<std::string>{name});
    }
  }
}

// Runs samples whose reading depends on the code page, each with its case's extra options. Every
// plain check must warn with status 1. The JSON must give the encoding and the code page datcheck
// read the file in, and code_page_doubt as the case states it.
TEST(PlayerFilesTest, AnsiInTheCodePageOfItsSystem) {
  for (const code_page_cases::Case& c : code_page_cases::kCases) {
    // The trace names the file and, when the case has options, the second of them.
    SCOPED_TRACE(std::string(c.file) + (c.options.empty() ? "" : " " + c.options[1]));
    ScratchDirectory dir;
    const std::filesystem::path source = kFiles / c.file;
    const std::string name = source.filename().string();
    const std::string original = Bytes(source);
    std::filesystem::copy_file(source, dir.path() / name);
    WorkingDirectory here(dir.path());
    // Builds the command line as the given arguments, then the case's options, then the file's
    // name last. For example, with({"--json"}) runs --json, the case's options and name.
    const auto with = [&](std::vector<std::string> args) {
      args.insert(args.end(), c.options.begin(), c.options.end());
      args.push_back(name);
      return RunDatcheck(args);
    };

    const Printed text = with({});
    EXPECT_EQ(text.status, 1);
    EXPECT_NE(Joined(text.out).find(Joined(c.verdict)), std::string::npos) << text.out;
    const Printed json = with({"--json"});
    Json doc;
    ASSERT_TRUE(ParseJson(json.out, &doc)) << json.out;
    EXPECT_EQ(doc["encoding"].string, c.json_encoding);
    EXPECT_EQ(doc["code_page"].number, c.json_code_page);
    // A names file must carry a code_page_doubt member even when it is null; only season.dat files
    // may leave it out. Has is what makes it required, since through operator[] an absent member
    // also reads as kNull in the check below.
    ASSERT_TRUE(doc.Has("code_page_doubt") || std::string(c.file).ends_with("season.dat"));
    if (c.json_doubt == nullptr)
      EXPECT_EQ(doc["code_page_doubt"].type, Json::Type::kNull);
    else
      EXPECT_EQ(doc["code_page_doubt"].string, c.json_doubt);

    const Printed fix = with({"--fix"});
    EXPECT_EQ(fix.status, c.fix_status);
    EXPECT_NE(Joined(c.fix_status == 2 ? fix.err : fix.out).find(Joined(c.fix_says)),
              std::string::npos)
        << fix.out << fix.err;
    // On a rewrite, the original must be kept as name.orig. The new bytes are compared only when
    // the case gives them.
    if (c.fix_status == 0) {
      if (c.fixed) {
        EXPECT_EQ(Bytes(name), *c.fixed);
      }
      EXPECT_EQ(Bytes(name + ".orig"), original);
    } else {
      // A refused or needless --fix leaves the file's bytes as they were.
      EXPECT_EQ(Bytes(name), original);
    }
  }
  // The names shown are what --fix writes.
  ScratchDirectory dir;
  // The Cyrillic sample, read as code page 1251 both times, ties the names shown in the JSON
  // preview to the bytes --fix writes.
  std::filesystem::copy_file(kFiles / "ansi_cyrillic/reservenames.dat",
                             dir.path() / "reservenames.dat");
  WorkingDirectory here(dir.path());
  const Printed json = RunDatcheck({"--json", "--codepage", "1251", "reservenames.dat"});
  Json doc;
  ASSERT_TRUE(ParseJson(json.out, &doc)) << json.out;
  ASSERT_EQ(doc["preview"].items.size(), 3u);
  EXPECT_EQ(doc["preview"].items[0]["line"].number, 2);
  EXPECT_EQ(doc["preview"].items[0]["name"].string, "Москва Резерв");
  // Only the rewritten bytes matter here, not the output. The preview's first name, between double
  // quotes, must appear in the file byte for byte, so the preview and --fix convert the same way.
  RunDatcheck({"--fix", "--codepage", "1251", "reservenames.dat"});
  EXPECT_NE(Bytes("reservenames.dat").find("\"" + doc["preview"].items[0]["name"].string + "\""),
            std::string::npos);
}

// What a player reads for the two commonest mistakes, whole.
TEST(PlayerFilesTest, AnsiAndUnicodeNamesFilesInFull) {
  // Copying the samples with their folders puts the path into the title line and into the --fix
  // command the output suggests. The whole output is compared, line breaks included.
  ScratchDirectory dir;
  for (const char* folder : {"ansi", "unicode"})
    std::filesystem::copy(kFiles / folder, dir.path() / folder);
  WorkingDirectory here(dir.path());

  EXPECT_EQ(RunDatcheck({"ansi/reservenames.dat"}).out,
            "ansi/reservenames.dat: reserve-team names\n"
            "  line    byte  status   what the plug-in makes of it\n"
            "     1       0  remark   # Reserve-team names, saved by Notepad\n"
            "     2      40  entry    COUNTRY 14 \"%s Amateure\"\n"
            "     3      66  entry    TEAM 3F1 (1009) \"Bayern M\"\n"
            "                STOPPED  not valid UTF-8 from byte 84: the plug-in reads\n"
            "                         nothing from there on\n"
            "1 country entry, 1 team entry. Reading stops at byte 84 (invalid UTF-8).\n"
            "Saved as \"ANSI\" in code page 1252 (Western), not UTF-8: reserve_names.dll stops\n"
            "reading at line 3, byte 84: only the 2 entries before it count, and the 3 lines\n"
            "after it are lost. Its first names, as --fix would write them: \"%s Amateure\"\n"
            "(line 2), \"Bayern M\xC3\xBCnchen II\" (line 3), \"Atl\xC3\xA9tico B\" (line 4).\n"
            "To fix: in Notepad, File > Save As, Encoding \"UTF-8\", Save; or run:\n"
            "datcheck --fix ansi/reservenames.dat\n");

  // The UTF-16 mark FF FE at byte 0 is already invalid UTF-8, so no entry is taken. The plug-in's
  // one line runs to the first 0x0A byte, so the row shows every byte before it, escaped and
  // wrapped, ending in \x0D\x00.
  const Printed unicode = RunDatcheck({"unicode/reservenames.dat"});
  EXPECT_EQ(unicode.status, 1);
  // Unlike the ANSI run above, this one also checks the status: 1, a warning.
  EXPECT_EQ(unicode.out,
            "unicode/reservenames.dat: reserve-team names\n"
            "  line    byte  status   what the plug-in makes of it\n"
            "     1       0  NOT READ \\xFF\\xFE#\\x00\n"
            "                         "
            "\\x00R\\x00e\\x00s\\x00e\\x00r\\x00v\\x00e\\x00-\\x00t\\x00e\\x00a\\x00m\\x00\n"
            "                         \\x00n\\x00a\\x00m\\x00e\\x00s\\x00,\\x00\n"
            "                         \\x00s\\x00a\\x00v\\x00e\\x00d\\x00 \\x00b\\x00y\\x00\n"
            "                         \\x00N\\x00o\\x00t\\x00e\\x00p\\x00a\\x00d\\x00\\x0D\\x00\n"
            "                STOPPED  not valid UTF-8 from byte 0: the plug-in reads nothing\n"
            "                         from there on\n"
            "0 country entries, 0 team entries. Reading stops at byte 0 (invalid UTF-8).\n"
            "Saved as UTF-16 LE with a byte-order mark (\"Unicode\" or \"UTF-16 LE\" in\n"
            "Notepad), not UTF-8: reserve_names.dll takes no entries from it.\n"
            "To fix: in Notepad, File > Save As, Encoding \"UTF-8\", Save; or run:\n"
            "datcheck --fix unicode/reservenames.dat\n");
}

// Every warning on the line it is about.
TEST(PlayerFilesTest, WarningsOnTheirLines) {
  // Every line of this sample is taken as an entry, and all but two carry a warning, which is
  // printed under the line it belongs to.
  ScratchDirectory dir;
  std::filesystem::copy(kFiles / "warnings", dir.path() / "warnings");
  WorkingDirectory here(dir.path());
  const Printed run = RunDatcheck({"warnings/reservenames.dat"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "warnings/reservenames.dat: reserve-team names\n"
            "  line    byte  status   what the plug-in makes of it\n"
            "     1       0  remark   # Every line below is taken, but not as meant\n"
            "     2      46  entry    TEAM 3 \"Harbour Town Colts\"\n"
            "                WARNING  the number ends before \"G1\": this line is for TEAM 3,\n"
            "                         not 3G1 (team numbers are hexadecimal: 0-9 and A-F)\n"
            "     3      76  entry    TEAM 12 (18) \"Easton Youth\"\n"
            "                WARNING  the number ends before \"Z\": this line is for TEAM 12\n"
            "                         (18), not 12Z (team numbers are hexadecimal: 0-9 and\n"
            "                         A-F)\n"
            "     4     100  entry    COUNTRY 1 \"%s B\"\n"
            "                WARNING  the number ends before \"4\": this line is for COUNTRY\n"
            "                         1, not 1 4\n"
            "     5     119  entry    COUNTRY 300 \"%s II\"\n"
            "                WARNING  the game's country numbers run from 0 to 255 and are\n"
            "                         compared whole: COUNTRY 300 matches no country\n"
            "     6     139  entry    COUNTRY 14 \"%s B\"\n"
            "     7     157  entry    COUNTRY 14 \"%s Reserves\"\n"
            "                WARNING  COUNTRY 14 is already on line 6: the plug-in uses that\n"
            "                         one, so this line is never used\n"
            "     8     182  entry    TEAM 3F4 (1012) \"Colts\" # \"old\"\n"
            "                WARNING  more than two double quotes: the name runs from the\n"
            "                         first to the last, as shown; put remarks on lines of\n"
            "                         their own\n"
            "     9     207  entry    TEAM 5 \"\"\n"
            "                WARNING  the name is empty: this reserve team gets no name\n"
            "4 country entries, 4 team entries. 7 lines have warnings.\n");
}

}  // namespace
