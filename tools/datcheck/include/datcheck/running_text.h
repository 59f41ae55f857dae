// Writes datcheck --running's report as text for an 80-column console window.
#pragma once

#include <string>

#include "datcheck/running.h"

namespace datcheck {

std::string TextRunning(const RunningReport& report);

}  // namespace datcheck
