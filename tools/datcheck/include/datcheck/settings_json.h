// Writes datcheck's --json output for a settings file: one object for
// scripts, built in pieces as the file is read.
// Fields are only ever added, never renamed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "datcheck/fix.h"
#include "datcheck/game.h"
#include "datcheck/settings.h"
#include "datcheck/settings_words.h"

namespace datcheck {

// {"file":...,"kind":...,"lines":[  (the lines follow, comma-separated)
std::string JsonHead(const std::string& shown_name, FileKind kind);

// One element of "lines".
std::string JsonLine(const NamesLine& line);
std::string JsonLine(const SeasonLine& line);

// ],... the file's results and its warnings. with_plan adds the season
// plug-ins' writes for the year.
std::string JsonTail(const NamesFile& check, const std::vector<FileWarning>& warnings);
std::string JsonTail(const SeasonFile& check, const std::vector<FileWarning>& warnings,
                     bool with_plan);

// ,"fix":{...}: what --fix did (fixed, nothing to fix, or refused and why),
// ahead of the exit status.
std::string JsonFix(const FixResult& fix);

// The whole object of a --fix that refused: the file, no lines, the error,
// the fix and exit status 2.
std::string JsonFixRefused(const std::string& shown_name, FileKind kind, const FixResult& fix);

// The exit status, the closing brace and a line feed.
std::string JsonEnd(int exit_status);

}  // namespace datcheck
