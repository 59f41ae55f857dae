// ReadSeasonSettings on arbitrary files: the year is 2012 or the number of the
// first key line, as a plain re-reading of the same bytes finds it; and the
// reader gives exactly what the byte-at-a-time reader it replaced gave, every
// observer report included.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_input_file.h"
#include "reference_readers.h"
#include "season_common/season_settings.h"

namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// The lines as the reader gets them: split at line feeds, a carriage return
// directly before a line feed dropped, a last line without a line feed kept.
std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t feed = bytes.find('\n', start);
    if (feed == std::string::npos) {
      lines.push_back(bytes.substr(start));
      break;
    }
    std::string line = bytes.substr(start, feed - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = feed + 1;
  }
  return lines;
}

// The year of a key line: optional white space, the key as the whole first
// field (case ignored), white space, then a sign and digits, or digits. A
// number beyond 32 bits is held at the nearest end of the range.
std::optional<std::int32_t> KeyLineYear(const std::string& line) {
  std::size_t i = 0;
  while (i < line.size() && IsSpace(line[i])) ++i;
  const std::size_t field_start = i;
  while (i < line.size() && !IsSpace(line[i])) ++i;
  const std::string field = line.substr(field_start, i - field_start);
  const std::string key = kSeasonStartYearKey;
  if (field.size() != key.size()) return std::nullopt;
  for (std::size_t k = 0; k < key.size(); ++k)
    if (Upper(field[k]) != key[k]) return std::nullopt;
  if (i == line.size()) return std::nullopt;  // no white space after the key
  while (i < line.size() && IsSpace(line[i])) ++i;
  bool negative = false;
  if (i < line.size() && (line[i] == '+' || line[i] == '-')) negative = line[i++] == '-';
  if (i == line.size() || line[i] < '0' || line[i] > '9') return std::nullopt;
  long long value = 0;
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
    if (value <= 10'000'000'000LL) value = value * 10 + (line[i] - '0');
  if (negative) value = -value;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(value);
}

std::int32_t ExpectedYear(const std::string& bytes) {
  for (const std::string& line : Lines(bytes))
    if (const auto year = KeyLineYear(line)) return *year;
  return kDefaultSeasonStartYear;
}

struct Observed {
  std::optional<std::int32_t> first_key_year;
  std::uint64_t lines = 0;
  std::vector<SeasonLineReport> reports;
};

void OnLine(void* context, const SeasonLineReport& report) {
  auto& seen = *static_cast<Observed*>(context);
  fuzz::Check(report.line == ++seen.lines, "observer: lines in order, counted from 1");
  if (report.kind == SeasonLineKind::kKeyLine && !seen.first_key_year)
    seen.first_key_year = report.year;
  seen.reports.push_back(report);
}

bool SameReports(const std::vector<SeasonLineReport>& a, const std::vector<SeasonLineReport>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].line != b[i].line || a[i].kind != b[i].kind || a[i].year != b[i].year ||
        a[i].read != b[i].read)
      return false;
  return true;
}

bool SameYear(const SeasonFileYear& a, const SeasonFileYear& b) {
  return a.found == b.found && a.year == b.year && a.line == b.line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* path = fuzz::WriteInputFile("season_settings", data, size);
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::int32_t expected = ExpectedYear(bytes);

  // As the plug-ins call it: the year starts at 2012.
  SeasonStartYear = kDefaultSeasonStartYear;
  ReadSeasonSettings(path);
  fuzz::Check(SeasonStartYear == expected, "year: 2012 or the number of the first key line");

  // With an observer the reader goes on to the end; the year must not change.
  Observed seen;
  const SeasonLineObserver observer{&seen, OnLine};
  const SeasonFileYear read = ReadSeasonFile(path, &observer);
  fuzz::Check((read.found ? read.year : kDefaultSeasonStartYear) == expected,
              "year with an observer");
  fuzz::Check(seen.lines == Lines(bytes).size(), "observer: told about every line");
  fuzz::Check(seen.first_key_year.value_or(kDefaultSeasonStartYear) == expected,
              "observer: the first key line's year");

  // The reader it replaced, with and without an observer.
  fuzz::Check(SameYear(ReadSeasonFile(path), reference::ReadSeasonFile(path, nullptr)),
              "old and new reader: the same year");
  Observed old_seen;
  const SeasonLineObserver old_observer{&old_seen, OnLine};
  fuzz::Check(SameYear(read, reference::ReadSeasonFile(path, &old_observer)),
              "old and new reader with an observer: the same year");
  fuzz::Check(SameReports(seen.reports, old_seen.reports),
              "old and new reader: the same report for every line");
  return 0;
}
