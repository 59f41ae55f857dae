// Reading winehost's JSON report in the Wine tier's tests: its hex fields
// and the runs of bytes a load or a call wrote.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "support/json_reader.h"

namespace wine_tier {

// A field the report writes as hex digits ("0x10000000" or "10000000").
inline std::uint32_t HexField(const test_support::Json& j) {
  return static_cast<std::uint32_t>(std::stoul(j.string, nullptr, 16));
}

// address -> byte, from the report's runs of written bytes ("writes": each
// run its "address" and its "bytes" as hex digits).
inline std::map<std::uint32_t, std::uint8_t> WrittenBytes(const test_support::Json& writes) {
  std::map<std::uint32_t, std::uint8_t> out;
  for (const test_support::Json& run : writes.items) {
    const std::uint32_t address = HexField(run["address"]);
    const std::string& hex = run["bytes"].string;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
      out[address + static_cast<std::uint32_t>(i / 2)] =
          static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16));
  }
  return out;
}

}  // namespace wine_tier
