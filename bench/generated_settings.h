// The settings files the benchmarks read, generated so that every run of the
// native benchmarks and of the emulated counts reads the same bytes.
#pragma once

#include <cstdio>
#include <string>

namespace bench {

// A names file as a large league might have it: mostly entries, some remarks,
// some names with characters beyond ASCII. 9 lines in 10 are entries.
inline std::string NamesFile(int lines) {
  std::string text;
  char line[128];
  for (int i = 0; i < lines; ++i) {
    if (i % 10 == 0)
      std::snprintf(line, sizeof line,
                    "# clubs of region %d, reserve teams as the league names them\n", i);
    else if (i % 2 == 1)
      std::snprintf(line, sizeof line, "COUNTRY %d \"%%s Reserves %d\"\n", i % 256, i);
    else
      std::snprintf(line, sizeof line, "TEAM %X \"Club R\xC3\xA9serve %d\"\n", 0x10000 + i, i);
    text += line;
  }
  return text;
}

// A season file whose key line comes last, so that the reader reads it all.
inline std::string SeasonFile(int lines) {
  std::string text;
  char line[128];
  for (int i = 1; i < lines; ++i) {
    std::snprintf(line, sizeof line, "Remark %d: the season starts in the year on the key line.\n",
                  i);
    text += line;
  }
  return text + "SEASON_START_YEAR 2015\n";
}

// The lists of the name-choice measurements: entries teams 0x10000,
// 0x10001, ... and as many countries, of which only the last (14) can match
// an 8-bit country; the others are 256 and up.
inline constexpr int kFirstTeam = 0x10000;
inline constexpr int kMatchingCountry = 14;

inline std::string NameChoiceFile(int entries) {
  std::string text;
  char line[128];
  for (int i = 0; i < entries; ++i) {
    std::snprintf(line, sizeof line, "TEAM %X \"Harbour Town Colts\"\nCOUNTRY %d \"%%s B\"\n",
                  kFirstTeam + i, i + 1 == entries ? kMatchingCountry : 256 + i);
    text += line;
  }
  return text;
}

}  // namespace bench
