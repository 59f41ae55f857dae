// datcheck's verdict on each line of a names file and a season file, from the
// plug-ins' own readers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check.h"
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
      {"COUNTRYS 14 \"x\"", O::kRemark, false},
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
  EXPECT_EQ(got.file.team_entries, 3u);
  EXPECT_EQ(ExitStatus(got.file), 1);
}

TEST(DatcheckVerdictTest, SeasonLinesOnTheirOwn) {
  struct Case {
    std::string text;
    SeasonLineKind kind;
    bool meant;
    std::int32_t year = 0;
  };
  const std::vector<Case> cases = {
      {" \t", K::kBlank, false},
      {"remark", K::kRemark, false},
      {"SEASON_START_YEA 2015", K::kRemark, false},
      {"X SEASON_START_YEAR 2015", K::kRemark, false},
      {std::string(200, 'S') + " 1999", K::kRemark, false},
      {"SEASON_START_YEAR 2015", K::kKeyLine, true, 2015},
      {"season_start_year 2015", K::kKeyLine, true, 2015},
      {" \tSEASON_START_YEAR \t +2015 2016", K::kKeyLine, true, 2015},
      {"SEASON_START_YEAR 2012abc", K::kKeyLine, true, 2012},
      {"SEASON_START_YEAR -5", K::kKeyLine, true, -5},
      {"SEASON_START_YEAR=2015", K::kKeyJoined, true},
      {"SEASON_START_YEARS 2015", K::kKeyJoined, true},
      {"SEASON_START_YEAR", K::kNoNumber, true},
      {"SEASON_START_YEAR abc", K::kNoNumber, true},
      {"SEASON_START_YEAR = 2015", K::kNoNumber, true},
      {"SEASON_START_YEAR - 5", K::kNoNumber, true},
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
    EXPECT_EQ(ExitStatus(got.file), c.meant && !key ? 1 : 0);
  }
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
// so the line gives no year: the line is meant and ignored.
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
    EXPECT_EQ(ExitStatus(got.file), before_key ? 1 : 0);
  }
}

// Offsets count every byte of the file: CR LF line ends, a byte-order mark.
// The excerpt holds the line without its line end, cut at 80 bytes.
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
  EXPECT_EQ(ExitStatus(got.file), 0);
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
  // Single-byte text: every line read, none a key line.
  const auto season = CheckSeason(dir, binary);
  EXPECT_EQ(season.lines.size(), 5u);
  EXPECT_FALSE(season.file.has_year);
  EXPECT_EQ(ExitStatus(season.file), 0);
}

}  // namespace
