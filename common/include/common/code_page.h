// Windows' ANSI code pages (874, 932, 936, 949, 950, 1250..1258) converted
// as Windows converts them, for the native builds (a Windows build calls
// Windows): glibc's iconv where the two agree, made alike where they do not.
// A single-byte code page is read byte by byte (iconv would join a letter
// and a combining mark of 1255 or 1258 into one character, Windows never
// does), a byte of 0x80..0x9F that iconv leaves unassigned is the control
// character of its value, and 1255's 0xCA is U+05BA, as in Windows; 932's
// and 949's byte 0x80 is U+0080. Left different: the user-defined areas of
// 936, 949 and 950, private-use characters to Windows and no character to
// iconv.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace common {

// True for the code pages above.
bool IsWindowsAnsiCodePage(std::uint32_t code_page);

// Whether byte starts a character of two bytes in code_page, as Windows'
// IsDBCSLeadByteEx says (81..9F and E0..FC in 932, 81..FE in 936, 949 and
// 950; none in a single-byte code page).
bool IsLeadByte(std::uint32_t code_page, std::uint8_t byte);

// bytes in code_page as UTF-16, as MultiByteToWideChar reads them. Strict
// (MB_ERR_INVALID_CHARS): false where a byte or pair of bytes is no
// character. Otherwise such a byte (or a lead byte and the byte after it,
// but for a NUL) becomes the code page's default character: U+30FB in 932,
// '?' in the others. False for a code page not above.
bool CodePageToUtf16(std::uint32_t code_page, std::string_view bytes, bool strict,
                     std::u16string* text);

// The bytes of one character (one unit, or a surrogate pair) in code_page,
// as WideCharToMultiByte with WC_NO_BEST_FIT_CHARS writes it: false when the
// code page has no bytes that read back as exactly that character ("\u0142"
// is not "l", and a letter and its mark are not one precomposed letter).
bool CharacterToCodePage(std::uint32_t code_page, std::u16string_view character,
                         std::string* bytes);

// All of text, character by character: false as soon as one has no bytes,
// and for a code page not above.
bool Utf16ToCodePage(std::uint32_t code_page, std::u16string_view text, std::string* bytes);

}  // namespace common
