// Text for the tools and the tests: hexadecimal, JSON strings, and the
// conversions between UTF-8 (what they print), UTF-16 (what the host and
// the plug-ins hold) and Windows-1252 (the ANSI code page).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace common {

// 0x1F, 0xABC: as few digits as the value needs, in capitals.
std::string Hex(std::uint32_t value);
// 0x0082A19D: eight digits.
std::string Hex8(std::uint32_t value);
// "dc 07 00 00": two lower-case digits a byte, separated by spaces.
std::string HexBytes(std::span<const std::uint8_t> bytes);

// text as a JSON string with its quotes: " and \ escaped, control bytes as
// \u00XX, well-formed UTF-8 as it is, and each byte that does not start a
// well-formed character as U+FFFD, so the result is always valid UTF-8.
std::string JsonString(std::string_view text);
// value as JSON: true or false.
inline const char* JsonBool(bool value) { return value ? "true" : "false"; }

// text with A-Z folded to a-z.
std::string AsciiLowered(std::string_view text);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
// UTF-8 to UTF-16; each byte that does not start a well-formed character
// becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
// The same, keeping an unpaired surrogate (a Windows file name may hold one):
// WTF-8 writes it as the three bytes of its value (ED A0..BF 80..BF), which
// UTF-8 never holds, and reads those back as the unit; text without one is
// plain UTF-8 both ways.
std::string Utf16ToWtf8(std::u16string_view text);
std::u16string Wtf8ToUtf16(std::string_view text);
// Windows-1252 to UTF-16; the five unassigned bytes (81, 8D, 8F, 90, 9D) stay
// as the units of the same value, as Windows maps them.
std::u16string Cp1252ToUtf16(std::string_view text);
// Windows-1252 to UTF-8, by the same mapping: the text of a program's ANSI
// string, or of a player's file in the code page, as UTF-8 shows it.
std::string Cp1252ToUtf8(std::string_view text);
// UTF-16 to Windows-1252; a unit the code page lacks becomes '?'.
std::string Utf16ToCp1252(std::u16string_view text);

}  // namespace common
