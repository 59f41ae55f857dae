#include "reserve_names/reserve_names_file.h"

#include <cstring>

#include "common/ascii.h"
#include "common/bounded_utf16.h"
#include "common/little_endian.h"
#include "common/utf8.h"

using hostpatch::LineVerdict;

namespace {

// The first token is held in 16 units: a token of 16 or more can be no keyword.
constexpr std::size_t kTokenCapacity = 16;
constexpr std::size_t kNameUnits = kReserveNameCapacity - 1;
// Units after the first quote are counted up to here: beyond 63 of them only
// "more than 63" matters, for the cut and for the last quote's place.
constexpr std::uint8_t kUnitsCounted = kReserveNameCapacity;

// Where a line's scan stands. The phases of an entry line come in the order
// the line has them, so that one falls through to the next (InPhases); each
// has a tight loop over ASCII bytes, and a byte from 0x80 up goes to the
// UTF-8 decoder, whose character NonAsciiCharacter takes.
enum class Phase : std::uint8_t {
  kLead,        // white space before the first token
  kToken,       // in the first token
  kGap,         // white space after a keyword
  kSign,        // after the id's sign
  kDigits,      // in the id's digits
  kBeforeName,  // an id was read: the first double quote starts the name
  kName,        // after the first quote: units stored, the last quote tracked
  kCheckOnly,   // nothing more can change the line's outcome: UTF-8 checked only
  kZero,        // a hexadecimal id's first digit was 0: an "x" may follow
  kZeroX,       // "0x": a hexadecimal digit makes it a prefix
};

bool IsWhiteSpace(unsigned char b) {
  // A line feed never reaches the parser, so 9 to 13 are tab, VT, FF and CR.
  return b == ' ' || static_cast<unsigned char>(b - '\t') <= '\r' - '\t';
}

const unsigned char* SkipWhiteSpace(const unsigned char* p, const unsigned char* end) {
  while (p != end && IsWhiteSpace(*p)) ++p;
  return p;
}

// The value of each byte as a hexadecimal digit, 16 for a byte that is none.
constexpr struct HexDigits {
  std::uint8_t value[256];
  constexpr HexDigits() : value() {
    for (int b = 0; b < 256; ++b)
      value[b] = b >= '0' && b <= '9'   ? b - '0'
                 : b >= 'a' && b <= 'f' ? b - 'a' + 10
                 : b >= 'A' && b <= 'F' ? b - 'A' + 10
                                        : 16;
  }
} kHexDigits;

unsigned HexDigitValue(unsigned char b) { return kHexDigits.value[b]; }

// The largest magnitudes an id may reach before its last digit: above them
// one more digit takes it out of 32 bits. A decimal id ends at INT32_MAX, or
// at 2^31 with its minus sign; a hexadecimal one at 0xFFFFFFFF either way.
constexpr std::uint32_t kDecimalHead = 214748364;  // 2147483647 / 10
constexpr std::uint32_t kHexHead = 0x0FFFFFFF;

struct KeywordSpelling {
  const char16_t* word;
  std::size_t length;
  ReserveKeyword keyword;
};

constexpr KeywordSpelling kKeywords[] = {
    {u"COUNTRY", 7, ReserveKeyword::kCountry},
    {u"TEAM", 4, ReserveKeyword::kTeam},
};

// The keywords' bytes as little-endian loads of them give them.
constexpr std::uint32_t kCoun = 'C' | 'O' << 8 | 'U' << 16 | 'N' << 24;
constexpr std::uint16_t kTr = 'T' | 'R' << 8;
constexpr std::uint32_t kTeam = 'T' | 'E' << 8 | 'A' << 16 | 'M' << 24;

// A word of bytes, loaded at any alignment, to pass ASCII text a word at a time.
using Word = std::uintptr_t;
constexpr Word kHighBits = static_cast<Word>(0x8080808080808080ull);

Word LoadWord(const unsigned char* p) {
  Word w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// The ASCII bytes from p on, up to stop or the first byte from 0x80 up,
// widened into out on, a word at a time and then a byte at a time, with out
// advanced past them. Returns where they end.
const unsigned char* WidenAscii(const unsigned char* p, const unsigned char* stop, char16_t*& out) {
  while (stop - p >= static_cast<std::ptrdiff_t>(sizeof(Word)) && (LoadWord(p) & kHighBits) == 0) {
    for (std::size_t i = 0; i < sizeof(Word); ++i) out[i] = p[i];
    p += sizeof(Word);
    out += sizeof(Word);
  }
  for (; p < stop && *p < 0x80; ++p) *out++ = *p;
  return p;
}

// A well-formed two-byte character at p (U+0080 to U+07FF), the most common
// kind beyond ASCII in names, taken without the decoder.
bool IsTwoByteCharacter(const unsigned char* p, const unsigned char* end) {
  return p[0] >= 0xC2 && p[0] <= 0xDF && end - p >= 2 && (p[1] & 0xC0) == 0x80;
}

char16_t TwoByteCharacter(const unsigned char* p) {
  return static_cast<char16_t>((p[0] & 0x1F) << 6 | (p[1] & 0x3F));
}

// The length (2 to 4) of the well-formed character whose lead byte (80 or
// above) is at p, its value in *code; 0 when the bytes up to end are a
// well-formed start of one that end cuts off; -1 when it is not well-formed.
int DecodeAt(const unsigned char* p, const unsigned char* end, std::uint32_t* code) {
  common::Utf8Lead lead{};
  if (!common::Utf8LeadOf(*p, &lead)) return -1;  // a continuation byte, C0/C1, F5..FF
  std::uint32_t c = lead.bits;
  unsigned char low = lead.second_low, high = lead.second_high;
  const int length = lead.continuation_bytes + 1;
  for (int i = 1; i < length; ++i) {
    if (p + i == end) return 0;
    const unsigned char b = p[i];
    if (b < low || b > high) return -1;
    c = (c << 6) | (b & 0x3Fu);
    low = 0x80;
    high = 0xBF;
  }
  *code = c;
  return length;
}

// The file's reader: where it stands in the file, and the line being read in
// a few dozen bytes whatever the line's length. An entry line's entry is
// built in place in its list's storage, behind the entries counted so far,
// and counted when the line ends.
struct NamesParser {
  ReserveNameList* country_entries = nullptr;
  ReserveNameList* team_entries = nullptr;
  const ReserveLineObserver* observer = nullptr;
  std::uint64_t line_number = 1;  // the line being read
  std::uint64_t line_bytes = 0;   // its bytes in earlier pieces
  bool file_start = true;         // nothing read yet: a byte-order mark may come
  unsigned char partial[4] = {};  // a character cut off by the end of a piece: its bytes so far

  // The line, 16 bytes that are all zero when it starts.
  Phase phase = Phase::kLead;
  ReserveKeyword keyword = ReserveKeyword::kNone;  // set when white space ends the token
  std::uint8_t token_length = 0;                   // stops counting at kTokenCapacity
  std::uint8_t partial_length = 0;
  bool negative = false;
  bool have_digit = false;
  bool overflow = false;
  bool quoted = false;          // the first double quote has been seen
  bool closed = false;          // and at least one more after it
  bool no_memory = false;       // the list could not grow: name is spare
  std::uint8_t units = 0;       // units after the first quote, up to kUnitsCounted
  std::uint8_t last_quote = 0;  // the last quote's place among them, up to kUnitsCounted
  std::uint32_t magnitude = 0;

  char16_t* name = nullptr;  // where the units after the first quote go
  char16_t token[kTokenCapacity] = {};
  char16_t spare[kReserveNameCapacity] = {};

  void StartLine() {
    ++line_number;
    line_bytes = 0;
    phase = Phase::kLead;
    keyword = ReserveKeyword::kNone;
    token_length = partial_length = 0;
    negative = have_digit = overflow = quoted = closed = no_memory = false;
    units = last_quote = 0;
    magnitude = 0;
  }

  ReserveNameList& ListOfKeyword() const {
    return keyword == ReserveKeyword::kCountry ? *country_entries : *team_entries;
  }

  ReserveKeyword TokenKeyword() const {
    for (const KeywordSpelling& k : kKeywords) {
      if (token_length != k.length) continue;
      std::size_t i = 0;
      while (i < k.length && token[i] == k.word[i]) ++i;
      if (i == k.length) return k.keyword;
    }
    return ReserveKeyword::kNone;
  }

  bool TokenStartsWithIgnoringCase(const KeywordSpelling& k) const {
    if (token_length < k.length) return false;
    for (std::size_t i = 0; i < k.length; ++i)
      if (common::AsciiUpper(token[i]) != k.word[i]) return false;
    return true;
  }

  // Why a first token is no keyword. Tokens that look meant as one are told
  // apart from remarks, for those who check a file; reading is the same.
  ReserveLineOutcome NotAKeyword() const {
    for (const KeywordSpelling& k : kKeywords) {
      if (!TokenStartsWithIgnoringCase(k)) continue;
      if (token_length == k.length) return ReserveLineOutcome::kKeywordCase;
      if (!common::IsAsciiLetter(token[k.length])) return ReserveLineOutcome::kKeywordJoined;
    }
    return token_length >= kTokenCapacity ? ReserveLineOutcome::kTokenTooLong
                                          : ReserveLineOutcome::kRemark;
  }

  void AddTokenUnit(char16_t u) {
    if (token_length < kTokenCapacity) token[token_length++] = u;
  }

  // The keyword and the white space after it at p, compared at once where
  // the piece holds them all; nullptr when they are not there.
  const unsigned char* WholeKeyword(const unsigned char* p, const unsigned char* end) {
    if (end - p > 7 && common::LoadLe32(p) == kCoun && common::LoadLe16(p + 4) == kTr &&
        p[6] == 'Y' && IsWhiteSpace(p[7])) {
      keyword = ReserveKeyword::kCountry;
      return p + 8;
    }
    if (end - p > 4 && common::LoadLe32(p) == kTeam && IsWhiteSpace(p[4])) {
      keyword = ReserveKeyword::kTeam;
      return p + 5;
    }
    return nullptr;
  }

  // The id has ended, at a byte that is no digit of it: only an id that was
  // read whole can make an entry, with the name from the first quote on.
  void EndId() { phase = have_digit && !overflow ? Phase::kBeforeName : Phase::kCheckOnly; }

  // The first double quote: the entry is built in place from here on.
  void StartName() {
    quoted = true;
    phase = Phase::kName;
    ReserveNameList& list = ListOfKeyword();
    if (list.MakeRoom()) {
      name = list.entries[list.count].name;
    } else {
      // Out of memory: the line is still read to its end for its report.
      no_memory = true;
      name = spare;
    }
  }

  // A unit after the first quote. All 64 units of the name's storage may take
  // one; the terminator goes in when the line ends.
  void NameUnit(char16_t u) {
    if (units < kUnitsCounted) {
      name[units] = u;
      if (u == u'"') {
        closed = true;
        last_quote = units;
      }
      ++units;
    } else if (u == u'"') {
      closed = true;
      last_quote = kUnitsCounted;
    }
  }

  // A character from U+0080 up: never white space, a digit, a sign or a quote.
  void NonAsciiCharacter(std::uint32_t code) {
    if (file_start) {
      file_start = false;
      if (code == 0xFEFF) return;  // the byte-order mark
    }
    char16_t pair[2];
    int n = 1;
    if (code > 0xFFFF) {
      code -= 0x10000;
      pair[0] = static_cast<char16_t>(0xD800 + (code >> 10));
      pair[1] = static_cast<char16_t>(0xDC00 + (code & 0x3FF));
      n = 2;
    } else {
      pair[0] = static_cast<char16_t>(code);
    }
    switch (phase) {
      case Phase::kLead:
        phase = Phase::kToken;
        [[fallthrough]];
      case Phase::kToken:
        for (int i = 0; i < n; ++i) AddTokenUnit(pair[i]);
        return;
      case Phase::kGap:
      case Phase::kSign:
      case Phase::kZero:
      case Phase::kZeroX:
      case Phase::kDigits:
        EndId();
        return;
      case Phase::kName:
        for (int i = 0; i < n; ++i) NameUnit(pair[i]);
        return;
      case Phase::kBeforeName:
      case Phase::kCheckOnly:
        return;
    }
  }

  // What the line read so far is: an entry line, or why it is none.
  ReserveLineOutcome Examine() const {
    if (phase == Phase::kLead) return ReserveLineOutcome::kBlank;
    if (keyword == ReserveKeyword::kNone)  // no keyword, or one that ends the line
      return TokenKeyword() == ReserveKeyword::kNone ? NotAKeyword() : ReserveLineOutcome::kNoId;
    if (!have_digit) return ReserveLineOutcome::kNoId;
    if (overflow) return ReserveLineOutcome::kIdOutOfRange;
    if (!quoted) return ReserveLineOutcome::kNoQuote;
    return ReserveLineOutcome::kEntry;
  }

  // Ends the name where it is: cut to 63 units, one less when the cut would
  // split a surrogate pair. True when it was cut.
  bool TerminateName() {
    const std::uint8_t length = closed ? last_quote : units;
    const bool cut = length > kNameUnits;
    name[cut ? common::KeepPairsWhole(name, kNameUnits) : length] = u'\0';
    return cut;
  }

  // Examines the line read so far, counts its entry if it is an entry line,
  // tells the observer, and starts the next line. False when the entry could
  // not be stored for want of memory.
  bool FinishLine(bool invalid_utf8, std::uint64_t column) {
    // Only an entry line gets as far as a quote.
    ReserveNameEntry* entry = nullptr;
    bool cut = false;
    if (quoted) {
      cut = TerminateName();
      if (!no_memory) {
        ReserveNameList& list = ListOfKeyword();
        entry = &list.entries[list.count++];
        // Two's complement of the magnitude; in range by the limits of the digits.
        entry->id = static_cast<std::int32_t>(negative ? 0u - magnitude : magnitude);
      }
    }
    const bool go_on = !(quoted && no_memory);
    if (observer != nullptr) {
      const ReserveLineOutcome outcome = go_on ? Examine() : ReserveLineOutcome::kNoMemory;
      const ReserveLineReport report{
          .line = line_number,
          .outcome = outcome,
          // A keyword that white space ended is the token; else compare.
          .keyword = keyword != ReserveKeyword::kNone ? keyword : TokenKeyword(),
          .entry = entry,
          .name_cut = cut,
          .invalid_utf8 = invalid_utf8,
          .column = column};
      observer->line(observer->context, report);
    }
    StartLine();
    return go_on;
  }

  // Reading stops at a character that is not valid UTF-8 (column: its first
  // byte); the part of the line before it still counts.
  LineVerdict Invalid(std::uint64_t column) {
    FinishLine(true, column);
    return LineVerdict::kStop;
  }

  // The character begun in an earlier piece, completed from the bytes at p.
  // Returns the bytes of the piece it took, or -1 when it is not well-formed.
  int CompletePartial(const unsigned char* p, const unsigned char* end) {
    const std::uint8_t had = partial_length;
    while (partial_length < sizeof partial && p != end) partial[partial_length++] = *p++;
    std::uint32_t code = 0;
    const int length = DecodeAt(partial, partial + partial_length, &code);
    if (length < 0) return -1;
    if (length == 0) return partial_length - had;  // still cut off: the whole piece
    partial_length = 0;
    NonAsciiCharacter(code);
    return length - had;
  }

  // The routines of the phases. Each reads from p, short of end, while the
  // line stays in its phase. Those of an entry line's first six phases move p
  // to where they stop and return true when the phase that follows in
  // InPhases starts there at once (they have set it); false at the piece's
  // end, at a byte from 0x80 up (for the decoder), or when they have set
  // another phase. The others return where they stop.

  // White space before the first token.
  bool Lead(const unsigned char*& p, const unsigned char* end) {
    p = SkipWhiteSpace(p, end);
    if (p == end || *p >= 0x80) return false;
    phase = Phase::kToken;
    return true;
  }

  // The first token, up to the white space that ends it: a keyword, or the
  // line is a remark.
  bool Token(const unsigned char*& p, const unsigned char* end) {
    if (const unsigned char* after = token_length == 0 ? WholeKeyword(p, end) : nullptr) {
      p = after;
    } else {
      for (; p != end && *p < 0x80 && !IsWhiteSpace(*p); ++p) AddTokenUnit(*p);
      if (p == end || *p >= 0x80) return false;
      ++p;  // the white space that ends the token
      keyword = TokenKeyword();
      if (keyword == ReserveKeyword::kNone) {
        phase = Phase::kCheckOnly;
        return false;
      }
    }
    phase = Phase::kGap;
    return true;
  }

  // White space after a keyword, then the id's sign if it has one.
  bool Gap(const unsigned char*& p, const unsigned char* end) {
    p = SkipWhiteSpace(p, end);
    if (p == end || *p >= 0x80) return false;
    if (*p == '+' || *p == '-') {
      negative = *p == '-';
      phase = Phase::kSign;
      if (++p == end) return false;
    }
    return true;  // the phase stays kGap: its end is where the first digit comes
  }

  // After the sign, or at the gap's end: the id's first digit, or the id ends
  // without one. A team's 0 may be the start of "0x".
  bool FirstDigit(const unsigned char*& p) {
    if (*p >= 0x80) return false;
    if (keyword == ReserveKeyword::kTeam && *p == '0') {
      have_digit = true;
      phase = Phase::kZero;
      ++p;
      return false;
    }
    if (!(keyword == ReserveKeyword::kTeam ? HexDigitValue(*p) <= 15 : common::IsAsciiDigit(*p))) {
      EndId();
      return false;
    }
    have_digit = true;
    phase = Phase::kDigits;
    return true;
  }

  // The id's digits, hexadecimal after TEAM and decimal after COUNTRY, up to
  // the byte that ends the id.
  bool Digits(const unsigned char*& p, const unsigned char* end) {
    p = keyword == ReserveKeyword::kTeam ? HexDigits(p, end) : DecimalDigits(p, end);
    if (p == end || *p >= 0x80) return false;
    EndId();
    return phase != Phase::kCheckOnly;
  }

  // The hexadecimal digits from p on, added to the magnitude; where they end.
  const unsigned char* HexDigits(const unsigned char* p, const unsigned char* end) {
    std::uint32_t m = magnitude;
    for (unsigned d; p != end && (d = HexDigitValue(*p)) <= 15; ++p) {
      if (m > kHexHead) [[unlikely]]
        overflow = true;
      m = m << 4 | d;
    }
    magnitude = m;
    return p;
  }

  // The decimal digits from p on, added to the magnitude; where they end.
  const unsigned char* DecimalDigits(const unsigned char* p, const unsigned char* end) {
    std::uint32_t m = magnitude;
    for (unsigned d; p != end && (d = static_cast<unsigned char>(*p - '0')) <= 9; ++p) {
      if (m >= kDecimalHead) [[unlikely]]
        overflow |= m > kDecimalHead || d > (negative ? 8u : 7u);
      m = m * 10 + d;
    }
    magnitude = m;
    return p;
  }

  // An id was read whole: the first double quote starts the name.
  bool BeforeName(const unsigned char*& p, const unsigned char* end) {
    while (p != end && *p < 0x80 && *p != '"') ++p;
    if (p == end || *p >= 0x80) return false;
    ++p;
    StartName();
    return true;
  }

  // After the first quote: the units go into the name, ASCII and two-byte
  // characters here and the rest through the decoder, and the last quote
  // among them is noted. Past 64 units only whether another quote comes is
  // still needed.
  const unsigned char* Name(const unsigned char* p, const unsigned char* end) {
    char16_t* const to = name;
    char16_t* out = to + units;
    const unsigned char* const stop = end - p > static_cast<std::ptrdiff_t>(kUnitsCounted - units)
                                          ? p + (kUnitsCounted - units)
                                          : end;
    for (;;) {
      const unsigned char* const from = p;
      const auto first = static_cast<unsigned>(out - to);
      p = WidenAscii(p, stop, out);
      NoteLastQuote(from, p, first);
      if (p >= stop || !IsTwoByteCharacter(p, end)) break;
      *out++ = TwoByteCharacter(p);
      p += 2;
    }
    const auto n = static_cast<unsigned>(out - to);
    units = static_cast<std::uint8_t>(n);
    if (n < kUnitsCounted) return p;
    for (; p != end && *p < 0x80; ++p)
      if (*p == '"') {
        closed = true;
        last_quote = kUnitsCounted;
      }
    return p;
  }

  // The last quote among the bytes from from to p, the name's units from
  // first on, sought from their end, where a name's closing quote usually is.
  void NoteLastQuote(const unsigned char* from, const unsigned char* p, unsigned first) {
    for (const unsigned char* q = p; q != from;)
      if (*--q == '"') {
        closed = true;
        last_quote = static_cast<std::uint8_t>(first + (q - from));
        return;
      }
  }

  // A hexadecimal id's first digit was 0: an "x" may follow.
  const unsigned char* Zero(const unsigned char* p) {
    if (*p == 'x' || *p == 'X') {
      phase = Phase::kZeroX;
      return p + 1;
    }
    // Past the first digit an "x" ends the number: 07x4 is 7, not 0x74.
    phase = Phase::kDigits;
    return p;
  }

  // "0x": a hexadecimal digit makes it a prefix; without one the "x" ends
  // the number, the 0.
  const unsigned char* ZeroX(const unsigned char* p) {
    if (*p >= 0x80) return p;
    if (HexDigitValue(*p) > 15)
      EndId();
    else
      phase = Phase::kDigits;
    return p;
  }

  // Nothing more can change the line's outcome: its UTF-8 is only checked,
  // ASCII a word at a time and two-byte characters here, the rest by the decoder.
  static const unsigned char* CheckOnly(const unsigned char* p, const unsigned char* end) {
    while (end - p >= static_cast<std::ptrdiff_t>(sizeof(Word)) && (LoadWord(p) & kHighBits) == 0)
      p += sizeof(Word);
    while (p != end) {
      if (*p < 0x80)
        p += 1;
      else if (IsTwoByteCharacter(p, end))
        p += 2;
      else
        break;
    }
    return p;
  }

  // The phase the line is in, from p (short of end) on, and those that follow
  // it at once: an entry line's phases in the order the line has them.
  const unsigned char* InPhases(const unsigned char* p, const unsigned char* end) {
    switch (phase) {
      case Phase::kLead:
        if (!Lead(p, end)) break;
        [[fallthrough]];
      case Phase::kToken:
        if (!Token(p, end)) break;
        [[fallthrough]];
      case Phase::kGap:
        if (!Gap(p, end)) break;
        [[fallthrough]];
      case Phase::kSign:
        if (!FirstDigit(p)) break;
        [[fallthrough]];
      case Phase::kDigits:
        if (!Digits(p, end)) break;
        [[fallthrough]];
      case Phase::kBeforeName:
        if (!BeforeName(p, end)) break;
        [[fallthrough]];
      case Phase::kName:
        p = Name(p, end);
        break;
      case Phase::kCheckOnly:
        p = CheckOnly(p, end);
        break;
      case Phase::kZero:
        p = Zero(p);
        break;
      case Phase::kZeroX:
        p = ZeroX(p);
        break;
    }
    return p;
  }

  // One piece of the line: the phases in turn, and between them the
  // characters from U+0080 up, the last perhaps cut off by the piece's end.
  LineVerdict Piece(const unsigned char* const begin, const unsigned char* const end) {
    const unsigned char* p = begin;
    if (partial_length != 0) {
      const std::uint64_t start = line_bytes - partial_length;
      const int taken = CompletePartial(p, end);
      if (taken < 0) return Invalid(start);
      p += taken;
    } else if (file_start && *p < 0x80) {
      file_start = false;
    }
    while (p != end) {
      p = InPhases(p, end);
      if (p == end || *p < 0x80) continue;
      std::uint32_t code = 0;
      const int length = DecodeAt(p, end, &code);
      if (length < 0) return Invalid(line_bytes + static_cast<std::uint64_t>(p - begin));
      if (length == 0) {
        while (p != end) partial[partial_length++] = *p++;
        break;
      }
      NonAsciiCharacter(code);
      p += length;
    }
    line_bytes += static_cast<std::uint64_t>(end - begin);
    return LineVerdict::kMore;
  }

  bool End() {
    file_start = false;
    // A character still open was cut off by the line feed or the end of the file.
    if (partial_length != 0) {
      FinishLine(true, line_bytes - partial_length);
      return false;
    }
    return FinishLine(false, line_bytes);
  }
};

}  // namespace

void LoadReserveNames(ReserveNameList& country_entries, ReserveNameList& team_entries,
                      const char* path, const ReserveLineObserver* observer) {
  common::FileCloser closer(hostpatch::OpenSettingsFile(path));
  if (closer.file != nullptr)
    LoadReserveNamesFrom(closer.file, country_entries, team_entries, observer);
}

void LoadReserveNamesFrom(std::FILE* file, ReserveNameList& country_entries,
                          ReserveNameList& team_entries, const ReserveLineObserver* observer) {
  NamesParser parser;
  parser.country_entries = &country_entries;
  parser.team_entries = &team_entries;
  parser.observer = observer;
  hostpatch::ReadStreamLines(file, parser);
}
