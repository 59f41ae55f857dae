// What --running says, from what the judging in running.cpp read and
// decided: each plug-in's summary line, the warnings' sentences and the codes
// for --json.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "datcheck/running.h"

namespace datcheck {

const char* RunningWarningCode(RunningWarningKind kind);
const char* PluginStateCode(PluginState state);

// A running program's and its modules' paths are Windows paths, whatever
// system reads them: the file's name, and its folder ("." for a bare name).
std::string_view FileNameOf(const std::string& path);
std::string FileFolder(const std::string& path);

// Why the processes, or one of them, could not be read: "access denied (it
// runs as another user, or as administrator)", "its modules cannot be listed
// (Windows error 299)", ...
std::string ProcessErrorText(const ProcessError& error);

// What the plug-in's places hold, in a line's words: "loaded, 11 of 11
// values hold 2015".
std::string PluginSummary(const RunningPlugin& plugin, ProgramRole role);
// Said after the summary when plugins/season.dat beside the program gives
// another year than the plug-in's places hold.
std::string SeasonFileSaysNow(const SeasonYearBeside& season);

// The warnings, each with what is wrong and what to do.
RunningWarning ProgramNotReadWarning(const RunningProgram& program);
RunningWarning NoneOfOursWarning(const RunningProgram& program);
RunningWarning BothSeasonDllsWarning(const RunningProgram& program);
RunningWarning SamePluginTwiceWarning(const RunningProgram& program, const std::string& plugin,
                                      const std::vector<const RunningPlugin*>& copies);
// A plug-in whose places do not hold what it writes (any state but in place
// and doing nothing here).
RunningWarning PluginWarning(const RunningProgram& program, const RunningPlugin& plugin);

}  // namespace datcheck
