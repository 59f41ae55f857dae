// Line-by-line reading of a plug-in's settings file. The file is read in large
// blocks and each line handed to the parser as spans of bytes, found with
// memchr: a line that fits in a block comes as one span, a longer one in
// several, so memory per line stays bounded whatever the line's length.
//
// The reading loop is a template so that each parser's per-line steps are
// compiled into it: a call per line, not per byte, and none through a pointer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/file_closer.h"

namespace hostpatch {

// What a parser wants after a piece of a line.
enum class LineVerdict : std::uint8_t {
  kMore,      // the rest of the line, then its end
  kSkipRest,  // only the line's end: the rest of the line changes nothing
  kStop,      // nothing more: reading ends here, the line's end included
};

// A parser is any type with
//   LineVerdict Piece(const unsigned char* begin, const unsigned char* end);
//   bool End();
// Piece gets the line's bytes in order, in one or more non-empty pieces; the
// line feed is never part of them, nor a carriage return directly before it.
// An empty line gets no piece. End follows the line's last piece (at once for
// an empty line) and returns false to stop reading. After kSkipRest the
// line's remaining pieces are not handed over; its End still comes.

// A carriage return held back at a block's end, handed over on its own when
// no line feed follows it.
inline constexpr unsigned char kHeldCarriageReturn[1] = {'\r'};

// Bytes read at a time. Large blocks keep read calls few; the block lives on
// the stack, and a host thread on Windows may have little of it. The fuzz
// build reads in blocks of a few dozen bytes (SETTINGS_FILE_BLOCK_SIZE), so
// that its short inputs cross block ends everywhere.
#if defined(SETTINGS_FILE_BLOCK_SIZE)
inline constexpr std::size_t kSettingsBlockSize = SETTINGS_FILE_BLOCK_SIZE;
#elif defined(_WIN32)
inline constexpr std::size_t kSettingsBlockSize = 16 * 1024;
#else
inline constexpr std::size_t kSettingsBlockSize = 64 * 1024;
#endif

// Hands a carriage return held back at a block's end to parser on its own:
// out of the line loop, which keeps a single call of the parser's Piece.
template <typename Parser>
[[gnu::noinline]] LineVerdict HeldCarriageReturn(Parser& parser) {
  return parser.Piece(kHeldCarriageReturn, kHeldCarriageReturn + 1);
}

// Feeds every line of file to parser, a last line without a line feed
// included. Reading ends at the end of the file, when the parser says so, or
// at a read error: the line a read error interrupts gets no End (its pieces
// before the error may have been handed over).
template <typename Parser>
void ReadStreamLines(std::FILE* file, Parser& parser) {
  unsigned char block[kSettingsBlockSize];
  bool held_cr = false;    // the last block ended in a carriage return, not yet handed over
  bool line_open = false;  // bytes of the current line seen
  bool skipping = false;   // the parser wants only the current line's end
  for (;;) {
    const std::size_t n = std::fread(block, 1, sizeof block, file);
    const unsigned char* p = block;
    const unsigned char* const end = block + n;
    if (held_cr && n != 0) {
      // The carriage return belongs to the line unless a line feed follows.
      held_cr = false;
      if (*p != '\n' && !skipping) {
        const LineVerdict verdict = HeldCarriageReturn(parser);
        if (verdict == LineVerdict::kStop) return;
        skipping = verdict == LineVerdict::kSkipRest;
      }
    }
    while (p != end) {
      const auto* feed = static_cast<const unsigned char*>(
          std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      // Without a line feed the line goes on in the next block, and a
      // carriage return at the block's end waits to see whether one follows.
      const unsigned char* piece_end = feed != nullptr ? feed : end;
      if (piece_end != p && piece_end[-1] == '\r') {
        --piece_end;
        held_cr = feed == nullptr;
      }
      if (piece_end != p && !skipping) {
        const LineVerdict verdict = parser.Piece(p, piece_end);
        if (verdict == LineVerdict::kStop) return;
        skipping = verdict == LineVerdict::kSkipRest;
      }
      if (feed == nullptr) {
        line_open = true;
        break;
      }
      if (!parser.End()) return;
      line_open = false;
      skipping = false;
      p = feed + 1;
    }
    // fread delivers less than asked only at the end of the file or at an
    // error, so a short block is the last.
    if (n < sizeof block) break;
  }
  // A read error drops the line it interrupted, as a loop over fgets would:
  // only a line that the end of the file closes is examined.
  if (std::ferror(file)) return;
  if (held_cr && !skipping && HeldCarriageReturn(parser) == LineVerdict::kStop) return;
  if (line_open) parser.End();
}

// Opens path for reading: binary, so that line ends are the parser's to
// handle and a 0x1A byte is no end of file as in the C run-time's text mode;
// shared with other readers and writers. nullptr when it cannot be opened.
std::FILE* OpenSettingsFile(const char* path);

// Opens path, feeds every line to parser (as ReadStreamLines) and closes the
// file on every path. False when the file could not be opened.
template <typename Parser>
bool ReadFileLines(const char* path, Parser& parser) {
  common::FileCloser closer(OpenSettingsFile(path));
  if (closer.file == nullptr) return false;
  ReadStreamLines(closer.file, parser);
  return true;
}

// The relative paths the plug-ins read, under the process's current directory.
#ifdef _WIN32
inline constexpr char kSeasonSettingsPath[] = "plugins\\season.dat";
inline constexpr char kReserveNamesPath[] = "plugins\\reservenames.dat";
#else
inline constexpr char kSeasonSettingsPath[] = "plugins/season.dat";
inline constexpr char kReserveNamesPath[] = "plugins/reservenames.dat";
#endif

}  // namespace hostpatch
