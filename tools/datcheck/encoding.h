// Tells what a settings file is saved as from its bytes, and makes the
// conversions --fix writes. Notepad saves "ANSI" (Windows-1252 on Western
// systems), "Unicode" (UTF-16 LE with a mark), "Unicode big endian" and UTF-8
// with or without a mark; reserve_names.dll reads UTF-8 (a leading mark
// skipped), the season plug-ins single bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace datcheck {

// The byte-order mark of UTF-8.
inline constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

enum class Encoding : std::uint8_t {
  kUtf8,         // valid UTF-8, plain ASCII included; no byte-order mark
  kUtf8Mark,     // a UTF-8 byte-order mark, then valid UTF-8
  kUtf16Le,      // UTF-16 little-endian, with or without a mark
  kUtf16Be,      // UTF-16 big-endian, with or without a mark
  kWindows1252,  // not UTF-8, but text in Windows-1252: no character beyond ASCII is UTF-8
  kMixed,        // both UTF-8 characters beyond ASCII and bytes that are not UTF-8
  kBinary,       // not UTF-8, and bytes no text has: NUL, other control codes, 81 8D 8F 90 9D
};

struct FileEncoding {
  Encoding encoding = Encoding::kUtf8;
  bool mark = false;        // starts with the byte-order mark of its encoding
  std::uint64_t lines = 0;  // line feeds, and a last line without one
  // Carriage returns that end a line in an editor but not for the plug-ins,
  // which end lines at a line feed only: each CR of a run that text other
  // than a line feed follows. CR LF, and CRs before a line feed or the end
  // of the file (white space to the readers), are not counted; nor is
  // anything in UTF-16, where these bytes are halves of characters, or in a
  // file that is no text (kBinary).
  std::uint64_t lone_carriage_returns = 0;
};

// The counts the encoding is told from, gathered from the bytes fed in, in any
// number of pieces, with a few bytes of state whatever the file's size.
struct EncodingScan {
  std::uint64_t size = 0;
  unsigned char first[3] = {};
  std::uint64_t zeros[2] = {};  // zero bytes at even and odd offsets
  std::uint64_t line_feeds = 0;
  bool ends_in_line_feed = false;
  // UTF-8: the sequence in progress, as the reader decodes it.
  int pending = 0;
  unsigned char low = 0x80, high = 0xBF;
  std::uint64_t multibyte = 0;         // well-formed characters beyond ASCII
  std::uint64_t invalid = 0;           // places where a character goes wrong
  bool not_text = false;               // a byte no Windows-1252 text has
  std::uint64_t carriage_returns = 0;  // the run of CRs just fed
  std::uint64_t lone_carriage_returns = 0;
};

void FeedEncodingScan(EncodingScan& scan, std::string_view bytes);

// UTF-16 is told by its mark (FF FE, FE FF) or, without one, by its zero
// bytes: when at least every other character lies in U+0001..U+00FF, every
// other byte is mostly zero, and the rest hardly ever. Text in a single-byte
// encoding has no zero bytes at all.
FileEncoding EncodingOf(const EncodingScan& scan);

// The encoding of a whole file's bytes.
FileEncoding DetectEncoding(std::string_view bytes);

// "UTF-8", "UTF-16 LE", "Windows-1252", ... for people; "utf-8", "utf-16le",
// "windows-1252", ... for --json.
const char* EncodingName(Encoding encoding);
const char* EncodingCode(Encoding encoding);

// The conversions: each gives the new bytes, or false and why it cannot
// convert without changing more than the encoding (where, as "line N").
// Line ends stay as they are, character for character.

// A character Windows-1252 lacks, which Utf16ToWindows1252File writes as
// kReplacementByte.
struct Replaced {
  std::uint64_t line = 0;
  char32_t character = 0;
};
inline constexpr char kReplacementByte = '?';

// UTF-16 (after its mark, if any) to UTF-8 without a mark. Refused: an odd
// number of bytes, a surrogate without its partner.
bool Utf16ToUtf8File(std::string_view bytes, bool big_endian, std::string* out, std::string* why);
// UTF-16 (after its mark, if any) to Windows-1252. Refused as above; a
// character Windows-1252 lacks becomes kReplacementByte (one for a pair of
// surrogates) and is listed in replaced, in file order.
bool Utf16ToWindows1252File(std::string_view bytes, bool big_endian, std::string* out,
                            std::string* why, std::vector<Replaced>* replaced);
// Windows-1252 to UTF-8; every byte has a character (DetectEncoding says
// kWindows1252 only then).
std::string Windows1252ToUtf8File(std::string_view bytes);

// Single-byte or UTF-8 text with every CR that FileEncoding counts in
// lone_carriage_returns followed by a line feed, and, in a file that has
// such a CR, those at its very end too (its last line end); all else as it
// is.
std::string WithLineFeeds(std::string_view bytes);

}  // namespace datcheck
