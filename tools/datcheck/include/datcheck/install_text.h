// Writes datcheck --install's report as text for an 80-column console window
// (the one a double-clicked datcheck.exe opens).
#pragma once

#include <string>

#include "datcheck/install.h"

namespace datcheck {

// What was found, then the warnings worst first, each with what to do, then
// what datcheck cannot know; no line longer than kReportWidth columns
// (printable.h) but for a path that is longer by itself.
std::string TextInstall(const InstallReport& report);

// A DLL dropped on datcheck.exe: which plug-in and version it is, what it
// does, and where it belongs.
std::string TextDll(const FoundDll& dll);

}  // namespace datcheck
