// What a settings file is saved as, and the conversions of --fix.
#include "datcheck/encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using datcheck::DetectEncoding;
using datcheck::Encoding;
using datcheck::FileEncoding;
using E = datcheck::Encoding;

TEST(EncodingTest, TellsWhatAFileIsSavedAs) {
  const struct Case {
    const char* what;
    std::string bytes;
    Encoding encoding;
    bool mark;
    std::uint64_t lines;
  } cases[] = {
      {"empty", "", E::kUtf8, false, 0},
      {"ASCII", "COUNTRY 14 \"%s B\"\r\nTEAM 3F1 \"x\"", E::kUtf8, false, 2},
      {"UTF-8", "TEAM 3F1 \"M\xC3\xBCnchen \xF0\x9F\x98\x80\"\n", E::kUtf8, false, 1},
      {"UTF-8 with a mark", "\xEF\xBB\xBFTEAM 3F1 \"M\xC3\xBCnchen\"\n", E::kUtf8Mark, true, 1},
      {"a mark alone", "\xEF\xBB\xBF", E::kUtf8Mark, true, 1},
      {"UTF-16 LE with a mark", std::string("\xFF\xFEM\x00\xFC\x00\n\x00", 8), E::kUtf16Le, true,
       2},
      {"UTF-16 BE with a mark", std::string("\xFE\xFF\x00M\x00\xFC\x00\n", 8), E::kUtf16Be, true,
       1},
      {"UTF-16 LE",
       std::string("T\x00"
                   "E\x00"
                   "A\x00"
                   "M\x00\r\x00\n\x00",
                   12),
       E::kUtf16Le, false, 2},
      {"UTF-16 BE",
       std::string("\x00T\x00"
                   "E\x00"
                   "A\x00M\x00\r\x00\n",
                   12),
       E::kUtf16Be, false, 1},
      // Half the characters beyond U+00FF still tell it.
      {"UTF-16 LE, half Cyrillic",
       std::string("\x1F\x04"
                   "a\x00\x20\x04"
                   "b\x00",
                   8),
       E::kUtf16Le, false, 1},
      {"Windows-1252", "TEAM 3F1 \"M\xFCnchen\"\r\nTEAM 2C \"Malm\xF6\"\r\n", E::kAnsi, false, 2},
      // Every byte of 80..9F that the code page assigns, and A0 and FF.
      {"Windows-1252, its other letters",
       "\x80\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x8E"
       "\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9A\x9B\x9C\x9E\x9F\xA0\xFF",
       E::kAnsi, false, 1},
      {"Windows-1252, a \u017E", "TEAM 1 \"Ru\x9Eomberok\"\n", E::kAnsi, false, 1},
      {"a UTF-8 sequence cut by the end", "TEAM 1 \"\xE2\x82", E::kAnsi, false, 1},
      {"UTF-8, then Windows-1252", "TEAM 1 \"M\xC3\xBCnchen\"\nTEAM 2 \"Malm\xF6\"\n", E::kMixed,
       false, 2},
      {"a UTF-8 mark, then Windows-1252", "\xEF\xBB\xBFTEAM 1 \"Malm\xF6\"\n", E::kMixed, true, 1},
      {"a control code", "TEAM 1 \"Malm\xF6\x01\"\n", E::kBinary, false, 1},
      // Each of the five bytes the code page leaves unassigned: "ANSI", but
      // no text in 1252 (AnsiReadsInEachCodePage).
      {"a byte Windows-1252 lacks", "TEAM 1 \"\x81\xF6\"\n", E::kAnsi, false, 1},
      {"8D", "TEAM 1 \"\x8D\xF6\"\n", E::kAnsi, false, 1},
      {"8F", "TEAM 1 \"\x8F\xF6\"\n", E::kAnsi, false, 1},
      {"90", "TEAM 1 \"\x90\xF6\"\n", E::kAnsi, false, 1},
      {"9D", "TEAM 1 \"\x9D\xF6\"\n", E::kAnsi, false, 1},
      // NUL bytes that are no UTF-16: what a crash while saving leaves.
      {"zero bytes alike at both parities", std::string("\x00\x00\x00\x00", 4), E::kBinary, false,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FileEncoding whole = DetectEncoding(c.bytes, 1252);
    EXPECT_EQ(whole.encoding, c.encoding);
    EXPECT_EQ(whole.mark, c.mark);
    EXPECT_EQ(whole.lines, c.lines);
    // Fed a byte at a time, as a file read in pieces cuts it anywhere.
    datcheck::EncodingScan scan;
    for (const char b : c.bytes) datcheck::FeedEncodingScan(scan, std::string_view(&b, 1));
    const FileEncoding pieces = datcheck::EncodingOf(scan, 1252);
    EXPECT_EQ(pieces.encoding, whole.encoding);
    EXPECT_EQ(pieces.mark, whole.mark);
    EXPECT_EQ(pieces.lines, whole.lines);
  }
}

// Each conversion changes the characters' encoding and nothing else: line
// ends of every kind stay, a mark goes.
TEST(EncodingTest, ConversionsKeepEveryCharacterAndLineEnd) {
  std::string out, why;
  ASSERT_TRUE(datcheck::Utf16ToUtf8File(std::string("\xFF\xFEM\x00\xFC\x00\r\x00\n\x00"
                                                    "a\x00\r\x00"
                                                    "b\x00\n\x00"
                                                    "\x3D\xD8\x00\xDE\xAC\x20",
                                                    24),
                                        false, &out, &why))
      << why;
  EXPECT_EQ(out, "M\xC3\xBC\r\na\rb\n\xF0\x9F\x98\x80\xE2\x82\xAC");

  ASSERT_TRUE(datcheck::Utf16ToUtf8File(std::string("\x00M\x00\xFC\x00\n", 6), true, &out, &why));
  EXPECT_EQ(out, "M\xC3\xBC\n");

  std::vector<datcheck::Replaced> replaced;
  ASSERT_TRUE(datcheck::Utf16ToCodePageFile(
      std::string("\xFE\xFF\x00M\x00\xFC\x20\xAC\x01\x78\x00\r\x00\n", 14), true, 1252, &out, &why,
      &replaced))
      << why;
  EXPECT_EQ(out, "M\xFC\x80\x9F\r\n");
  EXPECT_TRUE(replaced.empty());

  const std::string ansi = "M\xFC\x80\x9F\xA0\r\n";
  ASSERT_TRUE(datcheck::AnsiToUtf8File(ansi, DetectEncoding(ansi, 1252), &out, &why)) << why;
  EXPECT_EQ(out, "M\xC3\xBC\xE2\x82\xAC\xC5\xB8\xC2\xA0\r\n");
}

TEST(EncodingTest, ConversionsRefuseWhatWouldChangeMore) {
  const struct Case {
    const char* what;
    std::string bytes;
    bool big_endian;
    bool to_windows_1252;
    const char* why;
  } cases[] = {
      {"an odd number of bytes", std::string("\xFF\xFEM\x00\n", 5), false, false,
       "odd number of bytes"},
      {"a high surrogate at the end", std::string("a\x00\n\x00\x3D\xD8", 6), false, false,
       "line 2 holds half a character"},
      {"a low surrogate alone", std::string("\x00\x61\xDE\x00\x00\x62", 6), true, false,
       "line 1 holds half a character"},
      {"a high surrogate before a letter", std::string("\x3D\xD8x\x00", 4), false, true,
       "line 1 holds half a character"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out, why;
    std::vector<datcheck::Replaced> replaced;
    const bool done =
        c.to_windows_1252
            ? datcheck::Utf16ToCodePageFile(c.bytes, c.big_endian, 1252, &out, &why, &replaced)
            : datcheck::Utf16ToUtf8File(c.bytes, c.big_endian, &out, &why);
    EXPECT_FALSE(done);
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
}

// A character Windows-1252 lacks becomes '?', one for a pair of surrogates,
// each listed with its line.
TEST(EncodingTest, CharactersWindows1252LacksAreReplaced) {
  std::string out, why;
  std::vector<datcheck::Replaced> replaced;
  // "# \u0141\u00F3d\u017A" CR LF "SEASON 1" LF "\U0001F600" "x\u0100"
  const std::u16string text = u"# \u0141\u00F3d\u017A\r\nSEASON 1\n\U0001F600x\u0100";
  std::string bytes = "\xFF\xFE";
  for (const char16_t u : text) {
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  ASSERT_TRUE(datcheck::Utf16ToCodePageFile(bytes, false, 1252, &out, &why, &replaced)) << why;
  EXPECT_EQ(out,
            "# ?\xF3"
            "d?\r\nSEASON 1\n?x?");
  const std::vector<std::pair<std::uint64_t, char32_t>> expected = {
      {1, 0x141}, {1, 0x17A}, {3, 0x1F600}, {3, 0x100}};
  ASSERT_EQ(replaced.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(replaced[i].line, expected[i].first);
    EXPECT_EQ(replaced[i].character, expected[i].second);
  }
}

// A carriage return alone that text follows ends a line in an editor, not
// for the plug-ins: counted, and given a line feed (so is the file's last,
// then); CR LF, and CRs before a line feed or the end, stay.
TEST(EncodingTest, CarriageReturnsAlone) {
  const struct Case {
    std::string bytes;
    std::uint64_t lone;
    std::string with_line_feeds;
  } cases[] = {
      {"a\rb\rc\r", 2, "a\r\nb\r\nc\r\n"},       {"a\r\nb\r\n", 0, "a\r\nb\r\n"},
      {"a\r\r\nb\r\r", 0, "a\r\r\nb\r\r"},       {"a\r\rb", 2, "a\r\n\r\nb"},
      {"\rM\xFCnchen\n", 1, "\r\nM\xFCnchen\n"}, {"", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(DetectEncoding(c.bytes, 1252).lone_carriage_returns, c.lone);
    datcheck::EncodingScan scan;
    for (const char b : c.bytes) datcheck::FeedEncodingScan(scan, std::string_view(&b, 1));
    EXPECT_EQ(datcheck::EncodingOf(scan, 1252).lone_carriage_returns, c.lone);
    EXPECT_EQ(datcheck::WithLineFeeds(c.bytes), c.with_line_feeds);
  }
  // In UTF-16 a 0D byte is half a character.
  EXPECT_EQ(DetectEncoding(std::string("a\x00\r\x00\x0D\x01", 6), 1252).lone_carriage_returns, 0u);
}

// "ANSI" in each code page a player's Windows may have: the letters it
// decodes to, as Windows' own tables give them, or why it is not text there
// (an unassigned byte, a double-byte character cut short).
TEST(EncodingTest, AnsiReadsInEachCodePage) {
  using datcheck::AnsiDoubt;
  const struct Case {
    std::uint32_t code_page;
    std::string bytes;
    const char* utf8;  // nullptr: not text in the code page
  } cases[] = {
      {1250,
       "\xA3\xF3"
       "d\x9F, Wis\xB3"
       "a",
       "\xC5\x81\xC3\xB3"
       "d\xC5\xBA, Wis\xC5\x82"
       "a"},
      {1251, "\xCC\xEE\xF1\xEA\xE2\xE0 \xA8",
       "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0 \xD0\x81"},
      {1252,
       "M\xFC"
       "nchen \x80\x9F",
       "M\xC3\xBC"
       "nchen \xE2\x82\xAC\xC5\xB8"},
      {1253, "\xC1\xE8\xDE\xED\xE1", "\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1"},
      {1254,
       "\xDD"
       "stanbul \xF0",
       "\xC4\xB0"
       "stanbul \xC4\x9F"},
      {1255, "\xF9\xEC\xE5\xED", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"},
      {1256, "\xC7\xE1", "\xD8\xA7\xD9\x84"},
      {1257, "\xD0\xEC", "\xC5\xA0\xC4\xA3"},
      {1258, "\xD0\xE0", "\xC4\x90\xC3\xA0"},
      {874, "\xA1\xC3", "\xE0\xB8\x81\xE0\xB8\xA3"},
      {932, "\x93\x8C\x8B\x9E \xB1", "\xE6\x9D\xB1\xE4\xBA\xAC \xEF\xBD\xB1"},
      {936, "\xB1\xB1\xBE\xA9", "\xE5\x8C\x97\xE4\xBA\xAC"},
      {949, "\xBC\xAD\xBF\xEF", "\xEC\x84\x9C\xEC\x9A\xB8"},
      {950, "\xA5\x78\xA5\x5F", "\xE5\x8F\xB0\xE5\x8C\x97"},
      // Bytes the code page leaves unassigned (Windows passes 81 in 1252 on
      // as the control character U+0081).
      {1252, "a\x81", nullptr},
      {1252, "\x8D", nullptr},
      {1252, "\x8F", nullptr},
      {1252, "\x90", nullptr},
      {1252, "\x9D", nullptr},
      {1251, "\x98", nullptr},
      {1253, "\xAA", nullptr},
      // A double-byte character without its second byte: a lead byte before
      // the quote, or before a space.
      {932, "\x93", nullptr},
      {936, "\xB1 ", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.code_page) + " " + c.bytes);
    const std::string bytes = "# x\nTEAM 1 \"" + c.bytes + "\"\n";
    const FileEncoding e = DetectEncoding(bytes, c.code_page);
    ASSERT_EQ(e.encoding, E::kAnsi);
    EXPECT_EQ(e.code_page, c.code_page);
    std::string out, why;
    if (c.utf8 == nullptr) {
      EXPECT_EQ(e.doubt, AnsiDoubt::kInvalid);
      EXPECT_EQ(e.doubt_line, 2u);
      EXPECT_FALSE(datcheck::AnsiToUtf8File(bytes, e, &out, &why));
      EXPECT_NE(why.find("line 2 holds bytes that are no text in code page " +
                         datcheck::CodePageName(c.code_page)),
                std::string::npos)
          << why;
      continue;
    }
    EXPECT_NE(e.doubt, AnsiDoubt::kInvalid);
    ASSERT_TRUE(datcheck::AnsiToUtf8File(bytes, e, &out, &why)) << why;
    EXPECT_EQ(out, "# x\nTEAM 1 \"" + std::string(c.utf8) + "\"\n");
  }
  EXPECT_EQ(datcheck::CodePageName(1251), "1251 (Cyrillic)");
  EXPECT_EQ(datcheck::CodePageName(37), "37");
  EXPECT_STREQ(datcheck::EncodingCode(E::kAnsi, 1252), "windows-1252");
  EXPECT_STREQ(datcheck::EncodingCode(E::kAnsi, 1251), "ansi");
}

// Text read in the wrong code page: Cyrillic in a Latin one, Central
// European in Western, Western in Cyrillic, each in the words a player's
// file holds; and names that are right in their code page, which must not
// be taken for wrong.
TEST(EncodingTest, TellsLettersOfAnotherCodePage) {
  const struct Case {
    const char* what;
    std::uint32_t code_page;
    std::string bytes;
    const char* suspect;  // the first suspect word (UTF-8), or nullptr
    std::uint64_t line;
  } cases[] = {
      {"Cyrillic in 1252", 1252,
       "# x\nTEAM 3F1 \"\xCC\xEE\xF1\xEA\xE2\xE0 \xD0\xE5\xE7\xE5\xF0\xE2\"\n",
       "\xC3\x8C\xC3\xAE\xC3\xB1\xC3\xAA\xC3\xA2\xC3\xA0", 2},
      {"Cyrillic in 1250", 1250, "TEAM 3F1 \"\xCC\xEE\xF1\xEA\xE2\xE0\"\n",
       "\xC4\x9A\xC3\xAE\xC5\x84\xC4\x99\xC3\xA2\xC5\x95", 1},
      {"Polish in 1252", 1252,
       "TEAM 1 \"Wis\xB3"
       "a Krak\xF3w\"\nTEAM 2 \"\xA3\xF3"
       "d\x9F\"\n",
       "Wis\xC2\xB3"
       "a",
       1},
      {"German in 1251", 1251,
       "TEAM 1 \"Bayern M\xFC"
       "nchen II\"\n",
       "M\xD1\x8C"
       "nchen",
       1},
      {"Western in 1252", 1252,
       "TEAM 1 \"Bayern M\xFC"
       "nchen II\"\nTEAM 2 \"Atl\xE9tico B\"\nTEAM 3 \"\xC9"
       "cole\"\n"
       "TEAM 4 \"Malm\xF6 FF\"\nTEAM 5 \"Ni\xF1"
       "o\"\nTEAM 6 \"O\x92"
       "Brien\"\n"
       "TEAM 7 \"Col\xB7le\"\nTEAM 8 \"5\xBD\"\n",
       nullptr, 0},
      {"Cyrillic in 1251", 1251, "TEAM 1 \"\xCC\xEE\xF1\xEA\xE2\xE0 \xD0\xE5\xE7\xE5\xF0\xE2\"\n",
       nullptr, 0},
      {"Polish in 1250", 1250,
       "TEAM 1 \"Wis\xB3"
       "a Krak\xF3w\"\nTEAM 2 \"\xA3\xF3"
       "d\x9F\"\n",
       nullptr, 0},
      // One odd word among many right ones is a name, not a code page.
      {"one odd word in five", 1252,
       "# \xC9t\xE9\nTEAM 1 \"M\xFC"
       "nchen\"\nTEAM 2 \"Malm\xF6\"\nTEAM 3 \"N\xEEmes\"\n"
       "TEAM 4 \"\xC0\xC9\xD6\"\n",
       nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FileEncoding e = DetectEncoding(c.bytes, c.code_page);
    ASSERT_EQ(e.encoding, E::kAnsi);
    if (c.suspect == nullptr) {
      EXPECT_EQ(e.doubt, datcheck::AnsiDoubt::kNone) << e.doubt_word;
      continue;
    }
    EXPECT_EQ(e.doubt, datcheck::AnsiDoubt::kLooksLikeAnother);
    EXPECT_EQ(e.doubt_word, c.suspect);
    EXPECT_EQ(e.doubt_line, c.line);
  }
}

// season.dat from UTF-16 into another code page: what it has is written in
// its bytes, what it lacks (and a control character, in every code page)
// becomes '?'.
TEST(EncodingTest, Utf16IntoTheChosenCodePage) {
  const std::u16string text =
      u"# \u041C\u043E\u0441\u043A\u0432\u0430 \u0141\u00F3d\u017A\r\nSEASON 1\n\u0081x";
  std::string bytes;
  for (const char16_t u : text) {
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  std::string out, why;
  std::vector<datcheck::Replaced> replaced;
  ASSERT_TRUE(datcheck::Utf16ToCodePageFile(bytes, false, 1251, &out, &why, &replaced)) << why;
  EXPECT_EQ(out, "# \xCC\xEE\xF1\xEA\xE2\xE0 ??d?\r\nSEASON 1\n?x");
  const std::vector<std::pair<std::uint64_t, char32_t>> expected = {
      {1, 0x141}, {1, 0xF3}, {1, 0x17A}, {3, 0x81}};
  ASSERT_EQ(replaced.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(replaced[i].line, expected[i].first);
    EXPECT_EQ(replaced[i].character, expected[i].second);
  }
  ASSERT_TRUE(datcheck::Utf16ToCodePageFile(bytes, false, 932, &out, &why, &replaced)) << why;
  EXPECT_EQ(out, "# \x84\x4D\x84\x80\x84\x83\x84\x7B\x84\x72\x84\x70 ??d?\r\nSEASON 1\n?x");
}

}  // namespace
