// Bytes the tests place into a host's memory or a settings file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/little_endian.h"

namespace test_support {

// value as the host stores a dword: four bytes, least significant first.
inline std::vector<std::uint8_t> LittleEndian32(std::uint32_t value) {
  std::vector<std::uint8_t> bytes(4);
  common::StoreLe32(bytes.data(), value);
  return bytes;
}

// text as the host holds it: UTF-16 LE with its terminating zero unit.
inline std::vector<std::uint8_t> Wide(const std::u16string& text) {
  std::vector<std::uint8_t> bytes;
  for (char16_t u : text) {
    bytes.push_back(static_cast<std::uint8_t>(u));
    bytes.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

// n bytes of repeatable noise, for binary settings files.
inline std::string Junk(std::size_t n) {
  std::string out;
  std::uint32_t x = 0x9E3779B9;
  while (out.size() < n) {
    x = x * 1103515245u + 12345u;
    out.push_back(static_cast<char>(x >> 24));
  }
  return out;
}

}  // namespace test_support
