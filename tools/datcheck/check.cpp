#include "check.h"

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
#include "fix.h"
#include "platform.h"
#include "reserve_name_hooks.h"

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

std::uint64_t Utf8Characters(std::string_view text) {
  std::uint64_t n = 0;
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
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

bool StartsWithKeyIgnoringCase(std::string_view text) {
  const std::string_view key = kSeasonStartYearKey;
  return text.size() >= key.size() &&
         std::equal(key.begin(), key.end(), text.begin(),
                    [](char a, char b) { return common::EqualIgnoringAsciiCase(a, b); });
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
  if (line.year < kFirstPlausibleYear || line.year > kLastPlausibleYear)
    line.warnings.push_back(SeasonWarning::kImplausibleYear);
}

void OnSeasonLine(void* context, const SeasonLineReport& report) {
  auto& c = *static_cast<SeasonChecker*>(context);
  SeasonLine line;
  line.raw = TakeLine(c.cursor, report.line);
  line.kind = report.kind;
  line.year = report.year;
  line.read = report.read;
  // Editors that save UTF-8 put a mark in front; the season file is
  // single-byte text, so the mark is part of the first field.
  const std::string_view excerpt = line.raw.excerpt;
  line.mark_before_key = report.line == 1 && report.kind == SeasonLineKind::kRemark &&
                         excerpt.starts_with(kUtf8Mark) &&
                         StartsWithKeyIgnoringCase(excerpt.substr(kUtf8Mark.size()));
  c.result->mark_before_key |= line.mark_before_key;
  line.meant = report.kind == SeasonLineKind::kKeyLine ||
               report.kind == SeasonLineKind::kKeyJoined ||
               report.kind == SeasonLineKind::kNoNumber || line.mark_before_key;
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
  if (platform::IsFolder(path)) return platform::kFolderNotFile;
  if (platform::IsPipeOrDevice(path)) return platform::kDeviceNotFile;
  common::FileCloser closer(platform::OpenForReading(path));
  if (closer.file == nullptr) return std::string("cannot open: ") + std::strerror(errno);
  EncodingScan scan;
  std::string bytes;  // as much as --fix takes
  char chunk[4096];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, closer.file)) > 0) {
    FeedEncodingScan(scan, std::string_view(chunk, n));
    if (bytes.size() <= kFixMaxBytes)
      bytes.append(chunk, std::min(n, kFixMaxBytes + 1 - bytes.size()));
  }
  if (std::ferror(closer.file)) return std::string("cannot read: ") + std::strerror(errno);
  checker.result->encoding = EncodingOf(scan, code_page.number);
  FixPreview& fix = checker.result->fix;
  if (bytes.size() > kFixMaxBytes) {
    fix.refused = "it is larger than " + std::to_string(kFixMaxBytes >> 20) +
                  " MiB, too large for a settings file";
  } else {
    Preview(*checker.result, bytes);
    std::string fixed;
    const FixResult plan = PlanFix(bytes, kind, code_page, &fixed);
    fix.changes = plan.outcome == FixOutcome::kFixed;
    fix.refused = plan.why;
  }
  fix.original_in_the_way = platform::Exists(path + kOriginalEnding);
  fix.code_page_option = code_page.chosen ? code_page.number : 0;
  std::rewind(closer.file);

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

// path's last part is name and then ending, letter case ignored. Copies
// nothing: --install asks it of every file.
bool NamedLike(std::string_view path, std::string_view name, std::string_view ending = "") {
  path.remove_prefix(std::max(path.rfind('/') + 1, path.rfind('\\') + 1));  // npos + 1 is 0
  if (path.size() != name.size() + ending.size()) return false;
  auto same = [](char a, char b) { return common::EqualIgnoringAsciiCase(a, b); };
  return std::equal(name.begin(), name.end(), path.begin(), same) &&
         std::equal(ending.begin(), ending.end(), path.begin() + name.size(), same);
}

const char* FileName(FileKind kind) {
  return kind == FileKind::kNames ? kNamesFileName : kSeasonFileName;
}

}  // namespace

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
  return check.encoding.encoding == Encoding::kUtf16Le ||
         check.encoding.encoding == Encoding::kUtf16Be || SeasonMark(check);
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
    if (NamedLike(path, FileName(k)) || HasTxtEnding(path, k)) {
      *kind = k;
      return true;
    }
  }
  return false;
}

bool HasTxtEnding(const std::string& path, FileKind kind) {
  return NamedLike(path, FileName(kind), kTxtEnding);
}

}  // namespace datcheck
