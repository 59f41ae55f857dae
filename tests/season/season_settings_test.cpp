// The season settings reader on fixture files.
#include "season_common/season_settings.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "season_fixtures.h"

using hostpatch::kSettingsBlockSize;

namespace {
bool counting_reads = false;
int reads = 0;
}  // namespace

// The reader's block reads, counted while counting_reads is set; the C
// library's fread (or the sanitizer's) does the work.
extern "C" std::size_t fread(void* buffer, std::size_t size, std::size_t n, std::FILE* file) {
  using Fread = std::size_t (*)(void*, std::size_t, std::size_t, std::FILE*);
  static const auto next = reinterpret_cast<Fread>(dlsym(RTLD_NEXT, "fread"));
  if (counting_reads) ++reads;
  return next(buffer, size, n, file);
}

namespace {

using season_test::FixtureDir;

// Taken during dynamic initialisation, before any test has run: the year is in
// place before any code of the plug-in runs.
const std::int32_t kYearAtLoad = SeasonStartYear;

// A year no case produces, to tell "left alone" from "set to 2012".
constexpr std::int32_t kUntouched = 777;

std::string S(const char* bytes, std::size_t n) { return std::string(bytes, n); }

std::string Junk(std::size_t n, bool with_line_feeds) {
  std::string out;
  std::uint32_t x = 0x12345678;
  while (out.size() < n) {
    x = x * 1103515245u + 12345u;
    char c = static_cast<char>(x >> 23);
    if (!with_line_feeds && c == '\n') c = '\x7F';
    out.push_back(c);
  }
  return out;
}

int OpenDescriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

TEST(ReadSeasonSettingsTest, YearIsInPlaceBeforeAnyCodeRuns) {
  EXPECT_EQ(kYearAtLoad, 2012);
  EXPECT_EQ(kDefaultSeasonStartYear, 2012);
}

TEST(ReadSeasonSettingsTest, FirstKeyLineGivesTheYear) {
  const std::string mb_line(1 << 20, 'A');
  const std::string mb_space(1 << 20, ' ');
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<std::int32_t> year;  // nullopt: the year is left as it was
  } cases[] = {
      {"empty file", "", std::nullopt},
      {"no key line", "season 2015\nYEAR 2015\n\n   \n", std::nullopt},
      {"plain", "SEASON_START_YEAR 2015\n", 2015},
      {"lower case", "season_start_year 2015\n", 2015},
      {"mixed case", "Season_Start_Year 2015\n", 2015},
      {"leading and separating blanks", " \t SEASON_START_YEAR \t  2015\n", 2015},
      {"every whitespace byte", "\r\v\fSEASON_START_YEAR\t\v\f\r 2015\n", 2015},
      {"rest of line ignored", "SEASON_START_YEAR 2015 2016\n", 2015},
      {"letters after the digits", "SEASON_START_YEAR 2012abc\n", 2012},
      {"plus sign", "SEASON_START_YEAR +2015\n", 2015},
      {"leading zeros are not octal", "SEASON_START_YEAR 02015\n", 2015},
      {"no hexadecimal", "SEASON_START_YEAR 0x7DF\n", 0},
      {"negative", "SEASON_START_YEAR -5\n", -5},
      {"zero", "SEASON_START_YEAR 0\n", 0},
      {"first key line wins", "SEASON_START_YEAR 2015\nSEASON_START_YEAR 2016\n", 2015},
      {"first wins over a later bad one", "SEASON_START_YEAR 2015\nSEASON_START_YEAR x\n", 2015},
      {"key without a number is skipped", "SEASON_START_YEAR abc\nSEASON_START_YEAR 2016\n", 2016},
      {"key alone is skipped", "SEASON_START_YEAR\nSEASON_START_YEAR \nSEASON_START_YEAR 7", 7},
      {"equals sign", "SEASON_START_YEAR=2015\n", std::nullopt},
      {"digits joined to the key", "SEASON_START_YEAR2015\n", std::nullopt},
      {"equals sign with blanks", "SEASON_START_YEAR = 2015\n", std::nullopt},
      {"sign apart from its digits", "SEASON_START_YEAR - 5\nSEASON_START_YEAR 9\n", 9},
      {"two signs", "SEASON_START_YEAR +-5\n", std::nullopt},
      {"sign alone", "SEASON_START_YEAR -\n", std::nullopt},
      {"longer first field", "SEASON_START_YEARS 2015\n", std::nullopt},
      {"shorter first field", "SEASON_START_YEA 2015\n", std::nullopt},
      {"key later on the line", "X SEASON_START_YEAR 2015\n", std::nullopt},
      {"last line without line feed", "other\nSEASON_START_YEAR 2015", 2015},
      {"CR LF", "other\r\nSEASON_START_YEAR 2015\r\n", 2015},
      {"last line ends in CR", "SEASON_START_YEAR 2015\r", 2015},
      {"byte-order mark joins the first field", "\xEF\xBB\xBFSEASON_START_YEAR 2015\n",
       std::nullopt},
      {"200-character field skipped", std::string(200, 'S') + " 1999\nSEASON_START_YEAR 2015\n",
       2015},
      {"128-character field made of the key",
       "SEASON_START_YEAR" + std::string(111, '_') + " 1999\nSEASON_START_YEAR 2015\n", 2015},
      {"NUL inside the field", S("SEASON_START_YEAR\0 2015\n", 24), std::nullopt},
      {"NUL ends the number",
       S("SEASON_START_YEAR 20\0"
         "15\n",
         24),
       20},
      {"NUL line before the key", S("\0\0\nSEASON_START_YEAR 2015\n", 26), 2015},
      {"largest year", "SEASON_START_YEAR 2147483647\n", INT32_MAX},
      {"smallest year", "SEASON_START_YEAR -2147483648\n", INT32_MIN},
      {"just above the range saturates", "SEASON_START_YEAR 2147483648\n", INT32_MAX},
      {"just below the range saturates", "SEASON_START_YEAR -2147483649\n", INT32_MIN},
      {"30 digits saturate", "SEASON_START_YEAR 123456789012345678901234567890\n", INT32_MAX},
      {"30 negative digits saturate", "SEASON_START_YEAR -123456789012345678901234567890\n",
       INT32_MIN},
      {"30 digits, mostly leading zeros", "SEASON_START_YEAR 000000000000000000000000002015\n",
       2015},
      {"binary junk", Junk(64 * 1024, true), std::nullopt},
      {"binary junk line, then a key line", Junk(64 * 1024, false) + "\nSEASON_START_YEAR 1999\n",
       1999},
      {"1 MB line, then a key line", mb_line + "\nSEASON_START_YEAR 2015\n", 2015},
      {"1 MB of blanks before the key", mb_space + "SEASON_START_YEAR 2015\n", 2015},
      {"1 MB of blanks before the number", "SEASON_START_YEAR" + mb_space + "2015", 2015},
      {"1 MB number", "SEASON_START_YEAR " + std::string(1 << 20, '9'), INT32_MAX},
  };

  FixtureDir dir;
  const int descriptors_before = OpenDescriptors();
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const SeasonFileYear read =
        ReadSeasonFile(dir.Write("case" + std::to_string(n++) + ".dat", c.bytes).c_str());
    EXPECT_EQ(read.found, c.year.has_value());
    if (c.year) {
      EXPECT_EQ(read.year, *c.year);
    }
  }
  // Every file was closed again, whichever way its reading ended.
  EXPECT_EQ(OpenDescriptors(), descriptors_before);
}

// A line that crosses the end of a read block reaches the reader in two
// pieces, split at any byte: every split gives the year of the line read
// whole, or, for a line that is no key line, the next key line's.
TEST(ReadSeasonSettingsTest, LineSplitAtEveryByteByTheBlockEnd) {
  const struct {
    std::string line;  // the second line of the file, without its line feed
    std::int32_t year;
  } cases[] = {
      {" SEASON_START_YEAR\t-2015x\r", -2015},
      {"season_start_year +0002147483648", INT32_MAX},
      {"SEASON_START_YEAR=2015", 1},
      {"SEASON_START_YEARS 2015", 1},
      {"SEASON_START_YEAR \r", 1},
  };
  const std::size_t block = kSettingsBlockSize;
  FixtureDir dir;
  for (const auto& c : cases) {
    for (std::size_t split = 1; split <= c.line.size(); ++split) {
      SCOPED_TRACE(testing::Message()
                   << c.line << ", " << split << " bytes before the block's end");
      const std::string bytes =
          "#" + std::string(block - split - 2, '-') + "\n" + c.line + "\nSEASON_START_YEAR 1\n";
      const SeasonFileYear read = ReadSeasonFile(dir.Write("split.dat", bytes).c_str());
      EXPECT_TRUE(read.found);
      EXPECT_EQ(read.year, c.year);
      EXPECT_EQ(read.line, c.year == 1 ? 3u : 2u);
    }
  }
}

// After the first key line the plug-ins read no further: of a file of three
// blocks, only the first is read. An observer is shown every line, so with
// one the reader goes on to the end (the third read is the short last one).
TEST(ReadSeasonSettingsTest, ReadingStopsAfterTheFirstKeyLine) {
  const std::string key = "SEASON_START_YEAR 2015\n";
  std::string bytes = key + "#" + std::string(2 * kSettingsBlockSize - key.size() - 2, '-') + "\n";
  bytes += "SEASON_START_YEAR 2016\n";
  FixtureDir dir;
  const std::string path = dir.Write("three_blocks.dat", bytes);
  const SeasonLineObserver observer{nullptr, [](void*, const SeasonLineReport&) {}};
  const struct {
    const SeasonLineObserver* observer;
    int reads;
  } cases[] = {{nullptr, 1}, {&observer, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.observer != nullptr ? "observed" : "not observed");
    reads = 0;
    counting_reads = true;
    const SeasonFileYear read = ReadSeasonFile(path.c_str(), c.observer);
    counting_reads = false;
    EXPECT_EQ(read.year, 2015);
    EXPECT_EQ(reads, c.reads);
  }
}

TEST(ReadSeasonSettingsTest, MissingOrUnreadableFileGivesNoYear) {
  FixtureDir dir;
  const int descriptors_before = OpenDescriptors();
  for (const std::string& path : {dir.Missing(), dir.path().string()}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(ReadSeasonFile(path.c_str()).found);
  }
  EXPECT_EQ(OpenDescriptors(), descriptors_before);
}

// The plug-ins' reader is the one writer of the year: it sets it from a key
// line and leaves it as it was without one.
TEST(ReadSeasonSettingsTest, SetsTheYearOnlyFromAKeyLine) {
  FixtureDir dir;
  SeasonStartYear = kUntouched;
  ReadSeasonSettings(dir.Write("remarks.dat", "no key here\n").c_str());
  EXPECT_EQ(SeasonStartYear, kUntouched);
  ReadSeasonSettings(dir.Missing().c_str());
  EXPECT_EQ(SeasonStartYear, kUntouched);
  ReadSeasonSettings(dir.Write("key.dat", "SEASON_START_YEAR -5\n").c_str());
  EXPECT_EQ(SeasonStartYear, -5);
  SeasonStartYear = kDefaultSeasonStartYear;
}

// Without a path the reader takes plugins/season.dat under the current
// directory.
TEST(ReadSeasonSettingsTest, ReadsPluginsSeasonDatUnderTheCurrentDirectory) {
  FixtureDir dir;
  dir.Write("plugins/season.dat", "SEASON_START_YEAR 1987\n");
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  SeasonStartYear = kUntouched;
  ReadSeasonSettings();
  std::filesystem::current_path(previous);
  EXPECT_EQ(SeasonStartYear, 1987);
  SeasonStartYear = kDefaultSeasonStartYear;
}

}  // namespace
