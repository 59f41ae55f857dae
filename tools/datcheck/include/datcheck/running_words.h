// What --running says beyond the warnings' own sentences (which the judging
// in running.cpp writes with what it read): the codes for --json.
#pragma once

#include <string>

#include "datcheck/running.h"

namespace datcheck {

const char* RunningWarningCode(RunningWarningKind kind);
const char* PluginStateCode(PluginState state);

// The folder of a module's path (either separator), "." for a bare name.
std::string FileFolder(const std::string& path);

}  // namespace datcheck
