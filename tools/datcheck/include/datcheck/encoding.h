// Tells what a settings file is saved as from its bytes, and makes the
// conversions --fix writes. Notepad saves "ANSI" (the system's ANSI code
// page: Windows-1252 on Western systems, 1251 on Russian ones, 932 on
// Japanese ones...), "Unicode" (UTF-16 LE with a mark), "Unicode big endian"
// and UTF-8 with or without a mark; reserve_names.dll reads UTF-8 (a leading
// mark skipped), the season plug-ins single bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace datcheck {

// The byte-order mark of UTF-8.
inline constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

enum class Encoding : std::uint8_t {
  kUtf8,      // valid UTF-8, plain ASCII included; no byte-order mark
  kUtf8Mark,  // a UTF-8 byte-order mark, then valid UTF-8
  kUtf16Le,   // UTF-16 little-endian, with or without a mark
  kUtf16Be,   // UTF-16 big-endian, with or without a mark
  kAnsi,      // not UTF-8, and no character beyond ASCII is UTF-8: "ANSI", in a code page
  kMixed,     // both UTF-8 characters beyond ASCII and bytes that are not UTF-8
  kBinary,    // NUL bytes (not UTF-16), or not UTF-8 with bytes no text has: control codes
};

// The code page datcheck reads "ANSI" text in: the system's (datcheck.exe),
// 1252 (natively), or the one --codepage names (chosen).
struct CodePage {
  std::uint32_t number = 1252;
  bool chosen = false;  // named by --codepage
};

// The Windows ANSI code pages --codepage takes, which both builds convert
// alike: 874, 932, 936, 949, 950, 1250..1258.
bool IsAnsiCodePage(std::uint32_t number);
// "1251 (Cyrillic)"; the number alone for a code page not in the list.
std::string CodePageName(std::uint32_t number);

// Why "ANSI" bytes may not be in the code page they are read in.
enum class AnsiDoubt : std::uint8_t {
  kNone,
  kInvalid,           // a byte sequence is no character of the code page, or a control character
  kLooksLikeAnother,  // the letters look like another code page's (LooksLikeAnotherCodePage)
};

struct FileEncoding {
  Encoding encoding = Encoding::kUtf8;
  std::uint32_t code_page = 1252;  // the code page "ANSI" is read in
  // kAnsi: whether the bytes are text in code_page, with the first line
  // that says otherwise and the word that looks wrong there (UTF-8).
  AnsiDoubt doubt = AnsiDoubt::kNone;
  std::uint64_t doubt_line = 0;
  std::string doubt_word;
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

// "ANSI" in a single-byte code page (874, 1250..1258), where 0xA0 is the
// no-break space a web page's text brings along.
bool IsSingleByteAnsi(const FileEncoding& encoding);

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
  bool not_text = false;               // a control code no text has
  std::uint64_t carriage_returns = 0;  // the run of CRs just fed
  std::uint64_t lone_carriage_returns = 0;
};

void FeedEncodingScan(EncodingScan& scan, std::string_view bytes);

// UTF-16 is told by its mark (FF FE, FE FF) or, without one, by its zero
// bytes: when at least every other character lies in U+0001..U+00FF, every
// other byte is mostly zero, and the rest hardly ever. Text in a single-byte
// encoding has no zero bytes at all. The doubt of kAnsi is left to ReadAnsi,
// which needs the bytes.
FileEncoding EncodingOf(const EncodingScan& scan, std::uint32_t code_page);

// The encoding of a whole file's bytes, kAnsi's doubt included.
FileEncoding DetectEncoding(std::string_view bytes, std::uint32_t code_page);

// "ANSI" bytes in e->code_page as UTF-16, and e's doubt: kInvalid where a
// line does not decode or holds a control character U+0080..U+009F (a byte
// the code page leaves unassigned, which Windows passes on as one) or a
// private-use character, else kLooksLikeAnother where
// LooksLikeAnotherCodePage says so. Nothing for another encoding.
std::u16string ReadAnsi(std::string_view bytes, FileEncoding* e);

// Whether text decoded from a code page reads like letters of another one,
// told from its words (runs of letters and of the symbols a code page puts
// among its letters). A word is suspect when it
//   - has three or more letters, all from U+00C0..U+024F (accented Latin)
//     and none from ASCII: Cyrillic, Greek, Hebrew... read in a Latin code
//     page ("Москва" in 1252 reads "Ìîñêâà", in 1250 "Ěîńęâŕ");
//   - holds a symbol of U+00A1..U+00BF, U+00D7, U+00F7, U+2020..U+2030 or
//     U+2122 beside a letter: Central European read as Western ("Wisła"
//     in 1252 reads "Wis³a", "Łódź" reads "£ódŸ");
//   - mixes ASCII letters with Greek, Cyrillic, Hebrew or Arabic ones:
//     Western read in one of theirs ("München" in 1251 reads "Mьnchen").
// The text looks like another code page when at least one word is suspect,
// and at least a quarter of the words with a character beyond ASCII are.
// Double-byte code pages are told by their invalid pairs instead (a
// single-byte file read in 932 seldom decodes). It cannot tell two code pages
// of the same script apart, nor Greek from Cyrillic. line and word: the first
// suspect word and its line (1 for the first).
bool LooksLikeAnotherCodePage(std::u16string_view text, std::uint64_t* line, std::u16string* word);

// "UTF-8", "UTF-16 LE", `"ANSI" in code page 1251 (Cyrillic)`, ... for
// people; "utf-8", "utf-16le", "windows-1252" ("ANSI" in 1252), "ansi" (in
// another code page, named by the JSON's code_page), ... for --json.
std::string EncodingName(Encoding encoding, std::uint32_t code_page);
const char* EncodingCode(Encoding encoding, std::uint32_t code_page);
inline std::string EncodingName(const FileEncoding& e) {
  return EncodingName(e.encoding, e.code_page);
}
inline const char* EncodingCode(const FileEncoding& e) {
  return EncodingCode(e.encoding, e.code_page);
}

// The conversions: each gives the new bytes, or false and why it cannot
// convert without changing more than the encoding (where, as "line N").
// Line ends stay as they are, character for character.

// A character the code page lacks, which Utf16ToCodePageFile writes as
// kReplacementByte.
struct Replaced {
  std::uint64_t line = 0;
  char32_t character = 0;
};
inline constexpr char kReplacementByte = '?';

// UTF-16 (after its mark, if any) to UTF-8 without a mark. Refused: an odd
// number of bytes, a surrogate without its partner.
bool Utf16ToUtf8File(std::string_view bytes, bool big_endian, std::string* out, std::string* why);
// UTF-16 (after its mark, if any) to code page code_page. Refused as above; a
// character the code page lacks (one whose bytes do not read back as it, or
// a control character U+0080..U+009F) becomes kReplacementByte (one for a
// pair of surrogates) and is listed in replaced, in file order.
bool Utf16ToCodePageFile(std::string_view bytes, bool big_endian, std::uint32_t code_page,
                         std::string* out, std::string* why, std::vector<Replaced>* replaced);
// The same for text already read as UTF-16 units, its surrogates in whole
// pairs.
void Utf16TextToCodePage(std::u16string_view units, std::uint32_t code_page, std::string* out,
                         std::vector<Replaced>* replaced);
// "ANSI" in e.code_page to UTF-8. Refused where ReadAnsi finds bytes that are
// no text in the code page (kInvalid).
bool AnsiToUtf8File(std::string_view bytes, const FileEncoding& e, std::string* out,
                    std::string* why);

// Single-byte or UTF-8 text with every CR that FileEncoding counts in
// lone_carriage_returns followed by a line feed, and, in a file that has
// such a CR, those at its very end too (its last line end); all else as it
// is.
std::string WithLineFeeds(std::string_view bytes);

}  // namespace datcheck
