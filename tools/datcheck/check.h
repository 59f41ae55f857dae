// datcheck's reading: what the plug-ins make of a settings file, line by line.
//
// The file is read by the plug-ins' own readers (LoadReserveNames,
// ReadSeasonFile) with an observer; datcheck adds only where each line starts
// and its first bytes, and judges whether a line that looks meant as an entry
// was taken. One record per file kind: a names line and a season line have
// nothing but their place in the file in common.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "reserve_names_file.h"
#include "season_settings.h"

namespace datcheck {

enum class FileKind : std::uint8_t { kNames, kSeason };

// How many bytes of a line are kept to show it.
inline constexpr std::size_t kExcerptBytes = 80;

// A line's place in the file and its first bytes as they are.
struct RawLine {
  std::uint64_t number = 0;  // 1 for the first line
  std::uint64_t offset = 0;  // of the line's first byte in the file
  std::string excerpt;       // the line's first bytes, without its line end
  bool excerpt_cut = false;  // the line holds more than kExcerptBytes bytes
};

// A line of reservenames.dat as reserve_names.dll reads it.
struct NamesLine {
  RawLine raw;
  ReserveLineOutcome outcome = ReserveLineOutcome::kBlank;
  ReserveKeyword keyword = ReserveKeyword::kNone;
  std::int32_t id = 0;  // kEntry
  std::u16string name;  // kEntry: the name as stored
  bool name_cut = false;
  bool stopped = false;  // reading ends in this line: not valid UTF-8
  std::uint64_t stop_offset = 0;
  // Looks meant as an entry: the first token is a keyword in any letter case,
  // alone or followed by something other than a letter.
  bool meant = false;
  bool taken = false;  // an entry stored
};

// A line of season.dat as the season plug-ins read it.
struct SeasonLine {
  RawLine raw;
  SeasonLineKind kind = SeasonLineKind::kBlank;
  std::int32_t year = 0;  // kKeyLine
  bool read = true;       // false after the first key line
  // The first line starts with a UTF-8 byte-order mark directly followed by
  // the key: the mark makes it part of the first field, so no key line.
  bool mark_before_key = false;
  // Looks meant as an entry: the first field is or starts with the key
  // (letter case ignored).
  bool meant = false;
  bool taken = false;  // the year taken
};

struct NamesFile {
  std::string error;  // why the file could not be read; empty when it was
  std::uint64_t lines = 0;
  std::uint64_t ignored = 0;  // lines meant as entries but not taken
  std::uint64_t country_entries = 0;
  std::uint64_t team_entries = 0;
  bool stopped = false;
  std::uint64_t stop_offset = 0;
};

struct SeasonFile {
  std::string error;  // why the file could not be read; empty when it was
  std::uint64_t lines = 0;
  std::uint64_t ignored = 0;  // lines meant as entries but not taken
  bool has_year = false;      // a key line was found
  std::int32_t year = kDefaultSeasonStartYear;
  std::uint64_t year_line = 0;
};

// Read the file at path as its plug-in reads it, handing each line to on_line
// in file order as it is read.
NamesFile CheckNamesFile(const std::string& path,
                         const std::function<void(const NamesLine&)>& on_line);
SeasonFile CheckSeasonFile(const std::string& path,
                           const std::function<void(const SeasonLine&)>& on_line);

// 0 when every line meant as an entry is taken, 1 when one is not or reading
// stopped at invalid UTF-8, 2 when the file could not be read.
int ExitStatus(const NamesFile& check);
int ExitStatus(const SeasonFile& check);

// COUNTRY or TEAM; "" for kNone.
const char* KeywordText(ReserveKeyword keyword);

// The kind named by the file's name (reservenames.dat or season.dat, letter
// case ignored, any folder); false for any other name.
bool KindFromFileName(const std::string& path, FileKind* kind);

}  // namespace datcheck
