// Line splitting of settings files.
#include "hostpatch/settings_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/scratch_directory.h"

namespace {

struct Collected {
  std::vector<std::string> lines;
  std::string current;
  std::size_t stop_after_lines = SIZE_MAX;
};

bool Byte(void* c, unsigned char b) {
  static_cast<Collected*>(c)->current.push_back(static_cast<char>(b));
  return true;
}

bool End(void* c) {
  auto* s = static_cast<Collected*>(c);
  s->lines.push_back(s->current);
  s->current.clear();
  return s->lines.size() < s->stop_after_lines;
}

TEST(ReadFileLinesTest, SplitsLinesDropsOnlyTheCarriageReturnBeforeALineFeed) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"\n", {""}},
      {"a\nb", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\r\r\n", {"a\rb\r"}},
      {"tail\r", {"tail\r"}},
      {std::string("x\0y\x1Az\n", 6), {std::string("x\0y\x1Az", 5)}},
  };
  test_support::ScratchDirectory dir;
  for (const auto& c : cases) {
    Collected got;
    ASSERT_TRUE(ReadFileLines(dir.Write("case.dat", c.bytes).c_str(), {&got, Byte, End}));
    EXPECT_EQ(got.lines, c.lines);
  }
}

TEST(ReadFileLinesTest, CarriageReturnAcrossAChunkBoundaryAndLongLines) {
  std::string bytes(4095, 'a');
  bytes += "\r\n";
  bytes += std::string(1 << 20, 'b');
  test_support::ScratchDirectory dir;
  Collected got;
  ASSERT_TRUE(ReadFileLines(dir.Write("long.dat", bytes).c_str(), {&got, Byte, End}));
  ASSERT_EQ(got.lines.size(), 2u);
  EXPECT_EQ(got.lines[0], std::string(4095, 'a'));
  EXPECT_EQ(got.lines[1].size(), 1u << 20);
}

TEST(ReadFileLinesTest, StopsWhenTheParserSaysSo) {
  test_support::ScratchDirectory dir;
  Collected got;
  got.stop_after_lines = 1;
  ASSERT_TRUE(
      ReadFileLines(dir.Write("three.dat", "one\ntwo\nthree\n").c_str(), {&got, Byte, End}));
  EXPECT_EQ(got.lines, std::vector<std::string>{"one"});
}

TEST(ReadFileLinesTest, MissingFileIsNotOpened) {
  Collected got;
  EXPECT_FALSE(ReadFileLines("/nonexistent/plugins/season.dat", {&got, Byte, End}));
  EXPECT_TRUE(got.lines.empty());
}

TEST(ReadFileLinesTest, ReadErrorEndsTheReadingWithoutALine) {
  // Here a directory opens but cannot be read: the first read fails.
  Collected got;
  test_support::ScratchDirectory dir;
  ReadFileLines(dir.path().c_str(), {&got, Byte, End});
  EXPECT_TRUE(got.lines.empty());
  EXPECT_TRUE(got.current.empty());
}

}  // namespace
