// Layout files: the format, its errors, and the shipped game and editor
// layouts.
#include "hostsim/layout.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using hostsim::LayoutEntry;
using hostsim::Process;
using ::testing::HasSubstr;

TEST(Layout, ParsesEveryDirective) {
  const hostsim::Layout layout = hostsim::ParseLayout(
      "# the host\n"
      "map 0x82A000 0xD000 0x20\n"
      "map 0x3124000 8192 0x04 0x00   # data\n"
      "\n"
      "routine 0x82A010 return 2024\n"
      "routine 0x82A020 return 0xFFFFFFFF pop 8\n"
      "bytes 0x82A030 e9 00 01 0203\n"
      "watch 0x82A040\n");
  ASSERT_EQ(layout.entries.size(), 6u);
  // Lengths accept decimal as well as hex, so 8192 becomes 0x2000. The trailing "# data" is
  // dropped as a comment.
  const LayoutEntry& data = layout.entries[1];
  EXPECT_EQ(data.kind, LayoutEntry::kMap);
  EXPECT_EQ(data.address, 0x3124000u);
  EXPECT_EQ(data.length, 0x2000u);
  EXPECT_EQ(data.protection, 0x04u);
  EXPECT_EQ(data.fill, 0x00);
  // The first map gives no fill byte, so it gets 0xCC.
  EXPECT_EQ(layout.entries[0].fill, 0xCC);
  EXPECT_EQ(layout.entries[2].value, 2024u);
  EXPECT_EQ(layout.entries[3].pop, 8u);
  // A bytes token may hold several hex pairs without a prefix. "0203" splits into 0x02 and 0x03,
  // so four tokens give five bytes.
  EXPECT_EQ(layout.entries[4].bytes, (std::vector<std::uint8_t>{0xE9, 0x00, 0x01, 0x02, 0x03}));
  EXPECT_EQ(layout.entries[5].kind, LayoutEntry::kWatch);
  EXPECT_EQ(layout.entries[5].line, 8);
}

TEST(Layout, NamesTheLineOfAMistake) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"map 0x1000 0x1000\n", "line 1: map ADDRESS LENGTH PROTECTION"},
      {"\nmap 0x1000 0x1000 0x03\n", "line 2: not a page protection"},
      {"map 0x1000 0 0x20\n", "empty map"},
      {"map 0x1000 0x1000 0x20 0x100\n", "number too large"},
      {"routine 0x1000 returns 5\n", "routine ADDRESS return VALUE"},
      {"bytes 0x1000 e9 0\n", "odd number of hex digits"},
      {"bytes 0x1000 zz\n", "not a number"},
      {"map 0x1000 0x10q0 0x20\n", "not a number: 0x10q0"},
      {"poke 0x1000 1\n", "unknown directive: poke"},
  };
  // A text that parses without throwing is itself a failure, reported with that text.
  for (const Case& c : cases) {
    try {
      hostsim::ParseLayout(c.text);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const hostsim::LayoutError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message)) << c.text;
    }
  }
}

TEST(Layout, ApplyingMapsFirstAndNamesTheLineThatFails) {
  Process p;
  // The routine comes before the map that holds it, so ApplyLayout must place the maps before the
  // routines and bytes. The call then passes 0x55 as this and gets the routine's fixed 7 back in
  // eax.
  hostsim::ApplyLayout(p, hostsim::ParseLayout("routine 0x82A010 return 7\n"
                                               "map 0x82A000 0x1000 0x20\n"));
  EXPECT_EQ(p.CallThiscall(0x82A010, 0x55).eax, 7u);
  try {
    hostsim::ApplyLayout(p, hostsim::ParseLayout("map 0x500000 0x1000 0x20\nbytes 0x600000 90\n"));
    ADD_FAILURE() << "bytes outside the map accepted";
  } catch (const hostsim::LayoutError& e) {
    EXPECT_THAT(e.what(), HasSubstr("line 2"));
  }
}

TEST(ShippedLayouts, MapEveryPageThePlugInsTouch) {
  struct Range {
    std::uint32_t first, last, protection;
  };
  // Each range includes its last byte. Code pages carry 0x20 and data pages 0x04.
  const std::vector<Range> game = {
      {0x82A000, 0x836FFF, 0x20},   {0xE5F000, 0xE5FFFF, 0x20},   {0xEDB000, 0xEDCFFF, 0x20},
      {0xF5B000, 0xF5BFFF, 0x20},   {0x1177000, 0x1177FFF, 0x20}, {0x24A3000, 0x24A3FFF, 0x04},
      {0x24CF000, 0x24CFFFF, 0x04}, {0x3124000, 0x3125FFF, 0x04},
  };
  const std::vector<Range> editor = {
      {0x422000, 0x4CFFFF, 0x20}, {0x4F9000, 0x4FAFFF, 0x20}, {0x507000, 0x507FFF, 0x20},
      {0x523000, 0x55CFFF, 0x20}, {0x572000, 0x572FFF, 0x20}, {0x64B000, 0x64BFFF, 0x20},
      {0x719000, 0x71CFFF, 0x04},
  };
  for (const auto& [name, ranges] : {std::pair{"game", game}, std::pair{"editor", editor}}) {
    SCOPED_TRACE(name);
    Process p;
    hostsim_test::ApplyShippedLayout(p, name);
    // Stepping one page at a time from first while below last checks every page the range spans,
    // because last lies in the range's final page.
    for (const Range& r : ranges)
      for (std::uint32_t page = r.first; page < r.last; page += hostsim::kPageSize)
        ASSERT_EQ(p.Protection(page), r.protection) << std::hex << page;
  }
  Process game_process;
  hostsim_test::ApplyShippedLayout(game_process, "game");
  // These dwords lie in the last game data range and must read zero, not the 0xCC a map without a
  // fill would hold.
  for (std::uint32_t flag_or_buffer : {0x3125208u, 0x3125288u, 0x3124E9Cu})
    EXPECT_EQ(game_process.ReadDword(flag_or_buffer), 0u);
}

TEST(ShippedLayouts, TheEditorsNumberRoutinesAreThiscallWithoutArguments) {
  Process p;
  hostsim_test::ApplyShippedLayout(p, "editor");
  for (std::uint32_t routine : {0x54ED70u, 0x54EE00u, 0x550AC0u, 0x550B50u}) {
    // 0x71A070 falls inside the editor's data range 0x719000-0x71CFFF and is passed in as this.
    const hostsim::CallResult r = p.CallThiscall(routine, 0x71A070);
    EXPECT_TRUE(r.ok() && r.all_but_eax_ok) << std::hex << routine << ": " << r.Problem();
    // Each call must reach its host routine exactly once, recorded with the routine's address and
    // the this value.
    EXPECT_EQ(r.host_calls, (std::vector<hostsim::HostCall>{{routine, 0x71A070}}));
  }
}

}  // namespace
