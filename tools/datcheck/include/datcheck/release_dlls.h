// The DLLs of this datcheck's own release, by the SHA-256 of their
// bytes, so that --install can tell the files we shipped from damaged or
// altered ones. The table is made at build time (cmake/release_dlls.cmake)
// from the DLLs the same build made: the cross build's own, and for the
// native build those of PLUGIN_DLL_DIR, so it cannot drift from them.
#pragma once

#include <span>

namespace datcheck {

struct ReleaseDll {
  const char* plugin;  // "season_year_b"
  const char* sha256;  // 64 lower-case hexadecimal digits
};

// Empty for a build made without the DLLs (the fuzz preset).
std::span<const ReleaseDll> ReleaseDlls();

}  // namespace datcheck
