// What hostsim's loader reads of a 32-bit image for i386 beyond its headers
// (imports, exports, base relocations, TLS), the image laid out at its RVAs,
// relocation to another base and the sections' page protections. The tables
// are read in the laid-out image with the PE reader's bounds-checked reads.
#include "hostsim/image.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "common/little_endian.h"
#include "common/page_protection.h"
#include "common/text.h"
#include "pe/pe_format.h"

namespace hostsim {
namespace {

using common::Hex;
using pe::DataDirectory;
using pe::Headers;
using pe::PeError;
using pe::ReadCString;
using pe::ReadU16;
using pe::ReadU32;
using pe::Section;
using namespace pe::layout;

// What ParseImage reads at the most, so that a hostile table costs no more
// than a real one: MinGW DLLs have a few hundred imports and three TLS
// callbacks.
constexpr std::size_t kMaxImports = 0x10000;
constexpr std::size_t kMaxTlsCallbacks = 1024;

// A directory ParseImage follows must lie inside the image.
DataDirectory Inside(const Headers& h, int index, const char* what) {
  // A zero RVA means the directory is absent and is passed through unchecked. The sum is taken in
  // 64 bits, so an RVA of 0xFFFFFFF0 with size 0x20 is rejected rather than wrapping to a small
  // end.
  const DataDirectory d = h.Directory(index);
  if (d.rva != 0 && std::uint64_t{d.rva} + d.size > h.size_of_image)
    throw PeError(std::string(what) + " directory lies outside the image");
  return d;
}

void ReadImports(Image& image, DataDirectory dir) {
  if (dir.rva == 0) return;
  std::span<const std::uint8_t> m = image.mapped;
  // There is no count here: the walk ends at a descriptor whose name and IAT are both zero, or
  // when a read throws.
  for (std::uint64_t d = dir.rva;; d += ImportDescriptor::kSize) {
    const std::uint32_t lookup =
        ReadU32(m, d + ImportDescriptor::kOriginalFirstThunk, "import descriptor");
    const std::uint32_t name_rva = ReadU32(m, d + ImportDescriptor::kName, "import descriptor");
    const std::uint32_t iat = ReadU32(m, d + ImportDescriptor::kFirstThunk, "import descriptor");
    if (name_rva == 0 && iat == 0) break;
    const std::string dll = ReadCString(m, name_rva, "import DLL name");
    // Without a lookup table the IAT itself names the imports (old linkers).
    const std::uint32_t table = lookup != 0 ? lookup : iat;
    for (std::uint64_t i = 0;; ++i) {
      // The same offset indexes the lookup table and the IAT, so the i-th name is paired with the
      // i-th IAT slot.
      const std::uint64_t slot = kImportThunkSize * i;
      const std::uint32_t entry = ReadU32(m, table + slot, "import lookup table");
      if (entry == 0) break;
      // The cap counts imports across all DLLs together and is checked before each push.
      if (image.imports.size() == kMaxImports) throw PeError("implausibly many imports");
      // The IAT slot is only recorded here, never read, so its bounds need this explicit check.
      if (std::uint64_t{iat} + slot + kImportThunkSize > image.size_of_image)
        throw PeError("import address table of " + dll + " outside the image");
      Import import;
      import.dll = dll;
      import.iat_rva = static_cast<std::uint32_t>(iat + slot);
      // With the ordinal flag set, the low 16 bits hold the ordinal. Otherwise the entry is the
      // RVA of a hint/name record, and the name is read at a fixed offset past the hint.
      if (entry & kImportByOrdinal) {
        import.by_ordinal = true;
        import.ordinal = static_cast<std::uint16_t>(entry & 0xFFFF);
      } else {
        import.name = ReadCString(m, std::uint64_t{entry} + kImportByNameName, "import name");
      }
      image.imports.push_back(std::move(import));
    }
  }
}

void ReadExports(Image& image, DataDirectory dir) {
  if (dir.rva == 0) return;
  std::span<const std::uint8_t> m = image.mapped;
  const std::uint64_t at = dir.rva;
  const std::uint32_t base = ReadU32(m, at + ExportDirectory::kBase, "export directory");
  const std::uint32_t functions =
      ReadU32(m, at + ExportDirectory::kNumberOfFunctions, "export directory");
  const std::uint32_t names = ReadU32(m, at + ExportDirectory::kNumberOfNames, "export directory");
  const std::uint32_t function_table =
      ReadU32(m, at + ExportDirectory::kAddressOfFunctions, "export directory");
  const std::uint32_t name_table =
      ReadU32(m, at + ExportDirectory::kAddressOfNames, "export directory");
  const std::uint32_t ordinal_table =
      ReadU32(m, at + ExportDirectory::kAddressOfNameOrdinals, "export directory");
  // More names than functions is rejected, because every name must map to a distinct function
  // slot.
  if (functions > 0x10000 || names > functions) throw PeError("implausible export directory");
  // Indexed by position in the function table. Exports without a name keep an empty string.
  std::vector<std::string> name_of(functions);
  for (std::uint32_t i = 0; i < names; ++i) {
    // The ordinal table holds indices into the function table, not biased ordinals, so base is not
    // subtracted.
    const std::uint16_t index = ReadU16(m, ordinal_table + 2ull * i, "export ordinal table");
    if (index >= functions) throw PeError("export name points past the function table");
    name_of[index] =
        ReadCString(m, ReadU32(m, name_table + 4ull * i, "export name table"), "export name");
  }
  for (std::uint32_t i = 0; i < functions; ++i) {
    const std::uint32_t rva = ReadU32(m, function_table + 4ull * i, "export function table");
    if (rva == 0) continue;  // a gap in the ordinal range
    Export e;
    e.name = name_of[i];
    // The ordinal is the base plus the slot index. With base 1, slot 0 is ordinal 1.
    e.ordinal = base + i;
    e.rva = rva;
    // An RVA inside the export directory's own range points at a forwarder string naming another
    // export, not at code.
    if (rva >= dir.rva && rva - dir.rva < dir.size)
      e.forwarder = ReadCString(m, rva, "export forwarder");
    image.exports.push_back(std::move(e));
  }
}

void ReadRelocations(Image& image, DataDirectory dir) {
  if (dir.rva == 0) return;
  image.has_relocation_directory = true;
  std::span<const std::uint8_t> m = image.mapped;
  std::uint64_t at = dir.rva;
  const std::uint64_t end = std::uint64_t{dir.rva} + dir.size;
  using Block = BaseRelocationBlock;
  // Blocks are walked while a block header still fits. A block whose size is smaller than its
  // header or runs past the directory ends the walk quietly instead of throwing.
  while (at + Block::kEntries <= end) {
    const std::uint32_t page = ReadU32(m, at + Block::kVirtualAddress, "relocation block");
    const std::uint32_t size = ReadU32(m, at + Block::kSizeOfBlock, "relocation block");
    if (size < Block::kEntries || at + size > end) break;
    for (std::uint64_t e = at + Block::kEntries; e + Block::kEntrySize <= at + size;
         e += Block::kEntrySize) {
      const std::uint16_t entry = ReadU16(m, e, "relocation entry");
      // The top bits of each entry give the type and the low bits an offset within the block's
      // page. For example, page 0x1000 with offset 0x123 relocates RVA 0x1123.
      const auto type = static_cast<std::uint8_t>(entry >> Block::kTypeShift);
      if (type == pe::kRelocAbsolute) continue;  // padding
      image.relocations.push_back({page + (entry & Block::kOffsetMask), type});
    }
    // Because size is at least the header size, each block advances the walk, so the loop cannot
    // stall.
    at += size;
  }
}

void ReadTls(Image& image, DataDirectory dir) {
  if (dir.rva == 0) return;
  std::span<const std::uint8_t> m = image.mapped;
  // The TLS directory stores virtual addresses based at the preferred image base, and they are
  // made into RVAs here; 0 stays 0 for absent. A VA below the base wraps to a large value, which
  // the bounds checks below then reject.
  auto rva_of = [&](std::uint32_t va) -> std::uint32_t {
    return va == 0 ? 0 : va - image.image_base;
  };
  Tls tls;
  const std::uint64_t at = dir.rva;
  using Dir = TlsDirectory32;
  tls.raw_data_start_rva = rva_of(ReadU32(m, at + Dir::kStartAddressOfRawData, "TLS directory"));
  tls.raw_data_end_rva = rva_of(ReadU32(m, at + Dir::kEndAddressOfRawData, "TLS directory"));
  tls.index_rva = rva_of(ReadU32(m, at + Dir::kAddressOfIndex, "TLS directory"));
  tls.callbacks_rva = rva_of(ReadU32(m, at + Dir::kAddressOfCallBacks, "TLS directory"));
  tls.zero_fill = ReadU32(m, at + Dir::kSizeOfZeroFill, "TLS directory");
  // The loader writes the index and copies the template: both inside.
  if (tls.raw_data_end_rva < tls.raw_data_start_rva || tls.raw_data_end_rva > image.size_of_image)
    throw PeError("TLS template outside the image or ending before it starts");
  // A callbacks_rva of 0, meaning no callbacks, passes because 0 is below the image size.
  if ((tls.index_rva != 0 && std::uint64_t{tls.index_rva} + 4 > image.size_of_image) ||
      tls.callbacks_rva >= image.size_of_image)
    throw PeError("TLS index or callback array outside the image");
  if (tls.callbacks_rva != 0) {
    // The callback array is read until a zero VA. Each entry is stored as an RVA but not checked
    // against the image size here.
    for (std::uint64_t slot = tls.callbacks_rva;; slot += 4) {
      const std::uint32_t va = ReadU32(m, slot, "TLS callback array");
      if (va == 0) break;
      if (tls.callback_rvas.size() == kMaxTlsCallbacks)
        throw PeError("implausibly many TLS callbacks");
      tls.callback_rvas.push_back(va - image.image_base);
    }
  }
  image.tls = std::move(tls);
}

}  // namespace

const Section* Image::SectionAt(std::uint32_t rva) const { return pe::SectionAt(sections, rva); }

const Export* Image::FindExport(std::string_view name) const {
  // Unnamed exports are skipped, so an empty name never matches one.
  for (const Export& e : exports)
    if (!e.name.empty() && e.name == name) return &e;
  return nullptr;
}

const Export* Image::FindExport(std::uint32_t ordinal) const {
  // If several exports carry the ordinal, the first in table order is returned.
  for (const Export& e : exports)
    if (e.ordinal == ordinal) return &e;
  return nullptr;
}

Image ParseImage(std::span<const std::uint8_t> file) {
  // What makes an image one a 32-bit loader cannot take comes first, as the
  // clearest message.
  if (file.size() >= DosHeader::kSize && file[DosHeader::kMagic] == 'M' &&
      file[DosHeader::kMagic + 1] == 'Z') {
    // The offset is widened to 64 bits so that a huge new-header offset cannot wrap. The fields
    // are read straight from the file bytes, ahead of ReadHeaders, so that a wrong machine or a
    // PE32+ magic gets its specific message.
    const std::uint64_t fh =
        std::uint64_t{common::LoadLe32(&file[DosHeader::kNewHeader])} + NtHeaders::kFileHeader;
    const std::uint64_t oh = fh + FileHeader::kSize;
    // When the file is too short to hold the magic field, this early check is skipped and
    // ReadHeaders reports the problem instead.
    if (oh + OptionalHeader::kMagic + 2 <= file.size()) {
      const std::uint16_t machine = common::LoadLe16(&file[fh + FileHeader::kMachine]);
      const std::uint16_t magic = common::LoadLe16(&file[oh + OptionalHeader::kMagic]);
      if (machine != pe::kMachineI386) throw PeError("machine is not i386: " + Hex(machine));
      if (magic == pe::kMagicPe32Plus) throw PeError("PE32+ (64-bit) image");
    }
  }
  const Headers h = pe::ReadHeaders(file);
  // These checks are repeated on the parsed headers for files where the early check was skipped.
  if (h.machine != pe::kMachineI386) throw PeError("machine is not i386: " + Hex(h.machine));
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
    if (pe::LoadedSize(s) != 0)
      std::copy_n(file.begin() + s.raw_offset, pe::LoadedSize(s),
                  image.mapped.begin() + s.virtual_address);

  // Each directory is bounds-checked by Inside before its reader walks it.
  ReadImports(image, Inside(h, pe::kDirImport, "import"));
  ReadExports(image, Inside(h, pe::kDirExport, "export"));
  ReadRelocations(image, Inside(h, pe::kDirBaseReloc, "base relocation"));
  ReadTls(image, Inside(h, pe::kDirTls, "TLS"));
  return image;
}

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  std::error_code ec;
  // A folder is refused first so that it gets its own message. If is_directory itself fails, ec is
  // ignored and opening the file reports the error.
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
    // Only PeError is caught here, to prefix the file name; other exceptions pass through
    // unchanged.
    throw PeError(path.filename().string() + ": " + e.what());
  }
}

// delta is the new base minus the old base, modulo 2^32. HIGHLOW adds all of it to a 32-bit word,
// HIGH adds its upper half and LOW its lower half to a 16-bit word. With a delta of 0x00010000,
// HIGH adds 1 and LOW adds 0.
void ApplyRelocations(std::span<std::uint8_t> mapped, std::span<const Relocation> relocations,
                      std::uint32_t delta) {
  for (const Relocation& r : relocations) {
    const std::size_t width = r.type == pe::kRelocHighLow ? 4 : 2;
    // The subtraction form avoids overflow in rva + width. Unknown types are checked at width 2
    // before the default case throws.
    if (r.rva > mapped.size() || mapped.size() - r.rva < width)
      throw PeError("relocation outside the image at " + Hex(r.rva));
    std::uint8_t* at = mapped.data() + r.rva;
    switch (r.type) {
      case pe::kRelocHighLow:
        common::StoreLe32(at, common::LoadLe32(at) + delta);
        break;
      case pe::kRelocHigh:
        common::StoreLe16(at, static_cast<std::uint16_t>(common::LoadLe16(at) + (delta >> 16)));
        break;
      case pe::kRelocLow:
        common::StoreLe16(at, static_cast<std::uint16_t>(common::LoadLe16(at) + (delta & 0xFFFF)));
        break;
      default:
        throw PeError("unsupported relocation type " + std::to_string(r.type));
    }
  }
}

// Execute with write gives execute-read-write whatever the read flag. Write alone gives
// read-write, read alone read-only, and no flags no access.
std::uint32_t SectionProtection(std::uint32_t c) {
  const bool x = (c & pe::kSectionExecute) != 0;
  const bool r = (c & pe::kSectionRead) != 0;
  const bool w = (c & pe::kSectionWrite) != 0;
  if (x)
    return w ? common::kPageExecuteReadWrite
             : (r ? common::kPageExecuteRead : common::kPageExecute);
  if (w) return common::kPageReadWrite;
  return r ? common::kPageReadOnly : common::kPageNoAccess;
}

}  // namespace hostsim
