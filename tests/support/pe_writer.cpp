#include "support/pe_writer.h"

#include <algorithm>
#include <map>

#include "common/little_endian.h"

namespace test_support {
namespace {

constexpr std::uint32_t kFileAlignment = 0x200;
constexpr std::uint32_t kSectionAlignment = 0x1000;

std::uint32_t Align(std::uint64_t value, std::uint32_t alignment) {
  return static_cast<std::uint32_t>((value + alignment - 1) / alignment * alignment);
}

struct Out {
  std::vector<std::uint8_t>& bytes;
  void U16(std::size_t at, std::uint16_t v) { common::StoreLe16(&bytes[at], v); }
  void U32(std::size_t at, std::uint32_t v) { common::StoreLe32(&bytes[at], v); }
  void U64(std::size_t at, std::uint64_t v) {
    U32(at, static_cast<std::uint32_t>(v));
    U32(at + 4, static_cast<std::uint32_t>(v >> 32));
  }
};

// Base relocation blocks, one per 4 KiB page, each entry HIGHLOW, each block
// padded to four bytes with an ABSOLUTE entry.
std::vector<std::uint8_t> RelocationBlocks(const std::vector<std::uint32_t>& rvas) {
  std::map<std::uint32_t, std::vector<std::uint16_t>> pages;
  for (std::uint32_t rva : rvas)
    pages[rva & ~0xFFFu].push_back(static_cast<std::uint16_t>(0x3000 | (rva & 0xFFF)));
  std::vector<std::uint8_t> out;
  for (auto& [page, entries] : pages) {
    if (entries.size() % 2 != 0) entries.push_back(0);
    const std::size_t at = out.size();
    out.resize(at + 8 + 2 * entries.size());
    common::StoreLe32(&out[at], page);
    common::StoreLe32(&out[at + 4], static_cast<std::uint32_t>(8 + 2 * entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i)
      common::StoreLe16(&out[at + 8 + 2 * i], entries[i]);
  }
  return out;
}

// A block of VS_VERSIONINFO: wLength, wValueLength, wType, the key in UTF-16
// with its terminator, padding to four bytes, the value, padding, the
// children (each padded to four bytes). wLength leaves out the padding
// after the last byte.
struct Block {
  std::vector<std::uint8_t> bytes;
  std::size_t value = 0;  // offset of the value
};

void Pad(std::vector<std::uint8_t>& bytes) {
  while (bytes.size() % 4 != 0) bytes.push_back(0);
}

void PutUtf16(std::vector<std::uint8_t>& bytes, const std::string& ascii) {
  for (char c : ascii) bytes.insert(bytes.end(), {static_cast<std::uint8_t>(c), 0});
  bytes.insert(bytes.end(), {0, 0});
}

Block MakeBlock(const std::string& key, std::uint16_t type, std::uint16_t value_length,
                const std::vector<std::uint8_t>& value, const std::vector<Block>& children) {
  Block b;
  b.bytes.resize(6);
  PutUtf16(b.bytes, key);
  Pad(b.bytes);
  b.value = b.bytes.size();
  b.bytes.insert(b.bytes.end(), value.begin(), value.end());
  for (const Block& child : children) {
    Pad(b.bytes);
    b.bytes.insert(b.bytes.end(), child.bytes.begin(), child.bytes.end());
  }
  common::StoreLe16(&b.bytes[0], static_cast<std::uint16_t>(b.bytes.size()));
  common::StoreLe16(&b.bytes[2], value_length);
  common::StoreLe16(&b.bytes[4], type);
  return b;
}

// Where a section goes in memory and in the file.
struct Placed {
  std::uint32_t rva, virtual_size, raw_offset, raw_size;
};

// Lays the sections out one after the other from the first aligned address
// after the headers, unless a section names its own address.
std::vector<Placed> PlaceSections(const std::vector<PeSectionSpec>& sections, std::uint32_t headers,
                                  std::uint32_t& next_rva, std::uint32_t& next_raw) {
  std::vector<Placed> placed;
  next_rva = kSectionAlignment;
  next_raw = headers;
  for (const PeSectionSpec& s : sections) {
    Placed p;
    p.rva = s.rva != 0 ? s.rva : next_rva;
    p.virtual_size =
        s.virtual_size != 0 ? s.virtual_size : static_cast<std::uint32_t>(s.data.size());
    p.raw_size = Align(s.data.size(), kFileAlignment);
    p.raw_offset = p.raw_size != 0 ? next_raw : 0;
    next_raw += p.raw_size;
    next_rva = Align(std::uint64_t{p.rva} + std::max(p.virtual_size, 1u), kSectionAlignment);
    placed.push_back(p);
  }
  return placed;
}

// The MZ stub's pointer, the signature and the file header.
void WriteFileHeader(Out& o, PeFile& file, const PeSpec& recipe, std::size_t section_count,
                     std::uint16_t optional_size) {
  file.bytes[0] = 'M';
  file.bytes[1] = 'Z';
  o.U32(0x3C, static_cast<std::uint32_t>(file.nt_headers));
  o.U32(file.nt_headers, 0x00004550);  // "PE\0\0"
  const std::size_t fh = file.nt_headers + 4;
  o.U16(fh, recipe.machine);
  o.U16(fh + 2, static_cast<std::uint16_t>(section_count));
  o.U16(fh + 16, optional_size);
  // EXECUTABLE_IMAGE, and 32BIT_MACHINE or LARGE_ADDRESS_AWARE; DLL.
  o.U16(fh + 18, static_cast<std::uint16_t>((recipe.pe32_plus ? 0x0022 : 0x0102) |
                                            (recipe.dll ? 0x2000 : 0)));
}

// The optional header's fields and the relocation and resource directories.
void WriteOptionalHeader(Out& o, const PeFile& file, const PeSpec& recipe, std::uint32_t headers,
                         const std::vector<Placed>& placed) {
  const std::size_t oh = file.optional_header;
  o.U16(oh, recipe.pe32_plus ? 0x20B : 0x10B);
  o.U32(oh + 16, recipe.entry_rva);
  if (recipe.pe32_plus)
    o.U64(oh + 24, recipe.image_base);
  else
    o.U32(oh + 28, static_cast<std::uint32_t>(recipe.image_base));
  o.U32(oh + 32, kSectionAlignment);
  o.U32(oh + 36, kFileAlignment);
  o.U16(oh + 40, 5);  // operating system 5.1
  o.U16(oh + 42, 1);
  o.U16(oh + 48, 5);  // subsystem 5.1
  o.U16(oh + 50, 1);
  o.U32(oh + 56, file.size_of_image);
  o.U32(oh + 60, headers);
  o.U16(oh + 68, 3);  // console
  o.U16(oh + 70, recipe.dll_characteristics);
  const std::size_t sizes = oh + 72;  // stack and heap reserve and commit
  const std::uint64_t stack_heap[4] = {0x200000, 0x1000, 0x100000, 0x1000};
  for (int i = 0; i < 4; ++i) {
    if (recipe.pe32_plus)
      o.U64(sizes + 8 * i, stack_heap[i]);
    else
      o.U32(sizes + 4 * i, static_cast<std::uint32_t>(stack_heap[i]));
  }
  const std::size_t count = recipe.pe32_plus ? oh + 108 : oh + 92;
  o.U32(count, 16);
  if (!recipe.relocations.empty()) {
    const Placed& reloc = placed.back();
    o.U32(count + 4 + 8 * 5, reloc.rva);
    o.U32(count + 8 + 8 * 5, reloc.virtual_size);
  }
  if (recipe.resource_section >= 0) {
    const Placed& rsrc = placed.at(static_cast<std::size_t>(recipe.resource_section));
    o.U32(count + 4 + 8 * 2, rsrc.rva);
    o.U32(count + 8 + 8 * 2, rsrc.virtual_size);
  }
}

// The section headers, and each section's data at its place in the file.
void WriteSections(Out& o, PeFile& file, const std::vector<PeSectionSpec>& sections,
                   const std::vector<Placed>& placed) {
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const std::size_t at = file.section_table + 40 * i;
    const std::string& name = sections[i].name;
    std::copy_n(name.begin(), std::min<std::size_t>(name.size(), 8), file.bytes.begin() + at);
    o.U32(at + 8, placed[i].virtual_size);
    o.U32(at + 12, placed[i].rva);
    o.U32(at + 16, placed[i].raw_size);
    o.U32(at + 20, placed[i].raw_offset);
    o.U32(at + 36, sections[i].characteristics);
    std::copy(sections[i].data.begin(), sections[i].data.end(),
              file.bytes.begin() + placed[i].raw_offset);
  }
}

}  // namespace

VersionSection WriteVersionSection(std::uint32_t rva, const VersionFields& fields) {
  std::vector<Block> strings;
  for (const auto& [key, text] : fields.strings) {
    std::vector<std::uint8_t> value;
    PutUtf16(value, text);
    strings.push_back(MakeBlock(key, 1, static_cast<std::uint16_t>(text.size() + 1), value, {}));
  }
  const Block table = MakeBlock("040904B0", 1, 0, {}, strings);
  const Block file_info = MakeBlock("StringFileInfo", 1, 0, {}, {table});
  const Block translation = MakeBlock("Translation", 0, 4, {0x09, 0x04, 0xB0, 0x04}, {});
  const Block var_info = MakeBlock("VarFileInfo", 1, 0, {}, {translation});
  std::vector<std::uint8_t> fixed(52, 0);
  const std::uint32_t ms = std::uint32_t{fields.file_version[0]} << 16 | fields.file_version[1];
  const std::uint32_t ls = std::uint32_t{fields.file_version[2]} << 16 | fields.file_version[3];
  common::StoreLe32(&fixed[0], 0xFEEF04BD);  // signature
  common::StoreLe32(&fixed[4], 0x00010000);  // structure version 1.0
  common::StoreLe32(&fixed[8], ms);          // file version
  common::StoreLe32(&fixed[12], ls);
  common::StoreLe32(&fixed[16], ms);  // product version
  common::StoreLe32(&fixed[20], ls);
  common::StoreLe32(&fixed[24], 0x3F);     // flags mask
  common::StoreLe32(&fixed[32], 0x40004);  // VOS_NT_WINDOWS32
  common::StoreLe32(&fixed[36], 2);        // VFT_DLL
  const Block version = MakeBlock("VS_VERSION_INFO", 0, 52, fixed, {file_info, var_info});

  // The tree: type 16 (RT_VERSION), name 1, language 0x409, each level a
  // directory of one entry by id, then the data entry and the data.
  VersionSection out;
  std::vector<std::uint8_t>& b = out.bytes;
  b.assign(0x58, 0);
  const std::uint32_t entries[3][2] = {{16, 0x80000018}, {1, 0x80000030}, {0x409, 0x48}};
  for (int level = 0; level < 3; ++level) {
    const std::size_t at = 0x18 * static_cast<std::size_t>(level);
    common::StoreLe16(&b[at + 14], 1);  // one entry by id
    common::StoreLe32(&b[at + 16], entries[level][0]);
    common::StoreLe32(&b[at + 20], entries[level][1]);
  }
  out.data_entry = 0x48;
  out.version = 0x58;
  common::StoreLe32(&b[0x48], rva + 0x58);
  common::StoreLe32(&b[0x4C], static_cast<std::uint32_t>(version.bytes.size()));
  b.insert(b.end(), version.bytes.begin(), version.bytes.end());
  out.fixed = out.version + version.value;
  // StringFileInfo follows the fixed part, which is a multiple of four.
  out.strings = out.fixed + fixed.size();
  return out;
}

PeFile WritePe(const PeSpec& recipe) {
  std::vector<PeSectionSpec> sections = recipe.sections;
  if (!recipe.relocations.empty())
    sections.push_back({".reloc", 0, 0, RelocationBlocks(recipe.relocations), 0x42000040});

  PeFile file;
  const std::uint16_t optional_size = recipe.pe32_plus ? 240 : 224;
  file.nt_headers = 0x40;
  file.optional_header = file.nt_headers + 24;
  file.section_table = file.optional_header + optional_size;
  const std::uint32_t headers = Align(file.section_table + 40 * sections.size(), kFileAlignment);
  std::uint32_t next_rva = 0, next_raw = 0;
  const std::vector<Placed> placed = PlaceSections(sections, headers, next_rva, next_raw);
  file.size_of_image = next_rva;

  file.bytes.assign(next_raw, 0);
  Out o{file.bytes};
  WriteFileHeader(o, file, recipe, sections.size(), optional_size);
  WriteOptionalHeader(o, file, recipe, headers, placed);
  WriteSections(o, file, sections, placed);
  return file;
}

}  // namespace test_support
