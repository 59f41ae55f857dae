#include "datcheck/settings.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string_view>
#include <utility>

#include "common/ascii.h"
#include "common/file_closer.h"
#include "common/text.h"
#include "datcheck/file_errors.h"
#include "datcheck/fix.h"
#include "datcheck/platform.h"
#include "datcheck/printable.h"
#include "reserve_names/reserve_name_hooks.h"

namespace datcheck {
namespace {

// Where lines start. The readers see lines without their line ends (a CR
// before the LF is dropped on the way), so the raw offsets come from a second
// handle on the file that walks it line by line alongside the reader.
struct LineCursor {
  std::FILE* file = nullptr;
  std::uint64_t lines = 0;        // lines taken so far
  std::uint64_t next_offset = 0;  // where the next one starts
  bool error = false;
};

// Takes the next line's offset and first bytes into raw.
void NextLine(LineCursor& c, RawLine& raw) {
  raw.number = ++c.lines;
  raw.offset = c.next_offset;
  raw.head.clear();
  std::uint64_t length = 0;
  int last = EOF;
  int ch;
  while ((ch = std::getc(c.file)) != EOF) {
    ++c.next_offset;
    if (ch == '\n') break;
    if (length <= kHeadBytes) raw.head.push_back(static_cast<char>(ch));
    ++length;
    last = ch;
  }
  if (ch == EOF && std::ferror(c.file)) c.error = true;
  if (ch == '\n' && last == '\r') --length;  // the reader drops it too
  raw.length = length;
  raw.head.resize(static_cast<std::size_t>(std::min<std::uint64_t>(length, kHeadBytes)));
  raw.excerpt = raw.head.substr(0, kExcerptBytes);
  raw.excerpt_cut = length > kExcerptBytes;
}

// The raw side of line number, which the reader has just reported; lines the
// reader did not report (none so far) are walked past.
RawLine TakeLine(LineCursor& c, std::uint64_t number) {
  RawLine raw;
  while (c.lines < number) NextLine(c, raw);
  return raw;
}

struct NamesChecker {
  LineCursor cursor;
  NamesFile* result;
  const std::function<void(const NamesLine&)>* on_line;
  std::map<std::pair<ReserveKeyword, std::int32_t>, std::uint64_t> first_line_of_id;
};

struct SeasonChecker {
  LineCursor cursor;
  SeasonFile* result;
  const std::function<void(const SeasonLine&)>* on_line;
  std::int32_t year_used = kDefaultSeasonStartYear;
};

template <typename Checker, typename Line>
void Finish(Checker& c, const Line& line) {
  ++c.result->lines;
  if (line.meant && !line.taken) ++c.result->ignored;
  if (!line.warnings.empty()) ++c.result->warned;
  (*c.on_line)(line);
}

// The readers' white space; a line holds no line feed.
bool IsNamesSpace(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view TrimmedRight(std::string_view text) {
  while (!text.empty() && IsNamesSpace(text.back())) text.remove_suffix(1);
  return text;
}

// How an entry line writes its id, from the bytes the reader read of it: the
// keyword, white space, an optional sign, and the digits of the keyword's
// base, a team's after an optional 0x. The reader takes the same characters;
// all of them are ASCII, so bytes and characters agree.
void SpellId(std::string_view text, NamesLine& line) {
  const auto skip = [&](std::size_t i, bool space) {
    while (i < text.size() && IsNamesSpace(text[i]) == space) ++i;
    return i;
  };
  const bool hex = line.keyword == ReserveKeyword::kTeam;
  const auto digit = [&](std::size_t i) {
    if (i >= text.size()) return false;
    const char c = text[i];
    return common::IsAsciiDigit(c) || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
  };
  const std::size_t start = skip(skip(skip(0, true), false), true);
  std::size_t i = start;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  if (hex && i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
      digit(i + 2))
    i += 2;
  while (digit(i)) ++i;
  line.id_text = text.substr(start, i - start);
  const std::size_t quote = text.find('"', i);
  line.after_id = TrimmedRight(text.substr(i, quote == std::string_view::npos ? quote : quote - i));
}

// The name as the line writes it: from the first double quote to the last,
// or to the end of the line after a single one.
std::string_view NameAsWritten(std::string_view text) {
  const std::size_t first = text.find('"');
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.rfind('"');
  return last == first ? text.substr(first + 1) : text.substr(first + 1, last - first - 1);
}

std::uint64_t Utf16Characters(std::u16string_view text) {
  std::uint64_t n = 0;
  for (const char16_t u : text) n += u < 0xDC00 || u > 0xDFFF;
  return n;
}

// Whether the plug-in puts a club's name into pattern: composed, as the
// plug-in composes it, for two clubs, it reads alike for both when not.
bool TakesClubName(std::u16string_view pattern) {
  const std::u16string text(pattern);
  const std::size_t capacity = text.size() + 2;
  std::u16string a(capacity, u'\0'), b(capacity, u'\0');
  FormatReserveName(a.data(), capacity, text.c_str(), u"a");
  FormatReserveName(b.data(), capacity, text.c_str(), u"b");
  return a != b;
}

// Carriage returns alone inside the line: it is several lines to an editor.
bool RunsTogether(std::string_view text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i)
    if (text[i] == '\r' && text[i + 1] != '\r') return true;
  return false;
}

// The warnings of an entry the reader has stored. text is what the reader
// read of the line: its bytes up to where reading stopped, after the file's
// mark.
void JudgeEntry(NamesChecker& c, NamesLine& line, std::string_view text) {
  SpellId(text, line);
  if (!line.after_id.empty()) line.warnings.push_back(NamesWarning::kTextAfterId);
  // The host's country number is 8 bits, widened without sign and compared
  // with all 32 bits of the id.
  if (line.keyword == ReserveKeyword::kCountry && (line.id < 0 || line.id > 255))
    line.warnings.push_back(NamesWarning::kCountryOutOfRange);
  // The lookup takes the first entry with the id.
  const auto [first, inserted] =
      c.first_line_of_id.emplace(std::make_pair(line.keyword, line.id), line.raw.number);
  if (!inserted) {
    line.same_id_line = first->second;
    line.warnings.push_back(NamesWarning::kSameId);
  }
  // The name runs from the first to the last quote: a quote in it, or one
  // beyond the part of it kept, means one after the closing quote meant;
  // unless the line is lines run together, which says why.
  if (RunsTogether(text))
    line.warnings.push_back(NamesWarning::kLinesRunTogether);
  else if (std::count(text.begin(), text.end(), '"') > 2 ||
           line.name.find(u'"') != std::u16string::npos)
    line.warnings.push_back(NamesWarning::kQuoteAfterName);
  if (line.name.empty()) line.warnings.push_back(NamesWarning::kEmptyName);
  if (line.name_cut) {
    const std::string_view written = NameAsWritten(text);
    line.written_characters = Utf8Characters(written);
    line.kept_characters = Utf16Characters(line.name);
    const bool lost = line.keyword == ReserveKeyword::kCountry && !TakesClubName(line.name) &&
                      TakesClubName(common::Utf8ToUtf16(written));
    line.warnings.push_back(lost ? NamesWarning::kClubNameLost : NamesWarning::kNameCut);
  }
}

// What players write for what they mean. The letters of text, upper-cased,
// with '_', '-' and white space set aside; false when text holds anything
// else.
bool KeyLetters(std::string_view text, std::string* letters) {
  letters->clear();
  for (const char c : text) {
    if (common::IsAsciiLetter(c))
      letters->push_back(common::AsciiUpper(c));
    else if (c != '_' && c != '-' && !IsNamesSpace(c))
      return false;
  }
  return true;
}

// One letter added, dropped or changed, or two neighbours swapped, at most.
bool WithinOneEdit(std::string_view a, std::string_view b) {
  if (a.size() > b.size()) std::swap(a, b);
  if (b.size() - a.size() > 1) return false;
  std::size_t i = 0;
  while (i < a.size() && a[i] == b[i]) ++i;
  if (i == a.size()) return true;
  if (a.size() < b.size()) return a.substr(i) == b.substr(i + 1);
  if (a.substr(i + 1) == b.substr(i + 1)) return true;
  return i + 1 < a.size() && a[i] == b[i + 1] && a[i + 1] == b[i] &&
         a.substr(i + 2) == b.substr(i + 2);
}

std::size_t SkipNamesSpace(std::string_view text, std::size_t i) {
  while (i < text.size() && IsNamesSpace(text[i])) ++i;
  return i;
}

// text starts with what is close to the season key and then a number: a run
// of letters, '_', '-' and white space (an '=' or ':' may end it) whose
// letters are the key's, then a digit or a sign and a digit. written: that
// run, as written.
bool NearSeasonKey(std::string_view text, std::string* written) {
  std::size_t i = 0;
  while (i < text.size() && (common::IsAsciiLetter(text[i]) || text[i] == '_' || text[i] == '-' ||
                             IsNamesSpace(text[i])))
    ++i;
  const std::string_view run = TrimmedRight(text.substr(0, i));
  if (i < text.size() && (text[i] == '=' || text[i] == ':')) i = SkipNamesSpace(text, i + 1);
  const std::size_t digit = i < text.size() && (text[i] == '+' || text[i] == '-') ? i + 1 : i;
  if (digit >= text.size() || !common::IsAsciiDigit(text[digit])) return false;
  // Fields apart: the key's letters exactly (SEASON START YEAR); one field:
  // within one edit of them (SEASON_STARTYEAR, SEASON_START_YEA).
  std::string letters;
  if (run.empty() || !KeyLetters(run, &letters)) return false;
  const bool one_field = std::none_of(run.begin(), run.end(), IsNamesSpace);
  if (one_field ? !WithinOneEdit(letters, "SEASONSTARTYEAR") : letters != "SEASONSTARTYEAR")
    return false;
  *written = run;
  return true;
}

bool IsKeywordIgnoringCase(std::string_view word) {
  return common::AsciiLowered(word) == "country" || common::AsciiLowered(word) == "team";
}

// text has the shape of a names entry: a first field of letters, white
// space, an id (digits, hexadecimal letters, x, a sign), white space and a
// double quote. keyword: the first field.
bool EntryShape(std::string_view text, std::string* keyword) {
  std::size_t i = 0;
  while (i < text.size() && common::IsAsciiLetter(text[i])) ++i;
  if (i == 0 || i > 15 || i >= text.size() || !IsNamesSpace(text[i])) return false;
  *keyword = text.substr(0, i);
  std::size_t id = SkipNamesSpace(text, i), end = id;
  bool digit = false;
  while (end < text.size() && !IsNamesSpace(text[end]) && text[end] != '"') {
    const char c = text[end];
    const bool hex = common::IsAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != 'x' && c != 'X' && c != '+' && c != '-') return false;
    digit |= hex;
    ++end;
  }
  if (!digit) return false;
  end = SkipNamesSpace(text, end);
  return end > id && end < text.size() && text[end] == '"';
}

// Characters an editor does not show at the start of text, among its white
// space: the first of them and where it lies; returns where the text after
// them starts (npos when there is none). single_byte: as InvisibleAt.
std::size_t AfterInvisible(std::string_view text, bool single_byte, char32_t* first,
                           std::size_t* at) {
  bool any = false;
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t c = 0;
    if (IsNamesSpace(text[i])) {
      ++i;
    } else if (const std::size_t n = InvisibleAt(text.substr(i), &c, single_byte); n != 0) {
      if (!any) {
        *first = c;
        *at = i;
      }
      any = true;
      i += n;
    } else {
      break;
    }
  }
  return any ? i : std::string_view::npos;
}

// A keyword in any letter case, alone or followed by no letter.
bool StartsWithKeyword(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && common::IsAsciiLetter(text[i])) ++i;
  return IsKeywordIgnoringCase(text.substr(0, i));
}

// Why a line the names reader skips was meant all the same. text: the line
// from its first byte after the file's mark, at offset in the file.
LineSlip NamesSlip(std::string_view text, std::uint64_t offset) {
  LineSlip slip;
  std::size_t at = 0;
  const std::size_t after = AfterInvisible(text, false, &slip.character, &at);
  std::string word;
  if (after != std::string_view::npos) {
    const std::string_view rest = text.substr(after);
    if (StartsWithKeyword(rest) || EntryShape(rest, &word) || NearSeasonKey(rest, &word)) {
      slip.slip = Slip::kInvisible;
      slip.offset = offset + at;
    }
    return slip.slip == Slip::kNone ? LineSlip{} : slip;
  }
  const std::string_view rest = text.substr(SkipNamesSpace(text, 0));
  if (NearSeasonKey(rest, &word) || StartsWithSeasonKey(rest)) {
    slip.slip = Slip::kOtherFile;
  } else if (EntryShape(rest, &word) && !IsKeywordIgnoringCase(word)) {
    slip.slip = Slip::kNearKeyword;
    slip.written = word;
  }
  return slip;
}

// The same for a season line the season reader takes for a remark, in a file
// of single bytes or not.
LineSlip SeasonSlip(std::string_view text, std::uint64_t offset, bool single_byte) {
  LineSlip slip;
  std::size_t at = 0;
  const std::size_t after = AfterInvisible(text, single_byte, &slip.character, &at);
  std::string word;
  if (after != std::string_view::npos) {
    const std::string_view rest = text.substr(after);
    if (StartsWithSeasonKey(rest) || NearSeasonKey(rest, &word)) {
      slip.slip = Slip::kInvisible;
      slip.offset = offset + at;
    }
    return slip.slip == Slip::kNone ? LineSlip{} : slip;
  }
  const std::string_view rest = text.substr(SkipNamesSpace(text, 0));
  if (NearSeasonKey(rest, &word)) {
    slip.slip = Slip::kNearKey;
    slip.written = word;
  } else if (EntryShape(rest, &word) && IsKeywordIgnoringCase(word)) {
    slip.slip = Slip::kOtherFile;
  }
  return slip;
}

void OnNamesLine(void* context, const ReserveLineReport& report) {
  auto& c = *static_cast<NamesChecker*>(context);
  NamesLine line;
  line.raw = TakeLine(c.cursor, report.line);
  line.outcome = report.outcome;
  line.keyword = report.keyword;
  line.name_cut = report.name_cut;
  line.stopped = report.invalid_utf8;
  if (line.stopped) {
    line.stop_offset = line.raw.offset + report.column;
    c.result->stopped = true;
    c.result->stop_offset = line.stop_offset;
    c.result->stop_line = report.line;
  }
  line.meant = report.keyword != ReserveKeyword::kNone ||
               report.outcome == ReserveLineOutcome::kKeywordCase ||
               report.outcome == ReserveLineOutcome::kKeywordJoined;
  line.taken = report.outcome == ReserveLineOutcome::kEntry;
  if (!line.meant && (report.outcome == ReserveLineOutcome::kRemark ||
                      report.outcome == ReserveLineOutcome::kTokenTooLong)) {
    std::string_view text = line.raw.head;
    std::uint64_t offset = line.raw.offset;
    if (report.line == 1 && text.starts_with(kUtf8Mark)) {
      text.remove_prefix(kUtf8Mark.size());
      offset += kUtf8Mark.size();
    }
    if (line.stopped)
      text = text.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(
                                report.column - (offset - line.raw.offset), text.size())));
    line.slip = NamesSlip(text, offset);
    line.meant = line.slip.slip != Slip::kNone;
  }
  if (report.entry != nullptr) {
    line.id = report.entry->id;
    line.name = report.entry->name;
    ++(report.keyword == ReserveKeyword::kCountry ? c.result->country_entries
                                                  : c.result->team_entries);
    std::string_view text = line.raw.head;
    if (line.stopped)
      text = text.substr(
          0, static_cast<std::size_t>(std::min<std::uint64_t>(report.column, text.size())));
    if (report.line == 1 && text.starts_with(kUtf8Mark)) text.remove_prefix(kUtf8Mark.size());
    JudgeEntry(c, line, text);
  }
  Finish(c, line);
}

// The season reader's white space.
bool IsSeasonSpace(char c) { return IsNamesSpace(c) || c == '\n'; }

// How the key line writes its year: after the first field and white space,
// an optional sign and the digits; then what is glued to them.
void SpellYear(std::string_view text, SeasonLine& line) {
  const auto skip = [&](std::size_t i, bool space) {
    while (i < text.size() && IsSeasonSpace(text[i]) == space) ++i;
    return i;
  };
  const std::size_t start = skip(skip(skip(0, true), false), true);
  std::size_t i = start;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  while (i < text.size() && common::IsAsciiDigit(text[i])) ++i;
  line.year_text = text.substr(start, i - start);
  line.after_year = text.substr(i, skip(i, false) - i);
  if (!line.after_year.empty()) line.warnings.push_back(SeasonWarning::kTextAfterYear);
  if (line.year < kFirstSeasonYear || line.year > kLastSeasonYear)
    line.warnings.push_back(SeasonWarning::kImplausibleYear);
}

void OnSeasonLine(void* context, const SeasonLineReport& report) {
  auto& c = *static_cast<SeasonChecker*>(context);
  SeasonLine line;
  line.raw = TakeLine(c.cursor, report.line);
  line.raw.windows_1252 =
      c.result->encoding.encoding == Encoding::kAnsi && c.result->encoding.code_page == 1252;
  line.kind = report.kind;
  line.year = report.year;
  line.read = report.read;
  // Editors that save UTF-8 put a mark in front; the season file is
  // single-byte text, so the mark is part of the first field.
  // With white space between, the mark alone is the first field.
  std::string_view text = line.raw.head;
  std::uint64_t offset = line.raw.offset;
  const bool marked = report.line == 1 && text.starts_with(kUtf8Mark);
  if (marked) {
    text.remove_prefix(kUtf8Mark.size());
    offset += kUtf8Mark.size();
  }
  line.mark_before_key =
      marked && report.kind == SeasonLineKind::kRemark && StartsWithSeasonKey(text);
  c.result->mark_before_key |= line.mark_before_key;
  line.year_used = c.year_used;
  if (report.kind == SeasonLineKind::kRemark && !line.mark_before_key)
    line.slip = SeasonSlip(text, offset, IsSingleByteAnsi(c.result->encoding));
  line.meant = report.kind == SeasonLineKind::kKeyLine ||
               report.kind == SeasonLineKind::kKeyJoined ||
               report.kind == SeasonLineKind::kNoNumber || line.mark_before_key ||
               line.slip.slip != Slip::kNone;
  line.taken = report.kind == SeasonLineKind::kKeyLine && report.read;
  if (line.taken) SpellYear(line.raw.head, line);
  Finish(c, line);
}

// The first kPreviewNames names of text, a names file's lines: what lies
// between the quotes of each line that starts with a keyword.
std::vector<NamePreview> PreviewNames(std::string_view text) {
  std::vector<NamePreview> out;
  std::uint64_t number = 0;
  while (!text.empty() && out.size() < kPreviewNames) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    while (!line.empty() && IsNamesSpace(line.front())) line.remove_prefix(1);
    for (const std::string_view keyword : {"COUNTRY", "TEAM"}) {
      if (line.starts_with(keyword) && line.size() > keyword.size() &&
          IsNamesSpace(line[keyword.size()]) && line.find('"') != std::string_view::npos) {
        out.push_back({number, std::string(NameAsWritten(TrimmedRight(line)))});
        break;
      }
    }
  }
  return out;
}

void Preview(NamesFile& result, std::string_view bytes) {
  const std::u16string text = ReadAnsi(bytes, &result.encoding);
  if (result.encoding.doubt != AnsiDoubt::kInvalid)
    result.preview = PreviewNames(common::Utf16ToUtf8(text));
}
void Preview(SeasonFile&, std::string_view) {}

// Opens path, tells its encoding (with "ANSI" in code_page) and what --fix
// would do, then runs read (which runs the plug-in's reader with the
// checker's observer) with the cursor alongside; says why the file could not
// be read, or "".
template <typename Checker, typename Read>
std::string ReadAlongside(const std::string& path, FileKind kind, const CodePage& code_page,
                          Checker& checker, Read read) {
  EncodingScan scan;
  std::vector<std::uint8_t> kept;  // the whole file, where --fix takes it
  int error = 0;
  const platform::FileRead whole =
      platform::ReadWholeFile(path, kFixMaxBytes, &kept, &error, {},
                              [&](std::string_view piece) { FeedEncodingScan(scan, piece); });
  if (whole != platform::FileRead::kRead && whole != platform::FileRead::kTooLarge)
    return NotReadWhy(whole, error);
  const std::string_view bytes(reinterpret_cast<const char*>(kept.data()), kept.size());
  checker.result->encoding = EncodingOf(scan, code_page.number);
  FixPreview& fix = checker.result->fix;
  if (whole == platform::FileRead::kTooLarge) {
    fix.refused = TooLargeToFix();
  } else {
    Preview(*checker.result, bytes);
    std::string fixed;
    const FixResult plan = PlanFix(bytes, kind, code_page, &fixed);
    fix.changes = plan.outcome == FixOutcome::kFixed;
    fix.refused = plan.why;
    platform::SystemError why;
    if (fix.changes && !platform::MayReplace(path, &why)) fix.refused = ErrorText(why);
  }
  fix.original_in_the_way = platform::Exists(path + kOriginalEnding);
  fix.code_page_option = code_page.chosen ? code_page.number : 0;

  // The cursor follows the reader through a handle of its own.
  common::FileCloser closer(platform::OpenForReading(path));
  if (closer.file == nullptr) return std::string("cannot open: ") + std::strerror(errno);
  checker.cursor.file = closer.file;
  // The reader gets a handle of its own, as the plug-in opens the file itself.
  {
    common::FileCloser reader(platform::OpenForReading(path));
    if (reader.file == nullptr) return std::string("cannot open: ") + std::strerror(errno);
    read(reader.file);
  }
  // A read error after the last line the reader reported ends its reading
  // quietly; the cursor sees it when it reads on to the end.
  while (std::getc(closer.file) != EOF) {
  }
  if (std::ferror(closer.file)) checker.cursor.error = true;
  return checker.cursor.error ? "read error" : "";
}

}  // namespace

const char* FileName(FileKind kind) {
  return kind == FileKind::kNames ? kNamesFileName : kSeasonFileName;
}

NamesFile CheckNamesFile(const std::string& path,
                         const std::function<void(const NamesLine&)>& on_line,
                         const CodePage& code_page) {
  NamesFile result;
  result.txt_ending = HasTxtEnding(path, FileKind::kNames);
  NamesChecker checker{{}, &result, &on_line, {}};
  result.error = ReadAlongside(path, FileKind::kNames, code_page, checker, [&](std::FILE* file) {
    ReserveNameList countries, teams;
    const ReserveLineObserver observer{&checker, OnNamesLine};
    LoadReserveNamesFrom(file, countries, teams, &observer);
  });
  return result;
}

SeasonFile CheckSeasonFile(const std::string& path,
                           const std::function<void(const SeasonLine&)>& on_line,
                           const CodePage& code_page) {
  SeasonFile result;
  result.txt_ending = HasTxtEnding(path, FileKind::kSeason);
  SeasonChecker checker{{}, &result, &on_line};
  result.error = ReadAlongside(path, FileKind::kSeason, code_page, checker, [&](std::FILE* file) {
    // The year the plug-ins use, which a line's verdict may tell before the
    // key line is reached.
    const SeasonFileYear used = ReadSeasonStream(file);
    if (used.found) checker.year_used = used.year;
    std::rewind(file);
    const SeasonLineObserver observer{&checker, OnSeasonLine};
    const SeasonFileYear read = ReadSeasonStream(file, &observer);
    result.has_year = read.found;
    if (read.found) result.year = read.year;
    result.year_line = read.line;
  });
  return result;
}

bool EncodingIsWrong(const NamesFile& check) {
  return check.encoding.encoding != Encoding::kUtf8 &&
         check.encoding.encoding != Encoding::kUtf8Mark;
}

bool SeasonMark(const SeasonFile& check) {
  const Encoding e = check.encoding.encoding;
  return check.encoding.mark && e != Encoding::kUtf16Le && e != Encoding::kUtf16Be;
}

bool EncodingIsWrong(const SeasonFile& check) {
  const Encoding e = check.encoding.encoding;
  return e == Encoding::kUtf16Le || e == Encoding::kUtf16Be || e == Encoding::kBinary ||
         (SeasonMark(check) && check.mark_before_key);
}

int ExitStatus(const NamesFile& check) {
  if (!check.error.empty()) return 2;
  return check.ignored == 0 && !check.stopped && check.warned == 0 && !EncodingIsWrong(check) &&
                 check.encoding.lone_carriage_returns == 0 && !check.txt_ending
             ? 0
             : 1;
}

int ExitStatus(const SeasonFile& check) {
  if (!check.error.empty()) return 2;
  return check.ignored == 0 && check.warned == 0 && !EncodingIsWrong(check) &&
                 check.encoding.lone_carriage_returns == 0 && !check.txt_ending
             ? 0
             : 1;
}

std::string ShownText(const RawLine& raw) {
  return Printable(raw.windows_1252 ? common::Cp1252ToUtf8(raw.excerpt) : raw.excerpt);
}

bool StartsWithSeasonKey(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsSeasonSpace(text[i])) ++i;
  const std::string_view key = kSeasonStartYearKey;
  return text.size() - i >= key.size() &&
         std::equal(key.begin(), key.end(), text.begin() + static_cast<std::ptrdiff_t>(i),
                    [](char a, char b) { return common::EqualIgnoringAsciiCase(a, b); });
}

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

bool KindFromFileName(const std::string& path, FileKind* kind) {
  for (const FileKind k : {FileKind::kNames, FileKind::kSeason}) {
    if (platform::NamedLike(path, FileName(k)) || HasTxtEnding(path, k)) {
      *kind = k;
      return true;
    }
  }
  return false;
}

bool HasTxtEnding(const std::string& path, FileKind kind) {
  return platform::NamedLike(path, FileName(kind), kTxtEnding);
}

}  // namespace datcheck
