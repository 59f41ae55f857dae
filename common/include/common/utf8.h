// Strict UTF-8: which bytes may start a character and what may follow them.
// Over-long forms, encoded surrogates and values above U+10FFFF are not
// well-formed; the narrowed range of the second byte is what rules them out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace common {

struct Utf8Lead {
  int continuation_bytes;     // 1 to 3
  std::uint32_t bits;         // the value bits the lead byte carries
  unsigned char second_low;   // the range of the byte after the lead byte;
  unsigned char second_high;  // every later one lies in 80..BF
};

// False for a byte that cannot start a multi-byte character: ASCII, a
// continuation byte, C0/C1 (over-long) or F5..FF.
constexpr bool Utf8LeadOf(unsigned char b, Utf8Lead* lead) {
  if (b >= 0xC2 && b <= 0xDF) {
    *lead = {1, b & 0x1Fu, 0x80, 0xBF};
  } else if (b >= 0xE0 && b <= 0xEF) {
    *lead = {2, b & 0x0Fu, static_cast<unsigned char>(b == 0xE0 ? 0xA0 : 0x80),  // over-long
             static_cast<unsigned char>(b == 0xED ? 0x9F : 0xBF)};               // surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    *lead = {3, b & 0x07u, static_cast<unsigned char>(b == 0xF0 ? 0x90 : 0x80),  // over-long
             static_cast<unsigned char>(b == 0xF4 ? 0x8F : 0xBF)};               // > U+10FFFF
  } else {
    return false;
  }
  return true;
}

// The length of the well-formed UTF-8 character at the start of bytes: 1 for
// ASCII, 2 to 4 for a multi-byte one, 0 when it is not well-formed (or cut
// off by the end of bytes).
constexpr std::size_t Utf8SequenceLength(std::string_view bytes) {
  if (bytes.empty()) return 0;
  const auto b = static_cast<unsigned char>(bytes[0]);
  if (b < 0x80) return 1;
  Utf8Lead lead{};
  if (!Utf8LeadOf(b, &lead)) return 0;
  const std::size_t n = static_cast<std::size_t>(lead.continuation_bytes) + 1;
  if (bytes.size() < n) return 0;
  unsigned char low = lead.second_low, high = lead.second_high;
  for (std::size_t i = 1; i < n; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < low || c > high) return 0;
    low = 0x80;
    high = 0xBF;
  }
  return n;
}

}  // namespace common
