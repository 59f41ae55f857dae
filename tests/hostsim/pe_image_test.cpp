// The PE reader on real MinGW images and on damaged ones.
#include "hostsim/pe_image.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "test_support.h"

namespace {

using hostsim::pe::Image;
using hostsim_test::Fixture;
using ::testing::HasSubstr;

std::vector<std::uint8_t> FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
}

bool Imports(const Image& image, const std::string& dll, const std::string& name) {
  return std::any_of(image.imports.begin(), image.imports.end(), [&](const auto& i) {
    return i.dll == dll && i.name == name && !i.by_ordinal;
  });
}

TEST(PeImage, ReadsSectionsImportsExportsRelocationsAndTls) {
  const Image image = hostsim::pe::ReadImageFile(Fixture("hs_startup.dll"));
  EXPECT_TRUE(image.IsDll());
  EXPECT_EQ(image.machine, hostsim::pe::kMachineI386);
  EXPECT_EQ(image.size_of_image % 0x1000, 0u);

  auto section = [&](const std::string& name) -> const hostsim::pe::Section* {
    for (const auto& s : image.sections)
      if (s.name == name) return &s;
    return nullptr;
  };
  ASSERT_NE(section(".text"), nullptr);
  ASSERT_NE(section(".data"), nullptr);
  ASSERT_NE(section(".rdata"), nullptr);
  ASSERT_NE(section(".reloc"), nullptr);
  EXPECT_EQ(hostsim::pe::SectionProtection(section(".text")->characteristics), 0x20u);
  EXPECT_EQ(hostsim::pe::SectionProtection(section(".data")->characteristics), 0x04u);
  EXPECT_EQ(hostsim::pe::SectionProtection(section(".rdata")->characteristics), 0x02u);

  EXPECT_TRUE(Imports(image, "KERNEL32.dll", "VirtualProtect"));
  EXPECT_TRUE(Imports(image, "KERNEL32.dll", "GetModuleFileNameW"));
  EXPECT_TRUE(Imports(image, "USER32.dll", "MessageBoxW"));
  EXPECT_TRUE(Imports(image, "msvcrt.dll", "fopen"));
  EXPECT_TRUE(Imports(image, "msvcrt.dll", "_iob"));

  const hostsim::pe::Export* e = image.FindExport("order_log");
  ASSERT_NE(e, nullptr);
  ASSERT_NE(image.SectionAt(e->rva), nullptr);
  EXPECT_EQ(image.SectionAt(e->rva)->name, ".text");
  EXPECT_EQ(image.FindExport("no_such_export"), nullptr);

  ASSERT_FALSE(image.relocations.empty());
  for (const auto& r : image.relocations) EXPECT_EQ(r.type, hostsim::pe::kRelocHighLow);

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
  const Image exporter = hostsim::pe::ReadImageFile(Fixture("hs_ordinals.dll"));
  ASSERT_EQ(exporter.exports.size(), 2u);
  for (const auto& e : exporter.exports) EXPECT_TRUE(e.name.empty());
  EXPECT_NE(exporter.FindExport(7u), nullptr);
  EXPECT_NE(exporter.FindExport(9u), nullptr);
  EXPECT_EQ(exporter.FindExport(8u), nullptr);

  const Image importer = hostsim::pe::ReadImageFile(Fixture("hs_ordinal_user.dll"));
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
  std::memcpy(&b[at], &v, 2);
}
void PutU32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  std::memcpy(&b[at], &v, 4);
}

TEST(PeImage, RejectsDamagedImages) {
  const std::vector<std::uint8_t> good = FileBytes(Fixture("hs_startup.dll"));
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
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = good;
    c.damage(bytes, nt, optional);
    try {
      hostsim::pe::ParseImage(bytes);
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const hostsim::pe::PeError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message)) << c.what;
    }
  }
}

TEST(PeImage, RelocationsAddTheDeltaAndRefuseUnknownTypes) {
  std::vector<std::uint8_t> mapped(16, 0);
  PutU32(mapped, 4, 0x61301000);
  PutU16(mapped, 10, 0x6130);
  const hostsim::pe::Relocation relocations[] = {{4, hostsim::pe::kRelocHighLow},
                                                 {10, hostsim::pe::kRelocHigh}};
  hostsim::pe::ApplyRelocations(mapped, relocations, 0x10000000u - 0x61300000u);
  std::uint32_t moved;
  std::memcpy(&moved, &mapped[4], 4);
  EXPECT_EQ(moved, 0x10001000u);
  std::uint16_t high;
  std::memcpy(&high, &mapped[10], 2);
  EXPECT_EQ(high, 0x1000u);

  const hostsim::pe::Relocation dir64[] = {{0, 10}};
  EXPECT_THROW(hostsim::pe::ApplyRelocations(mapped, dir64, 0x1000), hostsim::pe::PeError);
  const hostsim::pe::Relocation outside[] = {{14, hostsim::pe::kRelocHighLow}};
  EXPECT_THROW(hostsim::pe::ApplyRelocations(mapped, outside, 0x1000), hostsim::pe::PeError);
}

}  // namespace
