/*
 * Renders the same check results as the JSON report, but as a plain-text table for a person to
 * read. TextHeader prints the file name and column heads. TextLine prints one row per line,
 * followed by indented notes for warnings and for a stop. TextSummary, TextFileWarnings, TextFix
 * and TextPlan add the closing paragraphs. Rows and notes share one column grid: six columns for
 * the line number, eight for the byte offset, two spaces, a status padded to nine, and the detail
 * from column 25.
 */
#include "datcheck/settings_text.h"

#include <string_view>

#include "common/text.h"
#include "datcheck/game_words.h"
#include "datcheck/plan.h"
#include "datcheck/printable.h"
#include "datcheck/settings_words.h"

using hostpatch::PatchInputs;
using hostpatch::PatchSite;
using hostpatch::PatchSiteValue;

namespace datcheck {
namespace {

// Gives the reason a names line was not taken. A slip takes precedence over the outcome. Entries,
// blanks and remarks need no reason, so they give an empty string.
std::string OutcomeText(const NamesLine& line) {
  if (line.slip.slip != Slip::kNone) return SlipText(line);
  switch (line.outcome) {
    case ReserveLineOutcome::kEntry:
    case ReserveLineOutcome::kBlank:
    case ReserveLineOutcome::kRemark:
      return "";
    case ReserveLineOutcome::kTokenTooLong:
      return "first token longer than 15 characters";
    case ReserveLineOutcome::kKeywordCase:
      return "keyword in the wrong case (COUNTRY and TEAM are written in capitals)";
    case ReserveLineOutcome::kKeywordJoined:
      return "keyword run together with what follows (a space or tab must come after it)";
    case ReserveLineOutcome::kNoId:
      // TEAM numbers are read as hex and COUNTRY numbers as decimal, so the missing number is
      // named to match. Any keyword other than TEAM gets the COUNTRY text.
      return line.keyword == ReserveKeyword::kTeam ? "no hexadecimal team number after TEAM"
                                                   : "no decimal country number after COUNTRY";
    case ReserveLineOutcome::kIdOutOfRange:
      return "number does not fit in 32 bits";
    case ReserveLineOutcome::kNoQuote:
      return "no double quote (the name goes in double quotes)";
    case ReserveLineOutcome::kNoMemory:
      return "out of memory: not stored, and reading stops";
  }
  return "";
}

// Uses the same order as the JSON verdict: a mark before the key first, then a slip, then the
// kind.
std::string KindText(const SeasonLine& line) {
  if (line.mark_before_key)
    return "a UTF-8 byte-order mark before the key makes it part of the first field (save the "
           "file without one)";
  if (line.slip.slip != Slip::kNone) return SlipText(line);
  switch (line.kind) {
    case SeasonLineKind::kKeyLine:
      // A key line that was read shows just its year. A key line that was not read is shown as a
      // second key line.
      return line.read ? std::to_string(line.year)
                       : "a second key line, year " + std::to_string(line.year);
    case SeasonLineKind::kKeyJoined:
      return "key run together with what follows (a space or tab must come before the year)";
    case SeasonLineKind::kNoNumber:
      return "no year after the key";
    case SeasonLineKind::kBlank:
    case SeasonLineKind::kRemark:
      break;
  }
  return "";
}

// The status word: entries and years taken, harmless lines, and in capitals
// what needs a look.
const char* Status(bool taken, bool meant, bool read, bool blank, const char* taken_word) {
  // Checks three cases in order. Taken lines get the caller's word, "entry" or "year". Lines that
  // look meant get a word in capitals. The rest are "blank" or "remark". For example taken false,
  // meant true and read false gives "NOT READ".
  if (taken) return taken_word;
  if (meant) return read ? "IGNORED" : "NOT READ";
  return blank ? "blank" : "remark";
}

std::string Excerpt(const RawLine& raw) { return ShownText(raw) + (raw.excerpt_cut ? "..." : ""); }

// Where a row's detail starts, and each of its lines after the first.
constexpr std::size_t kDetailColumn = 25;

// "   line    byte  status   detail", the detail broken into lines that
// start under its first.
std::string Row(const RawLine& raw, std::string_view status, const std::string& detail) {
  // A number wider than its column is not cut; it pushes the rest of the row to the right. With an
  // empty detail the row ends right after the status, with no padding.
  std::string number = std::to_string(raw.number), offset = std::to_string(raw.offset);
  std::string out(number.size() < 6 ? 6 - number.size() : 0, ' ');
  out += number;
  out.append(offset.size() < 8 ? 8 - offset.size() : 0, ' ');
  out += offset + "  ";
  out += status;
  if (detail.empty()) return out + '\n';
  // 6 + 8 + 2 spaces + 9 for the status make 25, which is kDetailColumn, so later detail lines
  // start under the first. A status longer than nine gets no padding.
  out.append(status.size() < 9 ? 9 - status.size() : 0, ' ');
  return Wrapped(detail, out, std::string(kDetailColumn, ' '));
}

// A row under a line's own: what happened there, or what to look at.
std::string Note(std::string_view status, const std::string& detail) {
  // Sixteen spaces put the note's status under the row's status column.
  std::string out(16, ' ');
  out += status;
  out.append(status.size() < 9 ? 9 - status.size() : 0, ' ');
  return Wrapped(detail, out, std::string(kDetailColumn, ' '));
}

template <typename Line>
std::string Warnings(const Line& line) {
  std::string out;
  for (const auto warning : line.warnings) out += Note("WARNING", WarningText(line, warning));
  return out;
}

// What was not taken: why, then the line as it is.
std::string WhyAndExcerpt(const std::string& why, const RawLine& raw) {
  // The reason and the excerpt are joined by " | ". Without a reason only the excerpt is shown.
  return (why.empty() ? "" : why + " | ") + Excerpt(raw);
}

}  // namespace

std::string TextHeader(const std::string& shown_name, FileKind kind, bool txt_ending) {
  // Kept on one line: the path is never broken, and what follows it is short.
  std::string out =
      shown_name + (kind == FileKind::kNames ? ": reserve-team names\n" : ": season settings\n");
  // For a file with the .txt ending, the name warning is printed above the table. The table then
  // shows what the plug-in would make of the file under its proper name.
  if (txt_ending) {
    const FileWarning name = NameWarning(kind);
    out += Wrapped(name.what, "", "") + Wrapped("To fix: " + name.fix, "", "") +
           "What the plug-in would make of it under that name:\n";
  }
  return out + "  line    byte  status   what the plug-in makes of it\n";
}

std::string TextLine(const NamesLine& line) {
  std::string detail;
  // A taken line shows the keyword, the id as IdShown gives it, and the name in quotes. Any other
  // line shows why it was not taken, then its raw text.
  if (line.taken) {
    detail = std::string(KeywordText(line.keyword)) + " " + Printable(IdShown(line)) + " \"" +
             Printable(common::Utf16ToUtf8(line.name)) + "\"";
  } else {
    detail = WhyAndExcerpt(OutcomeText(line), line.raw);
  }
  // Where reading stops before anything of the line was read, the line is
  // neither blank nor a remark.
  const bool unread = line.stopped && line.stop_offset == line.raw.offset;
  // read is passed as true for names lines, so a line that looks meant but was not taken comes out
  // as IGNORED. The exception is a line that reading stopped before, which shows NOT READ.
  std::string out = Row(line.raw,
                        unread ? "NOT READ"
                               : Status(line.taken, line.meant, true,
                                        line.outcome == ReserveLineOutcome::kBlank, "entry"),
                        detail);
  out += Warnings(line);
  // The stop note comes after any warnings on the same line.
  if (line.stopped)
    out += Note("STOPPED", "not valid UTF-8 from byte " + std::to_string(line.stop_offset) +
                               ": the plug-in reads nothing from there on");
  return out;
}

std::string TextLine(const SeasonLine& line, std::uint64_t year_line) {
  std::string why = KindText(line);
  if (line.meant && !line.read)
    why = "after the key line (line " + std::to_string(year_line) + "): " + why;
  return Row(line.raw,
             Status(line.taken, line.meant, line.read, line.kind == SeasonLineKind::kBlank, "year"),
             WhyAndExcerpt(why, line.raw)) +
         Warnings(line);
}

namespace {

// The parts both summaries share: no lines, lines meant but not taken, lines
// with warnings.
template <typename File>
std::string Summary(const File& check, const std::string& what) {
  // An empty file's summary starts with "No lines. ".
  std::string out(check.lines == 0 ? "No lines. " : "");
  out += what;
  // A count of 1 takes the singular sentence; any other count takes the plural.
  if (check.ignored != 0) {
    out += ' ';
    out += std::to_string(check.ignored);
    out += check.ignored == 1 ? " line looks meant as an entry but is not taken."
                              : " lines look meant as entries but are not taken.";
  }
  if (check.warned != 0) {
    out += ' ';
    out += std::to_string(check.warned);
    out += check.warned == 1 ? " line has a warning." : " lines have warnings.";
  }
  return out;
}

}  // namespace

std::string TextSummary(const NamesFile& check) {
  std::string out =
      Summary(check, Plural(check.country_entries, "country entry", "country entries") + ", " +
                         Plural(check.team_entries, "team entry", "team entries") + ".");
  // Only names files can stop early, at invalid UTF-8.
  if (check.stopped)
    out += " Reading stops at byte " + std::to_string(check.stop_offset) + " (invalid UTF-8).";
  return out + "\n";
}

std::string TextSummary(const SeasonFile& check) {
  // Without a key line, the summary names the default year the season plug-ins fall back to.
  const std::string what =
      check.has_year
          ? "Season start year " + std::to_string(check.year) + ", from line " +
                std::to_string(check.year_line) + "."
          : "No key line: the season plug-ins use " + std::to_string(kDefaultSeasonStartYear) + ".";
  return Summary(check, what) + "\n";
}

std::string TextFileWarnings(const std::vector<FileWarning>& warnings,
                             const std::string& shown_name) {
  // The shown name is handed to Wrapped as text to keep whole, just as the header keeps the path
  // on one line.
  const std::string whole[] = {shown_name};
  std::string out;
  for (const FileWarning& v : warnings) {
    // The file_name warning is skipped here because TextHeader prints it for a file with the .txt
    // ending.
    if (std::string_view(v.code) == "file_name") continue;
    out += Wrapped(v.what, "", "", whole);
    if (!v.fix.empty()) out += Wrapped("To fix: " + v.fix, "", "", whole);
  }
  return out;
}

std::string TextFix(const std::string& shown_name, const FixResult& fix) {
  const std::string whole[] = {shown_name};
  // Every outcome except kFixed gives one "Nothing to fix" sentence. A binary file is one --fix
  // cannot change; any other file names the encoding its plug-in reads.
  if (fix.outcome != FixOutcome::kFixed)
    return Wrapped("Nothing to fix: " + shown_name +
                       (fix.from.encoding == Encoding::kBinary
                            ? std::string(" is not text, which --fix cannot change.")
                            : std::string(" is saved as ") + EncodingName(fix.from) +
                                  ", which its plug-in reads."),
                   "", "", whole) +
           "\n";
  // Each change found becomes one clause. The clauses are joined with "; " after "Fixed: <name>:
  // ".
  std::vector<std::string> changes;
  if (fix.to != fix.from.encoding)
    changes.push_back("now " + EncodingName(fix.to, fix.code_page) + " (was " +
                      EncodingName(fix.from) + ")");
  // The removed mark is not listed for a file that was kUtf8Mark, where the mark belongs to the
  // encoding named in the change above.
  if (fix.mark_removed && fix.from.encoding != Encoding::kUtf8Mark)
    changes.push_back("its byte-order mark removed");
  if (fix.line_ends != 0)
    changes.push_back(std::to_string(fix.line_ends) +
                      (fix.line_ends == 1 ? " line end of a carriage return alone"
                                          : " line ends of a carriage return alone") +
                      " now CR LF");
  if (fix.invisible_removed != 0)
    changes.push_back(std::to_string(fix.invisible_removed) +
                      (fix.invisible_removed == 1 ? " character" : " characters") +
                      " an editor does not show taken from the start of a line");
  if (!fix.replaced.empty()) {
    std::string list;
    // At most kListedReplacements characters are named, and the rest are only counted. With a
    // limit of 5 and 7 replaced, five are listed, then "and 2 more".
    for (std::size_t i = 0; i < fix.replaced.size() && i < kListedReplacements; ++i)
      list += (i == 0 ? "" : ", ") + ReplacedText(fix.replaced[i]);
    if (fix.replaced.size() > kListedReplacements)
      list += " and " + std::to_string(fix.replaced.size() - kListedReplacements) + " more";
    changes.push_back(std::to_string(fix.replaced.size()) +
                      (fix.replaced.size() == 1 ? " character" : " characters") +
                      " not in code page " + CodePageName(fix.code_page) + " now \"" +
                      kReplacementByte + "\", in text the season plug-ins ignore: " + list);
  }
  std::string out = "Fixed: " + shown_name + ": ";
  for (std::size_t i = 0; i < changes.size(); ++i) out += (i == 0 ? "" : "; ") + changes[i];
  return Wrapped(out + "; the original is " + Printable(fix.original) + ".", "", "", whole) + "\n";
}

// Gives the plan in readable form. For each season table it shows the plug-in, the host, the
// number of writes and, where it applies, the start-date message, then one row per patch site.
std::string TextPlan(std::int32_t year) {
  const PatchInputs inputs{year, {}};
  std::string out = "\nWhat the season plug-ins write for " + std::to_string(year) + ":\n";
  for (const SeasonTable& t : kSeasonTables) {
    out += std::string(t.plugin) + ".dll in " + t.host + ": " + std::to_string(t.sites.size()) +
           (t.sites.size() == 1 ? " write" : " writes");
    if (t.after_start_date) out += ", after the message \"" + StartDateText(year) + "\"";
    out += "\n";
    for (const PatchSite& site : t.sites) {
      const std::uint32_t value = PatchSiteValue(site, inputs);
      std::string row = "  " + common::Hex8(site.address) + "  " + std::to_string(site.width) +
                        " bytes  " + std::to_string(static_cast<std::int32_t>(value));
      // The decimal value is padded to column 36 so the hex values line up. A row that is already
      // longer gets no padding.
      row.append(row.size() < 36 ? 36 - row.size() : 0, ' ');
      out += row + common::Hex8(value) + "\n";
    }
  }
  return out;
}

}  // namespace datcheck
