#include "datcheck/encoding.h"

#include <string_view>

#include "common/text.h"
#include "common/utf8.h"
#include "datcheck/platform.h"

namespace datcheck {
namespace {

// Bytes no text holds in any code page: control codes other than the white
// space the readers know, and DEL. (No ANSI code page uses them in its
// double-byte characters either: their second bytes start at 0x40.)
bool NotText(unsigned char b) {
  if (b < 0x20) return b != '\t' && b != '\n' && b != '\v' && b != '\f' && b != '\r';
  return b == 0x7F;
}

struct NamedCodePage {
  std::uint32_t number;
  const char* script;
};
constexpr NamedCodePage kAnsiCodePages[] = {
    {874, "Thai"},
    {932, "Japanese"},
    {936, "Simplified Chinese"},
    {949, "Korean"},
    {950, "Traditional Chinese"},
    {1250, "Central European"},
    {1251, "Cyrillic"},
    {1252, "Western"},
    {1253, "Greek"},
    {1254, "Turkish"},
    {1255, "Hebrew"},
    {1256, "Arabic"},
    {1257, "Baltic"},
    {1258, "Vietnamese"},
};

// What no text in a code page holds: a control character (what Windows
// makes of a byte the code page leaves unassigned) or a private-use one.
bool NoTextCharacter(char16_t u) {
  return (u >= 0x80 && u <= 0x9F) || (u >= 0xE000 && u <= 0xF8FF);
}

// Lines of bytes, each with its line feed: no ANSI code page has a line
// feed inside a character, so each line decodes on its own.
template <typename Each>
void ForEachLine(std::string_view bytes, Each each) {
  std::uint64_t number = 1;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    const std::size_t size = end == std::string_view::npos ? bytes.size() : end + 1;
    if (!each(number++, bytes.substr(0, size))) return;
    bytes.remove_prefix(size);
  }
}

// What a character is to LooksLikeAnotherCodePage.
enum class Kind : std::uint8_t {
  kNone,         // ends a word
  kAscii,        // A-Z, a-z
  kLatinHigh,    // an accented Latin letter, U+00C0..U+024F
  kOtherScript,  // Greek, Cyrillic, Armenian, Hebrew, Arabic
  kLetter,       // another letter (Thai, CJK, Vietnamese marks...)
  kSymbol,       // a symbol code pages put among their letters
};

Kind KindOf(char16_t u) {
  if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z')) return Kind::kAscii;
  if ((u >= 0xA1 && u <= 0xBF && u != 0xAA && u != 0xB5 && u != 0xB7 && u != 0xBA && u != 0xAD) ||
      u == 0xD7 || u == 0xF7 || (u >= 0x2020 && u <= 0x2030) || u == 0x2122)
    return Kind::kSymbol;
  if (u >= 0xC0 && u <= 0x24F) return Kind::kLatinHigh;
  if (u >= 0x370 && u <= 0x6FF) return Kind::kOtherScript;
  if (u == 0xAA || u == 0xB5 || u == 0xBA || (u >= 0x300 && u <= 0x36F) ||
      (u >= 0xE00 && u <= 0xE7F) || (u >= 0x1E00 && u <= 0x1EFF) || (u >= 0x3040 && u <= 0x30FF) ||
      (u >= 0x3400 && u <= 0x9FFF) || (u >= 0xAC00 && u <= 0xD7AF) ||
      (u >= 0xFF61 && u <= 0xFF9F) || (u >= 0xD800 && u <= 0xDFFF))
    return Kind::kLetter;
  return Kind::kNone;
}

// The kinds a word holds, and how many of each.
struct Word {
  std::size_t begin = 0, size = 0;
  std::size_t count[6] = {};
  std::size_t Of(Kind k) const { return count[static_cast<int>(k)]; }
  std::size_t Letters() const {
    return Of(Kind::kAscii) + Of(Kind::kLatinHigh) + Of(Kind::kOtherScript) + Of(Kind::kLetter);
  }
  bool BeyondAscii() const { return Letters() + Of(Kind::kSymbol) > Of(Kind::kAscii); }
  bool Suspect() const {
    const bool latin_only = Of(Kind::kLatinHigh) >= 3 && Letters() == Of(Kind::kLatinHigh);
    const bool symbol_in_word = Of(Kind::kSymbol) != 0 && Letters() != 0;
    const bool mixed = Of(Kind::kAscii) != 0 && Of(Kind::kOtherScript) != 0;
    return latin_only || symbol_in_word || mixed;
  }
};

void DecodeUtf8(EncodingScan& s, unsigned char b) {
  if (s.pending != 0) {
    if (b >= s.low && b <= s.high) {
      s.low = 0x80;
      s.high = 0xBF;
      if (--s.pending == 0) ++s.multibyte;
      return;
    }
    ++s.invalid;  // the sequence breaks off; b starts afresh
    s.pending = 0;
  }
  if (b < 0x80) return;
  common::Utf8Lead lead{};
  if (!common::Utf8LeadOf(b, &lead)) {
    ++s.invalid;
    return;
  }
  s.pending = lead.continuation_bytes;
  s.low = lead.second_low;
  s.high = lead.second_high;
}

std::uint64_t LineOf(std::u16string_view units, std::size_t index) {
  std::uint64_t line = 1;
  for (std::size_t i = 0; i < index; ++i) line += units[i] == u'\n';
  return line;
}

// The UTF-16 units of bytes after the mark of their byte order, if any.
bool Utf16Units(std::string_view bytes, bool big_endian, std::u16string* units, std::string* why) {
  if (bytes.starts_with(big_endian ? "\xFE\xFF" : "\xFF\xFE")) bytes.remove_prefix(2);
  if (bytes.size() % 2 != 0) {
    *why = "it has an odd number of bytes, so its last character is cut in half";
    return false;
  }
  units->clear();
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    const auto first = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    units->push_back(
        static_cast<char16_t>(big_endian ? (first << 8) | second : (second << 8) | first));
  }
  for (std::size_t i = 0; i < units->size(); ++i) {
    const char16_t u = (*units)[i];
    const bool high = u >= 0xD800 && u <= 0xDBFF, low = u >= 0xDC00 && u <= 0xDFFF;
    if (high && i + 1 < units->size() && (*units)[i + 1] >= 0xDC00 && (*units)[i + 1] <= 0xDFFF) {
      ++i;
    } else if (high || low) {
      *why = "line " + std::to_string(LineOf(*units, i)) +
             " holds half a character (a surrogate without its partner)";
      return false;
    }
  }
  return true;
}

}  // namespace

void FeedEncodingScan(EncodingScan& scan, std::string_view bytes) {
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (scan.size < 3) scan.first[scan.size] = b;
    if (b == 0) ++scan.zeros[scan.size % 2];
    scan.line_feeds += b == '\n';
    scan.ends_in_line_feed = b == '\n';
    scan.not_text |= NotText(b);
    if (b == '\r') {
      ++scan.carriage_returns;
    } else {
      if (b != '\n') scan.lone_carriage_returns += scan.carriage_returns;
      scan.carriage_returns = 0;
    }
    DecodeUtf8(scan, b);
    ++scan.size;
  }
}

FileEncoding EncodingOf(const EncodingScan& scan, std::uint32_t code_page) {
  FileEncoding r;
  r.code_page = code_page;
  r.lines = scan.line_feeds + (scan.size > 0 && !scan.ends_in_line_feed ? 1 : 0);
  const auto starts = [&](std::string_view mark) {
    return scan.size >= mark.size() &&
           std::string_view(reinterpret_cast<const char*>(scan.first), mark.size()) == mark;
  };
  r.mark = true;
  if (starts("\xFF\xFE")) {
    r.encoding = Encoding::kUtf16Le;
    return r;
  }
  if (starts("\xFE\xFF")) {
    r.encoding = Encoding::kUtf16Be;
    return r;
  }
  r.mark = false;
  r.lone_carriage_returns = scan.lone_carriage_returns;
  const std::uint64_t pairs = scan.size / 2;
  for (const int high : {1, 0}) {  // the offset parity of the high bytes: 1 little-endian
    const std::uint64_t zero_high = scan.zeros[high], zero_low = scan.zeros[1 - high];
    if (pairs > 0 && zero_high * 2 >= pairs && zero_low * 16 <= zero_high) {
      r.encoding = high == 1 ? Encoding::kUtf16Le : Encoding::kUtf16Be;
      r.lone_carriage_returns = 0;
      return r;
    }
  }
  r.mark = starts(kUtf8Mark);
  const bool invalid = scan.invalid != 0 || scan.pending != 0;  // a sequence cut by the end
  // NUL bytes that are not UTF-16's: no text (a file a crash left zeroed).
  const bool zeros = scan.zeros[0] + scan.zeros[1] != 0;
  if (!invalid && !zeros) {
    r.encoding = r.mark ? Encoding::kUtf8Mark : Encoding::kUtf8;
  } else if (scan.not_text) {
    r.encoding = Encoding::kBinary;
    r.lone_carriage_returns = 0;  // no text, so no lines an editor would show
  } else {
    // The mark counts as UTF-8 beyond ASCII: a mark and then "ANSI" is mixed.
    r.encoding = scan.multibyte != 0 ? Encoding::kMixed : Encoding::kAnsi;
  }
  return r;
}

FileEncoding DetectEncoding(std::string_view bytes, std::uint32_t code_page) {
  EncodingScan scan;
  FeedEncodingScan(scan, bytes);
  FileEncoding e = EncodingOf(scan, code_page);
  ReadAnsi(bytes, &e);
  return e;
}

std::u16string ReadAnsi(std::string_view bytes, FileEncoding* e) {
  e->doubt = AnsiDoubt::kNone;
  e->doubt_line = 0;
  e->doubt_word.clear();
  if (e->encoding != Encoding::kAnsi) return {};
  std::u16string text;
  const auto clean = [](std::u16string_view t) {
    for (const char16_t u : t)
      if (NoTextCharacter(u)) return false;
    return true;
  };
  // The whole file at once, and only where that fails line by line, to find
  // the line.
  if (!platform::DecodeCodePage(e->code_page, bytes, &text) || !clean(text)) {
    text.clear();
    ForEachLine(bytes, [&](std::uint64_t number, std::string_view line) {
      std::u16string part;
      if (platform::DecodeCodePage(e->code_page, line, &part) && clean(part)) {
        text += part;
        return true;
      }
      e->doubt = AnsiDoubt::kInvalid;
      e->doubt_line = number;
      return false;
    });
    if (e->doubt == AnsiDoubt::kInvalid) return {};
  }
  std::u16string word;
  if (LooksLikeAnotherCodePage(text, &e->doubt_line, &word)) {
    e->doubt = AnsiDoubt::kLooksLikeAnother;
    e->doubt_word = common::Utf16ToUtf8(word);
  }
  return text;
}

bool LooksLikeAnotherCodePage(std::u16string_view text, std::uint64_t* line, std::u16string* word) {
  std::size_t beyond = 0, suspect = 0;
  std::uint64_t number = 1, first_line = 0;
  Word w, first;
  const auto end_word = [&] {
    if (w.size != 0 && w.BeyondAscii()) {
      ++beyond;
      if (w.Suspect() && suspect++ == 0) {
        first = w;
        first_line = number;
      }
    }
    w = Word{};
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const Kind k = KindOf(text[i]);
    if (k == Kind::kNone) {
      end_word();
      number += text[i] == u'\n';
      continue;
    }
    if (w.size == 0) w.begin = i;
    ++w.size;
    ++w.count[static_cast<int>(k)];
  }
  end_word();
  if (suspect == 0 || suspect * 4 < beyond) return false;
  *line = first_line;
  *word = text.substr(first.begin, first.size);
  return true;
}

bool IsAnsiCodePage(std::uint32_t number) {
  for (const NamedCodePage& c : kAnsiCodePages)
    if (c.number == number) return true;
  return false;
}

bool IsSingleByteAnsi(const FileEncoding& encoding) {
  const std::uint32_t n = encoding.code_page;
  return encoding.encoding == Encoding::kAnsi && (n == 874 || (n >= 1250 && n <= 1258));
}

std::string CodePageName(std::uint32_t number) {
  for (const NamedCodePage& c : kAnsiCodePages)
    if (c.number == number) return std::to_string(number) + " (" + c.script + ")";
  return std::to_string(number);
}

std::string EncodingName(Encoding encoding, std::uint32_t code_page) {
  switch (encoding) {
    case Encoding::kUtf8:
      return "UTF-8";
    case Encoding::kUtf8Mark:
      return "UTF-8 with a byte-order mark";
    case Encoding::kUtf16Le:
      return "UTF-16 LE";
    case Encoding::kUtf16Be:
      return "UTF-16 BE";
    case Encoding::kAnsi:
      return "\"ANSI\" in code page " + CodePageName(code_page);
    case Encoding::kMixed:
      return "part UTF-8, part another encoding";
    case Encoding::kBinary:
      return "no text encoding";
  }
  return "";
}

const char* EncodingCode(Encoding encoding, std::uint32_t code_page) {
  switch (encoding) {
    case Encoding::kUtf8:
      return "utf-8";
    case Encoding::kUtf8Mark:
      return "utf-8-mark";
    case Encoding::kUtf16Le:
      return "utf-16le";
    case Encoding::kUtf16Be:
      return "utf-16be";
    case Encoding::kAnsi:
      // The value scripts have read since before other code pages.
      return code_page == 1252 ? "windows-1252" : "ansi";
    case Encoding::kMixed:
      return "mixed";
    case Encoding::kBinary:
      return "binary";
  }
  return "";
}

bool Utf16ToUtf8File(std::string_view bytes, bool big_endian, std::string* out, std::string* why) {
  std::u16string units;
  if (!Utf16Units(bytes, big_endian, &units, why)) return false;
  *out = common::Utf16ToUtf8(units);
  return true;
}

bool Utf16ToCodePageFile(std::string_view bytes, bool big_endian, std::uint32_t code_page,
                         std::string* out, std::string* why, std::vector<Replaced>* replaced) {
  std::u16string units;
  if (!Utf16Units(bytes, big_endian, &units, why)) return false;
  Utf16TextToCodePage(units, code_page, out, replaced);
  return true;
}

void Utf16TextToCodePage(std::u16string_view units, std::uint32_t code_page, std::string* out,
                         std::vector<Replaced>* replaced) {
  out->clear();
  replaced->clear();
  // Whether text has bytes of its own in the code page: bytes that read
  // back as it, and no character no text has.
  const auto encode = [&](std::u16string_view text, std::string* encoded) {
    for (const char16_t u : text)
      if (NoTextCharacter(u)) return false;
    std::u16string back;
    return platform::EncodeCodePage(code_page, text, encoded) &&
           platform::DecodeCodePage(code_page, *encoded, &back) && back == text;
  };
  std::uint64_t line = 1;
  std::size_t start = 0;
  while (start < units.size()) {
    // A line at a time, and only where that fails a character at a time.
    std::size_t end = units.find(u'\n', start);
    end = end == std::u16string::npos ? units.size() : end + 1;
    const std::u16string_view text(units.data() + start, end - start);
    std::string encoded;
    if (encode(text, &encoded)) {
      *out += encoded;
    } else {
      for (std::size_t i = 0; i < text.size(); ++i) {
        const bool pair = text[i] >= 0xD800 && text[i] <= 0xDBFF;  // whole, as the caller checked
        const std::u16string_view c = text.substr(i, pair ? 2 : 1);
        if (encode(c, &encoded)) {
          *out += encoded;
        } else {
          char32_t code = c[0];
          if (pair) code = 0x10000 + ((code - 0xD800) << 10) + (c[1] - 0xDC00);
          replaced->push_back({line, code});
          *out += kReplacementByte;
        }
        i += c.size() - 1;
      }
    }
    line += text.back() == u'\n';
    start = end;
  }
}

bool AnsiToUtf8File(std::string_view bytes, const FileEncoding& e, std::string* out,
                    std::string* why) {
  FileEncoding judged = e;
  const std::u16string text = ReadAnsi(bytes, &judged);
  if (judged.doubt == AnsiDoubt::kInvalid) {
    *why = "line " + std::to_string(judged.doubt_line) +
           " holds bytes that are no text in code page " + CodePageName(e.code_page);
    return false;
  }
  *out = common::Utf16ToUtf8(text);
  return true;
}

std::string WithLineFeeds(std::string_view bytes) {
  // A run of CRs followed by text other than a line feed, or (in a file
  // that has such a run) by the end of the file.
  const auto run_end = [&](std::size_t i) {
    while (i < bytes.size() && bytes[i] == '\r') ++i;
    return i;
  };
  bool any = false;
  for (std::size_t i = bytes.find('\r'); i != std::string_view::npos && !any;
       i = bytes.find('\r', run_end(i))) {
    const std::size_t end = run_end(i);
    any = end < bytes.size() && bytes[end] != '\n';
  }
  if (!any) return std::string(bytes);
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\r') {
      out += bytes[i];
      continue;
    }
    const std::size_t end = run_end(i);
    const bool lone = end == bytes.size() || bytes[end] != '\n';
    for (; i < end; ++i) out += lone ? "\r\n" : "\r";
    --i;
  }
  return out;
}

}  // namespace datcheck
