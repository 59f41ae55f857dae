// Writes datcheck --running's report as one JSON object.
#pragma once

#include <string>

#include "datcheck/running.h"

namespace datcheck {

std::string JsonRunning(const RunningReport& report);

}  // namespace datcheck
