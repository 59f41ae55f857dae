// A reader of PE images without running them. ReadHeaders takes any image,
// 32- or 64-bit, and checks its headers and sections against the file, so
// that a checker can say what an executable is and read the bytes it holds
// at an address (ReadVirtual) and its version resource (ReadVersionInfo).
// A damaged or hostile file throws PeError naming the first defect; no read
// goes outside the file. Loading an image (laying it out, relocating it,
// binding its imports) is the emulated host's, not this reader's.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pe {

// Thrown for a file that is not a well-formed PE image.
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

// The section of sections whose mapped extent holds rva, or nullptr: what
// Headers::SectionAt and hostsim's Image::SectionAt both answer.
const Section* SectionAt(std::span<const Section> sections, std::uint32_t rva);

// The bytes of a section that come from the file: its raw data, cut to its
// VirtualSize when it has one (the rest of the raw data is file padding).
std::uint32_t LoadedSize(const Section& section);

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

// Bounds-checked little-endian reads of a field at offset in data (a file,
// or an image laid out at its RVAs): PeError "truncated image: WHAT at
// OFFSET" when the field is not all inside. Every read of the reader goes
// through these.
std::uint32_t ReadU32(std::span<const std::uint8_t> data, std::uint64_t offset, const char* what);
std::uint16_t ReadU16(std::span<const std::uint8_t> data, std::uint64_t offset, const char* what);
// The NUL-terminated string at offset; PeError when it starts outside data
// or has no NUL before data ends.
std::string ReadCString(std::span<const std::uint8_t> data, std::uint64_t offset, const char* what);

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

}  // namespace pe
