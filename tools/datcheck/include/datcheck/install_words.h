// What --install says beyond the warnings' own sentences (which the judging
// in install.cpp writes with what it found): the warnings' codes for --json,
// and what each plug-in does and where it belongs, for a DLL dropped on
// datcheck.
#pragma once

#include <string>

#include "datcheck/install.h"

namespace datcheck {

// Short names of the warnings, for --json.
const char* InstallWarningCode(InstallWarningKind kind);

// What each plug-in does, and the settings file it reads ("" for none).
struct PluginRole {
  const char* plugin;
  const char* does;
  const char* settings;
};

// The plug-in a DLL of ours is, and where it belongs.
const PluginRole& RoleOf(const FoundDll& dll);
std::string Belongs(const FoundDll& dll);

}  // namespace datcheck
