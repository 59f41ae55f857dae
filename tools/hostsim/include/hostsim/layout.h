// Host memory layouts: text files that say which pages of the host exist,
// with which protection and contents, and where host routines sit.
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
#include <stdexcept>
#include <string_view>
#include <vector>

#include "hostsim/hostsim.h"

namespace hostsim {

struct LayoutError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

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

// Throws LayoutError("line N: ...").
Layout ParseLayout(std::string_view text);
Layout ReadLayoutFile(const std::filesystem::path& path);
// Maps every region first, then places routines, bytes and watches in file
// order. Throws LayoutError naming the line when the process refuses one.
void ApplyLayout(Process& process, const Layout& layout);

}  // namespace hostsim
