#include "pe/pe_image.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>

#include "common/little_endian.h"
#include "common/page_protection.h"
#include "common/text.h"

namespace pe {
namespace {

using common::Hex;

// What ParseImage reads at the most, so that a hostile table costs no more
// than a real one: MinGW DLLs have a few hundred imports and three TLS
// callbacks.
constexpr std::size_t kMaxImports = 0x10000;
constexpr std::size_t kMaxTlsCallbacks = 1024;

// Bounds-checked little-endian reads; every read of the file or the mapped
// image goes through these, so a malformed image throws instead of reading
// past the end.
std::uint32_t U32(std::span<const std::uint8_t> data, std::uint64_t offset, const char* what) {
  if (offset > data.size() || data.size() - offset < 4)
    throw PeError(std::string("truncated image: ") + what + " at " +
                  Hex(static_cast<std::uint32_t>(offset)));
  return common::LoadLe32(data.data() + offset);
}

std::uint16_t U16(std::span<const std::uint8_t> data, std::uint64_t offset, const char* what) {
  if (offset > data.size() || data.size() - offset < 2)
    throw PeError(std::string("truncated image: ") + what + " at " +
                  Hex(static_cast<std::uint32_t>(offset)));
  return common::LoadLe16(data.data() + offset);
}

std::string CString(std::span<const std::uint8_t> data, std::uint64_t offset, const char* what) {
  if (offset >= data.size()) throw PeError(std::string("string outside the image: ") + what);
  std::string text;
  for (std::size_t i = offset; i < data.size(); ++i) {
    if (data[i] == 0) return text;
    text.push_back(static_cast<char>(data[i]));
  }
  throw PeError(std::string("unterminated string: ") + what);
}

bool IsPowerOfTwo(std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

std::string SectionName(std::span<const std::uint8_t> file, std::size_t header,
                        std::uint64_t string_table) {
  std::string name;
  for (int i = 0; i < 8 && file[header + i] != 0; ++i)
    name.push_back(static_cast<char>(file[header + i]));
  // Long names ("/123") live in the COFF string table.
  if (name.size() > 1 && name[0] == '/' && string_table != 0) {
    std::uint64_t offset = 0;
    for (std::size_t i = 1; i < name.size(); ++i) {
      if (name[i] < '0' || name[i] > '9') return name;
      offset = offset * 10 + static_cast<std::uint32_t>(name[i] - '0');
    }
    if (string_table + offset < file.size())
      return CString(file, string_table + offset, "section name");
  }
  return name;
}

// The bytes of a section its virtual extent takes from the file: the raw
// data, cut to the virtual size when there is one.
std::uint32_t LoadedSize(const Section& s) {
  return s.virtual_size != 0 ? std::min(s.raw_size, s.virtual_size) : s.raw_size;
}

// A directory ParseImage follows must lie inside the image.
DataDirectory Inside(const Headers& h, int index, const char* what) {
  const DataDirectory d = h.Directory(index);
  if (d.rva != 0 && std::uint64_t{d.rva} + d.size > h.size_of_image)
    throw PeError(std::string(what) + " directory lies outside the image");
  return d;
}

void ReadImports(Image& image, DataDirectory dir) {
  if (dir.rva == 0) return;
  std::span<const std::uint8_t> m = image.mapped;
  for (std::uint64_t d = dir.rva;; d += 20) {
    const std::uint32_t lookup = U32(m, d, "import descriptor");
    const std::uint32_t name_rva = U32(m, d + 12, "import descriptor");
    const std::uint32_t iat = U32(m, d + 16, "import descriptor");
    if (name_rva == 0 && iat == 0) break;
    const std::string dll = CString(m, name_rva, "import DLL name");
    // Without a lookup table the IAT itself names the imports (old linkers).
    const std::uint32_t table = lookup != 0 ? lookup : iat;
    for (std::uint64_t i = 0;; ++i) {
      const std::uint32_t entry = U32(m, table + 4 * i, "import lookup table");
      if (entry == 0) break;
      if (image.imports.size() == kMaxImports) throw PeError("implausibly many imports");
      if (std::uint64_t{iat} + 4 * i + 4 > image.size_of_image)
        throw PeError("import address table of " + dll + " outside the image");
      Import import;
      import.dll = dll;
      import.iat_rva = static_cast<std::uint32_t>(iat + 4 * i);
      if (entry & 0x80000000u) {
        import.by_ordinal = true;
        import.ordinal = static_cast<std::uint16_t>(entry & 0xFFFF);
      } else {
        import.name = CString(m, std::uint64_t{entry} + 2, "import name");
      }
      image.imports.push_back(std::move(import));
    }
  }
}

void ReadExports(Image& image, DataDirectory dir) {
  if (dir.rva == 0) return;
  std::span<const std::uint8_t> m = image.mapped;
  const std::uint64_t at = dir.rva;
  const std::uint32_t base = U32(m, at + 16, "export directory");
  const std::uint32_t functions = U32(m, at + 20, "export directory");
  const std::uint32_t names = U32(m, at + 24, "export directory");
  const std::uint32_t function_table = U32(m, at + 28, "export directory");
  const std::uint32_t name_table = U32(m, at + 32, "export directory");
  const std::uint32_t ordinal_table = U32(m, at + 36, "export directory");
  if (functions > 0x10000 || names > functions) throw PeError("implausible export directory");
  std::vector<std::string> name_of(functions);
  for (std::uint32_t i = 0; i < names; ++i) {
    const std::uint16_t index = U16(m, ordinal_table + 2ull * i, "export ordinal table");
    if (index >= functions) throw PeError("export name points past the function table");
    name_of[index] = CString(m, U32(m, name_table + 4ull * i, "export name table"), "export name");
  }
  for (std::uint32_t i = 0; i < functions; ++i) {
    const std::uint32_t rva = U32(m, function_table + 4ull * i, "export function table");
    if (rva == 0) continue;  // a gap in the ordinal range
    Export e;
    e.name = name_of[i];
    e.ordinal = base + i;
    e.rva = rva;
    if (rva >= dir.rva && rva - dir.rva < dir.size)
      e.forwarder = CString(m, rva, "export forwarder");
    image.exports.push_back(std::move(e));
  }
}

void ReadRelocations(Image& image, DataDirectory dir) {
  if (dir.rva == 0) return;
  image.has_relocation_directory = true;
  std::span<const std::uint8_t> m = image.mapped;
  std::uint64_t at = dir.rva;
  const std::uint64_t end = std::uint64_t{dir.rva} + dir.size;
  while (at + 8 <= end) {
    const std::uint32_t page = U32(m, at, "relocation block");
    const std::uint32_t size = U32(m, at + 4, "relocation block");
    if (size < 8 || at + size > end) break;
    for (std::uint64_t e = at + 8; e + 2 <= at + size; e += 2) {
      const std::uint16_t entry = U16(m, e, "relocation entry");
      const auto type = static_cast<std::uint8_t>(entry >> 12);
      if (type == kRelocAbsolute) continue;  // padding
      image.relocations.push_back({page + (entry & 0xFFFu), type});
    }
    at += size;
  }
}

void ReadTls(Image& image, DataDirectory dir) {
  if (dir.rva == 0) return;
  std::span<const std::uint8_t> m = image.mapped;
  auto rva_of = [&](std::uint32_t va) -> std::uint32_t {
    return va == 0 ? 0 : va - image.image_base;
  };
  Tls tls;
  tls.raw_data_start_rva = rva_of(U32(m, dir.rva, "TLS directory"));
  tls.raw_data_end_rva = rva_of(U32(m, dir.rva + 4ull, "TLS directory"));
  tls.index_rva = rva_of(U32(m, dir.rva + 8ull, "TLS directory"));
  tls.callbacks_rva = rva_of(U32(m, dir.rva + 12ull, "TLS directory"));
  tls.zero_fill = U32(m, dir.rva + 16ull, "TLS directory");
  // The loader writes the index and copies the template: both inside.
  if (tls.raw_data_end_rva < tls.raw_data_start_rva || tls.raw_data_end_rva > image.size_of_image)
    throw PeError("TLS template outside the image or ending before it starts");
  if ((tls.index_rva != 0 && std::uint64_t{tls.index_rva} + 4 > image.size_of_image) ||
      tls.callbacks_rva >= image.size_of_image)
    throw PeError("TLS index or callback array outside the image");
  if (tls.callbacks_rva != 0) {
    for (std::uint64_t at = tls.callbacks_rva;; at += 4) {
      const std::uint32_t va = U32(m, at, "TLS callback array");
      if (va == 0) break;
      if (tls.callback_rvas.size() == kMaxTlsCallbacks)
        throw PeError("implausibly many TLS callbacks");
      tls.callback_rvas.push_back(va - image.image_base);
    }
  }
  image.tls = std::move(tls);
}

// ---- Version resource -------------------------------------------------------

constexpr std::uint32_t kResourceVersion = 16;  // RT_VERSION
constexpr std::uint32_t kResourceSubdirectory = 0x80000000;
constexpr std::uint32_t kFixedFileInfoSignature = 0xFEEF04BD;
constexpr std::size_t kFixedFileInfoBytes = 52;

std::size_t Align4(std::size_t at) { return (at + 3) & ~std::size_t{3}; }

// A little-endian word of the resource tree, whose offsets count from the
// resource directory's address; the file must hold it.
std::uint32_t ResourceU32(std::span<const std::uint8_t> file, const Headers& h,
                          std::uint32_t directory, std::uint64_t offset) {
  std::uint8_t bytes[4];
  if (!ReadVirtual(file, h, h.image_base + directory + offset, bytes))
    throw PeError("resource directory: " + Hex(static_cast<std::uint32_t>(directory + offset)) +
                  " is not in the file");
  return common::LoadLe32(bytes);
}

// The OffsetToData of the entry with the numeric id, or of the first entry
// when id is 0; nullopt when the directory at offset has none.
std::optional<std::uint32_t> ResourceEntry(std::span<const std::uint8_t> file, const Headers& h,
                                           std::uint32_t directory, std::uint32_t offset,
                                           std::uint32_t id) {
  const std::uint32_t counts = ResourceU32(file, h, directory, std::uint64_t{offset} + 12);
  const std::uint32_t entries = (counts & 0xFFFF) + (counts >> 16);  // named, then by id
  for (std::uint32_t i = 0; i < entries; ++i) {
    const std::uint64_t at = std::uint64_t{offset} + 16 + 8ull * i;
    const std::uint32_t name = ResourceU32(file, h, directory, at);
    if (id == 0 || name == id) return ResourceU32(file, h, directory, at + 4);
  }
  return std::nullopt;
}

// A block of VS_VERSIONINFO: wLength, wValueLength, wType, its key, and its
// value after the key, padded to four bytes.
struct VersionBlock {
  std::u16string key;
  std::uint16_t value_length = 0;
  std::uint16_t type = 0;  // 1: text, its value_length counted in UTF-16 units
  std::size_t value = 0;   // offset of the value; end when there is none
  std::size_t end = 0;     // where the block ends, without its padding
  std::size_t Children() const {
    return std::min(end, Align4(value + (type == 1 ? 2ull : 1ull) * value_length));
  }
};

VersionBlock ReadBlock(std::span<const std::uint8_t> data, std::size_t at, std::size_t limit) {
  VersionBlock b;
  const std::uint16_t length = U16(data, at, "version block");
  if (length < 6 || at + length > limit)
    throw PeError("version resource: a block of " + std::to_string(length) + " bytes at " +
                  Hex(static_cast<std::uint32_t>(at)) + " does not fit in what holds it");
  b.value_length = U16(data, at + 2, "version block");
  b.type = U16(data, at + 4, "version block");
  b.end = at + length;
  std::size_t p = at + 6;
  for (;; p += 2) {
    if (p + 2 > b.end) throw PeError("version resource: a key without its end");
    const std::uint16_t unit = U16(data, p, "version key");
    if (unit == 0) break;
    b.key.push_back(static_cast<char16_t>(unit));
  }
  b.value = std::min(b.end, Align4(p + 2));
  return b;
}

// The blocks held by parent, each padded to four bytes; each is at least six
// bytes long, so the walk ends.
template <typename Visit>
void EachChild(std::span<const std::uint8_t> data, const VersionBlock& parent, Visit visit) {
  for (std::size_t at = parent.Children(); at + 6 <= parent.end;) {
    const VersionBlock child = ReadBlock(data, at, parent.end);
    visit(child);
    at = Align4(child.end);
  }
}

VersionInfo ParseVersion(std::span<const std::uint8_t> data) {
  const VersionBlock root = ReadBlock(data, 0, data.size());
  if (root.key != u"VS_VERSION_INFO") throw PeError("version resource: no VS_VERSION_INFO");
  VersionInfo info;
  if (root.value_length >= kFixedFileInfoBytes && root.value + kFixedFileInfoBytes <= root.end &&
      U32(data, root.value, "VS_FIXEDFILEINFO") == kFixedFileInfoSignature) {
    const std::uint32_t ms = U32(data, root.value + 8, "VS_FIXEDFILEINFO");
    const std::uint32_t ls = U32(data, root.value + 12, "VS_FIXEDFILEINFO");
    info.fixed = true;
    info.file_version[0] = static_cast<std::uint16_t>(ms >> 16);
    info.file_version[1] = static_cast<std::uint16_t>(ms);
    info.file_version[2] = static_cast<std::uint16_t>(ls >> 16);
    info.file_version[3] = static_cast<std::uint16_t>(ls);
  }
  EachChild(data, root, [&](const VersionBlock& file_info) {
    if (file_info.key != u"StringFileInfo") return;  // VarFileInfo
    EachChild(data, file_info, [&](const VersionBlock& table) {
      EachChild(data, table, [&](const VersionBlock& text) {
        // The value up to its terminator, whatever wValueLength counts
        // (linkers disagree on units or bytes).
        std::u16string value;
        for (std::size_t p = text.value; p + 2 <= text.end; p += 2) {
          const std::uint16_t unit = U16(data, p, "version string");
          if (unit == 0) break;
          value.push_back(static_cast<char16_t>(unit));
        }
        info.strings.emplace_back(common::Utf16ToUtf8(text.key), common::Utf16ToUtf8(value));
      });
    });
  });
  return info;
}

}  // namespace

// ---- Headers ----------------------------------------------------------------

std::uint32_t MappedSize(const Section& s) {
  return s.virtual_size != 0 ? s.virtual_size : s.raw_size;
}

bool Headers::HasRelocations() const {
  const DataDirectory d = Directory(kDirBaseReloc);
  return d.rva != 0 && d.size != 0 && (characteristics & kFileRelocsStripped) == 0;
}

DataDirectory Headers::Directory(int index) const {
  return index >= 0 && static_cast<std::size_t>(index) < directories.size() ? directories[index]
                                                                            : DataDirectory{};
}

const Section* Headers::SectionAt(std::uint32_t rva) const {
  for (const Section& s : sections)
    if (rva >= s.virtual_address && rva - s.virtual_address < MappedSize(s)) return &s;
  return nullptr;
}

namespace {

// What the file header says about the rest of the headers.
struct FileHeaderFields {
  std::uint64_t optional_header;  // file offset
  std::uint16_t section_count;
  std::uint16_t optional_size;
  std::uint32_t symbol_table;
  std::uint32_t symbol_count;
};

// The MZ stub's pointer, the PE signature and the file header.
FileHeaderFields ReadFileHeader(std::span<const std::uint8_t> file, Headers& h) {
  if (file.size() < 0x40 || file[0] != 'M' || file[1] != 'Z') throw PeError("no MZ header");
  const std::uint32_t nt = U32(file, 0x3C, "e_lfanew");
  if (U32(file, nt, "PE signature") != 0x00004550) throw PeError("no PE signature");
  const std::uint64_t fh = std::uint64_t{nt} + 4;
  FileHeaderFields f;
  h.machine = U16(file, fh, "file header");
  f.section_count = U16(file, fh + 2, "file header");
  f.symbol_table = U32(file, fh + 8, "file header");
  f.symbol_count = U32(file, fh + 12, "file header");
  f.optional_size = U16(file, fh + 16, "file header");
  h.characteristics = U16(file, fh + 18, "file header");
  if (f.section_count > kMaxSections)
    throw PeError("implausibly many sections: " + std::to_string(f.section_count));
  f.optional_header = fh + 20;
  return f;
}

// The optional header's fields and data directories.
void ReadOptionalHeader(std::span<const std::uint8_t> file, const FileHeaderFields& f, Headers& h) {
  const std::uint64_t oh = f.optional_header;
  h.magic = U16(file, oh, "optional header");
  if (h.magic != kMagicPe32 && h.magic != kMagicPe32Plus)
    throw PeError("optional header magic is neither PE32 (0x10B) nor PE32+ (0x20B): " +
                  Hex(h.magic));
  // The fields up to the data directories; PE32+ widens the image base and
  // the stack and heap sizes, and drops BaseOfData.
  const std::uint32_t fixed = h.IsPe32Plus() ? 112 : 96;
  if (f.optional_size < fixed) throw PeError("optional header too small");
  if (oh + f.optional_size > file.size()) throw PeError("truncated optional header");
  h.entry_rva = U32(file, oh + 16, "optional header");
  h.image_base = h.IsPe32Plus() ? (U32(file, oh + 24, "optional header") |
                                   (std::uint64_t{U32(file, oh + 28, "optional header")} << 32))
                                : U32(file, oh + 28, "optional header");
  h.section_alignment = U32(file, oh + 32, "optional header");
  h.file_alignment = U32(file, oh + 36, "optional header");
  h.size_of_image = U32(file, oh + 56, "optional header");
  h.size_of_headers = U32(file, oh + 60, "optional header");
  h.dll_characteristics = U16(file, oh + 70, "optional header");
  const std::uint32_t dir_count =
      std::min<std::uint32_t>(U32(file, oh + fixed - 4, "optional header"), 16);
  if (fixed + 8 * dir_count > f.optional_size)
    throw PeError("data directories exceed the optional header");
  for (std::uint32_t i = 0; i < dir_count; ++i)
    h.directories.push_back({U32(file, oh + fixed + 8 * i, "data directory"),
                             U32(file, oh + fixed + 8 * i + 4, "data directory")});
}

// The image's size, alignments and entry point make sense together.
void CheckImageLayout(const Headers& h) {
  if (h.size_of_image == 0 || h.size_of_image > kMaxImageSize)
    throw PeError("implausible SizeOfImage " + Hex(h.size_of_image));
  if (h.size_of_headers > h.size_of_image) throw PeError("headers larger than the image");
  if (!IsPowerOfTwo(h.section_alignment) || !IsPowerOfTwo(h.file_alignment))
    throw PeError("SectionAlignment " + Hex(h.section_alignment) + " or FileAlignment " +
                  Hex(h.file_alignment) + " is not a power of two");
  if (h.entry_rva >= h.size_of_image)
    throw PeError("entry point " + Hex(h.entry_rva) + " lies outside the image");
}

// The section table, each section inside the image and its data inside the file.
void ReadSectionTable(std::span<const std::uint8_t> file, const FileHeaderFields& f, Headers& h) {
  const std::uint64_t sh = f.optional_header + f.optional_size;
  if (sh + 40ull * f.section_count > file.size()) throw PeError("truncated section table");
  if (h.size_of_headers > file.size())
    throw PeError("truncated headers: SizeOfHeaders is " + Hex(h.size_of_headers) + ", the file " +
                  Hex(static_cast<std::uint32_t>(file.size())) + " bytes");
  const std::uint64_t string_table =
      f.symbol_table != 0 ? std::uint64_t{f.symbol_table} + 18ull * f.symbol_count : 0;
  for (std::uint16_t i = 0; i < f.section_count; ++i) {
    const std::size_t at = sh + 40ull * i;
    Section s;
    s.name = SectionName(file, at, string_table);
    s.virtual_size = U32(file, at + 8, "section header");
    s.virtual_address = U32(file, at + 12, "section header");
    s.raw_size = U32(file, at + 16, "section header");
    s.raw_offset = U32(file, at + 20, "section header");
    s.characteristics = U32(file, at + 36, "section header");
    if (std::uint64_t{s.virtual_address} + MappedSize(s) > h.size_of_image)
      throw PeError("section " + s.name + " lies outside the image");
    if (MappedSize(s) != 0 && s.virtual_address < h.size_of_headers)
      throw PeError("section " + s.name + " overlaps the headers");
    if (s.raw_size != 0 && std::uint64_t{s.raw_offset} + s.raw_size > file.size())
      throw PeError("section " + s.name + ": its data (" + Hex(s.raw_size) + " bytes at " +
                    Hex(s.raw_offset) + ") runs past the end of the file (" +
                    Hex(static_cast<std::uint32_t>(file.size())) + " bytes)");
    h.sections.push_back(std::move(s));
  }
}

// No byte of the image may belong to two sections.
void CheckSectionsApart(const Headers& h) {
  std::vector<const Section*> by_address;
  for (const Section& s : h.sections)
    if (MappedSize(s) != 0) by_address.push_back(&s);
  std::sort(by_address.begin(), by_address.end(), [](const Section* a, const Section* b) {
    return a->virtual_address < b->virtual_address;
  });
  for (std::size_t i = 1; i < by_address.size(); ++i)
    if (std::uint64_t{by_address[i - 1]->virtual_address} + MappedSize(*by_address[i - 1]) >
        by_address[i]->virtual_address)
      throw PeError("sections " + by_address[i - 1]->name + " and " + by_address[i]->name +
                    " overlap");
}

}  // namespace

Headers ReadHeaders(std::span<const std::uint8_t> file) {
  Headers h;
  const FileHeaderFields f = ReadFileHeader(file, h);
  ReadOptionalHeader(file, f, h);
  CheckImageLayout(h);
  ReadSectionTable(file, f, h);
  CheckSectionsApart(h);
  return h;
}

bool ReadVirtual(std::span<const std::uint8_t> file, const Headers& headers, std::uint64_t va,
                 std::span<std::uint8_t> out) {
  if (va < headers.image_base) return false;
  const std::uint64_t rva = va - headers.image_base;
  for (std::size_t done = 0; done < out.size();) {
    const std::uint64_t at = rva + done;
    const Section* section = nullptr;
    for (const Section& s : headers.sections)
      if (at >= s.virtual_address && at - s.virtual_address < LoadedSize(s)) section = &s;
    if (section == nullptr) return false;
    const std::uint64_t offset = at - section->virtual_address;
    const std::size_t n = static_cast<std::size_t>(
        std::min<std::uint64_t>(out.size() - done, LoadedSize(*section) - offset));
    const std::uint64_t from = std::uint64_t{section->raw_offset} + offset;
    if (from + n > file.size()) return false;  // headers that were not read from this file
    std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(from), n, out.begin() + done);
    done += n;
  }
  return true;
}

// ---- Version resource -------------------------------------------------------

const std::string* VersionInfo::Find(std::string_view key) const {
  for (const auto& [name, value] : strings)
    if (name == key) return &value;
  return nullptr;
}

std::optional<VersionInfo> ReadVersionInfo(std::span<const std::uint8_t> file,
                                           const Headers& headers) {
  const std::uint32_t directory = headers.Directory(kDirResource).rva;
  if (directory == 0) return std::nullopt;
  // Type RT_VERSION, then its first name, then its first language: three
  // levels, each but the last a subdirectory.
  std::uint32_t offset = 0;
  for (const std::uint32_t id : {kResourceVersion, 0u, 0u}) {
    if ((offset & kResourceSubdirectory) != (id == kResourceVersion ? 0 : kResourceSubdirectory))
      throw PeError("resource directory: a subdirectory where data is, or data where one is");
    const auto entry = ResourceEntry(file, headers, directory, offset & ~kResourceSubdirectory, id);
    if (!entry) return std::nullopt;
    offset = *entry;
  }
  if ((offset & kResourceSubdirectory) != 0)
    throw PeError("resource directory: a subdirectory where the version's data is");
  const std::uint32_t rva = ResourceU32(file, headers, directory, offset);
  const std::uint32_t size =
      std::min(ResourceU32(file, headers, directory, offset + 4ull), kMaxVersionBytes);
  std::vector<std::uint8_t> data(size);
  if (!ReadVirtual(file, headers, headers.image_base + rva, data))
    throw PeError("version resource: " + std::to_string(size) + " bytes at " + Hex(rva) +
                  " are not in the file");
  return ParseVersion(data);
}

// ---- Image ------------------------------------------------------------------

const Section* Image::SectionAt(std::uint32_t rva) const {
  for (const Section& s : sections)
    if (rva >= s.virtual_address && rva - s.virtual_address < MappedSize(s)) return &s;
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
  // What makes an image one a 32-bit loader cannot take comes first, as the
  // clearest message.
  if (file.size() >= 0x40 && file[0] == 'M' && file[1] == 'Z' &&
      std::uint64_t{common::LoadLe32(&file[0x3C])} + 26 <= file.size()) {
    const std::size_t fh = common::LoadLe32(&file[0x3C]) + 4;
    const std::uint16_t machine = common::LoadLe16(&file[fh]);
    const std::uint16_t magic = common::LoadLe16(&file[fh + 20]);
    if (machine != kMachineI386) throw PeError("machine is not i386: " + Hex(machine));
    if (magic == kMagicPe32Plus) throw PeError("PE32+ (64-bit) image");
  }
  const Headers h = ReadHeaders(file);
  if (h.machine != kMachineI386) throw PeError("machine is not i386: " + Hex(h.machine));
  if (h.IsPe32Plus()) throw PeError("PE32+ (64-bit) image");

  Image image;
  image.machine = h.machine;
  image.characteristics = h.characteristics;
  image.image_base = static_cast<std::uint32_t>(h.image_base);
  image.entry_rva = h.entry_rva;
  image.section_alignment = h.section_alignment;
  image.size_of_image = h.size_of_image;
  image.size_of_headers = h.size_of_headers;
  image.dll_characteristics = h.dll_characteristics;
  image.sections = h.sections;

  // Only the raw bytes that fall inside a section's virtual size are loaded;
  // the rest of the section is zero.
  image.mapped.assign(image.size_of_image, 0);
  std::copy_n(file.begin(), image.size_of_headers, image.mapped.begin());
  // A section without raw data may give any offset: it is not looked at.
  for (const Section& s : image.sections)
    if (LoadedSize(s) != 0)
      std::copy_n(file.begin() + s.raw_offset, LoadedSize(s),
                  image.mapped.begin() + s.virtual_address);

  ReadImports(image, Inside(h, kDirImport, "import"));
  ReadExports(image, Inside(h, kDirExport, "export"));
  ReadRelocations(image, Inside(h, kDirBaseReloc, "base relocation"));
  ReadTls(image, Inside(h, kDirTls, "TLS"));
  return image;
}

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) throw PeError("a folder: " + path.string());
  std::ifstream in(path, std::ios::binary);
  if (!in) throw PeError("cannot open " + path.string());
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
}

Image ReadImageFile(const std::filesystem::path& path) {
  const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
  try {
    return ParseImage(bytes);
  } catch (const PeError& e) {
    throw PeError(path.filename().string() + ": " + e.what());
  }
}

void ApplyRelocations(std::span<std::uint8_t> mapped, std::span<const Relocation> relocations,
                      std::uint32_t delta) {
  for (const Relocation& r : relocations) {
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

std::uint32_t SectionProtection(std::uint32_t c) {
  const bool x = (c & kSectionExecute) != 0;
  const bool r = (c & kSectionRead) != 0;
  const bool w = (c & kSectionWrite) != 0;
  if (x)
    return w ? common::kPageExecuteReadWrite
             : (r ? common::kPageExecuteRead : common::kPageExecute);
  if (w) return common::kPageReadWrite;
  return r ? common::kPageReadOnly : common::kPageNoAccess;
}

}  // namespace pe
