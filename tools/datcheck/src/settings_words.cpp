/*
 * Supplies the wording behind both reports. This covers codes and plain sentences for line
 * warnings and slips, and the file-level warnings, each with a code, a description and advice on
 * how to fix it. FileWarnings is the one place that decides which file warnings apply, using the
 * file's encoding, its line ends and a .txt ending. Advice comes from FixAdvice, which offers the
 * hand edit and, unless the fix preview says --fix would refuse, the exact datcheck command to
 * run.
 */
#include "datcheck/settings_words.h"

#include "common/text.h"
#include "datcheck/fix.h"
#include "datcheck/printable.h"
#include "reserve_names/reserve_name_hooks.h"

namespace datcheck {
namespace {

// Text of the file between quotes, control bytes and stray bytes escaped.
std::string Quoted(const std::string& bytes) {
  std::string out(1, '"');
  out += Printable(bytes);
  return out + '"';
}

// The command that fixes the file.
std::string FixCommand(const std::string& shown_path, const FixPreview& fix) {
  // --codepage appears in the command only when one was given, that is, when the option is not 0.
  return "datcheck --fix " +
         (fix.code_page_option == 0 ? ""
                                    : "--codepage " + std::to_string(fix.code_page_option) + " ") +
         CommandPath(shown_path);
}

// How Notepad names an encoding in its Save As box, where it has a name.
std::string InNotepad(const FileEncoding& e) {
  // UTF-16 gets a Notepad name only when it has a byte-order mark. Plain UTF-8, ANSI, mixed and
  // binary get none.
  switch (e.encoding) {
    case Encoding::kUtf16Le:
      return e.mark ? " (\"Unicode\" or \"UTF-16 LE\" in Notepad)" : "";
    case Encoding::kUtf16Be:
      return e.mark ? " (\"Unicode big endian\" or \"UTF-16 BE\" in Notepad)" : "";
    case Encoding::kUtf8Mark:
      return " (\"UTF-8 with BOM\" in Notepad)";
    case Encoding::kUtf8:
    case Encoding::kAnsi:  // its name says "ANSI"
    case Encoding::kMixed:
    case Encoding::kBinary:
      break;
  }
  return "";
}

std::string SavedAs(const FileEncoding& e) {
  const bool utf16 = e.encoding == Encoding::kUtf16Le || e.encoding == Encoding::kUtf16Be;
  std::string out = "Saved as " + EncodingName(e);
  // Only UTF-16 states whether a byte-order mark is present.
  if (utf16) out += e.mark ? " with a byte-order mark" : " without a byte-order mark";
  return out + InNotepad(e);
}

// "A" (line 1), "B" (line 3)
std::string PreviewText(const std::vector<NamePreview>& preview) {
  std::string out;
  for (const NamePreview& p : preview)
    out += (out.empty() ? "" : ", ") + Quoted(p.name) + " (line " + std::to_string(p.line) + ")";
  return out;
}

// What reserve_names.dll makes of a file it cannot read as meant.
std::string NamesTaken(const NamesFile& check) {
  // Covers three cases: no entries at all, entries from a file read to its end, or entries up to
  // the point where reading stopped.
  const std::uint64_t entries = check.country_entries + check.team_entries;
  if (entries == 0) return "reserve_names.dll takes no entries from it";
  if (!check.stopped)
    return "reserve_names.dll takes " + Plural(entries, "entry", "entries") +
           " from it, likely not the ones meant";
  std::string out = "reserve_names.dll stops reading at line " + std::to_string(check.stop_line) +
                    ", byte " + std::to_string(check.stop_offset) + ": only the " +
                    Plural(entries, "entry", "entries") + " before it " +
                    (entries == 1 ? "counts" : "count");
  const std::uint64_t after =
      check.encoding.lines > check.stop_line ? check.encoding.lines - check.stop_line : 0;
  if (after == 1) out += ", and the line after it is lost";
  if (after > 1) out += ", and the " + std::to_string(after) + " lines after it are lost";
  return out;
}

// The warning on a names file in UTF-16 or "ANSI": what it is, what the
// plug-in takes, and for "ANSI" the first names as --fix would write them in
// its code page, for the player to check (a code page is a guess from the
// system, or the one --codepage named).
std::string NotUtf8(const NamesFile& check) {
  const FileEncoding& e = check.encoding;
  const std::string code_page = "code page " + CodePageName(e.code_page);
  std::string out;
  // The plain "Saved as" lead is used unless the file is ANSI and its code page is in doubt. A
  // doubt that it only looks like another code page is also dropped when --codepage named one.
  if (e.encoding != Encoding::kAnsi || e.doubt == AnsiDoubt::kNone ||
      (e.doubt == AnsiDoubt::kLooksLikeAnother && (check.fix.code_page_option != 0)))
    out = SavedAs(e) + ", not UTF-8";
  else if (e.doubt == AnsiDoubt::kInvalid)
    out = "Not UTF-8, and line " + std::to_string(e.doubt_line) + " is no text in " + code_page;
  else
    out = "Not UTF-8, and maybe not in " + code_page + " either";
  out += ": " + NamesTaken(check) + ".";
  // The preview is called what --fix would write when the code page is not in doubt or was given
  // with --codepage. Otherwise it is only a reading in that code page.
  if (!check.preview.empty())
    out += std::string(e.doubt == AnsiDoubt::kNone || (check.fix.code_page_option != 0)
                           ? " Its first names, as --fix would write them: "
                           : " Its first names in that code page: ") +
           PreviewText(check.preview) + ".";
  return out;
}

// Gives the ending shared by the season warnings: the year the plug-ins take instead.
std::string SeasonTaken(const SeasonFile& check) {
  return check.has_year
             ? "they take the year " + std::to_string(check.year) + " from line " +
                   std::to_string(check.year_line)
             : "they find no key line in it and use " + std::to_string(kDefaultSeasonStartYear);
}

// The fix of a file's warning: the way by hand, and --fix where it will
// succeed; where it will not, why.
std::string FixAdvice(const std::string& by_hand, const FixPreview& fix,
                      const std::string& shown_path) {
  // When --fix would refuse, the advice is the hand edit, or a general one if there is none,
  // followed by the reason for the refusal.
  if (!fix.refused.empty())
    return (by_hand.empty() ? std::string("correct it by hand") : by_hand) +
           " (datcheck --fix cannot: " + fix.refused + ")";
  std::string command = FixCommand(shown_path, fix);
  // An original copy already in the way blocks --fix, so the advice says to move it first.
  if (fix.original_in_the_way)
    return (by_hand.empty() ? "" : by_hand + "; or ") + "move " + shown_path + kOriginalEnding +
           " away, then run " + command;
  return by_hand.empty() ? "run " + command : by_hand + "; or run: " + command;
}

std::string LineEndsAdvice(const FixPreview& fix, const std::string& shown_path) {
  // The hand edit is offered only when --fix would refuse. Otherwise the advice is just the
  // command.
  return FixAdvice(fix.refused.empty() ? ""
                                       : "save it with Windows (CR LF) line ends in an editor "
                                         "that offers them",
                   fix, shown_path);
}

// A file with line ends of a carriage return alone, and how many lines the
// plug-ins make of the lines an editor shows.
std::string LinesRunTogether(const FileEncoding& e) {
  // The singular form is used when exactly one lone carriage return was found.
  return std::string(e.lone_carriage_returns == 1 ? "A line ends" : "Lines end") +
         " in a carriage return (CR) alone, as classic Mac OS and some editors and download tools "
         "write them: the plug-ins end a line only at a line feed (LF)";
}

std::string LinesAsRead(const FileEncoding& e) {
  // Each lone CR joins two lines that an editor shows as separate. So 3 lines with 2 lone CRs read
  // as "the file's 5 lines as 3".
  return "the file's " + std::to_string(e.lines + e.lone_carriage_returns) + " lines as " +
         std::to_string(e.lines);
}

}  // namespace

// Shows the id as written, with its value added when the two differ. A team written 1A gives "1A
// (26)", a country written 007 gives "007 (7)", and a country written 7 gives just "7". With no
// written text, only the value is shown.
std::string IdShown(const NamesLine& line) {
  const std::string value = std::to_string(line.id);
  if (line.id_text.empty()) return value;
  return line.id_text == value ? line.id_text : line.id_text + " (" + value + ")";
}

const char* WarningCode(NamesWarning warning) {
  switch (warning) {
    case NamesWarning::kTextAfterId:
      return "text_after_id";
    case NamesWarning::kCountryOutOfRange:
      return "country_out_of_range";
    case NamesWarning::kSameId:
      return "same_id";
    case NamesWarning::kQuoteAfterName:
      return "quote_after_name";
    case NamesWarning::kEmptyName:
      return "empty_name";
    case NamesWarning::kNameCut:
      return "name_cut";
    case NamesWarning::kClubNameLost:
      return "club_name_lost";
    case NamesWarning::kLinesRunTogether:
      return "lines_run_together";
  }
  return "";
}

const char* WarningCode(SeasonWarning warning) {
  switch (warning) {
    case SeasonWarning::kImplausibleYear:
      return "implausible_year";
    case SeasonWarning::kTextAfterYear:
      return "text_after_year";
  }
  return "";
}

std::string WarningText(const NamesLine& line, NamesWarning warning) {
  const std::string keyword = KeywordText(line.keyword);
  const bool team = line.keyword == ReserveKeyword::kTeam;
  switch (warning) {
    case NamesWarning::kTextAfterId:
      // Leading whitespace is dropped from the text after the number, so the quote starts at the
      // first character that ended the number.
      return "the number ends before " +
             Quoted(line.after_id.substr(line.after_id.find_first_not_of(" \t\v\f\r"))) +
             ": this line is for " + keyword + " " + IdShown(line) + ", not " +
             Printable(line.id_text + line.after_id) +
             (team ? " (team numbers are hexadecimal: 0-9 and A-F)" : "");
    case NamesWarning::kCountryOutOfRange:
      return "the game's country numbers run from 0 to 255 and are compared whole: COUNTRY " +
             IdShown(line) + " matches no country";
    case NamesWarning::kSameId:
      return keyword + " " + std::to_string(line.id) + " is already on line " +
             std::to_string(line.same_id_line) +
             ": the plug-in uses that one, so this line is never used";
    case NamesWarning::kQuoteAfterName:
      return "more than two double quotes: the name runs from the first to the last, as shown; "
             "put remarks on lines of their own";
    case NamesWarning::kEmptyName:
      return team ? "the name is empty: this reserve team gets no name"
                  : "the pattern is empty: the reserve teams of this country get no name";
    case NamesWarning::kNameCut:
      // When the raw line is longer than kHeadBytes, the character count comes from only part of
      // the line, so it is given as "at least".
      return std::string(team ? "the name has " : "the pattern has ") +
             (line.raw.length > kHeadBytes ? "at least " : "") +
             std::to_string(line.written_characters) +
             " characters, and the plug-in keeps only the first " +
             std::to_string(line.kept_characters) + ": the rest is lost";
    case NamesWarning::kClubNameLost: {
      // Formats the pattern with an empty club name into a fixed buffer of kReserveNameCapacity
      // units. This shows the one name every club of that country gets.
      char16_t name[kReserveNameCapacity];
      FormatReserveName(name, kReserveNameCapacity, line.name.c_str(), u"");
      // The %s here is plain text in the sentence, naming the club-name placeholder. Nothing is
      // substituted into it.
      return "the %s lies past the first " + std::to_string(line.kept_characters) +
             " characters of the pattern, which are all the plug-in keeps: every club of "
             "country " +
             std::to_string(line.id) + " gets the same reserve-team name, " +
             Quoted(common::Utf16ToUtf8(name)) + ", and the club's name is lost";
    }
    case NamesWarning::kLinesRunTogether:
      return "this line holds line ends of a carriage return (CR) alone, which end no line for "
             "the plug-in: it reads the lines an editor shows here as one, and the name runs "
             "from their first double quote to their last";
  }
  return "";
}

std::string WarningText(const SeasonLine& line, SeasonWarning warning) {
  switch (warning) {
    case SeasonWarning::kImplausibleYear:
      // The year is still taken when it falls outside this range; this only warns about it.
      return std::to_string(line.year) + " is not a calendar year from " +
             std::to_string(kFirstSeasonYear) + " to " + std::to_string(kLastSeasonYear) +
             ", yet the season plug-ins take it";
    case SeasonWarning::kTextAfterYear:
      return "the year ends before " + Quoted(line.after_year) + ": the season plug-ins read " +
             std::to_string(line.year) + ", not " + Printable(line.year_text + line.after_year);
  }
  return "";
}

const char* SlipCode(Slip slip) {
  switch (slip) {
    case Slip::kInvisible:
      return "invisible_character";
    case Slip::kNearKeyword:
      return "not_a_keyword";
    case Slip::kNearKey:
      return "not_the_key";
    case Slip::kOtherFile:
      return "other_file";
    case Slip::kNone:
      break;
  }
  return "";
}

namespace {

// Shared wording for an invisible character in front of the keyword or the key.
std::string InvisibleText(const LineSlip& slip, const char* what) {
  return InvisibleName(slip.character) + " at byte " + std::to_string(slip.offset) +
         " stands before the " + what +
         ": an editor does not show it, and the plug-in takes "
         "the line for a remark";
}

}  // namespace

std::string SlipText(const NamesLine& line) {
  switch (line.slip.slip) {
    case Slip::kInvisible:
      return InvisibleText(line.slip, "keyword");
    case Slip::kNearKeyword:
      return Printable(line.slip.written) +
             " is no keyword of the plug-in (COUNTRY and TEAM, in capitals): it skips this line";
    case Slip::kOtherFile:
    case Slip::kNearKey:
      // A season-file line found in the names file is skipped, whether it is a near miss of the
      // key or a line from the other file.
      return std::string("a line of season.dat: the season start year goes in plugins\\") +
             kSeasonFileName + ", and reserve_names.dll skips it here";
    case Slip::kNone:
      break;
  }
  return "";
}

std::string SlipText(const SeasonLine& line) {
  // year_used is the year the plug-ins end up with, in spite of this line.
  const std::string year = std::to_string(line.year_used);
  switch (line.slip.slip) {
    case Slip::kInvisible:
      return InvisibleText(line.slip, "key") + "; they use " + year;
    case Slip::kNearKey:
      return Printable(line.slip.written) + " is not the key " + kSeasonStartYearKey +
             ": the season plug-ins skip this line and use " + year;
    case Slip::kOtherFile:
      return std::string("a line of reservenames.dat: reserve-team names go in plugins\\") +
             kNamesFileName + ", and the season plug-ins skip it here";
    case Slip::kNearKeyword:
    case Slip::kNone:
      break;
  }
  return "";
}

// UTF-8, with or without a mark, raises no encoding warning. UTF-16 and ANSI share one warning
// built by NotUtf8. Mixed and binary files get fixed advice that does not run --fix. A line_ends
// warning is added separately from the encoding check.
std::vector<FileWarning> FileWarnings(const NamesFile& check, const std::string& shown_path) {
  std::vector<FileWarning> out;
  // The .txt name warning always comes first in the list.
  if (check.txt_ending) out.push_back(NameWarning(FileKind::kNames));
  const FileEncoding& e = check.encoding;
  switch (e.encoding) {
    case Encoding::kUtf8:
    case Encoding::kUtf8Mark:
      break;
    case Encoding::kUtf16Le:
    case Encoding::kUtf16Be:
    case Encoding::kAnsi:
      out.push_back({"encoding", NotUtf8(check),
                     FixAdvice("in Notepad, File > Save As, Encoding \"UTF-8\", Save", check.fix,
                               shown_path)});
      break;
    case Encoding::kMixed:
      out.push_back({"encoding",
                     "Part UTF-8, part another encoding (as when a UTF-8 file is saved again as "
                     "\"ANSI\"): " +
                         NamesTaken(check) + ".",
                     "retype the characters that show wrong in Notepad and save with Encoding "
                     "\"UTF-8\" (--fix cannot tell which part is in which encoding)."});
      break;
    case Encoding::kBinary:
      out.push_back({"encoding",
                     "Not text: it holds bytes no text has (NUL or other control codes), as a "
                     "file cut short by a crash while saving does; " +
                         NamesTaken(check) + ".",
                     "remove the stray bytes, or start again from the sample reservenames.dat of "
                     "the package."});
      break;
  }
  if (e.lone_carriage_returns != 0) {
    // With no entries, the sentence says so rather than calling them the wrong ones.
    const std::uint64_t entries = check.country_entries + check.team_entries;
    out.push_back(
        {"line_ends",
         LinesRunTogether(e) + ", so reserve_names.dll reads " + LinesAsRead(e) + " and takes " +
             (entries == 0 ? std::string("no entries from it")
                           : Plural(entries, "entry", "entries") + " from it, not the ones meant") +
             ".",
         LineEndsAdvice(check.fix, shown_path)});
  }
  return out;
}

// A season file gets at most one encoding warning, the first that applies of UTF-16, binary, or a
// UTF-8 mark in front of the key. A line_ends warning is added on top when lone carriage returns
// occur.
std::vector<FileWarning> FileWarnings(const SeasonFile& check, const std::string& shown_path) {
  std::vector<FileWarning> out;
  if (check.txt_ending) out.push_back(NameWarning(FileKind::kSeason));
  const FileEncoding& e = check.encoding;
  const char* const in_notepad = "in Notepad, File > Save As, Encoding \"ANSI\", Save";
  if (e.encoding == Encoding::kUtf16Le || e.encoding == Encoding::kUtf16Be) {
    out.push_back(
        {"encoding",
         SavedAs(e) + ": the season plug-ins read single-byte text, so " + SeasonTaken(check) + ".",
         FixAdvice(in_notepad, check.fix, shown_path)});
  } else if (e.encoding == Encoding::kBinary) {
    out.push_back({"encoding",
                   "Not text: it holds bytes no text has (NUL or other control codes), as a file "
                   "cut short by a crash while saving does; " +
                       SeasonTaken(check) + ".",
                   "start again from the sample season.dat of the package, or write the one "
                   "line SEASON_START_YEAR and the year in Notepad."});
  } else if (SeasonMark(check) && check.mark_before_key) {
    // Notepad would take a file that is not all UTF-8 after its mark for
    // UTF-8 and garble the rest when it saves it as "ANSI".
    const bool utf8 = e.encoding == Encoding::kUtf8Mark;
    // A file that is UTF-8 with a mark gets the Notepad ANSI advice. A file where only the mark is
    // UTF-8 gets just --fix or a hand correction.
    const std::string lead =
        utf8 ? SavedAs(e)
             : std::string("Starts with a UTF-8 byte-order mark, though the rest is not UTF-8");
    const std::string what = ": the mark hides the key on line 1 from the season plug-ins, so " +
                             SeasonTaken(check) + ".";
    out.push_back(
        {"encoding", lead + what, FixAdvice(utf8 ? in_notepad : "", check.fix, shown_path)});
  }
  if (e.lone_carriage_returns != 0)
    out.push_back({"line_ends",
                   LinesRunTogether(e) + ", so the season plug-ins read " + LinesAsRead(e) + ": " +
                       SeasonTaken(check) + ".",
                   LineEndsAdvice(check.fix, shown_path)});
  return out;
}

std::string ReplacedText(const Replaced& replaced) {
  std::u16string units;
  // A code point above U+FFFF is first split into a UTF-16 surrogate pair. For U+1F600, c =
  // 0xF600, the high unit is 0xD800 + 0x3D = 0xD83D, and the low unit is 0xDC00 + 0x200 = 0xDE00.
  if (replaced.character > 0xFFFF) {
    const char32_t c = replaced.character - 0x10000;
    units = {static_cast<char16_t>(0xD800 + (c >> 10)),
             static_cast<char16_t>(0xDC00 + (c & 0x3FF))};
  } else {
    units = {static_cast<char16_t>(replaced.character)};
  }
  return Printable(common::Utf16ToUtf8(units)) + " (" + CodePointText(replaced.character) +
         ") on line " + std::to_string(replaced.line);
}

// Builds the file-name warning for either kind: the name with the .txt ending that the plug-ins do
// not open, with renaming as the fix.
FileWarning NameWarning(FileKind kind) {
  const std::string name = kind == FileKind::kNames ? kNamesFileName : kSeasonFileName;
  return {"file_name",
          "Named " + name + kTxtEnding + ": the plug-ins open only " + name +
              " (Windows may be hiding the \"" + kTxtEnding + "\" at the end of the name).",
          "rename the file to " + name +
              " (in Explorer, View > File name extensions shows whole names)."};
}

}  // namespace datcheck
