/*
 * Turns what was read from running game processes into text: a fixed code for each warning kind
 * and plug-in state, a one-line summary of a loaded plug-in, and warnings that pair a message with
 * advice. PluginSummary and PluginWarning both pick their wording from plugin.state and from the
 * first jump place FirstJump returns. They share small helpers that name the process, count unread
 * places, describe a jump and list the places holding other values. Process file names, module
 * names and joined DLL paths pass through Printable before they are shown.
 */
#include "datcheck/running_words.h"

#include <algorithm>

#include "common/text.h"
#include "datcheck/paths.h"
#include "datcheck/printable.h"

namespace datcheck {

// Each kind maps to one fixed code. A value outside the enum leaves the switch and gets "".
const char* RunningWarningCode(RunningWarningKind kind) {
  switch (kind) {
    case RunningWarningKind::kBothSeasonDlls:
      return "both_season_dlls";
    case RunningWarningKind::kSamePluginTwice:
      return "same_plugin_twice";
    case RunningWarningKind::kValuesNotOurs:
      return "values_not_ours";
    case RunningWarningKind::kHookElsewhere:
      return "hook_elsewhere";
    case RunningWarningKind::kNotHooked:
      return "not_hooked";
    case RunningWarningKind::kNoneOfOurs:
      return "none_of_ours";
    case RunningWarningKind::kNotRead:
      return "not_read";
  }
  return "";
}

const char* PluginStateCode(PluginState state) {
  switch (state) {
    case PluginState::kInPlace:
      return "in_place";
    case PluginState::kValuesNotOurs:
      return "values_not_ours";
    case PluginState::kHookElsewhere:
      return "hook_elsewhere";
    case PluginState::kNotHooked:
      return "not_hooked";
    case PluginState::kNotRead:
      return "not_read";
    case PluginState::kDoesNothingHere:
      return "does_nothing_here";
  }
  return "";
}

// Splits at the Windows separators whichever system datcheck is built for, since the paths come
// from Windows processes.
std::string_view FileNameOf(const std::string& path) {
  return platform::NamePart(path, platform::kWindowsPathSeparators);
}

std::string FileFolder(const std::string& path) {
  return platform::FolderOf(path, platform::kWindowsPathSeparators);
}

namespace {

using common::Hex8;

const char* RoleName(ProgramRole role) {
  return role == ProgramRole::kGame ? "game" : role == ProgramRole::kEditor ? "editor" : "";
}

// "Colvane.exe (process 1234)"
std::string ProcessName(const RunningProgram& p) {
  return Printable(FileNameOf(p.path)) + " (process " + std::to_string(p.pid) + ")";
}

// "2 places of 18 cannot be read"
std::string UnreadText(const RunningPlugin& plugin) {
  // Counts over places_read, not plugin.places, so the "of" total is the number of places looked
  // at.
  const auto unread = std::count_if(plugin.places_read.begin(), plugin.places_read.end(),
                                    [](const PlaceReading& r) { return !r.read; });
  return Plural(static_cast<std::size_t>(unread), "place", "places") + " of " +
         std::to_string(plugin.places_read.size()) + " cannot be read";
}

// The checks run in order. An unread place comes first, then a place holding no jump (leads_to
// empty), then a jump into the plug-in (holds). Only then are the target and its module named, and
// an empty leads_into means the target lies in no module.
std::string JumpText(const PlaceReading& jump) {
  const std::string at = "the jump at " + Hex8(jump.site.address);
  if (!jump.read) return at + " cannot be read";
  if (!jump.leads_to) return "no jump at " + Hex8(jump.site.address);
  if (jump.holds) return at + " leads into it";
  return at + " leads to " + Hex8(*jump.leads_to) +
         (jump.leads_into.empty() ? ", in no module" : " in " + Printable(jump.leads_into));
}

// The first three places that do not hold the plug-in's values.
std::string WrongPlaces(const RunningPlugin& plugin) {
  std::string out;
  std::size_t shown = 0;
  for (const PlaceReading& r : plugin.places_read) {
    if (r.holds || !r.read) continue;
    // Unread places and places that hold are skipped. The fourth wrong place stops the list, so
    // five wrong places give "A, B, C, ...".
    if (shown++ == 3) return out + ", ...";
    out += (shown > 1 ? ", " : "") + Hex8(r.site.address);
  }
  return out;
}

}  // namespace

std::string ProcessErrorText(const ProcessError& error) {
  const std::string windows_error = "Windows error " + std::to_string(error.code);
  // This reason is used only by the kOpen and kListModules steps. Listing processes always shows
  // the bare Windows error code.
  const std::string why = error.kind == ProcessErrorKind::kAccessDenied
                              ? "access denied (it runs as another user, or as administrator)"
                          : error.kind == ProcessErrorKind::kEnded
                              ? "it ended before it could be read"
                              : windows_error;
  switch (error.step) {
    case ProcessStep::kListProcesses:
      return "the running processes cannot be listed (" + windows_error + ")";
    case ProcessStep::kOpen:
      return why;
    case ProcessStep::kListModules:
      return "its modules cannot be listed (" + why + ")";
    case ProcessStep::kNoWindows:
      break;
  }
  // Reached for kNoWindows, and for any step value outside the enum.
  return "--running reads the running game's memory, which needs Windows: run datcheck.exe on "
         "the computer the game runs on";
}

std::string PluginSummary(const RunningPlugin& plugin, ProgramRole role) {
  if (plugin.state == PluginState::kDoesNothingHere)
    return std::string("loaded; it changes nothing in the ") + RoleName(role);
  // Season plug-ins are told apart by the "season_year" prefix of their name alone.
  const bool season = plugin.dll.plugin.starts_with("season_year");
  const PlaceReading* jump = FirstJump(plugin);
  std::string s = "loaded, ";
  if (plugin.state == PluginState::kNotRead) {
    s += UnreadText(plugin);
  } else if (season && plugin.year) {
    s += std::to_string(plugin.held) + " of " + Plural(plugin.places, "value", "values") +
         (plugin.held == 1 ? " holds " : " hold ") + std::to_string(*plugin.year);
    if (plugin.held < plugin.places) s += "; the others do not hold our values";
  } else if (season) {
    s += "its " + Plural(plugin.places, "value", "values") +
         " mean no season year: they are not ours";
  } else {
    if (plugin.dll.plugin == "char_tables") {
      // The jump place is counted in places, and in held when it holds, so it is taken out of
      // both. With places 10, held 9 and a jump that holds, this gives "8 of 9 table
      // addresses...".
      s += std::to_string(plugin.held - (jump && jump->holds ? 1 : 0)) + " of " +
           std::to_string(plugin.places - (jump ? 1 : 0)) +
           " table addresses, lengths and cleared ranges hold its values";
      if (jump) s += ", ";
    }
    if (jump) s += JumpText(*jump);
  }
  return s;
}

std::string SeasonFileSaysNow(const SeasonYearBeside& season) {
  return "; " + Printable(season.file) + " says " + std::to_string(season.year) +
         " now (the plug-in read its year when the game started, from the folder it runs in)";
}

RunningWarning ProgramNotReadWarning(const RunningProgram& p) {
  return {RunningWarningKind::kNotRead, p.pid,
          ProcessName(p) + " may not be read: " + p.error + ".",
          "Run datcheck as the user the game runs as (or, for a game started as "
          "administrator, from a command prompt started as administrator)."};
}

RunningWarning NoneOfOursWarning(const RunningProgram& p) {
  return {RunningWarningKind::kNoneOfOurs, p.pid,
          ProcessName(p) + " runs with none of our DLLs loaded.",
          "Check the installation with datcheck --install: is the plug-in loader "
          "there, and are the DLLs in the folder it loads from?"};
}

RunningWarning BothSeasonDllsWarning(const RunningProgram& p) {
  return {RunningWarningKind::kBothSeasonDlls, p.pid,
          ProcessName(p) +
              " has both season plug-ins loaded: each writes the year into its own "
              "build's places, and one of the two is not this game's build.",
          "Keep the one for your game's build (datcheck --game tells which fits) and "
          "remove the other, then restart the game."};
}

RunningWarning SamePluginTwiceWarning(const RunningProgram& p, const std::string& plugin,
                                      const std::vector<const RunningPlugin*>& copies) {
  std::string files;
  // Joins the raw paths with " and " before Printable, so two copies read "a.dll and b.dll".
  for (const RunningPlugin* c : copies) files += (files.empty() ? "" : " and ") + c->dll.path;
  return {RunningWarningKind::kSamePluginTwice, p.pid,
          ProcessName(p) + " has " + plugin + " loaded " + std::to_string(copies.size()) +
              " times: " + Printable(files) + ".",
          "Remove all but one copy: the loader loads every one it finds."};
}

RunningWarning PluginWarning(const RunningProgram& p, const RunningPlugin& plugin) {
  const std::string who = ProcessName(p) + ", " + plugin.dll.plugin;
  const PlaceReading* jump = FirstJump(plugin);
  switch (plugin.state) {
    case PluginState::kValuesNotOurs:
      return {RunningWarningKind::kValuesNotOurs, p.pid,
              who + ": not what the plug-in writes at " + WrongPlaces(plugin) +
                  ": something changed it after the plug-in loaded, or the game is a "
                  "build the plug-in does not fit.",
              "Look for another plug-in or tool that writes the same places, and check "
              "the game with datcheck --game."};
    case PluginState::kHookElsewhere:
      // JumpText(*jump) in this case and the next needs FirstJump to have returned a place for the
      // plug-in.
      return {RunningWarningKind::kHookElsewhere, p.pid,
              who + ": " + JumpText(*jump) +
                  ", not into the plug-in: another plug-in hooked the same routine.",
              "Remove the other plug-in that replaces this routine, or this one."};
    case PluginState::kNotHooked:
      return {RunningWarningKind::kNotHooked, p.pid,
              who + ": " + JumpText(*jump) + ": the routine the plug-in replaces is not hooked.",
              "Restart the game; if it stays so, the game is not a build the plug-in "
              "fits (datcheck --game tells)."};
    case PluginState::kNotRead:
    case PluginState::kInPlace:
    case PluginState::kDoesNothingHere:
      break;
  }
  // Every state without a case of its own ends here: kNotRead, kInPlace and kDoesNothingHere all
  // give a kNotRead warning that carries the unread count.
  return {RunningWarningKind::kNotRead, p.pid, who + ": " + UnreadText(plugin) + ".",
          "The game's memory is not laid out as the plug-in expects: check the game "
          "with datcheck --game."};
}

}  // namespace datcheck
