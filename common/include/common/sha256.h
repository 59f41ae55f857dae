// SHA-256 of a block of bytes: how datcheck knows the files of its own
// release, and the form sha256sum and Windows' certutil print it in.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace common {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest Sha256(std::span<const std::uint8_t> bytes);

// 64 lower-case hexadecimal digits, as sha256sum prints them.
std::string Sha256Text(const Sha256Digest& digest);

}  // namespace common
