/*
 * Builds the JSON report of one checked file by joining strings, with no JSON library tree in
 * between. A report is made by calling JsonHead, which opens the top object and its "lines" array,
 * then JsonLine for each line, then JsonTail, which closes that array and adds the file's totals,
 * then JsonFix if a fix was tried, and last JsonEnd, which closes the top object. None of these
 * functions writes the commas between line objects. Each piece counts on the one before it to have
 * left the text open at the right place.
 */
#include "datcheck/settings_json.h"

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

using common::JsonString;

// Maps each names-file line outcome to the lower-case code used as the line's verdict. The empty
// string after the switch is reached only for a value that is not one of the listed enumerators.
const char* OutcomeCode(ReserveLineOutcome outcome) {
  switch (outcome) {
    case ReserveLineOutcome::kEntry:
      return "entry";
    case ReserveLineOutcome::kBlank:
      return "blank";
    case ReserveLineOutcome::kRemark:
      return "remark";
    case ReserveLineOutcome::kTokenTooLong:
      return "token_too_long";
    case ReserveLineOutcome::kKeywordCase:
      return "keyword_case";
    case ReserveLineOutcome::kKeywordJoined:
      return "keyword_joined";
    case ReserveLineOutcome::kNoId:
      return "no_id";
    case ReserveLineOutcome::kIdOutOfRange:
      return "id_out_of_range";
    case ReserveLineOutcome::kNoQuote:
      return "no_quote";
    case ReserveLineOutcome::kNoMemory:
      return "no_memory";
  }
  return "";
}

// Picks one verdict code for a season line in a fixed order. A byte-order mark before the key
// comes before any slip, and a slip comes before the plain line kind, so a line with more than one
// of these reports only the first.
const char* KindCode(const SeasonLine& line) {
  if (line.mark_before_key) return "mark_before_key";
  if (line.slip.slip != Slip::kNone) return SlipCode(line.slip.slip);
  switch (line.kind) {
    case SeasonLineKind::kKeyLine:
      return "key_line";
    case SeasonLineKind::kBlank:
      return "blank";
    case SeasonLineKind::kRemark:
      return "remark";
    case SeasonLineKind::kKeyJoined:
      return "key_joined";
    case SeasonLineKind::kNoNumber:
      return "no_number";
  }
  return "";
}

// Opens a line's JSON object and leaves it open. The brace is closed only by Text, so every line
// object must end with a call to Text.
std::string Place(const RawLine& raw) {
  return "{\"line\":" + std::to_string(raw.number) + ",\"offset\":" + std::to_string(raw.offset);
}

// Writes the line's warnings as an array of code and message objects. The comma starts empty so
// the first element gets no leading comma. An empty warning list still gives an empty array, not a
// missing key.
template <typename Line>
std::string Warnings(const Line& line) {
  std::string out = ",\"warnings\":[";
  const char* comma = "";
  for (const auto warning : line.warnings) {
    out += std::string(comma) + "{\"code\":" + JsonString(WarningCode(warning)) +
           ",\"message\":" + JsonString(WarningText(line, warning)) + "}";
    comma = ",";
  }
  return out + "]";
}

// Closes the object that Place opened, after the shown excerpt and whether it was cut short.
std::string Text(const RawLine& raw) {
  return ",\"text\":" + JsonString(ShownText(raw)) +
         ",\"text_cut\":" + common::JsonBool(raw.excerpt_cut) + "}";
}

// Lists, for each season table, the value every patch site would get for the given year. Each
// value is written twice: once cast to a signed 32-bit number, so 0xFFFFFFFF shows as -1, and once
// in Hex8 form.
std::string Plan(std::int32_t year) {
  const PatchInputs inputs{year, {}};
  std::string out = "{\"start_date_message\":" + JsonString(StartDateText(year));
  for (const SeasonTable& t : kSeasonTables) {
    out += ",\"" + std::string(t.code) + "\":[";
    const char* comma = "";
    for (const PatchSite& site : t.sites) {
      const std::uint32_t value = PatchSiteValue(site, inputs);
      out += std::string(comma) + "{\"address\":" + JsonString(common::Hex(site.address)) +
             ",\"width\":" + std::to_string(site.width) +
             ",\"value\":" + std::to_string(static_cast<std::int32_t>(value)) +
             ",\"value_hex\":" + JsonString(common::Hex8(value)) + "}";
      comma = ",";
    }
    out += "]";
  }
  return out + "}";
}

// What both kinds end with, after the lines.
template <typename File>
std::string Tail(const File& check) {
  // Starts with the bracket that closes the "lines" array opened by JsonHead, so it must come
  // after the last JsonLine. An empty error string is written as null.
  return "],\"error\":" + (check.error.empty() ? "null" : JsonString(check.error)) +
         ",\"ignored\":" + std::to_string(check.ignored);
}

// What both kinds add last, before the exit status.
template <typename File>
std::string FileResults(const File& check, const std::vector<FileWarning>& warnings) {
  // Shared by both file kinds. A file warning with an empty fix gets null for it rather than an
  // empty string.
  std::string out = ",\"warned\":" + std::to_string(check.warned) +
                    ",\"encoding\":" + JsonString(EncodingCode(check.encoding)) +
                    ",\"byte_order_mark\":" + common::JsonBool(check.encoding.mark) +
                    ",\"code_page\":" + std::to_string(check.encoding.code_page) +
                    ",\"file_warnings\":[";
  const char* comma = "";
  for (const FileWarning& v : warnings) {
    out += std::string(comma) + "{\"code\":" + JsonString(v.code) +
           ",\"message\":" + JsonString(v.what) +
           ",\"fix\":" + (v.fix.empty() ? "null" : JsonString(v.fix)) + "}";
    comma = ",";
  }
  return out + "]";
}

// Gives null instead of a number when the value means nothing, such as a stop offset when reading
// never stopped.
std::string LineOrNull(bool present, std::uint64_t value) {
  return present ? std::to_string(value) : "null";
}

}  // namespace

// Leaves the top-level object and its "lines" array open for the line objects that follow. Any
// kind other than kNames is written as "season".
std::string JsonHead(const std::string& shown_name, FileKind kind) {
  return "{\"file\":" + JsonString(shown_name) +
         ",\"kind\":" + (kind == FileKind::kNames ? "\"names\"" : "\"season\"") + ",\"lines\":[";
}

std::string JsonLine(const NamesLine& line) {
  std::string out =
      Place(line.raw) + ",\"verdict\":" +
      JsonString(line.slip.slip != Slip::kNone ? SlipCode(line.slip.slip)
                                               : OutcomeCode(line.outcome)) +
      ",\"meant\":" + common::JsonBool(line.meant) + ",\"taken\":" + common::JsonBool(line.taken) +
      ",\"keyword\":" +
      (line.keyword == ReserveKeyword::kNone ? "null" : JsonString(KeywordText(line.keyword)));
  // Id, name and written id text appear only on taken lines. The id is given both as a decimal
  // number and in hex.
  if (line.taken) {
    out += ",\"id\":" + std::to_string(line.id) +
           ",\"id_hex\":" + JsonString(common::Hex(static_cast<std::uint32_t>(line.id))) +
           ",\"name\":" + JsonString(common::Utf16ToUtf8(line.name)) +
           ",\"name_cut\":" + common::JsonBool(line.name_cut) +
           ",\"id_text\":" + JsonString(Printable(line.id_text));
  }
  // stopped_at appears only on the line where reading stopped.
  if (line.stopped) out += ",\"stopped_at\":" + std::to_string(line.stop_offset);
  return out + Warnings(line) + Text(line.raw);
}

std::string JsonLine(const SeasonLine& line) {
  std::string out = Place(line.raw) + ",\"verdict\":" + JsonString(KindCode(line)) +
                    ",\"read\":" + common::JsonBool(line.read) +
                    ",\"meant\":" + common::JsonBool(line.meant) +
                    ",\"taken\":" + common::JsonBool(line.taken);
  // Only a key line carries a year. For other kinds the field is left out, not set to null.
  if (line.kind == SeasonLineKind::kKeyLine) out += ",\"year\":" + std::to_string(line.year);
  return out + Warnings(line) + Text(line.raw);
}

namespace {

// What an "ANSI" names file reads in its code page: the doubt, and the
// names as --fix would write them.
std::string CodePageReading(const NamesFile& check) {
  // The doubt line is written as null whenever there is no doubt about the code page.
  const FileEncoding& e = check.encoding;
  std::string out = ",\"code_page_doubt\":";
  switch (e.doubt) {
    case AnsiDoubt::kNone:
      out += "null";
      break;
    case AnsiDoubt::kInvalid:
      out += "\"invalid\"";
      break;
    case AnsiDoubt::kLooksLikeAnother:
      out += "\"looks_like_another\"";
      break;
  }
  out += ",\"code_page_doubt_line\":" + LineOrNull(e.doubt != AnsiDoubt::kNone, e.doubt_line) +
         ",\"preview\":[";
  const char* comma = "";
  for (const NamePreview& p : check.preview) {
    out += std::string(comma) + "{\"line\":" + std::to_string(p.line) +
           ",\"name\":" + JsonString(p.name) + "}";
    comma = ",";
  }
  return out + "]";
}

}  // namespace

// Names files add their entry counts and where reading stopped. Both stop fields are null when
// reading never stopped. The code-page reading comes after the shared file results.
std::string JsonTail(const NamesFile& check, const std::vector<FileWarning>& warnings) {
  return Tail(check) + ",\"country_entries\":" + std::to_string(check.country_entries) +
         ",\"team_entries\":" + std::to_string(check.team_entries) +
         ",\"stopped_at\":" + LineOrNull(check.stopped, check.stop_offset) +
         ",\"stopped_line\":" + LineOrNull(check.stopped, check.stop_line) +
         FileResults(check, warnings) + CodePageReading(check);
}

std::string JsonTail(const SeasonFile& check, const std::vector<FileWarning>& warnings,
                     bool with_plan) {
  std::string out = Tail(check) + ",\"year\":" + std::to_string(check.year) +
                    ",\"year_line\":" + LineOrNull(check.has_year, check.year_line);
  // The plan is added only when it was asked for and the check had no error, so a failed read
  // never shows patch values.
  if (with_plan && check.error.empty()) out += ",\"plan\":" + Plan(check.year);
  return out + FileResults(check, warnings);
}

// Describes a --fix attempt as a "fix" member, added after the tail. A field that fits only one
// outcome is null otherwise: from for a refusal, to and original unless the file was fixed, and
// why unless the fix was refused.
std::string JsonFix(const FixResult& fix) {
  const bool fixed = fix.outcome == FixOutcome::kFixed;
  const bool refused = fix.outcome == FixOutcome::kRefused;
  std::string replaced = "[";
  for (const Replaced& r : fix.replaced) {
    // The list still holds only its opening bracket while its size is 1, so the first element gets
    // no comma. The closing bracket is written below, in front of the "why" key.
    replaced += (replaced.size() == 1 ? "" : ",");
    replaced += "{\"line\":" + std::to_string(r.line) +
                ",\"code\":" + JsonString(CodePointText(r.character)) + "}";
  }
  return ",\"fix\":{\"outcome\":" +
         JsonString(fixed     ? "fixed"
                    : refused ? "refused"
                              : "nothing_to_fix") +
         ",\"from\":" + (refused ? "null" : JsonString(EncodingCode(fix.from))) +
         ",\"to\":" + (fixed ? JsonString(EncodingCode(fix.to, fix.code_page)) : "null") +
         ",\"code_page\":" + std::to_string(fix.code_page) +
         ",\"original\":" + (fixed ? JsonString(Printable(fix.original)) : "null") +
         ",\"mark_removed\":" + common::JsonBool(fix.mark_removed) +
         ",\"line_ends\":" + std::to_string(fix.line_ends) +
         ",\"invisible_removed\":" + std::to_string(fix.invisible_removed) +
         ",\"replaced\":" + replaced +
         "],\"why\":" + (refused ? JsonString(Printable(fix.why)) : "null") + "}";
}

// For a refused --fix this is a whole report: an empty lines array, the refusal as the error, the
// fix member, and exit status 2.
std::string JsonFixRefused(const std::string& shown_name, FileKind kind, const FixResult& fix) {
  return JsonHead(shown_name, kind) +
         "],\"error\":" + JsonString("--fix: not changed: " + Printable(fix.why)) + JsonFix(fix) +
         JsonEnd(2);
}

// Closes the top-level object and ends the report with a newline.
std::string JsonEnd(int exit_status) { return ",\"exit\":" + std::to_string(exit_status) + "}\n"; }

}  // namespace datcheck
