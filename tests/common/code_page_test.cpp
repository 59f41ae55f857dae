// The ANSI code pages as Windows reads and writes them, where glibc's iconv
// alone would not: each row what Windows' MultiByteToWideChar gives (seen
// under Wine by tests/wine's code_page_table.exe, which the Wine tier holds
// every byte of every code page to), and the bytes WideCharToMultiByte with
// WC_NO_BEST_FIT_CHARS writes or refuses.
#include "common/code_page.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>

namespace {

struct Reading {
  const char* what;
  std::uint32_t code_page;
  std::string bytes;
  std::optional<std::u16string> strict;  // with MB_ERR_INVALID_CHARS; nullopt: refused
  std::u16string lenient;                // without it
};

const Reading kReadings[] = {
    // A byte a single-byte code page leaves unassigned in 0x80..0x9F is the
    // control character of its value; iconv has none.
    {"1252 unassigned", 1252, "\x81\x8D\x8F\x90\x9D", u"\u0081\u008D\u008F\u0090\u009D",
     u"\u0081\u008D\u008F\u0090\u009D"},
    {"1251 unassigned", 1251, "\x98", u"\u0098", u"\u0098"},
    {"874 unassigned", 874, "\x81\x9F", u"\u0081\u009F", u"\u0081\u009F"},
    // Windows has Hebrew's holam haser for vav at 0xCA; iconv has nothing.
    {"1255 holam", 1255, "\xCA", u"\u05BA", u"\u05BA"},
    // A letter and a combining mark stay two characters (iconv joins them).
    {"1258 a and acute", 1258, "a\xEC", u"a\u0301", u"a\u0301"},
    {"1258 A and grave", 1258, "A\xCC", u"A\u0300", u"A\u0300"},
    {"1255 shin and shin dot", 1255, "\xF9\xD1", u"\u05E9\u05C1", u"\u05E9\u05C1"},
    // Bytes that are no character anywhere: refused, or private-use ones.
    {"1253 unassigned", 1253, "\xAA\xD2\xFF", std::nullopt, u"\uF8F9\uF8FA\uF8FB"},
    {"1255 unassigned", 1255, "\xD9\xFB\xFF", std::nullopt, u"\uF88D\uF894\uF896"},
    {"874 unassigned above", 874, "\xDB\xFF", std::nullopt, u"\uF8C1\uF8C8"},
    // 932: 0x80 alone is U+0080; a lead byte without its trail byte, or with
    // one that makes no character, is the default character, U+30FB, and
    // takes the byte after it along but for a NUL.
    {"932 0x80", 932, "\x80\x82\xA0", u"\u0080\u3042", u"\u0080\u3042"},
    {"932 lead at the end", 932, "a\x82", std::nullopt, u"a\u30FB"},
    {"932 lead and a line feed", 932, "\x82\nb", std::nullopt, u"\u30FBb"},
    {"932 lead and NUL", 932, std::string("\x82\0b", 3), std::nullopt,
     std::u16string(u"\u30FB\0b", 3)},
    {"932 A0 and FD", 932, "\xA0\xFD", std::nullopt, u"\uF8F0\uF8F1"},
    {"936 lead and a space", 936, "\x81 ", std::nullopt, u"?"},
    {"949 0x80", 949, "\x80", u"\u0080", u"\u0080"},
    {"950 text", 950, "\xA4\xA4\xA4\xE5", u"\u4E2D\u6587", u"\u4E2D\u6587"},
};

TEST(CodePageTest, ReadsBytesAsWindows) {
  for (const Reading& r : kReadings) {
    SCOPED_TRACE(r.what);
    std::u16string text;
    EXPECT_EQ(common::CodePageToUtf16(r.code_page, r.bytes, true, &text), r.strict.has_value());
    if (r.strict) {
      EXPECT_EQ(text, *r.strict);
    }
    EXPECT_TRUE(common::CodePageToUtf16(r.code_page, r.bytes, false, &text));
    EXPECT_EQ(text, r.lenient);
  }
  std::u16string text;
  EXPECT_FALSE(common::CodePageToUtf16(437, "a", false, &text));  // no ANSI code page
  EXPECT_FALSE(common::CodePageToUtf16(65001, "a", false, &text));
  // Lead bytes, as IsDBCSLeadByteEx gives them.
  for (const auto& [code_page, byte, lead] : {std::tuple{932u, 0x81, true},
                                              {932u, 0x9F, true},
                                              {932u, 0xA0, false},
                                              {932u, 0xE0, true},
                                              {932u, 0xFC, true},
                                              {932u, 0xFD, false},
                                              {936u, 0x80, false},
                                              {936u, 0xFE, true},
                                              {949u, 0xFF, false},
                                              {1252u, 0x81, false}}) {
    EXPECT_EQ(common::IsLeadByte(code_page, static_cast<std::uint8_t>(byte)), lead)
        << code_page << " " << byte;
  }
}

struct Writing {
  const char* what;
  std::uint32_t code_page;
  std::u16string character;
  std::optional<std::string> bytes;  // nullopt: the code page has none
};

const Writing kWritings[] = {
    {"l with stroke in 1250", 1250, u"\u0142", "\xB3"},
    {"l with stroke in 1252: no l", 1252, u"\u0142", std::nullopt},
    {"a and acute in 1258", 1258, u"a\u0301", "a\xEC"},
    // Not in 1258 as one byte; iconv would write a letter and a mark.
    {"a with dot below in 1258", 1258, u"\u1EA1", std::nullopt},
    {"hiragana a in 932", 932, u"\u3042", "\x82\xA0"},
    {"a lone surrogate", 1252, u"\xD800", std::nullopt},
    {"a pair outside the code page", 1252, u"\U0001F600", std::nullopt},
};

TEST(CodePageTest, WritesCharactersAsWindowsWithoutBestFit) {
  for (const Writing& w : kWritings) {
    SCOPED_TRACE(w.what);
    std::string bytes;
    EXPECT_EQ(common::CharacterToCodePage(w.code_page, w.character, &bytes), w.bytes.has_value());
    if (w.bytes) {
      EXPECT_EQ(bytes, *w.bytes);
    }
  }
  std::string bytes;
  EXPECT_TRUE(common::Utf16ToCodePage(1250, u"\u0141\u00F3d\u017A", &bytes));
  EXPECT_EQ(bytes,
            "\xA3\xF3"
            "d\x9F");
  EXPECT_FALSE(common::Utf16ToCodePage(1251, u"\u0141\u00F3d\u017A", &bytes));
}

}  // namespace
