// What both hosts report of a called routine's EAX, by one rule and in the
// same words: whether it points into the DLL, and the UTF-16 text there (a
// name the routine returned).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace host_common {

// The most units of a returned text read; a longer one is cut there.
inline constexpr std::uint32_t kReturnedTextUnits = 1024;

// "dll" when address lies in the DLL's image [dll_base, dll_base +
// dll_size), "elsewhere" anywhere else (the heap, the host, a number that is
// no address).
const char* ReturnedAddressPlace(std::uint32_t dll_base, std::uint32_t dll_size,
                                 std::uint32_t address);

// Reads a UTF-16 unit at an address; false where the memory cannot be read.
using ReadUnit = std::function<bool(std::uint32_t address, char16_t* unit)>;
// The text at address: its units up to the terminator, at most
// kReturnedTextUnits, as UTF-8 (an unpaired surrogate as U+FFFD); nullopt
// when address is odd, or a unit before the terminator cannot be read or
// lies past the top of the address space.
std::optional<std::string> ReadReturnedText(std::uint32_t address, const ReadUnit& read_unit);

}  // namespace host_common
