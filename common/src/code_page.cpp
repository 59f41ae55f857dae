/*
 * Converts between UTF-16 and the Windows ANSI code pages with glibc's iconv, then corrects the
 * results where Windows reads bytes differently. Single-byte text is decoded through a 256-entry
 * table built once per code page from each byte converted alone. Double-byte text is first given
 * to iconv whole and, if iconv refuses it, walked a character at a time so that Windows-only
 * bytes, substitutes and strictness apply. Encoding also goes a character at a time, and keeps
 * iconv's bytes only when CodePageToUtf16 reads them back as the same character.
 */
#include "common/code_page.h"

#include <errno.h>
#include <iconv.h>

#include <array>
#include <map>
#include <mutex>

namespace common {
namespace {

constexpr char16_t kNoCharacter = 0xFFFF;  // a noncharacter: no code page has it

bool SingleByte(std::uint32_t code_page) {
  return code_page == 874 || (code_page >= 1250 && code_page <= 1258);
}

bool DoubleByte(std::uint32_t code_page) {
  return code_page == 932 || code_page == 936 || code_page == 949 || code_page == 950;
}

// One iconv conversion descriptor, closed at the end of the scope.
struct Iconv {
  iconv_t cd;
  // Opening fails for a code page iconv lacks; cd is then (iconv_t)-1, which ok() reports and the
  // destructor leaves unclosed.
  Iconv(const std::string& to, const std::string& from)
      : cd(::iconv_open(to.c_str(), from.c_str())) {}
  ~Iconv() {
    if (ok()) ::iconv_close(cd);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return cd != reinterpret_cast<iconv_t>(-1); }
};

std::string IconvName(std::uint32_t code_page) { return "CP" + std::to_string(code_page); }

enum class Converted { kWhole, kInvalid, kCut };  // kCut: the input ends inside a character

// All of in, from the initial state, with what a stateful encoding still
// holds at the end.
Converted Convert(const Iconv& c, std::string_view in, std::string* out) {
  out->clear();
  ::iconv(c.cd, nullptr, nullptr, nullptr, nullptr);
  char* source = const_cast<char*>(in.data());
  std::size_t left = in.size();
  char buffer[4096];
  for (;;) {
    char* target = buffer;
    std::size_t room = sizeof buffer;
    // Once the input is used up, a call with no source writes any closing shift sequence, and only
    // its success makes the result whole; so empty input gives kWhole and an empty out.
    const bool flush = left == 0;
    const std::size_t done = flush ? ::iconv(c.cd, nullptr, nullptr, &target, &room)
                                   : ::iconv(c.cd, &source, &left, &target, &room);
    out->append(buffer, static_cast<std::size_t>(target - buffer));
    // E2BIG only means the buffer filled: its bytes are already appended, and the loop goes on
    // with it empty. EINVAL means the input ends inside a character, e.g. a lone 932 lead byte;
    // any other error is an invalid sequence.
    if (done == static_cast<std::size_t>(-1) && errno != E2BIG)
      return errno == EINVAL ? Converted::kCut : Converted::kInvalid;
    if (flush && done != static_cast<std::size_t>(-1)) return Converted::kWhole;
  }
}

void AppendUtf16Le(std::string_view wide, std::u16string* text) {
  for (std::size_t i = 0; i + 1 < wide.size(); i += 2)
    text->push_back(static_cast<char16_t>(static_cast<unsigned char>(wide[i]) |
                                          static_cast<unsigned char>(wide[i + 1]) << 8));
}

// Bytes Windows reads as a character where iconv has none.
struct ExtraByte {
  std::uint32_t code_page;
  std::uint8_t byte;
  char16_t unit;
};
// A single-byte table consults these only when iconv gave no single unit; double-byte decoding
// checks them before asking iconv.
constexpr ExtraByte kExtraBytes[] = {
    {932, 0x80, 0x0080}, {949, 0x80, 0x0080}, {1255, 0xCA, 0x05BA}};

// Bytes that are no character, which Windows without MB_ERR_INVALID_CHARS
// reads as private-use characters: first to last, from unit on.
struct PrivateUseBytes {
  std::uint32_t code_page;
  std::uint8_t first, last;
  char16_t unit;
};
// Ranges map to consecutive units: 874's 0xDD becomes 0xF8C1 + (0xDD - 0xDB) = 0xF8C3.
constexpr PrivateUseBytes kPrivateUseBytes[] = {
    {874, 0xDB, 0xDE, 0xF8C1},  {874, 0xFC, 0xFF, 0xF8C5},  {932, 0xA0, 0xA0, 0xF8F0},
    {932, 0xFD, 0xFF, 0xF8F1},  {936, 0xFF, 0xFF, 0xF8F5},  {949, 0xFF, 0xFF, 0xF8F7},
    {950, 0xFF, 0xFF, 0xF8F8},  {1253, 0xAA, 0xAA, 0xF8F9}, {1253, 0xD2, 0xD2, 0xF8FA},
    {1253, 0xFF, 0xFF, 0xF8FB}, {1255, 0xD9, 0xDF, 0xF88D}, {1255, 0xFB, 0xFC, 0xF894},
    {1255, 0xFF, 0xFF, 0xF896}, {1257, 0xA1, 0xA1, 0xF8FC}, {1257, 0xA5, 0xA5, 0xF8FD},
};

char16_t ExtraCharacter(std::uint32_t code_page, std::uint8_t byte) {
  for (const ExtraByte& e : kExtraBytes)
    if (e.code_page == code_page && e.byte == byte) return e.unit;
  return kNoCharacter;
}

// What Windows reads a byte that is no character as, without
// MB_ERR_INVALID_CHARS.
char16_t Substitute(std::uint32_t code_page, std::uint8_t byte) {
  // A pair of bytes arrives as 0, which no range covers, so a pair always takes the default
  // character.
  for (const PrivateUseBytes& p : kPrivateUseBytes)
    if (p.code_page == code_page && byte >= p.first && byte <= p.last)
      return static_cast<char16_t>(p.unit + (byte - p.first));
  return code_page == 932 ? u'\u30FB' : u'?';
}

// A single-byte code page's 256 characters (kNoCharacter for none), each
// byte read on its own.
const std::array<char16_t, 256>& SingleByteTable(std::uint32_t code_page) {
  // The lock is held through the build, so a second caller for the same code page gets the
  // finished table. A map's references stay valid as other code pages are added, so the returned
  // reference outlives the lock.
  static std::mutex mutex;
  static std::map<std::uint32_t, std::array<char16_t, 256>> tables;
  const std::lock_guard<std::mutex> lock(mutex);
  auto [at, made] = tables.try_emplace(code_page);
  std::array<char16_t, 256>& table = at->second;
  if (!made) return table;
  const Iconv c("UTF-16LE", IconvName(code_page));
  for (int b = 0; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    std::string wide;
    std::u16string unit;
    if (c.ok() && Convert(c, {&byte, 1}, &wide) == Converted::kWhole) AppendUtf16Le(wide, &unit);
    // Precedence: iconv's single unit, then a Windows-only byte, then 0x80..0x9F as the unit of
    // its own value, else none. A byte that iconv fails on, or gives as more than one unit, falls
    // to the later cases.
    table[b] = unit.size() == 1 ? unit[0]
               : ExtraCharacter(code_page, static_cast<std::uint8_t>(b)) != kNoCharacter
                   ? ExtraCharacter(code_page, static_cast<std::uint8_t>(b))
               : b >= 0x80 && b <= 0x9F ? static_cast<char16_t>(b)
                                        : kNoCharacter;
  }
  return table;
}

// A double-byte code page, a character at a time, where iconv refuses the
// whole.
bool DoubleByteToUtf16(const Iconv& c, std::uint32_t code_page, std::string_view bytes, bool strict,
                       std::u16string* text) {
  std::string wide;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto byte = static_cast<std::uint8_t>(bytes[i]);
    const char16_t extra = ExtraCharacter(code_page, byte);
    if (byte < 0x80 || extra != kNoCharacter) {
      text->push_back(byte < 0x80 ? byte : extra);
      ++i;
      continue;
    }
    // A lead byte takes the next byte unless it is the last byte or the next is NUL. In that case
    // it is tried alone and fails, and the NUL is read on the next pass as itself.
    const std::size_t size =
        IsLeadByte(code_page, byte) && i + 1 < bytes.size() && bytes[i + 1] != '\0' ? 2 : 1;
    if (Convert(c, bytes.substr(i, size), &wide) == Converted::kWhole) {
      AppendUtf16Le(wide, text);
    } else {
      if (strict) return false;
      // Non-strict, a 932 text ending in a lone 0x82 gets kCut here and ends in U+30FB.
      text->push_back(Substitute(code_page, size == 1 ? byte : 0));
    }
    i += size;
  }
  return true;
}

}  // namespace

bool IsWindowsAnsiCodePage(std::uint32_t code_page) {
  return SingleByte(code_page) || DoubleByte(code_page);
}

bool IsLeadByte(std::uint32_t code_page, std::uint8_t byte) {
  if (code_page == 932) return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
  return DoubleByte(code_page) && byte >= 0x81 && byte <= 0xFE;
}

bool CodePageToUtf16(std::uint32_t code_page, std::string_view bytes, bool strict,
                     std::u16string* text) {
  text->clear();
  if (SingleByte(code_page)) {
    const std::array<char16_t, 256>& table = SingleByteTable(code_page);
    for (const char b : bytes) {
      const auto byte = static_cast<std::uint8_t>(b);
      if (table[byte] != kNoCharacter)
        text->push_back(table[byte]);
      else if (strict)
        return false;
      else
        text->push_back(Substitute(code_page, byte));
    }
    return true;
  }
  if (!DoubleByte(code_page)) return false;
  const Iconv c("UTF-16LE", IconvName(code_page));
  if (!c.ok()) return false;
  std::string wide;
  // iconv accepts the whole text only when it knows every byte, so any Windows-only or undefined
  // byte sends the text to the walk below.
  if (Convert(c, bytes, &wide) == Converted::kWhole) {
    AppendUtf16Le(wide, text);
    return true;
  }
  text->clear();
  return DoubleByteToUtf16(c, code_page, bytes, strict, text);
}

namespace {

// One character with the descriptor of code_page's encoder.
bool CharacterBytes(const Iconv& c, std::uint32_t code_page, std::u16string_view character,
                    std::string* bytes) {
  std::string wide;
  for (const char16_t u : character) {
    wide.push_back(static_cast<char>(u & 0xFF));
    wide.push_back(static_cast<char>(u >> 8));
  }
  std::u16string back;
  // The strict read-back rejects bytes that decode as some other character. An empty character
  // converts to no bytes and reads back empty, so it succeeds.
  return c.ok() && Convert(c, wide, bytes) == Converted::kWhole &&
         CodePageToUtf16(code_page, *bytes, true, &back) && back == character;
}

}  // namespace

bool CharacterToCodePage(std::uint32_t code_page, std::u16string_view character,
                         std::string* bytes) {
  bytes->clear();
  if (!IsWindowsAnsiCodePage(code_page)) return false;
  return CharacterBytes(Iconv(IconvName(code_page), "UTF-16LE"), code_page, character, bytes);
}

bool Utf16ToCodePage(std::uint32_t code_page, std::u16string_view text, std::string* bytes) {
  bytes->clear();
  if (!IsWindowsAnsiCodePage(code_page)) return false;
  const Iconv c(IconvName(code_page), "UTF-16LE");
  std::string one;
  for (std::size_t i = 0; i < text.size();) {
    // A high surrogate followed by a low one is one character; any other unit, an unpaired
    // surrogate too, goes alone.
    const bool pair = i + 1 < text.size() && text[i] >= 0xD800 && text[i] <= 0xDBFF &&
                      text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
    const std::size_t size = pair ? 2 : 1;
    // Stops at the first character with no bytes, leaving bytes with only what came before it. For
    // each character, Convert clears one and resets the shared descriptor.
    if (!CharacterBytes(c, code_page, text.substr(i, size), &one)) return false;
    *bytes += one;
    i += size;
  }
  return true;
}

}  // namespace common
