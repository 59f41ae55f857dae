// Gives datcheck --running the processes it reads, behind one call:
// running_windows.cpp in datcheck.exe, running_posix.cpp natively, where
// there is no Windows process to read.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "datcheck/running.h"

namespace datcheck::platform {

// The running processes whose executable's file name (UTF-8) passes wanted,
// each opened only to be read (PROCESS_QUERY_LIMITED_INFORMATION and
// PROCESS_VM_READ): its path, its modules and a reader of its memory, or why
// it may not be read. False with the error when the processes cannot be
// listed.
bool RunningPrograms(const std::function<bool(const std::string& name)>& wanted,
                     std::vector<ProcessView>* processes, ProcessError* error);

}  // namespace datcheck::platform
