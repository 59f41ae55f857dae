/*
 * Turns raw bytes and counts into text that datcheck can print for a player. Printable copies
 * readable text, and each byte it cannot show becomes a four-character \xNN escape. Plural and
 * Thousands format numbers.
 */
#include "printable.h"

#include <cstdio>

#include "common/utf8.h"

namespace datcheck {

std::string Printable(std::string_view bytes) {
  std::string out;
  while (!bytes.empty()) {
    const auto b = static_cast<unsigned char>(bytes[0]);
    // A byte in 0x20..0x7E is one character. A byte from 0x80 up takes its UTF-8 sequence length.
    // Anything else gets length 0, which escapes it.
    std::size_t n = b >= 0x20 && b < 0x7F ? 1 : (b >= 0x80 ? common::Utf8SequenceLength(bytes) : 0);
    if (n == 0 || bytes.starts_with("\xEF\xBB\xBF")) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", b);
      out += escaped;
      n = 1;
    } else {
      out.append(bytes.substr(0, n));
    }
    bytes.remove_prefix(n);
  }
  return out;
}

std::string Plural(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string Thousands(std::uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before each digit with a multiple of three digits after it. For example,
    // "120000" gets one before index 3 and becomes "120,000".
    if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace datcheck
