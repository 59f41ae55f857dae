// Shows a file's bytes, and a count with its noun, as datcheck prints them
// for a player, and breaks a report's text into the lines of a console
// window.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace datcheck {

// Bytes shown as they are where they are printable text (ASCII or
// well-formed UTF-8); control bytes and stray bytes as \xNN; a character
// that shows as nothing or as a plain space (InvisibleAt) by its code,
// <U+FEFF>. The result is valid UTF-8.
std::string Printable(std::string_view bytes);

// "U+0141", "U+1F600".
std::string CodePointText(char32_t c);

// A character that an editor shows as nothing or as a plain space, at the
// start of bytes (UTF-8): the no-break space, the other Unicode spaces, the
// zero-width characters and the byte-order mark. Its length in bytes, and
// the character in *c; 0 when bytes start with no such character.
// single_byte: the bytes are text in a single-byte Windows code page, where
// the no-break space is the byte 0xA0 alone.
std::size_t InvisibleAt(std::string_view bytes, char32_t* c, bool single_byte = false);

// What a player calls it: "a no-break space (U+00A0)".
std::string InvisibleName(char32_t c);

// A path (as Printable shows it) as the player types it after a command, so
// that the command works pasted into cmd.exe or a shell: between double
// quotes when it holds a space or a character cmd.exe reads as its own
// outside quotes (& starts another command, ^ escapes the next character, %
// opens a variable's name); as it is otherwise.
std::string CommandPath(std::string_view path);

// "1 entry", "3 entries".
std::string Plural(std::uint64_t n, const char* one, const char* many);

// "950", "120,000": digits in groups of three, as a player reads a count.
std::string Thousands(std::uint64_t n);

// The columns of the console window a double-clicked datcheck.exe opens, less
// the last, which would wrap the line: every text report keeps to them.
inline constexpr std::size_t kReportWidth = 79;

// The characters of a UTF-8 text (its bytes that are no continuation
// byte), and so the columns it takes in the console: one per character.
std::size_t Utf8Characters(std::string_view text);

// text broken into lines of at most kReportWidth columns, the first after
// first, the others after rest; each line ends in a line feed, and a line
// feed in text starts a new line (after rest). It breaks only at a space,
// and never inside a command the player is to type (datcheck, its options,
// what an option takes and the file it is given), nor inside any of whole
// (the paths the text names), nor inside a quoted path, nor inside other
// double-quoted text while it fits on a line of its own. What cannot be
// broken so stands alone on a line, however long.
std::string Wrapped(std::string_view text, std::string_view first, std::string_view rest,
                    std::span<const std::string> whole = {});

// A paragraph of one line (its line feed at the end left out) broken as
// Wrapped breaks it, without indent.
std::string Paragraph(std::string_view line);

}  // namespace datcheck
