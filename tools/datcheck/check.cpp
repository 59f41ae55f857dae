#include "check.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "common/ascii.h"
#include "common/file_closer.h"
#include "common/text.h"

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
  raw.excerpt.clear();
  std::uint64_t length = 0;
  int last = EOF;
  int ch;
  while ((ch = std::getc(c.file)) != EOF) {
    ++c.next_offset;
    if (ch == '\n') break;
    if (length <= kExcerptBytes) raw.excerpt.push_back(static_cast<char>(ch));
    ++length;
    last = ch;
  }
  if (ch == EOF && std::ferror(c.file)) c.error = true;
  if (ch == '\n' && last == '\r') --length;  // the reader drops it too
  raw.excerpt_cut = length > kExcerptBytes;
  raw.excerpt.resize(static_cast<std::size_t>(std::min<std::uint64_t>(length, kExcerptBytes)));
}

// The raw side of line number, which the reader has just reported; lines the
// reader did not report (none so far) are walked past.
RawLine TakeLine(LineCursor& c, std::uint64_t number) {
  RawLine raw;
  while (c.lines < number) NextLine(c, raw);
  return raw;
}

template <typename Line, typename File>
struct Checker {
  LineCursor cursor;
  File* result;
  const std::function<void(const Line&)>* on_line;
};

template <typename Line, typename File>
void Finish(Checker<Line, File>& c, const Line& line) {
  ++c.result->lines;
  if (line.meant && !line.taken) ++c.result->ignored;
  (*c.on_line)(line);
}

void OnNamesLine(void* context, const ReserveLineReport& report) {
  auto& c = *static_cast<Checker<NamesLine, NamesFile>*>(context);
  NamesLine line;
  line.raw = TakeLine(c.cursor, report.line);
  line.outcome = report.outcome;
  line.keyword = report.keyword;
  if (report.entry != nullptr) {
    line.id = report.entry->id;
    line.name = report.entry->name;
    ++(report.keyword == ReserveKeyword::kCountry ? c.result->country_entries
                                                  : c.result->team_entries);
  }
  line.name_cut = report.name_cut;
  line.stopped = report.invalid_utf8;
  if (line.stopped) {
    line.stop_offset = line.raw.offset + report.column;
    c.result->stopped = true;
    c.result->stop_offset = line.stop_offset;
  }
  line.meant = report.keyword != ReserveKeyword::kNone ||
               report.outcome == ReserveLineOutcome::kKeywordCase ||
               report.outcome == ReserveLineOutcome::kKeywordJoined;
  line.taken = report.outcome == ReserveLineOutcome::kEntry;
  Finish(c, line);
}

bool StartsWithKeyIgnoringCase(std::string_view text) {
  const std::string_view key = kSeasonStartYearKey;
  return text.size() >= key.size() &&
         std::equal(key.begin(), key.end(), text.begin(),
                    [](char a, char b) { return common::EqualIgnoringAsciiCase(a, b); });
}

void OnSeasonLine(void* context, const SeasonLineReport& report) {
  auto& c = *static_cast<Checker<SeasonLine, SeasonFile>*>(context);
  SeasonLine line;
  line.raw = TakeLine(c.cursor, report.line);
  line.kind = report.kind;
  line.year = report.year;
  line.read = report.read;
  // Editors that save UTF-8 put a mark in front; the season file is
  // single-byte text, so the mark is part of the first field.
  constexpr std::string_view mark = "\xEF\xBB\xBF";
  const std::string_view excerpt = line.raw.excerpt;
  line.mark_before_key = report.line == 1 && report.kind == SeasonLineKind::kRemark &&
                         excerpt.starts_with(mark) &&
                         StartsWithKeyIgnoringCase(excerpt.substr(mark.size()));
  line.meant = report.kind == SeasonLineKind::kKeyLine ||
               report.kind == SeasonLineKind::kKeyJoined ||
               report.kind == SeasonLineKind::kNoNumber || line.mark_before_key;
  line.taken = report.kind == SeasonLineKind::kKeyLine && report.read;
  Finish(c, line);
}

// Opens path for the cursor, runs read (which runs the plug-in's reader with
// the checker's observer), and says why the file could not be read, or "".
template <typename Line, typename File, typename Read>
std::string ReadAlongside(const std::string& path, Checker<Line, File>& checker, Read read) {
  common::FileCloser closer(std::fopen(path.c_str(), "rb"));
  if (closer.file == nullptr) return std::string("cannot open: ") + std::strerror(errno);
  // A directory opens on some systems; it fails at the first read.
  const int first = std::getc(closer.file);
  if (first == EOF && std::ferror(closer.file))
    return std::string("cannot read: ") + std::strerror(errno);
  if (first != EOF) std::ungetc(first, closer.file);

  checker.cursor.file = closer.file;
  const bool stopped = read();
  // A read error after the last line the reader reported ends its reading
  // quietly; the cursor sees it when it reads on to the end.
  if (!stopped) {
    while (std::getc(closer.file) != EOF) {
    }
    if (std::ferror(closer.file)) checker.cursor.error = true;
  }
  return checker.cursor.error ? "read error" : "";
}

}  // namespace

NamesFile CheckNamesFile(const std::string& path,
                         const std::function<void(const NamesLine&)>& on_line) {
  NamesFile result;
  Checker<NamesLine, NamesFile> checker{{}, &result, &on_line};
  result.error = ReadAlongside(path, checker, [&] {
    ReserveNameList countries, teams;
    const ReserveLineObserver observer{&checker, OnNamesLine};
    LoadReserveNames(countries, teams, path.c_str(), &observer);
    return result.stopped;
  });
  return result;
}

SeasonFile CheckSeasonFile(const std::string& path,
                           const std::function<void(const SeasonLine&)>& on_line) {
  SeasonFile result;
  Checker<SeasonLine, SeasonFile> checker{{}, &result, &on_line};
  result.error = ReadAlongside(path, checker, [&] {
    const SeasonLineObserver observer{&checker, OnSeasonLine};
    const SeasonFileYear read = ReadSeasonFile(path.c_str(), &observer);
    result.has_year = read.found;
    if (read.found) result.year = read.year;
    result.year_line = read.line;
    return false;
  });
  return result;
}

int ExitStatus(const NamesFile& check) {
  if (!check.error.empty()) return 2;
  return check.ignored == 0 && !check.stopped ? 0 : 1;
}

int ExitStatus(const SeasonFile& check) {
  if (!check.error.empty()) return 2;
  return check.ignored == 0 ? 0 : 1;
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
  const std::size_t slash = path.find_last_of("/\\");
  const std::string name =
      common::AsciiLowered(path.substr(slash == std::string::npos ? 0 : slash + 1));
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

}  // namespace datcheck
