#include "hostpatch/settings_file.h"

#include <cstdio>

namespace hostpatch {

// Opens in binary read mode; null when fopen fails, otherwise the caller owns and closes the file.
std::FILE* OpenSettingsFile(const char* path) { return std::fopen(path, "rb"); }

}  // namespace hostpatch
