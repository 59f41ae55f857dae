// A reader for 32-bit PE images (PE32, i386): headers, sections, imports,
// exports, base relocations and the TLS directory. No emulator involved: the
// emulated host loads DLLs with it, and tests and tools inspect images on
// their own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace pe {

// Thrown for a file that is not a well-formed PE32 image.
struct PeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline constexpr std::uint16_t kMachineI386 = 0x14C;
inline constexpr std::uint16_t kFileDll = 0x2000;  // FileHeader.Characteristics
inline constexpr std::uint16_t kFileRelocsStripped = 0x0001;

// Section characteristics.
inline constexpr std::uint32_t kSectionExecute = 0x20000000;
inline constexpr std::uint32_t kSectionRead = 0x40000000;
inline constexpr std::uint32_t kSectionWrite = 0x80000000;

// Base relocation types.
inline constexpr std::uint8_t kRelocAbsolute = 0;
inline constexpr std::uint8_t kRelocHigh = 1;
inline constexpr std::uint8_t kRelocLow = 2;
inline constexpr std::uint8_t kRelocHighLow = 3;

struct Section {
  std::string name;
  std::uint32_t virtual_address = 0;  // RVA
  std::uint32_t virtual_size = 0;
  std::uint32_t raw_offset = 0;
  std::uint32_t raw_size = 0;
  std::uint32_t characteristics = 0;
};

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

struct Image {
  std::uint16_t machine = 0;
  std::uint16_t characteristics = 0;
  std::uint32_t image_base = 0;
  std::uint32_t entry_rva = 0;
  std::uint32_t section_alignment = 0;
  std::uint32_t size_of_image = 0;
  std::uint32_t size_of_headers = 0;
  std::uint16_t dll_characteristics = 0;
  std::vector<Section> sections;
  std::vector<Import> imports;
  std::vector<Export> exports;
  std::vector<Relocation> relocations;
  std::optional<Tls> tls;
  bool has_relocation_directory = false;
  // Headers and sections laid out at their RVAs, size_of_image bytes, not
  // relocated: what the loader copies into memory.
  std::vector<std::uint8_t> mapped;

  bool IsDll() const { return (characteristics & kFileDll) != 0; }
  // The section holding rva, or nullptr.
  const Section* SectionAt(std::uint32_t rva) const;
  const Export* FindExport(std::string_view name) const;
  const Export* FindExport(std::uint32_t ordinal) const;
};

// Parses a PE32 image for i386; throws PeError naming what is wrong.
Image ParseImage(std::span<const std::uint8_t> file);
Image ReadImageFile(const std::filesystem::path& path);

// Adds delta to every relocated field of mapped (an image laid out at its
// RVAs). Throws PeError for a relocation type other than ABSOLUTE, HIGH, LOW
// or HIGHLOW, or one outside the image.
void ApplyRelocations(std::span<std::uint8_t> mapped, std::span<const Relocation> relocations,
                      std::uint32_t delta);

// The Windows page protection a section's characteristics give its pages.
std::uint32_t SectionProtection(std::uint32_t characteristics);

}  // namespace pe
