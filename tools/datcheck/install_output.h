// Writes datcheck --install's report as text for an 80-column console window
// (the one a double-clicked datcheck.exe opens), and as one JSON object with
// the same content.
#pragma once

#include <string>

#include "install.h"

namespace datcheck {

// What was found, then the warnings worst first, each with what to do, then
// what datcheck cannot know; no line longer than kReportWidth columns
// (printable.h) but for a path that is longer by itself.
std::string TextInstall(const InstallReport& report);

// {"folder":...,"programs":[...],"dlls":[...],"settings":[...],
// "warnings":[...],"notes":[...],"error":...,"exit":...} and a line feed.
std::string JsonInstall(const InstallReport& report);

// A DLL dropped on datcheck.exe: which plug-in and version it is, what it
// does, and where it belongs (text, or one JSON object).
std::string TextDll(const FoundDll& dll);
std::string JsonDroppedDll(const FoundDll& dll);

}  // namespace datcheck
