// A writer of small PE images for tests, so that a test makes the
// executable it needs (a program shaped like the game, a relocatable DLL, a
// 64-bit image) instead of committing binaries. Laid out as a linker lays
// them out: file alignment 0x200, section alignment 0x1000, sections in
// address order; the offsets of the headers come back so that tests can
// damage fields afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

// Section characteristics for the usual kinds.
inline constexpr std::uint32_t kPeCode = 0x60000020;      // code, execute, read
inline constexpr std::uint32_t kPeData = 0xC0000040;      // initialized data, read, write
inline constexpr std::uint32_t kPeReadOnly = 0x40000040;  // initialized data, read

struct PeSectionSpec {
  std::string name;                // up to 8 bytes
  std::uint32_t rva = 0;           // 0: the next page after the section before
  std::uint32_t virtual_size = 0;  // 0: the size of data
  std::vector<std::uint8_t> data;  // the raw bytes; the file holds them padded to 0x200
  std::uint32_t characteristics = kPeCode;
};

struct PeSpec {
  std::uint16_t machine = 0x14C;  // i386
  bool pe32_plus = false;         // a 64-bit optional header
  bool dll = false;
  std::uint64_t image_base = 0x400000;
  std::uint16_t dll_characteristics = 0;  // 0x40: dynamic base
  std::uint32_t entry_rva = 0;
  std::vector<PeSectionSpec> sections;
  // RVAs of 32-bit addresses the loader must relocate: a .reloc section
  // after the others and the base relocation directory pointing at it.
  std::vector<std::uint32_t> relocations;
  // The section the resource directory names (an index into sections); -1:
  // none.
  int resource_section = -1;
};

struct PeFile {
  std::vector<std::uint8_t> bytes;
  std::size_t nt_headers = 0;       // the "PE\0\0" signature
  std::size_t optional_header = 0;  // its magic
  std::size_t section_table = 0;    // the first 40-byte section header
  std::uint32_t size_of_image = 0;
};

PeFile WritePe(const PeSpec& recipe);

// A version resource as the resource compiler lays one out.
struct VersionFields {
  std::uint16_t file_version[4] = {1, 0, 0, 0};              // VS_FIXEDFILEINFO, major to build
  std::vector<std::pair<std::string, std::string>> strings;  // one StringFileInfo table
};

// The bytes of a resource section at rva holding one RT_VERSION resource
// (name 1, language 0x409): VS_VERSION_INFO with the VS_FIXEDFILEINFO,
// its strings in the table "040904B0" and a VarFileInfo. The offsets of the
// parts come back so that tests can damage them.
struct VersionSection {
  std::vector<std::uint8_t> bytes;
  std::size_t data_entry = 0;  // the resource data entry (RVA, size)
  std::size_t version = 0;     // VS_VERSION_INFO
  std::size_t fixed = 0;       // VS_FIXEDFILEINFO
  std::size_t strings = 0;     // the StringFileInfo block
};
VersionSection WriteVersionSection(std::uint32_t rva, const VersionFields& fields);

}  // namespace test_support
