// Writes the --game report as text for a player, each line at most
// kReportWidth columns (printable.h).
#pragma once

#include <string>

#include "datcheck/game.h"

namespace datcheck {

// What the program is, then one verdict line per plug-in and its places
// (address, bytes now -> bytes written).
std::string TextProgram(const ProgramReport& report);

}  // namespace datcheck
