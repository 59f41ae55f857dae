// The season start year and its settings file, shared by both season plug-ins.
#pragma once

#include <cstdint>

// The year the host's first season begins in, when the settings file names none.
inline constexpr std::int32_t kDefaultSeasonStartYear = 2012;

// The season start year, 2012 from the moment the library is loaded (a static
// initial value). ReadSeasonSettings is its only writer; the patch tables and
// the start-date message only read it.
extern std::int32_t SeasonStartYear;

// Reads plugins\season.dat under the current directory and sets
// SeasonStartYear from its first key line; leaves it as it is when the file
// is missing, unreadable or holds no key line. The file is closed on return.
void ReadSeasonSettings();

// The same, for the file at path.
void ReadSeasonSettings(const char* path);
