// Reads a settings file as the plug-ins do and records, line by line and for
// the whole file, what they make of it.
//
// The file is read by the plug-ins' own readers (LoadReserveNames,
// ReadSeasonFile) with an observer; datcheck adds where each line starts and
// its bytes, judges whether a line that looks meant as an entry was taken,
// and looks at how an entry or the year is written, at the file's encoding
// and at its name for what a player most likely did not mean. One record per
// file kind: a names line and a season line have nothing but their place in
// the file in common.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "datcheck/encoding.h"
#include "reserve_names/reserve_names_file.h"
#include "season_common/season_settings.h"

namespace datcheck {

enum class FileKind : std::uint8_t { kNames, kSeason };

// How many bytes of a line are kept to show it.
inline constexpr std::size_t kExcerptBytes = 80;
// How many bytes of a line datcheck looks at to see how an id or a year is
// written; what lies beyond is not looked at (only a line of 64 KiB of white
// space before its id gets that far).
inline constexpr std::size_t kHeadBytes = 65536;

// A line's place in the file and its first bytes as they are.
struct RawLine {
  std::uint64_t number = 0;   // 1 for the first line
  std::uint64_t offset = 0;   // of the line's first byte in the file
  std::string excerpt;        // the line's first bytes, without its line end
  bool excerpt_cut = false;   // the line holds more than kExcerptBytes bytes
  std::string head;           // the line's first kHeadBytes bytes, without its line end
  std::uint64_t length = 0;   // bytes, without its line end
  bool windows_1252 = false;  // a season file's line in Windows-1252, shown so
};

// The line's first bytes as a player reads them: Printable, decoded from
// Windows-1252 where the season file is saved so.
std::string ShownText(const RawLine& raw);

// What a player most likely did not mean in an entry the plug-in takes.
enum class NamesWarning : std::uint8_t {
  kTextAfterId,        // the number ends before more text (3G1, 12Z, 1 4)
  kCountryOutOfRange,  // a COUNTRY id outside 0..255 matches no country
  kSameId,             // an earlier line has the same keyword and id: this one is never used
  kQuoteAfterName,     // a double quote after the name's closing one: the name runs to the last
  kEmptyName,
  kNameCut,           // more than the plug-in keeps: the rest is lost
  kClubNameLost,      // a COUNTRY pattern whose %s lies in the part cut off
  kLinesRunTogether,  // carriage returns alone in the line: lines of an editor, one here
};

// And in the year the season plug-ins take.
enum class SeasonWarning : std::uint8_t {
  kImplausibleYear,  // outside 1900..2200
  kTextAfterYear,    // the number ends before more text (2O15 reads as 2)
};

// A line the reader skips although a player meant it as an entry.
enum class Slip : std::uint8_t {
  kNone,
  kInvisible,    // a character an editor does not show stands before the key or keyword
  kNearKeyword,  // the shape of an entry, with a keyword the plug-in does not take (COUNTY)
  kNearKey,      // close to the season key, then a number (SEASON_STARTYEAR 2015)
  kOtherFile,    // a line of the other settings file
};

struct LineSlip {
  Slip slip = Slip::kNone;
  char32_t character = 0;    // kInvisible: the first such character
  std::uint64_t offset = 0;  // kInvisible: its byte offset in the file
  std::string written;       // kNearKeyword, kNearKey: the keyword or key as written
};

// The years a season may start in: a season.dat year outside them is no
// calendar year (a warning), and a season table whose rows give one is not
// the build the table is for (--game, --running).
inline constexpr std::int32_t kFirstSeasonYear = 1900;
inline constexpr std::int32_t kLastSeasonYear = 2200;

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
  LineSlip slip;       // not taken, and meant all the same
  // kEntry, from the line's bytes: the id as the file writes it (sign and 0x
  // included), and the text after it up to the name's opening quote, without
  // white space at its end ("" when there is nothing else).
  std::string id_text;
  std::string after_id;
  std::uint64_t same_id_line = 0;  // kSameId: the line whose entry is used
  // kNameCut, kClubNameLost: the characters of the name as written (as far
  // as the line's first kHeadBytes bytes hold it: at least so many in a
  // longer line) and of the part kept.
  std::uint64_t written_characters = 0;
  std::uint64_t kept_characters = 0;
  std::vector<NamesWarning> warnings;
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
  LineSlip slip;       // not taken, and meant all the same
  // The year the season plug-ins use, from this file's first key line or
  // the default (told in a slip's verdict).
  std::int32_t year_used = kDefaultSeasonStartYear;
  // taken, from the line's bytes: the year as the file writes it, and the
  // text directly after its digits up to the next white space.
  std::string year_text;
  std::string after_year;
  std::vector<SeasonWarning> warnings;
};

// What datcheck --fix would make of the file, found out before anything is
// offered.
struct FixPreview {
  bool changes = false;              // it would rewrite the file
  std::string refused;               // why it would change nothing; empty when it would not refuse
  bool original_in_the_way = false;  // FILE.orig exists, which --fix never overwrites
  // The code page --codepage named, which the --fix offered repeats; 0
  // without it.
  std::uint32_t code_page_option = 0;
};

// A name as reserve_names.dll will read it once --fix has converted the
// file: the text between the quotes of an entry line, in UTF-8.
struct NamePreview {
  std::uint64_t line = 0;
  std::string name;
};
// How many names the verdict on an "ANSI" file shows.
inline constexpr std::size_t kPreviewNames = 3;

struct NamesFile {
  std::string error;  // why the file could not be read; empty when it was
  std::uint64_t lines = 0;
  std::uint64_t ignored = 0;  // lines meant as entries but not taken
  std::uint64_t country_entries = 0;
  std::uint64_t team_entries = 0;
  std::uint64_t warned = 0;  // lines with a warning
  bool stopped = false;
  std::uint64_t stop_offset = 0;
  std::uint64_t stop_line = 0;
  FileEncoding encoding;    // lines counts every line of the file, read or not
  bool txt_ending = false;  // named reservenames.dat.txt
  FixPreview fix;
  // "ANSI" that decodes in the code page: its first kPreviewNames names, as
  // --fix would write them.
  std::vector<NamePreview> preview;
};

struct SeasonFile {
  std::string error;  // why the file could not be read; empty when it was
  std::uint64_t lines = 0;
  std::uint64_t ignored = 0;  // lines meant as entries but not taken
  std::uint64_t warned = 0;   // lines with a warning
  bool has_year = false;      // a key line was found
  std::int32_t year = kDefaultSeasonStartYear;
  std::uint64_t year_line = 0;
  FileEncoding encoding;
  bool mark_before_key = false;  // line 1's
  bool txt_ending = false;       // named season.dat.txt
  FixPreview fix;
};

// The encoding keeps the plug-in from reading the file as meant:
// reservenames.dat not UTF-8 (with or without a mark); season.dat UTF-16, no
// text, or starting with a UTF-8 mark that hides a key on line 1 (before a
// remark the mark is harmless: it only joins the remark).
bool EncodingIsWrong(const NamesFile& check);
bool EncodingIsWrong(const SeasonFile& check);
// The file starts with a UTF-8 byte-order mark, which the season plug-ins
// read as part of line 1.
bool SeasonMark(const SeasonFile& check);

// Read the file at path (UTF-8; opened by platform::OpenForReading) with its
// plug-in's own reader, handing each line to on_line in file order as it is
// read. "ANSI" text is taken to be in code_page.
NamesFile CheckNamesFile(const std::string& path,
                         const std::function<void(const NamesLine&)>& on_line,
                         const CodePage& code_page = {});
SeasonFile CheckSeasonFile(const std::string& path,
                           const std::function<void(const SeasonLine&)>& on_line,
                           const CodePage& code_page = {});

// 0 when all is as meant; 1 when something needs a look: a line meant as an
// entry is not taken, reading stops at invalid UTF-8, a line has a warning,
// the encoding is wrong, lines end in a carriage return alone, or the file is
// named ....dat.txt; 2 when the file could not be read.
int ExitStatus(const NamesFile& check);
int ExitStatus(const SeasonFile& check);

// text starts, after the season reader's white space, with the season key
// in any letter case.
bool StartsWithSeasonKey(std::string_view text);

// COUNTRY or TEAM; "" for kNone.
const char* KeywordText(ReserveKeyword keyword);

// The file names the plug-ins open, and the name Notepad gives them when
// Windows hides known endings.
inline constexpr char kNamesFileName[] = "reservenames.dat";
inline constexpr char kSeasonFileName[] = "season.dat";
inline constexpr char kTxtEnding[] = ".txt";

// The name of the file the plug-ins of kind open: kNamesFileName or
// kSeasonFileName.
const char* FileName(FileKind kind);

// The kind named by the file's name (reservenames.dat or season.dat, also with
// .txt after it, letter case ignored, any folder); false for any other name.
bool KindFromFileName(const std::string& path, FileKind* kind);
// The file's name is the kind's name with .txt after it (letter case ignored).
bool HasTxtEnding(const std::string& path, FileKind kind);

}  // namespace datcheck
