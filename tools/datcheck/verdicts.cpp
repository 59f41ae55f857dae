/*
 * Builds datcheck's messages. It gives a short code and a sentence for each warning on a line of a
 * names or season file. It also builds file-level verdicts, each holding a code, what is wrong
 * together with what the plug-ins make of it, and a remedy. FileVerdicts first adds a file-name
 * verdict when the name ends in the txt ending, then an encoding verdict chosen from the detected
 * encoding. The unnamed-namespace helpers compose the parts: encoding wording, Notepad names, what
 * the plug-ins take from the file, and the --fix command. Names files are steered to UTF-8, season
 * files to "ANSI".
 */
#include "verdicts.h"

#include "common/text.h"
#include "printable.h"

namespace datcheck {
namespace {

// Text of the file between quotes, control bytes and stray bytes escaped.
std::string Quoted(const std::string& bytes) {
  std::string out(1, '"');
  out += Printable(bytes);
  return out + '"';
}

// Picks the word by count, so Plural(1, "entry", "entries") gives "1 entry" and Plural(0, ...)
// gives "0 entries".
std::string Plural(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The command that fixes the file, quoted for cmd.exe and the shells when
// the path has a space in it.
std::string FixCommand(const std::string& shown_path) {
  // Only a space triggers quoting: "my files/a.dat" becomes datcheck --fix "my files/a.dat", while
  // a path without a space is passed as is.
  const bool quote = shown_path.find(' ') != std::string::npos;
  return "datcheck --fix " + (quote ? "\"" + shown_path + "\"" : shown_path);
}

// How Notepad names an encoding in its Save As box, where it has a name.
std::string InNotepad(const FileEncoding& e) {
  switch (e.encoding) {
    case Encoding::kUtf16Le:
      // UTF-16 without a byte-order mark has no Notepad name, so it gets no suffix.
      return e.mark ? " (\"Unicode\" or \"UTF-16 LE\" in Notepad)" : "";
    case Encoding::kUtf16Be:
      return e.mark ? " (\"Unicode big endian\" or \"UTF-16 BE\" in Notepad)" : "";
    case Encoding::kWindows1252:
      return " (\"ANSI\" in Notepad)";
    case Encoding::kUtf8Mark:
      return " (\"UTF-8 with BOM\" in Notepad)";
    // These encodings have no Notepad name here and fall through to the empty suffix.
    case Encoding::kUtf8:
    case Encoding::kMixed:
    case Encoding::kBinary:
      break;
  }
  return "";
}

std::string SavedAs(const FileEncoding& e) {
  // The byte-order mark is spelled out only for the two UTF-16 encodings.
  const bool utf16 = e.encoding == Encoding::kUtf16Le || e.encoding == Encoding::kUtf16Be;
  std::string out = std::string("Saved as ") + EncodingName(e.encoding);
  if (utf16) out += e.mark ? " with a byte-order mark" : " without a byte-order mark";
  return out + InNotepad(e);
}

// What reserve_names.dll makes of a file it cannot read as meant.
std::string NamesTaken(const NamesFile& check) {
  // Country and team entries together are what the plug-in read before stopping, or in all if it
  // did not stop.
  const std::uint64_t entries = check.country_entries + check.team_entries;
  if (entries == 0) return "reserve_names.dll takes no entries from it";
  // Not stopped means every line was read but under the wrong encoding, so the count is given with
  // a doubt on its meaning.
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

std::string SeasonTaken(const SeasonFile& check) {
  // Without a year the plug-ins fall back to kDefaultSeasonStartYear, which the sentence names.
  return check.has_year
             ? "they take the year " + std::to_string(check.year) + " from line " +
                   std::to_string(check.year_line)
             : "they find no key line in it and use " + std::to_string(kDefaultSeasonStartYear);
}

FileVerdict TxtEnding(FileKind kind) {
  // The kind picks the expected name, and the verdict tells the user the file carries the extra
  // txt ending on top of it.
  const std::string name = kind == FileKind::kNames ? kNamesFileName : kSeasonFileName;
  return {"file_name",
          "Named " + name + kTxtEnding + ": the plug-ins open only " + name +
              " (Windows may be hiding the \"" + kTxtEnding + "\" at the end of the name).",
          "rename the file to " + name +
              " (in Explorer, View > File name extensions shows whole names)."};
}

}  // namespace

std::string IdShown(const NamesLine& line) {
  const std::string value = std::to_string(line.id);
  if (line.id_text.empty()) return value;
  // Shows the id as typed and adds the decimal value only when the two differ. Example: id_text
  // "0A" with id 10 gives "0A (10)", "10" gives "10", and an empty id_text gives the decimal
  // alone.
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
  }
  // Reached only for a value that no case names.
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
      // Leading blanks are dropped so the quote starts at the byte that ended the number. The "not
      // ..." part joins id_text and after_id as written to show what the user meant.
      return "the number ends before " +
             Quoted(line.after_id.substr(line.after_id.find_first_not_of(" \t\v\f\r"))) +
             ": this line is for " + keyword + " " + IdShown(line) + ", not " +
             Printable(line.id_text + line.after_id) +
             (team ? " (team numbers are hexadecimal: 0-9 and A-F)" : "");
    case NamesWarning::kCountryOutOfRange:
      // The range is stated with IdShown, so an out-of-range value shows both as typed and as
      // read.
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
      // A TEAM line names one reserve team; the other keyword carries a pattern for all reserve
      // teams of a country.
      return team ? "the name is empty: this reserve team gets no name"
                  : "the pattern is empty: the reserve teams of this country get no name";
  }
  return "";
}

std::string WarningText(const SeasonLine& line, SeasonWarning warning) {
  switch (warning) {
    case SeasonWarning::kImplausibleYear:
      // The year is still taken as read, so this is a warning, not a refusal.
      return std::to_string(line.year) + " is not a calendar year from " +
             std::to_string(kFirstPlausibleYear) + " to " + std::to_string(kLastPlausibleYear) +
             ", yet the season plug-ins take it";
    case SeasonWarning::kTextAfterYear:
      return "the year ends before " + Quoted(line.after_year) + ": the season plug-ins read " +
             std::to_string(line.year) + ", not " + Printable(line.year_text + line.after_year);
  }
  return "";
}

std::vector<FileVerdict> FileVerdicts(const NamesFile& check, const std::string& shown_path) {
  std::vector<FileVerdict> out;
  // The file-name verdict, when present, always comes before the encoding verdict.
  if (check.txt_ending) out.push_back(TxtEnding(FileKind::kNames));
  const FileEncoding& e = check.encoding;
  const std::string save =
      "in Notepad, File > Save As, Encoding \"UTF-8\", Save; or run: " + FixCommand(shown_path);
  switch (e.encoding) {
    // Names files in UTF-8, with or without a mark, get no encoding verdict.
    case Encoding::kUtf8:
    case Encoding::kUtf8Mark:
      break;
    case Encoding::kUtf16Le:
    case Encoding::kUtf16Be:
    case Encoding::kWindows1252:
      out.push_back({"encoding", SavedAs(e) + ", not UTF-8: " + NamesTaken(check) + ".", save});
      break;
    // No --fix is offered for mixed files, as the remedy text itself explains.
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
                     "Not text in any encoding: it holds bytes that are not UTF-8 and bytes no "
                     "text has (NUL or other control codes); " +
                         NamesTaken(check) + ".",
                     "remove the stray bytes, or start again from the sample reservenames.dat of "
                     "the package."});
      break;
  }
  return out;
}

std::vector<FileVerdict> FileVerdicts(const SeasonFile& check, const std::string& shown_path) {
  std::vector<FileVerdict> out;
  if (check.txt_ending) out.push_back(TxtEnding(FileKind::kSeason));
  const FileEncoding& e = check.encoding;
  // Season files are steered to "ANSI", unlike names files, which are steered to UTF-8.
  const std::string save =
      "in Notepad, File > Save As, Encoding \"ANSI\", Save; or run: " + FixCommand(shown_path);
  // UTF-16 always yields a verdict, since the plug-ins read single-byte text.
  if (e.encoding == Encoding::kUtf16Le || e.encoding == Encoding::kUtf16Be) {
    out.push_back(
        {"encoding",
         SavedAs(e) + ": the season plug-ins read single-byte text, so " + SeasonTaken(check) + ".",
         save});
  } else if (e.encoding == Encoding::kUtf8Mark && check.mark_before_key) {
    out.push_back({"encoding",
                   SavedAs(e) + ": the mark hides the key on line 1 from the season plug-ins, so " +
                       SeasonTaken(check) + ".",
                   save});
  } else if (e.encoding == Encoding::kUtf8Mark) {
    // Otherwise the mark is reported as harmless, with an empty remedy. Plain UTF-8, "ANSI", mixed
    // and binary season files get no encoding verdict.
    out.push_back({"encoding",
                   SavedAs(e) + ": harmless here, as line 1 is no key line; " +
                       FixCommand(shown_path) + " removes the mark.",
                   ""});
  }
  return out;
}

}  // namespace datcheck
