#include "hostpatch/settings_file.h"

#include <cstdio>

std::FILE* OpenSettingsFile(const char* path) { return std::fopen(path, "rb"); }
