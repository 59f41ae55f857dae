// Implements running_platform.h natively: the plug-ins run only inside the
// Windows game, so there is no process of theirs to read here.
#include "datcheck/running_platform.h"

namespace datcheck::platform {

bool RunningPrograms(const std::function<bool(const std::string& name)>&, std::vector<ProcessView>*,
                     ProcessError* error) {
  *error = {ProcessStep::kNoWindows, ProcessErrorKind::kOther, 0};
  return false;
}

}  // namespace datcheck::platform
