// The layouts of the headers and tables a PE image is made of, as the byte
// offsets of their fields, each named as the Windows headers name it
// (IMAGE_FILE_HEADER's Characteristics is FileHeader::kCharacteristics), so
// that every read can be held against the format at a glance. Offsets count
// from the start of their own structure; the reads that take them are the
// bounds-checked ones of pe_image.h, never a cast of the file's bytes.
#pragma once

#include <cstdint>

namespace pe::layout {

// IMAGE_DOS_HEADER, at the start of the file: "MZ" and where the NT headers
// are.
struct DosHeader {
  static constexpr std::uint32_t kMagic = 0x00;      // e_magic, "MZ"
  static constexpr std::uint32_t kNewHeader = 0x3C;  // e_lfanew
  static constexpr std::uint32_t kSize = 0x40;
};

// IMAGE_NT_HEADERS: the signature "PE\0\0", then the file header, then the
// optional header.
struct NtHeaders {
  static constexpr std::uint32_t kSignature = 0;
  static constexpr std::uint32_t kFileHeader = 4;
  static constexpr std::uint32_t kSignatureValue = 0x00004550;  // "PE\0\0"
};

// IMAGE_FILE_HEADER.
struct FileHeader {
  static constexpr std::uint32_t kMachine = 0;                // WORD
  static constexpr std::uint32_t kNumberOfSections = 2;       // WORD
  static constexpr std::uint32_t kPointerToSymbolTable = 8;   // DWORD
  static constexpr std::uint32_t kNumberOfSymbols = 12;       // DWORD
  static constexpr std::uint32_t kSizeOfOptionalHeader = 16;  // WORD
  static constexpr std::uint32_t kCharacteristics = 18;       // WORD
  static constexpr std::uint32_t kSize = 20;
};

// A COFF symbol table entry (IMAGE_SYMBOL); the string table follows the
// last one.
inline constexpr std::uint32_t kSymbolSize = 18;

// IMAGE_OPTIONAL_HEADER32 and IMAGE_OPTIONAL_HEADER64: the same up to
// SectionAlignment but for the image base; PE32+ widens ImageBase and the
// stack and heap sizes to 64 bits and has no BaseOfData.
struct OptionalHeader {
  static constexpr std::uint32_t kMagic = 0;                 // WORD
  static constexpr std::uint32_t kAddressOfEntryPoint = 16;  // DWORD
  static constexpr std::uint32_t kImageBase32 = 28;          // DWORD, PE32
  static constexpr std::uint32_t kImageBase64 = 24;          // ULONGLONG, PE32+
  static constexpr std::uint32_t kSectionAlignment = 32;     // DWORD
  static constexpr std::uint32_t kFileAlignment = 36;        // DWORD
  static constexpr std::uint32_t kSizeOfImage = 56;          // DWORD
  static constexpr std::uint32_t kSizeOfHeaders = 60;        // DWORD
  static constexpr std::uint32_t kDllCharacteristics = 70;   // WORD
  // NumberOfRvaAndSizes is the last DWORD before the data directories.
  static constexpr std::uint32_t kNumberOfRvaAndSizes32 = 92;
  static constexpr std::uint32_t kNumberOfRvaAndSizes64 = 108;
  static constexpr std::uint32_t kDataDirectory32 = 96;   // the fields before them, PE32
  static constexpr std::uint32_t kDataDirectory64 = 112;  // PE32+
  static constexpr std::uint32_t kMaxDataDirectories = 16;
};

// IMAGE_DATA_DIRECTORY.
struct DataDirectoryEntry {
  static constexpr std::uint32_t kVirtualAddress = 0;
  static constexpr std::uint32_t kSize = 4;
  static constexpr std::uint32_t kEntrySize = 8;
};

// IMAGE_SECTION_HEADER.
struct SectionHeader {
  static constexpr std::uint32_t kName = 0;  // 8 bytes, NUL-padded, or "/123"
  static constexpr std::uint32_t kNameSize = 8;
  static constexpr std::uint32_t kVirtualSize = 8;
  static constexpr std::uint32_t kVirtualAddress = 12;
  static constexpr std::uint32_t kSizeOfRawData = 16;
  static constexpr std::uint32_t kPointerToRawData = 20;
  static constexpr std::uint32_t kCharacteristics = 36;
  static constexpr std::uint32_t kSize = 40;
};

// IMAGE_IMPORT_DESCRIPTOR, one per DLL, the list ended by one of zeros.
struct ImportDescriptor {
  static constexpr std::uint32_t kOriginalFirstThunk = 0;  // the lookup table
  static constexpr std::uint32_t kName = 12;
  static constexpr std::uint32_t kFirstThunk = 16;  // the import address table
  static constexpr std::uint32_t kSize = 20;
};

// A 32-bit import lookup table entry: an ordinal when its top bit is set,
// else the RVA of an IMAGE_IMPORT_BY_NAME (a WORD hint, then the name).
inline constexpr std::uint32_t kImportThunkSize = 4;
inline constexpr std::uint32_t kImportByOrdinal = 0x80000000;
inline constexpr std::uint32_t kImportByNameName = 2;

// IMAGE_EXPORT_DIRECTORY.
struct ExportDirectory {
  static constexpr std::uint32_t kBase = 16;
  static constexpr std::uint32_t kNumberOfFunctions = 20;
  static constexpr std::uint32_t kNumberOfNames = 24;
  static constexpr std::uint32_t kAddressOfFunctions = 28;     // DWORD RVAs
  static constexpr std::uint32_t kAddressOfNames = 32;         // DWORD RVAs
  static constexpr std::uint32_t kAddressOfNameOrdinals = 36;  // WORD indexes
};

// IMAGE_BASE_RELOCATION: a block for one page, then its WORD entries, each
// a type in the top four bits and the offset into the page below them.
struct BaseRelocationBlock {
  static constexpr std::uint32_t kVirtualAddress = 0;
  static constexpr std::uint32_t kSizeOfBlock = 4;
  static constexpr std::uint32_t kEntries = 8;
  static constexpr std::uint32_t kEntrySize = 2;
  static constexpr unsigned kTypeShift = 12;
  static constexpr std::uint32_t kOffsetMask = 0xFFF;
};

// IMAGE_TLS_DIRECTORY32; its addresses are VAs of the preferred base.
struct TlsDirectory32 {
  static constexpr std::uint32_t kStartAddressOfRawData = 0;
  static constexpr std::uint32_t kEndAddressOfRawData = 4;
  static constexpr std::uint32_t kAddressOfIndex = 8;
  static constexpr std::uint32_t kAddressOfCallBacks = 12;
  static constexpr std::uint32_t kSizeOfZeroFill = 16;
};

// IMAGE_RESOURCE_DIRECTORY, then its entries: the named ones, then those
// with an id.
struct ResourceDirectory {
  // NumberOfNamedEntries, then NumberOfIdEntries: two WORDs.
  static constexpr std::uint32_t kNumberOfNamedEntries = 12;
  static constexpr std::uint32_t kEntries = 16;
};

// IMAGE_RESOURCE_DIRECTORY_ENTRY.
struct ResourceDirectoryEntry {
  static constexpr std::uint32_t kName = 0;          // an id, or a name's offset with the top bit
  static constexpr std::uint32_t kOffsetToData = 4;  // a subdirectory's with the top bit
  static constexpr std::uint32_t kSize = 8;
  static constexpr std::uint32_t kSubdirectory = 0x80000000;
};

// IMAGE_RESOURCE_DATA_ENTRY.
struct ResourceDataEntry {
  static constexpr std::uint32_t kOffsetToData = 0;  // an RVA
  static constexpr std::uint32_t kSize = 4;
};

// A block of the version resource (VS_VERSIONINFO, StringFileInfo,
// StringTable, String): its length, its value's, its type, then its key,
// its value and its children, each on a four-byte boundary.
struct VersionBlockHeader {
  static constexpr std::uint32_t kLength = 0;       // wLength, bytes
  static constexpr std::uint32_t kValueLength = 2;  // wValueLength
  static constexpr std::uint32_t kType = 4;         // wType: 1 text, 0 binary
  static constexpr std::uint32_t kKey = 6;          // szKey, UTF-16, NUL-terminated
};

// VS_FIXEDFILEINFO, the value of VS_VERSIONINFO.
struct FixedFileInfo {
  static constexpr std::uint32_t kSignature = 0;  // dwSignature
  static constexpr std::uint32_t kFileVersionMs = 8;
  static constexpr std::uint32_t kFileVersionLs = 12;
  static constexpr std::uint32_t kSize = 52;
  static constexpr std::uint32_t kSignatureValue = 0xFEEF04BD;
};

}  // namespace pe::layout
