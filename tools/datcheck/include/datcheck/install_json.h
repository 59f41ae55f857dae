// Writes datcheck --install's report as one JSON object, with the content of
// the text. Fields are only ever added, never renamed.
#pragma once

#include <string>

#include "datcheck/install.h"

namespace datcheck {

// {"folder":...,"programs":[...],"dlls":[...],"settings":[...],
// "warnings":[...],"notes":[...],"error":...,"exit":...} and a line feed.
std::string JsonInstall(const InstallReport& report);

// A DLL dropped on datcheck.exe, as one object: the fields of a DLL in
// JsonInstall's "dlls", and what it does, where it belongs, how to replace
// an altered one.
std::string JsonDroppedDll(const FoundDll& dll);

}  // namespace datcheck
