// datcheck's command line: datcheck [--names|--season] [--plan] [--json] FILE.
#pragma once

#include <cstdio>

namespace datcheck {

// Prints to out, complaints about the command line to err; returns the exit
// status (2 for a usage error as well).
int RunDatcheck(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

}  // namespace datcheck
