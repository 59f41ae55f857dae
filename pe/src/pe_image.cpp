/*
 * Parses a PE image held in memory and checks that it holds together. ReadHeaders walks the MZ
 * stub, the PE signature, the file header, the optional header and the section table, checking the
 * layout at each step, and returns a Headers value that the other readers consult. ReadVirtual
 * turns a virtual address into file bytes through the section that holds each byte.
 * ReadVersionInfo uses both: it follows the resource directory down to the RT_VERSION data, copies
 * that data out, and parses its VS_VERSIONINFO block tree into a fixed file version and key/value
 * strings. Malformed structure raises PeError, while absent data gives nullopt or false.
 */
#include "pe/pe_image.h"

#include <algorithm>
#include <optional>

#include "common/little_endian.h"
#include "common/text.h"
#include "pe/pe_format.h"

namespace pe {

using common::Hex;

std::uint32_t ReadU32(std::span<const std::uint8_t> data, std::uint64_t offset, const char* what) {
  // Written as two tests so that offset + 4 is never computed and cannot wrap; with 10 bytes,
  // offset 7 leaves 3 and throws, while offset 6 reads bytes 6 to 9.
  if (offset > data.size() || data.size() - offset < 4)
    throw PeError(std::string("truncated image: ") + what + " at " +
                  Hex(static_cast<std::uint32_t>(offset)));
  return common::LoadLe32(data.data() + offset);
}

std::uint16_t ReadU16(std::span<const std::uint8_t> data, std::uint64_t offset, const char* what) {
  // The same two-part test as ReadU32, for two bytes.
  if (offset > data.size() || data.size() - offset < 2)
    throw PeError(std::string("truncated image: ") + what + " at " +
                  Hex(static_cast<std::uint32_t>(offset)));
  return common::LoadLe16(data.data() + offset);
}

// The bytes from offset up to the first zero, which is not included; a zero at offset gives an
// empty string, and running off the end without a zero throws.
std::string ReadCString(std::span<const std::uint8_t> data, std::uint64_t offset,
                        const char* what) {
  if (offset >= data.size()) throw PeError(std::string("string outside the image: ") + what);
  std::string text;
  for (std::size_t i = offset; i < data.size(); ++i) {
    if (data[i] == 0) return text;
    text.push_back(static_cast<char>(data[i]));
  }
  throw PeError(std::string("unterminated string: ") + what);
}

// The part of a section that the file backs, used by ReadVirtual; a raw size of 0x400 with a
// virtual size of 0x120 gives 0x120, so the rest of the raw data is never read.
std::uint32_t LoadedSize(const Section& s) {
  return s.virtual_size != 0 ? std::min(s.raw_size, s.virtual_size) : s.raw_size;
}

namespace {

using namespace layout;

// v & (v - 1) clears the lowest set bit, so the result is zero only when exactly one bit was set;
// zero itself is excluded first.
bool IsPowerOfTwo(std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// The name field stops at its first zero or at its full width. The caller has already checked that
// the whole section table lies inside the file, so these reads are not bounds-checked.
std::string SectionName(std::span<const std::uint8_t> file, std::size_t header,
                        std::uint64_t string_table) {
  std::string name;
  const std::size_t at = header + SectionHeader::kName;
  for (std::size_t i = 0; i < SectionHeader::kNameSize && file[at + i] != 0; ++i)
    name.push_back(static_cast<char>(file[at + i]));
  // Long names ("/123") live in the COFF string table.
  if (name.size() > 1 && name[0] == '/' && string_table != 0) {
    // A decimal offset: "/4" with the string table at 0x1000 reads the string at 0x1004. Any
    // non-digit keeps the name as written.
    std::uint64_t offset = 0;
    for (std::size_t i = 1; i < name.size(); ++i) {
      if (name[i] < '0' || name[i] > '9') return name;
      offset = offset * 10 + static_cast<std::uint32_t>(name[i] - '0');
    }
    // When the offset falls past the file, the "/digits" name is kept instead of throwing.
    if (string_table + offset < file.size())
      return ReadCString(file, string_table + offset, "section name");
  }
  return name;
}

// ---- Version resource -------------------------------------------------------

constexpr std::uint32_t kResourceVersion = 16;  // RT_VERSION
// The flag in an entry's OffsetToData that marks the target as another directory rather than a
// data entry.
constexpr std::uint32_t kResourceSubdirectory = ResourceDirectoryEntry::kSubdirectory;

// Rounds up to a multiple of four: 5 becomes 8, and 8 stays 8.
std::size_t Align4(std::size_t at) { return (at + 3) & ~std::size_t{3}; }

// A little-endian word of the resource tree, whose offsets count from the
// resource directory's address; the file must hold it.
std::uint32_t ResourceU32(std::span<const std::uint8_t> file, const Headers& h,
                          std::uint32_t directory, std::uint64_t offset) {
  std::uint8_t bytes[4];
  // The directory is an RVA, so the image base is added and the word is found through the section
  // table; a word in no loaded section throws.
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
  // NumberOfNamedEntries and NumberOfIdEntries in one word.
  const std::uint32_t counts = ResourceU32(
      file, h, directory, std::uint64_t{offset} + ResourceDirectory::kNumberOfNamedEntries);
  // The two halves are added because the search scans named and id entries alike.
  const std::uint32_t entries = (counts & 0xFFFF) + (counts >> 16);  // named, then by id
  for (std::uint32_t i = 0; i < entries; ++i) {
    // 64-bit arithmetic, so a large count cannot wrap the entry offset.
    const std::uint64_t at = std::uint64_t{offset} + ResourceDirectory::kEntries +
                             std::uint64_t{ResourceDirectoryEntry::kSize} * i;
    const std::uint32_t name = ResourceU32(file, h, directory, at + ResourceDirectoryEntry::kName);
    if (id == 0 || name == id)
      return ResourceU32(file, h, directory, at + ResourceDirectoryEntry::kOffsetToData);
  }
  // Also reached when the directory has no entries at all.
  return std::nullopt;
}

// A block of VS_VERSIONINFO: wLength, wValueLength, wType, its key, and its
// value after the key, padded to four bytes.
struct VersionBlock {
  std::u16string key;
  std::uint16_t value_length = 0;
  // Any other type, such as 0 for binary, counts value_length in bytes.
  std::uint16_t type = 0;  // 1: text, its value_length counted in UTF-16 units
  std::size_t value = 0;   // offset of the value; end when there is none
  std::size_t end = 0;     // where the block ends, without its padding
  // Where child blocks start: after the value, rounded up to four and capped at the block's end. A
  // text value of 5 units at 0x30 ends at 0x3A, so children start at 0x3C.
  std::size_t Children() const {
    return std::min(end, Align4(value + (type == 1 ? 2ull : 1ull) * value_length));
  }
};

// Reads the block at `at`, which must fit within limit, the end of whatever holds it.
VersionBlock ReadBlock(std::span<const std::uint8_t> data, std::size_t at, std::size_t limit) {
  VersionBlock b;
  const std::uint16_t length = ReadU16(data, at + VersionBlockHeader::kLength, "version block");
  // A length shorter than the header, or a block running past its holder, throws; this bounds
  // every later read of the block.
  if (length < VersionBlockHeader::kKey || at + length > limit)
    throw PeError("version resource: a block of " + std::to_string(length) + " bytes at " +
                  Hex(static_cast<std::uint32_t>(at)) + " does not fit in what holds it");
  b.value_length = ReadU16(data, at + VersionBlockHeader::kValueLength, "version block");
  b.type = ReadU16(data, at + VersionBlockHeader::kType, "version block");
  b.end = at + length;
  std::size_t p = at + VersionBlockHeader::kKey;
  for (;; p += 2) {
    // The key's terminator must lie inside the block; a key that fills the block with no zero
    // throws.
    if (p + 2 > b.end) throw PeError("version resource: a key without its end");
    const std::uint16_t unit = ReadU16(data, p, "version key");
    if (unit == 0) break;
    b.key.push_back(static_cast<char16_t>(unit));
  }
  // The value starts at the four-byte boundary after the key's terminator; when that is past the
  // end, value equals end, meaning no value.
  b.value = std::min(b.end, Align4(p + 2));
  return b;
}

// The blocks held by parent, each padded to four bytes; each is at least as
// long as the three words before its key, so the walk ends.
template <typename Visit>
void EachChild(std::span<const std::uint8_t> data, const VersionBlock& parent, Visit visit) {
  // Stops once fewer bytes remain than a header needs; a child that claims to run past parent.end
  // throws in ReadBlock.
  for (std::size_t at = parent.Children(); at + VersionBlockHeader::kKey <= parent.end;) {
    const VersionBlock child = ReadBlock(data, at, parent.end);
    visit(child);
    at = Align4(child.end);
  }
}

// The root must be keyed VS_VERSION_INFO. The fixed part is optional: without room or the right
// signature, fixed stays false and file_version keeps its defaults.
VersionInfo ParseVersion(std::span<const std::uint8_t> data) {
  const VersionBlock root = ReadBlock(data, 0, data.size());
  if (root.key != u"VS_VERSION_INFO") throw PeError("version resource: no VS_VERSION_INFO");
  VersionInfo info;
  if (root.value_length >= FixedFileInfo::kSize && root.value + FixedFileInfo::kSize <= root.end &&
      ReadU32(data, root.value + FixedFileInfo::kSignature, "VS_FIXEDFILEINFO") ==
          FixedFileInfo::kSignatureValue) {
    const std::uint32_t ms =
        ReadU32(data, root.value + FixedFileInfo::kFileVersionMs, "VS_FIXEDFILEINFO");
    const std::uint32_t ls =
        ReadU32(data, root.value + FixedFileInfo::kFileVersionLs, "VS_FIXEDFILEINFO");
    info.fixed = true;
    // Each 32-bit word holds two parts, high half first: ms 0x00010002 and ls 0x00030004 give
    // 1.2.3.4.
    info.file_version[0] = static_cast<std::uint16_t>(ms >> 16);
    info.file_version[1] = static_cast<std::uint16_t>(ms);
    info.file_version[2] = static_cast<std::uint16_t>(ls >> 16);
    info.file_version[3] = static_cast<std::uint16_t>(ls);
  }
  // Only the three levels under StringFileInfo are read: string tables, and then their strings.
  EachChild(data, root, [&](const VersionBlock& file_info) {
    if (file_info.key != u"StringFileInfo") return;  // VarFileInfo
    EachChild(data, file_info, [&](const VersionBlock& table) {
      EachChild(data, table, [&](const VersionBlock& text) {
        // The value up to its terminator, whatever wValueLength counts
        // (linkers disagree on units or bytes).
        std::u16string value;
        // Reads only up to the block's end, so a missing terminator ends the value at the block's
        // edge.
        for (std::size_t p = text.value; p + 2 <= text.end; p += 2) {
          const std::uint16_t unit = ReadU16(data, p, "version string");
          if (unit == 0) break;
          value.push_back(static_cast<char16_t>(unit));
        }
        // Both key and value are converted to UTF-8, and repeated keys are kept in the order they
        // appear.
        info.strings.emplace_back(common::Utf16ToUtf8(text.key), common::Utf16ToUtf8(value));
      });
    });
  });
  return info;
}

}  // namespace

// ---- Headers ----------------------------------------------------------------

std::uint32_t MappedSize(const Section& s) {
  // The address range a section occupies, used for the layout checks; it is never smaller than
  // LoadedSize, because both use raw_size when virtual_size is 0.
  return s.virtual_size != 0 ? s.virtual_size : s.raw_size;
}

bool Headers::HasRelocations() const {
  const DataDirectory d = Directory(kDirBaseReloc);
  // A base relocation directory needs a nonzero address and size, and the file header must not
  // mark relocations as stripped.
  return d.rva != 0 && d.size != 0 && (characteristics & kFileRelocsStripped) == 0;
}

DataDirectory Headers::Directory(int index) const {
  // A negative index, or one beyond the directories the header listed, gives an all-zero entry, so
  // callers only need to test rva.
  return index >= 0 && static_cast<std::size_t>(index) < directories.size() ? directories[index]
                                                                            : DataDirectory{};
}

const Section* SectionAt(std::span<const Section> sections, std::uint32_t rva) {
  // Subtracting instead of adding keeps virtual_address + size from wrapping; sections of mapped
  // size 0 never match, and an rva in a gap gives nullptr.
  for (const Section& s : sections)
    if (rva >= s.virtual_address && rva - s.virtual_address < MappedSize(s)) return &s;
  return nullptr;
}

const Section* Headers::SectionAt(std::uint32_t rva) const { return pe::SectionAt(sections, rva); }

namespace {

using namespace layout;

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
  if (file.size() < DosHeader::kSize || file[DosHeader::kMagic] != 'M' ||
      file[DosHeader::kMagic + 1] != 'Z')
    throw PeError("no MZ header");
  // e_lfanew is taken as it stands; the bounds check in each read below rejects an offset beyond
  // the file.
  const std::uint32_t nt = ReadU32(file, DosHeader::kNewHeader, "e_lfanew");
  if (ReadU32(file, std::uint64_t{nt} + NtHeaders::kSignature, "PE signature") !=
      NtHeaders::kSignatureValue)
    throw PeError("no PE signature");
  const std::uint64_t fh = std::uint64_t{nt} + NtHeaders::kFileHeader;
  FileHeaderFields f;
  h.machine = ReadU16(file, fh + FileHeader::kMachine, "file header");
  f.section_count = ReadU16(file, fh + FileHeader::kNumberOfSections, "file header");
  f.symbol_table = ReadU32(file, fh + FileHeader::kPointerToSymbolTable, "file header");
  f.symbol_count = ReadU32(file, fh + FileHeader::kNumberOfSymbols, "file header");
  f.optional_size = ReadU16(file, fh + FileHeader::kSizeOfOptionalHeader, "file header");
  h.characteristics = ReadU16(file, fh + FileHeader::kCharacteristics, "file header");
  // Caps the section count before any per-section work is done.
  if (f.section_count > kMaxSections)
    throw PeError("implausibly many sections: " + std::to_string(f.section_count));
  // The optional header directly follows the fixed-size file header.
  f.optional_header = fh + FileHeader::kSize;
  return f;
}

// The optional header's fields and data directories.
void ReadOptionalHeader(std::span<const std::uint8_t> file, const FileHeaderFields& f, Headers& h) {
  const std::uint64_t oh = f.optional_header;
  h.magic = ReadU16(file, oh + OptionalHeader::kMagic, "optional header");
  if (h.magic != kMagicPe32 && h.magic != kMagicPe32Plus)
    throw PeError("optional header magic is neither PE32 (0x10B) nor PE32+ (0x20B): " +
                  Hex(h.magic));
  // The fields up to the data directories; PE32+ widens the image base and
  // the stack and heap sizes, and drops BaseOfData.
  const bool wide = h.IsPe32Plus();
  // The offset at which the data directories begin, which differs between PE32 and PE32+.
  const std::uint32_t fixed =
      wide ? OptionalHeader::kDataDirectory64 : OptionalHeader::kDataDirectory32;
  if (f.optional_size < fixed) throw PeError("optional header too small");
  // Everything the optional header declares must lie in the file, so the reads below cannot run
  // short.
  if (oh + f.optional_size > file.size()) throw PeError("truncated optional header");
  h.entry_rva = ReadU32(file, oh + OptionalHeader::kAddressOfEntryPoint, "optional header");
  h.image_base =
      wide
          ? (ReadU32(file, oh + OptionalHeader::kImageBase64, "optional header") |
             (std::uint64_t{ReadU32(file, oh + OptionalHeader::kImageBase64 + 4, "optional header")}
              << 32))
          : ReadU32(file, oh + OptionalHeader::kImageBase32, "optional header");
  h.section_alignment = ReadU32(file, oh + OptionalHeader::kSectionAlignment, "optional header");
  h.file_alignment = ReadU32(file, oh + OptionalHeader::kFileAlignment, "optional header");
  h.size_of_image = ReadU32(file, oh + OptionalHeader::kSizeOfImage, "optional header");
  h.size_of_headers = ReadU32(file, oh + OptionalHeader::kSizeOfHeaders, "optional header");
  h.dll_characteristics =
      ReadU16(file, oh + OptionalHeader::kDllCharacteristics, "optional header");
  const std::uint32_t count_at =
      wide ? OptionalHeader::kNumberOfRvaAndSizes64 : OptionalHeader::kNumberOfRvaAndSizes32;
  // Directories beyond kMaxDataDirectories are ignored, but those that are read must fit in the
  // declared header size.
  const std::uint32_t dir_count = std::min<std::uint32_t>(
      ReadU32(file, oh + count_at, "optional header"), OptionalHeader::kMaxDataDirectories);
  if (fixed + DataDirectoryEntry::kEntrySize * dir_count > f.optional_size)
    throw PeError("data directories exceed the optional header");
  for (std::uint32_t i = 0; i < dir_count; ++i) {
    const std::uint64_t at = oh + fixed + DataDirectoryEntry::kEntrySize * i;
    // Pushed in order, so a directory's index in the vector is its directory number.
    h.directories.push_back(
        {ReadU32(file, at + DataDirectoryEntry::kVirtualAddress, "data directory"),
         ReadU32(file, at + DataDirectoryEntry::kSize, "data directory")});
  }
}

// The image's size, alignments and entry point make sense together.
void CheckImageLayout(const Headers& h) {
  if (h.size_of_image == 0 || h.size_of_image > kMaxImageSize)
    throw PeError("implausible SizeOfImage " + Hex(h.size_of_image));
  if (h.size_of_headers > h.size_of_image) throw PeError("headers larger than the image");
  if (!IsPowerOfTwo(h.section_alignment) || !IsPowerOfTwo(h.file_alignment))
    throw PeError("SectionAlignment " + Hex(h.section_alignment) + " or FileAlignment " +
                  Hex(h.file_alignment) + " is not a power of two");
  // Entry point 0 passes, since 0 is below any image size that passed the first check.
  if (h.entry_rva >= h.size_of_image)
    throw PeError("entry point " + Hex(h.entry_rva) + " lies outside the image");
}

// The section table, each section inside the image and its data inside the file.
void ReadSectionTable(std::span<const std::uint8_t> file, const FileHeaderFields& f, Headers& h) {
  // The section table follows the optional header's declared size, which may be larger than the
  // fields read.
  const std::uint64_t sh = f.optional_header + f.optional_size;
  if (sh + std::uint64_t{SectionHeader::kSize} * f.section_count > file.size())
    throw PeError("truncated section table");
  if (h.size_of_headers > file.size())
    throw PeError("truncated headers: SizeOfHeaders is " + Hex(h.size_of_headers) + ", the file " +
                  Hex(static_cast<std::uint32_t>(file.size())) + " bytes");
  // The string table directly follows the symbol table; with no symbol table this is 0, and
  // SectionName then keeps "/digits" names.
  const std::uint64_t string_table =
      f.symbol_table != 0
          ? std::uint64_t{f.symbol_table} + std::uint64_t{kSymbolSize} * f.symbol_count
          : 0;
  for (std::uint16_t i = 0; i < f.section_count; ++i) {
    const std::size_t at = sh + std::uint64_t{SectionHeader::kSize} * i;
    Section s;
    s.name = SectionName(file, at, string_table);
    s.virtual_size = ReadU32(file, at + SectionHeader::kVirtualSize, "section header");
    s.virtual_address = ReadU32(file, at + SectionHeader::kVirtualAddress, "section header");
    s.raw_size = ReadU32(file, at + SectionHeader::kSizeOfRawData, "section header");
    s.raw_offset = ReadU32(file, at + SectionHeader::kPointerToRawData, "section header");
    s.characteristics = ReadU32(file, at + SectionHeader::kCharacteristics, "section header");
    // Relies on CheckImageLayout having already bounded size_of_image and size_of_headers.
    if (std::uint64_t{s.virtual_address} + MappedSize(s) > h.size_of_image)
      throw PeError("section " + s.name + " lies outside the image");
    // Sections of mapped size 0 are exempt from the header overlap test.
    if (MappedSize(s) != 0 && s.virtual_address < h.size_of_headers)
      throw PeError("section " + s.name + " overlaps the headers");
    // With raw size 0 the raw offset is never used, so it is not checked.
    if (s.raw_size != 0 && std::uint64_t{s.raw_offset} + s.raw_size > file.size())
      throw PeError("section " + s.name + ": its data (" + Hex(s.raw_size) + " bytes at " +
                    Hex(s.raw_offset) + ") runs past the end of the file (" +
                    Hex(static_cast<std::uint32_t>(file.size())) + " bytes)");
    h.sections.push_back(std::move(s));
  }
}

// No byte of the image may belong to two sections.
void CheckSectionsApart(const Headers& h) {
  // After sorting by address, only neighbours need comparing: A at 0x1000 of size 0x1800 reaches
  // 0x2800, past B at 0x2000, and this throws.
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

// The order matters: the section checks use the image size and headers size that CheckImageLayout
// has already vetted.
Headers ReadHeaders(std::span<const std::uint8_t> file) {
  Headers h;
  const FileHeaderFields f = ReadFileHeader(file, h);
  ReadOptionalHeader(file, f, h);
  CheckImageLayout(h);
  ReadSectionTable(file, f, h);
  CheckSectionsApart(h);
  return h;
}

// Copies out.size() bytes starting at an absolute address, possibly from several sections in turn.
// It returns false when a byte lies below the image base, outside every section's loaded part, or
// beyond the file; an empty out gives true.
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
    // Copies up to the end of this section's loaded part: loaded size 0x200 at 0x1000, rva 0x11F0
    // and 0x20 wanted give 0x10 now, and the next piece is sought at 0x1200.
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
  // A linear search that returns the first value stored under key.
  for (const auto& [name, value] : strings)
    if (name == key) return &value;
  return nullptr;
}

std::optional<VersionInfo> ReadVersionInfo(std::span<const std::uint8_t> file,
                                           const Headers& headers) {
  const std::uint32_t directory = headers.Directory(kDirResource).rva;
  // An image without a resource directory has no version information; this is not an error.
  if (directory == 0) return std::nullopt;
  // Type RT_VERSION, then its first name, then its first language: three
  // levels, each but the last a subdirectory.
  std::uint32_t offset = 0;
  for (const std::uint32_t id : {kResourceVersion, 0u, 0u}) {
    // At the first level offset is still 0 and carries no flag; each later level must have been
    // reached through a subdirectory entry.
    if ((offset & kResourceSubdirectory) != (id == kResourceVersion ? 0 : kResourceSubdirectory))
      throw PeError("resource directory: a subdirectory where data is, or data where one is");
    // The flag is cleared to give the directory's offset from the resource root.
    const auto entry = ResourceEntry(file, headers, directory, offset & ~kResourceSubdirectory, id);
    if (!entry) return std::nullopt;
    offset = *entry;
  }
  if ((offset & kResourceSubdirectory) != 0)
    throw PeError("resource directory: a subdirectory where the version's data is");
  // The data entry's OffsetToData is an RVA, unlike the tree's own offsets.
  const std::uint32_t rva = ResourceU32(file, headers, directory,
                                        std::uint64_t{offset} + ResourceDataEntry::kOffsetToData);
  // Capped so that a huge declared size cannot force a huge buffer; a capped read parses only the
  // first kMaxVersionBytes bytes.
  const std::uint32_t size = std::min(
      ResourceU32(file, headers, directory, std::uint64_t{offset} + ResourceDataEntry::kSize),
      kMaxVersionBytes);
  std::vector<std::uint8_t> data(size);
  if (!ReadVirtual(file, headers, headers.image_base + rva, data))
    throw PeError("version resource: " + std::to_string(size) + " bytes at " + Hex(rva) +
                  " are not in the file");
  return ParseVersion(data);
}

}  // namespace pe
