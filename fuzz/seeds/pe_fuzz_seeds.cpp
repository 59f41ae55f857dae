// Writes the seed corpus of the PE reader's fuzz target (fuzz/pe_image_fuzz):
// small synthetic images made with the PE writer, each under the fuzzer's
// 8 KiB input limit. Regenerate with
//   build/native/fuzz/seeds/pe_fuzz_seeds fuzz/corpus/pe_image
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/little_endian.h"
#include "support/pe_writer.h"

namespace {

using test_support::PeFile;
using test_support::PeSpec;
using test_support::WritePe;

void Save(const std::filesystem::path& dir, const std::string& name, const PeFile& file) {
  std::ofstream(dir / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.bytes.data()),
             static_cast<std::streamsize>(file.bytes.size()));
}

// An import descriptor for KERNEL32.dll!VirtualProtect and an ordinal, its
// lookup table, IAT and names, for a section at rva.
std::vector<std::uint8_t> ImportTable(std::uint32_t rva) {
  std::vector<std::uint8_t> b(0x100, 0);
  auto put = [&](std::size_t at, std::uint32_t v) { common::StoreLe32(&b[at], v); };
  put(0x00, rva + 0x40);  // lookup table
  put(0x0C, rva + 0x80);  // DLL name
  put(0x10, rva + 0x60);  // IAT
  for (std::size_t table : {0x40u, 0x60u}) {
    put(table, rva + 0x90);      // by name: hint + name
    put(table + 4, 0x80000007);  // by ordinal 7
  }
  const char dll[] = "KERNEL32.dll";
  std::copy(dll, dll + sizeof dll, b.begin() + 0x80);
  const char name[] = "\0\0VirtualProtect";
  std::copy(name, name + sizeof name, b.begin() + 0x90);
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pe_fuzz_seeds DIR\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);

  PeSpec program;
  program.entry_rva = 0x1000;
  program.sections = {{".text", 0, 0, {0x55, 0x8B, 0xEC, 0xC3}, test_support::kPeCode},
                      {".data", 0, 0x2000, {0xDC, 0x07, 0x00, 0x00}, test_support::kPeData},
                      {".rdata", 0, 0, {'h', 'i', 0}, test_support::kPeReadOnly}};
  Save(dir, "program.exe", WritePe(program));

  PeSpec dll;
  dll.dll = true;
  dll.image_base = 0x10000000;
  dll.dll_characteristics = 0x40;
  dll.sections = {
      {".text", 0, 0, {0xB8, 0x00, 0x20, 0x00, 0x10, 0xC3}, test_support::kPeCode},
      {".data", 0, 0, {0x00, 0x10, 0x00, 0x10, 0x04, 0x20, 0x00, 0x10}, test_support::kPeData},
      {".idata", 0x3000, 0, ImportTable(0x3000), test_support::kPeData}};
  dll.relocations = {0x1001, 0x2000, 0x2004};
  PeFile with_imports = WritePe(dll);
  common::StoreLe32(&with_imports.bytes[with_imports.optional_header + 96 + 8], 0x3000);
  common::StoreLe32(&with_imports.bytes[with_imports.optional_header + 100 + 8], 0x14);
  Save(dir, "dll_imports_relocations.dll", with_imports);

  PeSpec wide;
  wide.machine = 0x8664;
  wide.pe32_plus = true;
  wide.image_base = 0x140000000;
  wide.entry_rva = 0x1000;
  wide.sections = {{".text", 0, 0, {0xC3}, test_support::kPeCode}};
  Save(dir, "pe32plus.exe", WritePe(wide));

  // A program shaped like the game's code pages, far apart.
  PeSpec far_apart;
  far_apart.sections = {{".text", 0x42A000, 0xD000, {0xE0, 0x07, 0, 0}, test_support::kPeCode},
                        {".code", 0xA5F000, 0x1000, {0xDE, 0x07, 0, 0}, test_support::kPeCode}};
  Save(dir, "far_apart.exe", WritePe(far_apart));

  // A DLL with a version resource as the shipped ones carry.
  test_support::VersionFields version;
  version.strings = {{"FileVersion", "1.0.0"},
                     {"InternalName", "reserve_names"},
                     {"ProductName", "Colvane plug-ins"}};
  PeSpec versioned;
  versioned.dll = true;
  versioned.image_base = 0x10000000;
  versioned.sections = {
      {".text", 0, 0, {0xC3}, test_support::kPeCode},
      {".rsrc", 0x2000, 0, test_support::WriteVersionSection(0x2000, version).bytes,
       test_support::kPeReadOnly}};
  versioned.resource_section = 1;
  Save(dir, "dll_version.dll", WritePe(versioned));
  return 0;
}
