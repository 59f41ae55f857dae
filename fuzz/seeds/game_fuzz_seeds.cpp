// Writes the seed corpus of datcheck --game's fuzz target
// (fuzz/datcheck_game_fuzz): the programs of tests/datcheck/game_programs.h,
// each made small (a 0x200-byte section at every place a plug-in writes, in
// place of whole pages), after the byte that names the file (0: Colvane.exe,
// 1: EdColvane13.exe; 8: with plugins/season.dat beside it). Regenerate with
//   build/native/fuzz/seeds/game_fuzz_seeds fuzz/corpus/datcheck_game
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "datcheck/game_programs.h"
#include "support/oracle.h"
#include "support/pe_writer.h"

namespace {

constexpr std::uint32_t kBlock = 0x200;

// shape's placements in sections of whole blocks, adjacent blocks merged;
// the zero fill char_tables clears lies in a section of its own.
std::vector<std::uint8_t> Small(const game_programs::Shape& shape) {
  std::map<std::uint32_t, std::vector<std::uint8_t>> blocks;
  auto place = [&](std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
    for (std::uint32_t a = address & ~(kBlock - 1); a < address + bytes.size(); a += kBlock)
      blocks.emplace(a, std::vector<std::uint8_t>(kBlock, 0xCC));
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const std::uint32_t at = address + static_cast<std::uint32_t>(i);
      blocks[at & ~(kBlock - 1)][at & (kBlock - 1)] = bytes[i];
    }
  };
  for (const game_programs::Placed& p : shape.code) place(p.address, p.bytes);
  test_support::PeSpec recipe;
  recipe.image_base = shape.image_base;
  recipe.dll_characteristics = shape.dll_characteristics;
  recipe.relocations = shape.relocations;
  if (shape.char_data) {
    const oracle::ByteRange held = oracle::kCharClearedRanges[1];
    place(held.first, std::vector<std::uint8_t>(held.end - held.first, 0x5A));
  }
  for (auto it = blocks.begin(); it != blocks.end();) {
    const std::uint32_t first = it->first;
    std::vector<std::uint8_t> data;
    for (std::uint32_t next = first; it != blocks.end() && it->first == next; ++it, next += kBlock)
      data.insert(data.end(), it->second.begin(), it->second.end());
    recipe.sections.push_back({".t" + std::to_string(recipe.sections.size()),
                               first - static_cast<std::uint32_t>(shape.image_base), 0, data,
                               test_support::kPeCode});
  }
  if (shape.char_data)
    recipe.sections.push_back({".bss", game_programs::kZeroFillDataPage - 0x400000, 0x1000,
                               std::vector<std::uint8_t>(0x10, 0x11), test_support::kPeData});
  std::sort(recipe.sections.begin(), recipe.sections.end(),
            [](const auto& a, const auto& b) { return a.rva < b.rva; });
  recipe.entry_rva = recipe.sections.front().rva;
  return test_support::WritePe(recipe).bytes;
}

void Save(const std::filesystem::path& dir, const std::string& name, std::uint8_t naming,
          const std::vector<std::uint8_t>& file) {
  std::ofstream out(dir / name, std::ios::binary);
  out.put(static_cast<char>(naming));
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: game_fuzz_seeds DIR\n");
    return 2;
  }
  namespace gp = game_programs;
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  Save(dir, "build_b", 8, Small(gp::GameBuildB(2012)));
  Save(dir, "build_a", 0, Small(gp::GameBuildA(2012)));
  Save(dir, "editor_13", 1, Small(gp::Editor13(2012)));
  Save(dir, "wrong_build", 0, Small(gp::WrongBuild()));
  Save(dir, "movable", 0, Small(gp::Movable(gp::GameBuildB(2012), true, true)));
  Save(dir, "sixty_four_bit", 0, gp::SixtyFourBit());
  Save(dir, "section_name_not_text", 0, gp::SectionNameNotText());
  Save(dir, "empty", 0, {});
  return 0;
}
