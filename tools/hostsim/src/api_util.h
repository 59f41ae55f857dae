// Small helpers for the bodies of the emulated APIs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "process_impl.h"

namespace hostsim {

inline std::string ArgString(const ApiCall& c, int i) { return c.p.ReadCString(c.Arg(i)); }
inline std::u16string ArgWString(const ApiCall& c, int i) { return c.p.ReadWString(c.Arg(i)); }

// A NULL pointer reads as "" (message texts, captions).
inline std::string ArgStringOrEmpty(const ApiCall& c, int i) {
  return c.Arg(i) == 0 ? std::string() : c.p.ReadCString(c.Arg(i));
}
inline std::u16string ArgWStringOrEmpty(const ApiCall& c, int i) {
  return c.Arg(i) == 0 ? std::u16string() : c.p.ReadWString(c.Arg(i));
}

inline void WriteBytes(const ApiCall& c, std::uint32_t address,
                       std::span<const std::uint8_t> bytes) {
  c.p.GuestWrite(address, bytes, c);
}

inline void WriteU32(const ApiCall& c, std::uint32_t address, std::uint32_t value) {
  c.p.GuestWriteU32(address, value, c);
}

// Writes text and its terminator.
inline void WriteCString(const ApiCall& c, std::uint32_t address, std::string_view text) {
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  c.p.GuestWrite(address, bytes, c);
}

inline void WriteWString(const ApiCall& c, std::uint32_t address, std::u16string_view text,
                         bool terminate = true) {
  std::vector<std::uint8_t> bytes;
  for (char16_t u : text) {
    bytes.push_back(static_cast<std::uint8_t>(u & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  if (terminate) bytes.insert(bytes.end(), {0, 0});
  c.p.GuestWrite(address, bytes, c);
}

inline std::uint32_t Signed(std::int32_t v) { return static_cast<std::uint32_t>(v); }

// Truncating copies for buffers of `capacity` units: the text cut to
// capacity - 1 units and a terminator, nothing when capacity is 0.
inline void WriteCStringCapped(const ApiCall& c, std::uint32_t address, std::string_view text,
                               std::uint32_t capacity) {
  if (capacity == 0) return;
  WriteCString(c, address, text.substr(0, std::min<std::size_t>(text.size(), capacity - 1)));
}

inline void WriteWStringCapped(const ApiCall& c, std::uint32_t address, std::u16string_view text,
                               std::uint32_t capacity) {
  if (capacity == 0) return;
  WriteWString(c, address, text.substr(0, std::min<std::size_t>(text.size(), capacity - 1)));
}

}  // namespace hostsim
