// Line-by-line reading of a plug-in's settings file, for parsers that keep
// only a bounded state per line, so a line of any length costs no memory.
#pragma once

#include <cstddef>

// What a parser does with the file: each byte of a line in turn (the line
// feed excluded, a carriage return directly before it dropped), then the end
// of the line. Either may return false to stop reading for good.
struct LineSink {
  void* context;
  bool (*line_byte)(void* context, unsigned char byte);
  bool (*line_end)(void* context);
};

// Opens path for reading (binary, shared with other readers and writers),
// feeds every line to sink, a last line without a line feed included, and
// closes the file on every path. Returns false when the file could not be
// opened. A read error ends the reading there; the line it interrupted is
// not examined.
bool ReadFileLines(const char* path, const LineSink& sink);

// The relative paths the plug-ins read, under the process's current directory.
#ifdef _WIN32
inline constexpr char kSeasonSettingsPath[] = "plugins\\season.dat";
inline constexpr char kReserveNamesPath[] = "plugins\\reservenames.dat";
#else
inline constexpr char kSeasonSettingsPath[] = "plugins/season.dat";
inline constexpr char kReserveNamesPath[] = "plugins/reservenames.dat";
#endif
