// datcheck: what the plug-ins make of a settings file, line by line.
//
// The file is read by the plug-ins' own readers (LoadReserveNames,
// ReadSeasonSettings) with an observer; datcheck adds only where each line
// starts and its first bytes, and judges whether a line that looks meant as
// an entry was taken.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "reserve_names_file.h"
#include "season_settings.h"

namespace datcheck {

enum class FileKind : std::uint8_t { kNames, kSeason };

// How many bytes of a line are kept to show it.
inline constexpr std::size_t kExcerptBytes = 80;

// One line as the plug-in sees it.
struct LineCheck {
  std::uint64_t line = 0;    // 1 for the first line
  std::uint64_t offset = 0;  // of the line's first byte in the file
  std::string excerpt;       // the line's first bytes as they are, without its line end
  bool excerpt_cut = false;  // the line holds more than kExcerptBytes bytes

  // Names file.
  ReserveLineOutcome outcome = ReserveLineOutcome::kBlank;
  ReserveKeyword keyword = ReserveKeyword::kNone;
  std::int32_t id = 0;  // kEntry
  std::u16string name;  // kEntry: the name as stored
  bool name_cut = false;
  bool stopped = false;  // reading ends in this line: not valid UTF-8
  std::uint64_t stop_offset = 0;

  // Season file.
  SeasonLineKind kind = SeasonLineKind::kBlank;
  std::int32_t year = 0;  // kKeyLine
  bool read = true;       // false after the first key line
  // The first line starts with a UTF-8 byte-order mark directly followed by
  // the key: the mark makes it part of the first field, so no key line.
  bool mark_before_key = false;

  // Looks meant as an entry: names, the first token is a keyword in any letter
  // case, alone or followed by something other than a letter; season, the
  // first field is or starts with the key (letter case ignored).
  bool meant = false;
  // The plug-in takes it: an entry stored, or the year taken.
  bool taken = false;
};

struct FileCheck {
  FileKind kind = FileKind::kNames;
  std::string error;  // why the file could not be read; empty when it was
  std::uint64_t lines = 0;
  std::uint64_t ignored = 0;  // lines meant as entries but not taken
  std::uint64_t country_entries = 0;
  std::uint64_t team_entries = 0;
  bool stopped = false;
  std::uint64_t stop_offset = 0;
  bool has_year = false;  // a key line was found
  std::int32_t year = kDefaultSeasonStartYear;
  std::uint64_t year_line = 0;
};

using LineHandler = std::function<void(const LineCheck&)>;

// Reads the file at path as the plug-in of kind reads it, handing each line to
// on_line in file order as it is read.
FileCheck CheckFile(const std::string& path, FileKind kind, const LineHandler& on_line);

// 0 when every line meant as an entry is taken, 1 when one is not or reading
// stopped at invalid UTF-8, 2 when the file could not be read.
int ExitStatus(const FileCheck& check);

// The kind named by the file's name (reservenames.dat or season.dat, letter
// case ignored, any folder); false for any other name.
bool KindFromFileName(const std::string& path, FileKind* kind);

// The command line: datcheck [--names|--season] [--plan] [--json] FILE.
// Prints to out, complaints about the command line to err; returns the exit
// status (2 for a usage error as well).
int RunDatcheck(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

}  // namespace datcheck
