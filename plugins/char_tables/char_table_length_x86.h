// The game's table-length routine as the plug-in provides it (32-bit x86 only).
#pragma once

#include <cstdint>

// cdecl; returns the length of the table of kind, 0 for any other kind, and
// changes no register but EAX.
extern "C" std::uint32_t __cdecl CharTableLength(std::int32_t kind);
