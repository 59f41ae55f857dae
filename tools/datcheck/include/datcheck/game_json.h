// Writes the --game report as --json: one object for scripts. Fields are only
// ever added, never renamed.
#pragma once

#include <string>

#include "datcheck/game.h"

namespace datcheck {

// {"program":{...},"plugins":[...],"error":...,"exit":...} and a line feed.
std::string JsonProgram(const ProgramReport& report);

}  // namespace datcheck
