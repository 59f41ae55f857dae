// The shared helpers: hexadecimal, JSON strings, the text conversions and the
// strict UTF-8 rules, the bounded UTF-16 copy.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/ascii.h"
#include "common/bounded_utf16.h"
#include "common/little_endian.h"
#include "common/text.h"
#include "common/utf8.h"

namespace {

TEST(CommonTextTest, HexForms) {
  EXPECT_EQ(common::Hex(0), "0x0");
  EXPECT_EQ(common::Hex(0x3F1), "0x3F1");
  EXPECT_EQ(common::Hex8(0x82A19D), "0x0082A19D");
  EXPECT_EQ(common::Hex8(0xFFFFFFFF), "0xFFFFFFFF");
  const std::uint8_t bytes[] = {0xDC, 0x07, 0x00, 0x00};
  EXPECT_EQ(common::HexBytes(bytes), "dc 07 00 00");
  EXPECT_EQ(common::HexBytes({}), "");
}

TEST(CommonTextTest, JsonStringEscapesQuotesBackslashesAndControls) {
  EXPECT_EQ(common::JsonString(""), R"("")");
  EXPECT_EQ(common::JsonString(R"(a "b" \c)"), R"("a \"b\" \\c")");
  EXPECT_EQ(common::JsonString("tab\there\n"), R"("tab\u0009here\u000A")");
  EXPECT_EQ(common::JsonString("M\xC3\xBCnchen"), "\"M\xC3\xBCnchen\"");  // UTF-8 as it is
  // What is not UTF-8 (a section name of a hostile program, ANSI text) has no
  // place in JSON text: each such byte is U+FFFD.
  EXPECT_EQ(common::JsonString("\xFF\xFE.t"), "\"\xEF\xBF\xBD\xEF\xBF\xBD.t\"");
  EXPECT_EQ(common::JsonString("Malm\xF6 \xC3("), "\"Malm\xEF\xBF\xBD \xEF\xBF\xBD(\"");
  EXPECT_EQ(common::JsonString("\xED\xA0\x80"), "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"");
}

TEST(CommonTextTest, Utf8AndUtf16) {
  const struct {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"Easton", u"Easton"},
      {"M\xC3\xBCnchen", u"M\u00FCnchen"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},  // a surrogate pair
      // Each side of each length's bound.
      {"\x7F", u"\u007F"},
      {"\xC2\x80", u"\u0080"},
      {"\xDF\xBF", u"\u07FF"},
      {"\xE0\xA0\x80", u"\u0800"},
      {"\xEF\xBF\xBF", u"\uFFFF"},
      {"\xF0\x90\x80\x80", u"\U00010000"},
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(common::Utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
    EXPECT_EQ(common::Utf16ToUtf8(c.utf16), c.utf8) << c.utf8;
  }
  // What is not well-formed becomes U+FFFD, a byte at a time.
  EXPECT_EQ(common::Utf8ToUtf16("a\xFC"
                                "b"),
            u"a\uFFFDb");
  EXPECT_EQ(common::Utf8ToUtf16("\xC0\x80"), u"\uFFFD\uFFFD");
  EXPECT_EQ(common::Utf16ToUtf8(std::u16string(1, char16_t{0xD800})), "\xEF\xBF\xBD");
}

// WTF-8 keeps an unpaired surrogate of a Windows name, both ways; a pair
// stays one character, and bytes that are no text still become U+FFFD.
TEST(CommonTextTest, Wtf8KeepsUnpairedSurrogates) {
  const struct {
    std::string wtf8;
    std::u16string utf16;
  } cases[] = {
      {"a\xED\xA0\x80z", {u'a', 0xD800, u'z'}},
      {"\xED\xBF\xBF", {0xDFFF}},
      {"\xED\xB0\x80\xED\xAF\xBF", {0xDC00, 0xDBFF}},  // low before high: no pair
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"M\xC3\xBCnchen", u"M\u00FCnchen"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(common::Wtf8ToUtf16(c.wtf8), c.utf16) << c.wtf8;
    EXPECT_EQ(common::Utf16ToWtf8(c.utf16), c.wtf8) << c.wtf8;
  }
  EXPECT_EQ(common::Wtf8ToUtf16("\xED\xA0"), u"\uFFFD\uFFFD");
  EXPECT_EQ(common::Wtf8ToUtf16("\xFF"), u"\uFFFD");
}

TEST(CommonTextTest, Windows1252BothWays) {
  EXPECT_EQ(common::Cp1252ToUtf16("M\xFCnchen \x80 \x9C"), u"M\u00FCnchen \u20AC \u0153");
  EXPECT_EQ(common::Utf16ToCp1252(u"M\u00FCnchen \u20AC \u0153"), "M\xFCnchen \x80 \x9C");
  EXPECT_EQ(common::Cp1252ToUtf16("Ru\x9Eomberok"), u"Ru\u017Eomberok");
  // Straight to UTF-8: the euro sign's three bytes, the unassigned 81 as U+0081.
  EXPECT_EQ(common::Cp1252ToUtf8("M\xFCnchen \x80\x81"), "M\xC3\xBCnchen \xE2\x82\xAC\xC2\x81");
  // Every byte 80..9F, the five unassigned ones (81, 8D, 8F, 90, 9D) as the
  // units of the same value, as Windows and Wine map them; then the bytes
  // that are their own code points from A0 (the no-break space) on.
  std::string bytes;
  for (int b = 0x80; b <= 0x9F; ++b) bytes += static_cast<char>(b);
  bytes += "\xA0\xFF";
  const std::u16string units = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88..8F
      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98..9F
      0x00A0, 0x00FF};
  EXPECT_EQ(common::Cp1252ToUtf16(bytes), units);
  EXPECT_EQ(common::Utf16ToCp1252(units), bytes);
  // The unassigned bytes keep their values both ways; a unit the code page
  // lacks becomes '?'.
  EXPECT_EQ(common::Cp1252ToUtf16("\x81"), std::u16string(1, char16_t{0x81}));
  EXPECT_EQ(common::Utf16ToCp1252(std::u16string(1, char16_t{0x81})), "\x81");
  EXPECT_EQ(common::Utf16ToCp1252(u"\u4E2D"), "?");
  // The units 80..9F the code page gives other bytes have none of their own.
  EXPECT_EQ(common::Utf16ToCp1252(u"\u0080\u009E\u0100"), "???");
}

TEST(CommonUtf8Test, SequenceLengths) {
  const struct {
    const char* bytes;
    std::size_t length;
  } cases[] = {
      {"A", 1},
      {"\xC3\xBC", 2},
      {"\xE2\x82\xAC", 3},
      {"\xF0\x9F\x98\x80", 4},
      {"\x7F", 1},
      {"\xC2\x80", 2},  // the first lead byte that is no over-long form
      {"\xDF\xBF", 2},
      {"\xE0\xA0\x80", 3},      // E0's least second byte
      {"\xED\x9F\xBF", 3},      // ED's greatest second byte, below the surrogates
      {"\xF0\x90\x80\x80", 4},  // F0's least second byte
      {"\xF4\x8F\xBF\xBF", 4},  // U+10FFFF
      {"\xC1\xBF", 0},          // over-long
      {"\xE0\x9F\xBF", 0},      // over-long
      {"\xF0\x8F\xBF\xBF", 0},  // over-long
      {"\x80", 0},              // a continuation byte first
      {"\xC0\x80", 0},          // over-long
      {"\xE0\x80\x80", 0},      // over-long
      {"\xED\xA0\x80", 0},      // an encoded surrogate
      {"\xF4\x90\x80\x80", 0},  // above U+10FFFF
      {"\xF5\x80\x80\x80", 0},
      {"\xE2\x82", 0},  // cut off
      {"\xC3"
       "A",
       0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(common::Utf8SequenceLength(c.bytes), c.length) << common::JsonString(c.bytes);
}

TEST(CommonAsciiTest, OnlyAsciiLettersFold) {
  EXPECT_EQ(common::AsciiLower(u'Q'), u'q');
  EXPECT_EQ(common::AsciiUpper('q'), 'Q');
  EXPECT_EQ(common::AsciiLower(u'\u00C4'), u'\u00C4');
  EXPECT_TRUE(common::EqualIgnoringAsciiCase(u'e', u'E'));
  EXPECT_FALSE(common::EqualIgnoringAsciiCase('@', '`'));  // 0x40 and 0x60 are no letters
  EXPECT_EQ(common::AsciiLowered("EdColvane13.EXE"), "edcolvane13.exe");
  // Each end of both runs of letters, and the character on its other side.
  const struct {
    char c, lower, upper;
    bool letter;
  } cases[] = {
      {'@', '@', '@', false}, {'A', 'a', 'A', true}, {'Z', 'z', 'Z', true}, {'[', '[', '[', false},
      {'`', '`', '`', false}, {'a', 'a', 'A', true}, {'z', 'z', 'Z', true}, {'{', '{', '{', false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(1, c.c));
    EXPECT_EQ(common::AsciiLower(c.c), c.lower);
    EXPECT_EQ(common::AsciiUpper(c.c), c.upper);
    EXPECT_EQ(common::AsciiLower(static_cast<char16_t>(c.c)), static_cast<char16_t>(c.lower));
    EXPECT_EQ(common::AsciiUpper(static_cast<char16_t>(c.c)), static_cast<char16_t>(c.upper));
    EXPECT_EQ(common::IsAsciiLetter(c.c), c.letter);
    EXPECT_EQ(common::AsciiLowered(std::string(1, c.c)), std::string(1, c.lower));
  }
  EXPECT_FALSE(common::IsAsciiDigit('/'));
  EXPECT_TRUE(common::IsAsciiDigit('0'));
  EXPECT_TRUE(common::IsAsciiDigit('9'));
  EXPECT_FALSE(common::IsAsciiDigit(':'));
}

TEST(CommonLittleEndianTest, LoadsAndStores) {
  std::uint8_t bytes[6] = {};
  common::StoreLe32(bytes + 1, 0x000007DC);
  EXPECT_EQ(bytes[1], 0xDC);
  EXPECT_EQ(bytes[2], 0x07);
  EXPECT_EQ(common::LoadLe32(bytes + 1), 0x7DCu);
  common::StoreLe16(bytes + 4, 0xBEEF);
  EXPECT_EQ(common::LoadLe16(bytes + 4), 0xBEEF);
  EXPECT_EQ(bytes[5], 0xBE);
}

// Pieces appended one after another into a buffer of capacity units; what it
// holds afterwards, and whether the text was cut. U+1F600 is the pair D83D DE00.
TEST(CommonBoundedUtf16Test, CutsToFitAndKeepsPairsWhole) {
  constexpr char16_t kHigh = 0xD83D, kLow = 0xDE00;
  const std::u16string pair = {kHigh, kLow};
  const struct {
    const char* what;
    std::size_t capacity;
    std::vector<std::u16string> pieces;
    std::u16string expected;  // with capacity 0: nothing is written at all
    bool cut;
  } cases[] = {
      {"the cut falls inside a pair: the pair goes", 4, {u"ab" + pair}, u"ab", true},
      {"the pair ends exactly at the limit", 5, {u"ab" + pair}, u"ab" + pair, false},
      {"a pair alone into room for one unit", 2, {pair}, u"", true},
      {"a second half last is kept", 4, {u"a" + pair + u"b"}, u"a" + pair, true},
      {"a first half that nothing follows stays",
       4,
       {std::u16string{u'a', kHigh}},
       std::u16string{u'a', kHigh},
       false},
      {"exactly at the limit", 4, {u"abc"}, u"abc", false},
      {"one unit over", 4, {u"abcd"}, u"abc", true},
      {"pieces continue each other", 8, {u"ab", u"", u"cd"}, u"abcd", false},
      {"nothing is taken after a cut, though the cut freed a unit",
       4,
       {u"ab" + pair, u"c"},
       u"ab",
       true},
      {"empty", 4, {u""}, u"", false},
      {"room for the terminator only", 1, {u"a"}, u"", true},
      {"zero capacity", 0, {u"a"}, u"", true},
      {"zero capacity, empty", 0, {u""}, u"", false},
  };
  for (const auto& c : cases) {
    for (const bool range : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (range ? ", as ranges" : ", as texts"));
      std::vector<char16_t> buffer(c.capacity + 4, u'#');
      common::BoundedUtf16 out{buffer.data(), c.capacity};
      for (const std::u16string& piece : c.pieces) {
        const bool fits = range
                              ? common::AppendRange(out, piece.data(), piece.data() + piece.size())
                              : common::AppendText(out, piece.c_str());
        EXPECT_EQ(fits, !out.cut);
      }
      EXPECT_EQ(common::Terminate(out), c.expected.size());
      EXPECT_EQ(out.cut, c.cut);
      if (c.capacity == 0)
        EXPECT_EQ(buffer[0], u'#');
      else
        EXPECT_EQ(std::u16string(buffer.data()), c.expected);
      for (std::size_t i = c.capacity; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], u'#') << i;
    }
  }
}

}  // namespace
