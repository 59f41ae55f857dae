// Synthetic images that the PE reader's tests (tests/pe) and the loader's
// (tests/hostsim) both read: a program, a relocatable DLL, a 64-bit program,
// the program's headers damaged in every way a hostile file can, and an
// image whose sections take their mapped extent two ways.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "common/little_endian.h"
#include "pe/pe_image.h"
#include "support/pe_writer.h"

namespace test_support {

// n bytes counting up from first.
inline std::vector<std::uint8_t> Filled(std::size_t n, std::uint8_t first) {
  std::vector<std::uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
  return bytes;
}

// A program: .text (16 bytes) and .data (8 bytes), no relocations. The
// writer puts the section table at 0x138, the headers in 0x200 bytes, .text
// at 0x1000 (file 0x200), .data at 0x2000 (file 0x400): 0x600 bytes, image
// 0x3000.
inline PeSpec Program() {
  PeSpec recipe;
  recipe.entry_rva = 0x1000;
  recipe.sections = {{".text", 0, 0, Filled(16, 0x10), kPeCode},
                     {".data", 0, 0, Filled(8, 0x80), kPeData}};
  return recipe;
}

// A DLL that may move: a pointer at .data+0 to .text, relocated.
inline PeSpec RelocatableDll() {
  PeSpec recipe;
  recipe.dll = true;
  recipe.image_base = 0x10000000;
  recipe.dll_characteristics = pe::kDllDynamicBase;
  recipe.sections = {{".text", 0, 0, Filled(32, 0), kPeCode},
                     {".data", 0, 0, {0x00, 0x10, 0x00, 0x10}, kPeData}};
  recipe.relocations = {0x2000};
  return recipe;
}

inline PeSpec Wide() {
  PeSpec recipe;
  recipe.machine = pe::kMachineAmd64;
  recipe.pe32_plus = true;
  recipe.image_base = 0x140000000;
  recipe.dll_characteristics = pe::kDllDynamicBase;
  recipe.entry_rva = 0x1000;
  recipe.sections = {{".text", 0, 0, Filled(16, 0), kPeCode}};
  return recipe;
}

// One defect of a hostile file and what the reader says of it.
struct HeaderDamage {
  const char* what;
  std::function<void(std::vector<std::uint8_t>&)> damage;
  const char* message;
};

// Each defect of Program()'s file (good, 0x600 bytes) that the reader
// refuses.
inline std::vector<HeaderDamage> DamagedHeaders(const PeFile& good) {
  const std::size_t fh = good.nt_headers + 4, oh = good.optional_header, text = good.section_table,
                    data = good.section_table + 40;
  using Bytes = std::vector<std::uint8_t>;
  const auto put16 = [](Bytes& b, std::size_t at, std::uint16_t v) {
    common::StoreLe16(&b[at], v);
  };
  const auto put32 = [](Bytes& b, std::size_t at, std::uint32_t v) {
    common::StoreLe32(&b[at], v);
  };
  return {
      {"empty", [](Bytes& b) { b.clear(); }, "no MZ header"},
      {"only the DOS header", [](Bytes& b) { b.resize(0x40); }, "truncated image: PE signature"},
      {"e_lfanew past the end", [=](Bytes& b) { put32(b, 0x3C, 0xFFFFFFF0); },
       "truncated image: PE signature"},
      {"no PE signature", [](Bytes& b) { b[0x40] = 'X'; }, "no PE signature"},
      {"cut in the file header", [](Bytes& b) { b.resize(0x50); }, "truncated image: file header"},
      {"cut in the optional header", [](Bytes& b) { b.resize(0x100); },
       "truncated optional header"},
      {"cut in the section table", [](Bytes& b) { b.resize(0x150); }, "truncated section table"},
      {"cut in the headers", [](Bytes& b) { b.resize(0x1C0); }, "truncated headers"},
      {"cut in the last section's data", [](Bytes& b) { b.resize(0x500); },
       "section .data: its data (0x200 bytes at 0x400) runs past the end of the file (0x500 "
       "bytes)"},
      {"raw size past the end", [=](Bytes& b) { put32(b, text + 16, 0xFFFFFE00); },
       "section .text: its data (0xFFFFFE00 bytes at 0x200) runs past the end"},
      {"raw offset past the end", [=](Bytes& b) { put32(b, text + 20, 0xFFFFFFF0); },
       "runs past the end of the file"},
      {"virtual size past the image", [=](Bytes& b) { put32(b, text + 8, 0xFFFFF000); },
       "section .text lies outside the image"},
      {"address past the image", [=](Bytes& b) { put32(b, data + 12, 0x7FFFF000); },
       "section .data lies outside the image"},
      {"overlapping sections", [=](Bytes& b) { put32(b, data + 12, 0x1008); },
       "sections .text and .data overlap"},
      {"a section over the headers", [=](Bytes& b) { put32(b, text + 12, 0x100); },
       "section .text overlaps the headers"},
      {"absurd section count", [=](Bytes& b) { put16(b, fh + 2, 0xFFFF); },
       "implausibly many sections: 65535"},
      {"SizeOfImage 0", [=](Bytes& b) { put32(b, oh + 56, 0); }, "implausible SizeOfImage 0x0"},
      {"SizeOfImage 4 GiB", [=](Bytes& b) { put32(b, oh + 56, 0xFFFFFFFF); },
       "implausible SizeOfImage 0xFFFFFFFF"},
      {"headers larger than the image", [=](Bytes& b) { put32(b, oh + 60, 0x10000); },
       "headers larger than the image"},
      {"SectionAlignment 0", [=](Bytes& b) { put32(b, oh + 32, 0); }, "not a power of two"},
      {"FileAlignment 0x300", [=](Bytes& b) { put32(b, oh + 36, 0x300); }, "not a power of two"},
      {"optional header too small", [=](Bytes& b) { put16(b, fh + 16, 64); },
       "optional header too small"},
      {"directories past the optional header", [=](Bytes& b) { put16(b, fh + 16, 100); },
       "data directories exceed the optional header"},
      {"magic of neither kind", [=](Bytes& b) { put16(b, oh, 0x107); },
       "neither PE32 (0x10B) nor PE32+ (0x20B): 0x107"},
      {"entry point past the image", [=](Bytes& b) { put32(b, oh + 16, 0x5000); },
       "entry point 0x5000 lies outside the image"},
  };
}

// The one rule for "the section at an RVA", the one Windows maps by:
// VirtualSize, or SizeOfRawData when VirtualSize is 0; raw data past
// VirtualSize is not part of the section. .a holds 0x1000 bytes of 0xAA of
// which the first 0x10 are mapped; .b, VirtualSize 0, maps its raw 0x200
// bytes of 0xBB.
inline PeFile MappedExtents() {
  PeSpec recipe;
  recipe.entry_rva = 0x1000;
  recipe.sections = {{".a", 0x1000, 0x10, std::vector<std::uint8_t>(0x1000, 0xAA), kPeCode},
                     {".b", 0x3000, 0, std::vector<std::uint8_t>(0x200, 0xBB), kPeData}};
  PeFile file = WritePe(recipe);
  common::StoreLe32(&file.bytes[file.section_table + 40 + 8], 0);  // .b's VirtualSize
  return file;
}

// The section MappedExtents() holds at each RVA (nullptr: none).
struct SectionAtCase {
  std::uint32_t rva;
  const char* section;
};
inline constexpr SectionAtCase kMappedExtentCases[] = {
    {0x0FFF, nullptr}, {0x1000, ".a"}, {0x100F, ".a"}, {0x1010, nullptr},
    {0x1FFF, nullptr}, {0x3000, ".b"}, {0x31FF, ".b"}, {0x3200, nullptr},
};

}  // namespace test_support
