// Layout files, read alike by both hosts: which pages of the host exist, with
// which protection and contents, and where host routines sit.
//
//   # comment
//   map ADDRESS LENGTH PROTECTION [FILL]      pages with a Windows protection
//   routine ADDRESS return VALUE [pop BYTES]  mov eax, VALUE; ret [BYTES], logged
//   bytes ADDRESS HEX...                      initial bytes ("e9 00 00" or "e90000")
//   watch ADDRESS                             log a call event when reached
//
// Numbers are 0x-prefixed hexadecimal or decimal. FILL defaults to 0xCC.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace host_common {

struct LayoutEntry {
  enum Kind { kMap, kRoutine, kBytes, kWatch } kind = kMap;
  int line = 0;
  std::uint32_t address = 0;
  std::uint32_t length = 0;         // map
  std::uint32_t protection = 0;     // map
  std::uint8_t fill = 0xCC;         // map
  std::uint32_t value = 0;          // routine
  std::uint16_t pop = 0;            // routine
  std::vector<std::uint8_t> bytes;  // bytes
};

struct Layout {
  std::vector<LayoutEntry> entries;
};

// The layout text holds; false with *error "line N: what" at the first line
// it cannot take.
bool ParseLayout(std::string_view text, Layout* layout, std::string* error);
// The layout in a file; false with *error "cannot read PATH" or
// "FILENAME: line N: what".
bool ReadLayoutFile(const std::filesystem::path& path, Layout* layout, std::string* error);

}  // namespace host_common
