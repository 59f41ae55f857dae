// What hostsim's loader reads of an image and does with it, on top of the PE
// reader's checked headers (pe/pe_image.h): the imports, exports, base
// relocations and TLS directory of a 32-bit image for i386, the image laid
// out at its RVAs, relocated to another base, and the page protection each
// section asks for. Every table it follows must lie inside the image; a
// damaged one throws pe::PeError naming the defect.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pe/pe_image.h"

namespace hostsim {

struct Import {
  std::string dll;   // as written in the image, e.g. "KERNEL32.dll"
  std::string name;  // empty for an import by ordinal
  std::uint16_t ordinal = 0;
  bool by_ordinal = false;
  std::uint32_t iat_rva = 0;  // the slot the loader fills
};

struct Export {
  std::string name;  // empty when exported by ordinal only
  std::uint32_t ordinal = 0;
  std::uint32_t rva = 0;
  std::string forwarder;  // "DLL.Name" when the export forwards elsewhere
};

struct Relocation {
  std::uint32_t rva = 0;
  std::uint8_t type = 0;
};

// Addresses as RVAs (the image stores VAs of the preferred base).
struct Tls {
  std::uint32_t raw_data_start_rva = 0;
  std::uint32_t raw_data_end_rva = 0;
  std::uint32_t index_rva = 0;
  std::uint32_t callbacks_rva = 0;  // 0: no callback array
  std::uint32_t zero_fill = 0;
  std::vector<std::uint32_t> callback_rvas;
};

// A 32-bit image for i386 as a loader needs it.
struct Image {
  std::uint16_t machine = 0;
  std::uint16_t characteristics = 0;
  std::uint32_t image_base = 0;
  std::uint32_t entry_rva = 0;
  std::uint32_t section_alignment = 0;
  std::uint32_t size_of_image = 0;
  std::uint32_t size_of_headers = 0;
  std::uint16_t dll_characteristics = 0;
  std::vector<pe::Section> sections;
  std::vector<Import> imports;
  std::vector<Export> exports;
  std::vector<Relocation> relocations;
  std::optional<Tls> tls;
  bool has_relocation_directory = false;
  // Headers and sections laid out at their RVAs, size_of_image bytes, not
  // relocated: what the loader copies into memory.
  std::vector<std::uint8_t> mapped;

  bool IsDll() const { return (characteristics & pe::kFileDll) != 0; }
  // The section whose mapped extent (MappedSize) holds rva, or nullptr.
  const pe::Section* SectionAt(std::uint32_t rva) const;
  const Export* FindExport(std::string_view name) const;
  const Export* FindExport(std::uint32_t ordinal) const;
};

// Reads a PE32 image for i386 and lays it out; throws pe::PeError naming
// what is wrong, from ReadImageFile with the file's name before it.
Image ParseImage(std::span<const std::uint8_t> file);
Image ReadImageFile(const std::filesystem::path& path);
// A file's bytes; pe::PeError when it cannot be read.
std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path);

// Adds delta to every relocated field of mapped (an image laid out at its
// RVAs). Throws pe::PeError for a relocation type other than ABSOLUTE, HIGH, LOW
// or HIGHLOW, or one outside the image.
void ApplyRelocations(std::span<std::uint8_t> mapped, std::span<const Relocation> relocations,
                      std::uint32_t delta);

// The Windows page protection a section's characteristics give its pages.
std::uint32_t SectionProtection(std::uint32_t characteristics);

}  // namespace hostsim
