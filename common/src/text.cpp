/*
 * Converts by hand between UTF-16, UTF-8, WTF-8 and Windows-1252, and formats hexadecimal and JSON
 * strings. Decoding relies on Utf8SequenceLength to judge whether a character is well-formed and
 * on Utf8LeadOf for its value bits; every encoding path ends in AppendUtf8. The WTF-8 functions
 * share the UTF-8 code, and a flag lets an unpaired surrogate through in its three-byte form.
 */
#include "common/text.h"

#include <cstdio>

#include "common/utf8.h"

namespace common {
namespace {

// Windows-1252 0x80..0x9F; 0 marks the five unassigned bytes.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The length is chosen by value, with no range check, so a surrogate value takes the three-byte
// branch, which is the form WTF-8 writes. E.g. U+00E9 gives 0xC0|(0xE9>>6) = C3, then
// 0x80|(0xE9&0x3F) = A9.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string Format(const char* format, std::uint32_t value) {
  // 16 bytes hold the longest output: the ten characters of "0x%08X" and the terminator.
  char text[16];
  std::snprintf(text, sizeof text, format, static_cast<unsigned>(value));
  return text;
}

}  // namespace

std::string Hex(std::uint32_t value) { return Format("0x%X", value); }

std::string Hex8(std::uint32_t value) { return Format("0x%08X", value); }

std::string HexBytes(std::span<const std::uint8_t> bytes) {
  std::string out;
  for (std::uint8_t b : bytes) {
    if (!out.empty()) out += ' ';
    out += Format("%02x", b);
  }
  return out;
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    const char ch = text[0];
    const auto b = static_cast<unsigned char>(ch);
    std::size_t n = 1;
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (b < 0x20) {
      out += Format("\\u%04X", b);
    } else if (b < 0x80) {
      out += ch;
    } else if ((n = Utf8SequenceLength(text)) != 0) {
      out.append(text.substr(0, n));
    } else {
      AppendUtf8(out, 0xFFFD);  // JSON text is UTF-8: a stray byte has no place in it
      // Only the one bad byte is skipped, so a well-formed character right after it, like the '('
      // in C3 28, is still kept.
      n = 1;
    }
    text.remove_prefix(n);
  }
  return out + "\"";
}

std::string AsciiLowered(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

namespace {

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD, or with wtf8 the
// three bytes of its own value.
std::string FromUtf16(std::u16string_view text, bool wtf8) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // E.g. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF && !wtf8) {
      c = 0xFFFD;  // an unpaired surrogate
    }
    AppendUtf8(out, c);
  }
  return out;
}

// An unpaired surrogate as WTF-8 writes it (ED A0..BF 80..BF): its unit, or 0.
char16_t Wtf8Surrogate(std::string_view text) {
  if (text.size() < 3) return 0;
  const auto b0 = static_cast<unsigned char>(text[0]), b1 = static_cast<unsigned char>(text[1]),
             b2 = static_cast<unsigned char>(text[2]);
  if (b0 != 0xED || b1 < 0xA0 || b1 > 0xBF || (b2 & 0xC0) != 0x80) return 0;
  // Reverses AppendUtf8's three-byte form, with the lead's four bits fixed at D: ED A0 80 gives
  // 0xD000 | 0x20 << 6 = 0xD800.
  return static_cast<char16_t>(0xD000 | (b1 & 0x3F) << 6 | (b2 & 0x3F));
}

std::u16string ToUtf16(std::string_view text, bool wtf8) {
  std::u16string out;
  while (!text.empty()) {
    const std::size_t n = Utf8SequenceLength(text);
    // Tried only after strict UTF-8 has rejected the bytes, as it does ED followed by A0..BF.
    if (n == 0 && wtf8) {
      if (const char16_t unit = Wtf8Surrogate(text)) {
        out.push_back(unit);
        text.remove_prefix(3);
        continue;
      }
    }
    if (n == 0) {
      out.push_back(0xFFFD);
      text.remove_prefix(1);
      continue;
    }
    char32_t c = static_cast<unsigned char>(text[0]);
    if (n > 1) {
      Utf8Lead lead{};
      Utf8LeadOf(static_cast<unsigned char>(text[0]), &lead);
      // Starts from the lead byte's value bits and shifts in six bits from each continuation byte.
      c = lead.bits;
      for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (text[k] & 0x3Fu);
    }
    text.remove_prefix(n);
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

}  // namespace

std::string Utf16ToUtf8(std::u16string_view text) { return FromUtf16(text, false); }

std::u16string Utf8ToUtf16(std::string_view text) { return ToUtf16(text, false); }

std::string Utf16ToWtf8(std::u16string_view text) { return FromUtf16(text, true); }

std::u16string Wtf8ToUtf16(std::string_view text) { return ToUtf16(text, true); }

std::u16string Cp1252ToUtf16(std::string_view text) {
  std::u16string out;
  for (char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    char16_t c = b;
    if (b >= 0x80 && b < 0xA0 && kCp1252High[b - 0x80] != 0) c = kCp1252High[b - 0x80];
    out.push_back(c);
  }
  return out;
}

std::string Cp1252ToUtf8(std::string_view text) { return Utf16ToUtf8(Cp1252ToUtf16(text)); }

std::string Utf16ToCp1252(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    if (c < 0x80 || (c >= 0xA0 && c < 0x100)) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    // The unassigned bytes map back to themselves, as they were read.
    char mapped = (c < 0xA0 && kCp1252High[c - 0x80] == 0) ? static_cast<char>(c) : '?';
    // A unit the table lists, such as U+20AC, is replaced by its byte 0x80 + i. Each half of a
    // surrogate pair becomes its own '?'.
    for (int i = 0; i < 32; ++i)
      if (kCp1252High[i] == c) mapped = static_cast<char>(0x80 + i);
    out.push_back(mapped);
  }
  return out;
}

}  // namespace common
