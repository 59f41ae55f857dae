// printf and scanf of the emulated C run-time, conversion by conversion. The
// expected texts and values are what msvcrt.dll gives for the same calls
// under Wine; the rows where hostsim keeps a different answer stand apart,
// each with msvcrt's answer beside it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "test_support.h"

namespace {

using ::testing::HasSubstr;

// One argument of a variadic call: a 32-bit word, or a double as two.
struct Arg {
  Arg(int v) : words{static_cast<std::uint32_t>(v)} {}
  Arg(std::uint32_t v) : words{v} {}
  Arg(double v) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    words = {static_cast<std::uint32_t>(bits), static_cast<std::uint32_t>(bits >> 32)};
  }
  std::vector<std::uint32_t> words;
};

std::string Hex(const std::vector<std::uint8_t>& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (std::uint8_t b : bytes) text += {kDigits[b >> 4], kDigits[b & 15]};
  return text;
}

class CrtFormat : public ::testing::Test {
 protected:
  // _snprintf into a 256-byte buffer.
  hostsim::CallResult Printf(const char* format, const std::vector<Arg>& args) {
    std::vector<std::uint32_t> words = {buffer_, 256, p_.AllocateString(format)};
    for (const Arg& a : args) words.insert(words.end(), a.words.begin(), a.words.end());
    return p_.CallCdecl(p_.ProcAddress("msvcrt.dll", "_snprintf"), words);
  }
  std::string Printed(const char* format, const std::vector<Arg>& args) {
    const hostsim::CallResult r = Printf(format, args);
    EXPECT_TRUE(r.ok()) << format << ": " << r.Problem();
    const std::string text = p_.ReadString(buffer_);
    EXPECT_EQ(r.eax, text.size()) << format;
    return text;
  }
  // sscanf(input, format, targets...).
  std::uint32_t Scanf(const char* input, const char* format, std::vector<std::uint32_t> targets) {
    targets.insert(targets.begin(), {p_.AllocateString(input), p_.AllocateString(format)});
    const hostsim::CallResult r = p_.CallCdecl(p_.ProcAddress("msvcrt.dll", "sscanf"), targets);
    EXPECT_TRUE(r.ok()) << format << ": " << r.Problem();
    return r.eax;
  }
  // Three ints set to -99 first, so that untouched ones show.
  std::vector<std::int32_t> ScanInts(const char* input, const char* format, std::uint32_t* result) {
    const std::uint32_t ints = p_.Allocate(12);
    for (std::uint32_t k = 0; k < 3; ++k)
      p_.WriteDword(ints + 4 * k, static_cast<std::uint32_t>(-99));
    *result = Scanf(input, format, {ints, ints + 4, ints + 8});
    std::vector<std::int32_t> values;
    for (std::uint32_t k = 0; k < 3; ++k)
      values.push_back(static_cast<std::int32_t>(p_.ReadDword(ints + 4 * k)));
    return values;
  }
  // Two 16-byte buffers of fifteen '#' and a terminator, so that an
  // unterminated %c shows.
  std::vector<std::string> ScanTexts(const char* input, const char* format, std::uint32_t* result) {
    const std::uint32_t first = p_.AllocateString("###############");
    const std::uint32_t second = p_.AllocateString("###############");
    *result = Scanf(input, format, {first, second});
    return {p_.ReadString(first), p_.ReadString(second)};
  }
  // Nine bytes of 0xAA behind one target, as hex.
  std::string ScanBytes(const char* input, const char* format, std::uint32_t* result) {
    const std::uint32_t raw = p_.Allocate(9);
    p_.WriteMemory(raw, std::vector<std::uint8_t>(9, 0xAA));
    *result = Scanf(input, format, {raw});
    return Hex(p_.ReadMemory(raw, 9));
  }

  hostsim::Process p_;
  std::uint32_t buffer_ = p_.Allocate(256);
};

constexpr std::uint32_t kEof = 0xFFFFFFFF;

TEST_F(CrtFormat, IntegersCharactersAndStringsPrintAsMsvcrtDoes) {
  struct Case {
    const char* format;
    std::vector<Arg> args;
    const char* text;
  };
  const std::uint32_t season = p_.AllocateString("season");
  const Case cases[] = {
      {"%i|%5i|%-4i|%+i", {-12, 34, 5, 6}, "-12|   34|5   |+6"},
      {"%.3d|%.0d|%5.3x|%+d|% d", {5, 0, 10, 0, 0}, "005||  00a|+0| 0"},
      {"%#x|%#o|%#X", {0, 0, 255}, "0|0|0XFF"},
      {"%ld|%lu|%lx", {-1, -1, -1}, "-1|4294967295|ffffffff"},
      {"%llx|%llu", {-1, -1, 0, 1}, "ffffffffffffffff|4294967296"},
      // z and t are 32 bits, j and I64 64.
      {"%jd|%I64d|%I32d|%zd|%td|%d", {9, 0, 8, 0, 7, 6, 5, 4}, "9|8|7|6|5|4"},
      {"%C|%lc|%hc|%wc|%c|%hC", {'A', 'B', 'C', 'D', 'E', 'F'}, "A|B|C|D|E|F"},
      {"%lc|%-3c|%3c", {0xE4, 'x', 'y'}, "\xE4|x  |  y"},
      {"%S|%ls|%hs|%ws|%hS|%wS",
       {p_.AllocateWideString("wide"), p_.AllocateWideString("ls"), p_.AllocateString("hs"),
        p_.AllocateWideString("ws"), p_.AllocateString("hS"), p_.AllocateWideString("wS")},
       "wide|ls|hs|ws|hS|wS"},
      {"%.2S|%6ls|%S",
       {p_.AllocateWideString("wide"), p_.AllocateWideString("ab"), 0},
       "wi|    ab|(null)"},
      {"%.1s|%.0s|%-6.2s|", {season, season, season}, "s||se    |"},
      {"%p|%10p|%-10p|", {0x1234, 0x1234, 0x12}, "00001234|  00001234|00000012  |"},
      // A negative * width is the - flag; a negative * precision is none.
      {"%*d|%-*d|%.*d|%.*s|%*s|",
       {-4, 7, 3, 8, -2, 9, 2, season, -6, season},
       "7   |8  |9|se|season|"},
      // An unknown conversion prints its letter and takes no argument; a
      // conversion cut off by the end of the format prints nothing.
      {"%5y|%y%d|%k", {5}, "y|y5|k"},
      {"abc%", {}, "abc"},
      {"ab%5", {}, "ab"},
      {"ab%-", {}, "ab"},
      {"ab%l", {}, "ab"},
  };
  for (const Case& c : cases) EXPECT_EQ(Printed(c.format, c.args), c.text) << c.format;
}

TEST_F(CrtFormat, FloatsPrintAsMsvcrtDoes) {
  struct Case {
    const char* format;
    std::vector<Arg> args;
    const char* text;
  };
  const Case cases[] = {
      {"%f|%.2f|%8.3f|%-8.1f|%08.2f",
       {3.14159, 3.14159, -2.5, 1.5, 2.0},
       "3.141590|3.14|  -2.500|1.5     |00002.00"},
      {"%+.2f|% .2f|%#.0f", {1.0, 1.0, 3.0}, "+1.00| 1.00|3."},
      {"%g|%.3g|%10g|%10.4g|%-10g|%#g|%g",
       {100000.0, 3.14159, 0.5, 3.14159, 2.0, 2.0, 0.0001},
       "100000|3.14|       0.5|     3.142|2         |2.00000|0.0001"},
      // L is a double too.
      {"%Lf|%d", {1.5, 5}, "1.500000|5"},
  };
  for (const Case& c : cases) EXPECT_EQ(Printed(c.format, c.args), c.text) << c.format;
}

// hostsim's printf where msvcrt says otherwise: the exponent's digits,
// rounding of halves, infinities, %a, the 0 flag on strings, # on %p, wide
// characters outside the C locale, hh, and %n, which hostsim refuses.
TEST_F(CrtFormat, KnownDifferencesFromMsvcrtInPrintf) {
  struct Case {
    const char* format;
    std::vector<Arg> args;
    const char* hostsim;
    const char* msvcrt;
  };
  const Case cases[] = {
      {"%e|%.2e|%12.3E",
       {1234.5, 0.000123, -1.0},
       "1.234500e+03|1.23e-04|  -1.000E+00",
       "1.234500e+003|1.23e-004| -1.000E+000"},
      {"%g|%G", {1e-5, 1e20}, "1e-05|1E+20", "1e-005|1E+020"},
      {"%.1f|%.0f|%.0e", {1.25, 2.5, 2.5}, "1.2|2|2e+00", "1.3|3|3e+000"},
      {"%f", {std::numeric_limits<double>::infinity()}, "inf", "1.#INF00"},
      {"%a", {1.0}, "0x1p+0", "0x1.0000000000000p+0"},
      {"%05s", {p_.AllocateString("ab")}, "   ab", "000ab"},
      {"%#p", {0x12}, "00000012", "0X00000012"},
      {"%C", {0x20AC}, "\x80", ""},
      {"%hhu|%hhd", {0x1FF, 0x1FF}, "255|-1", "511|511"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Printed(c.format, c.args), c.hostsim) << c.format << " (msvcrt: " << c.msvcrt << ")";
  // msvcrt stores the count so far (3) through %n's pointer.
  const hostsim::CallResult n = Printf("abc%n", {p_.Allocate(4)});
  EXPECT_FALSE(n.ok());
  EXPECT_THAT(n.fault, HasSubstr("%n"));
}

TEST_F(CrtFormat, IntegersScanAsMsvcrtDoes) {
  struct Case {
    const char* input;
    const char* format;
    std::uint32_t result;
    std::vector<std::int32_t> ints;  // -99: left alone
  };
  const Case cases[] = {
      {"0x1F 017 -0x10", "%i %i %i", 3, {31, 15, -16}},
      {"12 -1 0", "%i%i%i", 3, {12, -1, 0}},
      {"08", "%i%n", 1, {0, 1, -99}},
      {"4294967295 777 ff", "%u %o %x", 3, {-1, 511, 255}},
      {"0x1f -1 1A", "%x %u %X", 3, {31, -1, 26}},
      {"+5 -0", "%d %u", 2, {5, 0, -99}},
      {"99999999999", "%d", 1, {1215752191, -99, -99}},  // the low 32 bits
      // Widths cut numbers.
      {"12345", "%2d%3d%d", 2, {12, 345, -99}},
      {"123456", "%3u%2o%x", 3, {123, 37, 6}},
      // * reads and stores nothing; %n counts characters and is no field.
      {"1 2 3", "%*d %d %d", 2, {2, 3, -99}},
      {"a,7", "%*[^,],%d", 1, {7, -99, -99}},
      {"x1", "%*c%d", 1, {1, -99, -99}},
      {"12", "%d%n", 1, {12, 2, -99}},
      {"12 ", "%d %n", 1, {12, 3, -99}},
      {"7", "%n%d", 1, {0, 7, -99}},
      {"12abc", "%d%n%*s%n", 1, {12, 2, 5}},
      // Literals, %% and white space in the format.
      {"5% 6", "%d%% %d", 2, {5, 6, -99}},
      {"1,2", "%d , %d", 2, {1, 2, -99}},
      {"1;2", "%d,%d%d", 1, {1, -99, -99}},
      {"x", "y%d", 0, {-99, -99, -99}},
      // Nothing to read: EOF before the first field, the count after it.
      {"", "%d", kEof, {-99, -99, -99}},
      {"1", "%d %d", 1, {1, -99, -99}},
      {"abc", "%d", 0, {-99, -99, -99}},
      {"-", "%d", 0, {-99, -99, -99}},
      // An unknown or cut-off conversion ends the scan.
      {"5 6", "%d%q%d", 1, {5, -99, -99}},
      {"5", "%5", 0, {-99, -99, -99}},
  };
  for (const Case& c : cases) {
    std::uint32_t result = 0;
    EXPECT_EQ(ScanInts(c.input, c.format, &result), c.ints) << c.input << " / " << c.format;
    EXPECT_EQ(result, c.result) << c.input << " / " << c.format;
  }
}

TEST_F(CrtFormat, CharactersAndStringsScanAsMsvcrtDoes) {
  struct Case {
    const char* input;
    const char* format;
    std::uint32_t result;
    std::vector<std::string> texts;  // "###############": left alone
  };
  const std::string kUntouched = "###############";
  const Case cases[] = {
      // %c takes width characters, white space too, and no terminator.
      {"abcdef", "%3c%c", 2, {"abc############", "d##############"}},
      {"  x y", "%c%c", 2, {" ##############", " ##############"}},
      {"longword next", "%4s%s", 2, {"long", "word"}},
      {"a,b;c", "%[^,],%[^;]", 2, {"a", "b"}},
      // ] first in the set is a member; so is - at either end.
      {"]]a]b", "%[]a]%s", 2, {"]]a]", "b"}},
      {"hello", "%[^]x]", 1, {"hello", kUntouched}},
      {"-x", "%[-x]%s", 1, {"-x", kUntouched}},
      {"aaab", "%2[a]%s", 2, {"aa", "ab"}},
      {",x", "%[^,]%s", 0, {kUntouched, kUntouched}},
  };
  for (const Case& c : cases) {
    std::uint32_t result = 0;
    EXPECT_EQ(ScanTexts(c.input, c.format, &result), c.texts) << c.input << " / " << c.format;
    EXPECT_EQ(result, c.result) << c.input << " / " << c.format;
  }
}

TEST_F(CrtFormat, SizePrefixesSetHowManyBytesScanStores) {
  struct Case {
    const char* input;
    const char* format;
    const char* bytes;
  };
  const Case cases[] = {
      {"-2", "%hd", "FEFFAAAAAAAAAAAAAA"},
      {"77777", "%hu", "D12FAAAAAAAAAAAAAA"},
      {"-2", "%ld", "FEFFFFFFAAAAAAAAAA"},
      {"-2", "%lld", "FEFFFFFFFFFFFFFFAA"},
  };
  for (const Case& c : cases) {
    std::uint32_t result = 0;
    EXPECT_EQ(ScanBytes(c.input, c.format, &result), c.bytes) << c.format;
    EXPECT_EQ(result, 1u) << c.format;
  }
}

// hostsim's scanf where msvcrt says otherwise: input that ends in white space
// or before a literal, a prefix with no digits, a short %c, ranges in %[...],
// and the sizes hh, I64, L and l on %s and %c.
TEST_F(CrtFormat, KnownDifferencesFromMsvcrtInScanf) {
  struct Case {
    const char* input;
    const char* format;
    std::uint32_t result, msvcrt_result;
    std::string stored, msvcrt_stored;  // the first target's bytes, as hex
  };
  const Case cases[] = {
      {"   ", "%d", kEof, 0, "AAAAAAAAAAAAAAAAAA", "AAAAAAAAAAAAAAAAAA"},
      {"", "x%d", 0, kEof, "AAAAAAAAAAAAAAAAAA", "AAAAAAAAAAAAAAAAAA"},
      {"", "%n", 0, kEof, "00000000AAAAAAAAAA", "AAAAAAAAAAAAAAAAAA"},
      {"0x", "%x", 1, 0, "00000000AAAAAAAAAA", "AAAAAAAAAAAAAAAAAA"},
      {"0xg", "%i", 1, 0, "00000000AAAAAAAAAA", "AAAAAAAAAAAAAAAAAA"},
      {"ab", "%3c", 0, 1, "AAAAAAAAAAAAAAAAAA", "6162AAAAAAAAAAAAAA"},
      {"hello", "%[a-z]", 0, 1, "AAAAAAAAAAAAAAAAAA", "68656C6C6F00AAAAAA"},
      {"-2", "%hhd", 1, 1, "FEAAAAAAAAAAAAAAAA", "FEFFFFFFAAAAAAAAAA"},
      {"-2", "%I64d", 0, 1, "AAAAAAAAAAAAAAAAAA", "FEFFFFFFFFFFFFFFAA"},
      {"-2", "%Ld", 1, 1, "FEFFFFFFFFFFFFFFAA", "FEFFFFFFAAAAAAAAAA"},
      {"ab", "%ls", 1, 1, "616200AAAAAAAAAAAA", "610062000000AAAAAA"},
      {"ab", "%lc", 1, 1, "61AAAAAAAAAAAAAAAA", "6100AAAAAAAAAAAAAA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.input) + " / " + c.format +
                 " (msvcrt: " + std::to_string(static_cast<std::int32_t>(c.msvcrt_result)) + ", " +
                 c.msvcrt_stored + ")");
    std::uint32_t result = 0;
    EXPECT_EQ(ScanBytes(c.input, c.format, &result), c.stored);
    EXPECT_EQ(result, c.result);
  }
}

}  // namespace
