// Line splitting of settings files: the lines a parser gets, in pieces, and
// how reading ends.
#include "hostpatch/settings_file.h"

#include <gtest/gtest.h>
#include <stdio.h>  // fopencookie

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/scratch_directory.h"

using hostpatch::kSettingsBlockSize;
using hostpatch::LineVerdict;
using hostpatch::ReadFileLines;
using hostpatch::ReadStreamLines;

namespace {

constexpr std::size_t kBlock = kSettingsBlockSize;

// Collects the lines and how they came: every piece is checked to be
// non-empty, no longer than a block and free of line feeds.
struct Collector {
  std::vector<std::string> lines;
  std::string current;
  std::size_t pieces = 0;  // of the current line
  std::size_t most_pieces = 0;
  bool pieces_ok = true;
  // Steering: stop or skip when a line reaches this many bytes (the piece
  // that reaches it is taken first); End returns false after this many lines.
  std::size_t stop_at_bytes = SIZE_MAX;
  std::size_t skip_at_bytes = SIZE_MAX;
  std::size_t stop_after_lines = SIZE_MAX;

  LineVerdict Piece(const unsigned char* begin, const unsigned char* end) {
    const auto n = static_cast<std::size_t>(end - begin);
    pieces_ok &= n != 0 && n <= kBlock && std::memchr(begin, '\n', n) == nullptr;
    current.append(reinterpret_cast<const char*>(begin), n);
    ++pieces;
    if (current.size() >= stop_at_bytes) return LineVerdict::kStop;
    if (current.size() >= skip_at_bytes) return LineVerdict::kSkipRest;
    return LineVerdict::kMore;
  }
  bool End() {
    lines.push_back(current);
    current.clear();
    most_pieces = std::max(most_pieces, pieces);
    pieces = 0;
    return lines.size() < stop_after_lines;
  }
};

std::vector<std::string> Lines(const std::string& bytes) {
  test_support::ScratchDirectory dir;
  Collector got;
  EXPECT_TRUE(ReadFileLines(dir.Write("case.dat", bytes).c_str(), got));
  EXPECT_TRUE(got.pieces_ok);
  EXPECT_TRUE(got.current.empty()) << "a piece without its line's end";
  return got.lines;
}

TEST(ReadFileLinesTest, SplitsLinesDropsOnlyTheCarriageReturnBeforeALineFeed) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"\n", {""}},
      {"\r\n\r\n", {"", ""}},
      {"a\nb", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\r\r\n", {"a\rb\r"}},
      {"tail\r", {"tail\r"}},
      {"\r", {"\r"}},
      {std::string("x\0y\x1Az\n", 6), {std::string("x\0y\x1Az", 5)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(Lines(c.bytes), c.lines);
  }
}

// Where a block ends inside a line, the line comes in pieces; a carriage
// return that ends a block waits for the next block to show whether a line
// feed follows it.
TEST(ReadFileLinesTest, LinesAcrossBlocks) {
  const std::string a(kBlock - 1, 'a');
  const std::string b(3 * kBlock + 5, 'b');
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"CR LF across the block's end", a + "\r\nnext\n", {a, "next"}},
      {"a CR at the block's end before another byte", a + "\rc\n", {a + "\rc"}},
      {"a CR at the block's end before another CR LF", a + "\r\r\n", {a + "\r"}},
      {"a CR at the block's end and the file's", a + "\r", {a + "\r"}},
      {"a line feed at the block's end", a + "\nnext", {a, "next"}},
      {"a line of three blocks and more", b + "\r\n" + b, {b, b}},
  };
  test_support::ScratchDirectory dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Collector got;
    ASSERT_TRUE(ReadFileLines(dir.Write("case.dat", c.bytes).c_str(), got));
    EXPECT_TRUE(got.pieces_ok);
    EXPECT_EQ(got.lines, c.lines);
  }
  Collector got;
  ASSERT_TRUE(ReadFileLines(dir.Write("long.dat", b).c_str(), got));
  EXPECT_EQ(got.most_pieces, 4u);  // memory per line is a block, whatever its length
}

TEST(ReadFileLinesTest, ParserStopsMidLineOrAtALineEnd) {
  const std::string three = "one\ntwo two\nthree\n";
  test_support::ScratchDirectory dir;
  const std::string path = dir.Write("three.dat", three);

  Collector at_end;
  at_end.stop_after_lines = 1;
  ASSERT_TRUE(ReadFileLines(path.c_str(), at_end));
  EXPECT_EQ(at_end.lines, std::vector<std::string>{"one"});

  // Stopped by the piece of its second line: no end for that line, nothing after it.
  Collector mid_line;
  mid_line.stop_at_bytes = 5;
  ASSERT_TRUE(ReadFileLines(path.c_str(), mid_line));
  EXPECT_EQ(mid_line.lines, std::vector<std::string>{"one"});
  EXPECT_EQ(mid_line.current, "two two");

  // In a line longer than a block, after its first piece.
  Collector long_line;
  long_line.stop_at_bytes = 1;
  ASSERT_TRUE(ReadFileLines(dir.Write("long.dat", std::string(2 * kBlock, 'x') + "\nz\n").c_str(),
                            long_line));
  EXPECT_TRUE(long_line.lines.empty());
  EXPECT_EQ(long_line.current.size(), kBlock);
}

TEST(ReadFileLinesTest, SkippingTheRestOfALineStillEndsIt) {
  const std::string a(kBlock - 1, 'a');
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;  // as far as the collector took them
  } cases[] = {
      {"short lines", "abcdef\nxyz\r\nlast", {"abcdef", "xyz", "last"}},
      // The line's first piece, a block of it, is taken; the rest is not.
      {"a line across blocks", a + "bbbb\r\nnext\n", {a + "b", "next"}},
      {"a held CR", a + "\r", {a}},
      {"a held CR before a line feed", a + "\r\nz", {a, "z"}},
  };
  test_support::ScratchDirectory dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Collector got;
    got.skip_at_bytes = 1;
    ASSERT_TRUE(ReadFileLines(dir.Write("case.dat", c.bytes).c_str(), got));
    EXPECT_EQ(got.lines, c.lines);
  }
}

TEST(ReadFileLinesTest, MissingFileIsNotOpened) {
  Collector got;
  EXPECT_FALSE(ReadFileLines("/nonexistent/plugins/season.dat", got));
  EXPECT_TRUE(got.lines.empty());
  EXPECT_TRUE(got.current.empty());
}

// A stream that gives its bytes in reads of at most `chunk` bytes, then fails.
struct FailingSource {
  std::string bytes;
  std::size_t chunk;
  std::size_t at = 0;
};

ssize_t ReadThenFail(void* cookie, char* buffer, std::size_t size) {
  auto& s = *static_cast<FailingSource*>(cookie);
  if (s.at == s.bytes.size()) return -1;
  const std::size_t n = std::min({size, s.chunk, s.bytes.size() - s.at});
  std::memcpy(buffer, s.bytes.data() + s.at, n);
  s.at += n;
  return static_cast<ssize_t>(n);
}

// A read error ends the reading: the lines before it are read, the line it
// interrupts is not ended, though its bytes so far have been handed over.
TEST(ReadFileLinesTest, ReadErrorDropsTheLineItInterrupts) {
  const std::string a(kBlock - 1, 'a');
  struct Case {
    const char* what;
    std::string before_error;
    std::size_t chunk;
    std::vector<std::string> lines;
    std::string interrupted;
  } cases[] = {
      {"in the middle of a line", "one\ntwo\nthr", 4096, {"one", "two"}, "thr"},
      {"after a line feed", "one\ntwo\n", 4096, {"one", "two"}, ""},
      {"before any byte", "", 4096, {}, ""},
      {"after many short reads", "one\ntwo\nthr", 3, {"one", "two"}, "thr"},
      {"in a line across blocks", "x\n" + a + "bb", 4096, {"x"}, a + "bb"},
      {"after a held CR", a + "\r", 4096, {}, a},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FailingSource source{c.before_error, c.chunk};
    std::FILE* file = fopencookie(&source, "rb", {ReadThenFail, nullptr, nullptr, nullptr});
    ASSERT_NE(file, nullptr);
    Collector got;
    ReadStreamLines(file, got);
    EXPECT_TRUE(std::ferror(file));
    std::fclose(file);
    EXPECT_EQ(got.lines, c.lines);
    EXPECT_EQ(got.current, c.interrupted);
  }

  // A directory opens but fails its first read.
  test_support::ScratchDirectory dir;
  Collector got;
  EXPECT_TRUE(ReadFileLines(dir.path().c_str(), got));
  EXPECT_TRUE(got.lines.empty());
  EXPECT_TRUE(got.current.empty());
}

}  // namespace
