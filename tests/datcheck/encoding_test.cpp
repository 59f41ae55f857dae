// What a settings file is saved as, and the conversions of --fix.
#include "encoding.h"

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
      {"Windows-1252", "TEAM 3F1 \"M\xFCnchen\"\r\nTEAM 2C \"Malm\xF6\"\r\n", E::kWindows1252,
       false, 2},
      // Every byte of 80..9F that the code page assigns, and A0 and FF.
      {"Windows-1252, its other letters",
       "\x80\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x8E"
       "\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9A\x9B\x9C\x9E\x9F\xA0\xFF",
       E::kWindows1252, false, 1},
      {"Windows-1252, a \u017E", "TEAM 1 \"Ru\x9Eomberok\"\n", E::kWindows1252, false, 1},
      {"a UTF-8 sequence cut by the end", "TEAM 1 \"\xE2\x82", E::kWindows1252, false, 1},
      {"UTF-8, then Windows-1252", "TEAM 1 \"M\xC3\xBCnchen\"\nTEAM 2 \"Malm\xF6\"\n", E::kMixed,
       false, 2},
      {"a UTF-8 mark, then Windows-1252", "\xEF\xBB\xBFTEAM 1 \"Malm\xF6\"\n", E::kMixed, true, 1},
      {"a control code", "TEAM 1 \"Malm\xF6\x01\"\n", E::kBinary, false, 1},
      // Each of the five bytes the code page leaves unassigned.
      {"a byte Windows-1252 lacks", "TEAM 1 \"\x81\xF6\"\n", E::kBinary, false, 1},
      {"8D", "TEAM 1 \"\x8D\xF6\"\n", E::kBinary, false, 1},
      {"8F", "TEAM 1 \"\x8F\xF6\"\n", E::kBinary, false, 1},
      {"90", "TEAM 1 \"\x90\xF6\"\n", E::kBinary, false, 1},
      {"9D", "TEAM 1 \"\x9D\xF6\"\n", E::kBinary, false, 1},
      {"zero bytes alike at both parities", std::string("\x00\x00\x00\x00", 4), E::kUtf8, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FileEncoding whole = DetectEncoding(c.bytes);
    EXPECT_EQ(whole.encoding, c.encoding);
    EXPECT_EQ(whole.mark, c.mark);
    EXPECT_EQ(whole.lines, c.lines);
    // Fed a byte at a time, as a file read in pieces cuts it anywhere.
    datcheck::EncodingScan scan;
    for (const char b : c.bytes) datcheck::FeedEncodingScan(scan, std::string_view(&b, 1));
    const FileEncoding pieces = datcheck::EncodingOf(scan);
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
  ASSERT_TRUE(datcheck::Utf16ToWindows1252File(
      std::string("\xFE\xFF\x00M\x00\xFC\x20\xAC\x01\x78\x00\r\x00\n", 14), true, &out, &why,
      &replaced))
      << why;
  EXPECT_EQ(out, "M\xFC\x80\x9F\r\n");
  EXPECT_TRUE(replaced.empty());

  EXPECT_EQ(datcheck::Windows1252ToUtf8File("M\xFC\x80\x9F\xA0\r\n"),
            "M\xC3\xBC\xE2\x82\xAC\xC5\xB8\xC2\xA0\r\n");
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
            ? datcheck::Utf16ToWindows1252File(c.bytes, c.big_endian, &out, &why, &replaced)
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
  ASSERT_TRUE(datcheck::Utf16ToWindows1252File(bytes, false, &out, &why, &replaced)) << why;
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
    EXPECT_EQ(DetectEncoding(c.bytes).lone_carriage_returns, c.lone);
    datcheck::EncodingScan scan;
    for (const char b : c.bytes) datcheck::FeedEncodingScan(scan, std::string_view(&b, 1));
    EXPECT_EQ(datcheck::EncodingOf(scan).lone_carriage_returns, c.lone);
    EXPECT_EQ(datcheck::WithLineFeeds(c.bytes), c.with_line_feeds);
  }
  // In UTF-16 a 0D byte is half a character.
  EXPECT_EQ(DetectEncoding(std::string("a\x00\r\x00\x0D\x01", 6)).lone_carriage_returns, 0u);
}

}  // namespace
