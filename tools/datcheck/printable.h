// Shows a file's bytes, and a count with its noun, as datcheck prints them
// for a player.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace datcheck {

// Bytes shown as they are where they are printable text (ASCII or
// well-formed UTF-8); control bytes, stray bytes and a byte-order mark (which
// would show as nothing) as \xNN. The result is valid UTF-8.
std::string Printable(std::string_view bytes);

// "1 entry", "3 entries".
std::string Plural(std::uint64_t n, const char* one, const char* many);

// "950", "120,000": digits in groups of three, as a player reads a count.
std::string Thousands(std::uint64_t n);

}  // namespace datcheck
