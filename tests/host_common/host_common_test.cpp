// The rules hostsim and winehost share: the --call grammar and its numbers,
// how a called routine's EAX is read as text, and the report's field names. winehost runs only
// under Wine; these tests hold the rules it reports by.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host_common/call_grammar.h"
#include "host_common/report_fields.h"
#include "host_common/returned_text.h"

namespace {

using host_common::CallConvention;
using host_common::CallTarget;
using host_common::ParsedCall;

// As C's strtoull with base 0 reads them, whole, within 32 bits.
TEST(CallGrammar, ReadsNumbersAsTheCommandLinesGiveThem) {
  const struct {
    const char* text;
    std::optional<std::uint32_t> value;
  } cases[] = {
      {"0x82A100", 0x82A100},
      {"0X1f", 0x1F},
      {"2024", 2024},
      {"010", 8},
      {"4294967295", 0xFFFFFFFF},
      {"+5", 5},
      {"-0", 0},
      {"4294967296", std::nullopt},
      {"-1", std::nullopt},
      {"", std::nullopt},
      {"0x", std::nullopt},
      {"12a", std::nullopt},
      {"zero", std::nullopt},
      {"99999999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(host_common::ParseNumber(c.text), c.value) << c.text;
}

TEST(CallGrammar, ReadsEachPartOfACall) {
  ParsedCall parsed;
  std::string error;
  ASSERT_TRUE(host_common::ParseCall("thiscall:0xEDBED0:ecx=0x3125208:arg=5:arg=0x10",
                                     CallTarget::kNumber, &parsed, &error))
      << error;
  EXPECT_EQ(parsed.text, "thiscall:0xEDBED0:ecx=0x3125208:arg=5:arg=0x10");
  EXPECT_EQ(parsed.convention, CallConvention::kThiscall);
  EXPECT_EQ(parsed.target, "0xEDBED0");
  EXPECT_EQ(parsed.address, 0xEDBED0u);
  EXPECT_EQ(parsed.ecx, 0x3125208u);
  EXPECT_EQ(parsed.args, (std::vector<std::uint32_t>{5, 0x10}));

  // An export's name is a target for hostsim, with no address; a trailing
  // colon adds nothing.
  ParsedCall named;
  ASSERT_TRUE(
      host_common::ParseCall("stdcall:add_stdcall:", CallTarget::kNumberOrExport, &named, &error))
      << error;
  EXPECT_EQ(named.convention, CallConvention::kStdcall);
  EXPECT_EQ(named.target, "add_stdcall");
  EXPECT_EQ(named.address, std::nullopt);
  EXPECT_EQ(named.ecx, std::nullopt);
  EXPECT_TRUE(named.args.empty());
}

// The first mistake from the left, in the words both hosts print.
TEST(CallGrammar, NamesTheFirstMistake) {
  const struct {
    const char* text;
    CallTarget target;
    const char* error;
  } cases[] = {
      {"cdecl", CallTarget::kNumber, "--call wants CONV:ADDRESS[...]: cdecl"},
      {"", CallTarget::kNumber, "--call wants CONV:ADDRESS[...]: "},
      {"fastcall:0x1", CallTarget::kNumber, "unknown calling convention: fastcall"},
      {"cdecl:zz:ecx=qq", CallTarget::kNumber, "bad number for address: zz"},
      {"cdecl:zz:ecx=qq", CallTarget::kNumberOrExport, "bad number for ecx: qq"},
      {"cdecl:0x1:foo:arg=zz", CallTarget::kNumber, "unknown part of --call: foo"},
      {"cdecl:0x1::arg=1", CallTarget::kNumber, "unknown part of --call: "},
      {"cdecl:0x1:arg=0x100000000", CallTarget::kNumber, "bad number for arg: 0x100000000"},
  };
  for (const auto& c : cases) {
    ParsedCall parsed;
    std::string error;
    EXPECT_FALSE(host_common::ParseCall(c.text, c.target, &parsed, &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

TEST(ReturnedText, TheDllsImage) {
  const std::uint32_t base = 0x6D340000, size = 0x8000;
  EXPECT_STREQ(host_common::ReturnedAddressPlace(base, size, base), "dll");
  EXPECT_STREQ(host_common::ReturnedAddressPlace(base, size, base + size - 1), "dll");
  EXPECT_STREQ(host_common::ReturnedAddressPlace(base, size, base + size), "elsewhere");
  EXPECT_STREQ(host_common::ReturnedAddressPlace(base, size, base - 1), "elsewhere");
  EXPECT_STREQ(host_common::ReturnedAddressPlace(base, size, 2024), "elsewhere");
}

// A memory of UTF-16 units at even addresses; what it lacks cannot be read.
struct Units {
  std::map<std::uint32_t, char16_t> at;
  void Put(std::uint32_t address, std::u16string_view text) {
    for (char16_t c : text) at[(address += 2) - 2] = c;
  }
  host_common::ReadUnit Reader() const {
    return [this](std::uint32_t address, char16_t* unit) {
      const auto it = at.find(address);
      if (it == at.end()) return false;
      *unit = it->second;
      return true;
    };
  }
};

TEST(ReturnedText, ReadsToTheTerminatorWithinItsBound) {
  using namespace std::literals;
  Units memory;
  memory.Put(0x1000, u"Alpha B\0"sv);
  memory.Put(0x2000, u"\xD83D\xDE00 \xD83D.\0"sv);  // a pair, then a lone high surrogate
  memory.Put(0x3000, std::u16string(1500, u'a'));   // no terminator in reach
  memory.Put(0x4000, u"cut");                       // unreadable before its terminator
  memory.Put(0xFFFFFFFA, u"top");                   // runs past the top
  const struct {
    std::uint32_t address;
    std::optional<std::string> text;
  } cases[] = {
      {0x1000, "Alpha B"},
      {0x100E, ""},
      {0x2000, "\xF0\x9F\x98\x80 \xEF\xBF\xBD."},
      {0x3000, std::string(host_common::kReturnedTextUnits, 'a')},
      {0x4000, std::nullopt},
      {0x1001, std::nullopt},  // odd
      {0, std::nullopt},
      {0xFFFFFFFA, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(host_common::ReadReturnedText(c.address, memory.Reader()), c.text)
        << std::hex << c.address;
}

// The fields both hosts write, by name and in order; the Wine tier reads
// winehost's report by these names, the tests hostsim's.
TEST(ReportFields, BothHostsWriteTheSameNamesInTheSameOrder) {
  EXPECT_EQ(host_common::CalledRoutineJson({"thiscall:0xEDBED0:ecx=0x3124000", 0xEDBED0, 0x10003000,
                                            "dll", "Alpha \"B\"", true, false, ""}),
            "{\"call\":\"thiscall:0xEDBED0:ecx=0x3124000\",\"address\":\"0x00EDBED0\","
            "\"eax\":\"0x10003000\",\"eax_in\":\"dll\",\"text\":\"Alpha \\\"B\\\"\","
            "\"esp_ok\":true,\"callee_saved_ok\":false,\"fault\":\"\"}");
  EXPECT_EQ(host_common::CalledRoutineJson({"cdecl:0x1", 1, 0, "elsewhere", std::nullopt, false,
                                            true, "read of unmapped memory"},
                                           ",\"esp_actual\":\"0x1\""),
            "{\"call\":\"cdecl:0x1\",\"address\":\"0x00000001\",\"eax\":\"0x00000000\","
            "\"eax_in\":\"elsewhere\",\"text\":null,\"esp_ok\":false,\"callee_saved_ok\":true,"
            "\"fault\":\"read of unmapped memory\",\"esp_actual\":\"0x1\"}");
  EXPECT_EQ(host_common::ProtectJson({0x82A000, 4096, 0x40, 0x2, true}),
            "{\"type\":\"protect\",\"address\":\"0x82A000\",\"length\":4096,"
            "\"protection\":\"0x40\",\"previous\":\"0x2\",\"ok\":true}");
  EXPECT_EQ(host_common::ProtectJson({0x401000, 5, 0x4, 0, false}, ",\"error\":487"),
            "{\"type\":\"protect\",\"address\":\"0x401000\",\"length\":5,"
            "\"protection\":\"0x4\",\"previous\":\"0x0\",\"ok\":false,\"error\":487}");
  EXPECT_EQ(
      host_common::MessageJson({"MessageBoxW", "Line 1\nL\xC3\xA4ne 2", "reserve_names", 0, 0x30}),
      "{\"type\":\"message\",\"api\":\"MessageBoxW\",\"owner\":\"0x0\","
      "\"text\":\"Line 1\\u000AL\xC3\xA4ne 2\",\"caption\":\"reserve_names\",\"style\":\"0x30\"}");
}

}  // namespace
