// The PE reader (pe_lib) on real MinGW images, and on synthetic ones from
// the PE writer: whole, 64-bit, with version resources, and damaged in every
// way a hostile file can be. It reads; laying images out is hostsim's.
#include "pe/pe_image.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "common/little_endian.h"
#include "support/pe_samples.h"
#include "support/pe_writer.h"

namespace {

using test_support::Filled;
using test_support::PeSpec;
using test_support::Program;
using test_support::RelocatableDll;
using test_support::Wide;
using test_support::WritePe;
using ::testing::HasSubstr;

std::filesystem::path Fixture(const std::string& name) {
  return std::filesystem::path(HOSTSIM_FIXTURE_DIR) / name;
}

std::vector<std::uint8_t> FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
}

void PutU16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
  common::StoreLe16(&b[at], v);
}
void PutU32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  common::StoreLe32(&b[at], v);
}

std::vector<std::string> Describe(const std::vector<pe::Section>& sections) {
  std::vector<std::string> out;
  for (const pe::Section& s : sections) {
    char text[128];
    std::snprintf(text, sizeof text, "%s va %X size %X raw %X+%X ch %08X", s.name.c_str(),
                  s.virtual_address, s.virtual_size, s.raw_offset, s.raw_size, s.characteristics);
    out.push_back(text);
  }
  return out;
}

TEST(PeHeaders, SayWhatAnImageIs) {
  const struct {
    const char* what;
    PeSpec recipe;
    std::uint16_t machine, magic;
    std::uint64_t image_base;
    bool dll, dynamic_base, relocations;
    std::uint32_t entry, size_of_image;
    std::vector<std::string> sections;
  } cases[] = {
      {"a program",
       Program(),
       0x14C,
       0x10B,
       0x400000,
       false,
       false,
       false,
       0x1000,
       0x3000,
       {".text va 1000 size 10 raw 200+200 ch 60000020",
        ".data va 2000 size 8 raw 400+200 ch C0000040"}},
      {"a relocatable DLL",
       RelocatableDll(),
       0x14C,
       0x10B,
       0x10000000,
       true,
       true,
       true,
       0,
       0x4000,
       {".text va 1000 size 20 raw 200+200 ch 60000020",
        ".data va 2000 size 4 raw 400+200 ch C0000040",
        ".reloc va 3000 size C raw 600+200 ch 42000040"}},
      {"a 64-bit program",
       Wide(),
       0x8664,
       0x20B,
       0x140000000,
       false,
       true,
       false,
       0x1000,
       0x2000,
       {".text va 1000 size 10 raw 200+200 ch 60000020"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const pe::Headers h = pe::ReadHeaders(WritePe(c.recipe).bytes);
    EXPECT_EQ(h.machine, c.machine);
    EXPECT_EQ(h.magic, c.magic);
    EXPECT_EQ(h.image_base, c.image_base);
    EXPECT_EQ(h.IsDll(), c.dll);
    EXPECT_EQ(h.DynamicBase(), c.dynamic_base);
    EXPECT_EQ(h.HasRelocations(), c.relocations);
    EXPECT_EQ(h.entry_rva, c.entry);
    EXPECT_EQ(h.size_of_image, c.size_of_image);
    EXPECT_EQ(h.size_of_headers, 0x200u);
    EXPECT_EQ(h.directories.size(), 16u);
    EXPECT_EQ(Describe(h.sections), c.sections);
  }
  // Relocations the header says are stripped do not count.
  test_support::PeFile stripped = WritePe(RelocatableDll());
  stripped.bytes[stripped.nt_headers + 22] |= 0x01;  // IMAGE_FILE_RELOCS_STRIPPED
  EXPECT_FALSE(pe::ReadHeaders(stripped.bytes).HasRelocations());
}

// Only bytes the file holds for a section: not the headers, not the zero
// fill past a section's raw data, not a gap, nothing outside the image.
TEST(PeHeaders, ReadVirtualGivesWhatTheFileHoldsAndNothingElse) {
  PeSpec adjacent;
  adjacent.sections = {
      {".a", 0, 0, std::vector<std::uint8_t>(0x1000, 0xAA), test_support::kPeCode},
      {".b", 0, 0, std::vector<std::uint8_t>(0x1000, 0xBB), test_support::kPeData}};
  const std::vector<std::uint8_t> program = WritePe(Program()).bytes;
  const std::vector<std::uint8_t> both = WritePe(adjacent).bytes;
  const struct {
    const char* what;
    const std::vector<std::uint8_t>* file;
    std::uint64_t va;
    std::size_t length;
    std::optional<std::vector<std::uint8_t>> bytes;
  } cases[] = {
      {".text whole", &program, 0x401000, 16, Filled(16, 0x10)},
      {".text last byte", &program, 0x40100F, 1, std::vector<std::uint8_t>{0x1F}},
      {".data", &program, 0x402002, 2, std::vector<std::uint8_t>{0x82, 0x83}},
      {"past .text's size, in its file padding", &program, 0x401010, 1, std::nullopt},
      {"across the end of .text", &program, 0x40100E, 4, std::nullopt},
      {"the headers", &program, 0x400000, 2, std::nullopt},
      {"the gap after .text", &program, 0x401800, 1, std::nullopt},
      {"below the image", &program, 0x3FFFFF, 1, std::nullopt},
      {"past the image", &program, 0x403000, 1, std::nullopt},
      {"far past the image", &program, 0xFFFFFFFFFFFFFFF0ull, 4, std::nullopt},
      {"across two sections", &both, 0x401FFE, 4,
       std::vector<std::uint8_t>{0xAA, 0xAA, 0xBB, 0xBB}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> out(c.length);
    const bool ok = pe::ReadVirtual(*c.file, pe::ReadHeaders(*c.file), c.va, out);
    EXPECT_EQ(ok, c.bytes.has_value());
    if (ok && c.bytes) {
      EXPECT_EQ(out, *c.bytes);
    }
  }
}

// Each defect of a hostile file refused with a message that names it; the
// reader gets an exact-size copy, so under AddressSanitizer any read past
// the file would show.
TEST(PeHeaders, RefuseDamagedAndHostileFiles) {
  const test_support::PeFile good = WritePe(Program());
  ASSERT_EQ(good.bytes.size(), 0x600u);
  using Bytes = std::vector<std::uint8_t>;
  for (const test_support::HeaderDamage& c : test_support::DamagedHeaders(good)) {
    SCOPED_TRACE(c.what);
    Bytes bytes = good.bytes;
    c.damage(bytes);
    try {
      pe::ReadHeaders(bytes);
      ADD_FAILURE() << "accepted";
    } catch (const pe::PeError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
  }
  // More directories than there are is read as the sixteen there are.
  Bytes many = good.bytes;
  PutU32(many, good.optional_header + 92, 0xFFFFFFFF);
  EXPECT_EQ(pe::ReadHeaders(many).directories.size(), 16u);
}

// ---- Version resources -----------------------------------------------------

// The version resource each shipped DLL carries, as Explorer shows it; the
// fixture DLLs carry none.
TEST(PeVersion, TheShippedDllsSayWhatTheyAre) {
  for (const char* name : {"reserve_names", "season_year_a", "season_year_b", "char_tables"}) {
    SCOPED_TRACE(name);
    const std::vector<std::uint8_t> file =
        FileBytes(std::filesystem::path(PLUGIN_DLL_DIR) / (std::string(name) + ".dll"));
    const std::optional<pe::VersionInfo> info = pe::ReadVersionInfo(file, pe::ReadHeaders(file));
    ASSERT_TRUE(info.has_value());
    ASSERT_NE(info->Find("ProductName"), nullptr);
    EXPECT_EQ(*info->Find("ProductName"), "Colvane plug-ins");
    ASSERT_NE(info->Find("InternalName"), nullptr);
    EXPECT_EQ(*info->Find("InternalName"), name);
    EXPECT_EQ(*info->Find("OriginalFilename"), std::string(name) + ".dll");
    EXPECT_EQ(*info->Find("FileVersion"), PROJECT_VERSION);
    EXPECT_TRUE(info->fixed);
    EXPECT_EQ(std::to_string(info->file_version[0]) + "." + std::to_string(info->file_version[1]) +
                  "." + std::to_string(info->file_version[2]),
              PROJECT_VERSION);
    EXPECT_EQ(info->file_version[3], 0);
  }
  const std::vector<std::uint8_t> fixture = FileBytes(Fixture("hs_startup.dll"));
  EXPECT_EQ(pe::ReadVersionInfo(fixture, pe::ReadHeaders(fixture)), std::nullopt);
  const std::vector<std::uint8_t> program = WritePe(Program()).bytes;
  EXPECT_EQ(pe::ReadVersionInfo(program, pe::ReadHeaders(program)), std::nullopt);
}

// A DLL with .text at 0x1000 and its version resource in .rsrc at 0x2000.
struct VersionedDll {
  test_support::PeFile file;
  test_support::VersionSection rsrc;
  std::size_t rsrc_offset = 0;  // the section's first byte in the file
};

VersionedDll WithVersion(const test_support::VersionFields& fields) {
  VersionedDll dll;
  dll.rsrc = test_support::WriteVersionSection(0x2000, fields);
  PeSpec recipe;
  recipe.dll = true;
  recipe.image_base = 0x10000000;
  recipe.sections = {{".text", 0, 0, {0xC3}, test_support::kPeCode},
                     {".rsrc", 0x2000, 0, dll.rsrc.bytes, test_support::kPeReadOnly}};
  recipe.resource_section = 1;
  dll.file = WritePe(recipe);
  dll.rsrc_offset = common::LoadLe32(&dll.file.bytes[dll.file.section_table + 40 + 20]);
  return dll;
}

test_support::VersionFields Fields() {
  test_support::VersionFields fields;
  fields.file_version[0] = 2;
  fields.file_version[1] = 7;
  fields.file_version[2] = 13;
  fields.file_version[3] = 4;
  fields.strings = {
      {"ProductName", "Colvane plug-ins"}, {"InternalName", "reserve_names"}, {"Comments", ""}};
  return fields;
}

TEST(PeVersion, ReadsTheFixedVersionAndEveryString) {
  const VersionedDll dll = WithVersion(Fields());
  const auto info = pe::ReadVersionInfo(dll.file.bytes, pe::ReadHeaders(dll.file.bytes));
  ASSERT_TRUE(info.has_value());
  EXPECT_TRUE(info->fixed);
  EXPECT_THAT(info->file_version, ::testing::ElementsAre(2, 7, 13, 4));
  EXPECT_EQ(info->strings,
            (std::vector<std::pair<std::string, std::string>>{{"ProductName", "Colvane plug-ins"},
                                                              {"InternalName", "reserve_names"},
                                                              {"Comments", ""}}));
  EXPECT_EQ(info->Find("Missing"), nullptr);
}

// A damaged or hostile resource: refused with the defect named, or read
// without the part that is not there; never a read outside the file (an
// exact-size copy, for AddressSanitizer).
TEST(PeVersion, DamagedResourcesAreRefusedOrReadAsFarAsTheyGo) {
  const VersionedDll good = WithVersion(Fields());
  const std::size_t r = good.rsrc_offset, entry = r + good.rsrc.data_entry,
                    version = r + good.rsrc.version, fixed = r + good.rsrc.fixed,
                    strings = r + good.rsrc.strings;
  const std::size_t directory = good.file.optional_header + 96 + 8 * 2;
  using Bytes = std::vector<std::uint8_t>;
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
    const char* message;  // nullptr: read, as the check says
    std::function<void(const pe::VersionInfo&)> check;
  };
  const auto no_strings = [](const pe::VersionInfo& v) { EXPECT_TRUE(v.strings.empty()); };
  const Case cases[] = {
      {"the directory outside every section", [&](Bytes& b) { PutU32(b, directory, 0x8000); },
       "resource directory: 0x800C is not in the file", nullptr},
      {"entries past the section",
       [&](Bytes& b) {
         PutU16(b, r + 14, 0xFFFF);
         PutU32(b, r + 16, 17);  // the first is not RT_VERSION: the walk goes on
       },
       "is not in the file", nullptr},
      {"the type level pointing at data", [&](Bytes& b) { PutU32(b, r + 20, 0x48); },
       "a subdirectory where data is, or data where one is", nullptr},
      {"the language level pointing at a directory",
       [&](Bytes& b) { PutU32(b, r + 0x30 + 20, 0x80000000); },
       "a subdirectory where the version's data is", nullptr},
      {"a loop back to the root", [&](Bytes& b) { PutU32(b, r + 0x18 + 20, 0x80000000); },
       "a subdirectory where the version's data is", nullptr},
      {"the data outside the file", [&](Bytes& b) { PutU32(b, entry, 0x7000); },
       "are not in the file", nullptr},
      {"the data longer than the section", [&](Bytes& b) { PutU32(b, entry + 4, 0xFFFFFFFF); },
       "65536 bytes at 0x2058 are not in the file", nullptr},
      {"the data empty", [&](Bytes& b) { PutU32(b, entry + 4, 0); }, "truncated image", nullptr},
      {"the root longer than the data", [&](Bytes& b) { PutU16(b, version, 0xFFF0); },
       "does not fit in what holds it", nullptr},
      {"the root too short for its key", [&](Bytes& b) { PutU16(b, version, 12); },
       "a key without its end", nullptr},
      {"not VS_VERSION_INFO", [&](Bytes& b) { b[version + 6] = 'X'; }, "no VS_VERSION_INFO",
       nullptr},
      {"a block of length 0", [&](Bytes& b) { PutU16(b, strings, 0); },
       "does not fit in what holds it", nullptr},
      {"a child longer than its parent", [&](Bytes& b) { PutU16(b, strings, 0x7000); },
       "does not fit in what holds it", nullptr},
      // The root's first entry a type by name (they come before those by id);
      // RT_VERSION second, over the start of the next directory, whose
      // Characteristics and TimeDateStamp nothing reads.
      {"RT_VERSION after a named type",
       [&](Bytes& b) {
         PutU16(b, r + 12, 1);
         PutU32(b, r + 16, 0x80000050);
         PutU32(b, r + 0x18, 16);
         PutU32(b, r + 0x1C, 0x80000018);
       },
       nullptr,
       [](const pe::VersionInfo& v) {
         EXPECT_TRUE(v.fixed);
         EXPECT_EQ(v.strings.size(), 3u);
       }},
      {"no RT_VERSION", [&](Bytes& b) { PutU32(b, r + 16, 24); }, nullptr,
       [](const pe::VersionInfo&) { ADD_FAILURE() << "read a version from a manifest"; }},
      {"no fixed part", [&](Bytes& b) { PutU32(b, fixed, 0); }, nullptr,
       [](const pe::VersionInfo& v) {
         EXPECT_FALSE(v.fixed);
         EXPECT_EQ(v.strings.size(), 3u);
       }},
      {"a value length past the root", [&](Bytes& b) { PutU16(b, version + 2, 0xFFFF); }, nullptr,
       no_strings},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = good.file.bytes;
    c.damage(bytes);
    const pe::Headers h = pe::ReadHeaders(bytes);
    if (c.message == nullptr) {
      const auto info = pe::ReadVersionInfo(bytes, h);
      if (info) c.check(*info);
      EXPECT_EQ(info.has_value(), std::string(c.what) != "no RT_VERSION");
      continue;
    }
    try {
      pe::ReadVersionInfo(bytes, h);
      ADD_FAILURE() << "accepted";
    } catch (const pe::PeError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
  }
}

// One rule for "the section at an RVA", the one Windows maps by: VirtualSize,
// or SizeOfRawData when VirtualSize is 0; raw data past VirtualSize is not
// part of the section (hostsim's laid-out image takes the same extent).
TEST(PeSections, SectionAtTakesTheMappedExtent) {
  const test_support::PeFile file = test_support::MappedExtents();
  const pe::Headers h = pe::ReadHeaders(file.bytes);
  for (const auto& c : test_support::kMappedExtentCases) {
    SCOPED_TRACE(c.rva);
    const pe::Section* in_headers = h.SectionAt(c.rva);
    EXPECT_EQ(in_headers == nullptr ? "" : in_headers->name, c.section ? c.section : "");
  }
  EXPECT_EQ(pe::MappedSize(h.sections[0]), 0x10u);
  EXPECT_EQ(pe::MappedSize(h.sections[1]), 0x200u);
}

}  // namespace
