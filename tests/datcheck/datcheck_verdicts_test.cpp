// datcheck's verdict on each line of a names file and a season file, from the
// plug-ins' own readers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datcheck/settings.h"
#include "datcheck/settings_words.h"
#include "support/scratch_directory.h"

namespace {

using datcheck::CheckNamesFile;
using datcheck::CheckSeasonFile;
using datcheck::ExitStatus;
using datcheck::NamesFile;
using datcheck::NamesLine;
using datcheck::SeasonFile;
using datcheck::SeasonLine;
using test_support::ScratchDirectory;
using O = ReserveLineOutcome;
using K = SeasonLineKind;

template <typename Line, typename File>
struct Checked {
  File file;
  std::vector<Line> lines;
};

Checked<NamesLine, NamesFile> CheckNames(const ScratchDirectory& dir, const std::string& bytes) {
  Checked<NamesLine, NamesFile> out;
  out.file = CheckNamesFile(dir.Write("reservenames.dat", bytes),
                            [&](const NamesLine& line) { out.lines.push_back(line); });
  return out;
}

Checked<SeasonLine, SeasonFile> CheckSeason(const ScratchDirectory& dir, const std::string& bytes) {
  Checked<SeasonLine, SeasonFile> out;
  out.file = CheckSeasonFile(dir.Write("season.dat", bytes),
                             [&](const SeasonLine& line) { out.lines.push_back(line); });
  return out;
}

TEST(DatcheckVerdictTest, NamesLines) {
  struct Case {
    std::string text;
    ReserveLineOutcome outcome;
    bool meant;
    std::int32_t id = 0;
    std::u16string name = u"";
    bool name_cut = false;
  };
  const std::string long_name(70, 'x');
  const std::vector<Case> cases = {
      {"", O::kBlank, false},
      {" \t\v\f", O::kBlank, false},
      {"# a remark", O::kRemark, false},
      {"Teams are named below", O::kRemark, false},  // a keyword and a letter: a word
      // The shape of an entry with a keyword the plug-in does not take.
      {"COUNTRYS 14 \"x\"", O::kRemark, true},
      {std::string(40, 'A') + " 14 \"x\"", O::kTokenTooLong, false},
      {"COUNTRY 14 \"%s B\"", O::kEntry, true, 14, u"%s B"},
      {"  COUNTRY \t 14 \"%s B\"", O::kEntry, true, 14, u"%s B"},
      {"COUNTRY 14abc \"%s B\"", O::kEntry, true, 14, u"%s B"},
      {"COUNTRY -3 \"x\"", O::kEntry, true, -3, u"x"},
      {"TEAM 3F1 \"Harbour Town Colts\"", O::kEntry, true, 0x3F1, u"Harbour Town Colts"},
      {"TEAM 0x3f1 \"x\"", O::kEntry, true, 0x3F1, u"x"},
      {"TEAM 3F1 \"The \"Old\" Colts\"", O::kEntry, true, 0x3F1, u"The \"Old\" Colts"},
      {"COUNTRY 14 \"%s B", O::kEntry, true, 14, u"%s B"},
      {"COUNTRY 14 \"\"", O::kEntry, true, 14, u""},
      {"COUNTRY 7 \"\xC3\xA5 \xF0\x9F\x98\x80\"", O::kEntry, true, 7, u"\u00E5 \U0001F600"},
      {"COUNTRY 1 \"" + long_name + "\"", O::kEntry, true, 1, std::u16string(63, u'x'), true},
      // 63 units fill the name without a cut, a surrogate pair as the last two too.
      {"TEAM 3 \"" + std::string(63, 'x') + "\"", O::kEntry, true, 3, std::u16string(63, u'x')},
      {"TEAM 4 \"" + std::string(61, 'x') + "\xF0\x9F\x98\x80\"", O::kEntry, true, 4,
       std::u16string(61, u'x') + u"\U0001F600"},
      {"Country 14 \"%s B\"", O::kKeywordCase, true},
      {"country 14 \"%s B\"", O::kKeywordCase, true},
      {"team 3F1 \"x\"", O::kKeywordCase, true},
      {"COUNTRY: 14 \"%s B\"", O::kKeywordJoined, true},
      {"TEAM3F1 \"x\"", O::kKeywordJoined, true},
      {"COUNTRY 14", O::kNoQuote, true},
      {"COUNTRY", O::kNoId, true},
      {"TEAM G1 \"x\"", O::kNoId, true},
      {"COUNTRY \"%s B\" 14", O::kNoId, true},
      {"COUNTRY 2147483648 \"x\"", O::kIdOutOfRange, true},
      {"TEAM 100000000 \"x\"", O::kIdOutOfRange, true},
  };
  std::string bytes;
  for (const Case& c : cases) bytes += c.text + "\n";
  ScratchDirectory dir;
  const auto got = CheckNames(dir, bytes);
  ASSERT_EQ(got.lines.size(), cases.size());

  std::uint64_t offset = 0, ignored = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const NamesLine& line = got.lines[i];
    SCOPED_TRACE(c.text);
    EXPECT_EQ(line.raw.number, i + 1);
    EXPECT_EQ(line.raw.offset, offset);
    EXPECT_EQ(line.outcome, c.outcome);
    EXPECT_EQ(line.meant, c.meant);
    EXPECT_EQ(line.taken, c.outcome == O::kEntry);
    if (c.outcome == O::kEntry) {
      EXPECT_EQ(line.id, c.id);
      EXPECT_EQ(line.name, c.name);
      EXPECT_EQ(line.name_cut, c.name_cut);
    }
    EXPECT_FALSE(line.stopped);
    offset += c.text.size() + 1;
    if (c.meant && c.outcome != O::kEntry) ++ignored;
  }
  EXPECT_EQ(got.file.ignored, ignored);
  EXPECT_EQ(got.file.country_entries, 8u);
  EXPECT_EQ(got.file.team_entries, 5u);
  EXPECT_EQ(ExitStatus(got.file), 1);
}

TEST(DatcheckVerdictTest, SeasonLinesOnTheirOwn) {
  struct Case {
    std::string text;
    SeasonLineKind kind;
    bool meant;
    std::int32_t year = 0;
    int exit = 0;  // 1 for a line meant but not taken, and for a year with a warning
  };
  const std::vector<Case> cases = {
      {" \t", K::kBlank, false},
      {"remark", K::kRemark, false},
      // One letter off the key, then a number: meant (LinesMeantButSkipped).
      {"SEASON_START_YEA 2015", K::kRemark, true, 0, 1},
      {"X SEASON_START_YEAR 2015", K::kRemark, false},
      {std::string(200, 'S') + " 1999", K::kRemark, false},
      {"SEASON_START_YEAR 2015", K::kKeyLine, true, 2015},
      {"season_start_year 2015", K::kKeyLine, true, 2015},
      {" \tSEASON_START_YEAR \t +2015 2016", K::kKeyLine, true, 2015},
      {"SEASON_START_YEAR 2012abc", K::kKeyLine, true, 2012, 1},
      {"SEASON_START_YEAR -5", K::kKeyLine, true, -5, 1},
      {"SEASON_START_YEAR=2015", K::kKeyJoined, true, 0, 1},
      {"SEASON_START_YEARS 2015", K::kKeyJoined, true, 0, 1},
      {"SEASON_START_YEAR", K::kNoNumber, true, 0, 1},
      {"SEASON_START_YEAR abc", K::kNoNumber, true, 0, 1},
      {"SEASON_START_YEAR = 2015", K::kNoNumber, true, 0, 1},
      {"SEASON_START_YEAR - 5", K::kNoNumber, true, 0, 1},
  };
  ScratchDirectory dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = CheckSeason(dir, c.text + "\r\n");
    ASSERT_EQ(got.lines.size(), 1u);
    const SeasonLine& line = got.lines[0];
    EXPECT_EQ(line.kind, c.kind);
    EXPECT_EQ(line.meant, c.meant);
    EXPECT_TRUE(line.read);
    const bool key = c.kind == K::kKeyLine;
    EXPECT_EQ(line.taken, key);
    EXPECT_EQ(got.file.has_year, key);
    EXPECT_EQ(got.file.year, key ? c.year : kDefaultSeasonStartYear);
    EXPECT_EQ(line.year, key ? c.year : 0);
    EXPECT_EQ(ExitStatus(got.file), c.exit);
  }
}

// Lines the readers skip that a player meant all the same: a keyword or key
// a letter off, after a character an editor does not show, or a line of the
// other file; and lines written so on purpose, which stay quiet.
TEST(DatcheckVerdictTest, LinesMeantButSkipped) {
  using S = datcheck::Slip;
  const struct Case {
    datcheck::FileKind kind;
    std::string text;  // line 2, after a first line of 10 bytes
    S slip;
    std::string written = "";  // the keyword or key as written
    char32_t character = 0;    // kInvisible
    std::uint64_t offset = 0;  // kInvisible
  } kCases[] = {
      {datcheck::FileKind::kSeason, "SEASON_STARTYEAR 2015", S::kNearKey, "SEASON_STARTYEAR"},
      {datcheck::FileKind::kSeason, "SEASON START YEAR 2015", S::kNearKey, "SEASON START YEAR"},
      {datcheck::FileKind::kSeason, "SEASONSTARTYEAR 2015", S::kNearKey, "SEASONSTARTYEAR"},
      {datcheck::FileKind::kSeason, "SAESON_START_YEAR 2015", S::kNearKey, "SAESON_START_YEAR"},
      {datcheck::FileKind::kSeason, "SEASON_STARD_YEAR +2015", S::kNearKey, "SEASON_STARD_YEAR"},
      {datcheck::FileKind::kSeason, "  Season-Start-Year: 2015", S::kNearKey, "Season-Start-Year"},
      {datcheck::FileKind::kSeason, "\xC2\xA0SEASON_START_YEAR 2015", S::kInvisible, "", 0xA0, 10},
      {datcheck::FileKind::kSeason, " \xE2\x80\x8BSEASON_START_YEAR 2015", S::kInvisible, "",
       0x200B, 11},
      {datcheck::FileKind::kSeason, "\xE3\x80\x80season_startyear 2015", S::kInvisible, "", 0x3000,
       10},
      // "ANSI" (here 1252), where the no-break space is the byte 0xA0 alone.
      {datcheck::FileKind::kSeason, "\xA0SEASON_START_YEAR 2015", S::kInvisible, "", 0xA0, 10},
      {datcheck::FileKind::kSeason, "TEAM 3F1 \"Harbour Town Colts\"", S::kOtherFile},
      {datcheck::FileKind::kSeason, "Country 14 \"%s B\"", S::kOtherFile},
      {datcheck::FileKind::kSeason, "SEASON_STARTYEAR", S::kNone},
      {datcheck::FileKind::kSeason, "SEASON_STRT_YR 2015", S::kNone},
      {datcheck::FileKind::kSeason, "# SEASON_START_YEAR 2015", S::kNone},
      {datcheck::FileKind::kSeason, "The SEASON_START_YEAR is 2015", S::kNone},
      {datcheck::FileKind::kSeason, "\xC2\xA0remark", S::kNone},
      {datcheck::FileKind::kSeason, "# TEAM 3F1 \"x\"", S::kNone},
      {datcheck::FileKind::kNames, "COUNTY 14 \"%s B\"", S::kNearKeyword, "COUNTY"},
      {datcheck::FileKind::kNames, "TEM 3F1 \"H\"", S::kNearKeyword, "TEM"},
      {datcheck::FileKind::kNames, "TEAMS 3F1 \"b\"", S::kNearKeyword, "TEAMS"},
      {datcheck::FileKind::kNames, "COUNTRIES 14 \"y\"", S::kNearKeyword, "COUNTRIES"},
      {datcheck::FileKind::kNames, "Squad -0x1f  \"y\"", S::kNearKeyword, "Squad"},
      {datcheck::FileKind::kNames, "\xC2\xA0TEAM 3F1 \"H\"", S::kInvisible, "", 0xA0, 10},
      {datcheck::FileKind::kNames,
       "\t\xEF\xBB\xBF\xE2\x80\x8B"
       "COUNTRY 14 \"y\"",
       S::kInvisible, "", 0xFEFF, 11},
      {datcheck::FileKind::kNames,
       "\xE2\x80\xAF"
       "Team 3F1 \"H\"",
       S::kInvisible, "", 0x202F, 10},
      {datcheck::FileKind::kNames, "SEASON_START_YEAR 2015", S::kOtherFile},
      {datcheck::FileKind::kNames, "Season start year 2015", S::kOtherFile},
      {datcheck::FileKind::kNames, "# TEAM 3F1 \"x\"", S::kNone},
      {datcheck::FileKind::kNames, "Teams of Spain:", S::kNone},
      {datcheck::FileKind::kNames, "Names for TEAM 3F1 \"x\" below", S::kNone},
      {datcheck::FileKind::kNames, "TEAMS are named below", S::kNone},
      {datcheck::FileKind::kNames, "\xC2\xA0# remark", S::kNone},
  };
  ScratchDirectory dir;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    const std::string bytes = "# remarks\n" + c.text + "\r\n";
    datcheck::LineSlip slip;
    bool meant = false;
    int status = 0;
    if (c.kind == datcheck::FileKind::kNames) {
      const auto got = CheckNames(dir, bytes);
      ASSERT_EQ(got.lines.size(), 2u);
      EXPECT_FALSE(got.lines[1].taken);
      slip = got.lines[1].slip;
      meant = got.lines[1].meant;
      status = ExitStatus(got.file);
    } else {
      const auto got = CheckSeason(dir, bytes);
      ASSERT_EQ(got.lines.size(), 2u);
      EXPECT_FALSE(got.lines[1].taken);
      EXPECT_EQ(got.lines[1].year_used, kDefaultSeasonStartYear);
      slip = got.lines[1].slip;
      meant = got.lines[1].meant;
      status = ExitStatus(got.file);
    }
    EXPECT_EQ(slip.slip, c.slip);
    EXPECT_EQ(meant, c.slip != S::kNone);
    EXPECT_EQ(status, c.slip != S::kNone ? 1 : 0);
    EXPECT_EQ(slip.written, c.written);
    EXPECT_EQ(slip.character, c.character);
    EXPECT_EQ(slip.offset, c.offset);
  }
}

// The year a slip's verdict names is the one the plug-ins use, even where
// the key line comes later.
TEST(DatcheckVerdictTest, SlipsNameTheYearThePluginsUse) {
  ScratchDirectory dir;
  const auto got = CheckSeason(dir, "SEASON_STARTYEAR 2015\nSEASON_START_YEAR 2016\n");
  ASSERT_EQ(got.lines.size(), 2u);
  EXPECT_EQ(got.lines[0].slip.slip, datcheck::Slip::kNearKey);
  EXPECT_EQ(got.lines[0].year_used, 2016);
}

// Lines after the first key line are never read by the plug-ins: a second key
// line there is one that does not count.
TEST(DatcheckVerdictTest, SeasonLinesAfterTheKeyLineAreNotRead) {
  ScratchDirectory dir;
  const auto got = CheckSeason(dir,
                               "remark\nSEASON_START_YEAR x\nSEASON_START_YEAR 2015\n"
                               "SEASON_START_YEAR 2016\nremark\n");
  ASSERT_EQ(got.lines.size(), 5u);
  EXPECT_TRUE(got.lines[1].read);
  EXPECT_TRUE(got.lines[1].meant);
  EXPECT_TRUE(got.lines[2].taken);
  EXPECT_FALSE(got.lines[3].read);
  EXPECT_EQ(got.lines[3].kind, K::kKeyLine);
  EXPECT_EQ(got.lines[3].year, 2016);
  EXPECT_FALSE(got.lines[3].taken);
  EXPECT_FALSE(got.lines[4].read);
  EXPECT_FALSE(got.lines[4].meant);
  EXPECT_EQ(got.file.year, 2015);
  EXPECT_EQ(got.file.year_line, 3u);
  EXPECT_EQ(got.file.ignored, 2u);  // the key without a year, and the second key line
  EXPECT_EQ(ExitStatus(got.file), 1);

  // The plug-ins' year is left as it was: datcheck only looks.
  EXPECT_EQ(SeasonStartYear, kDefaultSeasonStartYear);
}

// The mark a UTF-8 editor puts first makes the key part of the first field,
// so the line gives no year: the line is meant and ignored. Before a remark
// it does no harm: it joins the remark, which the plug-ins skip anyway.
TEST(DatcheckVerdictTest, SeasonByteOrderMarkBeforeTheKey) {
  ScratchDirectory dir;
  for (const char* bytes : {"\xEF\xBB\xBFSEASON_START_YEAR 2015\n", "\xEF\xBB\xBFremark\n"}) {
    SCOPED_TRACE(bytes);
    const auto got = CheckSeason(dir, bytes);
    ASSERT_EQ(got.lines.size(), 1u);
    EXPECT_EQ(got.lines[0].kind, K::kRemark);
    const bool before_key = std::string(bytes).find("SEASON") != std::string::npos;
    EXPECT_EQ(got.lines[0].mark_before_key, before_key);
    EXPECT_EQ(got.lines[0].meant, before_key);
    EXPECT_EQ(got.file.year, kDefaultSeasonStartYear);
    EXPECT_TRUE(datcheck::SeasonMark(got.file));
    EXPECT_EQ(ExitStatus(got.file), before_key ? 1 : 0);
  }
}

// Offsets count every byte of the file: CR LF line ends, a byte-order mark.
// The excerpt holds the line without its line end, cut at 80 bytes. A CR
// alone ends no line (and needs a look: an editor shows two).
TEST(DatcheckVerdictTest, OffsetsAndExcerpts) {
  ScratchDirectory dir;
  const std::string long_line(100, 'r');
  const auto got = CheckNames(dir,
                              "\xEF\xBB\xBF"
                              "a\r\nCOUNTRY 1 \"x\"\r\n\r\n" +
                                  long_line + "\nb\rc\nlast");
  ASSERT_EQ(got.lines.size(), 6u);
  const std::vector<std::uint64_t> offsets = {0, 6, 21, 23, 124, 128};
  const std::vector<std::string> excerpts = {
      "\xEF\xBB\xBF"
      "a",
      "COUNTRY 1 \"x\"",
      "",
      long_line.substr(0, datcheck::kExcerptBytes),
      "b\rc",
      "last"};
  for (std::size_t i = 0; i < got.lines.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got.lines[i].raw.offset, offsets[i]);
    EXPECT_EQ(got.lines[i].raw.excerpt, excerpts[i]);
    EXPECT_EQ(got.lines[i].raw.excerpt_cut, i == 3);
  }
  EXPECT_TRUE(got.lines[1].taken);
  EXPECT_EQ(got.file.encoding.lone_carriage_returns, 1u);
  EXPECT_EQ(ExitStatus(got.file), 1);
}

// Reading stops at the first character that is not valid UTF-8, after the
// part of its line before it; datcheck gives the offset of its first byte.
TEST(DatcheckVerdictTest, NamesReadingStopsAtInvalidUtf8) {
  struct Case {
    const char* what;
    std::string bytes;
    std::size_t lines;  // reported, the stop line included
    bool last_taken;    // the part of the stop line before the byte is an entry
    std::uint64_t stop_offset;
  } cases[] = {
      {"first byte",
       "\xFF"
       "COUNTRY 1 \"x\"\n",
       1, false, 0},
      {"third line", "COUNTRY 1 \"a\"\nTEAM 2 \"b\"\nCOUNTRY 3 \"c\xFF\"\nTEAM 4 \"d\"\n", 3, true,
       37},
      {"before the quote", "COUNTRY 1 \xFF\"c\"\n", 1, false, 10},
      {"sequence cut by the line end", "COUNTRY 1 \"a\xC3\r\nTEAM 4 \"d\"\n", 1, true, 12},
      {"sequence cut by the end of the file", "COUNTRY 1 \"a\xE2\x82", 1, true, 12},
      {"encoded surrogate", "COUNTRY 1 \"\xED\xA0\x80\"\n", 1, true, 11},
      {"over-long form", "COUNTRY 1 \"\xC0\xAF\"\n", 1, true, 11},
  };
  ScratchDirectory dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = CheckNames(dir, c.bytes);
    ASSERT_EQ(got.lines.size(), c.lines);
    const NamesLine& last = got.lines.back();
    EXPECT_TRUE(last.stopped);
    EXPECT_EQ(last.stop_offset, c.stop_offset);
    EXPECT_EQ(last.taken, c.last_taken);
    EXPECT_TRUE(got.file.stopped);
    EXPECT_EQ(got.file.stop_offset, c.stop_offset);
    EXPECT_EQ(ExitStatus(got.file), 1);
  }
}

TEST(DatcheckVerdictTest, FilesThatCannotBeRead) {
  ScratchDirectory dir;
  for (const std::string& path : {dir.Missing(), dir.path().string()}) {
    SCOPED_TRACE(path);
    bool called = false;
    const NamesFile names = CheckNamesFile(path, [&](const NamesLine&) { called = true; });
    EXPECT_NE(names.error, "");
    EXPECT_EQ(ExitStatus(names), 2);
    const SeasonFile season = CheckSeasonFile(path, [&](const SeasonLine&) { called = true; });
    EXPECT_NE(season.error, "");
    EXPECT_EQ(ExitStatus(season), 2);
    EXPECT_FALSE(called);
  }
}

TEST(DatcheckVerdictTest, EmptyAndBinaryFiles) {
  std::string binary;
  for (int round = 0; round < 4; ++round)
    for (int b = 0; b < 256; ++b) binary += static_cast<char>(b);
  ScratchDirectory dir;

  const auto empty_names = CheckNames(dir, "");
  EXPECT_TRUE(empty_names.lines.empty());
  EXPECT_EQ(ExitStatus(empty_names.file), 0);
  const auto empty_season = CheckSeason(dir, "");
  EXPECT_TRUE(empty_season.lines.empty());
  EXPECT_EQ(ExitStatus(empty_season.file), 0);
  // UTF-8 reading stops at byte 0x80, in the second line (0x0A ends the first).
  const auto names = CheckNames(dir, binary);
  ASSERT_EQ(names.lines.size(), 2u);
  EXPECT_EQ(names.file.stop_offset, 0x80u);
  EXPECT_EQ(ExitStatus(names.file), 1);
  // Single-byte text to the season plug-ins: every line read, none a key
  // line; no text to a player, which needs a look.
  const auto season = CheckSeason(dir, binary);
  EXPECT_EQ(season.lines.size(), 5u);
  EXPECT_FALSE(season.file.has_year);
  EXPECT_EQ(season.file.encoding.encoding, datcheck::Encoding::kBinary);
  EXPECT_EQ(ExitStatus(season.file), 1);
}

}  // namespace

namespace {

using W = datcheck::NamesWarning;
using SW = datcheck::SeasonWarning;

// How an entry writes its id and what a player most likely did not mean,
// each line in a file of its own.
TEST(DatcheckVerdictTest, NamesWarnings) {
  const struct Case {
    std::string text;
    std::int32_t id;
    std::string id_text;
    std::string after_id;
    std::vector<datcheck::NamesWarning> warnings;
  } cases[] = {
      {"TEAM 3F1 \"Harbour Town Colts\"", 0x3F1, "3F1", "", {}},
      {"TEAM 0x3f1 \"x\"", 0x3F1, "0x3f1", "", {}},
      {"TEAM -0X1a\t\"x\"", -0x1A, "-0X1a", "", {}},
      {"COUNTRY +14 \"%s B\"", 14, "+14", "", {}},
      {"COUNTRY 0 \"%s B\"", 0, "0", "", {}},
      {"COUNTRY 255 \"%s B\"", 255, "255", "", {}},
      {"TEAM 3F1\"x\"", 0x3F1, "3F1", "", {}},
      {"TEAM 3G1 \"x\"", 3, "3", "G1", {W::kTextAfterId}},
      {"TEAM 12Z \"x\"", 0x12, "12", "Z", {W::kTextAfterId}},
      {"COUNTRY 1 4 \"x\"", 1, "1", " 4", {W::kTextAfterId}},
      {"COUNTRY 14abc \"%s B\"", 14, "14", "abc", {W::kTextAfterId}},
      {"TEAM 07x4 \"x\"", 7, "07", "x4", {W::kTextAfterId}},
      {"TEAM 0x \"x\"", 0, "0", "x", {W::kTextAfterId}},
      {"TEAM 5 # \"x\"", 5, "5", " #", {W::kTextAfterId}},
      {"COUNTRY 300 \"%s B\"", 300, "300", "", {W::kCountryOutOfRange}},
      {"COUNTRY 256 \"%s B\"", 256, "256", "", {W::kCountryOutOfRange}},
      {"COUNTRY -1 \"%s B\"", -1, "-1", "", {W::kCountryOutOfRange}},
      {"TEAM 3F4 \"Colts\" # \"old\"", 0x3F4, "3F4", "", {W::kQuoteAfterName}},
      {"TEAM 3F1 \"The \"Old\" Colts\"", 0x3F1, "3F1", "", {W::kQuoteAfterName}},
      // The third quote lies beyond the 63 units kept of the name.
      {"TEAM 1 \"" + std::string(70, 'x') + "\" # \"",
       1,
       "1",
       "",
       {W::kQuoteAfterName, W::kNameCut}},
      {"TEAM 3F1 \"" + std::string(70, 'x') + "\"", 0x3F1, "3F1", "", {W::kNameCut}},
      // %s past the cut: the pattern keeps a lone '%'.
      {"COUNTRY 14 \"" + std::string(62, 'x') + "%s\"", 14, "14", "", {W::kClubNameLost}},
      {"COUNTRY 14 \"" + std::string(70, 'x') + "%s\"", 14, "14", "", {W::kClubNameLost}},
      {"COUNTRY 14 \"" + std::string(61, 'x') + "%s B\"", 14, "14", "", {W::kNameCut}},
      {"COUNTRY 14 \"" + std::string(62, 'x') + "%%s\"", 14, "14", "", {W::kNameCut}},
      {"TEAM 3F1 \"" + std::string(62, 'x') + "%s\"", 0x3F1, "3F1", "", {W::kNameCut}},
      // Lines an editor ends with a CR alone: one line to the plug-in.
      {"COUNTRY 14 \"%s B\"\rTEAM 3F1 \"Alpha\"", 14, "14", "", {W::kLinesRunTogether}},
      {"TEAM 5 \"\"", 5, "5", "", {W::kEmptyName}},
      {"COUNTRY 7 \"", 7, "7", "", {W::kEmptyName}},
      {"COUNTRY 300 x \"\"\"",
       300,
       "300",
       " x",
       {W::kTextAfterId, W::kCountryOutOfRange, W::kQuoteAfterName}},
  };
  ScratchDirectory dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = CheckNames(dir, c.text + "\r\n");
    ASSERT_EQ(got.lines.size(), 1u);
    const NamesLine& line = got.lines[0];
    ASSERT_TRUE(line.taken);
    EXPECT_EQ(line.id, c.id);
    EXPECT_EQ(line.id_text, c.id_text);
    EXPECT_EQ(line.after_id, c.after_id);
    EXPECT_EQ(line.warnings, c.warnings);
    EXPECT_EQ(got.file.warned, c.warnings.empty() ? 0u : 1u);
    EXPECT_EQ(ExitStatus(got.file), c.warnings.empty() ? 0 : 1);
  }
}

// A cut name counts characters as a player does: one for a character beyond
// U+FFFF, which takes two of the 63 units, and the cut keeps such a pair
// whole. Only the line's first 64 KiB are counted: in a longer line the
// name has at least so many.
TEST(DatcheckVerdictTest, NamesCutCountCharacters) {
  std::string emoji;
  for (int i = 0; i < 40; ++i) emoji += "\xF0\x9F\x98\x80";
  const struct Case {
    std::string name;
    std::uint64_t written, kept;
    std::string says;
  } cases[] = {
      {std::string(64, 'x'), 64, 63, "the name has 64 characters"},
      {"\xC3\xBC" + std::string(99, 'x'), 100, 63, "the name has 100 characters"},
      {emoji, 40, 31, "the name has 40 characters"},
      // TEAM 1 "...": lines of 65,536 bytes, all looked at, and of 65,537,
      // whose closing quote is not.
      {std::string(65527, 'x'), 65527, 63, "the name has 65527 characters"},
      {std::string(65528, 'x'), 65528, 63, "the name has at least 65528 characters"},
  };
  ScratchDirectory dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    const auto got = CheckNames(dir, "TEAM 1 \"" + c.name + "\"\n");
    ASSERT_EQ(got.lines.size(), 1u);
    EXPECT_TRUE(got.lines[0].name_cut);
    EXPECT_EQ(got.lines[0].written_characters, c.written);
    EXPECT_EQ(got.lines[0].kept_characters, c.kept);
    EXPECT_EQ(got.lines[0].warnings, std::vector<W>{W::kNameCut});
    EXPECT_EQ(datcheck::WarningText(got.lines[0], W::kNameCut),
              c.says + ", and the plug-in keeps only the first " + std::to_string(c.kept) +
                  ": the rest is lost");
  }
}

// The lookup takes the first entry of a keyword with the id: a later one is
// never used, however it writes the id. Countries and teams are apart.
TEST(DatcheckVerdictTest, NamesSameIdOnAnEarlierLine) {
  ScratchDirectory dir;
  const auto got = CheckNames(dir,
                              "TEAM 11 \"a\"\n"
                              "COUNTRY 17 \"%s b\"\n"
                              "TEAM 0x11 \"c\"\n"
                              "team 11 \"d\"\n"
                              "TEAM 011 \"e\"\n"
                              "COUNTRY +17 \"%s f\"\n");
  ASSERT_EQ(got.lines.size(), 6u);
  const std::uint64_t same[] = {0, 0, 1, 0, 1, 2};
  for (std::size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(got.lines[i].same_id_line, same[i]);
    EXPECT_EQ(got.lines[i].warnings.size(), same[i] == 0 ? 0u : 1u);
  }
  EXPECT_EQ(got.lines[2].warnings, std::vector<W>{W::kSameId});
  EXPECT_EQ(got.file.warned, 3u);
}

// What is looked at is what the reader read: the mark before line 1 is
// skipped, nothing after the byte where reading stops counts, and an id
// beyond the first 64 KiB of its line is not looked for.
TEST(DatcheckVerdictTest, NamesWarningsSeeWhatTheReaderRead) {
  ScratchDirectory dir;
  const auto marked = CheckNames(dir, "\xEF\xBB\xBFTEAM 5 \"x\"\n");
  ASSERT_EQ(marked.lines.size(), 1u);
  EXPECT_EQ(marked.lines[0].id_text, "5");
  EXPECT_TRUE(marked.lines[0].warnings.empty());

  // Reading stops inside the name: the part before it has one quote.
  const auto cut = CheckNames(dir, "TEAM 1 \"a\xFF\" \"b\"\n");
  ASSERT_EQ(cut.lines.size(), 1u);
  EXPECT_EQ(cut.lines[0].name, u"a");
  EXPECT_TRUE(cut.lines[0].warnings.empty());
  // And after the third quote: the name has one in it.
  const auto after = CheckNames(dir, "TEAM 1 \"a\" \"b\xFF\"\n");
  EXPECT_EQ(after.lines[0].warnings, std::vector<W>{W::kQuoteAfterName});

  const auto far = CheckNames(dir, "TEAM" + std::string(datcheck::kHeadBytes, ' ') + "3G1 \"x\"\n");
  ASSERT_EQ(far.lines.size(), 1u);
  EXPECT_EQ(far.lines[0].id, 3);
  EXPECT_EQ(far.lines[0].id_text, "");
  EXPECT_TRUE(far.lines[0].warnings.empty());
  EXPECT_EQ(far.lines[0].raw.head.size(), datcheck::kHeadBytes);
}

TEST(DatcheckVerdictTest, SeasonYearWarnings) {
  const struct Case {
    std::string text;
    std::int32_t year;
    std::string year_text;
    std::string after_year;
    std::vector<datcheck::SeasonWarning> warnings;
  } cases[] = {
      {"SEASON_START_YEAR 2015", 2015, "2015", "", {}},
      {"SEASON_START_YEAR 1900", 1900, "1900", "", {}},
      {"SEASON_START_YEAR +2200 2300", 2200, "+2200", "", {}},
      {"SEASON_START_YEAR 1899", 1899, "1899", "", {SW::kImplausibleYear}},
      {"SEASON_START_YEAR 2201", 2201, "2201", "", {SW::kImplausibleYear}},
      {"SEASON_START_YEAR 20150", 20150, "20150", "", {SW::kImplausibleYear}},
      {"SEASON_START_YEAR 2015,", 2015, "2015", ",", {SW::kTextAfterYear}},
      {"SEASON_START_YEAR 2015abc 2016", 2015, "2015", "abc", {SW::kTextAfterYear}},
      {"SEASON_START_YEAR 2O15", 2, "2", "O15", {SW::kTextAfterYear, SW::kImplausibleYear}},
  };
  ScratchDirectory dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = CheckSeason(dir, c.text + "\r\n");
    ASSERT_EQ(got.lines.size(), 1u);
    const SeasonLine& line = got.lines[0];
    ASSERT_TRUE(line.taken);
    EXPECT_EQ(line.year, c.year);
    EXPECT_EQ(line.year_text, c.year_text);
    EXPECT_EQ(line.after_year, c.after_year);
    EXPECT_EQ(line.warnings, c.warnings);
    EXPECT_EQ(ExitStatus(got.file), c.warnings.empty() ? 0 : 1);
  }
  // A key line the plug-ins never read gets no warnings of its own.
  const auto second = CheckSeason(dir, "SEASON_START_YEAR 2015\nSEASON_START_YEAR 2O15\n");
  ASSERT_EQ(second.lines.size(), 2u);
  EXPECT_TRUE(second.lines[1].warnings.empty());
  EXPECT_EQ(second.file.warned, 0u);
}

// The plug-ins open only the exact names; a name with .txt after it is
// checked as its kind and earns a warning of the file.
TEST(DatcheckVerdictTest, FileNamedWithTxtAfterIt) {
  ScratchDirectory dir;
  const std::string names = dir.Write("ReserveNames.DAT.txt", "COUNTRY 14 \"%s B\"\n");
  const std::string season = dir.Write("season.dat.TXT", "SEASON_START_YEAR 2015\n");
  datcheck::FileKind kind;
  ASSERT_TRUE(datcheck::KindFromFileName(names, &kind));
  EXPECT_EQ(kind, datcheck::FileKind::kNames);
  ASSERT_TRUE(datcheck::KindFromFileName(season, &kind));
  EXPECT_EQ(kind, datcheck::FileKind::kSeason);
  EXPECT_FALSE(datcheck::KindFromFileName(dir.Write("reservenames.txt", ""), &kind));
  EXPECT_FALSE(datcheck::KindFromFileName(dir.Write("season.dat.txt.txt", ""), &kind));

  const NamesFile n = CheckNamesFile(names, [](const NamesLine&) {});
  EXPECT_TRUE(n.txt_ending);
  EXPECT_EQ(n.country_entries, 1u);
  EXPECT_EQ(ExitStatus(n), 1);
  const SeasonFile s = CheckSeasonFile(season, [](const SeasonLine&) {});
  EXPECT_TRUE(s.txt_ending);
  EXPECT_EQ(s.year, 2015);
  EXPECT_EQ(ExitStatus(s), 1);
  // Under its own name the same file is clean.
  EXPECT_EQ(ExitStatus(CheckNamesFile(dir.Write("reservenames.dat", "COUNTRY 14 \"%s B\"\n"),
                                      [](const NamesLine&) {})),
            0);
}

}  // namespace
