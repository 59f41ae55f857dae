// hostsim's reading of the images it loads (ParseImage, on the reader's
// checked headers): the imports, exports, base relocations and TLS of real
// MinGW images and of synthetic ones from the PE writer, whole, 64-bit,
// relocatable and damaged; the relocations applied; the image laid out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/little_endian.h"
#include "hostsim/image.h"
#include "pe/pe_image.h"
#include "support/pe_samples.h"
#include "support/pe_writer.h"
#include "test_support.h"

namespace {

using hostsim::Image;
using hostsim_test::Fixture;
using test_support::PeSpec;
using test_support::Program;
using test_support::RelocatableDll;
using test_support::Wide;
using test_support::WritePe;
using ::testing::HasSubstr;

bool Imports(const Image& image, const std::string& dll, const std::string& name) {
  return std::any_of(image.imports.begin(), image.imports.end(), [&](const auto& i) {
    return i.dll == dll && i.name == name && !i.by_ordinal;
  });
}

TEST(PeImage, ReadsSectionsImportsExportsRelocationsAndTls) {
  const Image image = hostsim::ReadImageFile(Fixture("hs_startup.dll"));
  EXPECT_TRUE(image.IsDll());
  EXPECT_EQ(image.machine, pe::kMachineI386);
  EXPECT_EQ(image.size_of_image % 0x1000, 0u);

  auto section = [&](const std::string& name) -> const pe::Section* {
    for (const auto& s : image.sections)
      if (s.name == name) return &s;
    return nullptr;
  };
  ASSERT_NE(section(".text"), nullptr);
  ASSERT_NE(section(".data"), nullptr);
  ASSERT_NE(section(".rdata"), nullptr);
  ASSERT_NE(section(".reloc"), nullptr);
  EXPECT_EQ(hostsim::SectionProtection(section(".text")->characteristics), 0x20u);
  EXPECT_EQ(hostsim::SectionProtection(section(".data")->characteristics), 0x04u);
  EXPECT_EQ(hostsim::SectionProtection(section(".rdata")->characteristics), 0x02u);

  EXPECT_TRUE(Imports(image, "KERNEL32.dll", "VirtualProtect"));
  EXPECT_TRUE(Imports(image, "KERNEL32.dll", "GetModuleFileNameW"));
  EXPECT_TRUE(Imports(image, "USER32.dll", "MessageBoxW"));
  EXPECT_TRUE(Imports(image, "msvcrt.dll", "fopen"));
  EXPECT_TRUE(Imports(image, "msvcrt.dll", "_iob"));

  const hostsim::Export* e = image.FindExport("order_log");
  ASSERT_NE(e, nullptr);
  ASSERT_NE(image.SectionAt(e->rva), nullptr);
  EXPECT_EQ(image.SectionAt(e->rva)->name, ".text");
  EXPECT_EQ(image.FindExport("no_such_export"), nullptr);

  ASSERT_FALSE(image.relocations.empty());
  for (const auto& r : image.relocations) EXPECT_EQ(r.type, pe::kRelocHighLow);

  // The run-time's two callbacks and the fixture's own, all in .text.
  ASSERT_TRUE(image.tls.has_value());
  EXPECT_NE(image.tls->index_rva, 0u);
  ASSERT_EQ(image.tls->callback_rvas.size(), 3u);
  for (std::uint32_t rva : image.tls->callback_rvas) {
    ASSERT_NE(image.SectionAt(rva), nullptr);
    EXPECT_EQ(image.SectionAt(rva)->name, ".text");
  }
}

TEST(PeImage, ReadsExportsAndImportsByOrdinal) {
  const Image exporter = hostsim::ReadImageFile(Fixture("hs_ordinals.dll"));
  ASSERT_EQ(exporter.exports.size(), 2u);
  for (const auto& e : exporter.exports) EXPECT_TRUE(e.name.empty());
  EXPECT_NE(exporter.FindExport(7u), nullptr);
  EXPECT_NE(exporter.FindExport(9u), nullptr);
  EXPECT_EQ(exporter.FindExport(8u), nullptr);

  const Image importer = hostsim::ReadImageFile(Fixture("hs_ordinal_user.dll"));
  std::vector<std::uint16_t> ordinals;
  for (const auto& i : importer.imports)
    if (i.dll == "hs_ordinals.dll") {
      EXPECT_TRUE(i.by_ordinal);
      ordinals.push_back(i.ordinal);
    }
  std::sort(ordinals.begin(), ordinals.end());
  EXPECT_EQ(ordinals, (std::vector<std::uint16_t>{7, 9}));
}

void PutU16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
  common::StoreLe16(&b[at], v);
}
void PutU32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  common::StoreLe32(&b[at], v);
}

// Where the fixture's file holds the byte at rva, by its section table (the
// file header's count and optional header's size lie before optional).
std::size_t FileOffset(const std::vector<std::uint8_t>& b, std::size_t optional,
                       std::uint32_t rva) {
  const std::size_t table = optional + common::LoadLe16(&b[optional - 4]);
  for (std::size_t i = 0; i < common::LoadLe16(&b[optional - 18]); ++i) {
    const std::uint8_t* header = &b[table + 40 * i];
    const std::uint32_t va = common::LoadLe32(header + 12);
    if (rva >= va && rva - va < common::LoadLe32(header + 8))
      return common::LoadLe32(header + 20) + (rva - va);
  }
  ADD_FAILURE() << "no section holds " << rva;
  return 0;
}

// The fixture's first import descriptor, and how many imports it names.
std::size_t FirstImport(const std::vector<std::uint8_t>& b, std::size_t optional,
                        std::size_t* count) {
  const std::size_t descriptor = FileOffset(b, optional, common::LoadLe32(&b[optional + 104]));
  const std::size_t lookup = FileOffset(b, optional, common::LoadLe32(&b[descriptor]));
  for (*count = 0; common::LoadLe32(&b[lookup + 4 * *count]) != 0;) ++*count;
  return descriptor;
}

// The address table of the first import placed to end end_past bytes past
// the image's end (negative: before it).
void PlaceImportAddressTable(std::vector<std::uint8_t>& b, std::size_t optional, int end_past) {
  std::size_t count = 0;
  const std::size_t descriptor = FirstImport(b, optional, &count);
  const std::uint32_t size_of_image = common::LoadLe32(&b[optional + 56]);
  common::StoreLe32(
      &b[descriptor + 16],
      static_cast<std::uint32_t>(size_of_image - 4 * count + static_cast<std::uint32_t>(end_past)));
}

TEST(PeImage, RejectsDamagedImages) {
  const std::vector<std::uint8_t> good = hostsim::ReadFileBytes(Fixture("hs_startup.dll"));
  ASSERT_GT(good.size(), 0x400u);
  std::uint32_t nt;
  std::memcpy(&nt, &good[0x3C], 4);
  const std::size_t optional = nt + 24;

  struct Case {
    const char* what;
    void (*damage)(std::vector<std::uint8_t>&, std::uint32_t nt, std::size_t optional);
    const char* message;
  };
  const Case cases[] = {
      {"empty", [](auto& b, auto, auto) { b.clear(); }, "no MZ header"},
      {"no MZ", [](auto& b, auto, auto) { b[0] = 'X'; }, "no MZ header"},
      {"e_lfanew past the end", [](auto& b, auto, auto) { PutU32(b, 0x3C, 0x7FFFFFF0); },
       "truncated image"},
      {"no PE signature", [](auto& b, auto nt, auto) { b[nt] = 'Q'; }, "no PE signature"},
      {"x64 machine", [](auto& b, auto nt, auto) { PutU16(b, nt + 4, 0x8664); }, "not i386"},
      {"PE32+", [](auto& b, auto, auto o) { PutU16(b, o, 0x20B); }, "PE32+"},
      {"no SizeOfImage", [](auto& b, auto, auto o) { PutU32(b, o + 56, 0); }, "SizeOfImage"},
      {"cut in the section table", [](auto& b, auto, auto o) { b.resize(o + 224 + 10); },
       "truncated section table"},
      // The first import's last slot half past the image's end.
      {"import address table past the image",
       [](auto& b, auto, auto o) { PlaceImportAddressTable(b, o, 2); },
       "import address table of KERNEL32.dll outside the image"},
      // The first named export's ordinal one past the last function.
      {"export name ordinal past the function table",
       [](auto& b, auto, auto o) {
         const std::size_t exports = FileOffset(b, o, common::LoadLe32(&b[o + 96]));
         const std::uint32_t functions = common::LoadLe32(&b[exports + 20]);
         ASSERT_GT(common::LoadLe32(&b[exports + 24]), 0u);  // names
         PutU16(b, FileOffset(b, o, common::LoadLe32(&b[exports + 36])),
                static_cast<std::uint16_t>(functions));
       },
       "export name points past the function table"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = good;
    c.damage(bytes, nt, optional);
    try {
      hostsim::ParseImage(bytes);
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const pe::PeError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message)) << c.what;
    }
  }
  // An import address table that ends exactly at the image's end is inside.
  std::vector<std::uint8_t> bytes = good;
  PlaceImportAddressTable(bytes, optional, 0);
  EXPECT_NO_THROW(hostsim::ParseImage(bytes));
}

TEST(PeImage, RelocationsAddTheDeltaAndRefuseUnknownTypes) {
  std::vector<std::uint8_t> mapped(16, 0);
  PutU32(mapped, 4, 0x61301000);
  PutU16(mapped, 10, 0x6130);
  const hostsim::Relocation relocations[] = {{4, pe::kRelocHighLow}, {10, pe::kRelocHigh}};
  hostsim::ApplyRelocations(mapped, relocations, 0x10000000u - 0x61300000u);
  std::uint32_t moved;
  std::memcpy(&moved, &mapped[4], 4);
  EXPECT_EQ(moved, 0x10001000u);
  std::uint16_t high;
  std::memcpy(&high, &mapped[10], 2);
  EXPECT_EQ(high, 0x1000u);

  const hostsim::Relocation dir64[] = {{0, 10}};
  EXPECT_THROW(hostsim::ApplyRelocations(mapped, dir64, 0x1000), pe::PeError);
  const hostsim::Relocation outside[] = {{14, pe::kRelocHighLow}};
  EXPECT_THROW(hostsim::ApplyRelocations(mapped, outside, 0x1000), pe::PeError);
}

// ---- Synthetic images ----------------------------------------------------------

// What the reader refuses in the headers, the loader refuses too.
TEST(PeImage, RefusesWhatTheReaderRefuses) {
  const test_support::PeFile good = WritePe(Program());
  for (const test_support::HeaderDamage& c : test_support::DamagedHeaders(good)) {
    std::vector<std::uint8_t> bytes = good.bytes;
    c.damage(bytes);
    EXPECT_THROW(hostsim::ParseImage(bytes), pe::PeError) << c.what;
  }
}

TEST(PeImage, TheLoaderTakesOnly32BitImagesForI386) {
  PeSpec wide_i386 = Wide();
  wide_i386.machine = pe::kMachineI386;
  PeSpec arm = Program();
  arm.machine = 0x1C0;
  const struct {
    const char* what;
    PeSpec recipe;
    const char* message;
  } cases[] = {
      {"x64", Wide(), "machine is not i386: 0x8664"},
      {"PE32+ for i386", wide_i386, "PE32+ (64-bit) image"},
      {"ARM", arm, "machine is not i386: 0x1C0"},
  };
  for (const auto& c : cases) {
    const std::vector<std::uint8_t> bytes = WritePe(c.recipe).bytes;
    EXPECT_NO_THROW(pe::ReadHeaders(bytes)) << c.what;
    try {
      hostsim::ParseImage(bytes);
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const pe::PeError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message)) << c.what;
    }
  }
}

TEST(PeImage, ARelocatableDllMovesItsPointers) {
  Image image = hostsim::ParseImage(WritePe(RelocatableDll()).bytes);
  EXPECT_TRUE(image.IsDll());
  EXPECT_TRUE(image.has_relocation_directory);
  ASSERT_EQ(image.relocations.size(), 1u);
  EXPECT_EQ(image.relocations[0].rva, 0x2000u);
  EXPECT_EQ(image.relocations[0].type, pe::kRelocHighLow);
  EXPECT_EQ(common::LoadLe32(&image.mapped[0x2000]), 0x10001000u);
  hostsim::ApplyRelocations(image.mapped, image.relocations, 0x20000000u - 0x10000000u);
  EXPECT_EQ(common::LoadLe32(&image.mapped[0x2000]), 0x20001000u);
  // The program has none, and its bytes lie where its sections say.
  const Image program = hostsim::ParseImage(WritePe(Program()).bytes);
  EXPECT_FALSE(program.has_relocation_directory);
  EXPECT_EQ(program.mapped[0x1000], 0x10);
  EXPECT_EQ(program.mapped[0x2007], 0x87);
  EXPECT_EQ(program.mapped[0x2008], 0x00);
}

// The laid-out image takes each section's mapped extent, as the reader's
// headers do: VirtualSize, or SizeOfRawData when VirtualSize is 0.
TEST(PeImage, SectionAtTakesTheMappedExtent) {
  const Image image = hostsim::ParseImage(test_support::MappedExtents().bytes);
  for (const auto& c : test_support::kMappedExtentCases) {
    SCOPED_TRACE(c.rva);
    const pe::Section* in_image = image.SectionAt(c.rva);
    EXPECT_EQ(in_image == nullptr ? "" : in_image->name, c.section ? c.section : "");
  }
  // What is mapped of .a is its first 0x10 bytes; the rest is zero.
  EXPECT_EQ(image.mapped[0x100F], 0xAA);
  EXPECT_EQ(image.mapped[0x1010], 0x00);
  EXPECT_EQ(image.mapped[0x31FF], 0xBB);
}

// A section without raw data (zero fill) may give any raw offset, even one
// far past the file's end: it is not looked at, and the section is zeros.
TEST(PeSections, ZeroFillSectionWithAnyRawOffset) {
  PeSpec recipe;
  recipe.entry_rva = 0x1000;
  recipe.sections = {{".text", 0, 0, {0xC3}, test_support::kPeCode},
                     {".bss", 0, 0x1000, {}, test_support::kPeData}};
  test_support::PeFile file = WritePe(recipe);
  common::StoreLe32(&file.bytes[file.section_table + 40 + 20], 0xFFFFFF00);  // PointerToRawData
  const Image image = hostsim::ParseImage(file.bytes);
  ASSERT_EQ(image.sections.size(), 2u);
  EXPECT_EQ(image.sections[1].raw_offset, 0xFFFFFF00u);
  EXPECT_EQ(image.SectionAt(0x2FFF), &image.sections[1]);
  EXPECT_TRUE(std::all_of(image.mapped.begin() + 0x2000, image.mapped.begin() + 0x3000,
                          [](std::uint8_t b) { return b == 0; }));
}

}  // namespace
