/*
 * Turns the raw bytes of a PE32 i386 file into an Image. It checks the MZ and PE headers and reads
 * the section table, then builds `mapped`, a zero-filled copy of the headers and the section data
 * placed at their RVAs. The import, export, base-relocation and TLS directories are read from that
 * mapped copy rather than the file, so mapping has to come first. Every read goes through the
 * bounds-checked U32/U16/CString helpers, so a malformed file ends in a PeError. ApplyRelocations
 * and SectionProtection then serve a loader that copies `mapped` into memory.
 */
#include "pe/pe_image.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "common/little_endian.h"
#include "common/text.h"

namespace pe {
namespace {

constexpr std::uint16_t kMagicPe32 = 0x10B;
constexpr std::uint16_t kMagicPe32Plus = 0x20B;
// These are indices into the optional header's data-directory array.
constexpr int kDirExport = 0;
constexpr int kDirImport = 1;
constexpr int kDirBaseReloc = 5;
constexpr int kDirTls = 9;
// Caps SizeOfImage at 1 GiB, which bounds the size of the `mapped` allocation.
constexpr std::uint32_t kMaxImageSize = 0x40000000;

using common::Hex;

// Bounds-checked little-endian reads; every read of the file or the mapped
// image goes through these, so a malformed image throws instead of reading
// past the end.
std::uint32_t U32(std::span<const std::uint8_t> data, std::size_t offset, const char* what) {
  // The check is written as size - offset rather than offset + 4, so it cannot overflow. For
  // example, size 10 and offset 7 leaves 3 bytes, which is less than 4, so it throws.
  if (offset > data.size() || data.size() - offset < 4)
    throw PeError(std::string("truncated image: ") + what + " at " + Hex(offset));
  return common::LoadLe32(data.data() + offset);
}

std::uint16_t U16(std::span<const std::uint8_t> data, std::size_t offset, const char* what) {
  if (offset > data.size() || data.size() - offset < 2)
    throw PeError(std::string("truncated image: ") + what + " at " + Hex(offset));
  return common::LoadLe16(data.data() + offset);
}

// Collects bytes up to the first NUL; an offset that points straight at a NUL yields an empty
// string. It throws when the offset lies outside the data or when no terminator appears before the
// end.
std::string CString(std::span<const std::uint8_t> data, std::size_t offset, const char* what) {
  if (offset >= data.size()) throw PeError(std::string("string outside the image: ") + what);
  std::string text;
  for (std::size_t i = offset; i < data.size(); ++i) {
    if (data[i] == 0) return text;
    text.push_back(static_cast<char>(data[i]));
  }
  throw PeError(std::string("unterminated string: ") + what);
}

struct Directory {
  std::uint32_t rva = 0;
  std::uint32_t size = 0;
};

// The 8-byte name field need not be NUL-terminated, so the loop stops after 8 bytes. The
// section-table bounds check in ParseImage makes the direct indexing valid.
std::string SectionName(std::span<const std::uint8_t> file, std::size_t header,
                        std::uint32_t string_table) {
  std::string name;
  for (int i = 0; i < 8 && file[header + i] != 0; ++i)
    name.push_back(static_cast<char>(file[header + i]));
  // Long names ("/123") live in the COFF string table.
  if (name.size() > 1 && name[0] == '/' && string_table != 0) {
    std::uint32_t offset = 0;
    for (std::size_t i = 1; i < name.size(); ++i) {
      if (name[i] < '0' || name[i] > '9') return name;
      offset = offset * 10 + static_cast<std::uint32_t>(name[i] - '0');
    }
    if (string_table + offset < file.size())
      return CString(file, string_table + offset, "section name");
  }
  return name;
}

void ReadImports(Image& image, Directory dir) {
  if (dir.rva == 0) return;
  std::span<const std::uint8_t> m = image.mapped;
  // Import descriptors are 20 bytes each: the lookup table RVA at +0, the DLL name at +12 and the
  // IAT at +16. The list ends at a descriptor whose name and IAT are both zero.
  for (std::uint32_t d = dir.rva;; d += 20) {
    const std::uint32_t lookup = U32(m, d, "import descriptor");
    const std::uint32_t name_rva = U32(m, d + 12, "import descriptor");
    const std::uint32_t iat = U32(m, d + 16, "import descriptor");
    if (name_rva == 0 && iat == 0) break;
    const std::string dll = CString(m, name_rva, "import DLL name");
    // Without a lookup table the IAT itself names the imports (old linkers).
    const std::uint32_t table = lookup != 0 ? lookup : iat;
    // Entries are 4 bytes each and a zero entry ends the list. Entry i names the import whose
    // address goes into IAT slot iat + 4*i.
    for (std::uint32_t i = 0;; ++i) {
      const std::uint32_t entry = U32(m, table + 4 * i, "import lookup table");
      if (entry == 0) break;
      Import import;
      import.dll = dll;
      import.iat_rva = iat + 4 * i;
      // When the high bit is set, the low 16 bits are an ordinal. Otherwise the entry is the RVA
      // of a hint/name record, whose name starts after the 2-byte hint.
      if (entry & 0x80000000u) {
        import.by_ordinal = true;
        import.ordinal = static_cast<std::uint16_t>(entry & 0xFFFF);
      } else {
        import.name = CString(m, entry + 2, "import name");
      }
      image.imports.push_back(std::move(import));
    }
  }
}

void ReadExports(Image& image, Directory dir) {
  if (dir.rva == 0) return;
  std::span<const std::uint8_t> m = image.mapped;
  const std::uint32_t base = U32(m, dir.rva + 16, "export directory");
  const std::uint32_t functions = U32(m, dir.rva + 20, "export directory");
  const std::uint32_t names = U32(m, dir.rva + 24, "export directory");
  const std::uint32_t function_table = U32(m, dir.rva + 28, "export directory");
  const std::uint32_t name_table = U32(m, dir.rva + 32, "export directory");
  const std::uint32_t ordinal_table = U32(m, dir.rva + 36, "export directory");
  // Caps the function count at 0x10000, which bounds the name_of vector, and rejects more names
  // than functions.
  if (functions > 0x10000 || names > functions) throw PeError("implausible export directory");
  std::vector<std::string> name_of(functions);
  // The ordinal table maps name i to a function index. For example, an entry of 3 names function
  // 3, whose ordinal is base + 3. If two names point at the same index, the later one is kept.
  for (std::uint32_t i = 0; i < names; ++i) {
    const std::uint16_t index = U16(m, ordinal_table + 2 * i, "export ordinal table");
    if (index >= functions) throw PeError("export name points past the function table");
    name_of[index] = CString(m, U32(m, name_table + 4 * i, "export name table"), "export name");
  }
  for (std::uint32_t i = 0; i < functions; ++i) {
    const std::uint32_t rva = U32(m, function_table + 4 * i, "export function table");
    // Skipping a zero entry still leaves every other function at ordinal base + i.
    if (rva == 0) continue;  // a gap in the ordinal range
    Export e;
    e.name = name_of[i];
    e.ordinal = base + i;
    e.rva = rva;
    // An RVA that falls inside the export directory's own range points at a forwarder string, not
    // code. The rva is stored all the same.
    if (rva >= dir.rva && rva < dir.rva + dir.size)
      e.forwarder = CString(m, rva, "export forwarder");
    image.exports.push_back(std::move(e));
  }
}

void ReadRelocations(Image& image, Directory dir) {
  if (dir.rva == 0) return;
  // Set whenever the directory exists, even if it yields no entries.
  image.has_relocation_directory = true;
  std::span<const std::uint8_t> m = image.mapped;
  std::uint32_t at = dir.rva;
  const std::uint32_t end = dir.rva + dir.size;
  // Each block is a 4-byte page RVA, then a 4-byte size that includes this 8-byte header, then
  // 2-byte entries with the type in the top 4 bits and the page offset in the low 12. For example,
  // page 0x1000 with entry 0x3A24 gives a HIGHLOW at 0x1A24.
  while (at + 8 <= end) {
    const std::uint32_t page = U32(m, at, "relocation block");
    const std::uint32_t size = U32(m, at + 4, "relocation block");
    // A block size below 8 or past the directory's end stops parsing, and the entries read so far
    // are kept.
    if (size < 8 || at + size > end) break;
    for (std::uint32_t e = at + 8; e + 2 <= at + size; e += 2) {
      const std::uint16_t entry = U16(m, e, "relocation entry");
      const auto type = static_cast<std::uint8_t>(entry >> 12);
      if (type == kRelocAbsolute) continue;  // padding
      image.relocations.push_back({page + (entry & 0xFFFu), type});
    }
    at += size;
  }
}

void ReadTls(Image& image, Directory dir) {
  if (dir.rva == 0) return;
  std::span<const std::uint8_t> m = image.mapped;
  // TLS fields hold VAs for the preferred base, so image_base is subtracted. A zero VA stays 0 to
  // mean absent.
  auto rva_of = [&](std::uint32_t va) -> std::uint32_t {
    return va == 0 ? 0 : va - image.image_base;
  };
  Tls tls;
  tls.raw_data_start_rva = rva_of(U32(m, dir.rva, "TLS directory"));
  tls.raw_data_end_rva = rva_of(U32(m, dir.rva + 4, "TLS directory"));
  tls.index_rva = rva_of(U32(m, dir.rva + 8, "TLS directory"));
  tls.callbacks_rva = rva_of(U32(m, dir.rva + 12, "TLS directory"));
  tls.zero_fill = U32(m, dir.rva + 16, "TLS directory");
  if (tls.raw_data_end_rva < tls.raw_data_start_rva)
    throw PeError("TLS template ends before it starts");
  if (tls.callbacks_rva != 0) {
    // The callback array is a zero-terminated list of VAs, and each one is stored as an RVA.
    for (std::uint32_t at = tls.callbacks_rva;; at += 4) {
      const std::uint32_t va = U32(m, at, "TLS callback array");
      if (va == 0) break;
      tls.callback_rvas.push_back(va - image.image_base);
    }
  }
  image.tls = std::move(tls);
}

}  // namespace

const Section* Image::SectionAt(std::uint32_t rva) const {
  for (const Section& s : sections) {
    // Using the larger of the virtual and raw sizes means an RVA inside either extent matches. The
    // comparison subtracts before comparing to avoid overflow. When sections overlap, the first
    // one in table order is returned.
    const std::uint32_t size = std::max(s.virtual_size, s.raw_size);
    if (rva >= s.virtual_address && rva - s.virtual_address < size) return &s;
  }
  return nullptr;
}

const Export* Image::FindExport(std::string_view name) const {
  for (const Export& e : exports)
    if (!e.name.empty() && e.name == name) return &e;
  return nullptr;
}

const Export* Image::FindExport(std::uint32_t ordinal) const {
  for (const Export& e : exports)
    if (e.ordinal == ordinal) return &e;
  return nullptr;
}

Image ParseImage(std::span<const std::uint8_t> file) {
  // 0x40 is the DOS header size, and e_lfanew at 0x3C gives the offset of the PE signature.
  if (file.size() < 0x40 || file[0] != 'M' || file[1] != 'Z') throw PeError("no MZ header");
  const std::uint32_t nt = U32(file, 0x3C, "e_lfanew");
  if (U32(file, nt, "PE signature") != 0x00004550) throw PeError("no PE signature");
  Image image;
  // The file header follows the 4-byte signature, and the optional header follows the 20-byte file
  // header.
  const std::size_t fh = nt + 4;
  image.machine = U16(file, fh, "file header");
  const std::uint16_t section_count = U16(file, fh + 2, "file header");
  const std::uint32_t symbol_table = U32(file, fh + 8, "file header");
  const std::uint32_t symbol_count = U32(file, fh + 12, "file header");
  const std::uint16_t optional_size = U16(file, fh + 16, "file header");
  image.characteristics = U16(file, fh + 18, "file header");
  if (image.machine != kMachineI386) throw PeError("machine is not i386: " + Hex(image.machine));

  const std::size_t oh = fh + 20;
  const std::uint16_t magic = U16(file, oh, "optional header");
  if (magic == kMagicPe32Plus) throw PeError("PE32+ (64-bit) image");
  if (magic != kMagicPe32) throw PeError("optional header magic is not PE32: " + Hex(magic));
  // 96 bytes covers every fixed field read below, the last being the directory count at offset 92.
  if (optional_size < 96) throw PeError("optional header too small");
  image.entry_rva = U32(file, oh + 16, "optional header");
  image.image_base = U32(file, oh + 28, "optional header");
  image.section_alignment = U32(file, oh + 32, "optional header");
  image.size_of_image = U32(file, oh + 56, "optional header");
  image.size_of_headers = U32(file, oh + 60, "optional header");
  image.dll_characteristics = U16(file, oh + 70, "optional header");
  // The count is clamped to 16 and each directory is 8 bytes. Directories past the count keep rva
  // 0, so their readers return without doing anything.
  const std::uint32_t dir_count =
      std::min<std::uint32_t>(U32(file, oh + 92, "optional header"), 16);
  if (96 + 8 * dir_count > optional_size)
    throw PeError("data directories exceed the optional header");
  Directory dirs[16];
  for (std::uint32_t i = 0; i < dir_count; ++i)
    dirs[i] = {U32(file, oh + 96 + 8 * i, "data directory"),
               U32(file, oh + 100 + 8 * i, "data directory")};
  if (image.size_of_image == 0 || image.size_of_image > kMaxImageSize)
    throw PeError("implausible SizeOfImage " + Hex(image.size_of_image));
  if (image.size_of_headers > image.size_of_image) throw PeError("headers larger than the image");

  // The COFF string table directly follows the symbol table, whose entries are 18 bytes each. A
  // value of 0 tells SectionName that there are no long names.
  const std::uint32_t string_table = symbol_table != 0 ? symbol_table + 18 * symbol_count : 0;
  const std::size_t sh = oh + optional_size;
  // All section headers, at 40 bytes each, are bounds-checked together using 64-bit arithmetic.
  if (sh + 40ull * section_count > file.size()) throw PeError("truncated section table");
  for (std::uint16_t i = 0; i < section_count; ++i) {
    const std::size_t at = sh + 40ull * i;
    Section s;
    s.name = SectionName(file, at, string_table);
    s.virtual_size = U32(file, at + 8, "section header");
    s.virtual_address = U32(file, at + 12, "section header");
    s.raw_size = U32(file, at + 16, "section header");
    s.raw_offset = U32(file, at + 20, "section header");
    s.characteristics = U32(file, at + 36, "section header");
    image.sections.push_back(std::move(s));
  }

  image.mapped.assign(image.size_of_image, 0);
  const std::size_t header_bytes = std::min<std::size_t>(image.size_of_headers, file.size());
  // The headers are copied clipped to the file size. Anything not copied stays zero.
  std::copy_n(file.begin(), header_bytes, image.mapped.begin());
  for (const Section& s : image.sections) {
    // Only the raw bytes that fall inside the section's virtual size are
    // loaded; the rest of the section is zero.
    std::uint32_t n = s.raw_size;
    // For example, a raw size of 0x600 with a virtual size of 0x5A0 copies 0x5A0 bytes. A virtual
    // size of 0 copies the full raw size. span_end checks that both the copied bytes and the
    // virtual extent fit in the image.
    if (s.virtual_size != 0) n = std::min(n, s.virtual_size);
    const std::uint64_t span_end = std::uint64_t{s.virtual_address} + std::max(s.virtual_size, n);
    if (span_end > image.size_of_image)
      throw PeError("section " + s.name + " lies outside the image");
    if (n == 0) continue;
    if (std::uint64_t{s.raw_offset} + n > file.size())
      throw PeError("section " + s.name + " data lies outside the file");
    std::copy_n(file.begin() + s.raw_offset, n, image.mapped.begin() + s.virtual_address);
  }

  // These readers must run after the sections are mapped, because they follow RVAs into `mapped`.
  ReadImports(image, dirs[kDirImport]);
  ReadExports(image, dirs[kDirExport]);
  ReadRelocations(image, dirs[kDirBaseReloc]);
  ReadTls(image, dirs[kDirTls]);
  return image;
}

Image ReadImageFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw PeError("cannot open " + path.string());
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  try {
    return ParseImage(bytes);
  } catch (const PeError& e) {
    // Parse errors are rethrown with the file name as a prefix, so the message says which image
    // failed.
    throw PeError(path.filename().string() + ": " + e.what());
  }
}

void ApplyRelocations(std::span<std::uint8_t> mapped, std::span<const Relocation> relocations,
                      std::uint32_t delta) {
  for (const Relocation& r : relocations) {
    // delta is the actual base minus the preferred base, modulo 2^32. HIGHLOW adds all of it to 4
    // bytes. HIGH adds its upper 16 bits and LOW its lower 16 bits, each to 2 bytes. The width is
    // bounds-checked before anything is written.
    const std::size_t width = r.type == kRelocHighLow ? 4 : 2;
    if (r.rva > mapped.size() || mapped.size() - r.rva < width)
      throw PeError("relocation outside the image at " + Hex(r.rva));
    std::uint8_t* at = mapped.data() + r.rva;
    switch (r.type) {
      case kRelocHighLow:
        common::StoreLe32(at, common::LoadLe32(at) + delta);
        break;
      case kRelocHigh:
        common::StoreLe16(at, static_cast<std::uint16_t>(common::LoadLe16(at) + (delta >> 16)));
        break;
      case kRelocLow:
        common::StoreLe16(at, static_cast<std::uint16_t>(common::LoadLe16(at) + (delta & 0xFFFF)));
        break;
      default:
        throw PeError("unsupported relocation type " + std::to_string(r.type));
    }
  }
}

// Returns the Windows PAGE_* values: 0x40 execute-read-write, 0x20 execute-read, 0x10 execute,
// 0x04 read-write, 0x02 read-only, 0x01 no access. Write gives 0x04 with or without the read flag.
// For example, a code section with execute and read gives 0x20.
std::uint32_t SectionProtection(std::uint32_t c) {
  const bool x = (c & kSectionExecute) != 0;
  const bool r = (c & kSectionRead) != 0;
  const bool w = (c & kSectionWrite) != 0;
  if (x) return w ? 0x40 : (r ? 0x20 : 0x10);
  if (w) return 0x04;
  return r ? 0x02 : 0x01;
}

}  // namespace pe
