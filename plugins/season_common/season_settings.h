// The season start year and its settings file, shared by both season plug-ins.
#pragma once

#include <cstdint>
#include <cstdio>

#include "hostpatch/settings_file.h"

// The year the host's first season begins in, when the settings file names none.
inline constexpr std::int32_t kDefaultSeasonStartYear = 2012;

// The first field of a key line, compared with ASCII letter case ignored.
inline constexpr char kSeasonStartYearKey[] = "SEASON_START_YEAR";

// The season start year, 2012 from the moment the library is loaded (a static
// initial value). ReadSeasonSettings is its only writer; the patch tables and
// the start-date message only read it.
extern std::int32_t SeasonStartYear;

// What the reader makes of one line of the settings file.
enum class SeasonLineKind : std::uint8_t {
  kKeyLine,    // the key, white space and a number: year holds the number
  kBlank,      // empty, or white space only
  kRemark,     // the first field is not the key
  kKeyJoined,  // the first field is the key with more after it (SEASON_START_YEAR=2015)
  kNoNumber,   // the key, but no number after it
};

struct SeasonLineReport {
  std::uint64_t line;  // 1 for the first line
  SeasonLineKind kind;
  std::int32_t year;  // kKeyLine only
  // False for the lines after the first key line: the plug-ins stop reading
  // there, so they never see them, a second key line included.
  bool read;
};

// Told about every line the reader examines, in file order, once the line has
// ended. With an observer the reader goes on to the end of the file after the
// first key line (reporting the rest with read false); the year still comes
// from the first key line. A line that a read error interrupts is not
// reported, as it is not examined.
struct SeasonLineObserver {
  void* context;
  void (*line)(void* context, const SeasonLineReport& report);
};

// What a season file gives: the year of its first key line, if it has one.
struct SeasonFileYear {
  bool found;
  std::int32_t year;   // found only
  std::uint64_t line;  // of the first key line; 0 when none was found
};

// Reads the season file at path and returns the year of its first key line,
// telling observer (if any) about each line. A missing or unreadable file
// gives no year. The file is closed on return. Changes nothing else.
SeasonFileYear ReadSeasonFile(const char* path, const SeasonLineObserver* observer = nullptr);
// The same from file, opened for reading in binary mode by the caller, who
// closes it (datcheck opens a file by its UTF-16 name on Windows).
SeasonFileYear ReadSeasonStream(std::FILE* file, const SeasonLineObserver* observer = nullptr);

// Reads plugins\season.dat under the current directory (or the file at path)
// and sets SeasonStartYear from its first key line; leaves it as it is when
// the file is missing, unreadable or holds no key line. The one writer of
// SeasonStartYear.
void ReadSeasonSettings(const char* path = hostpatch::kSeasonSettingsPath);
