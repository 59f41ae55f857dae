// datcheck's --json output: one object for scripts, built in pieces as the
// file is read. Fields are only ever added, never renamed.
#pragma once

#include <cstdint>
#include <string>

#include "check.h"

namespace datcheck {

// {"file":...,"kind":...,"lines":[  (the lines follow, comma-separated)
std::string JsonHead(const std::string& shown_name, FileKind kind);

// One element of "lines".
std::string JsonLine(const NamesLine& line);
std::string JsonLine(const SeasonLine& line);

// ],... the file's results and the exit status, then the closing brace and a
// line feed. with_plan adds the season plug-ins' writes for the year.
std::string JsonTail(const NamesFile& check, int exit_status);
std::string JsonTail(const SeasonFile& check, bool with_plan, int exit_status);

}  // namespace datcheck
