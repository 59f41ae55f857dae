// Decides what datcheck says of a settings file as a whole (its name, its
// encoding, its line ends), and words that and each line's warnings for a
// player, with the fix in one sentence. The text and the JSON output share
// these words; check.cpp finds what a line or the file holds.
#pragma once

#include <string>
#include <vector>

#include "datcheck/printable.h"
#include "datcheck/settings.h"

namespace datcheck {

// An entry's id as the file writes it, with the value in decimal beside when
// that reads otherwise: "3F1 (1009)", "14", "+14 (14)".
std::string IdShown(const NamesLine& line);

// A line's warning: its code for --json and its text.
const char* WarningCode(NamesWarning warning);
const char* WarningCode(SeasonWarning warning);
std::string WarningText(const NamesLine& line, NamesWarning warning);
std::string WarningText(const SeasonLine& line, SeasonWarning warning);

// Why a line meant as an entry is skipped all the same: its code for --json
// (in place of the reader's outcome) and its text.
const char* SlipCode(Slip slip);
std::string SlipText(const NamesLine& line);
std::string SlipText(const SeasonLine& line);

// What the file as a whole gives to say: its encoding, its name.
struct FileWarning {
  const char* code;  // "file_name", "encoding" or "line_ends"
  std::string what;  // what it is and what the plug-in makes of it
  std::string fix;   // "" for a remark that needs no fix
};

// shown_path is the file as the player named it, for the --fix command line.
// The name's warning comes first, then the encoding's, then the line ends'.
// --fix is offered only where it will succeed.
std::vector<FileWarning> FileWarnings(const NamesFile& check, const std::string& shown_path);
std::vector<FileWarning> FileWarnings(const SeasonFile& check, const std::string& shown_path);
// The warning on a file named FILE.dat.txt, whose plug-in opens only FILE.dat.
FileWarning NameWarning(FileKind kind);

// A character --fix replaced: what a player reads, the character, its code
// ("U+0141", CodePointText) and its line. The text of --fix lists the first
// kListedReplacements.
std::string ReplacedText(const Replaced& replaced);
inline constexpr std::size_t kListedReplacements = 5;

}  // namespace datcheck
