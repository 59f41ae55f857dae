// LoadReserveNames on arbitrary files. Every stored name is terminated within
// its 64 units, entries come only from lines whose first token is exactly
// COUNTRY or TEAM, and the lists equal what a plain re-reading of the same
// bytes finds: decode the UTF-8 up to the first invalid byte, split into
// lines, and take each entry line apart with string operations. And the
// reader gives exactly what the byte-at-a-time reader it replaced gave: the
// same lists, and the same report for every line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_input_file.h"
#include "reference_readers.h"
#include "reserve_names/reserve_names_file.h"

namespace {

constexpr std::size_t kNameUnits = kReserveNameCapacity - 1;

struct Decoded {
  std::u16string text;
  bool stopped;  // at an invalid byte, before the end
};

// The text up to the first byte that cannot come next in strict UTF-8 (a
// sequence cut off by the end counts), one UTF-16 unit per character below
// U+10000 and a surrogate pair above. A byte-order mark at the start is skipped.
Decoded Decode(const std::string& bytes) {
  std::u16string text;
  std::size_t i = 0;
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) i = 3;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    std::size_t n;
    std::uint32_t code, min;
    if (b < 0x80) {
      n = 0, code = b, min = 0;
    } else if ((b & 0xE0) == 0xC0) {
      n = 1, code = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      n = 2, code = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      n = 3, code = b & 0x07, min = 0x10000;
    } else {
      break;
    }
    if (i + n >= bytes.size() && n != 0) break;
    bool valid = true;
    for (std::size_t k = 1; k <= n; ++k) {
      const auto c = static_cast<unsigned char>(bytes[i + k]);
      if ((c & 0xC0) != 0x80) valid = false;
      code = (code << 6) | (c & 0x3F);
    }
    // Over-long forms, surrogates and values above U+10FFFF are invalid too.
    if (!valid || code < min || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) break;
    if (code > 0xFFFF) {
      code -= 0x10000;
      text += static_cast<char16_t>(0xD800 + (code >> 10));
      text += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      text += static_cast<char16_t>(code);
    }
    i += n + 1;
  }
  return {text, i < bytes.size()};
}

// Lines as the reader examines them: split at line feeds, a carriage return
// directly before a line feed dropped, a last line without one kept.
std::vector<std::u16string> Lines(const std::u16string& text, bool stopped_early) {
  std::vector<std::u16string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t feed = text.find(u'\n', start);
    if (feed == std::u16string::npos) {
      // The rest: a last line, or the part of a line before an invalid byte.
      if (start < text.size() || stopped_early) lines.push_back(text.substr(start));
      break;
    }
    std::u16string line = text.substr(start, feed - start);
    if (!line.empty() && line.back() == u'\r') line.pop_back();
    lines.push_back(line);
    start = feed + 1;
  }
  return lines;
}

bool IsWhite(char16_t u) {
  return u == u' ' || u == u'\t' || u == u'\v' || u == u'\f' || u == u'\r';
}

int Digit(char16_t u, bool hex) {
  if (u >= u'0' && u <= u'9') return u - u'0';
  if (hex && u >= u'a' && u <= u'f') return u - u'a' + 10;
  if (hex && u >= u'A' && u <= u'F') return u - u'A' + 10;
  return -1;
}

// The first token after optional white space, and where it ends.
std::u16string FirstToken(const std::u16string& line, std::size_t* end) {
  std::size_t i = 0;
  while (i < line.size() && IsWhite(line[i])) ++i;
  const std::size_t start = i;
  while (i < line.size() && !IsWhite(line[i])) ++i;
  *end = i;
  return line.substr(start, i - start);
}

struct Entry {
  std::int32_t id;
  std::u16string name;
  bool operator==(const Entry&) const = default;
};

// The id after the keyword: white space, an optional sign, then decimal
// digits (COUNTRY) or hexadecimal ones with an optional 0x (TEAM). Nothing
// when there is no digit or the number does not fit in 32 bits.
std::optional<std::int32_t> Id(const std::u16string& line, std::size_t i, bool hex) {
  while (i < line.size() && IsWhite(line[i])) ++i;
  bool negative = false;
  if (i < line.size() && (line[i] == u'+' || line[i] == u'-')) negative = line[i++] == u'-';
  if (hex && i + 2 < line.size() && line[i] == u'0' &&
      (line[i + 1] == u'x' || line[i + 1] == u'X') && Digit(line[i + 2], true) >= 0)
    i += 2;
  if (i == line.size() || Digit(line[i], hex) < 0) return std::nullopt;
  std::uint64_t magnitude = 0;
  for (; i < line.size() && Digit(line[i], hex) >= 0; ++i) {
    magnitude = magnitude * (hex ? 16 : 10) + static_cast<std::uint64_t>(Digit(line[i], hex));
    if (magnitude > 0xFFFFFFFFu) return std::nullopt;
  }
  const std::uint64_t limit = hex ? 0xFFFFFFFFu : (negative ? 0x80000000u : 0x7FFFFFFFu);
  if (magnitude > limit) return std::nullopt;
  const auto bits = static_cast<std::uint32_t>(magnitude);
  return static_cast<std::int32_t>(negative ? 0u - bits : bits);
}

// The name: from the first to the last double quote, or to the end of the line
// with only one; cut to 63 units, one less where the cut would split a pair.
std::u16string Name(const std::u16string& line) {
  const std::size_t first = line.find(u'"');
  const std::size_t last = line.rfind(u'"');
  std::u16string name =
      first == last ? line.substr(first + 1) : line.substr(first + 1, last - first - 1);
  if (name.size() > kNameUnits) {
    std::size_t kept = kNameUnits;
    if (name[kNameUnits - 1] >= 0xD800 && name[kNameUnits - 1] <= 0xDBFF) --kept;
    name.resize(kept);
  }
  return name;
}

struct Expected {
  std::vector<Entry> countries, teams;
  std::size_t country_lines = 0, team_lines = 0;  // lines whose first token is the keyword
};

Expected Reference(const std::string& bytes) {
  const Decoded decoded = Decode(bytes);
  Expected out;
  for (const std::u16string& line : Lines(decoded.text, decoded.stopped)) {
    std::size_t end;
    const std::u16string token = FirstToken(line, &end);
    const bool country = token == u"COUNTRY", team = token == u"TEAM";
    out.country_lines += country;
    out.team_lines += team;
    if ((!country && !team) || line.find(u'"') == std::u16string::npos) continue;
    const auto id = Id(line, end, team);
    if (!id) continue;
    (country ? out.countries : out.teams).push_back({*id, Name(line)});
  }
  return out;
}

// Every name terminated within its 64 units; the units after the terminator
// are not looked at by anyone, so only the text up to it is compared.
std::vector<Entry> Stored(const ReserveNameList& list) {
  std::vector<Entry> out;
  for (const ReserveNameEntry& e : list) {
    const char16_t* end = std::find(e.name, e.name + kReserveNameCapacity, u'\0');
    fuzz::Check(end != e.name + kReserveNameCapacity,
                "a stored name is terminated within 64 units");
    out.push_back({e.id, std::u16string(e.name, end)});
  }
  return out;
}

// The reference's names cut at an embedded U+0000, as a terminated name shows them.
std::vector<Entry> AsTerminated(std::vector<Entry> entries) {
  for (Entry& e : entries) e.name = e.name.substr(0, e.name.find(u'\0'));
  return entries;
}

// A report with its entry as a value: the entry's id and name, and its place
// in its list.
struct Report {
  std::uint64_t line;
  ReserveLineOutcome outcome;
  ReserveKeyword keyword;
  bool has_entry;
  Entry entry;
  std::size_t entry_index;
  bool name_cut;
  bool invalid_utf8;
  std::uint64_t column;
  bool operator==(const Report&) const = default;
};

struct Observed {
  const ReserveNameList* countries;
  const ReserveNameList* teams;
  std::vector<Report> reports;
  std::size_t entries = 0;
};

void OnLine(void* context, const ReserveLineReport& report) {
  auto& seen = *static_cast<Observed*>(context);
  Report r{report.line,     report.outcome,      report.keyword, report.entry != nullptr, {}, 0,
           report.name_cut, report.invalid_utf8, report.column};
  if (report.entry != nullptr) {
    const ReserveNameList& list =
        report.keyword == ReserveKeyword::kCountry ? *seen.countries : *seen.teams;
    fuzz::Check(list.size() != 0 && report.entry == &list[list.size() - 1],
                "observer: the entry is the last of its list");
    const char16_t* end =
        std::find(report.entry->name, report.entry->name + kReserveNameCapacity, u'\0');
    r.entry = {report.entry->id, std::u16string(report.entry->name, end)};
    r.entry_index = list.size() - 1;
  }
  seen.reports.push_back(r);
  if (report.outcome != ReserveLineOutcome::kEntry) return;
  ++seen.entries;
  fuzz::Check(report.entry != nullptr && report.keyword != ReserveKeyword::kNone,
              "observer: an entry line names its entry and keyword");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* path = fuzz::WriteInputFile("reserve_names_file", data, size);
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const Expected expected = Reference(bytes);

  ReserveNameList countries, teams;
  LoadReserveNames(countries, teams, path);
  const std::vector<Entry> stored_countries = Stored(countries), stored_teams = Stored(teams);
  fuzz::Check(stored_countries.size() <= expected.country_lines,
              "country entries only from lines whose first token is COUNTRY");
  fuzz::Check(stored_teams.size() <= expected.team_lines,
              "team entries only from lines whose first token is TEAM");
  fuzz::Check(stored_countries == AsTerminated(expected.countries), "country entries as re-read");
  fuzz::Check(stored_teams == AsTerminated(expected.teams), "team entries as re-read");

  // An observer changes nothing of what is read.
  ReserveNameList observed_countries, observed_teams;
  Observed seen{&observed_countries, &observed_teams, {}, 0};
  const ReserveLineObserver observer{&seen, OnLine};
  LoadReserveNames(observed_countries, observed_teams, path, &observer);
  fuzz::Check(
      Stored(observed_countries) == stored_countries && Stored(observed_teams) == stored_teams,
      "the same entries with an observer");
  fuzz::Check(seen.entries == stored_countries.size() + stored_teams.size(),
              "observer: one entry report per entry");

  // The reader it replaced, with and without an observer.
  ReserveNameList old_countries, old_teams;
  reference::LoadReserveNames(old_countries, old_teams, path, nullptr);
  fuzz::Check(Stored(old_countries) == stored_countries && Stored(old_teams) == stored_teams,
              "old and new reader: the same entries");
  ReserveNameList old_observed_countries, old_observed_teams;
  Observed old_seen{&old_observed_countries, &old_observed_teams, {}, 0};
  const ReserveLineObserver old_observer{&old_seen, OnLine};
  reference::LoadReserveNames(old_observed_countries, old_observed_teams, path, &old_observer);
  fuzz::Check(seen.reports == old_seen.reports,
              "old and new reader: the same report for every line");
  return 0;
}
