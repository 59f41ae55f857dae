// The reader of the reserve-names file plugins\reservenames.dat, which fills
// the two lists: country patterns and fixed team names.
//
// The file is UTF-8 text, one entry per line:
//   COUNTRY <decimal country number> "<pattern with %s for the club's name>"
//   TEAM <hexadecimal team number> "<reserve team's name>"
// Every other line is a remark.
#pragma once

#include <cstdint>
#include <cstdio>

#include "hostpatch/settings_file.h"
#include "reserve_names/reserve_name_list.h"

// The keyword of an entry line; letter case significant.
enum class ReserveKeyword : std::uint8_t { kNone, kCountry, kTeam };

// What the reader makes of one line of the names file.
enum class ReserveLineOutcome : std::uint8_t {
  kEntry,          // an entry was appended to its list
  kBlank,          // no token: empty, or white space only
  kRemark,         // the first token is no keyword and does not look like one
  kTokenTooLong,   // the first token has more than 15 units, so it is no keyword
  kKeywordCase,    // the first token is a keyword in other letter case (Country)
  kKeywordJoined,  // a keyword (any case) with more after it that is no letter (COUNTRY:)
  kNoId,           // a keyword without a number of its base after it
  kIdOutOfRange,   // the number does not fit in 32 bits
  kNoQuote,        // no double quote on the line
  kNoMemory,       // no memory left to store the entry; reading stops here
};

struct ReserveLineReport {
  std::uint64_t line;  // 1 for the first line
  ReserveLineOutcome outcome;
  ReserveKeyword keyword;         // the first token, when it is exactly a keyword
  const ReserveNameEntry* entry;  // kEntry: the entry as stored in its list, else nullptr
  bool name_cut;                  // kEntry: the name had more than 63 units and is cut
  // Reading stops in this line at a character that is not valid UTF-8 (a
  // sequence cut off by the line's end included); column counts the line's
  // bytes before the character's first byte. The outcome is that of the part
  // of the line before it. column is the line's length in bytes otherwise
  // (as read: without the line feed and a carriage return before it).
  bool invalid_utf8;
  std::uint64_t column;
};

// Told about every line the reader examines, in file order, once the line has
// ended (or reading has stopped in it). A line that a read error interrupts
// is not reported, as it is not examined.
struct ReserveLineObserver {
  void* context;
  void (*line)(void* context, const ReserveLineReport& report);
};

// Reads the file at path and appends each COUNTRY line's entry to
// country_entries and each TEAM line's entry to team_entries. The file is
// closed on every path. Nothing is reported: a missing file adds nothing, and
// reading stops for good at the first byte that is not valid UTF-8, after the
// part of its line before it has been examined.
//
// How the file's text is taken:
// - A byte-order mark is skipped at the very start of the file only.
// - Strict UTF-8: over-long forms, encoded surrogates (ED A0..BF) and values
//   above U+10FFFF end the reading like any other invalid sequence.
// - A character above U+FFFF is kept as a surrogate pair (two units).
// - Tokens are separated by space, tab, vertical tab, form feed and carriage
//   return only; other Unicode spaces are ordinary characters.
// - An id that does not fit in 32 bits (decimal: outside the int32 range;
//   hexadecimal: more than 0xFFFFFFFF before the sign is applied) is no
//   readable id, so its line is skipped. "0x" without a hexadecimal digit
//   after it reads as the number 0, as the C library reads it.
// - A name longer than 63 units is cut to its first 63 units, one unit less
//   when the cut would split a surrogate pair.
// Memory per line is fixed whatever the line's length. observer, when given,
// is told about each line; it changes nothing of what is read.
void LoadReserveNames(ReserveNameList& country_entries, ReserveNameList& team_entries,
                      const char* path = hostpatch::kReserveNamesPath,
                      const ReserveLineObserver* observer = nullptr);
// The same from file, opened for reading in binary mode by the caller, who
// closes it: what datcheck reads a file with that it opened by its UTF-16
// name. Reading starts where file stands.
void LoadReserveNamesFrom(std::FILE* file, ReserveNameList& country_entries,
                          ReserveNameList& team_entries,
                          const ReserveLineObserver* observer = nullptr);
