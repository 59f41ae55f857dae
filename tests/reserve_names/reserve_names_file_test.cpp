// Reading plugins/reservenames.dat into the country and team lists.
#include "reserve_names/reserve_names_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "hostpatch/settings_file.h"
#include "reserve_names_test_files.h"

using hostpatch::kSettingsBlockSize;

namespace {

using reserve_names_test::ScratchDirectory;

// A comparable copy of one list entry: the name is an owned UTF-16 string, so the defaulted ==
// compares ids and name text.
struct Entry {
  std::int32_t id;
  std::u16string name;
  bool operator==(const Entry&) const = default;
};

void PrintTo(const Entry& e, std::ostream* os) {
  *os << "{" << e.id << ", \"";
  for (char16_t u : e.name) {
    if (u >= 0x20 && u < 0x7F)
      *os << static_cast<char>(u);
    else
      *os << "\\u" << std::hex << static_cast<int>(u) << std::dec;
  }
  *os << "\"}";
}

// The bytes of a literal, embedded NULs included.
template <std::size_t N>
std::string Bytes(const char (&literal)[N]) {
  // N counts the literal's terminating NUL, hence N - 1. Giving the length keeps embedded NULs, so
  // Bytes("a\0b") is three bytes where the pointer constructor would stop after one.
  return std::string(literal, N - 1);
}

// Each stored name becomes a u16string up to its first NUL unit, so a name holding a NUL compares
// as its leading part.
std::vector<Entry> Entries(const ReserveNameList& list) {
  std::vector<Entry> out;
  for (const auto& e : list) out.push_back({e.id, e.name});
  return out;
}

struct Loaded {
  std::vector<Entry> countries, teams;
};

// Writes the bytes under the same file name each call and reads them into fresh lists, so no case
// sees another's entries.
Loaded LoadBytes(const ScratchDirectory& dir, const std::string& bytes) {
  ReserveNameList countries, teams;
  LoadReserveNames(countries, teams, dir.Write("reservenames.dat", bytes).c_str());
  return {Entries(countries), Entries(teams)};
}

// One file to read and the entries expected in each list, in file order.
struct FileCase {
  const char* what;
  std::string bytes;
  std::vector<Entry> countries;
  std::vector<Entry> teams;
};

void ExpectCases(const std::vector<FileCase>& cases) {
  ScratchDirectory dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Loaded got = LoadBytes(dir, c.bytes);
    EXPECT_EQ(got.countries, c.countries);
    EXPECT_EQ(got.teams, c.teams);
  }
}

// A line is a whole-token keyword COUNTRY or TEAM, then an id, then a name between the first and
// last double quote. A COUNTRY id is decimal and a TEAM id is hexadecimal with an optional 0x,
// each with an optional sign. The id ends at the first byte that does not fit, so COUNTRY 0x14
// gives 0 and TEAM 07x4 gives 7. Decimal ids outside 32 bits drop the line, while TEAM FFFFFFFF
// wraps to -1. A name keeps its first 63 units: 37 a and 63 b give 37 a and 26 b.
TEST(ReserveNamesFileTest, EntryLines) {
  ExpectCases({
      {"empty file", "", {}, {}},
      {"empty lines", "\n\n\n", {}, {}},
      {"the example",
       "COUNTRY 14 \"%s B\"\nTEAM 3F1 \"Harbour Town Colts\"\n",
       {{14, u"%s B"}},
       {{0x3F1, u"Harbour Town Colts"}}},
      {"white space around, last line without a line feed",
       " \t COUNTRY \t  14 \"%s B\"",
       {{14, u"%s B"}},
       {}},
      {"every kind of white space",
       "\vCOUNTRY\f14\t\"a\"\n\rTEAM\r3F1 \"b\"\n",
       {{14, u"a"}},
       {{0x3F1, u"b"}}},
      {"keywords are case-sensitive",
       "country 14 \"x\"\nCountry 14 \"x\"\nteam 3F1 \"x\"\n",
       {},
       {}},
      {"the whole token is the keyword",
       "COUNTRY: 14 \"x\"\nCOUNTRYS 14 \"x\"\nTEAMS 1 \"x\"\n",
       {},
       {}},
      {"a token of 40 characters, then an entry",
       std::string(40, 'C') + " 14 \"x\"\nCOUNTRY 14 \"y\"\n",
       {{14, u"y"}},
       {}},
      {"no double quote", "COUNTRY 14\nTEAM 3F1 x\n", {}, {}},
      {"the id must follow the keyword", "COUNTRY \"%s B\" 14\nTEAM x3F1 \"x\"\n", {}, {}},
      {"the id ends where the number does",
       "COUNTRY 14abc \"%s B\"\nCOUNTRY 14\"%s C\"\n",
       {{14, u"%s B"}, {14, u"%s C"}},
       {}},
      {"signs",
       "COUNTRY +14 \"a\"\nCOUNTRY -3 \"b\"\nCOUNTRY 300 \"c\"\nTEAM -3F1 \"d\"\n",
       {{14, u"a"}, {-3, u"b"}, {300, u"c"}},
       {{-0x3F1, u"d"}}},
      {"a sign must touch a digit",
       "COUNTRY + 14 \"a\"\nCOUNTRY +-14 \"b\"\nCOUNTRY - \"c\"\n",
       {},
       {}},
      {"hexadecimal team numbers",
       "TEAM 3F1 \"a\"\nTEAM 3f1 \"b\"\nTEAM 0x3F1 \"c\"\nTEAM 0X3f1 \"d\"\nTEAM +0x3F1 \"e\"\n"
       "TEAM 1005 \"f\"\nTEAM G1 \"g\"\nTEAM 0xF3 \"Colts B\"\nTEAM 0xa \"h\"\n",
       {},
       {{0x3F1, u"a"},
        {0x3F1, u"b"},
        {0x3F1, u"c"},
        {0x3F1, u"d"},
        {0x3F1, u"e"},
        {0x1005, u"f"},
        {0xF3, u"Colts B"},
        {0xA, u"h"}}},
      {"country numbers are decimal",
       "COUNTRY 0x14 \"a\"\nCOUNTRY 1F \"b\"\n",
       {{0, u"a"}, {1, u"b"}},
       {}},
      {"\"0x\" without a digit reads as 0",
       "TEAM 0x \"a\"\nTEAM 0xG1 \"b\"\n",
       {},
       {{0, u"a"}, {0, u"b"}}},
      {"an x after more digits than a lone 0 ends the number",
       "TEAM 07x4 \"a\"\nTEAM 00x5 \"b\"\n",
       {},
       {{7, u"a"}, {0, u"b"}}},
      {"decimal ids in and out of 32 bits",
       "COUNTRY 2147483647 \"a\"\nCOUNTRY -2147483648 \"b\"\nCOUNTRY 2147483648 \"c\"\n"
       "COUNTRY -2147483649 \"d\"\nCOUNTRY 99999999999999999999999 \"e\"\n"
       "COUNTRY 0000000000000000000014 \"f\"\n",
       {{2147483647, u"a"}, {INT32_MIN, u"b"}, {14, u"f"}},
       {}},
      {"hexadecimal ids in and out of 32 bits",
       "TEAM FFFFFFFF \"a\"\nTEAM -1 \"b\"\nTEAM 100000000 \"c\"\nTEAM 00000000000003F1 \"d\"\n"
       "TEAM 80000000 \"e\"\n",
       {},
       {{-1, u"a"}, {-1, u"b"}, {0x3F1, u"d"}, {INT32_MIN, u"e"}}},
      {"an empty name", "COUNTRY 14 \"\"\n", {{14, u""}}, {}},
      {"the name runs from the first to the last quote",
       "TEAM 3F1 \"The \"Old\" Colts\" ignored \n",
       {},
       {{0x3F1, u"The \"Old\" Colts"}}},
      {"one quote: the rest of the line",
       "COUNTRY 14 \"%s B\nCOUNTRY 15 \"\n",
       {{14, u"%s B"}, {15, u""}},
       {}},
      {"entries with the same id stay in file order",
       "COUNTRY 14 \"%s B\"\nCOUNTRY 14 \"%s II\"\n",
       {{14, u"%s B"}, {14, u"%s II"}},
       {}},
      {"lines ending in CR LF",
       "COUNTRY 14 \"%s B\"\r\nCOUNTRY 15 \"%s C\r\nTEAM 3F1 \"x\"\r\n",
       {{14, u"%s B"}, {15, u"%s C"}},
       {{0x3F1, u"x"}}},
      {"remarks", "# COUNTRY 14 \"x\"\n;TEAM 3F1 \"y\"\n\tremark\n", {}, {}},
      {"a name of 100 units keeps its first 63",
       "COUNTRY 14 \"" + std::string(37, 'a') + std::string(63, 'b') + "\"\n",
       {{14, std::u16string(37, u'a') + std::u16string(26, u'b')}},
       {}},
      {"a name of exactly 63 units",
       "COUNTRY 14 \"" + std::string(63, 'n') + "\"\n",
       {{14, std::u16string(63, u'n')}},
       {}},
  });
}

// Names are decoded from UTF-8 into UTF-16, where U+1F600 takes two units, and the 63-unit cut
// never keeps half a pair. With 62 a, the emoji would need units 63 and 64, so both go. With 61 a,
// the emoji ends at 63 and only the b is dropped. A byte-order mark is skipped only as the file's
// first bytes.
TEST(ReserveNamesFileTest, Utf8Text) {
  ExpectCases({
      {"two-, three- and four-byte characters",
       "TEAM 1 \"\xC3\x89\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBF\"\n",
       {},
       {{1, u"\u00C9\u20AC\U0001F600\uFFFF"}}},
      {"a byte-order mark at the start is skipped",
       "\xEF\xBB\xBF"
       "COUNTRY 14 \"%s B\"\n",
       {{14, u"%s B"}},
       {}},
      {"U+FEFF anywhere else is a character",
       "\n\xEF\xBB\xBF"
       "COUNTRY 14 \"a\"\nCOUNTRY 15 \"\xEF\xBB\xBF\"\n",
       {{15, u"\uFEFF"}},
       {}},
      {"other Unicode spaces separate nothing",
       "COUNTRY\xC2\xA0"
       "14 \"a\"\n",
       {},
       {}},
      {"a cut that would split a surrogate pair drops the whole pair",
       "TEAM 1 \"" + std::string(62, 'a') + "\xF0\x9F\x98\x80\"\nTEAM 2 \"" + std::string(61, 'a') +
           "\xF0\x9F\x98\x80"
           "b\"\n",
       {},
       {{1, std::u16string(62, u'a')}, {2, std::u16string(61, u'a') + u"\U0001F600"}}},
  });
}

// Malformed UTF-8 stops the reading at that byte: the entries before it stay, the line keeps what
// was read up to it, and no later line is read. Malformed means a stray or missing continuation,
// an over-long form, a surrogate, a value above U+10FFFF, or a byte F5 to FF.
TEST(ReserveNamesFileTest, InvalidUtf8EndsTheReadingWhereItStands) {
  // Line 2 is cut at the bad bytes: its one-quote name is what came before.
  const std::string head = "COUNTRY 1 \"a\"\nCOUNTRY 2 \"b";
  const std::string tail = "\"\nCOUNTRY 3 \"c\"\n";
  // Expected for every bad sequence: entry 1 whole, and entry 2 named by what preceded the bad
  // bytes.
  const std::vector<Entry> two = {{1, u"a"}, {2, u"b"}};
  std::vector<FileCase> cases;
  for (const char* bad : {
           "\x80",  // a continuation byte where a character begins
           "\xBF",  //
           "\xC3"
           "A",  // a lead byte without its continuation
           "\xE2\x82"
           "A",                 //
           "\xC0\xA2",          // over-long forms (here of a double quote)
           "\xC1\xBF",          //
           "\xE0\x80\xA2",      //
           "\xF0\x80\x80\xA2",  //
           "\xED\xA0\x80",      // an encoded surrogate
           "\xF4\x90\x80\x80",  // above U+10FFFF
           "\xF5\x80\x80\x80",  //
           "\xF8",
           "\xFE",
           "\xFF",
       })
    cases.push_back({"bad bytes", head + bad + tail, two, {}});
  cases.push_back({"a sequence cut by the line feed", head + "\xC3\nCOUNTRY 3 \"c\"\n", two, {}});
  cases.push_back({"a sequence cut by the end of the file", head + "\xE2\x82", two, {}});
  cases.push_back({"a byte FF in the third line, after an entry",
                   "COUNTRY 1 \"a\"\nCOUNTRY 2 \"b\"\nCOUNTRY 3 \"c\" \xFF\nCOUNTRY 4 \"d\"\n",
                   {{1, u"a"}, {2, u"b"}, {3, u"c"}},
                   {}});
  cases.push_back({"a byte FF in the third line, inside the keyword",
                   "COUNTRY 1 \"a\"\nCOUNTRY 2 \"b\"\nCOUN\xFFTRY 3 \"c\"\nCOUNTRY 4 \"d\"\n",
                   {{1, u"a"}, {2, u"b"}},
                   {}});
  ExpectCases(cases);
}

// A line that crosses the end of a read block reaches the reader in two
// pieces, split at any byte: inside the keyword, the id, a character of two
// to four bytes, or between a carriage return and its line feed. Every split
// gives the entry and the report of the line read whole.
TEST(ReserveNamesFileTest, LineSplitAtEveryByteByTheBlockEnd) {
  struct Case {
    std::string line;  // the second line of the file, without its line feed
    bool country;
    Entry entry;
    // Bytes of the line read before it ended or stopped, the CR not counted: 28 for the first
    // line's 29 bytes, and 14 for the third line's bytes before E2 82.
    std::uint64_t column;
    bool invalid_utf8;  // reading stops in the line: the line after it is not read
  } cases[] = {
      {"TEAM 1A2B \"Caf\xC3\xA9 \xF0\x9F\x98\x80 Colts\"\r",
       false,
       {0x1A2B, u"Caf\u00E9 \U0001F600 Colts"},
       28,
       false},
      {"COUNTRY -14 \"%s \xE2\x82\xAC\"", true, {-14, u"%s \u20AC"}, 20, false},
      {"  TEAM 0x7f \"x\xE2\x82Y\"", false, {0x7F, u"x"}, 14, true},
  };
  // The padding line of # plus block - split - 2 dashes plus its line feed is block - split bytes,
  // so split bytes of the second line fall in the first block. At split equal to the line's size,
  // the line feed alone starts the next block.
  const std::size_t block = kSettingsBlockSize;
  ScratchDirectory dir;
  for (const Case& c : cases) {
    for (std::size_t split = 1; split <= c.line.size(); ++split) {
      SCOPED_TRACE(testing::Message()
                   << c.line << ", " << split << " bytes before the block's end");
      // The first line ends where the second must begin.
      const std::string bytes =
          "#" + std::string(block - split - 2, '-') + "\n" + c.line + "\nCOUNTRY 99 \"after\"\n";
      ReserveNameList countries, teams;
      std::vector<ReserveLineReport> reports;
      // The capture-less lambda converts to the observer's function pointer, and the vector
      // travels as its context so each report is copied in.
      const ReserveLineObserver observer{
          &reports, [](void* context, const ReserveLineReport& r) {
            static_cast<std::vector<ReserveLineReport>*>(context)->push_back(r);
          }};
      LoadReserveNames(countries, teams, dir.Write("split.dat", bytes).c_str(), &observer);
      std::vector<Entry> expected_countries, expected_teams;
      (c.country ? expected_countries : expected_teams).push_back(c.entry);
      if (!c.invalid_utf8) expected_countries.push_back({99, u"after"});
      EXPECT_EQ(Entries(countries), expected_countries);
      EXPECT_EQ(Entries(teams), expected_teams);
      ASSERT_EQ(reports.size(), c.invalid_utf8 ? 2u : 3u);
      EXPECT_EQ(reports[1].outcome, ReserveLineOutcome::kEntry);
      EXPECT_EQ(reports[1].column, c.column);
      EXPECT_EQ(reports[1].invalid_utf8, c.invalid_utf8);
    }
  }
}

// Bytes no names file would hold still follow the line rules. A NUL ends an id, so TEAM 3\0 reads
// 3. A name keeps its NUL but reads up to it. Lines of 1 MB are skipped or cut to 63 units, and a
// 1 MB id is out of range.
TEST(ReserveNamesFileTest, HostileFiles) {
  const std::string mega(1 << 20, 'x');
  ExpectCases({
      {"the start of an executable", Bytes("MZ\x90\0\3\0\0\0\4\0\0\0\xFF\xFF"), {}, {}},
      {"control characters and NUL bytes are ordinary characters",
       Bytes("\x01\x02\x7F\x1A\n\0COUNTRY 1 \"x\"\nCOUNTRY 2 \"a\0b\"\nTEAM 3\0 \"c\"\n"),
       {{2, u"a"}},  // the host reads the name up to the NUL
       {{3, u"c"}}},
      {"a line of 1 MB, then an entry", mega + "\nCOUNTRY 14 \"%s B\"\n", {{14, u"%s B"}}, {}},
      {"a name of 1 MB", "TEAM 3F1 \"" + mega + "\"\n", {}, {{0x3F1, std::u16string(63, u'x')}}},
      {"the last quote 1 MB after the first",
       "COUNTRY 1 \"ab\"" + mega + "\"\nCOUNTRY 2 \"ab\"" + mega + "\n",
       {{1, u"ab\"" + std::u16string(60, u'x')}, {2, u"ab"}},
       {}},
      {"a line of 1 MB of quotes",
       "COUNTRY 1 " + std::string(1 << 20, '"') + "\n",
       {{1, std::u16string(63, u'"')}},
       {}},
      {"a keyword line of 1 MB of digits",
       "COUNTRY " + std::string(1 << 20, '1') + " \"a\"\n",
       {},
       {}},
  });
}

TEST(ReserveNamesFileTest, RandomBytesNeverOverrunAName) {
  ScratchDirectory dir;
  std::mt19937 random(20130);
  for (int round = 0; round < 50; ++round) {
    // Mostly ASCII with the keywords, quotes and line feeds in it, so that the
    // reading gets deep into the lines before a bad byte stops it.
    std::string bytes;
    const char* pieces[] = {"COUNTRY ", "TEAM ", "\"", "\n", "0x", "-", "%s", "\xC3\xA9"};
    while (bytes.size() < 4096) {
      // The fixed seed makes every run read the same 50 files. Picks 0 to 7 add a piece, 8 to 14
      // an ASCII byte, and 15 any byte, which may be malformed UTF-8.
      const auto pick = random() % 16;
      if (pick < 8)
        bytes += pieces[pick];
      else
        bytes += static_cast<char>(random() % (pick == 15 ? 256 : 128));
    }
    ReserveNameList countries, teams;
    LoadReserveNames(countries, teams, dir.Write("random.dat", bytes).c_str());
    // Each name must end with a NUL inside its storage, whatever the bytes were.
    for (const ReserveNameList* list : {&countries, &teams})
      for (const auto& e : *list)
        EXPECT_LT(std::char_traits<char16_t>::length(e.name), kReserveNameCapacity);
  }
}

// A path that cannot be read as a file, whether absent or a directory, leaves both lists as they
// were. A readable file appends after the entries already there.
TEST(ReserveNamesFileTest, MissingFileAddsNothingAndEntriesOnlyAppend) {
  ScratchDirectory dir;
  ReserveNameList countries = {{7, u"kept"}}, teams;
  LoadReserveNames(countries, teams, (dir.path() / "absent.dat").string().c_str());
  LoadReserveNames(countries, teams, dir.path().string().c_str());  // a directory
  EXPECT_EQ(Entries(countries), (std::vector<Entry>{{7, u"kept"}}));
  EXPECT_TRUE(teams.empty());

  LoadReserveNames(countries, teams, dir.Write("a.dat", "COUNTRY 8 \"new\"\n").c_str());
  EXPECT_EQ(Entries(countries), (std::vector<Entry>{{7, u"kept"}, {8, u"new"}}));
}

TEST(ReserveNamesFileTest, TheShippedSampleGivesTheEntriesItDescribes) {
  ReserveNameList countries, teams;
  // The sample ships with the release, so if it changes, the expected entries here must change
  // with it.
  LoadReserveNames(countries, teams, TEST_DATA_DIR "/../../release/plugins/reservenames.dat");
  EXPECT_EQ(Entries(countries),
            (std::vector<Entry>{{14, u"%s B"}, {21, u"%s II"}, {33, u"%s Reserves"}}));
  EXPECT_EQ(Entries(teams),
            (std::vector<Entry>{{0x3F1, u"Harbour Town Colts"}, {0x1A2B, u"Easton 100% Youth"}}));
}

}  // namespace
