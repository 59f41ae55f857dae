// Text conversions between the emulated program's encodings (UTF-16, the
// Windows-1252 ANSI code page) and UTF-8.
#include <cstdio>

#include "process_impl.h"

namespace hostsim {
namespace {

// Windows-1252 0x80..0x9F; 0 marks the five unassigned bytes.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Picks the sequence length from the code point's size: below 0x80 one byte, below 0x800 two,
// below 0x10000 three, else four. Each continuation byte carries 6 bits behind 0x80. For example,
// U+00E9 gives 0xC0|(0xE9>>6) = 0xC3 and then 0x80|(0xE9&0x3F) = 0xA9.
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

}  // namespace

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

std::string Hex8(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

// Only the ASCII letters A-Z are folded, by adding 32. Bytes from 0x80 up are left as they are, so
// multi-byte UTF-8 sequences pass through unchanged.
std::string ToLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // A high surrogate followed by a low one combines into one code point, consuming both units.
    // For example, D83D DE00 gives 0x10000 + (0x3D<<10) + 0x200 = 0x1F600. A high surrogate at the
    // very end of the text takes the else branch.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;  // an unpaired surrogate
    }
    AppendUtf8(out, c);
  }
  return out;
}

// The lead byte sets the sequence length n. A byte that leads nothing (a stray continuation byte,
// or 0xF8 and above) keeps n = 1 and c = U+FFFD, so it yields one replacement character and
// decoding moves on by one byte.
std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    char32_t c = 0xFFFD;
    std::size_t n = 1;
    if (b < 0x80) {
      c = b;
    } else if ((b & 0xE0) == 0xC0) {
      n = 2;
    } else if ((b & 0xF0) == 0xE0) {
      n = 3;
    } else if ((b & 0xF8) == 0xF0) {
      n = 4;
    }
    if (n > 1) {
      // A sequence cut off by the end of the text turns only its lead byte into U+FFFD. The bytes
      // after it are then decoded on their own.
      if (i + n > text.size()) {
        n = 1;
      } else {
        // 0x7F >> n keeps the lead byte's payload bits: 0x1F for n = 2, 0x0F for n = 3, 0x07 for n
        // = 4.
        c = b & (0x7F >> n);
        for (std::size_t k = 1; k < n; ++k) {
          const auto t = static_cast<unsigned char>(text[i + k]);
          if ((t & 0xC0) != 0x80) {
            c = 0xFFFD;
            // Setting n to k consumes only the bytes read so far as one U+FFFD. The offending byte
            // is then read again as the start of the next character.
            n = k;
            break;
          }
          c = (c << 6) | (t & 0x3F);
        }
      }
    }
    i += n;
    // Code points above the BMP are split back into a surrogate pair, 10 bits in each half.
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

std::u16string AnsiToUtf16(std::string_view text) {
  std::u16string out;
  for (char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    char16_t c = b;
    // Only bytes 0x80..0x9F consult the table, and a zero entry keeps the byte's own value. All
    // other bytes map to the UTF-16 unit of the same value.
    if (b >= 0x80 && b < 0xA0) c = kCp1252High[b - 0x80] != 0 ? kCp1252High[b - 0x80] : b;
    out.push_back(c);
  }
  return out;
}

std::string Utf16ToAnsi(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    // ASCII and 0xA0..0xFF map one to one. Anything else is looked up in the table, and '?' is
    // written when no entry matches.
    if (c < 0x80 || (c >= 0xA0 && c < 0x100)) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    char mapped = '?';
    for (int i = 0; i < 32; ++i)
      if (kCp1252High[i] == c) mapped = static_cast<char>(0x80 + i);
    out.push_back(mapped);
  }
  return out;
}

// Goes through UTF-16, so the table mapping and the surrogate rules are applied exactly as in the
// two conversions above.
std::string AnsiToUtf8(std::string_view text) { return Utf16ToUtf8(AnsiToUtf16(text)); }

}  // namespace hostsim
