// datcheck --running: which of our DLLs the running game and editor have
// loaded, and whether each plug-in's changes are in place, read from the
// processes' memory. The reading is the system's (running_platform.h); what
// the bytes read mean is decided here, from the plug-ins' own tables and
// sites (plan.h), the same on every system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "datcheck/game.h"
#include "datcheck/install.h"
#include "datcheck/plan.h"

namespace datcheck {

// A module of a process: its file on disk and where it lies in memory.
struct LoadedModule {
  std::string path;  // UTF-8
  std::uint32_t base = 0, size = 0;
};

// Reads length bytes of the process at address into bytes; false when any of
// them cannot be read.
using MemoryReader =
    std::function<bool(std::uint32_t address, std::size_t length, std::uint8_t* bytes)>;

// Why the processes, or one of them, could not be read: the step that failed
// and the system's error, as the system reports it; running_words says it in
// a player's words.
enum class ProcessStep : std::uint8_t {
  kListProcesses,  // the running processes could not be listed
  kOpen,           // the process could not be opened to be read
  kListModules,    // its modules could not be listed
  kNoWindows,      // natively: there is no Windows process to read
};
enum class ProcessErrorKind : std::uint8_t {
  kAccessDenied,  // another user's process, or one run as administrator
  kEnded,         // it ended before it could be opened
  kOther,
};
struct ProcessError {
  ProcessStep step = ProcessStep::kOpen;
  ProcessErrorKind kind = ProcessErrorKind::kOther;
  std::uint32_t code = 0;  // GetLastError()
};

// A running process named as the game or the editor, as the system shows it.
struct ProcessView {
  std::uint32_t pid = 0;
  std::string path;  // its executable, UTF-8: the full path, or its name alone when not opened
  std::optional<ProcessError> error;  // why it may not be read; then nothing below
  std::vector<LoadedModule> modules;
  MemoryReader read;
};

// What one plug-in's places hold.
enum class PluginState : std::uint8_t {
  kInPlace,         // every place holds what the plug-in writes
  kValuesNotOurs,   // a place holds something else
  kHookElsewhere,   // a jump leads out of this DLL: another module hooked the routine
  kNotHooked,       // no jump where the plug-in puts one
  kNotRead,         // the places cannot be read
  kDoesNothingHere  // the plug-in changes nothing in a program of this role
};

// One place as read.
struct PlaceReading {
  PlannedSite site;
  bool read = false;
  std::vector<std::uint8_t> now;  // site.length bytes, when read
  bool holds = false;             // what the plug-in writes there
  // A jump's or a table address's destination, and the module it lies in
  // ("" outside every module).
  std::optional<std::uint32_t> leads_to;
  std::string leads_into;
};

struct RunningPlugin {
  FoundDll dll;  // path: the module's file as the process has it
  std::uint32_t base = 0, size = 0;
  PluginState state = PluginState::kInPlace;
  std::optional<std::int32_t> year;  // a season table: the year its values mean
  std::size_t held = 0, places = 0;  // places holding the plug-in's values, of all
  std::string summary;               // "11 of 11 values hold 2015"
  std::vector<PlaceReading> places_read;
};

// The plug-in's first jump place, or nullptr for a plug-in without one.
const PlaceReading* FirstJump(const RunningPlugin& plugin);

struct RunningProgram {
  std::uint32_t pid = 0;
  std::string path;
  ProgramRole role = ProgramRole::kNone;
  std::string error;  // why it may not be read
  // The year plugins/season.dat beside the program gives now: the plug-ins
  // took theirs when the program started, from the folder it runs in.
  SeasonYearBeside season;
  std::vector<RunningPlugin> plugins;
};

enum class RunningWarningKind : std::uint8_t {
  kBothSeasonDlls,  // season_year_a and season_year_b in one process
  kSamePluginTwice,
  kValuesNotOurs,
  kHookElsewhere,
  kNotHooked,
  kNoneOfOurs,  // a game or editor running with no DLL of ours
  kNotRead,     // a process that may not be read, or places that cannot be
};

struct RunningWarning {
  RunningWarningKind kind;
  std::uint32_t pid = 0;
  std::string what, fix;
};

struct RunningReport {
  std::string error;  // why the processes cannot be listed
  std::vector<RunningProgram> programs;
  std::vector<RunningWarning> warnings;  // worst first
};

// The judging, over processes as the system (or a test) shows them. The
// modules' files are identified as --install identifies a DLL of ours.
RunningReport JudgeRunning(const std::vector<ProcessView>& processes);

// Lists and judges the game and editor processes running now.
RunningReport CheckRunning();

// 0 nothing wrong (no game running included), 1 warnings, 2 the processes
// cannot be listed.
int ExitStatus(const RunningReport& report);

}  // namespace datcheck
