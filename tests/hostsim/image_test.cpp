// hostsim on the player's own executable (Process::MapImage, --image): a
// synthetic program shaped like the game's build B, whose eleven season
// places hold the year it was made for plus each place's addend, patched by
// the real season_year_b.dll; and hostile images refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "common/little_endian.h"
#include "pe/pe_image.h"
#include "support/host_bytes.h"
#include "support/pe_writer.h"
#include "support/shell.h"
#include "test_support.h"

namespace {

using hostsim::EventType;
using hostsim::Process;
using ::testing::HasSubstr;

// Build B's places of the season: address and what the game adds to the
// start year there.
struct Site {
  std::uint32_t address;
  std::int32_t addend;
};
// Listed in the order the plug-in is expected to write them, which is not address order (0x830DC2
// comes first); the write-log test below compares element by element, so this order is part of
// what is checked.
constexpr Site kSites[] = {
    {0x830DC2, 1}, {0x82A19D, 2}, {0x82AB2D, 2}, {0x82EA27, 2}, {0x830D6D, 2}, {0x830D8F, 2},
    {0x831DF6, 2}, {0x832987, 2}, {0x8355C5, 2}, {0xE5F02D, 2}, {0xE5F10D, 4},
};

// Code at 0x82A000-0x836FFF and 0xE5F000-0xE5FFFF (int3 but for the
// places), no relocations, at the usual 0x400000.
std::vector<std::uint8_t> GameBuildB(std::int32_t year) {
  test_support::PeSpec recipe;
  // The entry points at the first byte of .text, which stays 0xCC because no site lies there.
  recipe.entry_rva = 0x42A000;
  recipe.sections = {
      {".text", 0x42A000, 0, std::vector<std::uint8_t>(0xD000, 0xCC), test_support::kPeCode},
      {".text2", 0xA5F000, 0, std::vector<std::uint8_t>(0x1000, 0xCC), test_support::kPeCode}};
  // Each site gets the year plus its addend, so GameBuildB(2012) holds 2013 at 0x830DC2, 2014 at
  // the nine addend-2 sites and 2016 at 0xE5F10D.
  for (const Site& s : kSites) {
    // Sites below 0xE5F000 fall in .text; only the last two land in .text2.
    auto& section = s.address < 0xE5F000 ? recipe.sections[0] : recipe.sections[1];
    // Virtual address to section offset: 0x830DC2 - 0x400000 - 0x42A000 = 0x6DC2, inside .text's
    // 0xD000 bytes; 0xE5F10D - 0x400000 - 0xA5F000 = 0x10D, inside .text2's 0x1000.
    const std::uint32_t at = s.address - 0x400000 - section.rva;
    // Stored little-endian: 2013 is 0x7DD, giving dd 07 00 00 as the CLI output below shows.
    common::StoreLe32(&section.data[at], static_cast<std::uint32_t>(year + s.addend));
  }
  return test_support::WritePe(recipe).bytes;
}

// Turns a year into the four little-endian bytes that write events report in before and bytes.
std::vector<std::uint8_t> Le(std::int32_t v) {
  return test_support::LittleEndian32(static_cast<std::uint32_t>(v));
}

// A 64-bit program.
std::vector<std::uint8_t> Wide() {
  test_support::PeSpec recipe;
  recipe.machine = pe::kMachineAmd64;
  recipe.pe32_plus = true;
  // The one-byte section only matters as filler; the machine type and PE32+ flag are what MapImage
  // is expected to refuse.
  recipe.sections = {{".text", 0, 0, {0xC3}, test_support::kPeCode}};
  return test_support::WritePe(recipe).bytes;
}

const std::filesystem::path kSeasonB = std::filesystem::path(PLUGIN_DLL_DIR) / "season_year_b.dll";

TEST(Image, HoldsTheProgramsSectionsWithTheirProtectionsAndBytes) {
  Process p;
  p.MapImage(GameBuildB(2012));
  EXPECT_EQ(p.Protection(0x400000), common::kPageReadOnly);  // the headers
  EXPECT_EQ(p.Protection(0x82A000), common::kPageExecuteRead);
  // Last byte of .text: 0x82A000 + 0xD000 - 1.
  EXPECT_EQ(p.Protection(0x836FFF), common::kPageExecuteRead);
  EXPECT_EQ(p.Protection(0xE5F000), common::kPageExecuteRead);
  EXPECT_FALSE(p.IsMapped(0x401000));  // before .text: nothing
  EXPECT_FALSE(p.IsMapped(0x837000));  // the gap
  // 2012 + 1 at the first site, 2012 + 2 and 2012 + 4 below.
  EXPECT_EQ(p.ReadDword(0x830DC2), 2013u);
  EXPECT_EQ(p.ReadDword(0x8355C5), 2014u);
  EXPECT_EQ(p.ReadDword(0xE5F10D), 2016u);
  EXPECT_EQ(p.ReadMemory(0x82A000, 2), (std::vector<std::uint8_t>{0xCC, 0xCC}));
}

// Each of the eleven writes logged with the bytes it replaced: 2013, 2014...,
// 2016 of a program made for 2012 become 2016, 2017..., 2019 for 2015.
TEST(Image, TheSeasonPlugInWritesTheElevenPlacesOfTheProgramItself) {
  hostsim::Config config;
  config.exe_path = "C:\\Games\\Colvane.exe";
  Process p(config);
  p.MapImage(GameBuildB(2012));
  // The plug-in's start year, read relative to the process; 2015 moves every site by 3 from the
  // 2012 build.
  p.AddFile("plugins\\season.dat", hostsim_test::Bytes("SEASON_START_YEAR 2015\n"));
  const hostsim::LoadResult load = p.LoadDll(kSeasonB);
  ASSERT_TRUE(load.ok()) << load.error;
  EXPECT_TRUE(p.Violations().empty());
  const auto writes = p.EventsOf(EventType::kWrite);
  // Exactly one write per site: none repeated, none outside the list.
  ASSERT_EQ(writes.size(), std::size(kSites));
  for (std::size_t i = 0; i < writes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(writes[i].address, kSites[i].address);
    // before holds the bytes the write replaced, so it must still show the 2012-based value.
    EXPECT_EQ(writes[i].before, Le(2012 + kSites[i].addend));
    EXPECT_EQ(writes[i].bytes, Le(2015 + kSites[i].addend));
    // The write must also take effect in memory, not only in the event log.
    EXPECT_EQ(p.ReadDword(kSites[i].address), static_cast<std::uint32_t>(2015 + kSites[i].addend));
  }
  // Lifted and restored around each: the code pages stay execute-read.
  EXPECT_EQ(p.Protection(0x830DC2), common::kPageExecuteRead);
  EXPECT_EQ(p.Protection(0xE5F10D), common::kPageExecuteRead);
}

TEST(Image, RefusesImagesItCannotHold) {
  std::vector<std::uint8_t> truncated = GameBuildB(2012);
  // 0x3000 bytes keep the headers but cut the section data short.
  truncated.resize(0x3000);
  Process p;
  EXPECT_THROW(p.MapImage(Wide()), pe::PeError);
  EXPECT_THROW(p.MapImage(truncated), pe::PeError);
  // A host mapping over the start of .text makes the image overlap it; that is reported as
  // std::invalid_argument, unlike the PeError of malformed files.
  p.MapHost(0x82A000, 0x1000, common::kPageReadWrite);
  EXPECT_THROW(p.MapImage(GameBuildB(2012)), std::invalid_argument);
}

test_support::Outcome Hostsim(const std::string& arguments) {
  // stderr is folded into the output so the "hostsim: --image" error messages can be matched.
  return test_support::RunShell(test_support::ShellQuoted(HOSTSIM_BIN) + " " + arguments + " 2>&1");
}

void Save(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // hostsim reads the file.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

TEST(ImageCli, ShowsEachWriteIntoTheProgramBeforeAndAfter) {
  hostsim_test::TempDir dir;
  dir.Write("plugins/season.dat", "SEASON_START_YEAR 2015\n");
  Save(dir.path() / "Colvane.exe", GameBuildB(2012));
  // Paths are single-quoted for the shell; --cwd is the temp dir, where plugins/season.dat was
  // written.
  const std::string run = "--dll '" + kSeasonB.string() + "' --image '" +
                          (dir.path() / "Colvane.exe").string() + "' --cwd '" +
                          dir.path().string() + "'";
  const test_support::Outcome o = Hostsim(run);
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_THAT(o.output, HasSubstr(" in C:\\Games\\Colvane.exe (its image "));
  // e0 07 00 00 is 0x7E0 = 2016; the lines follow kSites order, as the writes were made.
  EXPECT_THAT(o.output, HasSubstr("image writes (before -> after):\n"
                                  "  0x00830DC2  dd 07 00 00 -> e0 07 00 00  (2013 -> 2016)\n"
                                  "  0x0082A19D  de 07 00 00 -> e1 07 00 00  (2014 -> 2017)\n"
                                  "  0x0082AB2D  de 07 00 00 -> e1 07 00 00  (2014 -> 2017)\n"
                                  "  0x0082EA27  de 07 00 00 -> e1 07 00 00  (2014 -> 2017)\n"
                                  "  0x00830D6D  de 07 00 00 -> e1 07 00 00  (2014 -> 2017)\n"
                                  "  0x00830D8F  de 07 00 00 -> e1 07 00 00  (2014 -> 2017)\n"
                                  "  0x00831DF6  de 07 00 00 -> e1 07 00 00  (2014 -> 2017)\n"
                                  "  0x00832987  de 07 00 00 -> e1 07 00 00  (2014 -> 2017)\n"
                                  "  0x008355C5  de 07 00 00 -> e1 07 00 00  (2014 -> 2017)\n"
                                  "  0x00E5F02D  de 07 00 00 -> e1 07 00 00  (2014 -> 2017)\n"
                                  "  0x00E5F10D  e0 07 00 00 -> e3 07 00 00  (2016 -> 2019)\n"));
  EXPECT_THAT(o.output, HasSubstr("\nresult: ok\n"));
  // --summary replaces the whole report with this single line, so it is compared exactly.
  EXPECT_EQ(Hostsim(run + " --summary").output,
            "season_year_b.dll: entry 1, files 1/1 found, 11 host writes, 0 hooks, 0 messages, 0 "
            "violations: ok\n");
  // In JSON, address and bytes come before before, and bytes are plain hex without spaces.
  EXPECT_THAT(Hostsim(run + " --json").output,
              HasSubstr("{\"type\":\"write\",\"address\":\"0x830DC2\",\"bytes\":\"e0070000\","
                        "\"before\":\"dd070000\"}"));
}

// A file --image cannot take is a mistake of the command line: exit 2, and
// the reason.
TEST(ImageCli, RefusesHostileImagesWithExitStatusTwo) {
  hostsim_test::TempDir dir;
  std::vector<std::uint8_t> cut = GameBuildB(2012);
  // 0x1C0 bytes end inside the PE headers.
  cut.resize(0x1C0);
  std::vector<std::uint8_t> past_the_end = GameBuildB(2012);
  // Dropping the last 0x100 bytes leaves .text2's raw data running past the end of the file.
  past_the_end.resize(past_the_end.size() - 0x100);
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* message;
  } cases[] = {
      {"wide.exe", Wide(), "a 64-bit image (PE32+)"},
      {"cut.exe", cut, "truncated headers"},
      {"short.exe", past_the_end, "runs past the end of the file"},
      {"text.exe", {'M', 'Z', 'x'}, "no MZ header"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case is saved under its own name in the same temp dir.
    Save(dir.path() / c.name, c.bytes);
    const std::string image = "--image '" + (dir.path() / c.name).string() + "'";
    const test_support::Outcome o = Hostsim("--dll '" + kSeasonB.string() + "' " + image);
    EXPECT_EQ(o.status, 2) << o.output;
    EXPECT_THAT(o.output, HasSubstr("hostsim: --image "));
    EXPECT_THAT(o.output, HasSubstr(c.message));
    // The JSON mode must fail the same way, with the same exit status and reason.
    const test_support::Outcome json = Hostsim("--json --dll '" + kSeasonB.string() + "' " + image);
    EXPECT_EQ(json.status, 2);
    EXPECT_THAT(json.output, HasSubstr(c.message));
  }
  // The temp dir itself, a folder, passed as the image.
  const test_support::Outcome folder =
      Hostsim("--dll '" + kSeasonB.string() + "' --image '" + dir.path().string() + "'");
  EXPECT_EQ(folder.status, 2);
  EXPECT_THAT(folder.output, HasSubstr("a folder"));
  // x.exe is never created; the test expects the option conflict to be reported.
  const test_support::Outcome both =
      Hostsim("--dll '" + kSeasonB.string() + "' --layout game --image x.exe");
  EXPECT_EQ(both.status, 2);
  EXPECT_THAT(both.output, HasSubstr("--image and --layout exclude each other"));
}

}  // namespace
