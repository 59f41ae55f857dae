// Writes datcheck's text output for a player: a settings file's table of
// lines, its summary and warnings, what --fix did and --plan, each line at
// most kReportWidth columns (printable.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "datcheck/fix.h"
#include "datcheck/game.h"
#include "datcheck/settings.h"
#include "datcheck/settings_words.h"

namespace datcheck {

// The file's name and kind, and the table's heading; for a file the plug-ins
// never open by that name (txt_ending), that first.
std::string TextHeader(const std::string& shown_name, FileKind kind, bool txt_ending);

// One row of the table, and one under it for each warning and where reading
// stops. year_line is the season key line, once seen.
std::string TextLine(const NamesLine& line);
std::string TextLine(const SeasonLine& line, std::uint64_t year_line);

// The line after the table, in one line (--install shows it so).
std::string TextSummary(const NamesFile& check);
std::string TextSummary(const SeasonFile& check);

// The file's warnings, each with its fix on a line of its own; the name's
// warning is left out, as TextHeader leads with it. shown_name is never
// broken across lines.
std::string TextFileWarnings(const std::vector<FileWarning>& warnings,
                             const std::string& shown_name);

// What --fix did (fixed, or nothing to fix), and a blank line before the
// check of the file.
std::string TextFix(const std::string& shown_name, const FixResult& fix);

// Every address each season plug-in writes for year, and the value.
std::string TextPlan(std::int32_t year);

}  // namespace datcheck
