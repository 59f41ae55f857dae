// Every byte of every ANSI code page datcheck takes, and in the double-byte
// ones every pair of bytes that starts above 0x7F, read by Windows'
// MultiByteToWideChar under Wine (code_page_table.exe) and by the native
// conversion (common/code_page.h, which the native datcheck and hostsim
// use): with MB_ERR_INVALID_CHARS and without, the same characters, or the
// same refusal. The one difference left: the user-defined areas of 936, 949
// and 950, private-use characters to Windows and refused natively; datcheck
// takes both for "no text in this code page", so its verdict is the same.
// How many of those there are is written down, so that a change shows.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/code_page.h"
#include "datcheck/platform.h"
#include "wine_session.h"

namespace {

// What Windows read: the bytes, and the units (none when refused) with the
// flag and without.
struct WindowsReading {
  std::uint32_t code_page = 0;
  std::string bytes;
  bool refused = false;
  std::u16string strict, lenient;
};

std::vector<WindowsReading> Parse(const std::string& out) {
  std::vector<WindowsReading> rows;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    WindowsReading r;
    std::string hex, word;
    if (!(words >> r.code_page >> hex)) continue;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
      r.bytes.push_back(static_cast<char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    while (words >> word) {
      if (word == "-") {
        r.refused = true;
        continue;
      }
      (r.refused ? r.lenient : r.strict)
          .push_back(static_cast<char16_t>(std::stoul(word, nullptr, 16)));
    }
    if (!r.refused) r.lenient = r.strict;
    rows.push_back(r);
  }
  return rows;
}

bool PrivateUse(std::u16string_view text) {
  for (const char16_t u : text)
    if (u >= 0xE000 && u <= 0xF8FF) return true;
  return false;
}

std::string Units(const std::u16string& text) {
  std::string out;
  for (const char16_t u : text) {
    char unit[8];
    std::snprintf(unit, sizeof unit, " %04X", static_cast<unsigned>(u));
    out += unit;
  }
  return out;
}

TEST(CodePagesUnderWine, NativeReadsEveryByteAsWindows) {
  const wine_tier::Session* session = wine_tier::GetSession();
  if (session == nullptr)
    GTEST_SKIP() << "no Wine: run by scripts/wine, which sets WINE_TIER_WINE and WINE_TIER_PREFIX";
  const std::vector<std::string> code_pages = {"874",  "932",  "936",  "949",  "950",
                                               "1250", "1251", "1252", "1253", "1254",
                                               "1255", "1256", "1257", "1258"};
  const wine_tier::RunResult run = wine_tier::RunWindowsProgram(
      *session, session->root, wine_tier::WindowsPath(*session, CODE_PAGE_TABLE_EXE), code_pages,
      600);
  ASSERT_FALSE(run.timed_out);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<WindowsReading> rows = Parse(run.out);
  std::map<std::uint32_t, int> lines, user_defined;
  int differences = 0;
  for (const WindowsReading& r : rows) {
    ++lines[r.code_page];
    std::u16string text;
    const bool read = datcheck::platform::DecodeCodePage(r.code_page, r.bytes, &text);
    const bool same = read != r.refused && (!read || text == r.strict);
    if (!same && !read && PrivateUse(r.strict) && r.bytes.size() == 2) {
      ++user_defined[r.code_page];
    } else if (!same && differences++ < 20) {
      ADD_FAILURE() << r.code_page << " " << Units(std::u16string(r.bytes.begin(), r.bytes.end()))
                    << ": Windows" << (r.refused ? " refuses" : Units(r.strict)) << ", native"
                    << (read ? Units(text) : " refuses");
    }
    std::u16string lenient;
    EXPECT_TRUE(common::CodePageToUtf16(r.code_page, r.bytes, false, &lenient));
    if (!PrivateUse(r.lenient) || lenient != std::u16string(1, u'?')) {
      EXPECT_EQ(Units(lenient), Units(r.lenient))
          << r.code_page << " " << Units(std::u16string(r.bytes.begin(), r.bytes.end()))
          << " without MB_ERR_INVALID_CHARS";
    }
  }
  for (const auto& [code_page, n] : lines)
    std::printf("[          ] %u: %d readings, %d private-use ones refused natively\n", code_page,
                n, user_defined.count(code_page) ? user_defined.at(code_page) : 0);
  // 256 single bytes each, and 128 * 256 pairs more in a double-byte one.
  EXPECT_EQ(lines, (std::map<std::uint32_t, int>{{874, 256},
                                                 {932, 33024},
                                                 {936, 33024},
                                                 {949, 33024},
                                                 {950, 33024},
                                                 {1250, 256},
                                                 {1251, 256},
                                                 {1252, 256},
                                                 {1253, 256},
                                                 {1254, 256},
                                                 {1255, 256},
                                                 {1256, 256},
                                                 {1257, 256},
                                                 {1258, 256}}));
  EXPECT_EQ(user_defined, (std::map<std::uint32_t, int>{{936, 2149}, {949, 188}, {950, 5809}}));
  EXPECT_EQ(differences, 0);
}

}  // namespace
