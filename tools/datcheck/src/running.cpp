#include "datcheck/running.h"

#include <algorithm>
#include <map>

#include "common/little_endian.h"
#include "common/text.h"
#include "datcheck/game.h"
#include "datcheck/paths.h"
#include "datcheck/printable.h"
#include "datcheck/running_platform.h"

namespace datcheck {

namespace {

using common::Hex8;

std::string NameOf(const std::string& path) {
  return std::string(platform::NamePart(path, platform::kWindowsPathSeparators));
}

const char* RoleName(ProgramRole role) {
  return role == ProgramRole::kGame ? "game" : role == ProgramRole::kEditor ? "editor" : "";
}

// "Colvane.exe (process 1234)"
std::string ProcessName(const RunningProgram& p) {
  return Printable(NameOf(p.path)) + " (process " + std::to_string(p.pid) + ")";
}

// The module of the process that holds address, by its file's name; "" for
// none.
std::string ModuleAt(const ProcessView& process, std::uint32_t address) {
  for (const LoadedModule& m : process.modules)
    if (address - m.base < m.size) return NameOf(m.path);
  return "";
}

// A place's bytes and, for a jump or a table's address, where it leads; holds
// is decided here but for a year, which needs the table's year.
PlaceReading ReadPlace(const ProcessView& process, const RunningPlugin& plugin,
                       const PlannedSite& site) {
  PlaceReading r{site, false, {}, false, std::nullopt, ""};
  r.now.resize(site.length);
  r.read = process.read && process.read(site.address, site.length, r.now.data());
  if (!r.read) {
    r.now.clear();
    return r;
  }
  switch (site.kind) {
    case SiteKind::kJump:
      if (r.now[0] == site.known[0])
        r.leads_to = site.address + 5 + common::LoadLe32(r.now.data() + 1);
      break;
    case SiteKind::kTableAddress:
      r.leads_to = common::LoadLe32(r.now.data());
      break;
    case SiteKind::kYear:
      break;
    case SiteKind::kFixed:
    case SiteKind::kCleared:
      r.holds = r.now == site.known;
      break;
  }
  if (r.leads_to) {
    r.leads_into = ModuleAt(process, *r.leads_to);
    r.holds = *r.leads_to - plugin.base < plugin.size;
  }
  return r;
}

std::int32_t YearOf(const PlaceReading& r) {
  return static_cast<std::int32_t>(common::LoadLe32(r.now.data()) -
                                   static_cast<std::uint32_t>(r.site.operand));
}

// A season table: the year most of its rows give, when it is a season year
// and more than half of them give it; each row holds when it gives that year.
void JudgeYears(RunningPlugin& plugin) {
  std::map<std::int32_t, std::size_t> votes;
  std::size_t rows = 0;
  for (const PlaceReading& r : plugin.places_read)
    if (r.site.kind == SiteKind::kYear && r.read) ++rows, ++votes[YearOf(r)];
  std::int32_t best = 0;
  std::size_t most = 0;
  for (const PlaceReading& r : plugin.places_read)
    if (r.site.kind == SiteKind::kYear && r.read && votes[YearOf(r)] > most)
      best = YearOf(r), most = votes[best];
  if (most * 2 > rows && best >= kFirstSeasonYear && best <= kLastSeasonYear) plugin.year = best;
  for (PlaceReading& r : plugin.places_read)
    if (r.site.kind == SiteKind::kYear && r.read)
      r.holds = plugin.year && YearOf(r) == *plugin.year;
}

const PlaceReading* FirstJump(const RunningPlugin& plugin) {
  for (const PlaceReading& r : plugin.places_read)
    if (r.site.kind == SiteKind::kJump) return &r;
  return nullptr;
}

// "2 places of 18 cannot be read"
std::string UnreadText(const RunningPlugin& plugin) {
  const auto unread = std::count_if(plugin.places_read.begin(), plugin.places_read.end(),
                                    [](const PlaceReading& r) { return !r.read; });
  return Plural(static_cast<std::size_t>(unread), "place", "places") + " of " +
         std::to_string(plugin.places_read.size()) + " cannot be read";
}

std::string JumpText(const PlaceReading& jump) {
  const std::string at = "the jump at " + Hex8(jump.site.address);
  if (!jump.read) return at + " cannot be read";
  if (!jump.leads_to) return "no jump at " + Hex8(jump.site.address);
  if (jump.holds) return at + " leads into it";
  return at + " leads to " + Hex8(*jump.leads_to) +
         (jump.leads_into.empty() ? ", in no module" : " in " + Printable(jump.leads_into));
}

// What the places hold, in a line's words, and the plug-in's state.
void Summarise(RunningPlugin& plugin, ProgramRole role) {
  const bool season = plugin.dll.plugin.starts_with("season_year");
  if (season) JudgeYears(plugin);
  plugin.places = plugin.places_read.size();
  plugin.held =
      static_cast<std::size_t>(std::count_if(plugin.places_read.begin(), plugin.places_read.end(),
                                             [](const PlaceReading& r) { return r.holds; }));
  const PlaceReading* jump = FirstJump(plugin);
  bool unread = false, unhooked = false, elsewhere = false;
  for (const PlaceReading& r : plugin.places_read) {
    unread = unread || !r.read;
    if (r.site.kind == SiteKind::kJump && r.read) {
      unhooked = unhooked || !r.leads_to;
      elsewhere = elsewhere || (r.leads_to && !r.holds);
    }
  }
  if (plugin.places_read.empty()) {
    plugin.state = PluginState::kDoesNothingHere;
    plugin.summary = std::string("loaded; it changes nothing in the ") + RoleName(role);
    return;
  }
  plugin.state = unread                        ? PluginState::kNotRead
                 : unhooked                    ? PluginState::kNotHooked
                 : elsewhere                   ? PluginState::kHookElsewhere
                 : plugin.held < plugin.places ? PluginState::kValuesNotOurs
                                               : PluginState::kInPlace;
  std::string& s = plugin.summary;
  s = "loaded, ";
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
      s += std::to_string(plugin.held - (jump && jump->holds ? 1 : 0)) + " of " +
           std::to_string(plugin.places - (jump ? 1 : 0)) +
           " table addresses, lengths and cleared ranges hold its values";
      if (jump) s += ", ";
    }
    if (jump) s += JumpText(*jump);
  }
}

// A season table's year against the one plugins/season.dat beside the
// program gives now, when there is one.
void CompareWithSeasonFile(RunningPlugin& plugin, const SeasonYearBeside& season) {
  if (!plugin.year || !season.file_found || season.year == *plugin.year) return;
  plugin.summary += "; " + Printable(season.file) + " says " + std::to_string(season.year) +
                    " now (the plug-in read its year when the game started, from the folder "
                    "it runs in)";
}

RunningPlugin JudgePlugin(const ProcessView& process, const RunningProgram& program,
                          const std::u16string& editor_version, const FoundDll& dll,
                          const LoadedModule& module) {
  RunningPlugin plugin;
  plugin.dll = dll;
  plugin.base = module.base;
  plugin.size = module.size;
  // The places a plug-in writes do not depend on the year; what a year row
  // holds is judged against the year its rows agree on.
  for (const PluginPlan& plan : PluginsActingIn(program.role, editor_version, 0))
    if (dll.plugin == plan.plugin)
      for (const PlannedSite& site : plan.sites)
        plugin.places_read.push_back(ReadPlace(process, plugin, site));
  Summarise(plugin, program.role);
  CompareWithSeasonFile(plugin, program.season);
  return plugin;
}

void AddWarning(RunningReport& report, RunningWarningKind kind, const RunningProgram& program,
                std::string what, std::string fix) {
  report.warnings.push_back({kind, program.pid, std::move(what), std::move(fix)});
}

std::string WrongPlaces(const RunningPlugin& plugin) {
  std::string out;
  std::size_t shown = 0;
  for (const PlaceReading& r : plugin.places_read) {
    if (r.holds || !r.read) continue;
    if (shown++ == 3) return out + ", ...";
    out += (shown > 1 ? ", " : "") + Hex8(r.site.address);
  }
  return out;
}

void JudgeProgram(RunningReport& report, const RunningProgram& p) {
  if (!p.error.empty()) {
    AddWarning(report, RunningWarningKind::kNotRead, p,
               ProcessName(p) + " may not be read: " + p.error + ".",
               "Run datcheck as the user the game runs as (or, for a game started as "
               "administrator, from a command prompt started as administrator).");
    return;
  }
  if (p.plugins.empty()) {
    AddWarning(report, RunningWarningKind::kNoneOfOurs, p,
               ProcessName(p) + " runs with none of our DLLs loaded.",
               "Check the installation with datcheck --install: is the plug-in loader "
               "there, and are the DLLs in the folder it loads from?");
    return;
  }
  std::map<std::string, std::vector<const RunningPlugin*>> by_name;
  for (const RunningPlugin& plugin : p.plugins) by_name[plugin.dll.plugin].push_back(&plugin);
  if (by_name.count("season_year_a") != 0 && by_name.count("season_year_b") != 0 &&
      p.role == ProgramRole::kGame)
    AddWarning(report, RunningWarningKind::kBothSeasonDlls, p,
               ProcessName(p) +
                   " has both season plug-ins loaded: each writes the year into its own "
                   "build's places, and one of the two is not this game's build.",
               "Keep the one for your game's build (datcheck --game tells which fits) and "
               "remove the other, then restart the game.");
  for (const auto& [name, copies] : by_name) {
    if (copies.size() < 2) continue;
    std::string files;
    for (const RunningPlugin* c : copies) files += (files.empty() ? "" : " and ") + c->dll.path;
    AddWarning(report, RunningWarningKind::kSamePluginTwice, p,
               ProcessName(p) + " has " + name + " loaded " + std::to_string(copies.size()) +
                   " times: " + Printable(files) + ".",
               "Remove all but one copy: the loader loads every one it finds.");
  }
  for (const RunningPlugin& plugin : p.plugins) {
    const std::string who = ProcessName(p) + ", " + plugin.dll.plugin;
    const PlaceReading* jump = FirstJump(plugin);
    switch (plugin.state) {
      case PluginState::kValuesNotOurs:
        AddWarning(report, RunningWarningKind::kValuesNotOurs, p,
                   who + ": not what the plug-in writes at " + WrongPlaces(plugin) +
                       ": something changed it after the plug-in loaded, or the game is a "
                       "build the plug-in does not fit.",
                   "Look for another plug-in or tool that writes the same places, and check "
                   "the game with datcheck --game.");
        break;
      case PluginState::kHookElsewhere:
        AddWarning(report, RunningWarningKind::kHookElsewhere, p,
                   who + ": " + JumpText(*jump) +
                       ", not into the plug-in: another plug-in hooked the same routine.",
                   "Remove the other plug-in that replaces this routine, or this one.");
        break;
      case PluginState::kNotHooked:
        AddWarning(
            report, RunningWarningKind::kNotHooked, p,
            who + ": " + JumpText(*jump) + ": the routine the plug-in replaces is not hooked.",
            "Restart the game; if it stays so, the game is not a build the plug-in "
            "fits (datcheck --game tells).");
        break;
      case PluginState::kNotRead:
        AddWarning(report, RunningWarningKind::kNotRead, p, who + ": " + UnreadText(plugin) + ".",
                   "The game's memory is not laid out as the plug-in expects: check the game "
                   "with datcheck --game.");
        break;
      case PluginState::kInPlace:
      case PluginState::kDoesNothingHere:
        break;
    }
  }
}

}  // namespace

RunningReport JudgeRunning(const std::vector<ProcessView>& processes) {
  RunningReport report;
  for (const ProcessView& process : processes) {
    RunningProgram program;
    program.pid = process.pid;
    program.path = process.path;
    program.error = process.error;
    std::u16string editor_version;
    program.role = RoleOfProgramName(process.path, &editor_version);
    if (program.error.empty()) program.season = SeasonYearBesideProgram(process.path);
    if (program.error.empty())
      for (const LoadedModule& module : process.modules)
        if (std::optional<FoundDll> dll = IdentifyDll(module.path))
          program.plugins.push_back(JudgePlugin(process, program, editor_version, *dll, module));
    report.programs.push_back(std::move(program));
  }
  for (const RunningProgram& p : report.programs) JudgeProgram(report, p);
  std::stable_sort(
      report.warnings.begin(), report.warnings.end(),
      [](const RunningWarning& a, const RunningWarning& b) { return a.kind < b.kind; });
  return report;
}

RunningReport CheckRunning() {
  std::vector<ProcessView> processes;
  RunningReport report;
  if (!platform::RunningPrograms(
          [](const std::string& name) {
            std::u16string version;
            return RoleOfProgramName(name, &version) != ProgramRole::kNone;
          },
          &processes, &report.error))
    return report;
  return JudgeRunning(processes);
}

int ExitStatus(const RunningReport& report) {
  if (!report.error.empty()) return 2;
  return report.warnings.empty() ? 0 : 1;
}

}  // namespace datcheck
