// The settings readers as they were before they took lines as spans of
// bytes: a 4 KiB read loop calling the parser once per byte, the names reader
// decoding every byte to UTF-16 before looking at it. Kept, unchanged but for
// their names, as the fuzz targets' second oracle: on every input the readers
// the plug-ins use must give exactly what these give, observer reports
// included.
#include "reference_readers.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "common/ascii.h"
#include "common/file_closer.h"
#include "common/utf8.h"

namespace reference {
namespace {

struct ByteSink {
  void* context;
  bool (*line_byte)(void* context, unsigned char byte);
  bool (*line_end)(void* context);
};

bool ReadFileLines(const char* path, const ByteSink& sink) {
  // Binary mode: line ends are ours to handle, and a 0x1A byte is no end of
  // file as it would be in the C run-time's text mode.
  common::FileCloser closer(std::fopen(path, "rb"));
  if (closer.file == nullptr) return false;

  unsigned char chunk[4096];
  bool pending_cr = false;  // a carriage return not yet known to end a line
  bool line_open = false;   // bytes seen since the last line feed
  for (;;) {
    const std::size_t n = std::fread(chunk, 1, sizeof chunk, closer.file);
    if (n == 0) break;  // end of file, or a read error: both end the reading
    for (std::size_t i = 0; i < n; ++i) {
      const unsigned char b = chunk[i];
      if (b == '\n') {
        pending_cr = false;
        line_open = false;
        if (!sink.line_end(sink.context)) return true;
        continue;
      }
      if (pending_cr && !sink.line_byte(sink.context, '\r')) return true;
      pending_cr = (b == '\r');
      line_open = true;
      if (!pending_cr && !sink.line_byte(sink.context, b)) return true;
    }
  }
  // A read error drops the line it interrupted, as a line-reading loop over
  // fgets would: only a line that the end of the file closes is examined.
  if (std::ferror(closer.file)) return true;
  if (pending_cr && !sink.line_byte(sink.context, '\r')) return true;
  if (line_open) sink.line_end(sink.context);
  return true;
}

namespace season {

// A key line: optional whitespace, the first field SEASON_START_YEAR (ASCII
// case ignored, the whole field), at least one whitespace, then a decimal
// integer with an optional sign directly before its first digit. Whatever
// follows the last digit is ignored.
constexpr std::size_t kSeasonKeyLength = sizeof kSeasonStartYearKey - 1;

// The magnitude is held saturated at 2^31. A number beyond the 32-bit range
// still makes a key line and is clamped: 2147483648 and more give 2147483647,
// -2147483649 and less give -2147483648 (as strtol would).
constexpr std::uint32_t kMagnitudeLimit = 0x80000000u;

enum class ScanState : std::uint8_t {
  kLeadingSpace,  // before the first field
  kField,         // inside the first field, which matches the key so far
  kGap,           // between the key and the number
  kSign,          // after a sign, waiting for its first digit
  kDigits,        // inside the number
  kSkipLine,      // the line is settled (skipped_as says how); ignore it to its end
};

// The per-line state: a few bytes whatever the length of the line. The first
// field is compared with the key as it arrives, so a field that differs from
// the key (a field longer than the key always does) is dropped at once and
// never stored.
struct SeasonLineScan {
  ScanState state = ScanState::kLeadingSpace;
  SeasonLineKind skipped_as = SeasonLineKind::kRemark;
  std::size_t field_length = 0;
  bool negative = false;
  std::uint32_t magnitude = 0;
};

struct SeasonReader {
  SeasonLineScan scan;
  const SeasonLineObserver* observer = nullptr;
  std::uint64_t line = 1;      // the line being scanned
  std::uint64_t key_line = 0;  // the first key line, 0 before it
  std::int32_t year = 0;       // its number
};

bool IsSettingsSpace(unsigned char b) {
  return b == ' ' || b == '\t' || b == '\n' || b == '\v' || b == '\f' || b == '\r';
}

void AddDigit(SeasonLineScan& scan, unsigned char digit) {
  const std::uint32_t d = digit - '0';
  scan.magnitude =
      scan.magnitude > (kMagnitudeLimit - d) / 10 ? kMagnitudeLimit : scan.magnitude * 10 + d;
}

std::int32_t ScannedYear(const SeasonLineScan& scan) {
  if (scan.negative) {
    // 0 - magnitude in unsigned arithmetic: 2^31 becomes INT32_MIN exactly.
    return static_cast<std::int32_t>(0u - scan.magnitude);
  }
  return scan.magnitude >= kMagnitudeLimit ? INT32_MAX : static_cast<std::int32_t>(scan.magnitude);
}

void Skip(SeasonLineScan& scan, SeasonLineKind kind) {
  scan.state = ScanState::kSkipLine;
  scan.skipped_as = kind;
}

// The number has ended. The first key line gives the year and the plug-ins
// read nothing after it; an observer is shown the rest of the file as well.
bool FinishKeyLine(SeasonReader& r) {
  if (r.key_line == 0) {
    r.key_line = r.line;
    r.year = ScannedYear(r.scan);
  }
  Skip(r.scan, SeasonLineKind::kKeyLine);
  return r.observer != nullptr;
}

bool ScanByte(void* context, unsigned char b) {
  auto& r = *static_cast<SeasonReader*>(context);
  SeasonLineScan& scan = r.scan;
  switch (scan.state) {
    case ScanState::kLeadingSpace:
      if (IsSettingsSpace(b)) return true;
      scan.state = ScanState::kField;
      [[fallthrough]];
    case ScanState::kField:
      if (IsSettingsSpace(b)) {
        if (scan.field_length == kSeasonKeyLength)
          scan.state = ScanState::kGap;
        else
          Skip(scan, SeasonLineKind::kRemark);
      } else if (scan.field_length < kSeasonKeyLength &&
                 common::AsciiUpper(b) ==
                     static_cast<unsigned char>(kSeasonStartYearKey[scan.field_length])) {
        ++scan.field_length;
      } else {
        Skip(scan, scan.field_length == kSeasonKeyLength ? SeasonLineKind::kKeyJoined
                                                         : SeasonLineKind::kRemark);
      }
      return true;
    case ScanState::kGap:
      if (IsSettingsSpace(b)) return true;
      if (b == '+' || b == '-') {
        scan.negative = (b == '-');
        scan.state = ScanState::kSign;
      } else if (common::IsAsciiDigit(b)) {
        AddDigit(scan, b);
        scan.state = ScanState::kDigits;
      } else {
        Skip(scan, SeasonLineKind::kNoNumber);
      }
      return true;
    case ScanState::kSign:
      if (common::IsAsciiDigit(b)) {
        AddDigit(scan, b);
        scan.state = ScanState::kDigits;
      } else {
        Skip(scan, SeasonLineKind::kNoNumber);
      }
      return true;
    case ScanState::kDigits:
      if (common::IsAsciiDigit(b)) {
        AddDigit(scan, b);
        return true;
      }
      return FinishKeyLine(r);
    case ScanState::kSkipLine:
      return true;
  }
  return true;
}

// What the line scanned so far is, now that it has ended.
SeasonLineKind KindAtLineEnd(const SeasonLineScan& scan) {
  switch (scan.state) {
    case ScanState::kLeadingSpace:
      return SeasonLineKind::kBlank;
    case ScanState::kField:
      return scan.field_length == kSeasonKeyLength ? SeasonLineKind::kNoNumber
                                                   : SeasonLineKind::kRemark;
    case ScanState::kGap:
    case ScanState::kSign:
      return SeasonLineKind::kNoNumber;
    case ScanState::kDigits:
      return SeasonLineKind::kKeyLine;
    case ScanState::kSkipLine:
      return scan.skipped_as;
  }
  return SeasonLineKind::kRemark;
}

void ReportLine(const SeasonReader& r) {
  if (r.observer == nullptr) return;
  const SeasonLineKind kind = KindAtLineEnd(r.scan);
  const SeasonLineReport report{
      .line = r.line,
      .kind = kind,
      .year = kind == SeasonLineKind::kKeyLine ? ScannedYear(r.scan) : 0,
      .read = r.key_line == 0 || r.key_line == r.line,
  };
  r.observer->line(r.observer->context, report);
}

bool ScanLineEnd(void* context) {
  auto& r = *static_cast<SeasonReader*>(context);
  const bool go_on = r.scan.state == ScanState::kDigits ? FinishKeyLine(r) : true;
  ReportLine(r);
  r.scan = SeasonLineScan{};
  ++r.line;
  return go_on;
}

SeasonFileYear ReadSeasonFileOld(const char* path, const SeasonLineObserver* observer) {
  SeasonReader reader;
  reader.observer = observer;
  // A file that cannot be opened reads as one without a key line.
  ReadFileLines(path, ByteSink{&reader, ScanByte, ScanLineEnd});
  return SeasonFileYear{reader.key_line != 0, reader.year, reader.key_line};
}

}  // namespace season

namespace names {

// The first token is held in 16 units: a token of 16 or more can be no keyword.
constexpr std::size_t kTokenCapacity = 16;
constexpr std::size_t kNameUnits = kReserveNameCapacity - 1;

// Where a line's scan stands: the first token, then the id behind it, then
// the rest of the line, which only the quote tracking looks at.
enum class Phase : std::uint8_t {
  kLead,    // white space before the first token
  kToken,   // in the first token
  kGap,     // white space after a keyword
  kSign,    // after the id's sign
  kZero,    // a hexadecimal id's first digit was 0: an "x" may follow
  kZeroX,   // "0x": a hexadecimal digit makes it a prefix
  kDigits,  // in the id's digits
  kRest,    // id read, or no id; nothing more to scan
};

// One line's state, the same size for a line of any length. The name is the
// text from the first to the last double quote: only its first 63 units and
// the positions of the quotes are needed to take it.
struct LineScan {
  Phase phase = Phase::kLead;
  ReserveKeyword keyword = ReserveKeyword::kNone;
  std::size_t token_length = 0;  // stops counting at kTokenCapacity
  char16_t token[kTokenCapacity] = {};
  bool negative = false;
  bool have_digit = false;
  bool overflow = false;
  std::uint64_t magnitude = 0;     // held at most one above the id's limit
  bool quoted = false;             // the first double quote has been seen
  bool closed = false;             // and at least one more after it
  std::uint64_t quoted_units = 0;  // units after the first quote
  std::uint64_t last_quote = 0;    // the last quote's place among them
  char16_t name[kNameUnits] = {};  // the first of them
};

struct Reader {
  ReserveNameList* country_entries = nullptr;
  ReserveNameList* team_entries = nullptr;
  const ReserveLineObserver* observer = nullptr;
  std::uint64_t line_number = 1;  // the line being read
  std::uint64_t column = 0;       // its bytes taken so far
  std::uint64_t char_column = 0;  // where the character being decoded starts
  bool file_start = true;         // nothing decoded yet: a byte-order mark may come
  // The UTF-8 sequence in progress: its bits so far, the bytes still due and
  // the range the next one must lie in (narrowed after some lead bytes, which
  // is what rules out over-long forms, surrogates and values above U+10FFFF).
  std::uint32_t code = 0;
  int pending = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  LineScan line;
};

bool IsWhiteSpace(char16_t u) {
  return u == u' ' || u == u'\t' || u == u'\v' || u == u'\f' || u == u'\r';
}

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }

int DigitValue(char16_t u, bool hex) {
  if (u >= u'0' && u <= u'9') return u - u'0';
  if (hex && u >= u'a' && u <= u'f') return u - u'a' + 10;
  if (hex && u >= u'A' && u <= u'F') return u - u'A' + 10;
  return -1;
}

struct KeywordSpelling {
  const char16_t* word;
  std::size_t length;
  ReserveKeyword keyword;
};

constexpr KeywordSpelling kKeywords[] = {
    {u"COUNTRY", 7, ReserveKeyword::kCountry},
    {u"TEAM", 4, ReserveKeyword::kTeam},
};

bool TokenIs(const LineScan& s, const KeywordSpelling& k) {
  return s.token_length == k.length && std::equal(k.word, k.word + k.length, s.token);
}

ReserveKeyword KeywordOf(const LineScan& s) {
  for (const KeywordSpelling& k : kKeywords)
    if (TokenIs(s, k)) return k.keyword;
  return ReserveKeyword::kNone;
}

bool TokenStartsWithIgnoringCase(const LineScan& s, const KeywordSpelling& k) {
  if (s.token_length < k.length) return false;
  for (std::size_t i = 0; i < k.length; ++i)
    if (common::AsciiUpper(s.token[i]) != k.word[i]) return false;
  return true;
}

// Why a first token is no keyword. Tokens that look meant as one are told
// apart from remarks, for those who check a file; reading is the same.
ReserveLineOutcome NotAKeyword(const LineScan& s) {
  for (const KeywordSpelling& k : kKeywords) {
    if (!TokenStartsWithIgnoringCase(s, k)) continue;
    if (s.token_length == k.length) return ReserveLineOutcome::kKeywordCase;
    if (!common::IsAsciiLetter(s.token[k.length])) return ReserveLineOutcome::kKeywordJoined;
  }
  return s.token_length >= kTokenCapacity ? ReserveLineOutcome::kTokenTooLong
                                          : ReserveLineOutcome::kRemark;
}

// Adds u to the id when it is a digit of the keyword's base.
bool AddDigit(LineScan& s, char16_t u) {
  const bool hex = s.keyword == ReserveKeyword::kTeam;
  const int digit = DigitValue(u, hex);
  if (digit < 0) return false;
  const std::uint64_t limit = hex ? 0xFFFFFFFFu : (s.negative ? 0x80000000u : 0x7FFFFFFFu);
  s.have_digit = true;
  s.magnitude = s.magnitude * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
  if (s.magnitude > limit) {
    s.overflow = true;
    s.magnitude = limit + 1;  // stays far from 64-bit overflow
  }
  return true;
}

void TrackQuotes(LineScan& s, char16_t u) {
  if (!s.quoted) {
    s.quoted = (u == u'"');
    return;
  }
  if (s.quoted_units < kNameUnits) s.name[s.quoted_units] = u;
  if (u == u'"') {
    s.closed = true;
    s.last_quote = s.quoted_units;
  }
  ++s.quoted_units;
}

void ScanUnit(LineScan& s, char16_t u) {
  TrackQuotes(s, u);
  switch (s.phase) {
    case Phase::kLead:
      if (IsWhiteSpace(u)) return;
      s.phase = Phase::kToken;
      [[fallthrough]];
    case Phase::kToken:
      if (!IsWhiteSpace(u)) {
        if (s.token_length < kTokenCapacity) s.token[s.token_length++] = u;
        return;
      }
      s.keyword = KeywordOf(s);
      s.phase = s.keyword == ReserveKeyword::kNone ? Phase::kRest : Phase::kGap;
      return;
    case Phase::kGap:
      if (IsWhiteSpace(u)) return;
      if (u == u'+' || u == u'-') {
        s.negative = (u == u'-');
        s.phase = Phase::kSign;
        return;
      }
      [[fallthrough]];
    case Phase::kSign:
      if (s.keyword == ReserveKeyword::kTeam && u == u'0') {
        s.have_digit = true;
        s.phase = Phase::kZero;
        return;
      }
      s.phase = AddDigit(s, u) ? Phase::kDigits : Phase::kRest;
      return;
    case Phase::kZero:
      if (u == u'x' || u == u'X') {
        s.phase = Phase::kZeroX;
        return;
      }
      // Past the first digit an "x" ends the number: 07x4 is 7, not 0x74.
      s.phase = Phase::kDigits;
      [[fallthrough]];
    case Phase::kDigits:
      if (!AddDigit(s, u)) s.phase = Phase::kRest;
      return;
    case Phase::kZeroX:
      // Without a digit after it the "x" ends the number, which was the 0.
      s.phase = AddDigit(s, u) ? Phase::kDigits : Phase::kRest;
      return;
    case Phase::kRest:
      return;
  }
}

std::int32_t IdOf(const LineScan& s) {
  // Two's complement of the magnitude; in range by the limits of AddDigit.
  const auto bits = static_cast<std::uint32_t>(s.magnitude);
  return static_cast<std::int32_t>(s.negative ? 0u - bits : bits);
}

// What the scanned line is: an entry line, or why it is none.
ReserveLineOutcome Examine(const LineScan& s) {
  if (s.phase == Phase::kLead) return ReserveLineOutcome::kBlank;
  if (s.keyword == ReserveKeyword::kNone)  // no keyword, or one that ends the line
    return KeywordOf(s) == ReserveKeyword::kNone ? NotAKeyword(s) : ReserveLineOutcome::kNoId;
  if (!s.have_digit) return ReserveLineOutcome::kNoId;
  if (s.overflow) return ReserveLineOutcome::kIdOutOfRange;
  if (!s.quoted) return ReserveLineOutcome::kNoQuote;
  return ReserveLineOutcome::kEntry;
}

// Copies the line's name into name (kReserveNameCapacity units), cut to 63
// units and one less when the cut would split a surrogate pair. True when
// the name was cut.
bool TakeName(const LineScan& s, char16_t* name) {
  const std::uint64_t length = s.closed ? s.last_quote : s.quoted_units;
  std::size_t kept = static_cast<std::size_t>(std::min<std::uint64_t>(length, kNameUnits));
  if (length > kNameUnits && IsHighSurrogate(s.name[kNameUnits - 1])) --kept;  // keep pairs whole
  std::copy(s.name, s.name + kept, name);
  name[kept] = u'\0';
  return length > kNameUnits;
}

// Examines the line scanned so far, appends its entry if it is an entry
// line, tells the observer, and starts the next line. False when the entry
// could not be stored for want of memory.
bool FinishLine(Reader& r, bool invalid_utf8) {
  const LineScan& s = r.line;
  ReserveLineReport report{.line = r.line_number,
                           .outcome = Examine(s),
                           .keyword = KeywordOf(s),
                           .entry = nullptr,
                           .name_cut = false,
                           .invalid_utf8 = invalid_utf8,
                           .column = invalid_utf8 ? r.char_column : r.column};
  if (report.outcome == ReserveLineOutcome::kEntry) {
    ReserveNameEntry entry{IdOf(s), {}};
    report.name_cut = TakeName(s, entry.name);
    ReserveNameList& list =
        s.keyword == ReserveKeyword::kCountry ? *r.country_entries : *r.team_entries;
    // Out of memory: keep what was read; the host must not go down over a names file.
    if (list.Append(entry))
      report.entry = &list[list.size() - 1];
    else
      report.outcome = ReserveLineOutcome::kNoMemory;
  }
  if (r.observer != nullptr) r.observer->line(r.observer->context, report);
  r.line = LineScan{};
  ++r.line_number;
  r.column = 0;
  return report.outcome != ReserveLineOutcome::kNoMemory;
}

void EmitCharacter(Reader& r, std::uint32_t code) {
  if (r.file_start) {
    r.file_start = false;
    if (code == 0xFEFF) return;  // the byte-order mark
  }
  if (code > 0xFFFF) {
    code -= 0x10000;
    ScanUnit(r.line, static_cast<char16_t>(0xD800 + (code >> 10)));
    ScanUnit(r.line, static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    return;
  }
  ScanUnit(r.line, static_cast<char16_t>(code));
}

// False at a byte that cannot come next in valid UTF-8.
bool DecodeByte(Reader& r, unsigned char b) {
  if (r.pending == 0) {
    if (b < 0x80) {
      EmitCharacter(r, b);
      return true;
    }
    common::Utf8Lead lead{};
    if (!common::Utf8LeadOf(b, &lead)) return false;  // a continuation byte, C0/C1, F5..FF
    r.code = lead.bits;
    r.pending = lead.continuation_bytes;
    r.low = lead.second_low;
    r.high = lead.second_high;
    return true;
  }
  if (b < r.low || b > r.high) return false;
  r.code = (r.code << 6) | (b & 0x3Fu);
  r.low = 0x80;
  r.high = 0xBF;
  if (--r.pending == 0) EmitCharacter(r, r.code);
  return true;
}

bool LineByte(void* context, unsigned char byte) {
  auto& r = *static_cast<Reader*>(context);
  if (r.pending == 0) r.char_column = r.column;
  if (DecodeByte(r, byte)) {
    ++r.column;
    return true;
  }
  FinishLine(r, true);  // the part of the line before the bad byte still counts
  return false;
}

bool LineEnd(void* context) {
  auto& r = *static_cast<Reader*>(context);
  r.file_start = false;
  // A sequence still open was cut off by the line feed or the end of the file.
  const bool cut = r.pending != 0;
  return FinishLine(r, cut) && !cut;
}

}  // namespace names
}  // namespace

SeasonFileYear ReadSeasonFile(const char* path, const SeasonLineObserver* observer) {
  return season::ReadSeasonFileOld(path, observer);
}

void LoadReserveNames(ReserveNameList& country_entries, ReserveNameList& team_entries,
                      const char* path, const ReserveLineObserver* observer) {
  names::Reader reader;
  reader.country_entries = &country_entries;
  reader.team_entries = &team_entries;
  reader.observer = observer;
  ReadFileLines(path, ByteSink{&reader, names::LineByte, names::LineEnd});
}

}  // namespace reference
