// How datcheck shows a file's bytes.
#pragma once

#include <string>
#include <string_view>

namespace datcheck {

// Bytes shown as they are where they are printable text (ASCII or
// well-formed UTF-8); control bytes, stray bytes and a byte-order mark (which
// would show as nothing) as \xNN. The result is valid UTF-8.
std::string Printable(std::string_view bytes);

}  // namespace datcheck
