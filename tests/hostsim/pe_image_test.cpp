// The PE reader (pe_lib) on real MinGW images, and on synthetic ones from
// the PE writer: whole, 64-bit, relocatable, and damaged in every way a
// hostile file can be.
#include "pe/pe_image.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>

#include "common/little_endian.h"
#include "hostsim/image.h"
#include "support/pe_writer.h"

namespace {

using hostsim::Image;
using ::testing::HasSubstr;

// Joins the name onto the directory the HOSTSIM_FIXTURE_DIR macro gives, so the tests find the
// prebuilt fixture DLLs wherever they run from.
std::filesystem::path Fixture(const std::string& name) {
  return std::filesystem::path(HOSTSIM_FIXTURE_DIR) / name;
}

// Reads the whole file in binary mode. A path that cannot be opened gives an empty vector rather
// than an error, and the tests then fail on a short or empty image.
std::vector<std::uint8_t> FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses around the first iterator keep the line from being parsed as a function
  // declaration.
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
}

// True only for an import by name from exactly that DLL. The DLL name comparison is
// case-sensitive, and an import by ordinal never matches even if its name field is the same.
bool Imports(const Image& image, const std::string& dll, const std::string& name) {
  return std::any_of(image.imports.begin(), image.imports.end(), [&](const auto& i) {
    return i.dll == dll && i.name == name && !i.by_ordinal;
  });
}

TEST(PeImage, ReadsSectionsImportsExportsRelocationsAndTls) {
  // ReadImageFile reads and parses the file in one call, so every later check is on the parsed
  // Image, not on raw bytes.
  const Image image = hostsim::ReadImageFile(Fixture("hs_startup.dll"));
  EXPECT_TRUE(image.IsDll());
  EXPECT_EQ(image.machine, pe::kMachineI386);
  // SizeOfImage must be a whole number of 0x1000-byte pages.
  EXPECT_EQ(image.size_of_image % 0x1000, 0u);

  // Returns the first section with that exact name, or nullptr. The ASSERTs below stop the test
  // before the SectionProtection calls could dereference a missing section.
  auto section = [&](const std::string& name) -> const pe::Section* {
    for (const auto& s : image.sections)
      if (s.name == name) return &s;
    return nullptr;
  };
  ASSERT_NE(section(".text"), nullptr);
  ASSERT_NE(section(".data"), nullptr);
  ASSERT_NE(section(".rdata"), nullptr);
  ASSERT_NE(section(".reloc"), nullptr);
  // SectionProtection turns a section's characteristics into one protection value. The three
  // sections must each give a different one.
  EXPECT_EQ(hostsim::SectionProtection(section(".text")->characteristics), 0x20u);
  EXPECT_EQ(hostsim::SectionProtection(section(".data")->characteristics), 0x04u);
  EXPECT_EQ(hostsim::SectionProtection(section(".rdata")->characteristics), 0x02u);

  // Both function imports and a data import (_iob) are listed the same way, by DLL and name.
  EXPECT_TRUE(Imports(image, "KERNEL32.dll", "VirtualProtect"));
  EXPECT_TRUE(Imports(image, "KERNEL32.dll", "GetModuleFileNameW"));
  EXPECT_TRUE(Imports(image, "USER32.dll", "MessageBoxW"));
  EXPECT_TRUE(Imports(image, "msvcrt.dll", "fopen"));
  EXPECT_TRUE(Imports(image, "msvcrt.dll", "_iob"));

  // FindExport by name returns a pointer into the image, or nullptr when no export has that name,
  // as the last check of this group shows.
  const hostsim::Export* e = image.FindExport("order_log");
  ASSERT_NE(e, nullptr);
  // ASSERT rather than EXPECT, because the next line dereferences what SectionAt returns.
  ASSERT_NE(image.SectionAt(e->rva), nullptr);
  EXPECT_EQ(image.SectionAt(e->rva)->name, ".text");
  EXPECT_EQ(image.FindExport("no_such_export"), nullptr);

  // Every relocation of this 32-bit fixture is HighLow. The loop alone would pass on an empty
  // list, hence the ASSERT first.
  ASSERT_FALSE(image.relocations.empty());
  for (const auto& r : image.relocations) EXPECT_EQ(r.type, pe::kRelocHighLow);

  // The run-time's two callbacks and the fixture's own, all in .text.
  ASSERT_TRUE(image.tls.has_value());
  // A TLS directory that is present must give a nonzero index slot.
  EXPECT_NE(image.tls->index_rva, 0u);
  ASSERT_EQ(image.tls->callback_rvas.size(), 3u);
  // Each callback RVA must fall inside a section, and that section must be .text.
  for (std::uint32_t rva : image.tls->callback_rvas) {
    ASSERT_NE(image.SectionAt(rva), nullptr);
    EXPECT_EQ(image.SectionAt(rva)->name, ".text");
  }
}

// hs_ordinals.dll exports two functions by ordinal only, so each Export has an empty name. Ordinal
// 8, between the two, must not be found.
TEST(PeImage, ReadsExportsAndImportsByOrdinal) {
  const Image exporter = hostsim::ReadImageFile(Fixture("hs_ordinals.dll"));
  ASSERT_EQ(exporter.exports.size(), 2u);
  for (const auto& e : exporter.exports) EXPECT_TRUE(e.name.empty());
  EXPECT_NE(exporter.FindExport(7u), nullptr);
  EXPECT_NE(exporter.FindExport(9u), nullptr);
  EXPECT_EQ(exporter.FindExport(8u), nullptr);

  const Image importer = hostsim::ReadImageFile(Fixture("hs_ordinal_user.dll"));
  std::vector<std::uint16_t> ordinals;
  // Only this DLL's imports are collected. They are sorted because the order of Image::imports is
  // not what is being checked.
  for (const auto& i : importer.imports)
    if (i.dll == "hs_ordinals.dll") {
      EXPECT_TRUE(i.by_ordinal);
      ordinals.push_back(i.ordinal);
    }
  std::sort(ordinals.begin(), ordinals.end());
  EXPECT_EQ(ordinals, (std::vector<std::uint16_t>{7, 9}));
}

// Little-endian stores at a byte offset. operator[] does no bounds check, so the offset plus the
// width must lie inside the vector.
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
  // optional sits 20 bytes after the file header starts. So optional-4 is the file header's field
  // at offset 16 (SizeOfOptionalHeader), and the section table starts right after the optional
  // header.
  const std::size_t table = optional + common::LoadLe16(&b[optional - 4]);
  // optional-18 is the file header's field at offset 2, the section count. Each section header is
  // 40 bytes.
  for (std::size_t i = 0; i < common::LoadLe16(&b[optional - 18]); ++i) {
    const std::uint8_t* header = &b[table + 40 * i];
    // A section header holds its VirtualAddress at +12 and its VirtualSize at +8. The check is
    // written as rva - va < size, so va + size cannot overflow. A section whose VirtualSize is 0
    // matches nothing here.
    const std::uint32_t va = common::LoadLe32(header + 12);
    if (rva >= va && rva - va < common::LoadLe32(header + 8))
      return common::LoadLe32(header + 20) + (rva - va);
  }
  // A non-fatal failure, so the test goes on. The caller then reads from offset 0 of the file.
  ADD_FAILURE() << "no section holds " << rva;
  return 0;
}

// The fixture's first import descriptor, and how many imports it names.
std::size_t FirstImport(const std::vector<std::uint8_t>& b, std::size_t optional,
                        std::size_t* count) {
  // The import directory's RVA is data directory 1, at optional+104 in a PE32 optional header. The
  // descriptor's first field is the RVA of its lookup table.
  const std::size_t descriptor = FileOffset(b, optional, common::LoadLe32(&b[optional + 104]));
  const std::size_t lookup = FileOffset(b, optional, common::LoadLe32(&b[descriptor]));
  // Counts 32-bit lookup entries up to the zero that ends the table. The count excludes that
  // terminator.
  for (*count = 0; common::LoadLe32(&b[lookup + 4 * *count]) != 0;) ++*count;
  return descriptor;
}

// The address table of the first import placed to end end_past bytes past
// the image's end (negative: before it).
void PlaceImportAddressTable(std::vector<std::uint8_t>& b, std::size_t optional, int end_past) {
  std::size_t count = 0;
  const std::size_t descriptor = FirstImport(b, optional, &count);
  // SizeOfImage is at optional+56.
  const std::uint32_t size_of_image = common::LoadLe32(&b[optional + 56]);
  // descriptor+16 is the address table's RVA. Setting it to SizeOfImage - 4*count + end_past makes
  // the table end end_past bytes past the image. For example, with SizeOfImage 0x9000 and 5
  // imports, end_past 2 gives 0x8FEE, so the 20-byte table ends at 0x9002. A negative end_past
  // wraps through uint32 and so subtracts.
  common::StoreLe32(
      &b[descriptor + 16],
      static_cast<std::uint32_t>(size_of_image - 4 * count + static_cast<std::uint32_t>(end_past)));
}

// Damages copies of a real fixture, one defect per case, and expects ParseImage to throw a PeError
// whose message names the defect.
TEST(PeImage, RejectsDamagedImages) {
  const std::vector<std::uint8_t> good = FileBytes(Fixture("hs_startup.dll"));
  // Every case writes at fixed header offsets, and this size keeps those writes inside the file.
  ASSERT_GT(good.size(), 0x400u);
  std::uint32_t nt;
  // e_lfanew, at 0x3C of the DOS header, gives the offset of the PE signature.
  std::memcpy(&nt, &good[0x3C], 4);
  // The 4-byte signature plus the 20-byte file header put the optional header at nt + 24.
  const std::size_t optional = nt + 24;

  struct Case {
    const char* what;
    // A plain function pointer works because each case lambda captures nothing. A capture-free
    // generic lambda still converts to a function pointer of this exact type.
    void (*damage)(std::vector<std::uint8_t>&, std::uint32_t nt, std::size_t optional);
    const char* message;
  };
  // Messages are matched as substrings, so the reader's longer wording may add detail. The export
  // case reads the export directory (data directory 0, optional+96): NumberOfFunctions at +20,
  // NumberOfNames at +24, and the name-ordinal table's RVA at +36. It sets the first name's
  // ordinal to NumberOfFunctions, one past the last valid index. Its ASSERT_GT leaves only the
  // lambda, so with no named exports the file stays whole and the "accepted" failure reports it.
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
  // Each case damages a fresh copy of good, so defects never add up.
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = good;
    c.damage(bytes, nt, optional);
    try {
      hostsim::ParseImage(bytes);
      // Reaching this line means the damage was accepted. An exception other than PeError is not
      // caught here and fails the test.
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const pe::PeError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message)) << c.what;
    }
  }
  // An import address table that ends exactly at the image's end is inside.
  std::vector<std::uint8_t> bytes = good;
  // The boundary case: the last slot ends exactly at SizeOfImage and must still be accepted. It
  // pairs with end_past 2 above.
  PlaceImportAddressTable(bytes, optional, 0);
  EXPECT_NO_THROW(hostsim::ParseImage(bytes));
}

// The delta is computed in unsigned 32-bit: 0x10000000 - 0x61300000 wraps to 0xAED00000. HighLow
// adds all of it: 0x61301000 + 0xAED00000 = 0x10001000 mod 2^32. High adds only the delta's upper
// half to a 16-bit word: 0x6130 + 0xAED0 = 0x11000, kept as 0x1000.
TEST(PeImage, RelocationsAddTheDeltaAndRefuseUnknownTypes) {
  std::vector<std::uint8_t> mapped(16, 0);
  PutU32(mapped, 4, 0x61301000);
  PutU16(mapped, 10, 0x6130);
  // Relocation offsets index mapped directly, as RVAs.
  const hostsim::Relocation relocations[] = {{4, pe::kRelocHighLow}, {10, pe::kRelocHigh}};
  hostsim::ApplyRelocations(mapped, relocations, 0x10000000u - 0x61300000u);
  std::uint32_t moved;
  std::memcpy(&moved, &mapped[4], 4);
  EXPECT_EQ(moved, 0x10001000u);
  std::uint16_t high;
  std::memcpy(&high, &mapped[10], 2);
  EXPECT_EQ(high, 0x1000u);

  // Type 10, the case named dir64, is not one ApplyRelocations handles, so it throws. A HighLow at
  // offset 14 would touch bytes 14 to 17 of a 16-byte buffer, and it is refused as well.
  const hostsim::Relocation dir64[] = {{0, 10}};
  EXPECT_THROW(hostsim::ApplyRelocations(mapped, dir64, 0x1000), pe::PeError);
  const hostsim::Relocation outside[] = {{14, pe::kRelocHighLow}};
  EXPECT_THROW(hostsim::ApplyRelocations(mapped, outside, 0x1000), pe::PeError);
}

// ---- Synthetic images ----------------------------------------------------------

using test_support::PeSpec;
using test_support::WritePe;

// Byte i is first + i, wrapping mod 256. This gives each section recognizable contents: Program's
// .text holds 0x10 to 0x1F and .data holds 0x80 to 0x87.
std::vector<std::uint8_t> Filled(std::size_t n, std::uint8_t first) {
  std::vector<std::uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
  return bytes;
}

// A program: .text (16 bytes) and .data (8 bytes), no relocations. The
// writer puts the section table at 0x138, the headers in 0x200 bytes, .text
// at 0x1000 (file 0x200), .data at 0x2000 (file 0x400): 0x600 bytes, image
// 0x3000.
PeSpec Program() {
  // A section given address 0 and size 0 is left for the writer to place and size.
  // SayWhatAnImageIs shows the result: .text at 0x1000 and .data at 0x2000, sized to their data.
  PeSpec recipe;
  recipe.entry_rva = 0x1000;
  recipe.sections = {{".text", 0, 0, Filled(16, 0x10), test_support::kPeCode},
                     {".data", 0, 0, Filled(8, 0x80), test_support::kPeData}};
  return recipe;
}

// A DLL that may move: a pointer at .data+0 to .text, relocated.
PeSpec RelocatableDll() {
  // The .data bytes 00 10 00 10 read little-endian as 0x10001000, which is image_base + 0x1000,
  // the address of .text. The one relocation, at RVA 0x2000, is exactly that pointer.
  PeSpec recipe;
  recipe.dll = true;
  recipe.image_base = 0x10000000;
  recipe.dll_characteristics = pe::kDllDynamicBase;
  recipe.sections = {{".text", 0, 0, Filled(32, 0), test_support::kPeCode},
                     {".data", 0, 0, {0x00, 0x10, 0x00, 0x10}, test_support::kPeData}};
  recipe.relocations = {0x2000};
  return recipe;
}

// A PE32+ AMD64 program whose image base lies above 4 GiB, so only the 64-bit image_base field can
// hold it.
PeSpec Wide() {
  PeSpec recipe;
  recipe.machine = pe::kMachineAmd64;
  recipe.pe32_plus = true;
  recipe.image_base = 0x140000000;
  recipe.dll_characteristics = pe::kDllDynamicBase;
  recipe.entry_rva = 0x1000;
  recipe.sections = {{".text", 0, 0, Filled(16, 0), test_support::kPeCode}};
  return recipe;
}

// One line per section, all numbers in hex, so a mismatch shows up as a readable string diff.
// snprintf truncates rather than overflowing the 128-byte buffer.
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

// For each recipe, what ReadHeaders reports. The DLL's .reloc is 0xC bytes: an 8-byte block
// header, one 2-byte entry, and 2 bytes that pad the block to 4. Raw sizes are rounded up to
// 0x200. RelocatableDll sets no entry point and expects 0. The 64-bit program, with one section,
// ends its image at 0x2000.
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
    // Each recipe gets 0x200 bytes of headers and all 16 data directories from the writer.
    EXPECT_EQ(h.size_of_headers, 0x200u);
    EXPECT_EQ(h.directories.size(), 16u);
    EXPECT_EQ(Describe(h.sections), c.sections);
  }
  // Relocations the header says are stripped do not count.
  test_support::PeFile stripped = WritePe(RelocatableDll());
  // nt_headers + 22 is the file header's Characteristics (4 + 18). Setting its low bit makes
  // HasRelocations false even though the .reloc directory is still there.
  stripped.bytes[stripped.nt_headers + 22] |= 0x01;  // IMAGE_FILE_RELOCS_STRIPPED
  EXPECT_FALSE(pe::ReadHeaders(stripped.bytes).HasRelocations());
}

// Only bytes the file holds for a section: not the headers, not the zero
// fill past a section's raw data, not a gap, nothing outside the image.
TEST(PeHeaders, ReadVirtualGivesWhatTheFileHoldsAndNothingElse) {
  // Each of these sections is exactly 0x1000 bytes, so .a ends at 0x1FFF and .b starts at 0x2000,
  // with no gap for the across-sections case.
  PeSpec adjacent;
  adjacent.sections = {
      {".a", 0, 0, std::vector<std::uint8_t>(0x1000, 0xAA), test_support::kPeCode},
      {".b", 0, 0, std::vector<std::uint8_t>(0x1000, 0xBB), test_support::kPeData}};
  const std::vector<std::uint8_t> program = WritePe(Program()).bytes;
  const std::vector<std::uint8_t> both = WritePe(adjacent).bytes;
  // Addresses are absolute, over the default base 0x400000. ".data" at 0x402002 reads Filled(8,
  // 0x80)[2..3] = 0x82, 0x83. "In its file padding": .text has 0x200 raw bytes but a VirtualSize
  // of only 0x10, so 0x401010 is refused. A read straddling a boundary is refused whole, never
  // returned in part. Only across two adjacent sections that both hold the bytes does it succeed.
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
    // ReadVirtual fills out and returns whether every byte came from a section's file data. When
    // it returns false, out is not checked.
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
  // Program's file is the layout its recipe's comment gives, 0x600 bytes in all. Every cut and
  // offset below relies on that size.
  const test_support::PeFile good = WritePe(Program());
  ASSERT_EQ(good.bytes.size(), 0x600u);
  // fh skips the 4-byte signature. Section headers are 40 bytes apart, so data is the second one.
  const std::size_t fh = good.nt_headers + 4, oh = good.optional_header, text = good.section_table,
                    data = good.section_table + 40;
  using Bytes = std::vector<std::uint8_t>;
  // std::function, since these lambdas capture the offsets. With the signature at 0x40, the file
  // header runs 0x44 to 0x58 and the section table 0x138 to 0x188, hence the cuts at 0x50, 0x100
  // and 0x150. A cut at 0x1C0 falls short of the 0x200 headers. A cut at 0x500 ends inside .data's
  // 0x400 to 0x600. Putting .data at 0x1008 lands it inside .text's 0x1000 to 0x100F. A
  // SizeOfOptionalHeader of 100 is less than 96 + 16 × 8 = 224.
  const struct {
    const char* what;
    std::function<void(Bytes&)> damage;
    const char* message;
  } cases[] = {
      {"empty", [](Bytes& b) { b.clear(); }, "no MZ header"},
      {"only the DOS header", [](Bytes& b) { b.resize(0x40); }, "truncated image: PE signature"},
      {"e_lfanew past the end", [](Bytes& b) { PutU32(b, 0x3C, 0xFFFFFFF0); },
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
      {"raw size past the end", [&](Bytes& b) { PutU32(b, text + 16, 0xFFFFFE00); },
       "section .text: its data (0xFFFFFE00 bytes at 0x200) runs past the end"},
      {"raw offset past the end", [&](Bytes& b) { PutU32(b, text + 20, 0xFFFFFFF0); },
       "runs past the end of the file"},
      {"virtual size past the image", [&](Bytes& b) { PutU32(b, text + 8, 0xFFFFF000); },
       "section .text lies outside the image"},
      {"address past the image", [&](Bytes& b) { PutU32(b, data + 12, 0x7FFFF000); },
       "section .data lies outside the image"},
      {"overlapping sections", [&](Bytes& b) { PutU32(b, data + 12, 0x1008); },
       "sections .text and .data overlap"},
      {"a section over the headers", [&](Bytes& b) { PutU32(b, text + 12, 0x100); },
       "section .text overlaps the headers"},
      {"absurd section count", [&](Bytes& b) { PutU16(b, fh + 2, 0xFFFF); },
       "implausibly many sections: 65535"},
      {"SizeOfImage 0", [&](Bytes& b) { PutU32(b, oh + 56, 0); }, "implausible SizeOfImage 0x0"},
      {"SizeOfImage 4 GiB", [&](Bytes& b) { PutU32(b, oh + 56, 0xFFFFFFFF); },
       "implausible SizeOfImage 0xFFFFFFFF"},
      {"headers larger than the image", [&](Bytes& b) { PutU32(b, oh + 60, 0x10000); },
       "headers larger than the image"},
      {"SectionAlignment 0", [&](Bytes& b) { PutU32(b, oh + 32, 0); }, "not a power of two"},
      {"FileAlignment 0x300", [&](Bytes& b) { PutU32(b, oh + 36, 0x300); }, "not a power of two"},
      {"optional header too small", [&](Bytes& b) { PutU16(b, fh + 16, 64); },
       "optional header too small"},
      {"directories past the optional header", [&](Bytes& b) { PutU16(b, fh + 16, 100); },
       "data directories exceed the optional header"},
      {"magic of neither kind", [&](Bytes& b) { PutU16(b, oh, 0x107); },
       "neither PE32 (0x10B) nor PE32+ (0x20B): 0x107"},
      {"entry point past the image", [&](Bytes& b) { PutU32(b, oh + 16, 0x5000); },
       "entry point 0x5000 lies outside the image"},
  };
  // Each defect goes on a fresh copy. The reader's message must name it, and ParseImage, which
  // reads the same headers, must throw as well.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = good.bytes;
    c.damage(bytes);
    try {
      pe::ReadHeaders(bytes);
      // Reached only if ReadHeaders accepted the damaged file.
      ADD_FAILURE() << "accepted";
    } catch (const pe::PeError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
    // The loader's reader refuses it too.
    EXPECT_THROW(hostsim::ParseImage(bytes), pe::PeError);
  }
  // More directories than there are is read as the sixteen there are.
  Bytes many = good.bytes;
  // NumberOfRvaAndSizes is at oh+92. However large it is, the reader keeps 16 directories.
  PutU32(many, oh + 92, 0xFFFFFFFF);
  EXPECT_EQ(pe::ReadHeaders(many).directories.size(), 16u);
}

// Each image passes ReadHeaders, so only ParseImage refuses it. wide_i386 has the i386 machine
// with PE32+ magic, so there the refusal must come from the magic, not the machine.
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
  // The writer builds the DLL in memory, and ParseImage lays it out, with mapped indexed by RVA.
  Image image = hostsim::ParseImage(WritePe(RelocatableDll()).bytes);
  EXPECT_TRUE(image.IsDll());
  EXPECT_TRUE(image.has_relocation_directory);
  ASSERT_EQ(image.relocations.size(), 1u);
  EXPECT_EQ(image.relocations[0].rva, 0x2000u);
  EXPECT_EQ(image.relocations[0].type, pe::kRelocHighLow);
  // Before any move the pointer is 0x10001000. Adding the delta 0x10000000 rebases it to
  // 0x20001000, as from a new base of 0x20000000.
  EXPECT_EQ(common::LoadLe32(&image.mapped[0x2000]), 0x10001000u);
  hostsim::ApplyRelocations(image.mapped, image.relocations, 0x20000000u - 0x10000000u);
  EXPECT_EQ(common::LoadLe32(&image.mapped[0x2000]), 0x20001000u);
  // The program has none, and its bytes lie where its sections say.
  const Image program = hostsim::ParseImage(WritePe(Program()).bytes);
  EXPECT_FALSE(program.has_relocation_directory);
  // The first .text byte is 0x10 and the last .data byte is 0x87. The byte after .data's 8 bytes
  // is zero in the mapped image, even though the file's raw data runs on to 0x200.
  EXPECT_EQ(program.mapped[0x1000], 0x10);
  EXPECT_EQ(program.mapped[0x2007], 0x87);
  EXPECT_EQ(program.mapped[0x2008], 0x00);
}

// ---- Version resources -----------------------------------------------------

// The version resource each shipped DLL carries, as Explorer shows it; the
// fixture DLLs carry none.
TEST(PeVersion, TheShippedDllsSayWhatTheyAre) {
  // The shipped DLLs come from PLUGIN_DLL_DIR. Because the fixed version's first three parts,
  // joined with dots, must equal PROJECT_VERSION and the fourth must be 0, PROJECT_VERSION has to
  // be three numbers.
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
  // An image with no version resource gives nullopt rather than a PeError, both for a real fixture
  // and for the writer's program.
  const std::vector<std::uint8_t> fixture = FileBytes(Fixture("hs_startup.dll"));
  EXPECT_EQ(pe::ReadVersionInfo(fixture, pe::ReadHeaders(fixture)), std::nullopt);
  const std::vector<std::uint8_t> program = WritePe(Program()).bytes;
  EXPECT_EQ(pe::ReadVersionInfo(program, pe::ReadHeaders(program)), std::nullopt);
}

// A DLL with .text at 0x1000 and its version resource in .rsrc at 0x2000.
struct VersionedDll {
  // The whole file written from the recipe, header offsets included.
  test_support::PeFile file;
  // The resource bytes and the relative offsets of their parts, which the damage cases add to
  // rsrc_offset.
  test_support::VersionSection rsrc;
  std::size_t rsrc_offset = 0;  // the section's first byte in the file
};

// The section is built for RVA 0x2000, the same address .rsrc is given, since resource data
// entries hold RVAs. The two must stay equal. resource_section names .rsrc, index 1, as the
// section the resource directory points at. The file offset is that header's PointerToRawData
// (+40+20).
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
  // The empty Comments value checks that a string with no text still comes back, and in place.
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
  // The strings must come back in file order, with their values.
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
  // Every offset is the section's file offset plus a part offset from the writer, so a case's
  // write lands on that part of the resource.
  const std::size_t r = good.rsrc_offset, entry = r + good.rsrc.data_entry,
                    version = r + good.rsrc.version, fixed = r + good.rsrc.fixed,
                    strings = r + good.rsrc.strings;
  // Data directory 2, the resource directory, whose RVA the first case moves.
  const std::size_t directory = good.file.optional_header + 96 + 8 * 2;
  using Bytes = std::vector<std::uint8_t>;
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
    const char* message;  // nullptr: read, as the check says
    std::function<void(const pe::VersionInfo&)> check;
  };
  const auto no_strings = [](const pe::VersionInfo& v) { EXPECT_TRUE(v.strings.empty()); };
  // A resource directory is a 16-byte header whose named-entry and id-entry counts are at +12 and
  // +14, followed by 8-byte entries: id or name at +16, offset at +20. An offset with the high bit
  // set points to a subdirectory. Here the directories sit at 0x00, 0x18 and 0x30. Pointing the
  // second level back at the root is refused where the version's data is expected. Zeroing the
  // fixed part's first word, or making the root's value length too long, still reads, without the
  // part that is damaged.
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
         // One named entry, then the id entry at r+0x18 with id 16 and a subdirectory offset of
         // 0x18. The reader must skip the name and still find the version.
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
  // Every damaged file must still pass ReadHeaders. The read-as-far-as-it-goes cases must return a
  // value, except the case named exactly "no RT_VERSION", which must return nullopt, so renaming
  // that case breaks this check.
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
      // Only a PeError with the named defect counts. A value returned here means the damage went
      // unseen.
      pe::ReadVersionInfo(bytes, h);
      ADD_FAILURE() << "accepted";
    } catch (const pe::PeError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
  }
}

}  // namespace

namespace {

// One rule for "the section at an RVA", the one Windows maps by: VirtualSize,
// or SizeOfRawData when VirtualSize is 0; the headers and the laid-out image
// agree, and raw data past VirtualSize is not part of the section.
TEST(PeSections, SectionAtTakesTheMappedExtentInHeadersAndImage) {
  // .a has 0x1000 raw bytes but a VirtualSize of 0x10. .b gets a VirtualSize of 0 and so maps its
  // raw size, 0x200. The headers' SectionAt and the Image's SectionAt must agree on every case.
  PeSpec recipe;
  recipe.entry_rva = 0x1000;
  recipe.sections = {
      // 0x1000 bytes of raw data, of which the first 0x10 are mapped.
      {".a", 0x1000, 0x10, std::vector<std::uint8_t>(0x1000, 0xAA), test_support::kPeCode},
      // VirtualSize 0 (set below): the raw size, 0x200, is mapped.
      {".b", 0x3000, 0, std::vector<std::uint8_t>(0x200, 0xBB), test_support::kPeData}};
  test_support::PeFile file = WritePe(recipe);
  // The second header's VirtualSize (+8) is zeroed after writing, since a 0 in the recipe makes
  // the writer choose the size.
  common::StoreLe32(&file.bytes[file.section_table + 40 + 8], 0);
  const pe::Headers h = pe::ReadHeaders(file.bytes);
  const Image image = hostsim::ParseImage(file.bytes);
  const struct {
    std::uint32_t rva;
    const char* section;  // nullptr: none
  } cases[] = {
      {0x0FFF, nullptr}, {0x1000, ".a"}, {0x100F, ".a"}, {0x1010, nullptr},
      {0x1FFF, nullptr}, {0x3000, ".b"}, {0x31FF, ".b"}, {0x3200, nullptr},
  };
  // 0x1010 lies in .a's raw data but not in its mapped extent, so it belongs to no section. 0x3200
  // is one past .b's 0x200 bytes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rva);
    const pe::Section* in_headers = h.SectionAt(c.rva);
    const pe::Section* in_image = image.SectionAt(c.rva);
    EXPECT_EQ(in_headers == nullptr ? "" : in_headers->name, c.section ? c.section : "");
    EXPECT_EQ(in_image == nullptr ? "" : in_image->name, c.section ? c.section : "");
  }
  EXPECT_EQ(pe::MappedSize(h.sections[0]), 0x10u);
  EXPECT_EQ(pe::MappedSize(h.sections[1]), 0x200u);
  // What is mapped of .a is its first 0x10 bytes; the rest is zero.
  EXPECT_EQ(image.mapped[0x100F], 0xAA);
  // The file holds 0xAA here, but the byte lies past .a's VirtualSize, so it is laid out as zero.
  EXPECT_EQ(image.mapped[0x1010], 0x00);
  EXPECT_EQ(image.mapped[0x31FF], 0xBB);
}

// A section without raw data (zero fill) may give any raw offset, even one
// far past the file's end: it is not looked at, and the section is zeros.
TEST(PeSections, ZeroFillSectionWithAnyRawOffset) {
  PeSpec recipe;
  recipe.entry_rva = 0x1000;
  // .bss has no raw data and a size of 0x1000, so it takes the page after .text, 0x2000 to 0x2FFF.
  recipe.sections = {{".text", 0, 0, {0xC3}, test_support::kPeCode},
                     {".bss", 0, 0x1000, {}, test_support::kPeData}};
  test_support::PeFile file = WritePe(recipe);
  // The offset is far past the file's end, but with no raw data to copy it must not be read or
  // refused.
  common::StoreLe32(&file.bytes[file.section_table + 40 + 20], 0xFFFFFF00);  // PointerToRawData
  const Image image = hostsim::ParseImage(file.bytes);
  ASSERT_EQ(image.sections.size(), 2u);
  EXPECT_EQ(image.sections[1].raw_offset, 0xFFFFFF00u);
  // A pointer comparison: SectionAt returns the address of the element inside image.sections, so
  // 0x2FFF, the last byte of .bss, must give that very element.
  EXPECT_EQ(image.SectionAt(0x2FFF), &image.sections[1]);
  EXPECT_TRUE(std::all_of(image.mapped.begin() + 0x2000, image.mapped.begin() + 0x3000,
                          [](std::uint8_t b) { return b == 0; }));
}

}  // namespace
