// The C run-time's printf and scanf engines, msvcrt flavour, with their
// arguments read from emulated memory.
#pragma once

#include <cstdint>
#include <string>

#include "apis.h"

namespace hostsim {

// printf: flags, widths and precisions (also *), the sizes h, hh, l, ll, L,
// I32, I64, z, j, t, w; %s narrow and %S, %ls, %ws wide (converted to
// Windows-1252), %p as eight hex digits; %n faults.
std::string Format(const AddressSpace& memory, std::uint32_t format, VarArgs args);

// scanf on text: %d %i %u %x %o %c %s %[...] %n with widths, h/hh/l/ll sizes
// and *; stores through the call's checked writes. Returns what scanf
// returns: the number of fields assigned, or -1 when the input ends before
// the first conversion.
std::uint32_t Scan(const ApiCall& c, const std::string& input, const std::string& format,
                   VarArgs args);

}  // namespace hostsim
