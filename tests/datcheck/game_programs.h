// Synthetic programs for datcheck --game, made with the PE writer from the
// oracle's rows (never from the plug-ins' tables), and what datcheck must say
// of each: the table the native program and datcheck.exe in the emulated host
// both run.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "support/host_bytes.h"
#include "support/json_reader.h"
#include "support/oracle.h"
#include "support/pe_writer.h"

namespace game_programs {

// Bytes put at an address of the program.
struct Placed {
  std::uint32_t address;
  std::vector<std::uint8_t> bytes;
};

// Where the game keeps what char_tables clears: one data page that the file
// holds (0x5A bytes) and one of which it holds only the first 0x10 bytes, the
// rest zero fill.
inline constexpr std::uint32_t kHeldDataPage = 0x24CF000;
inline constexpr std::uint32_t kZeroFillDataPage = 0x24A3000;

struct Shape {
  std::vector<Placed> code;
  bool char_data = false;  // the two data pages
  std::uint64_t image_base = 0x400000;
  std::uint16_t dll_characteristics = 0;
  std::vector<std::uint32_t> relocations;
  std::vector<std::uint32_t> data_pages;  // pages of placements that are data, not code
};

// Every page a placement touches becomes code (int3 around the placed bytes)
// unless it is one of the data pages, adjacent pages of a kind one section,
// laid out at their addresses from 0x400000.
inline test_support::PeFile Build(const Shape& shape) {
  std::vector<std::uint32_t> pages;
  for (const Placed& p : shape.code)
    for (std::uint32_t a = p.address & ~0xFFFu; a < p.address + p.bytes.size(); a += 0x1000)
      pages.push_back(a);
  std::sort(pages.begin(), pages.end());
  pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
  test_support::PeSpec recipe;
  recipe.image_base = shape.image_base;
  recipe.dll_characteristics = shape.dll_characteristics;
  recipe.relocations = shape.relocations;
  const auto data = [&](std::uint32_t page) {
    return std::find(shape.data_pages.begin(), shape.data_pages.end(), page) !=
           shape.data_pages.end();
  };
  for (std::size_t i = 0; i < pages.size();) {
    std::size_t j = i + 1;
    while (j < pages.size() && pages[j] == pages[j - 1] + 0x1000 &&
           data(pages[j]) == data(pages[i]))
      ++j;
    recipe.sections.push_back({".t" + std::to_string(recipe.sections.size()), pages[i] - 0x400000,
                               0, std::vector<std::uint8_t>((j - i) * 0x1000, 0xCC),
                               data(pages[i]) ? test_support::kPeData : test_support::kPeCode});
    i = j;
  }
  for (const Placed& p : shape.code)
    for (auto& s : recipe.sections)
      if (p.address - 0x400000 >= s.rva && p.address - 0x400000 < s.rva + s.data.size())
        std::copy(p.bytes.begin(), p.bytes.end(), s.data.begin() + (p.address - 0x400000 - s.rva));
  if (shape.char_data) {
    recipe.sections.push_back({".bss", kZeroFillDataPage - 0x400000, 0x1000,
                               std::vector<std::uint8_t>(0x10, 0x11), test_support::kPeData});
    recipe.sections.push_back({".data", kHeldDataPage - 0x400000, 0,
                               std::vector<std::uint8_t>(0x1000, 0x5A), test_support::kPeData});
  }
  recipe.entry_rva = recipe.sections.front().rva;
  return test_support::WritePe(recipe);
}

// The year rows of a table holding year + addend, fixed rows their value.
inline void PlaceSeason(std::span<const oracle::Row> rows, std::int32_t year,
                        std::vector<Placed>* code) {
  for (const oracle::Row& r : rows)
    code->push_back({r.address, test_support::LittleEndian32(static_cast<std::uint32_t>(
                                    r.value == oracle::Value::kYearPlus ? year + r.n : r.n))});
}

// A routine's first five bytes: push ebp; mov ebp, esp; sub esp, 8 (cut).
inline Placed Routine(std::uint32_t address) { return {address, {0x55, 0x8B, 0xEC, 0x83, 0xEC}}; }

// Game build B as the plug-ins were made for it: the eleven season places
// hold year + addend, the character-table rows the game's own tables (in its
// data) and lengths, both hooked routines in code. Build A's one place is not
// in it.
inline Shape GameBuildB(std::int32_t year) {
  Shape shape;
  shape.char_data = true;
  PlaceSeason(oracle::kSeasonGameB, year, &shape.code);
  for (const oracle::Row& r : oracle::kCharTableRows)
    shape.code.push_back(
        {r.address,
         test_support::LittleEndian32(r.value == oracle::Value::kTableAddress
                                          ? kHeldDataPage + 0x100 * static_cast<std::uint32_t>(r.n)
                                          : static_cast<std::uint32_t>(r.n))});
  shape.code.push_back(Routine(oracle::kCharTableLengthSite));
  shape.code.push_back(Routine(oracle::kGameReserve.site));
  return shape;
}

// Game build A: its one season place holds the year; nothing else of build B.
inline Shape GameBuildA(std::int32_t year) {
  Shape shape;
  PlaceSeason(oracle::kSeasonGameA, year, &shape.code);
  return shape;
}

// Build B's layout with other bytes everywhere the plug-ins write (a fixed
// pseudo-random run).
inline Shape WrongBuild() {
  Shape shape = GameBuildB(2012);
  PlaceSeason(oracle::kSeasonGameA, 2012, &shape.code);
  std::uint32_t state = 0x2545F491;
  for (Placed& p : shape.code)
    for (std::uint8_t& b : p.bytes) {
      state = state * 1664525u + 1013904223u;
      b = static_cast<std::uint8_t>(state >> 24);
    }
  return shape;
}

// The editor: its 96 places, and build 13's reserve-name routine.
inline Shape Editor13(std::int32_t year) {
  Shape shape;
  PlaceSeason(oracle::kSeasonEditor, year, &shape.code);
  shape.code.push_back(Routine(oracle::kEditor13Reserve.site));
  return shape;
}

// shape with the place at address holding value instead.
inline Shape Changed(Shape shape, std::uint32_t address, std::uint32_t value) {
  for (Placed& p : shape.code)
    if (p.address == address) p.bytes = test_support::LittleEndian32(value);
  return shape;
}

inline Shape Movable(Shape shape, bool dynamic_base, bool relocations) {
  if (dynamic_base) shape.dll_characteristics = 0x40;
  if (relocations) shape.relocations = {oracle::kGameReserve.site + 1 - 0x400000};
  return shape;
}

// shape with the page of address holding data, not code.
inline Shape DataAt(Shape shape, std::uint32_t address) {
  shape.data_pages.push_back(address & ~0xFFFu);
  return shape;
}

inline Shape Based(Shape shape, std::uint64_t base) {
  shape.image_base = base;
  return shape;
}

inline std::vector<std::uint8_t> Bytes(const Shape& shape) { return Build(shape).bytes; }

inline std::vector<std::uint8_t> SixtyFourBit() {
  test_support::PeSpec recipe;
  recipe.machine = 0x8664;
  recipe.pe32_plus = true;
  recipe.sections = {{".text", 0, 0, {0xC3}, test_support::kPeCode}};
  return test_support::WritePe(recipe).bytes;
}

inline std::vector<std::uint8_t> Truncated() {
  std::vector<std::uint8_t> bytes = Bytes(GameBuildB(2012));
  bytes.resize(0x180);  // inside the section table
  return bytes;
}

inline std::vector<std::uint8_t> NoSignature() {
  test_support::PeFile file = Build(GameBuildB(2012));
  file.bytes[file.nt_headers] = 'X';
  return file.bytes;
}

// A program whose one section is named with bytes that are no text (FF FE)
// and reaches past SizeOfImage: the reader's complaint holds the name.
inline std::vector<std::uint8_t> SectionNameNotText() {
  test_support::PeSpec recipe;
  recipe.entry_rva = 0x1000;
  recipe.sections = {{"\xFF\xFE", 0, 0, {0xC3}, test_support::kPeCode}};
  test_support::PeFile file = test_support::WritePe(recipe);
  const std::vector<std::uint8_t> virtual_size = test_support::LittleEndian32(0x100000);
  std::copy(virtual_size.begin(), virtual_size.end(), file.bytes.begin() + file.section_table + 8);
  return file.bytes;
}

// What datcheck says of one plug-in.
struct Verdict {
  std::string plugin;
  std::string verdict;
  int base_year;  // 0: none
  std::string reason_code;
};

struct Case {
  std::string title;
  std::string file_name;
  std::vector<std::uint8_t> bytes;
  std::vector<std::string> options;  // before the file name
  int exit_status;
  std::vector<Verdict> verdicts;
  std::string error = "";  // how the error datcheck gives begins, for exit status 2
  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.title; }
};

// The season file's path in a --game report as the native program writes it
// (datcheck.exe writes plugins\season.dat).
inline std::string SeasonPathWithSlashes(std::string text) {
  for (std::size_t at; (at = text.find("plugins\\season.dat")) != std::string::npos;)
    text[at + 7] = '/';
  return text;
}

// The case's program written into dir (made afresh) under its file name, and
// the command line of its check: --game, its options, the file.
inline std::vector<std::string> PlaceProgram(const Case& c, const std::filesystem::path& dir) {
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::ofstream(dir / c.file_name, std::ios::binary)
      .write(reinterpret_cast<const char*>(c.bytes.data()),
             static_cast<std::streamsize>(c.bytes.size()));
  std::vector<std::string> args = {"--game"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  args.push_back(c.file_name);
  return args;
}

inline std::vector<Verdict> BuildBVerdicts() {
  return {{"season_year_a", "does-not-fit", 0, "not_in_file"},
          {"season_year_b", "fits", 2012, "years_agree"},
          {"char_tables", "fits", 0, "tables_in_image"},
          {"reserve_names", "cannot-tell", 0, "sites_in_code"}};
}

inline std::vector<Verdict> Every(const std::string& verdict, const std::string& reason) {
  return {{"season_year_a", verdict, 0, reason},
          {"season_year_b", verdict, 0, reason},
          {"char_tables", verdict, 0, reason},
          {"reserve_names", verdict, 0, reason}};
}

inline std::vector<Case> Cases() {
  const auto b = Bytes(GameBuildB(2012));
  return {
      {"build_b", "Colvane.exe", b, {}, 0, BuildBVerdicts()},
      {"build_b_made_for_1999",
       "Colvane.exe",
       Bytes(GameBuildB(1999)),
       {},
       0,
       {{"season_year_a", "does-not-fit", 0, "not_in_file"},
        {"season_year_b", "fits", 1999, "years_agree"},
        {"char_tables", "fits", 0, "tables_in_image"},
        {"reserve_names", "cannot-tell", 0, "sites_in_code"}}},
      // The last year the verdict takes for one, and the first.
      {"build_b_made_for_2200",
       "Colvane.exe",
       Bytes(GameBuildB(2200)),
       {},
       0,
       {{"season_year_a", "does-not-fit", 0, "not_in_file"},
        {"season_year_b", "fits", 2200, "years_agree"},
        {"char_tables", "fits", 0, "tables_in_image"},
        {"reserve_names", "cannot-tell", 0, "sites_in_code"}}},
      {"build_a_made_for_1900",
       "Colvane.exe",
       Bytes(GameBuildA(1900)),
       {},
       0,
       {{"season_year_a", "fits", 1900, "years_agree"},
        {"season_year_b", "does-not-fit", 0, "not_in_file"},
        {"char_tables", "does-not-fit", 0, "outside_image"},
        {"reserve_names", "does-not-fit", 0, "not_in_file"}}},
      {"build_b_one_place_changed",
       "Colvane.exe",
       Bytes(Changed(GameBuildB(2012), 0x830D6D, 2022)),
       {},
       0,
       {{"season_year_a", "does-not-fit", 0, "not_in_file"},
        {"season_year_b", "does-not-fit", 0, "years_disagree"},
        {"char_tables", "fits", 0, "tables_in_image"},
        {"reserve_names", "cannot-tell", 0, "sites_in_code"}}},
      {"build_a",
       "Colvane.exe",
       Bytes(GameBuildA(2012)),
       {},
       0,
       {{"season_year_a", "fits", 2012, "years_agree"},
        {"season_year_b", "does-not-fit", 0, "not_in_file"},
        {"char_tables", "does-not-fit", 0, "outside_image"},
        {"reserve_names", "does-not-fit", 0, "not_in_file"}}},
      {"build_a_not_a_year",
       "Colvane.exe",
       Bytes(GameBuildA(-5)),
       {},
       0,
       {{"season_year_a", "does-not-fit", 0, "no_season_year"},
        {"season_year_b", "does-not-fit", 0, "not_in_file"},
        {"char_tables", "does-not-fit", 0, "outside_image"},
        {"reserve_names", "does-not-fit", 0, "not_in_file"}}},
      // Build B's image ends at 0x24D0000 (its .data page, 0x24CF000, is its
      // last): a table there is just outside it.
      {"build_b_table_at_the_image_end",
       "Colvane.exe",
       Bytes(Changed(GameBuildB(2012), 0x117752D, 0x24D0000)),
       {},
       0,
       {{"season_year_a", "does-not-fit", 0, "not_in_file"},
        {"season_year_b", "fits", 2012, "years_agree"},
        {"char_tables", "does-not-fit", 0, "no_address"},
        {"reserve_names", "cannot-tell", 0, "sites_in_code"}}},
      // The reserve-name routine's page holds data: the jump would go there.
      {"build_b_reserve_routine_in_data",
       "Colvane.exe",
       Bytes(DataAt(GameBuildB(2012), 0xEDBED0)),
       {},
       0,
       {{"season_year_a", "does-not-fit", 0, "not_in_file"},
        {"season_year_b", "fits", 2012, "years_agree"},
        {"char_tables", "fits", 0, "tables_in_image"},
        {"reserve_names", "does-not-fit", 0, "not_code"}}},
      {"wrong_build",
       "Colvane.exe",
       Bytes(WrongBuild()),
       {},
       0,
       {{"season_year_a", "does-not-fit", 0, "no_season_year"},
        {"season_year_b", "does-not-fit", 0, "years_disagree"},
        {"char_tables", "does-not-fit", 0, "no_address"},
        {"reserve_names", "cannot-tell", 0, "sites_in_code"}}},
      {"movable",
       "Colvane.exe",
       Bytes(Movable(GameBuildB(2012), true, true)),
       {},
       0,
       Every("does-not-fit", "movable")},
      {"dynamic_base_without_relocations",
       "Colvane.exe",
       Bytes(Movable(GameBuildB(2012), true, false)),
       {},
       0,
       BuildBVerdicts()},
      {"relocations_without_dynamic_base",
       "Colvane.exe",
       Bytes(Movable(GameBuildB(2012), false, true)),
       {},
       0,
       BuildBVerdicts()},
      {"other_base",
       "Colvane.exe",
       Bytes(Based(GameBuildB(2012), 0x10000000)),
       {},
       0,
       Every("does-not-fit", "other_base")},
      {"editor_13",
       "EdColvane13.exe",
       Bytes(Editor13(2012)),
       {},
       0,
       {{"season_year_a", "fits", 2012, "years_agree"},
        {"reserve_names", "cannot-tell", 0, "sites_in_code"}}},
      {"editor_other_build",
       "EdColvane14.exe",
       Bytes(Editor13(2012)),
       {},
       0,
       {{"season_year_a", "fits", 2012, "years_agree"},
        {"reserve_names", "does-not-fit", 0, "not_in_file"}}},
      {"editor_one_place_changed",
       "edcolvane13.exe",
       Bytes(Changed(Editor13(2012), 0x44ECBF, 2012 - 100)),
       {},
       0,
       {{"season_year_a", "does-not-fit", 0, "years_disagree"},
        {"reserve_names", "cannot-tell", 0, "sites_in_code"}}},
      {"other_name", "Launcher.exe", b, {}, 0, {}},
      {"other_name_as_game", "Launcher.exe", b, {"--as", "game"}, 0, BuildBVerdicts()},
      {"game_as_editor",
       "Colvane.exe",
       b,
       {"--as", "editor"},
       0,
       {{"season_year_a", "does-not-fit", 0, "not_in_file"},
        {"reserve_names", "does-not-fit", 0, "not_in_file"}}},
      {"sixty_four_bit",
       "Colvane.exe",
       SixtyFourBit(),
       {},
       2,
       {},
       "a 64-bit program (PE32+), not a 32-bit one"},
      {"truncated_headers", "Colvane.exe", Truncated(), {}, 2, {}, "not a Windows program: "},
      {"no_pe_signature",
       "Colvane.exe",
       NoSignature(),
       {},
       2,
       {},
       "not a Windows program: no PE signature"},
      {"empty_file", "Colvane.exe", {}, {}, 2, {}, "the file is empty (0 bytes), not a program"},
      // Bytes of the file in the reader's words are shown as text: JSON stays
      // UTF-8, the console shows what is there.
      {"section_name_not_text",
       "Colvane.exe",
       SectionNameNotText(),
       {},
       2,
       {},
       "not a Windows program: section \\xFF\\xFE lies outside the image"},
  };
}

// Checks datcheck's --json output and exit status against the case.
inline void ExpectReport(const Case& c, int status, const std::string& json_text) {
  EXPECT_EQ(status, c.exit_status);
  test_support::Json json;
  ASSERT_TRUE(test_support::ParseJson(json_text, &json)) << json_text;
  EXPECT_EQ(json["exit"].number, c.exit_status);
  EXPECT_EQ(json["error"].type == test_support::Json::Type::kNull, c.exit_status == 0);
  EXPECT_TRUE(json["error"].string.starts_with(c.error)) << json["error"].string;
  const auto& plugins = json["plugins"].items;
  ASSERT_EQ(plugins.size(), c.verdicts.size()) << json_text;
  for (std::size_t i = 0; i < plugins.size(); ++i) {
    const Verdict& v = c.verdicts[i];
    SCOPED_TRACE(v.plugin);
    EXPECT_EQ(plugins[i]["plugin"].string, v.plugin);
    EXPECT_EQ(plugins[i]["verdict"].string, v.verdict);
    EXPECT_EQ(plugins[i]["reason_code"].string, v.reason_code) << plugins[i]["reason"].string;
    EXPECT_EQ(plugins[i].Has("base_year"), v.base_year != 0);
    if (v.base_year != 0) {
      EXPECT_EQ(plugins[i]["base_year"].number, v.base_year);
    }
  }
}

}  // namespace game_programs
