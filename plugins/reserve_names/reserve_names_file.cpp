#include "reserve_names_file.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "common/ascii.h"
#include "common/utf8.h"

namespace {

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

}  // namespace

ReserveNameList::ReserveNameList(std::initializer_list<ReserveNameEntry> init) {
  if (!Reserve(init.size())) return;
  for (const ReserveNameEntry& entry : init) Append(entry);
}

ReserveNameList::ReserveNameList(const ReserveNameList& other) {
  if (!Reserve(other.count)) return;
  for (const ReserveNameEntry& entry : other) Append(entry);
}

ReserveNameList& ReserveNameList::operator=(const ReserveNameList& other) {
  if (this != &other) {
    ReserveNameList copy(other);
    *this = std::move(copy);
  }
  return *this;
}

ReserveNameList::ReserveNameList(ReserveNameList&& other) noexcept
    : entries(other.entries), count(other.count), capacity(other.capacity) {
  other.entries = nullptr;
  other.count = other.capacity = 0;
}

ReserveNameList& ReserveNameList::operator=(ReserveNameList&& other) noexcept {
  std::swap(entries, other.entries);
  std::swap(count, other.count);
  std::swap(capacity, other.capacity);
  return *this;
}

ReserveNameList::~ReserveNameList() { std::free(entries); }

bool ReserveNameList::Reserve(std::size_t n) {
  if (n <= capacity) return true;
  if (n > SIZE_MAX / sizeof(ReserveNameEntry)) return false;
  void* grown = std::realloc(entries, n * sizeof(ReserveNameEntry));
  if (grown == nullptr) return false;
  entries = static_cast<ReserveNameEntry*>(grown);
  capacity = n;
  return true;
}

bool ReserveNameList::Append(const ReserveNameEntry& entry) {
  if (count == capacity && !Reserve(capacity == 0 ? 16 : capacity * 2)) return false;
  entries[count++] = entry;
  return true;
}

void LoadReserveNames(ReserveNameList& country_entries, ReserveNameList& team_entries,
                      const char* path, const ReserveLineObserver* observer) {
  Reader reader;
  reader.country_entries = &country_entries;
  reader.team_entries = &team_entries;
  reader.observer = observer;
  ReadFileLines(path, LineSink{&reader, LineByte, LineEnd});
}

const char16_t* FindReserveEntry(const ReserveNameList& list, std::int32_t key) {
  for (const ReserveNameEntry& entry : list)
    if (entry.id == key) return entry.name;
  return nullptr;
}
