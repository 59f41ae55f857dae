/*
 * Checks a reserve-names or season settings file by running it through the plug-in's own reader
 * with an observer, and reports line by line what that reader makes of it. RunDatcheck parses the
 * arguments, picks the file kind and calls CheckFile with a callback that prints each line as text
 * or JSON. CheckFile opens a second handle on the file and passes a Checker as the observer's
 * context. Each reader callback moves a LineCursor forward to the reported line to get its raw
 * offset and first bytes, fills a LineCheck, tallies it into the shared FileCheck and hands it to
 * the printer. The cursor only moves forward, so the readers must report lines in ascending order.
 */
#include "datcheck.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>
#include <string_view>

#include "hostpatch/patch_site.h"
#include "season_year_a.h"
#include "season_year_b.h"

namespace datcheck {
namespace {

// ---------------------------------------------------------------------------
// Where lines start. The readers see lines without their line ends (a CR
// before the LF is dropped on the way), so the raw offsets come from a second
// handle on the file that walks it line by line alongside the reader.

struct FileCloser {
  // Owns the second handle, so it is closed on every return path of CheckFile, including the early
  // error returns; a null handle from a failed fopen is skipped.
  std::FILE* file;
  ~FileCloser() {
    if (file != nullptr) std::fclose(file);
  }
};

// Counts lines and byte offsets on its own, independently of the reader; both counters only grow.
struct LineCursor {
  std::FILE* file = nullptr;
  std::uint64_t lines = 0;        // lines taken so far
  std::uint64_t next_offset = 0;  // where the next one starts
  bool error = false;
};

// Takes the next line's offset and first bytes into line.
void NextLine(LineCursor& c, LineCheck& line) {
  // The line is numbered before any byte is read, so a read that hits end of file at once still
  // yields a numbered, empty line whose offset is the file's length.
  line.line = ++c.lines;
  line.offset = c.next_offset;
  line.excerpt.clear();
  std::uint64_t length = 0;
  int last = EOF;
  int ch;
  while ((ch = std::getc(c.file)) != EOF) {
    ++c.next_offset;
    if (ch == '\n') break;
    // Keeps up to kExcerptBytes + 1 bytes. The extra slot tells a long line from an 80-byte line
    // ending in CR LF: the latter keeps 81 bytes, length drops from 81 to 80, it is not marked
    // cut, and the resize drops the CR.
    if (length <= kExcerptBytes) line.excerpt.push_back(static_cast<char>(ch));
    ++length;
    last = ch;
  }
  // Plain end of file is not an error; only ferror marks the cursor as failed.
  if (ch == EOF && std::ferror(c.file)) c.error = true;
  // A CR is dropped only when an LF follows it directly, so a CR as the very last byte of the file
  // stays in the excerpt and counts toward its length.
  if (ch == '\n' && last == '\r') --length;  // the reader drops it too
  // Decided from the full length, not from the bytes kept.
  line.excerpt_cut = length > kExcerptBytes;
  line.excerpt.resize(static_cast<std::size_t>(std::min<std::uint64_t>(length, kExcerptBytes)));
}

// The context passed as void* to the reader callbacks. result and on_line point into CheckFile's
// frame and are valid only during the reader call.
struct Checker {
  LineCursor cursor;
  FileCheck* result;
  const LineHandler* on_line;
};

LineCheck TakeLine(Checker& c, std::uint64_t number) {
  LineCheck line;
  while (c.cursor.lines < number) NextLine(c.cursor, line);
  return line;
}

// Counts every reported line and counts it as ignored when it looks meant but was not taken. A
// stop overwrites any earlier one. The line goes to the handler only after the tallies are done.
void Finish(Checker& c, const LineCheck& line) {
  FileCheck& r = *c.result;
  ++r.lines;
  if (line.meant && !line.taken) ++r.ignored;
  if (line.stopped) {
    r.stopped = true;
    r.stop_offset = line.stop_offset;
  }
  (*c.on_line)(line);
}

// Reader callback for the names file.
void OnNamesLine(void* context, const ReserveLineReport& report) {
  auto& c = *static_cast<Checker*>(context);
  LineCheck line = TakeLine(c, report.line);
  line.outcome = report.outcome;
  line.keyword = report.keyword;
  // Any entry whose keyword is not kCountry is counted as a team entry.
  if (report.entry != nullptr) {
    line.id = report.entry->id;
    line.name = report.entry->name;
    ++(report.keyword == ReserveKeyword::kCountry ? c.result->country_entries
                                                  : c.result->team_entries);
  }
  line.name_cut = report.name_cut;
  line.stopped = report.invalid_utf8;
  // report.column is added to the line's raw offset to give a byte position in the file, e.g. a
  // line at offset 120 with column 7 stops at byte 127.
  if (line.stopped) line.stop_offset = line.offset + report.column;
  // Meant when a keyword was recognised, or when the reader flagged a keyword in the wrong case or
  // run together with what follows.
  line.meant = report.keyword != ReserveKeyword::kNone ||
               report.outcome == ReserveLineOutcome::kKeywordCase ||
               report.outcome == ReserveLineOutcome::kKeywordJoined;
  // Only a stored entry is taken. A TEAM line ending in kNoId is therefore meant but not taken,
  // and Finish counts it as ignored.
  line.taken = report.outcome == ReserveLineOutcome::kEntry;
  Finish(c, line);
}

// Compares only the first key.size() bytes, so longer text still matches. Only text is folded to
// capitals, and only a–z, so the match works only if kSeasonStartYearKey itself is written in
// capitals.
bool StartsWithKeyIgnoringCase(std::string_view text) {
  constexpr std::string_view key = kSeasonStartYearKey;
  if (text.size() < key.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    char ch = text[i];
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    if (ch != key[i]) return false;
  }
  return true;
}

// Reader callback for the season file; it also records the taken year in the shared result.
void OnSeasonLine(void* context, const SeasonLineReport& report) {
  auto& c = *static_cast<Checker*>(context);
  LineCheck line = TakeLine(c, report.line);
  line.kind = report.kind;
  line.year = report.year;
  line.read = report.read;
  // Editors that save UTF-8 put a mark in front; the season file is
  // single-byte text, so the mark is part of the first field.
  constexpr std::string_view mark = "\xEF\xBB\xBF";
  line.mark_before_key = report.line == 1 && report.kind == SeasonLineKind::kRemark &&
                         line.excerpt.starts_with(mark) &&
                         StartsWithKeyIgnoringCase(std::string_view(line.excerpt).substr(3));
  // A line with a mark before the key counts as meant and is never taken, so it is reported as
  // ignored.
  line.meant = report.kind == SeasonLineKind::kKeyLine ||
               report.kind == SeasonLineKind::kKeyJoined ||
               report.kind == SeasonLineKind::kNoNumber || line.mark_before_key;
  // A later key line arrives as kKeyLine with read false, so it is meant but not taken and is
  // counted as ignored. Each taken line overwrites the recorded year.
  line.taken = report.kind == SeasonLineKind::kKeyLine && report.read;
  if (line.taken) {
    c.result->has_year = true;
    c.result->year = report.year;
    c.result->year_line = report.line;
  }
  Finish(c, line);
}

// ---------------------------------------------------------------------------
// Text.

void Append(std::string& out, const char* format, std::uint32_t value) {
  // 16 bytes hold the longest output used here, "0x%08X": ten characters plus the terminator.
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, format, static_cast<unsigned>(value));
  out += buffer;
}

std::string Hex(std::uint32_t value) {
  std::string out;
  Append(out, "0x%X", value);
  return out;
}

std::string Hex8(std::uint32_t value) {
  std::string out;
  Append(out, "0x%08X", value);
  return out;
}

// The length of the well-formed UTF-8 sequence at the start of bytes, or 0.
std::size_t Utf8SequenceLength(std::string_view bytes) {
  const auto b = static_cast<unsigned char>(bytes[0]);
  std::size_t n = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    if (b == 0xE0) low = 0xA0;
    if (b == 0xED) high = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off by the end of bytes gives 0, so its bytes are shown one by one.
  if (bytes.size() < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < low || c > high) return 0;
    low = 0x80;
    high = 0xBF;
  }
  return n;
}

// Bytes shown as they are where they are printable text (ASCII or
// well-formed UTF-8); control bytes and stray bytes as \xNN.
std::string Printable(std::string_view bytes) {
  std::string out;
  while (!bytes.empty()) {
    const auto b = static_cast<unsigned char>(bytes[0]);
    // Printable ASCII takes 1 byte; control bytes and 0x7F give 0 and are escaped.
    std::size_t n = b >= 0x20 && b < 0x7F ? 1 : (b >= 0x80 ? Utf8SequenceLength(bytes) : 0);
    // A byte-order mark would show as nothing; its bytes are shown instead.
    if (n == 0 || bytes.starts_with("\xEF\xBB\xBF")) {
      Append(out, "\\x%02X", b);
      n = 1;
    } else {
      out.append(bytes.substr(0, n));
    }
    bytes.remove_prefix(n);
  }
  return out;
}

// Converts the UTF-16 name to UTF-8. A high unit takes the next unit as its low half without
// checking it. For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is
// written as four bytes.
std::string Utf8(const std::u16string& units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    std::uint32_t c = units[i];
    // The readers keep surrogates in pairs, and only in pairs.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size()) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// text must be valid UTF-8 (Printable and Utf8 give nothing else).
std::string Json(std::string_view text) {
  std::string out = "\"";
  for (const char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (b < 0x20) {
      Append(out, "\\u%04X", b);
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

// kNone gives an empty string. JsonLine writes null rather than call this for kNone.
const char* KeywordText(ReserveKeyword keyword) {
  switch (keyword) {
    case ReserveKeyword::kCountry:
      return "COUNTRY";
    case ReserveKeyword::kTeam:
      return "TEAM";
    case ReserveKeyword::kNone:
      break;
  }
  return "";
}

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

// The kNoId text depends on the keyword: kTeam gets the hexadecimal wording, and every other
// keyword gets the country wording.
std::string OutcomeText(const LineCheck& line) {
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

const char* KindCode(SeasonLineKind kind) {
  switch (kind) {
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

// The mark is checked first because such a line comes as kRemark, which would otherwise give no
// text.
std::string KindText(const LineCheck& line) {
  if (line.mark_before_key)
    return "a UTF-8 byte-order mark before the key makes it part of the first field (save the "
           "file without one)";
  switch (line.kind) {
    case SeasonLineKind::kKeyLine:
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
const char* Status(const LineCheck& line, FileKind kind) {
  // Order matters: taken wins over meant. Names lines keep read at its default of true, so only
  // season lines can show "NOT READ".
  if (line.taken) return kind == FileKind::kNames ? "entry" : "year";
  if (line.meant) return line.read ? "IGNORED" : "NOT READ";
  const bool blank = kind == FileKind::kNames ? line.outcome == ReserveLineOutcome::kBlank
                                              : line.kind == SeasonLineKind::kBlank;
  return blank ? "blank" : "remark";
}

std::string Excerpt(const LineCheck& line) {
  return Printable(line.excerpt) + (line.excerpt_cut ? "..." : "");
}

void Pad(std::string& out, std::string_view text, std::size_t width) {
  out.append(text);
  if (text.size() < width) out.append(width - text.size(), ' ');
}

// Line number right-aligned in 6 columns, offset in 8, then two spaces and the status padded to 9,
// matching the header's columns. Longer numbers push the rest of the row right. year_line is
// whatever the caller has tracked, and it is used only in the prefix for a season line that was
// not read.
std::string TextLine(const LineCheck& line, FileKind kind, std::uint64_t year_line) {
  std::string out;
  std::string number = std::to_string(line.line), offset = std::to_string(line.offset);
  out.append(number.size() < 6 ? 6 - number.size() : 0, ' ');
  out += number;
  out.append(offset.size() < 8 ? 8 - offset.size() : 0, ' ');
  out += offset + "  ";
  const char* status = Status(line, kind);
  Pad(out, status, 9);

  std::string detail;
  if (kind == FileKind::kNames && line.taken) {
    detail = std::string(KeywordText(line.keyword)) + " " + std::to_string(line.id) + " (" +
             Hex(static_cast<std::uint32_t>(line.id)) + ") \"" + Printable(Utf8(line.name)) + "\"";
    if (line.name_cut) detail += "  (name cut to 63 units)";
  } else {
    std::string why = kind == FileKind::kNames ? OutcomeText(line) : KindText(line);
    if (line.meant && !line.read)
      why = "after the key line (line " + std::to_string(year_line) + "): " + why;
    if (!why.empty()) detail = why + " | ";
    detail += Excerpt(line);
  }
  out += detail;
  while (!out.empty() && out.back() == ' ') out.pop_back();
  out += '\n';
  // The 16 spaces equal 6 + 8 + 2, so STOPPED lines up under the status column.
  if (line.stopped)
    out += "                STOPPED  not valid UTF-8 from byte " +
           std::to_string(line.stop_offset) + ": the plug-in reads nothing from there on\n";
  return out;
}

// Builds one JSON object without a trailing newline; the caller adds the separators. Names lines
// carry keyword, id and stop data; season lines carry read and, for key lines, year.
std::string JsonLine(const LineCheck& line, FileKind kind) {
  std::string out =
      "{\"line\":" + std::to_string(line.line) + ",\"offset\":" + std::to_string(line.offset);
  if (kind == FileKind::kNames) {
    out += ",\"verdict\":" + Json(OutcomeCode(line.outcome));
  } else {
    out += ",\"verdict\":" + Json(line.mark_before_key ? "mark_before_key" : KindCode(line.kind));
    out += std::string(",\"read\":") + (line.read ? "true" : "false");
  }
  out += std::string(",\"meant\":") + (line.meant ? "true" : "false");
  out += std::string(",\"taken\":") + (line.taken ? "true" : "false");
  if (kind == FileKind::kNames) {
    out +=
        ",\"keyword\":" + (line.keyword == ReserveKeyword::kNone ? std::string("null")
                                                                 : Json(KeywordText(line.keyword)));
    if (line.taken) {
      out += ",\"id\":" + std::to_string(line.id) +
             ",\"id_hex\":" + Json(Hex(static_cast<std::uint32_t>(line.id))) +
             ",\"name\":" + Json(Utf8(line.name)) +
             ",\"name_cut\":" + (line.name_cut ? "true" : "false");
    }
    if (line.stopped) out += ",\"stopped_at\":" + std::to_string(line.stop_offset);
  } else if (line.kind == SeasonLineKind::kKeyLine) {
    out += ",\"year\":" + std::to_string(line.year);
  }
  out += ",\"text\":" + Json(Printable(line.excerpt));
  out += std::string(",\"text_cut\":") + (line.excerpt_cut ? "true" : "false") + "}";
  return out;
}

// ---------------------------------------------------------------------------
// What the season plug-ins write, from their own tables.

struct PlanTable {
  const char* plugin;
  const char* host;
  const char* code;
  std::span<const PatchSite> sites;
};

// This order is the order of both plans.
const PlanTable kPlanTables[] = {
    {"season_year_b.dll", "game build B", "season_year_b_game", SeasonSitesGameB},
    {"season_year_a.dll", "game build A", "season_year_a_game", SeasonSitesGameA},
    {"season_year_a.dll", "editor", "season_year_a_editor", SeasonSitesEditor},
};

std::string StartDateText(std::int32_t year) {
  char text[kStartDateTextCapacity];
  FormatStartDate(year, text, sizeof text);
  return text;
}

// Each value comes from PatchSiteValue with the year and the other inputs left at their defaults.
// It is printed as signed decimal and as hex, with the hex starting at column 36 unless the row is
// already longer.
std::string TextPlan(std::int32_t year) {
  const PatchInputs inputs{year, {}};
  std::string out = "\nWhat the season plug-ins write for " + std::to_string(year) + ":\n";
  for (const PlanTable& t : kPlanTables) {
    out += std::string(t.plugin) + " in " + t.host + ": " + std::to_string(t.sites.size()) +
           (t.sites.size() == 1 ? " write" : " writes");
    // The build B table is recognised by its data pointer, and only its heading leaves out the
    // start-date message.
    if (t.sites.data() != SeasonSitesGameB)
      out += ", after the message \"" + StartDateText(year) + "\"";
    out += "\n";
    for (const PatchSite& site : t.sites) {
      const std::uint32_t value = PatchSiteValue(site, inputs);
      std::string row = "  " + Hex8(site.address) + "  " + std::to_string(site.width) + " bytes  " +
                        std::to_string(static_cast<std::int32_t>(value));
      row.append(row.size() < 36 ? 36 - row.size() : 0, ' ');
      out += row + Hex8(value) + "\n";
    }
  }
  return out;
}

// A JSON object with the start-date message and one array of sites per table, keyed by the table's
// code; comma is empty only before each array's first site.
std::string JsonPlan(std::int32_t year) {
  const PatchInputs inputs{year, {}};
  std::string out = "{\"start_date_message\":" + Json(StartDateText(year));
  for (const PlanTable& t : kPlanTables) {
    out += ",\"" + std::string(t.code) + "\":[";
    const char* comma = "";
    for (const PatchSite& site : t.sites) {
      const std::uint32_t value = PatchSiteValue(site, inputs);
      out += std::string(comma) + "{\"address\":" + Json(Hex(site.address)) +
             ",\"width\":" + std::to_string(site.width) +
             ",\"value\":" + std::to_string(static_cast<std::int32_t>(value)) +
             ",\"value_hex\":" + Json(Hex8(value)) + "}";
      comma = ",";
    }
    out += "]";
  }
  return out + "}";
}

// The names summary gives both counts; the season summary gives the taken year, or the default
// when no key line was taken. The notes about empty files, ignored lines and stops are added in
// that order.
std::string TextSummary(const FileCheck& check) {
  std::string out;
  if (check.kind == FileKind::kNames) {
    const auto count = [](std::uint64_t n, const char* kind) {
      return std::to_string(n) + " " + kind + (n == 1 ? " entry" : " entries");
    };
    out = count(check.country_entries, "country") + ", " + count(check.team_entries, "team") + ".";
  } else if (check.has_year) {
    out = "Season start year " + std::to_string(check.year) + ", from line " +
          std::to_string(check.year_line) + ".";
  } else {
    out = "No key line: the season plug-ins use " + std::to_string(kDefaultSeasonStartYear) + ".";
  }
  if (check.lines == 0) out = "No lines. " + out;
  if (check.ignored != 0)
    out += " " + std::to_string(check.ignored) +
           (check.ignored == 1 ? " line looks meant as an entry but is not taken."
                               : " lines look meant as entries but are not taken.");
  if (check.stopped)
    out += " Reading stops at byte " + std::to_string(check.stop_offset) + " (invalid UTF-8).";
  return out + "\n";
}

const char* kUsage =
    "usage: datcheck [--names | --season] [--plan] [--json] FILE\n"
    "\n"
    "Reads a reservenames.dat or season.dat with the plug-ins' own reader and\n"
    "prints, line by line, what the plug-in makes of it. The kind comes from the\n"
    "file's name unless --names or --season says it.\n"
    "  --plan   season.dat: also list what each season plug-in writes, and where\n"
    "  --json   one JSON object instead of text\n"
    "\n"
    "A line looks meant as an entry when its first token is a keyword (COUNTRY,\n"
    "TEAM; SEASON_START_YEAR) in any letter case, alone or followed by something\n"
    "other than a letter (a season.dat key followed by anything).\n"
    "Exit status: 0 every such line is taken; 1 one is not, or reading stops at\n"
    "invalid UTF-8; 2 the file cannot be read, or the command line is wrong.\n";

// Exit status 2, the same as for an unreadable file.
int Usage(std::FILE* err, const std::string& complaint) {
  std::fprintf(err, "datcheck: %s\n%s", complaint.c_str(), kUsage);
  return 2;
}

}  // namespace

// Opened in binary mode so that CR bytes reach the cursor and offsets are raw bytes. The reader
// gets only the path and reads on its own.
FileCheck CheckFile(const std::string& path, FileKind kind, const LineHandler& on_line) {
  FileCheck result;
  result.kind = kind;
  FileCloser closer{std::fopen(path.c_str(), "rb")};
  if (closer.file == nullptr) {
    result.error = std::string("cannot open: ") + std::strerror(errno);
    return result;
  }
  // A directory opens on some systems; it fails at the first read.
  const int first = std::getc(closer.file);
  if (first == EOF && std::ferror(closer.file)) {
    result.error = std::string("cannot read: ") + std::strerror(errno);
    return result;
  }
  // The peeked byte is put back so that the cursor starts at offset 0.
  if (first != EOF) std::ungetc(first, closer.file);

  // The cursor and result are wired up before the reader runs, because the callbacks fire during
  // LoadReserveNames or ReadSeasonFile.
  Checker checker{LineCursor{closer.file}, &result, &on_line};
  if (kind == FileKind::kNames) {
    ReserveNameList countries, teams;
    const ReserveLineObserver observer{&checker, OnNamesLine};
    LoadReserveNames(countries, teams, path.c_str(), &observer);
  } else {
    const SeasonLineObserver observer{&checker, OnSeasonLine};
    ReadSeasonFile(path.c_str(), &observer);
  }
  // A read error after the last line the reader reported ends its reading
  // quietly; the cursor sees it when it reads on to the end.
  if (!result.stopped) {
    while (std::getc(closer.file) != EOF) {
    }
    if (std::ferror(closer.file)) checker.cursor.error = true;
  }
  // Any lines already handed to on_line stay printed; only the error is added.
  if (checker.cursor.error) result.error = "read error";
  return result;
}

int ExitStatus(const FileCheck& check) {
  // An error outranks ignored lines and stops.
  if (!check.error.empty()) return 2;
  return check.ignored == 0 && !check.stopped ? 0 : 1;
}

bool KindFromFileName(const std::string& path, FileKind* kind) {
  // Takes the part after the last slash or backslash and folds only A–Z. "C:\Game\SEASON.DAT"
  // gives kSeason; "season.dat.bak" gives false.
  const std::size_t slash = path.find_last_of("/\\");
  std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  for (char& ch : name)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  if (name == "reservenames.dat") {
    *kind = FileKind::kNames;
    return true;
  }
  if (name == "season.dat") {
    *kind = FileKind::kSeason;
    return true;
  }
  return false;
}

// --help returns as soon as it is reached, but an earlier bad option returns 2 first. A lone "-"
// is taken as the path. Of --names and --season, the last one given wins.
int RunDatcheck(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  bool json = false, plan = false, kind_given = false;
  FileKind kind = FileKind::kNames;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, out);
      return 0;
    }
    if (arg == "--json") {
      json = true;
    } else if (arg == "--plan") {
      plan = true;
    } else if (arg == "--names" || arg == "--season") {
      kind = arg == "--names" ? FileKind::kNames : FileKind::kSeason;
      kind_given = true;
    } else if (arg.starts_with("-") && arg.size() > 1) {
      return Usage(err, "unknown option " + std::string(arg));
    } else if (path != nullptr) {
      return Usage(err, "one file at a time");
    } else {
      path = argv[i];
    }
  }
  if (path == nullptr) return Usage(err, "no file given");
  // An explicit kind skips the file-name check.
  if (!kind_given && !KindFromFileName(path, &kind))
    return Usage(err, std::string(path) +
                          ": not named reservenames.dat or season.dat; say --names or --season");
  if (plan && kind != FileKind::kSeason) return Usage(err, "--plan is for season.dat only");

  // The path is made printable for both the header and the JSON file field.
  const std::string name = Printable(path);
  std::uint64_t year_line = 0;  // the season key line, once seen
  std::string header = name +
                       (kind == FileKind::kNames ? ": reserve-team names" : ": season settings") +
                       "\n  line    byte  status   what the plug-in makes of it\n";
  bool first = true;
  if (json)
    std::fprintf(out, "{\"file\":%s,\"kind\":%s,\"lines\":[", Json(name).c_str(),
                 kind == FileKind::kNames ? "\"names\"" : "\"season\"");
  // Lines are printed as they arrive. The text header is written at the first line, so a file that
  // cannot be opened prints none. year_line is set before printing, so later NOT READ lines name
  // it.
  const FileCheck check = CheckFile(path, kind, [&](const LineCheck& line) {
    if (line.taken && kind == FileKind::kSeason) year_line = line.line;
    if (json) {
      std::fputs(first ? "\n" : ",\n", out);
      std::fputs(JsonLine(line, kind).c_str(), out);
    } else {
      if (first) std::fputs(header.c_str(), out);
      std::fputs(TextLine(line, kind, year_line).c_str(), out);
    }
    first = false;
  });
  const int status = ExitStatus(check);

  if (json) {
    // The JSON object was opened before CheckFile, so it is closed here even on error. The plan is
    // added only without an error and uses the default year when no key line was taken.
    std::string tail = "],\"error\":" + (check.error.empty() ? "null" : Json(check.error));
    tail += ",\"ignored\":" + std::to_string(check.ignored);
    if (kind == FileKind::kNames) {
      tail += ",\"country_entries\":" + std::to_string(check.country_entries) +
              ",\"team_entries\":" + std::to_string(check.team_entries) + ",\"stopped_at\":" +
              (check.stopped ? std::to_string(check.stop_offset) : std::string("null"));
    } else {
      tail += ",\"year\":" + std::to_string(check.year) + ",\"year_line\":" +
              (check.has_year ? std::to_string(check.year_line) : std::string("null"));
      if (plan && check.error.empty()) tail += ",\"plan\":" + JsonPlan(check.year);
    }
    tail += ",\"exit\":" + std::to_string(status) + "}\n";
    std::fputs(tail.c_str(), out);
    return status;
  }

  // In text mode an error goes to err alone, with no summary and no plan.
  if (!check.error.empty()) {
    std::fprintf(err, "datcheck: %s: %s\n", name.c_str(), check.error.c_str());
    return status;
  }
  // An empty file has had no line to trigger the header, so it is printed here.
  if (first) std::fputs(header.c_str(), out);
  std::fputs(TextSummary(check).c_str(), out);
  if (plan) std::fputs(TextPlan(check.year).c_str(), out);
  return status;
}

}  // namespace datcheck
