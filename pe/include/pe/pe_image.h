// A reader of PE images without running them. ReadHeaders takes any image,
// 32- or 64-bit, and checks its headers and sections against the file, so
// that a checker can say what an executable is and read the bytes it holds
// at an address (ReadVirtual); ParseImage reads what a loader needs of a
// 32-bit image for i386 (imports, exports, base relocations, TLS) and lays it
// out at its RVAs. A damaged or hostile file throws PeError naming the first
// defect; no read goes outside the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pe {

// Thrown for a file that is not a well-formed PE image (or, from ParseImage,
// not a 32-bit one for i386).
struct PeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline constexpr std::uint16_t kMachineI386 = 0x14C;
inline constexpr std::uint16_t kMachineAmd64 = 0x8664;
inline constexpr std::uint16_t kMagicPe32 = 0x10B;
inline constexpr std::uint16_t kMagicPe32Plus = 0x20B;
inline constexpr std::uint16_t kFileDll = 0x2000;  // FileHeader.Characteristics
inline constexpr std::uint16_t kFileRelocsStripped = 0x0001;
inline constexpr std::uint16_t kDllDynamicBase = 0x0040;  // OptionalHeader.DllCharacteristics

// What a file may claim before it is refused: Windows loads no more sections,
// and no game of ours needs a bigger image.
inline constexpr std::uint16_t kMaxSections = 96;
inline constexpr std::uint32_t kMaxImageSize = 0x10000000;

// Section characteristics.
inline constexpr std::uint32_t kSectionExecute = 0x20000000;
inline constexpr std::uint32_t kSectionRead = 0x40000000;
inline constexpr std::uint32_t kSectionWrite = 0x80000000;

// Base relocation types.
inline constexpr std::uint8_t kRelocAbsolute = 0;
inline constexpr std::uint8_t kRelocHigh = 1;
inline constexpr std::uint8_t kRelocLow = 2;
inline constexpr std::uint8_t kRelocHighLow = 3;

// Data directories.
inline constexpr int kDirExport = 0;
inline constexpr int kDirImport = 1;
inline constexpr int kDirResource = 2;
inline constexpr int kDirBaseReloc = 5;
inline constexpr int kDirTls = 9;

struct Section {
  std::string name;
  std::uint32_t virtual_address = 0;  // RVA
  std::uint32_t virtual_size = 0;
  std::uint32_t raw_offset = 0;
  std::uint32_t raw_size = 0;
  std::uint32_t characteristics = 0;
};

// The bytes of the image a section takes, as Windows maps it: its
// VirtualSize, or its SizeOfRawData when VirtualSize is 0 (the loader rounds
// either up to whole pages). "The section at an RVA" is the one whose mapped
// extent holds it, for Headers and Image alike.
std::uint32_t MappedSize(const Section& section);

struct DataDirectory {
  std::uint32_t rva = 0;
  std::uint32_t size = 0;
};

// The headers of a PE32 or PE32+ image, checked against the file: the
// section table and every section's raw data lie inside the file, no section
// overlaps the headers or another section or reaches past SizeOfImage.
struct Headers {
  std::uint16_t machine = 0;
  std::uint16_t magic = 0;            // kMagicPe32 or kMagicPe32Plus
  std::uint16_t characteristics = 0;  // FileHeader.Characteristics
  std::uint16_t dll_characteristics = 0;
  std::uint64_t image_base = 0;
  std::uint32_t entry_rva = 0;  // 0: none
  std::uint32_t section_alignment = 0;
  std::uint32_t file_alignment = 0;
  std::uint32_t size_of_image = 0;
  std::uint32_t size_of_headers = 0;
  std::vector<DataDirectory> directories;  // as many as declared, at most 16
  std::vector<Section> sections;           // in the order of the section table

  bool IsPe32Plus() const { return magic == kMagicPe32Plus; }
  bool IsDll() const { return (characteristics & kFileDll) != 0; }
  bool DynamicBase() const { return (dll_characteristics & kDllDynamicBase) != 0; }
  // A base relocation directory that is not empty, in an image whose
  // relocations are not stripped: the loader can move it.
  bool HasRelocations() const;
  DataDirectory Directory(int index) const;
  // The section whose mapped extent (MappedSize) holds rva, or nullptr.
  const Section* SectionAt(std::uint32_t rva) const;
};

// Reads and checks the headers; throws PeError naming the defect.
Headers ReadHeaders(std::span<const std::uint8_t> file);

// Copies the bytes at virtual address va (image base + RVA) as the file
// holds them into out. False, with out unspecified, when any of them lies
// outside every section or past the raw data of its section (the headers, a
// gap between sections, a section's zero fill): bytes the file does not hold.
bool ReadVirtual(std::span<const std::uint8_t> file, const Headers& headers, std::uint64_t va,
                 std::span<std::uint8_t> out);

// The version resource, what Explorer's Properties, Details show: the first
// RT_VERSION resource (of any name and language).
struct VersionInfo {
  // VS_FIXEDFILEINFO's file version, major to build ("1.0.0.0" is {1, 0, 0,
  // 0}); fixed is false when the resource has none.
  bool fixed = false;
  std::uint16_t file_version[4] = {};
  // Every StringFileInfo string of every language, in file order, as UTF-8:
  // {"ProductName", "Colvane plug-ins"}.
  std::vector<std::pair<std::string, std::string>> strings;

  // The first string of that name; nullptr when there is none.
  const std::string* Find(std::string_view key) const;
};

// The version resource of an image whose headers ReadHeaders took; nullopt
// when the image has no resource directory or no RT_VERSION resource.
// Throws PeError when what it follows lies outside the file or is damaged;
// reads at most kMaxVersionBytes of the resource.
std::optional<VersionInfo> ReadVersionInfo(std::span<const std::uint8_t> file,
                                           const Headers& headers);
inline constexpr std::uint32_t kMaxVersionBytes = 0x10000;  // its length is 16 bits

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
  // The section whose mapped extent (MappedSize) holds rva, or nullptr.
  const Section* SectionAt(std::uint32_t rva) const;
  const Export* FindExport(std::string_view name) const;
  const Export* FindExport(std::uint32_t ordinal) const;
};

// Parses a PE32 image for i386; throws PeError naming what is wrong.
Image ParseImage(std::span<const std::uint8_t> file);
Image ReadImageFile(const std::filesystem::path& path);
// A file's bytes; PeError when it cannot be read.
std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path);

// Adds delta to every relocated field of mapped (an image laid out at its
// RVAs). Throws PeError for a relocation type other than ABSOLUTE, HIGH, LOW
// or HIGHLOW, or one outside the image.
void ApplyRelocations(std::span<std::uint8_t> mapped, std::span<const Relocation> relocations,
                      std::uint32_t delta);

// The Windows page protection a section's characteristics give its pages.
std::uint32_t SectionProtection(std::uint32_t characteristics);

}  // namespace pe
